/*
 * Python entry point of the planar region merge. It validates the coords and labels arrays, copies
 * them into a PointCloud and a label vector, and reads the settings and the optional progress
 * object. It then runs the merge with the interpreter lock released and returns the new labels
 * with a statistics dict. Every step that touches a Python object comes before the release, so the
 * merge itself works only on C++ copies.
 */
#include "brennic/py_merge_planar_regions.hpp"

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "brennic/progress_state.hpp"
#include "brennic/read_settings.hpp"
#include "brennic/region_merge.hpp"
#include "common/py_arrays.hpp"
#include "common/py_params.hpp"

namespace py = pybind11;

namespace vanto::brennic {
namespace {

// Each MergeResult count is stored under its own field name; a true "cancelled" means the returned
// labels are the input ones.
py::dict merge_stats(const MergeResult& r) {
    py::dict stats;
    stats["num_points"] = r.num_points;
    stats["num_input_regions"] = r.num_input_regions;
    stats["num_planar_regions"] = r.num_planar_regions;
    stats["num_adjacency_pairs"] = r.num_adjacency_pairs;
    stats["num_merge_candidates"] = r.num_merge_candidates;
    stats["num_output_regions"] = r.num_output_regions;
    stats["elapsed_seconds"] = r.elapsed_seconds;
    stats["cancelled"] = r.cancelled;
    return stats;
}

// The progress object of `progress`, none for None. Converted here rather than by the signature,
// so that a wrong object raises the cast error after the arrays and the settings have been
// checked.
BrennicProgressState* progress_argument(const py::object& progress) {
    if (progress.is_none()) return nullptr;
    try {
        return py::cast<BrennicProgressState*>(progress);
    } catch (const py::cast_error&) {
        throw instance_cast_error(progress, "brennic.Progress (argument 'progress')");
    }
}

}  // namespace

py::tuple merge_planar_regions(const PointArray& coords, const LabelsArgument& labels,
                               const py::dict& params, const py::object& progress) {
    const py::buffer_info coords_info = coords.request();
    const py::buffer_info labels_info = labels.array.request();
    check_points_array(coords_info, "coords");
    const auto num_points = static_cast<std::size_t>(coords_info.shape[0]);
    // Checked after coords so that the row count the labels must match is already known.
    check_labels_array(labels_info, num_points);

    PointCloud cloud;
    load_points(coords, cloud);
    const std::vector<int32_t> input_labels = read_labels(labels.array);
    const MergeParams merge_params = parse_merge_params(params);
    BrennicProgressState* state = progress_argument(progress);
    // Scoped to the whole call, so it outlives the lock-free merge below.
    const ProgressBorrow borrow(state);

    MergeResult result;
    {
        py::gil_scoped_release release;
        result = merge_planar_regions_impl(cloud, input_labels, merge_params, state);
    }

    return py::make_tuple(new_array<int32_t>(result.labels), merge_stats(result));
}

}  // namespace vanto::brennic
