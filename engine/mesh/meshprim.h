// Primitive meshes: boxes, pyramids, planes, spheres, hemispheres,
// cylinders, cones, disks and marker lattices built from MESH_TYPENO and
// MESH_SEGMENTS, and the three built-in shapes.
#pragma once

#include <cstdint>

class SceneDoc;

namespace zv {

enum MeshPrimitiveType : int32_t {
  PRIM_BOX = 0,
  PRIM_PYRAMID = 1,
  PRIM_PLANE = 2,
  PRIM_SPHERE = 3,
  PRIM_CYLINDER = 4,
  PRIM_CONE = 5,
  PRIM_GUY = 6,
  PRIM_TEAPOT = 7,
  PRIM_MATRIX = 8,
  PRIM_DISK = 11,
  PRIM_DUMMYCAM = 12,
  PRIM_HEMISPHERE = 13,
};

// Whether the type has a builder.
bool HasMeshBuilder(int32_t type);
// The segment counts a new mesh of the type gets; false without a builder.
bool DefaultMeshSegments(int32_t type, double seg[3]);
// The segment counts the builder uses: rounded, raised to its minimums.
void MeshBuilderSegments(int32_t type, const double stored[3], int32_t out[3]);

// Empties the geometry, records the type and builds it (isNew: the default
// segment counts are written first); 0 with nothing changed for a type
// without a builder.
int32_t RegenerateMesh(SceneDoc& doc, int32_t mesh, int32_t type, bool isNew);
// Writes one of the built-in shapes (6, 7, 12); false for any other type.
bool LoadBuiltinMesh(SceneDoc& doc, int32_t mesh, int32_t type);

// The built-in tables: single-precision positions (three per vertex) and
// faces (flags, three vertices).
struct BuiltinShape {
  const float* vtx;
  int32_t nVtx;
  const int32_t* face;
  int32_t nFace;
};
bool GetBuiltinShape(int32_t type, BuiltinShape& out);

}  // namespace zv
