/*
 * Computes the diffuse light on one vertex and writes it as float colour, as packed bytes or as
 * both, and merges two arrays into pairs. ShadeVertex normalises the normal and each light vector
 * before taking their dot product, so the sum does not depend on their lengths beyond the error of
 * the approximation.
 */
#include "numeric/shadekern.h"

#include <immintrin.h>

#include <cmath>

namespace {

// v scaled by the approximate reciprocal of its length; a zero vector stays.
void ApproxNormalize(float v[3]) {
  const float l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  // The reciprocal root of zero is infinity, and zero times infinity would make the components
  // NaN.
  if (l2 == 0.0f) return;
  const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(l2)));
  v[0] *= r;
  v[1] *= r;
  v[2] *= r;
}

int32_t RoundEven(float v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

void ShadeVertex(int32_t k, const float* position, const float* normal, const float* colour, int32_t nlight,
                 const float* lights, const int32_t* lightKind, uint32_t alphaBits, float* outColour,
                 uint32_t* outPacked) {
  const float* P = position + 3 * k;
  float N[3] = {normal[3 * k], normal[3 * k + 1], normal[3 * k + 2]};
  ApproxNormalize(N);
  float intensity = 0.0f;
  if (nlight > 0) {
    for (int32_t i = 0; i < nlight; ++i) {
      const float* l = lights + 3 * i;
      float L[3];
      if (lightKind[i] != 0) {
        L[0] = l[0], L[1] = l[1], L[2] = l[2];
      } else {
        L[0] = l[0] - P[0], L[1] = l[1] - P[1], L[2] = l[2] - P[2];
      }
      ApproxNormalize(L);
      const float d = N[0] * L[0] + N[1] * L[1] + N[2] * L[2];
      // Lights behind the surface add nothing, yet they still count in the division by nlight
      // below.
      if (d > 0) intensity += d;
    }
    if (nlight > 1) intensity /= static_cast<float>(nlight);
  } else {
    float E[3] = {P[0], P[1], P[2]};
    ApproxNormalize(E);
    // The eye is at the origin, so the direction towards it is -P, hence the sign.
    intensity = -(N[0] * E[0] + N[1] * E[1] + N[2] * E[2]);
  }
  if (outColour)
    for (int c = 0; c < 4; ++c) outColour[4 * k + c] = intensity * colour[c];
  if (outPacked) {
    uint32_t packed = alphaBits;
    for (int c = 0; c < 3; ++c) {
      float v = intensity * colour[c] * 255.0f;
      if (!(v > 0.0f)) v = 0.0f;  // NaN too
      if (v > 255.0f) v = 255.0f;
      // The clamp keeps each channel within its eight bits. An intensity of 0.5 on a channel of 1
      // gives 127.5, stored as 128 in the default rounding mode. alphaBits is merged by OR, so
      // bits set in its low 24 would show in the colour.
      packed |= static_cast<uint32_t>(RoundEven(v)) << (8 * c);
    }
    outPacked[k] = packed;
  }
}

void InterleaveI32Pairs(const int32_t* first, const int32_t* second, int32_t count, int32_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[2 * i] = first[i];
    out[2 * i + 1] = second[i];
  }
}

void InterleaveRoundF32Pairs(const float* first, const float* second, int32_t count, int32_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    out[2 * i] = RoundEven(first[i]);
    out[2 * i + 1] = RoundEven(second[i]);
  }
}
