// What the screen-key tests share: numpy's form of the key test and a file
// reader for the peer's output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The key test written out in numpy: float32 weights and dot products, limits
// compared in double; near marks colours within 1e-6 of a limit.
inline const char kNumpyKey[] = R"PY(
import numpy as np
def key(rgb, luma, chroma, hue, tol, n):
    h = np.radians(hue); c, s = np.cos(h), np.sin(h)
    pw = np.array([1, -2/3, -1/3]); qw = np.array([-1/3, -2/3, 1])
    yw = (np.array([0.25, 0.5, 0.25]) / n).astype(np.float32)
    aw = ((c * pw + s * qw) / n).astype(np.float32)
    cw = ((-s * pw + c * qw) / n).astype(np.float32)
    f = rgb.astype(np.float32)
    def dot(w):
        return (w[0] * f[..., 0] + w[1] * f[..., 1]) + w[2] * f[..., 2]
    Y, A, C = dot(yw), dot(aw), dot(cw)
    lm, cm, am = np.float32(luma), np.float32(chroma), np.float32(np.sin(np.radians(tol)))
    Y, A, C = Y.astype(np.float64), A.astype(np.float64), np.abs(C).astype(np.float64)
    k = (Y >= float(lm)) & (A >= float(cm)) & (C <= float(am))
    near = (np.abs(Y - float(lm)) < 1e-6) | (np.abs(A - float(cm)) < 1e-6) | (np.abs(C - float(am)) < 1e-6)
    return k, near
)PY";

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> v;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) v.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return v;
}
