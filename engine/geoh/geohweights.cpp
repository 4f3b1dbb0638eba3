/*
 * Works out how strongly each joint of a tree holds a vertex, and gives one joint new weights
 * while adjusting the others. For reading, the root's deform mode picks one of three tree walks.
 * For writing, the vertices that differ are marked, a WLCacher copies the joints' tables out of
 * the scene, workers compute on those copies, and the changed joints are stored at the end. The
 * changed vertices and targets must be filled in before CollectJoints, which sizes its tables by
 * them.
 */
#include "geoh/geohweights.h"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// The type test tells an unset parent from object 0, which Int's fallback of 0 would otherwise
// hide.
int32_t MeshParent(const SceneDoc& doc, int32_t mesh) {
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH) || MeshRow(doc, mesh).Type(MESH_PARENT) != DT_INT) return -1;
  const int32_t p = MeshRow(doc, mesh).Int(MESH_PARENT, 0);
  return RowExists(doc, A_OBJECT, p) ? p : -1;
}

int32_t VertexCount(const SceneDoc& doc, int32_t mesh) {
  return mesh >= 0 ? MeshRow(doc, mesh).VertexCount() : 0;
}

// Listed weight of joint o at vertex v: 0 unless the tables fit the mesh and list v.
float ListedWeight(const SceneDoc& doc, int32_t o, int32_t mesh, int32_t v) {
  if (!IsGeoHMeshValid(doc, o, mesh)) return 0.0f;
  const int32_t k = FindGeoHVertex(doc, o, v);
  if (k < 0) return 0.0f;
  // An empty weight list means full weight for each listed vertex; a list too short to reach k
  // gives 0.
  if (GeoHWeightCount(doc, o) == 0) return 1.0f;
  if (k >= GeoHWeightCount(doc, o)) return 0.0f;
  float w = 0.0f;
  w = ObjectRow(doc, o).GeoHWeight(k);
  return w;
}

// One walk over the tree for one vertex, appending to the caller's lists. met starts with the root
// in it, so a joint reachable twice is entered once and a cycle ends.
struct WeightWalk {
  const SceneDoc& doc;
  int32_t mesh, vertex, root;
  std::vector<int32_t>& joints;
  std::vector<float>& weights;
  std::unordered_set<int32_t> met;

  // Each joint takes its share from all entries so far, not just its parent's. Root 1, then a
  // child with 0.6 gives 0.4 and 0.6; a grandchild with 0.5 then gives 0.2, 0.3 and 0.5, so the
  // sum stays 1.
  void Layered(int32_t o) {
    for (int32_t c : GeoHChildren(doc, o)) {
      if (!met.insert(c).second) continue;
      const float x = ListedWeight(doc, c, mesh, vertex);
      if (x != 0.0f)
        for (float& w : weights) w *= 1.0f - x;
      joints.push_back(c);
      weights.push_back(x);
      Layered(c);
    }
  }
  // Treats a joint's listed weight as covering its whole subtree and leaves it what the children
  // do not use: 0.8 listed over a child's 0.3 leaves 0.5 and returns 0.8, so a root with that one
  // branch keeps 0.2.
  double Remainder(int32_t o) {
    const size_t start = weights.size();
    double s = 0;
    for (int32_t c : GeoHChildren(doc, o))
      if (met.insert(c).second) s += Remainder(c);
    double own = 0, total;
    if (s == 1) {
      total = 1;
    } else if (s > 1) {
      // Entries from start onwards are this subtree's, so siblings handled earlier are untouched.
      // Children totalling 0.9 and 0.6 become 0.6 and 0.4, and the joint itself gets 0.
      for (size_t i = start; i < weights.size(); ++i) weights[i] = static_cast<float>(weights[i] / s);
      total = 1;
    } else {
      const double w = o == root ? 1.0 : ListedWeight(doc, o, mesh, vertex);
      own = std::max(0.0, w - s);
      total = own + s;
    }
    joints.push_back(o);
    weights.push_back(static_cast<float>(own));
    return total;
  }
  // Must append the root first, because the normaliser run on the result treats entry 0 as the
  // root.
  void Raw(int32_t o) {
    joints.push_back(o);
    weights.push_back(ListedWeight(doc, o, mesh, vertex));
    for (int32_t c : GeoHChildren(doc, o))
      if (met.insert(c).second) Raw(c);
  }
};

