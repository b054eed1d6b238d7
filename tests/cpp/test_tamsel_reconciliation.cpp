#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "tamsel/reconciliation.hpp"

namespace vanto::tamsel {
namespace {

using Ids = std::vector<uint32_t>;
using Labels = std::vector<int32_t>;

constexpr uint32_t kColumns = 12, kRows = 3;

/// The ids of the grid points in columns [begin, end); the point of column i and row j is
/// i * kRows + j, at (0.1 i, 0.1 j, 0).
Ids columns(uint32_t begin, uint32_t end) {
    Ids ids;
    for (uint32_t id = begin * kRows; id < end * kRows; ++id) ids.push_back(id);
    return ids;
}

/// Labels of the whole grid: `label` over columns [begin, end) of each run, -1 elsewhere.
Labels labelled(std::initializer_list<std::pair<std::pair<uint32_t, uint32_t>, int32_t>> runs) {
    Labels labels(kColumns * kRows, -1);
    for (const auto& [range, label] : runs) {
        for (uint32_t id : columns(range.first, range.second)) labels[id] = label;
    }
    return labels;
}

/// The unit normal tilted from +z towards +y by `degrees`.
Point3f tilted(double degrees) {
    const double radians = degrees * 3.14159265358979323846 / 180.0;
    return {0.f, static_cast<float>(std::sin(radians)), static_cast<float>(std::cos(radians))};
}

const Point3f kUp{0.f, 0.f, 1.f};

/// A grid of points on z = 0 cut into chunks by columns, with regions given by hand.
struct Scene {
    PointCloud cloud;
    std::vector<Chunk> chunks;
    std::vector<ChunkGrowResult> results;
    Labels labels;
    std::string log;

    /// One chunk per column range, each range the chunk's core.
    explicit Scene(std::initializer_list<std::pair<uint32_t, uint32_t>> cores) {
        for (uint32_t i = 0; i < kColumns; ++i) {
            for (uint32_t j = 0; j < kRows; ++j) cloud.points.push_back({0.1f * i, 0.1f * j, 0.f});
        }
        for (const auto& [begin, end] : cores) {
            chunks.push_back(
                {static_cast<uint32_t>(chunks.size()), columns(begin, end), columns(begin, end)});
            results.emplace_back();
        }
    }

    /// Adds to chunk `c` a region over columns [begin, end) with the given plane; its points
    /// outside the core join the chunk's overlap.
    void add_region(std::size_t c, uint32_t begin, uint32_t end, Point3f centroid, Point3f normal) {
        ChunkGrowResult& result = results[c];
        const uint32_t index = static_cast<uint32_t>(result.regions.size());
        result.regions.push_back({centroid, normal, columns(begin, end)});
        Ids& points = chunks[c].points;
        for (uint32_t id : columns(begin, end)) {
            result.point_to_region.assign(id, index);
            points.push_back(id);
        }
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
    }

