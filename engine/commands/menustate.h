// What the main menu shows of the document: check marks, greyed items, key
// texts with their aliases, the undo drop-down's entries and the object list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/str.h"

class SceneDoc;
class UndoMgr;

// Check mark of an item from the document's state, or from a registered
// check; false when the item has no check rule (its state is left as it is).
bool MenuItemCheck(SceneDoc& doc, int32_t id, bool& checked);
// The check marks of ids first..last from a state the view models keep
// (replacing an earlier registration of the same range).
using MenuCheck = std::function<bool(const SceneDoc& doc, int32_t id)>;
void RegisterMenuCheck(int32_t first, int32_t last, MenuCheck check);
// Forgets every registered check (tests).
void ClearMenuChecks();
// The panel a Window-menu item shows; -1 for other items.
int32_t PanelOfMenuItem(int32_t id);
// Whether an item is greyed: a command without a handler, Undo or Redo with
// nothing to do, Activate other eye without a stereo partner.
bool MenuItemGreyed(SceneDoc& doc, int32_t id);

// The key of a command in a key context, with the alias table's fallbacks;
// false when no key is bound.
bool MenuKeyText(int32_t command, int32_t context, Str& out);
// The alias row of (control, context): the command and context whose key
// stands in when nothing is bound; false when there is no row.
bool KeyAliasOf(int32_t control, int32_t context, int32_t& command, int32_t& command_context);
// An item's text with its key after a tab (an earlier key cut off); without
// a key the text is cut at its tab.
std::string ItemTextWithKey(const std::string& text, const Str* key);

// One entry of the undo or redo drop-down.
struct UndoMenuEntry {
  int32_t id;
  std::string text;
};
// The drop-down's entries and, per entry, the steps covered up to it. Equal
// names from entry `condenseAfter` on fold into one entry " (*n)".
void BuildUndoMenu(const UndoMgr& mgr, bool redo, int32_t condenseAfter, int32_t maxEntries,
                   std::vector<UndoMenuEntry>& entries, std::vector<int32_t>& counts);

// The Shot menu's object list: each camera in row order followed by the
// objects whose parent it is; ids from 50000.
struct ObjectMenuItem {
  int32_t id;
  std::string name;
  bool checked;
};
std::vector<ObjectMenuItem> ObjectMenuItems(const SceneDoc& doc);

// Number of hidden trackers of the active object.
int32_t HiddenTrackerCount(const SceneDoc& doc);
// "Undo name" / "Redo name" with its key.
std::string UndoItemText(const UndoMgr& mgr, bool redo, bool& greyed);
// Texts of the items that follow the scene.
std::string OnlyThisText(const SceneDoc& doc);
std::string RevealText(const SceneDoc& doc);
