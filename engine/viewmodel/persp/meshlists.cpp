/*
 * Reads mesh, scene and joint rows of the document into typed views and plain values, writing
 * nothing back. Slots that may hold different kinds of data are tested by type before their
 * contents are touched, so a mesh without the list or blob asked for yields an empty view, false
 * or zero bytes. Lists are handed out in place, while the texture image and the joint's faces are
 * copied and outlive later edits.
 */
#include "viewmodel/persp/meshlists.h"

#include <algorithm>
#include <new>

#include "scene/doc.h"
#include "scenedb/typedrows.h"

namespace {

// The cast to T is unchecked: the type test proves that slot a holds a list, not what its elements
// are, so each caller must pair the slot with its stored element type.
template <class T>
MeshListView<T> ListOf(const SceneDoc& doc, int32_t mesh, int32_t a) {
  MeshListView<T> out;
  if (MeshRow(doc, mesh).Type(a) != DT_LIS) return out;
  const auto* l = MeshRow(doc, mesh).AnyList(a);
  if (!l) return out;
  out.data = static_cast<const T*>(l->Data());
  out.count = MeshRow(doc, mesh).ListCount(a);
  return out;
}

bool ListFilled(const SceneDoc& doc, int32_t mesh, int32_t a) {
  return MeshRow(doc, mesh).Type(a) == DT_LIS && MeshRow(doc, mesh).ListCount(a) > 0;
}

// Bytes of a datum slot (0 for an empty slot, a table or a list).
size_t BlobBytes(const SceneDoc& doc, int32_t mesh, int32_t a) {
  const int32_t t = MeshRow(doc, mesh).Type(a);
  if (t == DT_NUL || t == DT_NOD || t == DT_LIS) return 0;
  // A negative length is held to 0 before the cast, since -1 as a size_t would be the largest size
  // there is.
  return static_cast<size_t>(std::max(0, MeshRow(doc, mesh).Len(a)));
}

}  // namespace

MeshListView<MeshFace> MeshFaceList(const SceneDoc& doc, int32_t mesh) { return ListOf<MeshFace>(doc, mesh, MESH_FACE); }
MeshListView<int32_t> MeshVertexFlagList(const SceneDoc& doc, int32_t mesh) {
  return ListOf<int32_t>(doc, mesh, MESH_VTXFLG);
}
MeshListView<int32_t> MeshFaceFlagList(const SceneDoc& doc, int32_t mesh) {
  return ListOf<int32_t>(doc, mesh, MESH_FACEFLG);
}
bool MeshHasNormals(const SceneDoc& doc, int32_t mesh) { return ListFilled(doc, mesh, MESH_NORMAL); }
bool MeshHasVertexColors(const SceneDoc& doc, int32_t mesh) { return ListFilled(doc, mesh, MESH_VTXCOLOR); }

int32_t MeshTextureObject(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).TextureObject(); }
int32_t MeshTextureFrame(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).TextureFrame(); }
bool MeshTextureLit(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).Int(MESH_TXTR_ISLIT, 0) != 0; }

void MeshTextureRange(const SceneDoc& doc, int32_t mesh, Point& lo, Point& hi) {
  lo = MeshRow(doc, mesh).Pt(MESH_UVLO);
  hi = MeshRow(doc, mesh).Pt(MESH_UVHI);
}

// The size and the two blob lengths together decide the format, and the format decides which blob
// is read: Float4 takes MESH_TXTR_DATA, any other MESH_TXTR_COMPACT. On false, bytes is empty but
// width, height and even format may be set, so callers must go by the result.
bool ReadMeshOwnImage(const SceneDoc& doc, int32_t mesh, MeshOwnImage& out) {
  const MeshRow row(doc, mesh);
  out.width = row.Int(MESH_TXTR_XRES, 0);
  out.height = row.Int(MESH_TXTR_YRES, 0);
  const size_t fb = BlobBytes(doc, mesh, MESH_TXTR_DATA), cb = BlobBytes(doc, mesh, MESH_TXTR_COMPACT);
  out.format = DetectOwnTexFormat(out.width, out.height, fb, cb);
  out.bytes.clear();
  if (out.format == OwnTexFormat::None) return false;  // an unexpected length: no image
  const bool full = out.format == OwnTexFormat::Float4;
  const size_t bytes = full ? fb : cb;
  try {
    out.bytes.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Raw: the texture's bytes copied whole.
  doc.GetValue(DT_TEXTURE, out.bytes.data(), static_cast<int32_t>(bytes), A_MESH, mesh,
               full ? MESH_TXTR_DATA : MESH_TXTR_COMPACT);
  return true;
}

double SceneSmallVertexSize(const SceneDoc& doc) { return SceneRow(doc).Dbl(SCENE_SMALLVTXSIZ, 0); }
double SceneBigVertexSize(const SceneDoc& doc) { return SceneRow(doc).Dbl(SCENE_BIGVTXSIZ, 0); }
int32_t SceneEditMesh(const SceneDoc& doc) { return SceneRow(doc).Int(SCENE_MEDIT, -1); }

std::vector<int32_t> GeoHJointFaces(const SceneDoc& doc, int32_t joint) {
  std::vector<int32_t> out;
  const int32_t n =
      ObjectRow(doc, joint).GeoHFaceCount();
  // A negative count would turn into a huge reservation; held to 0 it gives an empty list, as the
  // loop then does not run either.
  out.reserve(static_cast<size_t>(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) out.push_back(ObjectRow(doc, joint).GeoHFace(i));
  return out;
}
