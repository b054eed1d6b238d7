/*
 * Runs one plane segmentation for Python. It reads the points and settings, settles the normals
 * and builds one k-d tree, which both normal estimation and plane extraction use. It then releases
 * the GIL for the heavy work and turns the result into an int32 label array and a statistics dict.
 * Progress first gets a stage report before normals are estimated, then every report of
 * extract_planes through the same publish function.
 */
#include "pellor/py_segment_planes.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <iostream>

#include "common/elapsed.hpp"
#include "common/py_arrays.hpp"
#include "pellor/normals.hpp"
#include "pellor/plane_extraction.hpp"
#include "pellor/read_settings.hpp"

namespace py = pybind11;

namespace vanto::pellor {
namespace {

py::tuple xyz(const Point3f& p) { return py::make_tuple(p.x, p.y, p.z); }

py::dict statistics(std::size_t num_points, const RansacResult& result, std::size_t unassigned,
                    double elapsed_seconds, bool cancelled) {
    py::list planes;
    for (const PlaneModel& plane : result.planes) {
        py::dict entry;
        entry["centroid"] = xyz(plane.centroid);
        entry["normal"] = xyz(plane.normal);
        entry["d"] = plane.d;
        entry["size"] = plane.inliers.size();
        planes.append(entry);
    }
    py::dict stats;
    stats["num_points"] = num_points;
    stats["num_planes"] = result.planes.size();
    stats["num_unassigned"] = unassigned;
    stats["elapsed_seconds"] = elapsed_seconds;
    stats["cancelled"] = cancelled;
    stats["planes"] = planes;
    return stats;
}

/// Writes one log line and flushes it.
void log_line(const char* text) { std::cout << "[pellor] " << text << std::endl; }

}  // namespace

py::tuple segment_planes_impl(const PointArray& coords, const py::object& normals,
                              const std::string& normal_mode, const py::dict& params,
                              ProgressState* progress) {
    PointCloud cloud;
    load_points(coords, cloud);
    const std::size_t n = cloud.points.size();
    const RansacParams settings = parse_ransac_params(params);
    const ProgressBorrow borrow(progress);
    // The reset comes after parse_ransac_params, so a setting that fails to convert throws before
    // the progress object is touched.
    if (progress != nullptr) progress->reset(static_cast<int64_t>(n));
    const bool compute = resolve_normal_mode(normal_mode, normals, n, cloud);
    const PointCloudKdTree tree(cloud.points);
    const auto start = SteadyClock::now();

    RansacResult result;
    {
        py::gil_scoped_release release;
        const char* stage = compute ? "Computing normals..." : "Using provided normals...";
        log_line(stage);
        PellorRuntime runtime;
        runtime.stage = stage;
        runtime.active_points_remaining = static_cast<uint32_t>(n);
        // The answer is ignored here, because a cancel requested now is caught by extract_planes's
        // own first report, which then returns cancelled.
        publish_ransac_progress(progress, runtime);
        // settings.epsilon goes in as radius_sq, so it bounds the squared neighbour distance, not
        // the distance.
        if (compute) estimate_normals(cloud.points, cloud.normals, tree, settings.epsilon);
        const RansacProgressCallback callback = [progress](const PellorRuntime& report) {
            return publish_ransac_progress(progress, report);
        };
        result = extract_planes(cloud, tree, settings, callback);
    }

    py::array_t<int32_t> labels = new_array<int32_t>(result.labels);
    const auto unassigned = static_cast<std::size_t>(
        std::count_if(result.labels.begin(), result.labels.end(), [](int32_t l) { return l < 0; }));
    const double elapsed = seconds_since(start);

    // A cancel that arrives after the search's last report still marks the statistics cancelled,
    // even though the labels are then complete.
    const bool cancelled = result.cancelled || (progress != nullptr && progress->cancelled());
    py::dict stats = statistics(n, result, unassigned, elapsed, cancelled);
    std::cout << "[pellor] Done in " << elapsed << "s" << std::endl;
    return py::make_tuple(labels, stats);
}

}  // namespace vanto::pellor
