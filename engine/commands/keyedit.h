// The keyboard-map editor without its window: the key, context and action
// lists, the chord shown, binding and unbinding, and the key listing report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/keymap.h"

// What ApplyBinding did.
enum class KeyApply { Nothing, Removed, Bound, EnterRefused };

class KeyEditor {
 public:
  explicit KeyEditor(KeyMap& map) : map(map) {}

  // Fills the lists, selects the first key name, "Main" and the action bound
  // to that key alone in the main context.
  void Init();
  // The actions of a context, and "NONE", in the map's order.
  void FillActionList(int32_t context);
  // The key value of the selection: key code plus the modifier bits.
  int32_t Chord() const;
  // The id of the selected context name (without regard to case); -1 when none.
  int32_t ContextShown() const;
  // Selects the action bound to the chord in the context shown, or "NONE".
  void ShowBinding();
  // Binds the chord to the selected action, or removes it for "NONE".
  KeyApply ApplyBinding();
  // A new context is chosen in the context list.
  void ContextChanged();
  // "Change to": binds the named action (the last command) to the chord.
  KeyApply ChangeTo(const char* lastAction);
  // "NONE": removes the chord's binding in the context shown.
  KeyApply ClearChord();
  // Selects an action by exact name; false (nothing selected) when not listed.
  bool SelectAction(const char* name);
  // Text of the last-command field: the last command's action, else "(unusable)".
  std::string LastActionText(int32_t currentPanel) const;

  KeyMap& map;
  std::vector<std::string> keys;      // key names, map order
  std::vector<std::string> contexts;  // context names, byte order
  std::vector<std::string> actions;   // actions of the context shown
  int32_t keySel = -1, contextSel = -1, actionSel = -1;
  bool shift = false, ctrl = false, alt = false;
};

// Text of a key value with the given map's key names ("Ctl+Alt+Shift+F7", "NONE").
std::string ChordText(const KeyMap& map, int32_t key);
// One binding section: "None.\n" when empty, else one padded line per binding.
std::string BindingListText(const KeyMap& map, const std::vector<KeyBinding>& list);
// The whole listing report.
std::string KeyListingText(const KeyMap& map);
// Where the listing goes: the user folder and "keylisting.txt".
std::string KeyListingPath();
// Writes the listing to KeyListingPath(); false when it cannot be created.
bool WriteKeyListingFile(const KeyMap& map, std::string& path);
