// A mesh row's lists and values as the perspective view draws them: its
// faces, the vertex and face selection flags, whether it holds normals and
// vertex colours, its own texture image, its texture camera and frame, and
// the scene's vertex dot sizes and edit mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "scene/meshrow.h"
#include "viewmodel/persp/pertex.h"

class SceneDoc;

// A list of a mesh row in place, valid while the scene is not changed: no
// data where the slot holds no list; count as the list reads it.
template <class T>
struct MeshListView {
  const T* data = nullptr;
  int32_t count = 0;
  // The elements as a copy (none without data).
  std::vector<T> Copy() const { return data ? std::vector<T>(data, data + count) : std::vector<T>(); }
};

MeshListView<MeshFace> MeshFaceList(const SceneDoc& doc, int32_t mesh);
MeshListView<int32_t> MeshVertexFlagList(const SceneDoc& doc, int32_t mesh);
MeshListView<int32_t> MeshFaceFlagList(const SceneDoc& doc, int32_t mesh);
// The mesh holds a list of at least one vertex normal, vertex colour.
bool MeshHasNormals(const SceneDoc& doc, int32_t mesh);
bool MeshHasVertexColors(const SceneDoc& doc, int32_t mesh);

// The camera whose shot textures the mesh (-1 for none) and the frame
// setting of that texture (-1 where it has none).
int32_t MeshTextureObject(const SceneDoc& doc, int32_t mesh);
int32_t MeshTextureFrame(const SceneDoc& doc, int32_t mesh);
// The mesh's own texture is lit by the scene's lights.
bool MeshTextureLit(const SceneDoc& doc, int32_t mesh);
// The mapped part of the shot's image, in its texture coordinates.
void MeshTextureRange(const SceneDoc& doc, int32_t mesh, Point& lo, Point& hi);

// A mesh's own texture image: its size, the blob that holds it and its bytes.
struct MeshOwnImage {
  int32_t width = 0, height = 0;
  OwnTexFormat format = OwnTexFormat::None;
  std::vector<uint8_t> bytes;
};
// False where the blobs' lengths fit no format or the bytes do not fit in memory.
bool ReadMeshOwnImage(const SceneDoc& doc, int32_t mesh, MeshOwnImage& out);

// The scene's small and big vertex dot sizes in pixels (0 where it has none).
double SceneSmallVertexSize(const SceneDoc& doc);
double SceneBigVertexSize(const SceneDoc& doc);
// The mesh being edited, -1 for none.
int32_t SceneEditMesh(const SceneDoc& doc);

// The faces a geometric-hierarchy joint lists as its own, in stored order.
std::vector<int32_t> GeoHJointFaces(const SceneDoc& doc, int32_t joint);
