// Mesh deformation by joint weights: remainder, layered and normalised.
#include <memory>
#include <vector>

#include "geoh/geohnode.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// The overloads let the templates below compute in double precision Vector whatever the point
// type; FVector points are rounded only when stored back.
inline Vector ToV(const Vector& v) { return v; }
inline Vector ToV(const FVector& v) { return v.ToVector(); }
inline void Store(Vector& out, const Vector& v) { out = v; }
inline void Store(FVector& out, const Vector& v) { out = FVector(v); }

}  // namespace

// Merges two lists sorted by ascending vertex into one sorted list, adding position sums and
// weights where both hold the vertex. The result is built in r and swapped in last, so out may be
// one of the inputs, as the callers do with running.
void MergeSamplesAdd(const GeoHSamples& a, const GeoHSamples& b, GeoHSamples& out) {
  GeoHSamples r;
  r.reserve(a.size() + b.size());
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (j == b.size() || (i < a.size() && a[i].vertex < b[j].vertex)) {
      r.push_back(a[i++]);
    } else if (i == a.size() || b[j].vertex < a[i].vertex) {
      r.push_back(b[j++]);
    } else {
      GeoHVertexSample s = a[i++];
      const GeoHVertexSample& t = b[j++];
      s.x += t.x, s.y += t.y, s.z += t.z, s.weight += t.weight;
      r.push_back(s);
    }
  }
  out.swap(r);
}

// Like MergeSamplesAdd, but desc has priority on a shared vertex: own only fills the weight desc
// leaves below 1. Both lists must be sorted by vertex.
void MergeSamplesOver(const GeoHSamples& own, const GeoHSamples& desc, GeoHSamples& out) {
  GeoHSamples r;
  r.reserve(own.size() + desc.size());
  size_t i = 0, j = 0;
  while (i < own.size() || j < desc.size()) {
    if (j == desc.size() || (i < own.size() && own[i].vertex < desc[j].vertex)) {
      r.push_back(own[i++]);
    } else if (i == own.size() || desc[j].vertex < own[i].vertex) {
      r.push_back(desc[j++]);
    } else {
      const GeoHVertexSample& o = own[i++];
      GeoHVertexSample d = desc[j++];
      const double w = o.weight, u = d.weight;
      if (u >= 1) {
      } else if (u + w >= 1) {
        // The positions are already multiplied by their weight, so scaling them by k scales own's
        // share. With u = 0.7 and w = 0.6, k is 0.5 and own adds 0.3. u < 1 and u + w >= 1 imply w
        // > 0, so the division holds. The weight is set to exactly 1 because DeformRemainder
        // compares it with ==.
        const double k = (1 - u) / w;
        d.x += o.x * k, d.y += o.y * k, d.z += o.z * k, d.weight = 1;
      } else {
        d.x += o.x, d.y += o.y, d.z += o.z, d.weight += w;
      }
      r.push_back(d);
    }
  }
  out.swap(r);
}

// Answers false without a mesh or with tables that do not fit it; true may still come with empty
// lists. The stored vertex order is kept, and the merges count on it ascending. When the weight
// list's length differs from the vertex list's, each vertex weighs 1.
bool GeoHNode::WeightedVertices(int32_t count, std::vector<int32_t>& verts, std::vector<float>& weights) const {
  verts.clear(), weights.clear();
  if (mesh < 0 || !IsGeoHMeshValid(doc, object, mesh)) return false;
  const int32_t n = GeoHVertexCount(doc, object);
  const bool weighted = n > 0 && GeoHWeightCount(doc, object) == n;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = GeoHVertexAt(doc, object, i);
    if (v < 0 || v >= count) continue;  // scene files may hold such indexes
    float w = 1.0f;
    if (weighted) w = ObjectRow(doc, object).GeoHWeight(i);
    verts.push_back(v);
    weights.push_back(w);
  }
  return true;
}

template <class V>
void GeoHNode::BlendVertices(const V* points, int32_t count, const Transform& rest, GeoHSamples& out) {
  // The children's samples are collected first, siblings adding up, because this joint only gets
  // the weight they leave over. A child that does not drive the same mesh is skipped with its
  // whole subtree.
  GeoHSamples running;
  for (auto& c : children)
    if (DrivesSameMesh(*c)) {
      GeoHSamples s;
      c->BlendVertices(points, count, c->pivot * rest, s);
      MergeSamplesAdd(running, s, running);
    }
  std::vector<int32_t> verts;
  std::vector<float> weights;
  if (!WeightedVertices(count, verts, weights)) {
    out.swap(running);
    return;
  }
  // rest is the product of the pivots down to this joint, meshSpace the same chain with the
  // joints' locals in it. Under the node that holds the mesh, identity locals make the two equal,
  // m the identity, and the points stay where they are.
  const Transform m = Transform::Inverse(rest) * meshSpace;
  GeoHSamples own;
  own.reserve(verts.size());
  for (size_t k = 0; k < verts.size(); ++k) {
    const Vector p = ToV(points[verts[k]]) * m;
    const double w = weights[k];
    own.push_back({p.x * w, p.y * w, p.z * w, w, verts[k]});
  }
  MergeSamplesOver(own, running, out);
}

