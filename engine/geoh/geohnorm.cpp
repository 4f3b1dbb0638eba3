/*
 * Gathers the weights listed by a mesh's joints into dense tables, one row per joint and one
 * column per vertex, evens out each column and writes the rows back. Run fixes the row order
 * through ListJoints, has SubtractChildren share out the parent's weight when asked, then
 * normalises. The scene is written only once the columns are done, so the -1 exits leave it
 * unchanged.
 */
#include "geoh/geohnorm.h"

#include <algorithm>
#include <unordered_set>

#include "geoh/georows.h"
#include "geoh/geohweights.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

GeoHWeightWork::GeoHWeightWork(SceneDoc& d, int32_t m, bool rest) : doc(d), mesh(m), rootTakesRest(rest) {}

void GeoHWeightWork::ListJoints() {
  joints.clear();
  if (parent < 0) return;
  std::unordered_set<int32_t> met;
  std::vector<int32_t> stack{parent};
  while (!stack.empty()) {
    const int32_t o = stack.back();
    stack.pop_back();
    if (!met.insert(o).second) continue;
    joints.push_back(o);
    const std::vector<int32_t> kids = GeoHChildren(doc, o);
    // Pushed in reverse so that the first child pops first.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      if (GeoHMeshCount(doc, *it) == 0) stack.push_back(*it);
  }
}

// A joint's listed weight stands for its whole subtree, so k is taken off j before k gives up its
// own children's share. With 1 on the root, 0.6 on its child and 0.2 on the grandchild, the rows
// become 0.4, 0.4 and 0.2, still 1 in total.
void GeoHWeightWork::SubtractChildren(int32_t j) {
  for (int32_t c : GeoHChildren(doc, joints[j])) {
    const auto at = std::find(joints.begin(), joints.end(), c);
    if (at == joints.end()) continue;
    const int32_t k = static_cast<int32_t>(at - joints.begin());
    if (k <= j) continue;  // met before (a damaged file)
    for (int32_t v = 0; v < V; ++v) {
      const size_t a = static_cast<size_t>(j) * V + v, b = static_cast<size_t>(k) * V + v;
      if (!member[b]) continue;
      // Children listing 0.7 and 0.6 against 1 leave j at 0, not negative, and j loses the vertex.
      weight[a] = std::max(0.0f, weight[a] - weight[b]);
      member[a] = weight[a] > 0;
    }
    SubtractChildren(k);
  }
}

int32_t GeoHWeightWork::Run() {
  parent = MeshRow(doc, mesh).Parent();
  if (!geoh::IsRow(doc, A_OBJECT, parent)) return -1;
  ListJoints();
  J = static_cast<int32_t>(joints.size());
  if (J < 2) return -1;
  V = zv::NMeshVtx(doc, mesh);
  member.assign(static_cast<size_t>(J) * V, 0);
  weight.assign(static_cast<size_t>(J) * V, 0.0f);
  for (int32_t j = 0; j < J; ++j) {
    if (!IsGeoHMeshValid(doc, joints[j], mesh)) continue;
    for (const GeoHListedWeight& e : ListedGeoHWeights(doc, joints[j], V)) {
      member[static_cast<size_t>(j) * V + e.vertex] = 1;
      weight[static_cast<size_t>(j) * V + e.vertex] = e.weight;
    }
  }
  if (rootTakesRest) {
    // The parent's own list is overwritten: it starts with 1 on each vertex and keeps what its
    // descendants leave.
    std::fill(member.begin(), member.begin() + V, 1);
    std::fill(weight.begin(), weight.begin() + V, 1.0f);
    SubtractChildren(0);
  }
  total = 0;
  for (int32_t v = 0; v < V; ++v) {
    for (int32_t j = 0; j < J; ++j)
      if (!member[static_cast<size_t>(j) * V + v]) weight[static_cast<size_t>(j) * V + v] = 0.0f;
    // Steps by V from joint 0's entry, so it works on vertex v's weight in each of the J rows.
    total += NormaliseJointWeights(weight.data() + v, J, V);
    for (int32_t j = 0; j < J; ++j) member[static_cast<size_t>(j) * V + v] = weight[static_cast<size_t>(j) * V + v] > 0;
  }
  for (int32_t j = 0; j < J; ++j) {
    const int32_t o = joints[j];
    InitGeoHWeights(doc, o, mesh, member.data() + static_cast<size_t>(j) * V, weight.data() + static_cast<size_t>(j) * V);
    if (rootTakesRest) {
      // Written even on a locked joint: its lock is lifted for it.
      const int32_t lock = ObjectRow(doc, o).Int(OBJ_GEOHLOCK, 0);
      if (lock) ObjectEdit(doc, o).SetGeoHLock(0);
      ObjectEdit(doc, o).SetGeoHDeform(2);
      if (lock) ObjectEdit(doc, o).SetGeoHLock(lock);
    }
  }
  return total;
}

void FreeGeoHWorkRecord(GeoHWeightWork& work) {
  work.joints.clear(), work.joints.shrink_to_fit();
  work.member.clear(), work.member.shrink_to_fit();
  work.weight.clear(), work.weight.shrink_to_fit();
}

int32_t NormalizeGeoHMeshWeights(SceneDoc& doc, int32_t mesh, bool rootTakesRest) {
  GeoHWeightWork work(doc, mesh, rootTakesRest);
  const int32_t r = work.Run();
  FreeGeoHWorkRecord(work);
  return r;
}
