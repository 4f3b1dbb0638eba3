// The path and field-of-view samples of cameras and moving objects as the
// scene stores them (DT_HEXKEY, DT_FOVKEY), their valid flags and the path
// choices of path reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scenedb/genkey.h"

// Sample valid flags.
enum : int32_t { SAMPLE_INVALID = 0, SAMPLE_VALID = 1, SAMPLE_KEY = 2 };

// Which path a read or write addresses: 0 the solved path, 1 the seed path;
// reads also take 2, the solved path when the object has solved samples (an
// invalid one reads the seed sample of its frame), else the seed path.
enum : int32_t { HEX_SOLVE = 0, HEX_SEED = 1, HEX_SOLVE_ELSE_SEED = 2 };

// One path sample; also its layout in scene files (DT_HEXKEY).
struct HexKey {
  double x = 0.0, y = 0.0, z = 0.0;  // position, Z up
  double tilt = 0.0, pan = 0.0, roll = 0.0;  // radians
  int32_t valid = 0;
  int32_t keytypes = 0;

  double Channel(int c) const { return (&x)[c]; }
  double& Channel(int c) { return (&x)[c]; }
};
static_assert(sizeof(HexKey) == 56, "HexKey is stored as 56 bytes");

// The key-type word of a path sample: bits 0-2 set for linear position keys,
// bits 3-5 for linear rotation keys.
constexpr int32_t PATH_KEY_POSITION = 0x07, PATH_KEY_ROTATION = 0x38;
constexpr int32_t PathKeyTypes(bool linearPosition, bool linearRotation) {
  return (linearPosition ? PATH_KEY_POSITION : 0) | (linearRotation ? PATH_KEY_ROTATION : 0);
}
static_assert(offsetof(HexKey, valid) == 48 && offsetof(HexKey, keytypes) == 52, "HexKey layout");

// One field-of-view sample (DT_FOVKEY): the full horizontal angle in radians.
struct FOVKey {
  double fov = 0.0;
  int32_t valid = 0;
  int32_t keytype = kBreakKey;  // GenKeyType
};
static_assert(sizeof(FOVKey) == 16, "FOVKey is stored as 16 bytes");
