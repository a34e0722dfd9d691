#pragma once

namespace krv {

// The tolerance of every geometric equality and zero test: 1e-6 taken in
// single precision (9.999999974752427e-7), always compared with a strict
// less-than. Stored geometry and its tests depend on this exact value.
inline constexpr double geometryEpsilon = static_cast<double>(1e-6f);

} // namespace krv
