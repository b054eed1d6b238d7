#pragma once

namespace vanto {

/// The size of a team sized by the OpenMP convention, at least 1: the first value of
/// OMP_NUM_THREADS (a list such as "8" or "8,2") when it is a positive integer, else the number
/// of processors this process may run on; both read once, at the first call. 1 in a forked child
/// (in_forked_child).
unsigned omp_team_size();

}  // namespace vanto
