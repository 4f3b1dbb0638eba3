/*
 * Turns the scene's tables into the sorted, named list of the object selector, and carries out
 * choosing and renaming. Items travel as SelThing values of kind and index; a Thing is made from
 * one for the length of a call, to read or set its name or to make it current, and freed on
 * return. The list is a snapshot, so a position means something only with the list it came from.
 * Choosing and renaming do their checks first and open an undo group only when a change follows.
 */
#include "viewmodel/base/objsel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/str.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// Gives an empty list when the active object is out of range or its tracker attribute is not a
// list. Entries outside the tracker table are dropped, so callers can use the results as tracker
// rows directly.
std::vector<int32_t> ActiveTrackers(const SceneDoc& doc) {
  std::vector<int32_t> out;
  const int32_t o = SceneRow(doc).Int(SCENE_ACTOBJ, doc.activeObject);
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return out;
  if (ObjectRow(doc, o).Type(OBJ_TRACKERS) != DT_LIS) return out;
  const int32_t n = ObjectRow(doc, o).TrackerCount(), nt = TableRows(doc, A_TRACKER);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = ObjectRow(doc, o).Tracker(i);
    if (t >= 0 && t < nt) out.push_back(t);
  }
  return out;
}

bool TrackerSelected(const SceneDoc& doc, int32_t t) {
  return TrackerRow(doc, t).Selected();
}

// Cameras and moving objects share the object table, so the kind has to be asked of the row.
int32_t ObjKind(const SceneDoc& doc, int32_t o) { return IsCamera(doc, o) ? TK_CAMERA : TK_MOVOBJ; }

// The number after "Tracker": an optional sign and the leading digits.
long TrackerNumber(const std::string& name) { return std::strtol(name.c_str() + 7, nullptr, 10); }

}  // namespace

std::string ThingName(SceneDoc& doc, const SelThing& t) {
  std::unique_ptr<Thing> thing(MakeThing(doc, t.kind, t.index));
  if (!thing) return "";
  Str s;
  thing->GetName(s);
  return s.Text();
}

void RenameThing(SceneDoc& doc, const SelThing& t, const std::string& name) {
  std::unique_ptr<Thing> thing(MakeThing(doc, t.kind, t.index));
  if (thing) thing->SetName(name.c_str());
}

int32_t SelectedTrackerCount(const SceneDoc& doc) {
  int32_t n = 0;
  for (int32_t t : ActiveTrackers(doc)) n += TrackerSelected(doc, t) ? 1 : 0;
  return n;
}

int32_t SelectedMeshCount(const SceneDoc& doc) {
  // The type is tested first, so a selection attribute that is not a list counts as 0.
  return doc.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS ? doc.GetCount(A_SCENE, SCENE_SELMESH) : 0;
}

bool CurrentThing(SceneDoc& doc, SelThing& out) {
  // The one-argument CurrentThing hands over a Thing that is owned here; only its kind and index
  // leave this function.
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  if (!cur) return false;
  out = {cur->Kind(), cur->Index()};
  return true;
}

void SetCurrentThing(SceneDoc& doc, const SelThing& t) {
  std::unique_ptr<Thing> thing(MakeThing(doc, t.kind, t.index));
  // When no Thing could be made, the null pointer goes on to the other overload.
  SetCurrentThing(doc, thing.get());
}

int CompareThingNames(const std::string& a, const std::string& b) {
  if (a.compare(0, 7, "Tracker") == 0 && b.compare(0, 7, "Tracker") == 0 && a.size() >= 7 && b.size() >= 7) {
    // Comparing numbers puts "Tracker2" before "Tracker10" (2 - 10 is negative), where comparing
    // characters would put it after. The prefix test is case-sensitive.
    const long d = TrackerNumber(a) - TrackerNumber(b);
    return d < 0 ? -1 : d > 0 ? 1 : 0;
  }
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // The cast matters: tolower is undefined for negative values, which a plain char outside ASCII
    // can have.
    const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  // With one name a prefix of the other, the shorter comes first, as "Cam" before "Camera".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string SelectorSummary(SceneDoc& doc) {
  SelThing cur;
  // A current item wins over the counts; selected trackers win over selected meshes.
  if (CurrentThing(doc, cur)) return ThingName(doc, cur);
  char buf[64];
  if (const int32_t t = SelectedTrackerCount(doc)) {
    std::snprintf(buf, sizeof buf, "(%d trackers)", t);
    return buf;
  }
  if (const int32_t m = SelectedMeshCount(doc)) {
    std::snprintf(buf, sizeof buf, "(%d meshes)", m);
    return buf;
  }
  return "(no selection)";
}

SelectorList BuildSelectorList(SceneDoc& doc) {
  std::vector<SelThing> items;
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) items.push_back({ObjKind(doc, o), o});
  for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m) items.push_back({TK_MESH, m});
  // Light 2 becomes 2 * 65536 + 65535 = 196607. SameItem compares this whole word.
  for (int32_t l = 0; l < TableRows(doc, A_LITE); ++l) items.push_back({TK_LIGHT, l * 65536 + 0xFFFF});
  for (int32_t e = 0; e < TableRows(doc, A_EXTRA); ++e) items.push_back({TK_EXTRA, e});
  for (int32_t t : ActiveTrackers(doc)) items.push_back({TK_TRACKER, t});
  std::vector<std::pair<std::string, SelThing>> named;
  named.reserve(items.size());
  // Names are fetched once up front, so the sort does not make Things for its comparisons.
  for (const SelThing& t : items) named.emplace_back(ThingName(doc, t), t);
  // The sort is stable: items that compare equal keep the order in which they were gathered above.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return CompareThingNames(a.first, b.first) < 0; });
  SelectorList list;
  SelThing cur;
  const bool has_cur = CurrentThing(doc, cur);
  for (auto& [name, t] : named) {
    // The size before the push is the position this item is about to take.
    if (has_cur && t.SameItem(cur)) list.current = static_cast<int32_t>(list.items.size());
    list.items.push_back(t);
    list.names.push_back(std::move(name));
  }
  return list;
}

bool ChooseSelectorItem(SceneDoc& doc, const SelectorList& list, int32_t pos) {
  // Tested before BeginUndo, so a refused position leaves no undo group open.
  if (pos < 0 || pos >= static_cast<int32_t>(list.items.size())) return false;
  doc.BeginUndo();
  SetCurrentThing(doc, list.items[static_cast<size_t>(pos)]);
  doc.AcceptUndo("Select from toolbar");
  return true;
}

bool RenameCurrentThing(SceneDoc& doc, const std::string& name) {
  SelThing cur;
  if (!CurrentThing(doc, cur)) return false;
  if (ThingName(doc, cur) == name) return false;
  std::unique_ptr<Thing> thing(MakeThing(doc, cur.kind, cur.index));
  if (thing->Kind() == TK_SEED || thing->Kind() == TK_CHECKLINE) return false;  // no name of their own
  doc.BeginUndoMerge("Change Name");
  RenameThing(doc, cur, name);
  doc.AcceptUndo("Change Name");
  return true;
}
