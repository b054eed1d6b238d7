#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/coincident_groups.hpp"
#include "common/point_cloud.hpp"
#include "tamsel/settings.hpp"

namespace vanto::tamsel {

/// A cloud prepared once for growing single planar regions from seeds the caller picks: its
/// points and normals, a KD-tree and one set of growing settings. Never changed after
/// construction, so several threads may grow from one session at once.
class SeededGrowerSession {
  public:
    /// Takes the points (and provided normals, if any) and builds the tree.
    SeededGrowerSession(PointCloud cloud, const GrowParams& params);
    SeededGrowerSession(const SeededGrowerSession&) = delete;
    SeededGrowerSession& operator=(const SeededGrowerSession&) = delete;

    /// Gives every point the normal of its neighbourhood (tamsel's point normal rule). Run once,
    /// right after construction, when normals are not provided.
    void compute_normals();

    /// The members of the region grown from `seed` (< size()), ascending; empty when the seed
    /// fails the gating or the region ends with fewer than `tau` points.
    std::vector<uint32_t> grow(uint32_t seed) const;

    std::size_t size() const { return cloud_.points.size(); }

  private:
    PointCloud cloud_;
    std::unique_ptr<PointCloudKdTree> tree_;
    std::vector<uint32_t> positions_;  // the storage position of each point id
    CoincidentGroups coincident_;      // of the cloud's points
    GrowParams params_;
};

}  // namespace vanto::tamsel
