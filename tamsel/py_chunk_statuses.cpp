/*
 * Turns a snapshot of the chunk status table into a Python list of dicts, one per chunk with its
 * index, holding the table lock only while the rows are copied.
 */
#include "tamsel/py_chunk_statuses.hpp"

#include <vector>

namespace py = pybind11;

namespace vanto::tamsel {

py::list chunk_statuses(ProgressState& progress) {
    py::list result;
    std::vector<ChunkStatus> statuses;
    // A table held by a worker yields an empty list instead of waiting.
    if (!progress.try_snapshot(statuses)) return result;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const ChunkStatus& s = statuses[i];
        py::dict entry;
        entry["chunk"] = i;
        entry["attempts"] = s.attempts;
        entry["regions"] = s.regions;
        entry["remaining"] = s.remaining;
        entry["fail_rate"] = s.fail_rate;
        entry["fail_threshold"] = s.fail_threshold;
        entry["phase"] = s.phase;
        result.append(entry);
    }
    return result;
}

}  // namespace vanto::tamsel
