#include "common/team_size.hpp"

#include <sched.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/forked_child.hpp"
#include "common/thread_team.hpp"

namespace vanto {
namespace {

// The first entry of OMP_NUM_THREADS when it is a positive integer (leading and trailing blanks
// allowed, ending the value or followed by a comma), else 0.
unsigned long requested_threads() {
    const char* text = std::getenv("OMP_NUM_THREADS");
    if (text == nullptr) return 0;
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (errno != 0 || (*end != '\0' && *end != ',')) return 0;
    return value;
}

// The processors in this process's affinity mask, or the machine's when it cannot be read.
unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return machine_cores();
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : machine_cores();
}

unsigned read_team_size() {
    const unsigned long requested = requested_threads();
    if (requested == 0) return available_processors();
    return requested > UINT_MAX ? UINT_MAX : static_cast<unsigned>(requested);
}

}  // namespace

unsigned omp_team_size() {
    static const unsigned size = read_team_size();
    return in_forked_child() ? 1u : size;
}

}  // namespace vanto
