#include "tamsel/region_grower.hpp"

#include <cmath>
#include <iostream>
#include <random>
#include <sstream>
#include <utility>

#include "common/clamps.hpp"
#include "common/flat_id_map.hpp"
#include "common/geometry.hpp"
#include "common/random.hpp"
#include "common/stamp_set.hpp"
#include "tamsel/components.hpp"
#include "tamsel/failure_window.hpp"
#include "tamsel/leftover_passes.hpp"
#include "tamsel/position_index.hpp"
#include "tamsel/remaining_set.hpp"

namespace vanto::tamsel {
namespace {

// The two comparisons of the growing test, kept apart so that the re-test after a refit can
// treat a NaN plane distance differently.
struct PlaneAgreement {
    bool normal_agrees;
    double distance;
    double limit;
};

PlaneAgreement plane_agreement(const Region& region, const Point3f& q, const Point3f& m,
                               const GrowParams& params, float cos_alpha) {
    const Point3f& c = region.centroid;
    const Point3f& n = region.normal;
    const double dot = double(n.x) * m.x + double(n.y) * m.y + double(n.z) * m.z;
    const float dx = q.x - c.x, dy = q.y - c.y, dz = q.z - c.z;
    const float r = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double t = clamped(double(r) / double(params.max_dist_from_cent), 0.0, 1.0);
    const double threshold = cos_alpha + t * (1.0 - double(cos_alpha));
    return {(params.oriented_normals ? dot : std::fabs(dot)) > threshold,
            std::fabs(signed_plane_distance(q, c, n)), plane_distance_limit(params)};
}

// One call of grow_regions_in_chunk. The chunk's points are renumbered densely (local ids) so
// that every set over them is an array; the points a search visits map back to local ids by
// their storage position in the tree.
class ChunkGrower {
  public:
    ChunkGrower(const PointCloud& cloud, const PointCloudKdTree& tree,
                const std::vector<uint32_t>& storage_positions,
                const std::vector<uint32_t>& chunk_points, const GrowParams& params,
                const GrowReporter& reporter, const std::vector<Point3f>* chunk_normals)
        : cloud_(cloud),
          tree_(tree),
          params_(params),
          reporter_(reporter),
          cos_alpha_(std::cos(params.alpha)),
          local_of_(chunk_points.size()),
          local_of_position_(chunk_points.size()),
          window_(params.failrate_window) {
        cloud_of_.reserve(chunk_points.size());
        chunk_.points.reserve(chunk_points.size());
        chunk_.normals.reserve(chunk_points.size());
        for (std::size_t k = 0; k < chunk_points.size(); ++k) {
            const uint32_t id = chunk_points[k];
            const auto local = static_cast<uint32_t>(cloud_of_.size());
            if (local_of_.try_emplace(id, local) != local) continue;  // a repeated id
            cloud_of_.push_back(id);
            if (storage_positions[id] != PointCloudKdTree::kNotStored) {
                local_of_position_.set(storage_positions[id], local);
            }
            chunk_.points.push_back(cloud.points[id]);
            chunk_.normals.push_back(chunk_normals ? (*chunk_normals)[k] : cloud.normals[id]);
        }
        remaining_ = RemainingSet(static_cast<uint32_t>(cloud_of_.size()));
        seen_.reset(cloud_of_.size());
        futile_.reset(cloud_of_.size());
    }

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
        remaining_.erase(seed);
        ++attempts_;
        if (!passes_seed_gating(cloud_of_[seed], cloud_, tree_, params_, neighbours_)) {
            // The seed is dropped for the rest of the call: neither a member nor a leftover.
            ++failed_;
            window_.record(true);
            note_change();
            report_grow_progress(false);
            return;
        }
        const std::size_t regions_before = regions_.size();
        grow(seed);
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