    ReconciledRegions run(const MergeSettings& reconciliation = {},
                          ProgressState* progress = nullptr) {
        labels.assign(cloud.points.size(), -1);
        std::vector<ChunkLabelling> labellings;
        for (std::size_t c = 0; c < chunks.size(); ++c) {
            labellings.push_back(chunk_labelling(chunks[c].points, ChunkGrowResult(results[c])));
        }
        testing::internal::CaptureStdout();
        ReconciledRegions out =
            reconcile_chunks(cloud, chunks, labellings, reconciliation, 0.03f, progress, labels);
        log = testing::internal::GetCapturedStdout();
        return out;
    }
};

void expect_flat_region(const Region& region, const Ids& members) {
    EXPECT_EQ(region.members, members);
    EXPECT_NEAR(std::fabs(region.normal.z), 1.f, 1e-5f);
    EXPECT_NEAR(region.centroid.y, 0.1f, 1e-6f);
    EXPECT_EQ(region.centroid.z, 0.f);
}

TEST(Reconciliation, SingleChunkKeepsItsRegionsAndRefitsThem) {
    Scene scene({{0, kColumns}});
    scene.add_region(0, 0, 4, {5.f, 5.f, 5.f}, {1.f, 0.f, 0.f});
    scene.add_region(0, 6, 12, {5.f, 5.f, 5.f}, {1.f, 0.f, 0.f});
    ProgressState progress;
    const ReconciledRegions out = scene.run({}, &progress);
    EXPECT_EQ(scene.log, "[tamsel] Stage 4/6: reconciliation enabled\n");
    EXPECT_EQ(progress.done.load(), 2);
    EXPECT_EQ(out.num_pre_merge, 2u);
    ASSERT_EQ(out.regions.size(), 2u);
    EXPECT_EQ(scene.labels, labelled({{{0, 4}, 0}, {{6, 12}, 1}}));
    expect_flat_region(out.regions[0], columns(0, 4));
    EXPECT_NEAR(out.regions[0].centroid.x, 0.15f, 1e-6f);
    expect_flat_region(out.regions[1], columns(6, 12));
    EXPECT_NEAR(out.regions[1].centroid.x, 0.85f, 1e-6f);
}

// Regions A (chunk 0, columns 0-6) and B (chunk 1, columns 5-11) share columns 5 and 6. B's
// centroid lies `offset` above A's plane; the limit is distance_factor x 0.03.
TEST(Reconciliation, SharedRegionsMergeWhenTheirPlanesAgree) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        Point3f normal_a, normal_b;
        float offset;
        MergeSettings reconciliation;
        bool merged;
    };
    const Case cases[] = {
        {"3 degrees apart", kUp, tilted(3), 0.f, {}, true},
        {"6 degrees apart", kUp, tilted(6), 0.f, {}, false},
        {"n and -n", kUp, tilted(180), 0.f, {}, true},
        {"n and -n, 3 degrees off", kUp, tilted(177), 0.f, {}, true},
        {"unnormalised, 7 degrees apart", {0.f, 0.f, 4.f}, {0.f, 0.6f, -5.f}, 0.f, {}, false},
        {"unnormalised, within the limit", {0.f, 0.f, 4.f}, {0.f, 0.f, -5.f}, 0.05f, {}, true},
        {"within the distance limit", kUp, kUp, 0.05f, {}, true},
        {"beyond the distance limit", kUp, kUp, 0.1f, {}, false},
        {"distance factor 0, coplanar", kUp, tilted(3), 0.f, {true, 5.f, 0.f}, true},
        {"distance factor 0, offset", kUp, kUp, 0.001f, {true, 5.f, 0.f}, false},
        {"angle 0, parallel", kUp, kUp, 0.f, {true, 0.f, 3.f}, true},
        {"angle 0, 3 degrees apart", kUp, tilted(3), 0.f, {true, 0.f, 3.f}, false},
        {"NaN angle, coplanar", kUp, tilted(60), 0.f, {true, nan, 3.f}, true},
        {"NaN angle, offset", kUp, tilted(60), 0.1f, {true, nan, 3.f}, false},
        {"NaN distance from A's plane", {nan, 0.f, 1.f}, kUp, 0.f, {}, false},
        {"NaN distance from B's plane", kUp, {nan, 0.f, 1.f}, 0.f, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene({{0, 6}, {6, kColumns}});
        scene.add_region(0, 0, 7, {0.3f, 0.1f, 0.f}, c.normal_a);
        scene.add_region(1, 5, 12, {0.8f, 0.1f, c.offset}, c.normal_b);
        const ReconciledRegions out = scene.run(c.reconciliation);
        EXPECT_EQ(out.num_pre_merge, 2u);
        if (c.merged) {
            ASSERT_EQ(out.regions.size(), 1u);
            EXPECT_EQ(scene.labels, labelled({{{0, kColumns}, 0}}));
            expect_flat_region(out.regions[0], columns(0, kColumns));
        } else {
            ASSERT_EQ(out.regions.size(), 2u);
            EXPECT_EQ(scene.labels, labelled({{{0, 6}, 0}, {{6, kColumns}, 1}}));
            expect_flat_region(out.regions[0], columns(0, 6));
            expect_flat_region(out.regions[1], columns(6, kColumns));
        }
    }
}

// X (id 0) and A (1) in chunk 0, B (2) in chunk 1, D (3) and C (4) in chunk 2. A-B and B-C
// share points, A-C do not; all are coplanar. A, B and C become one region, numbered 1 after
// its lowest id, whichever of them the union keeps as its root.
TEST(Reconciliation, ChainMergesIntoOneRegionNumberedByItsLowestId) {
    Scene scene({{0, 4}, {4, 8}, {8, kColumns}});
    scene.add_region(0, 0, 2, {0.05f, 0.1f, 0.f}, kUp);   // X
    scene.add_region(0, 2, 5, {0.3f, 0.1f, 0.f}, kUp);    // A
    scene.add_region(1, 3, 9, {0.55f, 0.1f, 0.f}, kUp);   // B
    scene.add_region(2, 11, 12, {1.1f, 0.1f, 0.f}, kUp);  // D
    scene.add_region(2, 7, 11, {0.85f, 0.1f, 0.f}, kUp);  // C
    const ReconciledRegions out = scene.run();
    EXPECT_EQ(out.num_pre_merge, 5u);
    ASSERT_EQ(out.regions.size(), 3u);
    EXPECT_EQ(scene.labels, labelled({{{0, 2}, 0}, {{2, 11}, 1}, {{11, 12}, 2}}));
    expect_flat_region(out.regions[1], columns(2, 11));
}

// Column 4 belongs to chunk 1, which leaves it unassigned, while A (chunk 0) and C (chunk 2)
// both hold it: that shared point alone merges them. B is tilted and stays apart.
TEST(Reconciliation, RegionsSharingAPointOutsideBothCoresMerge) {
    Scene scene({{0, 4}, {4, 8}, {8, kColumns}});
    scene.add_region(0, 0, 5, {0.2f, 0.1f, 0.f}, kUp);         // A
    scene.add_region(1, 5, 8, {0.6f, 0.1f, 0.f}, tilted(30));  // B
    scene.add_region(2, 4, 12, {0.75f, 0.1f, 0.f}, kUp);       // C
    const ReconciledRegions out = scene.run();
    EXPECT_EQ(out.num_pre_merge, 3u);
    ASSERT_EQ(out.regions.size(), 2u);
    EXPECT_EQ(scene.labels, labelled({{{0, 4}, 0}, {{5, 8}, 1}, {{8, kColumns}, 0}}));
}

// E (chunk 1) holds only points of chunk 0's core and merges with nothing: it is counted and
// stays empty. Column 5 is held only by E, outside its home chunk, so it keeps no label.
TEST(Reconciliation, RegionOfOverlapPointsOnlyEndsEmpty) {
    Scene scene({{0, 6}, {6, kColumns}});
    scene.add_region(0, 0, 5, {0.2f, 0.1f, 0.f}, kUp);          // A
    scene.add_region(1, 4, 6, {0.45f, 0.1f, 0.f}, tilted(30));  // E
    scene.add_region(1, 6, 12, {0.85f, 0.1f, 0.f}, kUp);        // B
    const ReconciledRegions out = scene.run();
    EXPECT_EQ(out.num_pre_merge, 3u);
    ASSERT_EQ(out.regions.size(), 3u);
    EXPECT_EQ(scene.labels, labelled({{{0, 5}, 0}, {{6, kColumns}, 2}}));
    const Region& empty = out.regions[1];
    EXPECT_TRUE(empty.members.empty());
    EXPECT_EQ(empty.centroid.x, 0.f);
    EXPECT_EQ(empty.centroid.y, 0.f);
    EXPECT_EQ(empty.centroid.z, 0.f);
    EXPECT_EQ(empty.normal.x, 0.f);
    EXPECT_EQ(empty.normal.y, 0.f);
    EXPECT_EQ(empty.normal.z, 1.f);
}

// Merging disabled: labels keep their pre-merge ids, and each region is rebuilt from the points
// of its home chunk only.
TEST(Reconciliation, DisabledMergingKeepsThePreMergeLabels) {
    Scene scene({{0, 6}, {6, kColumns}});
    scene.add_region(0, 0, 7, {0.3f, 0.1f, 0.f}, kUp);
    scene.add_region(1, 5, 12, {0.8f, 0.1f, 0.f}, kUp);
    ProgressState progress;
    const ReconciledRegions out = scene.run({false, 5.f, 3.f}, &progress);
    EXPECT_EQ(scene.log, "[tamsel] Stage 4/6: reconciliation disabled\n");
    EXPECT_EQ(progress.done.load(), 2);
    EXPECT_EQ(out.num_pre_merge, 2u);
    ASSERT_EQ(out.regions.size(), 2u);
    EXPECT_EQ(scene.labels, labelled({{{0, 6}, 0}, {{6, kColumns}, 1}}));
    expect_flat_region(out.regions[0], columns(0, 6));
    expect_flat_region(out.regions[1], columns(6, kColumns));
}

}  // namespace
}  // namespace vanto::tamsel
