// The object selector's model: the scene items it lists (cameras and moving
// objects, meshes, lights, extra points and the active object's trackers),
// their names and order, the one-line summary it shows when closed, choosing
// an item and renaming the current one, each as one undo step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/base/thing.h"

class SceneDoc;

// A handle to one selectable item: its kind and index word (a light's is
// light * 65536 + 0xFFFF, the whole light).
struct SelThing {
  int32_t kind = 0;
  int32_t index = -1;
  bool SameItem(const SelThing& o) const { return kind == o.kind && index == o.index; }
};

// The item's name as its handle gives it; empty when it no longer exists.
std::string ThingName(SceneDoc& doc, const SelThing& t);
// Stores a new name (recorded for undo in the open group); items without a
// name of their own (seeds, checklines) keep theirs.
void RenameThing(SceneDoc& doc, const SelThing& t, const std::string& name);

// The current item by the current-item rules; false when none.
bool CurrentThing(SceneDoc& doc, SelThing& out);
// Makes the item current by the current-item rules (records for undo).
void SetCurrentThing(SceneDoc& doc, const SelThing& t);
// Selected trackers of the active object; selected meshes.
int32_t SelectedTrackerCount(const SceneDoc& doc);
int32_t SelectedMeshCount(const SceneDoc& doc);

// Order of the list: two names that begin with "Tracker" by the numbers after
// it, others without regard to letter case.
int CompareThingNames(const std::string& a, const std::string& b);

// The closed selector's line: the current item's name, "(%d trackers)",
// "(%d meshes)" or "(no selection)".
std::string SelectorSummary(SceneDoc& doc);

// The dropped-down list: items sorted by name, their names, and the last
// position of the current item (-1 none).
struct SelectorList {
  std::vector<SelThing> items;
  std::vector<std::string> names;
  int32_t current = -1;
};
SelectorList BuildSelectorList(SceneDoc& doc);

// Choosing position pos of the list: the item becomes current as the undo
// step "Select from toolbar"; false (nothing done) for a position outside.
bool ChooseSelectorItem(SceneDoc& doc, const SelectorList& list, int32_t pos);
// Renames the current item when the name differs, as the undo step "Change
// Name" (consecutive renames join); false when nothing was done.
bool RenameCurrentThing(SceneDoc& doc, const std::string& name);
