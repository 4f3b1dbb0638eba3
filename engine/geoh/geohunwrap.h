// The unwrap image of a mesh: its texture layout with every shown edge drawn
// in the colours of the joints owning its vertices, written as a 24-bit
// bottom-up BMP, to paint a weight map over.
#pragma once

#include <cstdint>
#include <vector>

class SceneDoc;

struct UnwrapPoint {
  double x = 0, y = 0;
  float r = 0, g = 0, b = 0;
};

// Adds each joint's colour times its weight to its vertices' colours (three
// floats per vertex), for obj and its hierarchy descendants.
void AccumUnwrapColors(const SceneDoc& doc, int32_t obj, int32_t mesh, std::vector<float>& colors);
// Draws the edge into an image of width x height BGR bytes (rows of 3 * width,
// top row first), interpolating the colours; pixels outside are skipped.
void DrawUnwrapEdge(const UnwrapPoint& p1, const UnwrapPoint& p2, std::vector<uint8_t>& bgr, int32_t width,
                    int32_t height);
// Writes the image of the mesh to path through a safe save (an earlier file
// stays whole unless the new one was written completely). Sizes outside
// 1 .. 32768 are refused. True when the whole file was written.
bool UnwrapGeoHWeights(const SceneDoc& doc, int32_t mesh, const char* path, int32_t width, int32_t height);