void JointsFrom(const SceneDoc& doc, int32_t root, std::vector<int32_t>& out) { out = GeoHSubtree(doc, root); }

}  // namespace

int32_t GetVertexJointWeights(const SceneDoc& doc, int32_t mesh, int32_t vertex, std::vector<int32_t>& joints,
                              std::vector<float>& weights) {
  joints.clear(), weights.clear();
  joints.reserve(30), weights.reserve(30);
  const int32_t root = MeshParent(doc, mesh);
  if (root < 0 || vertex < 0 || vertex >= VertexCount(doc, mesh)) return 0;
  WeightWalk walk{doc, mesh, vertex, root, joints, weights, {root}};
  const int32_t mode = GetGeoHDeformMode(doc, root);
  if (mode == 1) {
    walk.Remainder(root);
  } else if (mode == 2) {
    walk.Raw(root);
    NormaliseJointWeights(weights.data(), static_cast<int32_t>(weights.size()), 1);
  } else {
    joints.push_back(root);
    weights.push_back(1.0f);
    walk.Layered(root);
  }
  return static_cast<int32_t>(joints.size());
}

// Entry 0 absorbs the difference where it can. With 0.5, 0.4, 0.3 the excess of 0.2 comes off the
// root, giving 0.3, 0.4, 0.3. With 0.1, 0.6, 0.6 the root is too small, so it drops to 0 and the
// others scale to 0.5 each. With 0.2, 0.3 the root rises to 0.7.
int32_t NormaliseJointWeights(float* weights, int32_t count, int32_t stride) {
  if (count <= 0) return 0;
  double s = 0;
  for (int32_t i = 0; i < count; ++i) {
    float& w = weights[i * stride];
    // Snapping near-0 and near-1 values, negatives to 0 included, keeps rounding residue out of
    // the sum.
    if (w > 0.99999f) {
      w = 1.0f;
      s += 1;
    } else if (w > 1e-5f) {
      s += w;
    } else {
      w = 0.0f;
    }
  }
  float& r = weights[0];
  if (s > 1.00001) {
    if (r >= s - 1) {
      r = static_cast<float>(r - (s - 1));
    } else {
      // The divisor exceeds 1 here, because r < s - 1.
      const double k = 1.0 / (s - r);
      r = 0.0f;
      for (int32_t i = 1; i < count; ++i) weights[i * stride] = static_cast<float>(weights[i * stride] * k);
    }
    return 1;
  }
  if (s < 0.99999) {
    r = static_cast<float>(r + (1 - s));
    return 1;
  }
  return 0;
}

// Begins with the mask as the changed set, then compares it with the joint's present list. A
// masked vertex already at its target is dropped; a listed vertex outside the mask is added with
// target 0, which takes it off the joint.
void MarkChangedWeights(const SceneDoc& doc, int32_t joint, int32_t mesh, int32_t count, const uint8_t* mask,
                        const float* weights, std::vector<uint8_t>& changed, std::vector<float>& target) {
  changed.assign(mask, mask + count);
  target.assign(static_cast<size_t>(count), 1.0f);
  if (weights) target.assign(weights, weights + count);
  if (!IsGeoHMeshValid(doc, joint, mesh)) return;
  const int32_t n = GeoHVertexCount(doc, joint);
  const bool weighted = GeoHWeightCount(doc, joint) == n;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = GeoHVertexAt(doc, joint, k);
    if (v < 0 || v >= count) continue;
    float c = 1.0f;
    if (weighted) c = ObjectRow(doc, joint).GeoHWeight(k);
    if (changed[v] && target[v] == c)
      changed[v] = 0;
    else if (!changed[v])
      changed[v] = 1, target[v] = 0.0f;
  }
}

// ---------------------------------------------------------------- WLCacher

WLCacher::WLCacher(SceneDoc& doc, int32_t joint, int32_t mesh, int32_t workers)
    : doc(doc), joint(joint), mesh(mesh), vertexCount(VertexCount(doc, mesh)) {
  // Run indexes these by worker number; at least one pair exists for a run without workers.
  curBuf.resize(static_cast<size_t>(std::max(1, workers)));
  newBuf.resize(curBuf.size());
}

