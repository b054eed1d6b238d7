#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <memory>
#include <string>

#include "common/py_points.hpp"
#include "tamsel/seeded_grower.hpp"

namespace vanto::tamsel {

/// Builds the session of a `SeededGrower`: points, settings, provided or computed normals (the
/// interpreter lock is released only while normals are computed) and the KD-tree.
std::unique_ptr<SeededGrowerSession> make_seeded_grower(const PointArray& coords,
                                                        const pybind11::object& normals,
                                                        const std::string& normal_mode,
                                                        const pybind11::dict& params);

/// (indices, info): the int32 members grown from `seed_index`, ascending, and
/// {"seed_index", "num_points", "accepted"}; grows with the interpreter lock released.
pybind11::tuple grow_from_seed(const SeededGrowerSession& session, uint32_t seed_index);

}  // namespace vanto::tamsel
