/*
 * Spreads a mesh's vertices over the joints that drive them so that the weights total 1 per
 * vertex. The joint walk starts at the mesh's parent object and fixes the order, which puts that
 * object first. The sparse vertex and weight lists of each joint are expanded into arrays indexed
 * by mesh vertex, balanced there, and written back only after all joints have been read.
 */
#include "scene/geohrow.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

bool IsObject(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

int32_t MeshVertexCount(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).VertexCount(); }


}  // namespace

void GeoHJointsOf(const SceneDoc& doc, int32_t o, std::vector<int32_t>& out) {
  out.clear();
  std::function<void(int32_t, int32_t)> walk = [&](int32_t j, int32_t depth) {
    if (!IsObject(doc, j) || depth > TableRows(doc, A_OBJECT)) return;  // a damaged tree cannot loop
    out.push_back(j);
    const int32_t nc = ObjectRow(doc, j).ListCount(OBJ_CHILDREN);
    for (int32_t k = 0; k < nc; ++k) {
      const int32_t c = FindRowByRuid(doc, ObjectRow(doc, j).Child(k), A_OBJECT, OBJ_RUID);
      // A child with meshes of its own ends the walk on that branch, so its descendants are left
      // out too.
      if (c >= 0 && ObjectRow(doc, c).ListCount(OBJ_MESHES) == 0) walk(c, depth + 1);
    }
  };
  walk(o, 0);
}

void GetGeoHWeights(const SceneDoc& doc, int32_t o, int32_t mesh, std::vector<float>& out) {
  const int32_t n = MeshVertexCount(doc, mesh);
  out.assign(static_cast<size_t>(n), 0.0f);
  const int32_t nv = ObjectRow(doc, o).GeoHVertexCount();
  // Weights pair with vertices by position, so a list of another length is ignored and driven
  // vertices count as 1.
  const bool hasW = ObjectRow(doc, o).GeoHWeightCount() == nv && nv > 0;
  for (int32_t i = 0; i < nv; ++i) {
    const int32_t v = ObjectRow(doc, o).GeoHVertex(i);
    if (v < 0 || v >= n) continue;
    float w = 1.0f;
    if (hasW) w = ObjectRow(doc, o).GeoHWeight(i);
    out[static_cast<size_t>(v)] = w;
  }
}

void NormalizeGeoHWeights(SceneDoc& doc, int32_t mesh, int32_t flag) {
  (void)flag;
  const int32_t p = MeshRow(doc, mesh).Parent();
  if (!IsObject(doc, p)) return;
  std::vector<int32_t> joints;
  GeoHJointsOf(doc, p, joints);
  if (joints.size() < 2) return;
  const int32_t n = MeshVertexCount(doc, mesh);
  std::vector<std::vector<float>> w(joints.size());
  for (size_t j = 0; j < joints.size(); ++j) GetGeoHWeights(doc, joints[j], mesh, w[j]);
  for (int32_t v = 0; v < n; ++v) {
    double sum = 0;
    for (auto& wj : w) {
      float& x = wj[static_cast<size_t>(v)];
      // Snapping near-1 values to exactly 1 lets the exact comparison further down work; values
      // snapped to 0 drop out of membership.
      if (x > 0.99999f) x = 1.0f;
      if (x <= 1e-5f) x = 0.0f;
      sum += x;
    }
    float& first = w[0][static_cast<size_t>(v)];
    if (sum > 1.00001) {
      const double excess = sum - 1.0;
      // Weights 0.5, 0.3, 0.4 exceed 1 by 0.2, so the first becomes 0.3.
      if (first >= excess) {
        first = static_cast<float>(first - excess);
      } else {
        // With 0.1, 0.9, 0.6 the first cannot absorb 0.6; it becomes 0 and the others are divided
        // by 1.5, giving 0.6 and 0.4.
        const double rest = sum - first;
        first = 0.0f;
        for (size_t j = 1; j < w.size(); ++j) w[j][static_cast<size_t>(v)] = static_cast<float>(w[j][static_cast<size_t>(v)] / rest);
      }
    } else if (sum < 0.99999) {
      // A vertex no joint drives ends up wholly on the first joint.
      first = static_cast<float>(first + (1.0 - sum));
    }
  }
  std::vector<uint8_t> member(static_cast<size_t>(n));
  for (size_t j = 0; j < joints.size(); ++j) {
    bool notOne = false;
    for (int32_t v = 0; v < n; ++v) {
      member[static_cast<size_t>(v)] = w[j][static_cast<size_t>(v)] > 0;
      notOne = notOne || (member[static_cast<size_t>(v)] && w[j][static_cast<size_t>(v)] != 1.0f);
    }
    // Null weights suffice when each member weighs exactly 1.
    InitGeoHWeights(doc, joints[j], mesh, member.data(), notOne ? w[j].data() : nullptr);
  }
}