template <class V>
void GeoHNode::DeformRemainder(V* points, int32_t count) {
  GeoHSamples running;
  // The node's own weights are not used here: the rest chain starts at its mesh and only its
  // children blend.
  const Transform restM = Transform::Inverse(meshTransform);
  for (auto& c : children)
    if (DrivesSameMesh(*c)) {
      GeoHSamples s;
      c->BlendVertices(points, count, c->pivot * restM, s);
      MergeSamplesAdd(running, s, running);
    }
  // All blending is finished before the first store, so each sample was computed from undeformed
  // points. Vertices without a sample are not touched.
  for (const GeoHVertexSample& s : running) {
    const Vector sum(s.x, s.y, s.z);
    V& p = points[s.vertex];
    // Siblings can add up past 1, and then the sum is divided: 0.8 + 0.8 gives sum / 1.6. Below 1
    // the point itself takes the remainder: a weight of 0.25 keeps 0.75 of it.
    if (s.weight == 1)
      Store(p, sum);
    else if (s.weight > 1)
      Store(p, sum * (1.0 / s.weight));
    else
      Store(p, sum + ToV(p) * (1 - s.weight));
  }
}

template <class V>
void GeoHNode::DeformLayered(int32_t flags, V* points, int32_t count) {
  std::vector<int32_t> verts;
  std::vector<float> weights;
  // Flag 2 skips this joint's own layer; it is cleared for the children, so it affects only the
  // node the call starts at.
  if (!(flags & 2) && WeightedVertices(count, verts, weights) && !verts.empty()) {
    // For a joint with an inherited mesh, meshSpace starts with local, which cancels against the
    // inverse. What remains is the local motion carried out in the pivot's frame as the parents
    // have posed it.
    const Transform t = Transform::Inverse(meshSpace) * local * meshSpace;
    const bool weighted = GeoHWeightCount(doc, object) == GeoHVertexCount(doc, object);
    for (size_t k = 0; k < verts.size(); ++k) {
      V& p = points[verts[k]];
      const Vector a = ToV(p), b = a * t;
      Store(p, weighted ? a + (b - a) * double(weights[k]) : b);
    }
  }
  // Children come after the joint's own layer because they move the points it has already moved;
  // the order changes the result.
  for (auto& c : children)
    if (DrivesSameMesh(*c)) c->DeformLayered(flags & ~2, points, count);
}

// Adds each joint's weighted offset from the rest point to points. Weights that total 1 over the
// joints give the weighted mean of the transformed points; a total of 0.75 leaves a quarter at
// rest. Nothing is divided here, so the totals must come right from the stored weights.
template <class V>
void GeoHNode::AccumulateNormalised(const V* restPoints, V* points, int32_t count, const Transform& rest) {
  for (auto& c : children)
    if (DrivesSameMesh(*c)) c->AccumulateNormalised(restPoints, points, count, c->pivot * rest);
  std::vector<int32_t> verts;
  std::vector<float> weights;
  if (!WeightedVertices(count, verts, weights)) return;
  const Transform m = Transform::Inverse(rest) * meshSpace;
  for (size_t k = 0; k < verts.size(); ++k) {
    const Vector r = ToV(restPoints[verts[k]]);
    Store(points[verts[k]], ToV(points[verts[k]]) + (r * m - r) * double(weights[k]));
  }
}

namespace {

template <class V>
bool Deform(SceneDoc& doc, int32_t mesh, int32_t frame, V* points, int32_t count) {
  // False means only that the mesh has no parent object. Every later exit answers true, also when
  // the points stay unchanged.
  const int32_t p =
      mesh >= 0 ? MeshRow(doc, mesh).Parent() : -1;
  if (p < 0) return false;
  std::unique_ptr<GeoHNode> root;
  GeoHNode* node = BuildGeoHierarchy(doc, p, root);
  if (!node) return true;
  if (node->mesh != mesh || !node->IsSkinning()) return true;
  root->SetupCamera(frame, true);
  root->ReadPose(frame, true);
  // The root's mode rules the whole hierarchy, whatever the mesh's own node holds.
  const int32_t mode = root->deformMode;
  if (mode == 1) {
    node->DeformRemainder(points, count);
  } else if (mode == 2) {
    // AccumulateNormalised writes to points while later joints still need the undeformed
    // positions, so these are read from a copy.
    const std::vector<V> copy(points, points + count);
    const Transform restM = Transform::Inverse(node->meshTransform);
    for (auto& c : node->children)
      if (node->DrivesSameMesh(*c)) c->AccumulateNormalised(copy.data(), points, count, c->pivot * restM);
  } else {
    node->DeformLayered(2, points, count);
  }
  return true;
}

}  // namespace

bool DeformGeoHMesh(SceneDoc& doc, int32_t mesh, int32_t frame, Vector* points, int32_t count) {
  return Deform(doc, mesh, frame, points, count);
}

bool DeformGeoHMeshF(SceneDoc& doc, int32_t mesh, int32_t frame, FVector* points, int32_t count) {
  return Deform(doc, mesh, frame, points, count);
}

// The member templates are defined in this source file, so both point types are instantiated here
// for callers elsewhere.
template void GeoHNode::DeformRemainder<Vector>(Vector*, int32_t);
template void GeoHNode::DeformRemainder<FVector>(FVector*, int32_t);
template void GeoHNode::DeformLayered<Vector>(int32_t, Vector*, int32_t);
template void GeoHNode::DeformLayered<FVector>(int32_t, FVector*, int32_t);
template void GeoHNode::AccumulateNormalised<Vector>(const Vector*, Vector*, int32_t, const Transform&);
template void GeoHNode::AccumulateNormalised<FVector>(const FVector*, FVector*, int32_t, const Transform&);
