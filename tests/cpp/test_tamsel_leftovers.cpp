#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "common/flat_id_map.hpp"
#include "tamsel/leftover_neighbourhoods.hpp"
#include "tamsel/leftover_passes.hpp"
#include "tamsel/leftovers.hpp"
#include "tamsel/neighbour_choice.hpp"
#include "tests/cpp/tamsel_scenes.hpp"

namespace vanto::tamsel {
namespace {

using testing::add_patch;
using testing::with;

constexpr Point3f kX{1.f, 0.f, 0.f}, kY{0.f, 1.f, 0.f};

// A region over the plane z = 0 (its plane set by hand, not refit) and leftover points above it.
struct Scene {
    PointCloud cloud;
    std::vector<Region> regions;
    std::vector<uint32_t> leftovers;

    explicit Scene(const std::vector<Point3f>& above) {
        std::mt19937 rng(21);
        const auto members = add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.05f);
        regions.push_back({{0.5f, 0.5f, 0.f}, {0.f, 0.f, 1.f}, members});
        for (const Point3f& p : above) {
            leftovers.push_back(static_cast<uint32_t>(cloud.points.size()));
            cloud.points.push_back(p);
        }
    }

    ChunkGrowResult chunk() const {
        ChunkGrowResult result{regions, FlatIdMap(), leftovers};
        for (uint32_t m : regions[0].members) result.point_to_region.assign(m, 0);
        return result;
    }
};

// The grower's in-chunk passes over the scene; returns the leftovers still left.
std::vector<uint32_t> run_in_chunk(Scene& scene, const GrowParams& params) {
    const PointCloudKdTree tree(scene.cloud.points);
    FlatIdMap slot_of(scene.cloud.points.size());
    std::vector<uint32_t> region_of_slot(scene.cloud.points.size(), kNoRegion);
    for (uint32_t id = 0; id < scene.cloud.points.size(); ++id) slot_of.try_emplace(id, id);
    for (uint32_t m : scene.regions[0].members) region_of_slot[m] = 0;
    SlotLabels labels{slot_of, region_of_slot};
    std::vector<uint32_t> leftovers = scene.leftovers;
    LeftoverPasses<SlotLabels>(scene.cloud, tree, scene.regions, labels, params)
        .run_in_chunk(leftovers);
    return leftovers;
}

// The chunk worker's call over the scene; returns the leftovers still left after checking that
// the joined ones moved into the region and its map.
std::vector<uint32_t> run_local(const Scene& scene, const GrowParams& params) {
    const PointCloudKdTree tree(scene.cloud.points);
    ChunkGrowResult chunk = scene.chunk();
    reassign_leftover_points(scene.cloud, tree, chunk, params);
    const std::set<uint32_t> left(chunk.unassigned.begin(), chunk.unassigned.end());
    std::size_t joined = 0;
    for (uint32_t p : scene.leftovers) {
        if (left.count(p)) continue;
        ++joined;
        EXPECT_EQ(chunk.point_to_region.find(p), 0u);
        EXPECT_EQ(std::count(chunk.regions[0].members.begin(), chunk.regions[0].members.end(), p),
                  1);
    }
    EXPECT_EQ(chunk.point_to_region.size(), scene.regions[0].members.size() + joined);
    EXPECT_EQ(chunk.regions[0].members.size(), scene.regions[0].members.size() + joined);
    return chunk.unassigned;
}

// With the defaults, L = 3 * 0.03 = 0.09 and the neighbourhood reaches 0.173.
TEST(LeftoverPasses, NearPointsJoinAndFarOnesStayOut) {
    Scene scene({{0.5f, 0.5f, 0.05f}, {0.2f, 0.8f, 0.15f}});
    const uint32_t near = scene.leftovers[0], far = scene.leftovers[1];
    EXPECT_EQ(run_in_chunk(scene, GrowParams{}), std::vector<uint32_t>{far});
    EXPECT_EQ(run_local(Scene({{0.5f, 0.5f, 0.05f}, {0.2f, 0.8f, 0.15f}}), GrowParams{}),
              std::vector<uint32_t>{far});
    EXPECT_EQ(scene.regions[0].members.back(), near);
}

// A chain of touching cells at heights 0.02 .. 0.14: its mean plane distance (0.08) is within L,
// two of its points are not.
std::vector<Point3f> chain_above() {
    std::vector<Point3f> points;
    for (float z : {0.02f, 0.05f, 0.08f, 0.11f, 0.14f}) points.push_back({0.5f, 0.5f, z});
    return points;
}

TEST(LeftoverPasses, ASmallGroupJoinsWholeInTheChunk) {
    Scene scene(chain_above());
    EXPECT_TRUE(run_in_chunk(scene, GrowParams{}).empty());
    // The touched region is refit over its new members.
    EXPECT_GT(scene.regions[0].centroid.z, 0.f);
}

TEST(LeftoverPasses, AGroupOfTauPointsAndTheChunkWorkerJoinPointByPoint) {
    const Scene scene(chain_above());
    const std::vector<uint32_t> beyond_limit(scene.leftovers.end() - 2, scene.leftovers.end());
    GrowParams tau_of_five;
    tau_of_five.tau = 5;
    Scene in_chunk = scene;
    EXPECT_EQ(run_in_chunk(in_chunk, tau_of_five), beyond_limit);
    EXPECT_EQ(run_local(scene, GrowParams{}), beyond_limit);
}

// With epsilon 0.25 and epsilon_multiplier 0.5, L = 0.125 exactly. The point at L shares a group
// of `tau` points with two points far above, so the in-chunk group pass skips the group.
TEST(LeftoverPasses, APointAtTheLimitJoinsOnlyInTheChunkWorkersCall) {
    const Scene scene({{0.5f, 0.5f, 0.125f}, {0.5f, 0.5f, 0.3f}, {0.5f, 0.52f, 0.3f}});
    GrowParams params;
    params.epsilon = 0.25f;
    params.epsilon_multiplier = 0.5f;
    params.tau = 3;
    Scene in_chunk = scene;
    EXPECT_EQ(run_in_chunk(in_chunk, params), scene.leftovers);
    EXPECT_EQ(run_local(scene, params),
              std::vector<uint32_t>(scene.leftovers.begin() + 1, scene.leftovers.end()));
}

TEST(LeftoverPasses, NothingChangesWithoutLeftoversOrRegions) {
    Scene scene({});
    const PointCloudKdTree tree(scene.cloud.points);
    ChunkGrowResult chunk = scene.chunk();
    reassign_leftover_points(scene.cloud, tree, chunk, GrowParams{});
    EXPECT_EQ(chunk.regions[0].members, scene.regions[0].members);
    EXPECT_EQ(chunk.point_to_region.size(), scene.regions[0].members.size());

    ChunkGrowResult no_regions{{}, FlatIdMap(), {0, 1, 2}};
    reassign_leftover_points(scene.cloud, tree, no_regions, GrowParams{});
    EXPECT_EQ(no_regions.unassigned, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(no_regions.point_to_region.size(), 0u);
}

// The whole-cloud call over two patches with regions and labels `first_label` and
// `second_label` (-1: unlabelled), a point near the first patch and two far groups that fit no
// plane.
struct GlobalCase {
    const char* name;
    bool with_regions;
    int32_t first_label;
    int32_t second_label;
    std::set<int32_t> labels_after;
};

class GlobalReassignment : public ::testing::TestWithParam<GlobalCase> {};

TEST_P(GlobalReassignment, GivesEachRemainingGroupANewLabel) {
    const GlobalCase& c = GetParam();
    std::mt19937 rng(22);
    PointCloud cloud;
    std::vector<Region> regions;
    std::vector<int32_t> labels;
    for (int32_t label : {c.first_label, c.second_label}) {
        const float x = cloud.points.empty() ? 0.f : 3.f;
        // Spaced below the component cell (0.0346): each patch is one connected group.
        const auto ids = add_patch(cloud, rng, {x, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.02f);
        if (c.with_regions) regions.push_back({{x + 0.5f, 0.5f, 0.f}, {0.f, 0.f, 1.f}, ids});
        labels.resize(cloud.points.size(), label);
    }
    const auto near = static_cast<uint32_t>(cloud.points.size());
    cloud.points.push_back({0.5f, 0.5f, 0.03f});
    std::vector<std::vector<uint32_t>> far_groups(2);
    for (int g = 0; g < 2; ++g) {
        for (int i = 0; i < 3; ++i) {
            far_groups[g].push_back(static_cast<uint32_t>(cloud.points.size()));
            cloud.points.push_back({10.f * (g + 1), 10.f, 10.f + 0.01f * i});
        }
    }
    labels.resize(cloud.points.size(), -1);
    const std::vector<int32_t> before = labels;
    const PointCloudKdTree tree(cloud.points);

    reassign_leftover_points(cloud, tree, regions, labels, GrowParams{});

    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (before[i] >= 0) {
            EXPECT_EQ(labels[i], before[i]);
        }
    }
    EXPECT_EQ(labels[near], labels[0]);  // joined the region, or grouped with the patch
    if (c.first_label >= 0) {
        EXPECT_EQ(regions[0].members.back(), near);
    }
    for (const auto& group : far_groups) {
        for (uint32_t p : group) EXPECT_EQ(labels[p], labels[group[0]]);
    }
    EXPECT_NE(labels[far_groups[0][0]], labels[far_groups[1][0]]);
    EXPECT_EQ(std::set<int32_t>(labels.begin(), labels.end()), c.labels_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobalReassignment,
    ::testing::Values(GlobalCase{"after_the_largest_label", true, 0, 5, {0, 5, 6, 7}},
                      GlobalCase{"no_regions", false, -1, -1, {0, 1, 2, 3}},
                      GlobalCase{"every_label_negative", true, -1, -1, {0, 1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// A floor and a wall labelled as two regions, points at each of a few spots where the planes
// are equally near (labelled in either region) and shuffled leftovers in the corner, most of
// them in clusters of coincident copies.
struct CornerScene {
    PointCloud cloud;
    std::vector<Region> regions;
    std::vector<uint32_t> region_of;  // of every point
    std::vector<uint32_t> leftovers;

    static CornerScene shuffled() {
        CornerScene scene;
        scene.add_shuffled();
        return scene;
    }

    void add_shuffled() {
        std::mt19937 rng(23);
        regions.push_back({{0.5f, 0.5f, 0.f},
                           {0.f, 0.f, 1.f},
                           add_patch(cloud, rng, {0.f, 0.f, 0.f}, kX, kY, 1.f, 1.f, 0.05f)});
        regions.push_back(
            {{0.f, 0.5f, 0.5f},
             {1.f, 0.f, 0.f},
             add_patch(cloud, rng, {0.f, 0.f, 0.f}, kY, {0.f, 0.f, 1.f}, 1.f, 1.f, 0.05f)});
        region_of.assign(cloud.points.size(), kNoRegion);
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t m : regions[r].members) region_of[m] = r;
        }
        std::uniform_real_distribution<float> near(0.f, 0.3f);
        std::uniform_int_distribution<int> copies(1, 4), pick(0, 2);
        for (int spot = 0; spot < 400; ++spot) {
            const float d = near(rng);
            const Point3f p =
                spot % 3 == 0 ? Point3f{d, near(rng), d} : Point3f{near(rng), near(rng), near(rng)};
            for (int c = copies(rng); c > 0; --c) {
                const int label = pick(rng);  // region 0, region 1 or a leftover
                const auto id = static_cast<uint32_t>(cloud.points.size());
                cloud.points.push_back(p);
                if (label < 2 && spot % 3 == 0) {
                    regions[label].members.push_back(id);
                    region_of.push_back(static_cast<uint32_t>(label));
                } else {
                    leftovers.push_back(id);
                    region_of.push_back(kNoRegion);
                }
            }
        }
        std::shuffle(leftovers.begin(), leftovers.end(), rng);
    }

    uint32_t add(Point3f p, uint32_t region) {
        const auto id = static_cast<uint32_t>(cloud.points.size());
        cloud.points.push_back(p);
        region_of.push_back(region);
        (region == kNoRegion ? leftovers : regions[region].members).push_back(id);
        return id;
    }
};

struct CornerOutcome {
    std::vector<uint32_t> left;
    std::vector<uint32_t> region_of;
    std::vector<std::vector<uint32_t>> members;  // of each region, in the order they joined

    bool operator==(const CornerOutcome& o) const {
        return left == o.left && region_of == o.region_of && members == o.members;
    }
};

CornerOutcome run_corner(const CornerScene& scene, const GrowParams& params, bool in_chunk,
                         bool grouped) {
    const PointCloudKdTree tree(scene.cloud.points);
    FlatIdMap slot_of(scene.cloud.points.size());
    for (uint32_t id = 0; id < scene.cloud.points.size(); ++id) slot_of.try_emplace(id, id);
    CornerOutcome outcome{scene.leftovers, scene.region_of, {}};
    std::vector<Region> regions = scene.regions;
    SlotLabels labels{slot_of, outcome.region_of};
    LeftoverPasses<SlotLabels> passes(scene.cloud, tree, regions, labels, params);
    if (!grouped) passes.search_every_point();
    in_chunk ? passes.run_in_chunk(outcome.left) : passes.run_reassignment(outcome.left);
    for (const Region& region : regions) outcome.members.push_back(region.members);
    return outcome;
}

// Searching once per point where several leftovers lie changes nothing: a leftover that joins is
// a neighbour of the later ones at its point, ties between the labelled points at a spot go to
// the one visited first. With `tau` 1 the in-chunk group pass joins nothing, so the single-point
// pass sees every leftover.
TEST(LeftoverPasses, CoincidentLeftoversJoinAsWhenEveryPointIsSearched) {
    const CornerScene scene = CornerScene::shuffled();
    const GrowParams tau_of_one = with([](GrowParams& p) { p.tau = 1; });
    for (const GrowParams& params : {GrowParams{}, tau_of_one}) {
        for (bool in_chunk : {true, false}) {
            const CornerOutcome grouped = run_corner(scene, params, in_chunk, true);
            EXPECT_GT(grouped.left.size(), 0u);
            EXPECT_LT(grouped.left.size(), scene.leftovers.size());
            EXPECT_TRUE(grouped == run_corner(scene, params, in_chunk, false));
        }
    }
}

// Leftovers p1, w and p2, with p1 and p2 at one point: p1 joins the floor through its labelled
// neighbour f; w joins the wall through m; then p2 would pick w over f, but p1 is nearer still,
// so p2 joins the floor as well. (L = 0.09, squared radius 0.03.)
TEST(LeftoverPasses, ALeftoverThatJoinsIsANeighbourOfTheLaterOnesAtItsPoint) {
    CornerScene scene;
    scene.regions = {{{0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, {}}, {{1.07f, 1.f, 0.f}, kX, {}}};
    scene.add({1.f, 1.15f, 0.f}, 0);     // f
    scene.add({1.07f, 0.9f, 0.04f}, 1);  // m
    const uint32_t p1 = scene.add({1.f, 1.f, 0.04f}, kNoRegion);
    const uint32_t w = scene.add({1.06f, 1.f, 0.04f}, kNoRegion);
    const uint32_t p2 = scene.add({1.f, 1.f, 0.04f}, kNoRegion);
    const GrowParams tau_of_one = with([](GrowParams& p) { p.tau = 1; });
    const CornerOutcome grouped = run_corner(scene, tau_of_one, true, true);
    EXPECT_TRUE(grouped.left.empty());
    EXPECT_EQ(grouped.members[0], (std::vector<uint32_t>{0, p1, p2}));
    EXPECT_EQ(grouped.members[1], (std::vector<uint32_t>{1, w}));
    EXPECT_TRUE(grouped == run_corner(scene, tau_of_one, true, false));
}

// Two clusters of coincident leftovers within reach of each other, shuffled together: a (in
// reach of a wall point w only) and b (in reach of w, of a floor point f and of a). Before any
// copy of b has joined, a copy of a joins the wall; a copy of b always joins the floor, and from
// then on the copies of a join the floor through it. (L = 0.09, squared radius 0.03.)
TEST(LeftoverPasses, TwoCoincidentClustersSeeEachOtherJoin) {
    CornerScene scene;
    scene.regions = {{{0.f, 0.f, 0.f}, {0.f, 0.f, 1.f}, {}}, {{0.45f, 0.f, 0.f}, kX, {}}};
    scene.add({0.7366f, 0.5f, 0.f}, 0);  // f
    scene.add({0.5f, 0.6f, 0.02f}, 1);   // w
    const Point3f a{0.5f, 0.5f, 0.02f}, b{0.5866f, 0.5f, 0.02f};
    std::vector<uint32_t> at_b;
    for (int copy = 0; copy < 300; ++copy) {
        scene.add(a, kNoRegion);
        at_b.push_back(scene.add(b, kNoRegion));
    }
    std::shuffle(scene.leftovers.begin(), scene.leftovers.end(), std::mt19937(31));

    const GrowParams tau_of_one = with([](GrowParams& p) { p.tau = 1; });
    const CornerOutcome grouped = run_corner(scene, tau_of_one, true, true);
    EXPECT_TRUE(grouped.left.empty());
    bool b_joined = false;
    for (uint32_t p : scene.leftovers) {
        const bool is_b = std::find(at_b.begin(), at_b.end(), p) != at_b.end();
        b_joined = b_joined || is_b;
        EXPECT_EQ(grouped.region_of[p], b_joined ? 0u : 1u) << p;
    }
    for (const GrowParams& params : {GrowParams{}, tau_of_one}) {
        for (bool in_chunk : {true, false}) {
            EXPECT_TRUE(run_corner(scene, params, in_chunk, true) ==
                        run_corner(scene, params, in_chunk, false));
        }
    }
}

// The walk that NeighbourChoice stands for: in rank order, replacing the pick only on a strictly
// lower score or an equal score and a strictly smaller squared distance.
uint32_t walked_rank(const std::vector<WeighedNeighbour>& by_rank) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < by_rank.size(); ++k) {
        const WeighedNeighbour &n = by_rank[k], &b = by_rank[best];
        if (n.score < b.score || (n.score == b.score && n.dist_sq < b.dist_sq)) best = k;
    }
    return by_rank[best].rank;
}

// Offered in every order, the neighbours give the walk's pick: ties, a NaN score first or later.
TEST(NeighbourChoice, PicksWhatTheWalkInVisitingOrderPicks) {
    constexpr double kNaNScore = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<std::pair<double, float>>> cases = {
        {{2.0, 0.5f}, {1.0, 0.3f}, {1.0, 0.2f}, {1.0, 0.2f}},
        {{kNaNScore, 0.1f}, {1.0, 0.3f}, {0.5, 0.2f}},
        {{1.0, 0.3f}, {kNaNScore, 0.1f}, {0.5, 0.2f}, {0.5, 0.2f}},
        {{0.0, 0.f}, {0.0, 0.f}, {0.0, 0.f}}};
    for (const auto& scores : cases) {
        std::vector<WeighedNeighbour> by_rank;
        for (const auto& [score, dist_sq] : scores) {
            const auto rank = static_cast<uint32_t>(by_rank.size());
            by_rank.push_back({rank, score, 0.0, dist_sq, rank});
        }
        std::vector<WeighedNeighbour> order = by_rank;
        do {
            NeighbourChoice choice;
            for (const WeighedNeighbour& n : order) choice.offer(n);
            ASSERT_TRUE(choice.any());
            EXPECT_EQ(choice.chosen().rank, walked_rank(by_rank));
        } while (
            std::next_permutation(order.begin(), order.end(),
                                  [](const auto& a, const auto& b) { return a.rank < b.rank; }));
    }
}

// One region or none per point of a test cloud.
struct FixedLabels {
    const std::vector<uint32_t>& region;

    uint32_t region_of(uint32_t id) const { return region[id]; }
};

// The neighbours a neighbourhood keeps give the choice the pick that all the search's neighbours
// give it, and the regions met in the order met: points on a coarse grid, so that many lie at
// equal distances, in four regions whose plane terms tie for two of them and are NaN for one,
// scores that grow in steps with the squared distance, so that they tie at unequal distances.
TEST(LeftoverNeighbourhoods, KeepWhatThePassesTakeOfAllNeighbours) {
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> cell(0, 8), label(0, 4);
    PointCloud cloud;
    std::vector<uint32_t> region_of, queries;
    for (uint32_t id = 0; id < 3000; ++id) {
        cloud.points.push_back({0.03f * cell(rng), 0.03f * cell(rng), 0.03f * cell(rng)});
        const int l = label(rng);
        region_of.push_back(l < 4 ? static_cast<uint32_t>(l) : kNoRegion);
        if (l == 4) queries.push_back(id);
    }
    const double plane_term[] = {0.5, 0.5, 0.7, std::numeric_limits<double>::quiet_NaN()};
    constexpr float kRadiusSq = 0.01f;
    const PointCloudKdTree tree(cloud.points);
    const FixedLabels labels{region_of};
    LeftoverNeighbourhoods<FixedLabels> neighbourhoods(cloud, tree, labels, 4, kRadiusSq, 0.f, 2);
    neighbourhoods.start(&queries);

    // The choice among labelled neighbours (region, squared distance) in visiting order, and
    // the regions met, each once.
    struct Taken {
        NeighbourChoice choice;
        std::vector<uint32_t> regions;
    };
    const auto take = [&](const std::vector<Neighbour>& labelled) {
        Taken taken;
        uint32_t rank = 0;
        for (const auto& [region, dist_sq] : labelled) {
            const double score = plane_term[region] + std::floor(500.0 * dist_sq);
            taken.choice.offer({region, score, 0.0, dist_sq, rank++});
            if (std::find(taken.regions.begin(), taken.regions.end(), region) ==
                taken.regions.end()) {
                taken.regions.push_back(region);
            }
        }
        return taken;
    };
    std::vector<Neighbour> found, all, kept;
    std::size_t pruned = 0;
    for (std::size_t q = 0; q < queries.size(); ++q) {
        tree.radius_search(cloud.points[queries[q]], kRadiusSq, found, 0.f);
        all.clear();
        for (const auto& [id, dist_sq] : found) {
            if (region_of[id] != kNoRegion) all.push_back({region_of[id], dist_sq});
        }
        kept.clear();
        const auto [first, last] = neighbourhoods.of(q);
        for (const LeftoverNeighbour* nb = first; nb != last; ++nb) {
            if (nb->labelled) kept.push_back({nb->value, nb->dist_sq});
        }
        pruned += all.size() - kept.size();
        const Taken from_all = take(all), from_kept = take(kept);
        ASSERT_EQ(from_kept.regions, from_all.regions) << q;
        ASSERT_EQ(from_kept.choice.any(), from_all.choice.any()) << q;
        if (!from_all.choice.any()) continue;
        EXPECT_EQ(from_kept.choice.chosen().region, from_all.choice.chosen().region) << q;
        EXPECT_EQ(from_kept.choice.chosen().dist_sq, from_all.choice.chosen().dist_sq) << q;
    }
    EXPECT_GT(pruned, 0u);
}

}  // namespace
}  // namespace vanto::tamsel
