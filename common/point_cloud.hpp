#pragma once

// The point cloud vocabulary in one include: points and clouds, the KD-tree with its searches,
// and the occupancy that lets a search skip used-up subtrees.
#include "common/kd_tree.hpp"
#include "common/points.hpp"
#include "common/tree_occupancy.hpp"
