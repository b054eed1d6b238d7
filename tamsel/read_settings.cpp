/*
 * Reads the Python settings dicts into the typed settings records, each through read_record with
 * its field table and the dict's name.
 */
#include "tamsel/read_settings.hpp"

#include "common/py_params.hpp"

namespace py = pybind11;

namespace vanto::tamsel {

GrowParams parse_grow_params(const py::dict& params) {
    return read_record<kGrowParamsFields>({params, "params"});
}

SegmentationSettings parse_segmentation_settings(const py::dict& params, const py::dict& chunking,
                                                 const py::dict& merge) {
    SegmentationSettings s;
    s.grow = parse_grow_params(params);
    s.chunking = read_record<kChunkingSettingsFields>({chunking, "chunking"});
    s.reconciliation = read_record<kMergeSettingsFields>({merge, "merge"});
    // The reassign switches come from the same params dict as the growing settings, read again
    // with their own field table.
    s.reassign = read_record<kReassignSwitchesFields>({params, "params"});
    return s;
}

}  // namespace vanto::tamsel
