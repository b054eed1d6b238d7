#include "tamsel/chunk_grower.hpp"

#include <iostream>
#include <random>
#include <sstream>
#include <utility>

#include "common/coincident_groups.hpp"
#include "common/flat_id_map.hpp"
#include "common/random.hpp"
#include "common/stamp_set.hpp"
#include "tamsel/components.hpp"
#include "tamsel/failure_window.hpp"
#include "tamsel/layer_growth.hpp"
#include "tamsel/leftover_passes.hpp"
#include "tamsel/position_index.hpp"
#include "tamsel/remaining_set.hpp"
#include "tamsel/seed_gating.hpp"

namespace vanto::tamsel {
namespace {

// The chunk's points renumbered densely (local ids), so that every set over them is an array.
// A cloud id finds its local id through its storage position; the few ids the tree leaves out
// (points with a non-finite coordinate) have a map of their own.
struct LocalIds {
    PositionIndex local_of_position;    // storage position in the tree -> local id
    FlatIdMap local_of_unstored;        // cloud id -> local id, for ids without a position
    std::vector<uint32_t> position_of;  // local id -> storage position (or kNotStored)
    std::vector<uint32_t> cloud_of;     // local id -> cloud id
    PointCloud points;                  // positions and normals by local id

    // The local id of cloud id `id`, kAbsent (UINT32_MAX) when it is none of the chunk's.
    uint32_t local_of(uint32_t id, const std::vector<uint32_t>& storage_positions) const {
        const uint32_t position = storage_positions[id];
        return position == PointCloudKdTree::kNotStored ? local_of_unstored.find(id)
                                                        : local_of_position.find(position);
    }
};
static_assert(PositionIndex::kAbsent == FlatIdMap::kAbsent);

// A chunk's labels during its leftover passes, by cloud id: the region of each local id.
struct LocalLabels {
    const LocalIds& ids;
    const std::vector<uint32_t>& storage_positions;
    std::vector<uint32_t>& region_of_local;

    uint32_t region_of(uint32_t id) const {
        const uint32_t local = ids.local_of(id, storage_positions);
        return local == PositionIndex::kAbsent ? kNoRegion : region_of_local[local];
    }
    void assign(uint32_t id, uint32_t region) {
        region_of_local[ids.local_of(id, storage_positions)] = region;
    }
};

// Numbers the distinct ids of `chunk_points` in their order; a normal comes from
// `chunk_normals` (aligned with `chunk_points`, taken over) when given, else from the cloud.
LocalIds number_chunk_points(const PointCloud& cloud,
                             const std::vector<uint32_t>& storage_positions,
                             const std::vector<uint32_t>& chunk_points,
                             std::vector<Point3f>* chunk_normals) {
    LocalIds ids{PositionIndex(chunk_points.size()), FlatIdMap(), {}, {}, {}};
    ids.position_of.reserve(chunk_points.size());
    ids.cloud_of.reserve(chunk_points.size());
    ids.points.points.reserve(chunk_points.size());
    if (chunk_normals == nullptr) ids.points.normals.reserve(chunk_points.size());
    for (std::size_t k = 0; k < chunk_points.size(); ++k) {
        const uint32_t id = chunk_points[k];
        const uint32_t position = storage_positions[id];
        const auto local = static_cast<uint32_t>(ids.cloud_of.size());
        if (position == PointCloudKdTree::kNotStored) {
            if (ids.local_of_unstored.try_emplace(id, local) != local) continue;  // repeated
        } else {
            if (ids.local_of_position.find(position) != PositionIndex::kAbsent) continue;
            ids.local_of_position.set(position, local);
        }
        ids.cloud_of.push_back(id);
        ids.position_of.push_back(position);
        ids.points.points.push_back(cloud.points[id]);
        if (chunk_normals == nullptr) {
            ids.points.normals.push_back(cloud.normals[id]);
        } else {  // moved down over the repeated ids, if any
            (*chunk_normals)[local] = (*chunk_normals)[k];
        }
    }
    if (chunk_normals != nullptr) {
        chunk_normals->resize(ids.cloud_of.size());
        ids.points.normals = std::move(*chunk_normals);
        chunk_normals->clear();
    }
    return ids;
}

// A chunk is open to growth through its remaining set; a search visits the points of the whole
// cloud, of which only the chunk's have a local id.
struct ChunkPool {
    const PositionIndex& local_of_position;
    RemainingSet& remaining;
    OpenOccupancy& open;

