#pragma once

namespace vanto {

/// True in a process forked (at any depth) from one that had loaded this module. The OpenMP
/// runtime's thread team does not survive a fork: in such a child, a parallel region of more than
/// one thread waits forever for threads that no longer exist. Parallel regions therefore run on
/// the calling thread alone there, which changes no result that is independent of the team size.
bool in_forked_child();

}  // namespace vanto