bool WLCacher::CollectJoints() {
  const int32_t p = MeshParent(doc, mesh);
  // A mesh without a parent object falls back to the edited joint's own subtree. Run relies on
  // entry 0 being the root.
  JointsFrom(doc, p >= 0 ? p : joint, joints);
  const auto it = std::find(joints.begin(), joints.end(), joint);
  if (it == joints.end()) return false;
  edited = static_cast<int32_t>(it - joints.begin());
  const size_t n = joints.size();
  fits.assign(n, 0), hasWeights.assign(n, 0);
  // Atomics can be neither copied nor moved, so assign would not compile; a new vector is moved in
  // instead.
  jointChanged = std::vector<std::atomic<uint8_t>>(n);
  listedVerts.assign(n, {}), listedWeights.assign(n, {});
  for (size_t j = 0; j < n; ++j) {
    const int32_t o = joints[j];
    fits[j] = IsGeoHMeshValid(doc, o, mesh);
    const int32_t nv = GeoHVertexCount(doc, o), nw = GeoHWeightCount(doc, o);
    hasWeights[j] = nw > 0;
    if (!fits[j]) continue;
    for (int32_t k = 0; k < nv; ++k) {
      const int32_t v = GeoHVertexAt(doc, o, k);
      float w = 1.0f;
      if (nw > 0) {
        if (k >= nw) continue;
        w = ObjectRow(doc, o).GeoHWeight(k);
      }
      listedVerts[j].push_back(v);
      listedWeights[j].push_back(w);
    }
  }
  newWeights.assign(n, std::vector<float>(changedVertices.size(), 0.0f));
  skipped.assign(changedVertices.size(), 0);
  for (auto& b : curBuf) b.assign(n, 0.0f);
  for (auto& b : newBuf) b.assign(n, 0.0f);
  return true;
}

// The binary search needs the joint's vertices in ascending order; they are kept as the scene
// table lists them.
float WLCacher::Listed(size_t j, int32_t v) const {
  const std::vector<int32_t>& vs = listedVerts[j];
  const auto it = std::lower_bound(vs.begin(), vs.end(), v);
  return it != vs.end() && *it == v ? listedWeights[j][static_cast<size_t>(it - vs.begin())] : 0.0f;
}

// Workers share this object without locks: each has its own two buffers and writes only the
// per-vertex slots of its own range. Only jointChanged can be hit by several at once, hence the
// atomics.
void WLCacher::Run(int first, int count, int worker) {
  std::vector<float>& cur = curBuf[static_cast<size_t>(worker)];
  std::vector<float>& nw = newBuf[static_cast<size_t>(worker)];
  const size_t n = joints.size(), e = static_cast<size_t>(edited);
  for (int i = first; i < first + count; ++i) {
    const int32_t v = changedVertices[static_cast<size_t>(i)];
    for (size_t j = 0; j < n; ++j) cur[j] = Listed(j, v);
    float d = std::clamp(target[static_cast<size_t>(i)], 0.0f, 1.0f);
    // Compared with the listed weight, before normalising. A skipped vertex keeps its listed
    // weights on all joints when stored.
    if (d == cur[e]) {
      skipped[static_cast<size_t>(i)] = 1;
      continue;
    }
    nw = cur;
    NormaliseJointWeights(nw.data(), static_cast<int32_t>(n), 1);
    const float c2 = nw[e];
    double s = 0;
    for (size_t j = 1; j < n; ++j)
      if (j != e) s += nw[j];
    // Hands 1 - d to the joints other than the root and the edited one, in their present
    // proportions: 0.3 and 0.1 with d = 0.2 become 0.6 and 0.2. Needs s above 0.
    auto scaleOthers = [&] {
      const double k = (1.0 - d) / s;
      for (size_t j = 1; j < n; ++j)
        if (j != e) nw[j] = static_cast<float>(nw[j] * k);
    };
    if (e == 0) {
      // No other joint can take a share, so the root keeps full weight whatever was asked.
      if (s == 0)
        d = 1.0f;
      else
        scaleOthers();
    } else if (s == 0) {
      nw[0] = 1.0f - d;
    } else if (nw[0] < 1e-5f) {
      scaleOthers();
    } else if (d >= c2) {
      // A raised weight is taken from the root first. With root 0.5, others 0.3 and edited 0.2, a
      // target of 0.4 lowers the root to 0.3; a target of 0.9 empties it and shrinks the others to
      // 0.1.
      if (d + s < 1) {
        nw[0] = static_cast<float>(1.0 - (d + s));
      } else {
        nw[0] = 0.0f;
        scaleOthers();
      }
    } else {
      scaleOthers();
    }
    nw[e] = d;
    for (size_t j = 0; j < n; ++j) {
      // Normalising alone can change a weight, so joints other than the edited one are flagged
      // too. Relaxed order is enough for a flag that only goes to 1 and is read after the run.
      if (nw[j] != cur[j]) jointChanged[j].store(1, std::memory_order_relaxed);
      newWeights[j][static_cast<size_t>(i)] = nw[j];
    }
  }
}