    uint32_t id_at(uint32_t position) const { return local_of_position.find(position); }
    bool contains(uint32_t id) const { return remaining.contains(id); }
    void erase(uint32_t id) {
        remaining.erase(id);
        open.hide(id);
    }
    void insert(uint32_t id) {
        remaining.insert(id);
        open.show(id);
    }
    OpenOccupancy& occupancy() { return open; }
};
static_assert(PositionIndex::kAbsent == kNoGrowId);

// One call of grow_regions_in_chunk, in local ids. Around the shared layer growth it grows over
// the chunk's points only (ChunkPool), re-tests every member after a refit (kChunkGrowerRetest),
// moves on to the next seed when one fails the gating, and applies `tau` to the whole region,
// then to each of its pieces.
class ChunkGrower {
  public:
    ChunkGrower(const PointCloud& cloud, const PointCloudKdTree& tree,
                const std::vector<uint32_t>& storage_positions,
                const std::vector<uint32_t>& chunk_points, const GrowParams& params,
                const GrowReporter& reporter, std::vector<Point3f>* chunk_normals)
        : cloud_(cloud),
          tree_(tree),
          storage_positions_(storage_positions),
          params_(params),
          reporter_(reporter),
          local_(number_chunk_points(cloud, storage_positions, chunk_points, chunk_normals)),
          remaining_(static_cast<uint32_t>(local_.cloud_of.size())),
          open_(tree, local_.position_of),
          pool_{local_.local_of_position, remaining_, open_},
          coincident_(tree, local_.points.points),
          growth_(local_.points, tree, params, kChunkGrowerRetest, coincident_),
          gating_(local_.cloud_of.size(), Gating::kUntested),
          futile_(local_.cloud_of.size()),
          window_(params.failrate_window) {}

    ChunkGrowResult run() {
        // Each chunk runs on a thread of its own, so this is the thread's one generator. It is
        // a member rather than thread-local storage: a module's thread-local data is allocated
        // on first use, and glibc aborts the process when that allocation fails.
        if (!remaining_.empty()) generator_.seed(std::random_device{}());
        while (!remaining_.empty()) {
            attempt();
            if (window_.full() && !(window_.rate() < params_.failrate_threshold)) break;
            if (only_futile_seeds_left()) {
                count_futile_attempts();
                break;
            }
        }
        report_grow_progress(true);
        return finish();
    }

  private:
    void attempt() {
        const uint32_t seed = remaining_.at(uniform_position(generator_, remaining_.size()));
        pool_.erase(seed);
        ++attempts_;
        if (!passes_gating(seed)) {
            // The seed is dropped for the rest of the call: neither a member nor a leftover.
            ++failed_;
            window_.record(true);
            note_change();
            report_grow_progress(false);
            return;
        }
        const std::size_t regions_before = regions_.size();
        growth_.grow(seed, pool_, region_);
        const bool succeeded = judge();
        failed_ = succeeded ? 0 : failed_ + 1;
        window_.record(!succeeded);
        // A failure that retains nothing gives every point back: the same seed would grow the
        // same region again until something else changes.
        if (regions_.size() != regions_before) {
            note_change();
        } else if (futile_.insert(seed)) {
            ++num_futile_;
        }
        report_grow_progress(false);
        if (params_.verbose) write_verbose_line();
    }

    // The gating depends on the seed's position alone, so it is decided once per point.
    bool passes_gating(uint32_t seed) {
        Gating& gating = gating_[coincident_.first(seed)];
        if (gating == Gating::kUntested) {
            gating = passes_seed_gating(local_.cloud_of[seed], cloud_, tree_, params_, neighbours_)
                         ? Gating::kPasses
                         : Gating::kFails;
        }
        return gating == Gating::kPasses;
    }

    // Every seed left has failed without changing anything since the last change, so growth
    // from each would fail alike until the window stops the loop. With `verbose` the attempts
    // are still made, as each writes its line.
    bool only_futile_seeds_left() const {
        return !params_.verbose && !remaining_.empty() && num_futile_ == remaining_.size();
    }

    // The failing attempts until the window stops the loop (billions, for a long window), counted
    // rather than made: the regions and the remaining set would come out the same.
    void count_futile_attempts() {
        const uint32_t more = window_.fail_until_stop(params_.failrate_threshold);
        attempts_ += more;
        failed_ += more;
    }

    // The remaining set or the regions changed: any seed may grow differently now.
    void note_change() {
        futile_.clear();
        num_futile_ = 0;
    }

