/*
 * Sets up and queries a single-seed grower from Python: make_seeded_grower loads points and
 * settings, decides whether normals must be computed and moves the cloud into a session;
 * grow_from_seed checks the seed, grows without the interpreter lock and returns the members as an
 * int32 array with an info dict.
 */
#include "tamsel/py_seeded_grower.hpp"

#include <pybind11/numpy.h>

#include <stdexcept>
#include <vector>

#include "common/py_arrays.hpp"
#include "tamsel/read_settings.hpp"

namespace py = pybind11;

namespace vanto::tamsel {

std::unique_ptr<SeededGrowerSession> make_seeded_grower(const PointArray& coords,
                                                        const py::object& normals,
                                                        const std::string& normal_mode,
                                                        const py::dict& params) {
    PointCloud cloud;
    load_points(coords, cloud);
    const GrowParams grow = parse_grow_params(params);
    // This runs before the cloud is moved into the session, while the interpreter lock is still
    // held.
    const bool compute = resolve_normal_mode(normal_mode, normals, cloud.points.size(), cloud);
    auto session = std::make_unique<SeededGrowerSession>(std::move(cloud), grow);
    if (compute) {
        py::gil_scoped_release release;
        session->compute_normals();
    }
    return session;
}

py::tuple grow_from_seed(const SeededGrowerSession& session, uint32_t seed_index) {
    // Checked before the lock is released; pybind11 raises it in Python as a RuntimeError.
    if (seed_index >= session.size()) throw std::runtime_error("seed_index out of range");
    std::vector<uint32_t> members;
    {
        py::gil_scoped_release release;
        members = session.grow(seed_index);
    }
    py::array_t<int32_t> indices = new_array<int32_t>(members);
    py::dict info;
    info["seed_index"] = seed_index;
    info["num_points"] = members.size();
    // An empty member list marks the seed as not accepted.
    info["accepted"] = !members.empty();
    return py::make_tuple(indices, info);
}

}  // namespace vanto::tamsel