// Rebuilds a joint's weights for the whole mesh, since InitGeoHWeights is given full arrays:
// listed values first, then the new ones over them. A vertex whose weight ends at 0 is no longer a
// member.
void WLCacher::StoreJoints() {
  std::vector<float> full(static_cast<size_t>(vertexCount));
  std::vector<uint8_t> member(static_cast<size_t>(vertexCount));
  for (size_t j = 0; j < joints.size(); ++j) {
    if (!jointChanged[j].load()) continue;
    std::fill(full.begin(), full.end(), 0.0f);
    for (size_t k = 0; k < listedVerts[j].size(); ++k) {
      const int32_t v = listedVerts[j][k];
      if (v >= 0 && v < vertexCount) full[static_cast<size_t>(v)] = listedWeights[j][k];
    }
    for (size_t i = 0; i < changedVertices.size(); ++i)
      if (!skipped[i]) full[static_cast<size_t>(changedVertices[i])] = newWeights[j][i];
    for (int32_t v = 0; v < vertexCount; ++v) member[static_cast<size_t>(v)] = full[static_cast<size_t>(v)] != 0.0f;
    InitGeoHWeights(doc, joints[j], mesh, member.data(), full.data());
  }
}

bool SetGeoHJointWeights(SceneDoc& doc, int32_t joint, int32_t mesh, const uint8_t* mask, const float* weights,
                         ParallelTaskPool* pool) {
  const int32_t n = VertexCount(doc, mesh);
  std::vector<uint8_t> changed;
  std::vector<float> target;
  MarkChangedWeights(doc, joint, mesh, n, mask, weights, changed, target);
  // Must count the workers of the same pool that runs the task, as their numbers index the scratch
  // buffers.
  const int32_t workers = pool ? pool->Workers() : ParallelWorkerCount();
  WLCacher w(doc, joint, mesh, workers);
  for (int32_t v = 0; v < n; ++v)
    if (changed[static_cast<size_t>(v)]) {
      w.changedVertices.push_back(v);
      w.target.push_back(target[static_cast<size_t>(v)]);
    }
  // Nothing has been written to the scene yet when this fails.
  if (!w.CollectJoints()) return false;
  const int32_t count = static_cast<int32_t>(w.changedVertices.size());
  if (pool)
    pool->Run(w, 0, count, 10);
  else
    RunParallel(w, 0, count, 10);
  w.StoreJoints();
  return true;
}

std::vector<GeoHListedWeight> ListedGeoHWeights(const SceneDoc& doc, int32_t joint, int32_t count) {
  std::vector<GeoHListedWeight> out;
  const int32_t n = GeoHVertexCount(doc, joint), nw = GeoHWeightCount(doc, joint);
  for (int32_t i = 0; i < n; ++i) {
    // Index i serves both the vertex and the weight list, so a skipped entry must not shift it.
    const int32_t v = GeoHVertexAt(doc, joint, i);
    if (v < 0 || v >= count) continue;  // a table entry outside the mesh (scene files can hold them)
    float w = 1.0f;
    if (nw > 0 && i < nw) w = ObjectRow(doc, joint).GeoHWeight(i);
    out.push_back({v, w});
  }
  return out;
}
