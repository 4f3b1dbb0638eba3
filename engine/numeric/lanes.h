// Code written once for one double and for lanes of them: the vector types'
// operators act lane by lane with the rounding of the scalar operation (no
// product and sum fused), so a body instantiated for a lane type gives each
// lane the bits the double one gives. Comparisons of lanes give masks (all
// bits set where true). Functions taking or giving lanes are always inlined,
// into kernels that carry the target the width needs.
#pragma once

#include <cmath>
#include <cstdint>

// The targets of the kernels of eight and four lanes; g++ would fuse a
// product and a sum into a multiply-add where the target has one.
#if defined(__clang__)
#define ZV_LANES8 __attribute__((target("avx512f")))
#define ZV_LANES4 __attribute__((target("avx")))
#else
#define ZV_LANES8 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#define ZV_LANES4 __attribute__((target("avx"), optimize("fp-contract=off")))
#endif

typedef double LanesD4 __attribute__((vector_size(32)));
typedef int64_t LanesM4 __attribute__((vector_size(32)));
typedef double LanesD8 __attribute__((vector_size(64)));
typedef int64_t LanesM8 __attribute__((vector_size(64)));

template <class T>
struct LaneKind {
  using Mask = bool;
  static constexpr int kLanes = 1;
};
template <>
struct LaneKind<LanesD4> {
  using Mask = LanesM4;
  static constexpr int kLanes = 4;
};
template <>
struct LaneKind<LanesD8> {
  using Mask = LanesM8;
  static constexpr int kLanes = 8;
};

// Helpers take and give lanes by reference: a vector passed by value to a
// function without the width's target changes the calling convention.

// r = v in every lane (v - 0 is v, a negative zero too).
template <class T>
__attribute__((always_inline)) inline void LaneSplat(T& r, double v) {
  if constexpr (LaneKind<T>::kLanes == 1)
    r = v;
  else
    r = v - T{};
}

// r = m ? a : b lane by lane.
__attribute__((always_inline)) inline void LaneSelect(double& r, bool m, const double& a, const double& b) {
  r = m ? a : b;
}
template <class T, class M>
__attribute__((always_inline)) inline void LaneSelect(T& r, const M& m, const T& a, const T& b) {
  r = (T)(((M)a & m) | ((M)b & ~m));
}

// r = the square root where m holds, else zero.
__attribute__((always_inline)) inline void LaneSqrtWhere(double& r, bool m, const double& x) {
  r = m ? std::sqrt(x) : 0.0;
}
template <class T, class M>
__attribute__((always_inline)) inline void LaneSqrtWhere(T& r, const M& m, const T& x) {
  r = T{};
  for (int i = 0; i < LaneKind<T>::kLanes; ++i)
    if (m[i]) r[i] = std::sqrt(x[i]);
}

// The lanes of v into to[0, lanes).
template <class T>
__attribute__((always_inline)) inline void LaneStore(double* to, const T& v) {
  __builtin_memcpy(to, &v, sizeof v);
}

// The lanes the processor gives the lane kernels: 8, 4, or 1 (none).
int32_t LaneWidth();
