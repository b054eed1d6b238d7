/*
 * Runs a full segmentation from Python: points are loaded, settings parsed, the KD-tree built and
 * the normal mode resolved with the interpreter lock held, then run_segmentation fills the labels
 * with it released. The labels come back as an int32 array beside a stats dict of counts, elapsed
 * time and, when a progress object is given, whether it was cancelled.
 */
#include "tamsel/py_segment_planar_regions.hpp"

#include <pybind11/numpy.h>

#include <vector>

#include "common/elapsed.hpp"
#include "common/py_arrays.hpp"
#include "common/thread_team.hpp"
#include "tamsel/read_settings.hpp"
#include "tamsel/segmentation.hpp"
#include "tamsel/stage_lines.hpp"

namespace py = pybind11;

namespace vanto::tamsel {

py::tuple segment_planar_regions_impl(const PointArray& coords, const py::object& normals,
                                      const std::string& normal_mode, const py::dict& params,
                                      const py::dict& chunking, const py::dict& merge,
                                      ProgressState* progress) {
    PointCloud cloud;
    load_points(coords, cloud);
    const std::size_t n = cloud.points.size();
    const SegmentationSettings settings = parse_segmentation_settings(params, chunking, merge);
    const ProgressBorrow borrow(progress);
    // The tree comes out the same on any number of threads.
    const PointCloudKdTree tree(cloud.points, machine_cores());
    // Every label starts at -1, the value for a point in no region.
    std::vector<int32_t> labels(n, -1);
    // The clock starts after the tree is built, so elapsed_seconds leaves tree building out.
    const auto start = SteadyClock::now();
    const bool compute_normals =
        resolve_normal_mode(normal_mode, normals, n, cloud,
                            stage_line(Stage::kNormals, "using provided normals...").c_str());

    SegmentationCounts counts;
    {
        py::gil_scoped_release release;
        // The labels are filled in place; only the counts come back.
        counts = run_segmentation(cloud, tree, settings, compute_normals, progress, labels);
    }

    py::dict stats;
    py::array_t<int32_t> out = new_array<int32_t>(labels);
    // Measured after the output array is built, so its copy counts in elapsed_seconds.
    const double elapsed = seconds_since(start);
    stats["num_points"] = n;
    stats["num_chunks"] = counts.num_chunks;
    stats["num_regions_pre_merge"] = counts.num_regions_pre_merge;
    stats["num_regions_post_merge"] = counts.num_regions_post_merge;
    stats["num_unassigned"] = counts.num_unassigned;
    stats["elapsed_seconds"] = elapsed;
    // A cancelled run still returns its labels and counts; this flag tells the caller.
    stats["cancelled"] = progress != nullptr && progress->cancelled();
    write_stage_line(Stage::kDone, "done in ", elapsed, "s");
    return py::make_tuple(out, stats);
}

}  // namespace vanto::tamsel
