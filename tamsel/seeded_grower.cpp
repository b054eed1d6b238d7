#include "tamsel/seeded_grower.hpp"

#include <algorithm>
#include <cmath>

#include "common/geometry.hpp"
#include "tamsel/components.hpp"
#include "tamsel/region.hpp"
#include "tamsel/region_grower.hpp"

namespace vanto::tamsel {
namespace {

enum PointState : uint8_t { kRemaining = 0, kMember = 1 };

}  // namespace

SeededGrowerSession::SeededGrowerSession(PointCloud cloud, const GrowParams& params)
    : cloud_(std::move(cloud)),
      tree_(std::make_unique<PointCloudKdTree>(cloud_.points)),
      params_(params) {}

void SeededGrowerSession::compute_normals() {
    const std::size_t n = cloud_.points.size();
    cloud_.normals.assign(n, Point3f{0.f, 0.f, 1.f});
    // Points with a non-finite coordinate are not in the tree and keep (0, 0, 1); the others are
    // visited in the tree's spatial order, which keeps the searches cache-friendly.
    for (uint32_t i : tree_->storage_ids()) {
        cloud_.normals[i] = estimate_point_normal(cloud_, *tree_, i, search_radius_sq(params_));
    }
}

std::vector<uint32_t> SeededGrowerSession::grow(uint32_t seed) const {
    const GrowParams& p = params_;
    std::vector<Neighbor> neighbours;
    if (!passes_seed_gating(seed, cloud_, *tree_, p, neighbours)) return {};

    const std::size_t n = cloud_.points.size();
    std::vector<uint8_t> state(n, kRemaining);
    std::vector<uint8_t> is_candidate(n, 0);
    std::vector<uint32_t> candidates, frontier{seed}, next_frontier;
    Region region{cloud_.points[seed], cloud_.normals[seed], {seed}};
    state[seed] = kMember;
    uint32_t next_refit = p.first_refit;
    const float cos_alpha = std::cos(p.alpha);
    const auto accepts = [&](uint32_t q) {
        return accepts_candidate(region, cloud_.points[q], cloud_.normals[q], p, cos_alpha);
    };

    while (!frontier.empty()) {
        candidates.clear();
        for (uint32_t f : frontier) {
            tree_->radius_search(cloud_.points[f], search_radius_sq(p), neighbours,
                                 p.search_radius_approx);
            for (const Neighbor& nb : neighbours) {
                if (!is_candidate[nb.first]) {
                    is_candidate[nb.first] = 1;
                    candidates.push_back(nb.first);
                }
            }
        }
        next_frontier.clear();
        for (uint32_t c : candidates) {
            is_candidate[c] = 0;
            if (state[c] == kRemaining && accepts(c)) {
                state[c] = kMember;
                region.members.push_back(c);
                next_frontier.push_back(c);
            }
        }
        frontier.swap(next_frontier);

        if (region.members.size() >= next_refit) {
            next_refit = next_refit_size(next_refit, p.refit_multiplier);
            refit_region_plane(region, cloud_);
            // The seed is never tested again; members that fail return to the remaining set but
            // stay in the frontier, so their neighbourhoods are still searched.
            const auto kept =
                std::remove_if(region.members.begin(), region.members.end(), [&](uint32_t m) {
                    if (m == seed || accepts(m)) return false;
                    state[m] = kRemaining;
                    return true;
                });
            region.members.erase(kept, region.members.end());
        }
    }

    if (p.perform_cca) {
        for (std::vector<uint32_t>& piece :
             split_connected_components(cloud_, region.members, length_unit(p))) {
            if (std::find(piece.begin(), piece.end(), seed) != piece.end()) {
                region.members = std::move(piece);
                break;
            }
        }
    }
    if (region.members.size() < p.tau) return {};
    std::sort(region.members.begin(), region.members.end());
    return std::move(region.members);
}

}  // namespace vanto::tamsel
