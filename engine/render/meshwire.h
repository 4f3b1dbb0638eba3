// Camera-view wireframe meshes: the common start of every mesh routine (the
// vertex pass, the face check that marks the faces turned to the camera, the
// mesh colour), and the wireframe's parallel edge and dot passes into the
// software fragment buffer.
//
// Faces come from scene files: a face naming a vertex outside the mesh is
// skipped everywhere, and so is a partial face record at the end of the list.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/parallel.h"
#include "render/meshvtx.h"
#include "scene/meshrow.h"

class FragBuffer;

// The preference colour of a selected mesh.

// Whether face f names three vertices below n.
inline bool MeshFaceUsable(const MeshFace& f, int32_t n) {
  return static_cast<uint32_t>(f.v[0]) < static_cast<uint32_t>(n) &&
         static_cast<uint32_t>(f.v[1]) < static_cast<uint32_t>(n) &&
         static_cast<uint32_t>(f.v[2]) < static_cast<uint32_t>(n);
}

// Sets bit i of a bit array from several threads.
void AtomicSetBit(uint8_t* bits, int32_t i);

// Marks the faces turned towards the camera (N . C <= 0) whose vertices are
// all visible.
class ParallelCFaceCheck : public ParallelTask {
 public:
  const MeshFace* faces = nullptr;
  uint8_t* faceBits = nullptr;
  const uint8_t* vis = nullptr;
  const float* cam = nullptr;
  int32_t inverted = 0;   // the mesh's normals are inverted
  int32_t vertices = 0;   // faces naming others are skipped

  void Run(int first, int count, int worker) override;
};

// Every shown edge of the drawn faces as a 2-D line.
class ParallelCWFragl : public ParallelTask {
 public:
  FragBuffer* buf = nullptr;
  const MeshFace* faces = nullptr;
  const uint8_t* faceBits = nullptr;  // null: faces with three visible vertices
  const int32_t* screen = nullptr;    // two ints a vertex
  const uint8_t* vis = nullptr;
  int32_t color = 0;                  // 0xAARRGGBB
  int32_t seamLimit = 0;              // 0: none
  int32_t vertices = 0;

  void Run(int first, int count, int worker) override;
};

// Every visible vertex as a dot.
class ParallelCWVtxFragl : public ParallelTask {
 public:
  FragBuffer* buf = nullptr;
  const int32_t* vtxColors = nullptr;  // 0x00BBGGRR a vertex, or null
  const int32_t* screen = nullptr;
  const uint8_t* vis = nullptr;
  int32_t color = 0;
  int32_t colorBits = 0;  // ORed into the vertices' own colours
  int32_t dotSize = 1;

  void Run(int first, int count, int worker) override;
};

// The common start of a camera-view mesh routine for one mesh at one frame.
class CamMeshPass {
 public:
  CamMeshPass() = default;
  ~CamMeshPass();
  CamMeshPass(const CamMeshPass&) = delete;
  CamMeshPass& operator=(const CamMeshPass&) = delete;

  // Vertex pass in the mode, then (back faces hidden, faceCheck) the face
  // check; without faceCheck the face bits are left zeroed for the caller's.
  // False when the mesh cannot be drawn: no such mesh, or arrays that cannot
  // be had.
  bool Begin(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, int32_t mode,
             ParallelTaskPool* pool = nullptr, bool faceCheck = true);

  // Whether face f is drawn: its bit with back faces hidden, else its three
  // vertices visible.
  bool FaceDrawn(int32_t f) const;
  // Calls fn(a, b) with the vertex indexes of every shown edge of every drawn
  // face (i0 i1, i1 i2, i2 i0), in face order.
  template <class Fn>
  void ForEachEdge(Fn fn) const {
    for (int32_t f = 0; f < faceCount; ++f) {
      if (!FaceDrawn(f)) continue;
      const MeshFace& e = faces[f];
      if (e.flg & 1) fn(e.v[0], e.v[1]);
      if (e.flg & 2) fn(e.v[1], e.v[2]);
      if (e.flg & 4) fn(e.v[2], e.v[0]);
    }
  }

  SceneDoc* doc = nullptr;
  int32_t mesh = -1;
  int32_t frame = 0;
  ParallelTaskPool* pool = nullptr;
  CamMeshVertexPass vtx;
  int32_t vertices = 0;
  const MeshFace* faces = nullptr;
  int32_t faceCount = 0;
  uint8_t* faceBits = nullptr;  // owned; only while back faces are hidden
  int32_t inverted = 0;
  int32_t showVertices = 0;
  const int32_t* vtxColors = nullptr;  // one a vertex, or null
  int32_t dotSize = 1;                 // SCENE_SMALLVTXSIZ, 0 read as 1
  int32_t selected = 0;
  int32_t color = 0;  // 0x00BBGGRR
};

// Exchanges the red and blue bytes of a packed colour.
inline int32_t SwapRedBlue(int32_t c) {
  const uint32_t u = static_cast<uint32_t>(c);
  return static_cast<int32_t>((u & 0xFF00FF00u) | ((u & 0xFFu) << 16) | ((u >> 16) & 0xFFu));
}

// Draws one mesh's wireframe into the buffer (its pool runs the passes); the
// colour bits are ORed into every colour. False when nothing could be drawn.
bool DrawMeshWireFrag(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, FragBuffer& buf,
                      uint32_t colorBits);

// The edge index list of the OpenGL wireframe: 16-bit indexes up to 65535
// vertices, else 32-bit; room for min(6 * faces, 4096) indexes, handed to
// draw(indexes, count, wide) whenever 4090 or more are held, and the rest at
// the end.
constexpr int32_t kMeshIndexListRoom = 4096;
constexpr int32_t kMeshIndexListFlush = 4090;
inline bool MeshWideIndexes(int32_t vertices) { return vertices > 65535; }

template <class Draw>
void BatchMeshEdges(const CamMeshPass& p, Draw draw) {
  const bool wide = MeshWideIndexes(p.vertices);
  const int32_t room = static_cast<int32_t>(std::min<int64_t>(6 * int64_t(p.faceCount), kMeshIndexListRoom));
  if (room <= 0) return;
  uint32_t list32[kMeshIndexListRoom];
  uint16_t list16[kMeshIndexListRoom];
  int32_t n = 0;
  auto flush = [&] {
    if (n > 0) draw(wide ? static_cast<const void*>(list32) : static_cast<const void*>(list16), n, wide);
    n = 0;
  };
  p.ForEachEdge([&](int32_t a, int32_t b) {
    if (wide) {
      list32[n] = static_cast<uint32_t>(a);
      list32[n + 1] = static_cast<uint32_t>(b);
    } else {
      list16[n] = static_cast<uint16_t>(a);
      list16[n + 1] = static_cast<uint16_t>(b);
    }
    n += 2;
    if (n >= kMeshIndexListFlush || n + 2 > room) flush();
  });
  flush();
}

// Calls run(first, count) for every maximal run of consecutive visible
// vertices (the OpenGL vertex dots).
template <class Run>
void ForEachVisibleRun(const MeshVtxArrays& a, Run run) {
  int32_t start = -1;
  for (int32_t i = 0; i <= a.count; ++i) {
    const bool v = i < a.count && a.Visible(i);
    if (v && start < 0) start = i;
    if (!v && start >= 0) {
      run(start, i - start);
      start = -1;
    }
  }
}