    // Grows `region_` from `seed` layer by layer; the plane stays fixed within a layer.
    void grow(uint32_t seed) {
        region_.centroid = chunk_.points[seed];
        region_.normal = chunk_.normals[seed];
        region_.members.assign(1, seed);
        frontier_.assign(1, seed);
        uint32_t next_refit = params_.first_refit;
        while (!frontier_.empty()) {
            // Candidates: the remaining points around the frontier, each once. Only the
            // accepted candidates leave the remaining set, so testing for it here is the same
            // as testing when the candidate's turn comes.
            seen_.clear();
            candidates_.clear();
            const auto add_candidate = [this](uint32_t k, float) {
                const uint32_t local = local_of_position_.find(k);
                if (local == PositionIndex::kAbsent || !remaining_.contains(local)) return;
                if (seen_.insert(local)) candidates_.push_back(local);
            };
            for (uint32_t f : frontier_) {
                tree_.visit_radius(chunk_.points[f], search_radius_sq(params_), add_candidate,
                                   params_.search_radius_approx);
            }
            next_frontier_.clear();
            for (uint32_t c : candidates_) {
                if (accepts_candidate(region_, chunk_.points[c], chunk_.normals[c], params_,
                                      cos_alpha_)) {
                    next_frontier_.push_back(c);
                    region_.members.push_back(c);
                    remaining_.erase(c);
                }
            }
            std::swap(frontier_, next_frontier_);
            if (region_.members.size() >= next_refit) {
                next_refit = next_refit_size(next_refit, params_.refit_multiplier);
                refit_region_plane(region_, chunk_);
                retest_members();
            }
        }
    }

    // Every member, the seed included, is tested against the refit plane; those that fail go
    // back to the remaining set but stay in the frontier, so their neighbourhood is still
    // searched. A NaN plane distance passes here.
    void retest_members() {
        std::vector<uint32_t>& members = region_.members;
        std::size_t kept = 0;
        for (uint32_t m : members) {
            const PlaneAgreement a =
                plane_agreement(region_, chunk_.points[m], chunk_.normals[m], params_, cos_alpha_);
            if (a.normal_agrees && !(a.distance > a.limit)) {
                members[kept++] = m;
            } else {
                remaining_.insert(m);
            }
        }
        members.resize(kept);
    }

    // Retains `region_` (or its large enough pieces) and returns whether the attempt succeeded:
    // some retained region fits its plane. Members of what is not retained go back.
    bool judge() {
        if (region_.members.size() < params_.tau) {
            for (uint32_t m : region_.members) remaining_.insert(m);
            return false;
        }
        if (!params_.perform_cca) {
            const bool fits = fits_plane(region_);
            regions_.push_back(std::move(region_));
            return fits;
        }
        bool fits = false;
        for (std::vector<uint32_t>& piece :
             split_connected_components(chunk_, region_.members, length_unit(params_))) {
            if (piece.size() < params_.tau) {
                for (uint32_t m : piece) remaining_.insert(m);
                continue;
            }
            Region retained{{}, {}, std::move(piece)};
            refit_region_plane(retained, chunk_);
            fits = fits || fits_plane(retained);
            regions_.push_back(std::move(retained));
        }
        return fits;
    }

