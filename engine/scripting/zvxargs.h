// Small helpers the scene wrappers share for names and script values.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodrel/kdvcore.h"
#include "numeric/xform.h"

namespace zvxargs {

inline bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// True when name begins with prefix; rest (when given) is what follows it.
inline bool StartsWith(const char* name, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return false;
  if (rest) *rest = name + n;
  return true;
}

// The nearest integer; 0 for values no int32 holds (and NaN).
inline int32_t RoundInt(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

inline KdvRef* Num(KdvInterp* in, double v, int32_t ln) { return NewDoubleThing(in, v, ln); }

// A vector value's three components; false for any other value.
inline bool VectorOf(KdvRef* v, Vector& out) {
  if (!v || v->Kind() != VK_VECTOR) return false;
  double c[12];
  v->GetVector(c);
  out = Vector::FromArray(c);
  return true;
}

// A packed 0x00BBGGRR colour with byte k (0 red, 1 green, 2 blue) set from a
// 0..1 value: times 255, rounded and clamped (1.5 gives 255, -1 gives 0).
inline int32_t WithColorByte(int32_t packed, int32_t k, double value) {
  const int32_t b = std::clamp(RoundInt(value * 255.0), 0, 255);
  return (packed & ~(0xFF << (8 * k))) | (b << (8 * k));
}

// A transform value's twelve numbers; false for any other value.
inline bool TransformOf(KdvRef* v, Transform& out) {
  if (!v || v->Kind() != VK_TRANSFORM) return false;
  double c[12];
  v->GetVector(c);
  std::memcpy(out.m, c, sizeof c);
  return true;
}

// A value's text: a string's, a number's "%.10lg"; other values report "can
// not convert to string" and give the empty text, as null does.
inline std::string ValueText(KdvRef* v) {
  if (!v) return std::string();
  char* t = v->TextInto(nullptr, 0);
  std::string s = t ? t : "";
  std::free(t);
  return s;
}

}  // namespace zvxargs
