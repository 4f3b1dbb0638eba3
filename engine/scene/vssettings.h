// The settings of one re-projection render: filled from a ViewShift phase's
// parameters or from a script's option string, and copied by the run.
#pragma once

#include <cstdint>
#include <string>

struct VSSettings {
  int64_t viewCamera = 0;         // c
  int32_t outFirst = 0;           // f, first number
  int32_t outLast = 1000000000;   // f, second number
  int32_t outType = 0;            // o: 0 with alpha, 1 over background, 2 texture map, 3 UV-map distortion map
  int32_t texWidth = 2048;        // w, 64..65536
  int32_t texHeight = 2048;       // h, 64..65536
  int32_t edgeAA = 1;             // a: 0 none .. 3 high
  int32_t interp = 1;             // i: 0 bilinear, 1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2
  int32_t clipMaps = 0;           // x
  int64_t sourceCamera = 0;       // C
  int32_t sourceMode = 0;         // t: -1 same .. 7 disjoint following
  int32_t limitSource = 0;        // L
  int32_t srcFirst = 0;           // F, first number
  int32_t srcLast = 1000000000;   // F, second number
  int32_t phaseRow = -1;          // the phase whose animated parameters the run reads
  double frameControl = 0.0;      // A (whole numbers)
  double distance = 0.0;          // d
  int32_t useSourceSplines = 0;   // S
  int32_t useViewSplines = 0;     // s
  int32_t useGarbageSplines = 0;  // g
  int32_t compensateIllum = 0;    // l
  std::string removalMeshes;      // r, comma-separated mesh names
  std::string ignoreMeshes;       // I
  int32_t playWhenDone = 1;       // D
  double pullIn = 0.0;            // p, pixels
  double pushOut = 0.0;           // P, pixels

  // Every field to its default; answers the block.
  VSSettings& Reset();
  // Releases the two texts' storage.
  void Free();
  // Applies a settings text: "$value;" sets the current value, a field's
  // letter takes it; other characters are skipped. Numbers are read within
  // their field's range: a texture size outside 64..65536 is held to it and
  // noted in message (when given), the edge level is held to 0..3, and a
  // negative pull-in or push-out counts as 0.
  void Parse(const char* text, std::string* message = nullptr);
};

constexpr int32_t kVSMinTexture = 64, kVSMaxTexture = 65536;
