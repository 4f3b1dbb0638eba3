// The records of a mesh row's lists (table A_MESH). Their layouts are a file
// format.
#pragma once

#include <cstdint>

// A triangle of MESH_FACE. Flag bit 0: edge v[0]-v[1] shown, bit 1 v[1]-v[2],
// bit 2 v[2]-v[0].
struct MeshFace {
  int32_t flg = 0;
  int32_t v[3] = {-1, -1, -1};
};
static_assert(sizeof(MeshFace) == 16, "a face is 16 bytes");

// An element of MESH_TRACKER_LINK.
struct VertexTrackerLink {
  int32_t sh = -1, v = -1, tk = -1;
};
static_assert(sizeof(VertexTrackerLink) == 12, "a vertex-tracker link is 12 bytes");

// An element of MESH_TRILINK.
struct TripleLink {
  int32_t tk, sh;
  int32_t v[3];
  float abc[3];
};
static_assert(sizeof(TripleLink) == 32, "a triple link is 32 bytes");

// An element of MESH_STROKEHDR: one paint stroke over MESH_STROKEPOS.
struct StrokeHeader {
  float dens = 0, sz = 0, sharp = 0;
  int32_t start = 0, cnt = 0, keyt = 0;
  int32_t pad[10] = {};
};
static_assert(sizeof(StrokeHeader) == 64, "a stroke header is 64 bytes");
