#include "tamsel/seeded_grower.hpp"

#include <algorithm>

#include "tamsel/components.hpp"
#include "tamsel/layer_growth.hpp"
#include "tamsel/point_normals.hpp"
#include "tamsel/region.hpp"
#include "tamsel/seed_gating.hpp"

namespace vanto::tamsel {
namespace {

// The whole cloud is open to growth: the grow ids are the cloud's ids, with one flag each, and a
// search's storage position names the cloud point the tree stores there.
class WholeCloud {
  public:
    WholeCloud(const PointCloudKdTree& tree, const std::vector<uint32_t>& positions)
        : tree_(tree), open_(positions.size(), 1), occupancy_(tree, positions) {}

    uint32_t id_at(uint32_t position) const { return tree_.stored_id(position); }
    bool contains(uint32_t id) const { return open_[id] != 0; }
    void erase(uint32_t id) {
        open_[id] = 0;
        occupancy_.hide(id);
    }
    void insert(uint32_t id) {
        open_[id] = 1;
        occupancy_.show(id);
    }
    OpenOccupancy& occupancy() { return occupancy_; }

  private:
    const PointCloudKdTree& tree_;
    std::vector<uint8_t> open_;
    OpenOccupancy occupancy_;
};

// Only the connected piece that holds the seed stays. A seed with a non-finite coordinate is in
// no piece; its members (the seed alone) then stay as they are.
void keep_seed_component(const PointCloud& cloud, uint32_t seed, float length_unit,
                         std::vector<uint32_t>& members) {
    for (std::vector<uint32_t>& piece : split_connected_components(cloud, members, length_unit)) {
        if (std::find(piece.begin(), piece.end(), seed) != piece.end()) {
            members = std::move(piece);
            return;
        }
    }
}

}  // namespace

SeededGrowerSession::SeededGrowerSession(PointCloud cloud, const GrowParams& params)
    : cloud_(std::move(cloud)),
      tree_(std::make_unique<PointCloudKdTree>(cloud_.points)),
      positions_(tree_->storage_positions(cloud_.points.size())),
      coincident_(*tree_, cloud_.points),
      params_(params) {}

void SeededGrowerSession::compute_normals() {
    const std::size_t n = cloud_.points.size();
    cloud_.normals.assign(n, Point3f{0.f, 0.f, 1.f});
    // Points with a non-finite coordinate are not in the tree and keep (0, 0, 1); the others are
    // visited in the tree's spatial order, which keeps the searches cache-friendly.
    const std::vector<uint32_t>& stored = tree_->storage_ids();
    const std::vector<Point3f> normals =
        compute_stored_normals(cloud_, *tree_, search_radius_sq(params_));
    for (std::size_t k = 0; k < stored.size(); ++k) cloud_.normals[stored[k]] = normals[k];
}

std::vector<uint32_t> SeededGrowerSession::grow(uint32_t seed) const {
    // Where this growth departs from the chunk grower's, whose growing test and refit schedule it
    // shares: a failed gating ends the call; the whole cloud is open to growth, with the normals
    // the cloud holds; the seed is exempt from the re-test; and `tau` applies after the
    // component split, to the seed's piece alone.
    std::vector<Neighbour> neighbours;
    if (!passes_seed_gating(seed, cloud_, *tree_, params_, neighbours)) return {};
    WholeCloud pool(*tree_, positions_);
    pool.erase(seed);
    Region region;
    LayerGrowth(cloud_, *tree_, params_, kSeededGrowerRetest, coincident_).grow(seed, pool, region);
    if (params_.perform_cca) {
        keep_seed_component(cloud_, seed, length_unit(params_), region.members);
    }
    if (region.members.size() < params_.tau) return {};
    std::sort(region.members.begin(), region.members.end());
    return std::move(region.members);
}

}  // namespace vanto::tamsel
