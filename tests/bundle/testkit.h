// Shared helpers of the bundle tests.
#pragma once

#include <cstdint>

inline uintptr_t AddrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// ---- Reference projection in long double, from the image and pose conventions ----
// Camera: rows of R are its axes, it looks along -z. Objects: R holds the axes as
// columns. Image u to the right over half the width, v downward over half the
// height; F = 1/tan(hfov/2); a = width / height.

#include <cmath>

namespace refproj {

using LD = long double;

struct M3 {
  LD m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  LD& operator()(int i, int j) { return m[3 * i + j]; }
  LD operator()(int i, int j) const { return m[3 * i + j]; }
};
struct V3 {
  LD v[3] = {0, 0, 0};
  LD& operator[](int i) { return v[i]; }
  LD operator[](int i) const { return v[i]; }
};

inline M3 Mul(const M3& A, const M3& B) {
  M3 C;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C(i, j) = A(i, 0) * B(0, j) + A(i, 1) * B(1, j) + A(i, 2) * B(2, j);
  return C;
}
inline V3 Mul(const M3& A, const V3& x) {
  V3 y;
  for (int i = 0; i < 3; ++i) y[i] = A(i, 0) * x[0] + A(i, 1) * x[1] + A(i, 2) * x[2];
  return y;
}
// Right-handed turn by t about axis k (0 x, 1 y, 2 z), acting on column vectors.
inline M3 Turn(int k, LD t) {
  M3 R;
  const LD c = std::cos(t), s = std::sin(t);
  const int i = (k + 1) % 3, j = (k + 2) % 3;
  R(i, i) = c, R(i, j) = -s, R(j, i) = s, R(j, j) = c;
  return R;
}
// exp([w]x): turning by |w| about w.
inline M3 Exp(const V3& w) {
  const LD t = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  M3 R;
  if (t == 0) return R;
  const LD k[3] = {w[0] / t, w[1] / t, w[2] / t};
  const LD c = std::cos(t), s = std::sin(t), C = 1 - c;
  const LD K[9] = {0, -k[2], k[1], k[2], 0, -k[0], -k[1], k[0], 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R(i, j) = (i == j ? c : 0) + s * K[3 * i + j] + C * k[i] * k[j];
  return R;
}
// A camera's world-to-camera rotation from its angles: camera-to-world turns
// the view from world +Y, Z up, by a0 about its horizontal axis, a1 about
// world Z and a2 about the view axis.
inline M3 CameraFromAngles(const V3& a) {
  return Mul(Mul(Mul(Turn(2, -a[2]), Turn(0, -a[0])), Turn(1, -a[1])), Turn(0, -M_PIl / 2));
}
// A world-held object's object-to-world rotation.
inline M3 ObjectFromAngles(const V3& a) { return Mul(Mul(Turn(2, a[1]), Turn(0, a[0])), Turn(1, a[2])); }

// Camera-space position of a tracker.
struct Pose {
  int kind = 0;  // 0 camera, 1 object in camera, 2 object in world
  M3 R;          // camera: world to camera; object: object to camera/world
  V3 T;          // camera: its position; object: its origin
  M3 RK;         // camera of a world-held object
  V3 CK;
};
inline V3 CameraSpace(const Pose& p, const V3& X, bool far) {
  V3 c;
  if (p.kind == 0) {
    V3 d = X;
    if (!far)
      for (int i = 0; i < 3; ++i) d[i] -= p.T[i];
    return Mul(p.R, d);
  }
  V3 w = Mul(p.R, X);
  for (int i = 0; i < 3; ++i) w[i] += p.T[i];
  if (p.kind == 1) return w;
  for (int i = 0; i < 3; ++i) w[i] -= p.CK[i];
  return Mul(p.RK, w);
}
// Image point; m (main parameter) deepens the vertical division only.
inline void Image(const V3& c, LD F, LD a, LD m, LD* u, LD* v) {
  *u = F * c[0] / -c[2];
  *v = F * a * -c[1] / (-c[2] + m);
}

// The Classic lens: k2, k3, k4 radial terms, centre (cu, cv), squash sq, lens
// focal factor Fl with scale sc (vertical zoom factor), flags: radius over F.
struct Classic {
  LD k2 = 0, k3 = 0, k4 = 0, cu = 0, cv = 0, sq = 1, Fl = 1.7320508075688772L, sc = 1;
  int flags = 0;
};
inline void Distort(const Classic& L, LD a, LD F, LD x, LD y, LD* u, LD* v) {
  const LD z = L.sc == 1 ? 1 : L.Fl / ((L.Fl - F) * L.sc + F);
  const LD Y = z * y;
  LD r2 = a * a * x * x + L.sq * Y * Y;
  if (L.flags) r2 /= F * F;
  const LD r = r2 > 0 ? std::sqrt(r2) : 0;
  const LD m = 1 + L.k2 * r2 + L.k3 * r2 * r + L.k4 * r2 * r2;
  *u = x * m + L.cu;
  *v = Y * m + L.cv;
}

}  // namespace refproj
