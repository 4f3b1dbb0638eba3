// Which meshes are selected: the ascending list SCENE_SELMESH, plus the
// current item when it is a mesh.
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace zv {

// Keeps the mesh selection as a strictly ascending list without duplicates, which lets
// IsMeshSelected bisect it and InvertMeshSelection walk it in step with the mesh numbers.
// SelectMesh holds that order by inserting at the sorted place. SelectionSerial is raised by each
// function here that edits the selection, even when the list ends up unchanged, so a differing
// value means a possible change.
std::atomic<int64_t> SelectionSerial{0};

namespace {

// The current item's kind for a mesh, as stored in SCENE_SELECTEDKIND.
constexpr int32_t kMeshItem = 4;

// The list is made on demand, just before a first entry is stored.
void EnsureList(SceneDoc& doc) {
  if (doc.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS) return;
  const int32_t none = -1;
  doc.MakeList(DT_INT, &none, 4, A_SCENE, SCENE_SELMESH);
}

void ClearCurrentThing(SceneDoc& doc) {
  if (SceneRow(doc).Int(SCENE_SELECTEDKIND, -1) != -1) doc.SetInt(-1, A_SCENE, SCENE_SELECTEDKIND);
  if (SceneRow(doc).Int(SCENE_SELECTEDTHING, -1) != -1) doc.SetInt(-1, A_SCENE, SCENE_SELECTEDTHING);
}

}  // namespace

int32_t NMeshSelected(const SceneDoc& doc) {
  return doc.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS ? doc.GetCount(A_SCENE, SCENE_SELMESH) : 0;
}

int32_t NthSelectedMesh(const SceneDoc& doc, int32_t n) { return doc.GetInt(A_SCENE, SCENE_SELMESH, n); }

bool IsMeshSelected(const SceneDoc& doc, int32_t mesh) {
  if (SceneRow(doc).Int(SCENE_SELECTEDKIND, -1) == kMeshItem && SceneRow(doc).Int(SCENE_SELECTEDTHING, -1) == mesh)
    return true;
  const int32_t n = NMeshSelected(doc);
  if (n == 0) return false;
  // Both ends are tested first, so the loop keeps e(lo) < mesh < e(hi) and needs only the entries
  // strictly between.
  int32_t lo = 0, hi = n - 1;
  const int32_t first = NthSelectedMesh(doc, lo), last = NthSelectedMesh(doc, hi);
  if (mesh < first || mesh > last) return false;
  if (mesh == first || mesh == last) return true;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t e = NthSelectedMesh(doc, mid);
    if (e == mesh) return true;
    if (e <= mesh)
      lo = mid;
    else
      hi = mid;
  }
  return false;
}

void SelectMesh(SceneDoc& doc, int32_t mesh, bool on) {
  ++SelectionSerial;
  ClearCurrentThing(doc);
  const int32_t n = NMeshSelected(doc);
  int32_t i = 0;
  for (; i < n; ++i) {
    const int32_t e = NthSelectedMesh(doc, i);
    if (e == mesh) {
      if (!on) doc.DeleteItems(1, A_SCENE, SCENE_SELMESH, i);
      return;
    }
    // Stopping at the first larger entry leaves i as the insertion index: adding 4 to 1, 3, 7
    // stops at i = 2.
    if (e > mesh) break;
  }
  if (!on) return;
  EnsureList(doc);
  doc.InsertItems(1, A_SCENE, SCENE_SELMESH, i);
  doc.SetInt(mesh, A_SCENE, SCENE_SELMESH, i);
}

void ClearMeshSelection(SceneDoc& doc) {
  ++SelectionSerial;
  const int32_t n = NMeshSelected(doc);
  if (n > 0) doc.DeleteItems(n, A_SCENE, SCENE_SELMESH, 0);
}

void InvertMeshSelection(SceneDoc& doc) {
  ++SelectionSerial;
  const int32_t n = NMeshSelected(doc);
  std::vector<int32_t> keep;
  int32_t j = 0;
  // Both sequences ascend, so j never moves back. With five meshes and 1, 3 selected, keep becomes
  // 0, 2, 4.
  for (int32_t m = 0; m < NMesh(doc); ++m) {
    while (j < n && NthSelectedMesh(doc, j) < m) ++j;
    if (j < n && NthSelectedMesh(doc, j) == m) continue;
    keep.push_back(m);
  }
  if (n > 0) doc.DeleteItems(n, A_SCENE, SCENE_SELMESH, 0);
  if (!keep.empty()) EnsureList(doc);
  for (size_t i = 0; i < keep.size(); ++i) doc.SetInt(keep[i], A_SCENE, SCENE_SELMESH, static_cast<int32_t>(i));
}

}  // namespace zv
