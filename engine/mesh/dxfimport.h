// ASCII DXF import: the triangles of 3DFACE entities, whose equal corners are
// shared through a hash of the exact coordinates, and the vertices and faces
// of polyface meshes. Every other entity is passed over.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

namespace zv {

// Finds or adds a point among the vertices being read: 1229 chain heads
// chosen from the low 32 bits of the coordinates, and one link per vertex.
class DxfCornerTable {
 public:
  static constexpr int32_t kBuckets = 1229;
  explicit DxfCornerTable(std::vector<Vector>& vertices);
  // The bucket of a point (unsigned 32-bit arithmetic throughout).
  static uint32_t Bucket(const Vector& p);
  // The number of the vertex equal to p (x, y and z exactly), appending p as
  // a new vertex when there is none.
  int32_t Corner(const Vector& p);
  // Keeps the links in step with a vertex appended by someone else.
  void Appended() { link_.push_back(-1); }

 private:
  std::vector<Vector>& vtx_;
  int32_t head_[kBuckets];
  std::vector<int32_t> link_;
};

// Reads the file into the given mesh (its geometry replaced, its settings
// kept) or, when mesh is null or negative, a new one, whose number is written
// back at once. True once the file could be opened, whatever it held; the
// records passed over and the faces naming missing vertices are counted in
// one message.
bool ReadDXF(SceneDoc& doc, const char* path, int32_t* mesh = nullptr);

}  // namespace zv