    bool fits_plane(const Region& region) const {
        return region_fit_ok(region, chunk_, length_unit(params_),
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
        std::vector<uint32_t> region_of_local(cloud_of_.size(), kNoRegion);
        std::size_t assigned = 0;
        for (uint32_t r = 0; r < regions_.size(); ++r) {
            for (uint32_t& m : regions_[r].members) {
                region_of_local[m] = r;
                m = cloud_of_[m];
            }
            assigned += regions_[r].members.size();
        }
        std::vector<uint32_t> leftovers;
        leftovers.reserve(remaining_.size());
        for (uint32_t local : remaining_.items()) leftovers.push_back(cloud_of_[local]);

        SlotLabels labels{local_of_, region_of_local};
        LeftoverPasses<SlotLabels>(cloud_, tree_, regions_, labels, params_)
            .run_in_chunk(leftovers);

        ChunkGrowResult result;
        result.point_to_region.reserve(assigned + (remaining_.size() - leftovers.size()));
        for (uint32_t r = 0; r < regions_.size(); ++r) {
            for (uint32_t m : regions_[r].members) result.point_to_region.emplace(m, r);
        }
        result.regions = std::move(regions_);
        result.unassigned = std::move(leftovers);
        return result;
    }

    const PointCloud& cloud_;
    const PointCloudKdTree& tree_;
    const GrowParams& params_;
    const GrowReporter& reporter_;
    const float cos_alpha_;

    FlatIdMap local_of_;               // cloud id -> local id
    PositionIndex local_of_position_;  // storage position in tree_ -> local id
    std::vector<uint32_t> cloud_of_;   // local id -> cloud id
    PointCloud chunk_;                 // positions and normals by local id
    RemainingSet remaining_;
    StampSet seen_;
    StampSet futile_;  // remaining seeds whose growth failed since the last change
    uint32_t num_futile_ = 0;
    std::vector<uint32_t> candidates_, frontier_, next_frontier_;
    std::vector<Neighbor> neighbours_;

    Region region_;                // the region being grown
    std::vector<Region> regions_;  // retained, in local ids until finish()
    FailureWindow window_;
    std::mt19937 generator_;
    uint32_t attempts_ = 0;
    uint32_t failed_ = 0;
};

}  // namespace

std::vector<Point3f> compute_chunk_normals(const PointCloud& cloud, const PointCloudKdTree& tree,
                                           const std::vector<uint32_t>& chunk_points,
                                           float radius_sq) {
    std::vector<Point3f> normals(chunk_points.size());
    for (std::size_t k = 0; k < chunk_points.size(); ++k) {
        normals[k] = estimate_point_normal(cloud, tree, chunk_points[k], radius_sq);
    }
    return normals;
}

ChunkGrowResult grow_regions_in_chunk(const PointCloud& cloud, const PointCloudKdTree& tree,
                                      const std::vector<uint32_t>& storage_positions,
                                      const std::vector<uint32_t>& chunk_points, GrowParams params,
                                      const GrowReporter& reporter,
                                      const std::vector<Point3f>* chunk_normals) {
    return ChunkGrower(cloud, tree, storage_positions, chunk_points, params, reporter,
                       chunk_normals)
        .run();
}

bool passes_seed_gating(uint32_t seed, const PointCloud& cloud, const PointCloudKdTree& tree,
                        const GrowParams& params, std::vector<Neighbor>& buffer) {
    if (!params.enable_seed_gating) return true;
    const Point3f& s = cloud.points[seed];
    tree.radius_search(s, search_radius_sq(params), buffer, params.search_radius_approx);
    if (buffer.size() < params.seed_min_neighbors) return false;
    const Eigen::Vector3f values =
        solve_symmetric_3x3(point_scatter_matrix(s, cloud.points, buffer)).values;
    // A NaN eigenvalue takes the bound, since only a value above the bound is kept.
    const double a = at_least(values[0], 0.f);
    const double b = at_least(values[1], 0.f);
    const double c = at_least(values[2], 1e-8f);
    return (b - a) / c >= params.seed_planarity_min && a / c <= params.seed_scattering_max;
}

bool accepts_candidate(const Region& region, const Point3f& q, const Point3f& m,
                       const GrowParams& params, float cos_alpha) {
    const PlaneAgreement a = plane_agreement(region, q, m, params, cos_alpha);
    return a.normal_agrees && a.distance <= a.limit;
}

uint32_t next_refit_size(uint32_t current, float multiplier) {
    const uint32_t one_more = current == UINT32_MAX ? current : current + 1;
    const double product = std::ceil(double(current) * double(multiplier));
    if (!(product > one_more)) return one_more;  // also a NaN product
    return product < double(UINT32_MAX) ? static_cast<uint32_t>(product) : UINT32_MAX;
}

}  // namespace vanto::tamsel