    // Retains `region_` (or its large enough pieces) and returns whether the attempt succeeded:
    // some retained region fits its plane. Members of what is not retained go back.
    bool judge() {
        if (region_.members.size() < params_.tau) {
            for (uint32_t m : region_.members) pool_.insert(m);
            return false;
        }
        if (!params_.perform_cca) {
            const bool fits = fits_plane(region_);
            regions_.push_back(std::move(region_));
            return fits;
        }
        bool fits = false;
        for (std::vector<uint32_t>& piece :
             split_connected_components(local_.points, region_.members, length_unit(params_))) {
            if (piece.size() < params_.tau) {
                for (uint32_t m : piece) pool_.insert(m);
                continue;
            }
            Region retained{{}, {}, std::move(piece)};
            refit_region_plane(retained, local_.points);
            fits = fits || fits_plane(retained);
            regions_.push_back(std::move(retained));
        }
        return fits;
    }

    bool fits_plane(const Region& region) const {
        return region_fit_ok(region, local_.points, length_unit(params_),
                             params_.epsilon_multiplier_average);
    }

    void report_grow_progress(bool finished) const {
        if (!reporter_) return;
        TamselRuntime runtime;
        runtime.attempts = attempts_;
        runtime.fail_rate = static_cast<float>(window_.rate());
        runtime.fail_threshold = params_.failrate_threshold;
        runtime.remaining = remaining_.size();
        runtime.regions = static_cast<uint32_t>(regions_.size());
        runtime.finished = finished;
        reporter_(runtime);
    }

    void write_verbose_line() const {
        std::ostringstream line;  // default formatting, whatever the state of std::cout
        line << "Region attempts: failed=" << failed_ << "\trolling_fail_rate=" << window_.rate()
             << "/" << double(params_.failrate_threshold) << "\tregions=" << regions_.size()
             << "\tremaining=" << remaining_.size();
        std::cout << line.str() << std::endl;
    }

    // Back to cloud ids, the in-chunk leftover passes, and the result.
    ChunkGrowResult finish() {
        std::vector<uint32_t> region_of_local(local_.cloud_of.size(), kNoRegion);
        std::size_t assigned = 0;
        for (uint32_t r = 0; r < regions_.size(); ++r) {
            for (uint32_t& m : regions_[r].members) {
                region_of_local[m] = r;
                m = local_.cloud_of[m];
            }
            assigned += regions_[r].members.size();
        }
        std::vector<uint32_t> leftovers;
        leftovers.reserve(remaining_.size());
        for (uint32_t local : remaining_.items()) leftovers.push_back(local_.cloud_of[local]);

        LocalLabels labels{local_, storage_positions_, region_of_local};
        LeftoverPasses<LocalLabels>(cloud_, tree_, regions_, labels, params_)
            .run_in_chunk(leftovers);

        ChunkGrowResult result;
        result.point_to_region = FlatIdMap(assigned + (remaining_.size() - leftovers.size()));
        for (uint32_t r = 0; r < regions_.size(); ++r) {
            for (uint32_t m : regions_[r].members) result.point_to_region.assign(m, r);
        }
        result.regions = std::move(regions_);
        result.unassigned = std::move(leftovers);
        return result;
    }

    const PointCloud& cloud_;
    const PointCloudKdTree& tree_;
    const std::vector<uint32_t>& storage_positions_;
    const GrowParams& params_;
    const GrowReporter& reporter_;

    LocalIds local_;
    RemainingSet remaining_;
    OpenOccupancy open_;  // where the remaining points lie
    ChunkPool pool_;
    CoincidentGroups coincident_;  // of the local ids
    LayerGrowth growth_;
    enum class Gating : uint8_t { kUntested, kPasses, kFails };
    std::vector<Gating> gating_;  // of the first local id at each point
    StampSet futile_;             // remaining seeds whose growth failed since the last change
    uint32_t num_futile_ = 0;
    std::vector<Neighbour> neighbours_;

    Region region_;                // the region being grown
    std::vector<Region> regions_;  // retained, in local ids until finish()
    FailureWindow window_;
    std::mt19937 generator_;
    uint32_t attempts_ = 0;
    uint32_t failed_ = 0;
};

}  // namespace

ChunkGrowResult grow_regions_in_chunk(const PointCloud& cloud, const PointCloudKdTree& tree,
                                      const std::vector<uint32_t>& storage_positions,
                                      const std::vector<uint32_t>& chunk_points, GrowParams params,
                                      const GrowReporter& reporter,
                                      std::vector<Point3f>* chunk_normals) {
    return ChunkGrower(cloud, tree, storage_positions, chunk_points, params, reporter,
                       chunk_normals)
        .run();
}

}  // namespace vanto::tamsel
