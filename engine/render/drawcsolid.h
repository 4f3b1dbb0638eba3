// Camera-view solid meshes: flat-shaded faces lit by the scene's lights (or a
// light at the camera), drawn into the software fragment buffer; the face
// check and shading pass the depth hit test shares.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "render/meshwire.h"

// Brightness of one face into its outputs. C: centroid, N: normal (not unit),
// base: four colour values; lights: count vectors of 4 floats (a point light's
// camera-space position for kind 0, else a unit direction towards the light).
// face4colr (4 floats a face) and facehue (packed, first value in the low
// byte, ORed with colorBits) may each be null.
void ShadeFace(int32_t face, const float C[4], const float N[4], const float base[4], int32_t lightCount,
               const float* lights, const uint8_t* kinds, int32_t colorBits, float* face4colr, int32_t* facehue);

class ParallelCSFaceCheck : public ParallelTask {
 public:
  float base[4] = {};
  const MeshFace* faces = nullptr;
  const uint8_t* vis = nullptr;
  int32_t lightCount = 0;
  const float* lights = nullptr;
  const uint8_t* kinds = nullptr;
  int32_t inverted = 0;
  int32_t colorBits = 0;
  uint8_t* faceBits = nullptr;  // null: back faces shown
  const float* cam = nullptr;
  float* face4colr = nullptr;
  int32_t* facehue = nullptr;
  int32_t vertices = 0;
  int32_t bitsOnly = 0;  // the hit test's check: face bits alone

  void Run(int first, int count, int worker) override;
};

enum : int32_t { CSFRAG_FILL = 1, CSFRAG_EDGES = 2 };

class ParallelCSFragl : public ParallelTask {
 public:
  FragBuffer* buf = nullptr;
  const MeshFace* faces = nullptr;
  const uint8_t* faceBits = nullptr;
  const int32_t* facehue = nullptr;
  const float* screen = nullptr;  // three floats a vertex
  const uint8_t* vis = nullptr;
  int32_t modeBits = CSFRAG_FILL;
  int32_t edgeColor = 0;
  float seamLimit = 0;
  int32_t vertices = 0;

  void Run(int first, int count, int worker) override;
};

class ParallelCSVtxFragl : public ParallelTask {
 public:
  FragBuffer* buf = nullptr;
  const int32_t* vtxColors = nullptr;
  const float* screen = nullptr;
  const uint8_t* vis = nullptr;
  int32_t color = 0;
  int32_t colorBits = 0;
  int32_t dotSize = 1;

  void Run(int first, int count, int worker) override;
};

// Edges drawn over faces sit this much nearer, so that they win.
constexpr float kSolidEdgeDepthScale = 0.999f;

// The enabled lights of the scene in the camera's space at the frame: 4
// floats each and a kind byte (1 directional, 0 point).
struct CamMeshLights {
  int32_t count = 0;
  float* vectors = nullptr;
  uint8_t* kinds = nullptr;
  ~CamMeshLights();
  bool Gather(SceneDoc& doc, int32_t camera, int32_t frame);
};

// Draws one solid mesh into the buffer; outline draws the shown edges over the
// faces. False when nothing could be drawn.
bool DrawMeshSolidFrag(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, FragBuffer& buf,
                       uint32_t colorBits, bool outline);
