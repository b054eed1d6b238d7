#pragma once

namespace vanto {

/// True in a process forked (at any depth) from one that had loaded this module. Such a child
/// holds only the thread that forked, and whatever another thread of the parent held at the fork
/// (a lock, a runtime's thread team) stays held there: the teams sized by omp_team_size therefore
/// run on the calling thread alone there, which changes no result that is independent of the
/// team size.
bool in_forked_child();

}  // namespace vanto
