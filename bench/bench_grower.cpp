// Region growing inside one chunk on synthetic planar scenes of about 250,000 points (the size of
// a default chunk), on one thread: normal estimation, growing with the in-chunk leftover passes,
// and the chunk worker's leftover reassignment, each in points per second.
//
// Run by hand, never in CI:
//   cmake -S . -B build/bench -G Ninja -DVANTO_BENCH=ON -DVANTO_MODULES=OFF
//   cmake --build build/bench && build/bench/bench/bench_grower [num_points]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tamsel/chunk_grower.hpp"
#include "tamsel/leftovers.hpp"
#include "tamsel/point_normals.hpp"

namespace {

using vanto::Point3f;
using vanto::PointCloud;

// An axis-aligned rectangle: the axis of its normal, its offset along it and the spans of the
// two other axes.
struct Rectangle {
    int axis;
    float offset;
    float lo_a, hi_a, lo_b, hi_b;
};

// `n` points: a share `clutter` scattered through the rectangles' bounding box, the others spread
// over the rectangles by area, with Gaussian noise along the normals.
PointCloud scene(const std::vector<Rectangle>& rects, std::size_t n, float noise, double clutter) {
    std::mt19937 rng(1);
    std::normal_distribution<float> offset(0.f, noise);
    double total_area = 0.0;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const Rectangle& r : rects) {
        total_area += (r.hi_a - r.lo_a) * (r.hi_b - r.lo_b);
        const int a = (r.axis + 1) % 3, b = (r.axis + 2) % 3;
        lo[r.axis] = std::min(lo[r.axis], r.offset), hi[r.axis] = std::max(hi[r.axis], r.offset);
        lo[a] = std::min(lo[a], r.lo_a), hi[a] = std::max(hi[a], r.hi_a);
        lo[b] = std::min(lo[b], r.lo_b), hi[b] = std::max(hi[b], r.hi_b);
    }
    PointCloud cloud;
    const auto scattered = static_cast<std::size_t>(static_cast<double>(n) * clutter);
    for (std::size_t i = 0; i < scattered; ++i) {
        float c[3];
        for (int k = 0; k < 3; ++k) c[k] = std::uniform_real_distribution<float>(lo[k], hi[k])(rng);
        cloud.points.push_back({c[0], c[1], c[2]});
    }
    for (const Rectangle& r : rects) {
        const double area = (r.hi_a - r.lo_a) * (r.hi_b - r.lo_b);
        const auto count =
            static_cast<std::size_t>(static_cast<double>(n - scattered) * area / total_area);
        std::uniform_real_distribution<float> ua(r.lo_a, r.hi_a), ub(r.lo_b, r.hi_b);
        const int a = (r.axis + 1) % 3, b = (r.axis + 2) % 3;
        for (std::size_t i = 0; i < count; ++i) {
            float c[3];
            c[r.axis] = r.offset + offset(rng);
            c[a] = ua(rng);
            c[b] = ub(rng);
            cloud.points.push_back({c[0], c[1], c[2]});
        }
    }
    std::shuffle(cloud.points.begin(), cloud.points.end(), rng);
    return cloud;
}

// A room of 8 x 6 x 3 (floor, ceiling, four walls): about 1,400 points per square unit.
std::vector<Rectangle> room() {
    return {{2, 0.f, 0.f, 6.f, 0.f, 8.f}, {2, 3.f, 0.f, 6.f, 0.f, 8.f},
            {1, 0.f, 0.f, 3.f, 0.f, 8.f}, {1, 6.f, 0.f, 3.f, 0.f, 8.f},
            {0, 0.f, 0.f, 6.f, 0.f, 3.f}, {0, 8.f, 0.f, 6.f, 0.f, 3.f}};
}

// A floor and two walls of 3 x 3 meeting at a corner, and a table top: a dense scan with about
// 7,000 points per square unit, so several hundred neighbours per search.
std::vector<Rectangle> dense_corner() {
    return {{2, 0.f, 0.f, 3.f, 0.f, 3.f},
            {0, 0.f, 0.f, 3.f, 0.f, 3.f},
            {1, 0.f, 0.f, 3.f, 0.f, 3.f},
            {2, 0.8f, 1.f, 2.5f, 1.f, 2.5f}};
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const char* name, const PointCloud& cloud) {
    using namespace vanto::tamsel;
    const vanto::PointCloudKdTree tree(cloud.points);
    std::vector<uint32_t> chunk(cloud.points.size());
    for (uint32_t i = 0; i < chunk.size(); ++i) chunk[i] = i;
    const GrowParams params;
    const double n = static_cast<double>(chunk.size());

    auto start = std::chrono::steady_clock::now();
    std::vector<Point3f> normals =
        compute_point_normals(cloud, tree, chunk, search_radius_sq(params));
    const double normal_s = seconds_since(start);

    uint32_t attempts = 0;
    const GrowReporter reporter = [&attempts](const TamselRuntime& r) { attempts = r.attempts; };
    start = std::chrono::steady_clock::now();
    ChunkGrowResult result =
        grow_regions_in_chunk(cloud, tree, tree.storage_positions(cloud.points.size()), chunk,
                              params, reporter, &normals);
    const double grow_s = seconds_since(start);
    const std::size_t left_after_growing = result.unassigned.size();

    start = std::chrono::steady_clock::now();
    reassign_leftover_points(cloud, tree, result, params);
    const double reassign_s = seconds_since(start);

    std::printf("%-17s %8zu %11.0f %11.0f %8.3f %8u %8zu %10zu %10zu %11.3f\n", name, chunk.size(),
                n / normal_s, n / grow_s, grow_s, attempts, result.regions.size(),
                left_after_growing, result.unassigned.size(), reassign_s);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 250000;
    std::printf("%-17s %8s %11s %11s %8s %8s %8s %10s %10s %11s\n", "scene", "points", "normals/s",
                "grow/s", "grow_s", "attempts", "regions", "left_grown", "left_local",
                "reassign_s");
    run("room", scene(room(), n, 0.002f, 0.0));
    run("room_clutter_5%", scene(room(), n, 0.002f, 0.05));
    run("dense_corner", scene(dense_corner(), n, 0.002f, 0.0));
    run("dense_clutter_5%", scene(dense_corner(), n, 0.002f, 0.05));
    return 0;
}
