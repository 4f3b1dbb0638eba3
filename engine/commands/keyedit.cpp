/*
 * Keeps the state of a keyboard-map editor and turns the map into a text listing. Init fills the
 * key, context and action lists; the selections and modifier flags then describe one chord in one
 * context, which ShowBinding looks up and ApplyBinding writes straight into the map. The action
 * list must match the chosen context, so ContextChanged and ChangeTo refill it before they select
 * an action. The listing functions only read the map and compare it with the factory bindings.
 */
#include "commands/keyedit.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/folders.h"

namespace {

bool IsNone(const std::string& s) { return s.empty() || strcasecmp(s.c_str(), "NONE") == 0; }

void Pad(std::string& out, size_t from, size_t width) {
  // Only the text from offset from onwards counts, so earlier columns do not matter: "Main" padded
  // to 20 gets 16 dots. Text as wide as the column or wider is neither cut nor padded.
  const size_t len = out.size() - from;
  if (len < width) out.append(width - len, '.');
}

bool ByKey(const KeyBinding& a, const KeyBinding& b) {
  // The low byte is the key itself and the higher bits are modifiers. Comparing it first keeps all
  // chords of one key together, the plain key ahead of its modified forms.
  if ((a.key & 0xFF) != (b.key & 0xFF)) return (a.key & 0xFF) < (b.key & 0xFF);
  if (a.key != b.key) return a.key < b.key;
  return a.context < b.context;
}

std::vector<KeyBinding> Copy(const Tab<KeyBinding>& t) {
  std::vector<KeyBinding> v;
  for (int32_t i = 0; i < t.Count(); ++i) v.push_back(t[i]);
  return v;
}

}  // namespace

void KeyEditor::Init() {
  keys.clear();
  for (int32_t i = 0; i < map.keyNames.Count(); ++i) keys.push_back(map.keyNames[i].name);
  keySel = keys.empty() ? -1 : 0;
  contexts.clear();
  for (int32_t i = 0; i < map.contexts.Count(); ++i) contexts.push_back(map.contexts[i].name);
  // Sorting breaks the link between a position here and one in map.contexts, so ContextShown goes
  // back by name. The keys keep the map's order, which is why position 0 can be used directly
  // below.
  std::sort(contexts.begin(), contexts.end());
  contextSel = -1;
  for (size_t i = 0; i < contexts.size(); ++i)
    if (contexts[i] == "Main") contextSel = static_cast<int32_t>(i);
  shift = ctrl = alt = false;
  FillActionList(map.contexts.Count() ? map.contexts[0].id : KCTX_MAIN);
  const char* bound = keySel >= 0 ? map.FindBinding(map.keyNames[0].code, KCTX_MAIN) : nullptr;
  SelectAction(bound ? bound : "NONE");
}

void KeyEditor::FillActionList(int32_t context) {
  actions.clear();
  actionSel = -1;
  // The pseudo-action with command -1 joins the list of every context, so "NONE" can be selected
  // whichever is shown.
  for (int32_t i = 0; i < map.actions.Count(); ++i)
    if (map.actions[i].context == context || map.actions[i].command == -1) actions.push_back(map.actions[i].name);
}

int32_t KeyEditor::Chord() const {
  if (keySel < 0 || keySel >= static_cast<int32_t>(keys.size())) return 0;
  // The name is turned back into its code, and the modifier bits are added on top.
  int32_t key = map.KeyCode(keys[static_cast<size_t>(keySel)].c_str());
  if (shift) key |= KEY_SHIFT;
  if (ctrl) key |= KEY_CTRL;
  if (alt) key |= KEY_ALT;
  return key;
}

int32_t KeyEditor::ContextShown() const {
  if (contextSel < 0 || contextSel >= static_cast<int32_t>(contexts.size())) return -1;
  const std::string& name = contexts[static_cast<size_t>(contextSel)];
  for (int32_t i = 0; i < map.contexts.Count(); ++i)
    if (strcasecmp(map.contexts[i].name, name.c_str()) == 0) return map.contexts[i].id;
  return -1;
}

bool KeyEditor::SelectAction(const char* name) {
  // An unknown name leaves nothing selected, which ApplyBinding answers with Nothing. The
  // comparison respects case, and name must not be null.
  actionSel = -1;
  for (size_t i = 0; i < actions.size(); ++i)
    if (actions[i] == name) {
      actionSel = static_cast<int32_t>(i);
      return true;
    }
  return false;
}

void KeyEditor::ShowBinding() {
  if (keySel < 0 || contextSel < 0) return;
  const char* bound = map.FindBinding(Chord(), ContextShown());
  // An action that is bound but absent from the current list also shows as "NONE".
  if (!bound || !SelectAction(bound)) SelectAction("NONE");
}

KeyApply KeyEditor::ApplyBinding() {
  if (keySel < 0 || contextSel < 0 || actionSel < 0 || actionSel >= static_cast<int32_t>(actions.size()))
    return KeyApply::Nothing;
  const std::string name = actions[static_cast<size_t>(actionSel)].substr(0, 1023);
  const int32_t key = Chord();
  if (IsNone(name)) {
    const int32_t ctx = ContextShown();
    for (int32_t i = 0; i < map.bindings.Count(); ++i) {
      if (map.bindings[i].key == key && map.bindings[i].context == ctx) {
        // Closes the gap by moving the later bindings down one place: removing index 2 of 5 moves
        // two entries. The loop has to end here, as the count has changed.
        std::memmove(&map.bindings[i], map.bindings.Data() + i + 1,
                     sizeof(KeyBinding) * static_cast<size_t>(map.bindings.Count() - i - 1));
        map.bindings.SetCount(map.bindings.Count() - 1);
        return KeyApply::Removed;
      }
    }
    return KeyApply::Nothing;
  }
  // Only the low byte is tested, so Enter is refused with any modifiers too. The test comes after
  // the "NONE" branch, so an existing Enter binding can still be removed.
  if ((key & 0xFF) == 0x0D) return KeyApply::EnterRefused;
  // No context is passed; the binding takes that of its action.
  map.Bind(key, name.c_str());
  return KeyApply::Bound;
}

void KeyEditor::ContextChanged() {
  // Refilling drops the action selection, and ShowBinding then sets it again from the map.
  FillActionList(ContextShown());
  ShowBinding();
}

KeyApply KeyEditor::ChangeTo(const char* lastAction) {
  const std::string last = std::string(lastAction ? lastAction : "").substr(0, 1023);
  // The context follows the action, not what the editor showed before; the chosen key and
  // modifiers stay. An action the map does not know gets -1.
  const int32_t ctx = map.FindAction(last.c_str()) ? map.ActionContext(last.c_str()) : -1;
  const char* ctxName = map.ContextName(ctx);
  contextSel = -1;
  for (size_t i = 0; i < contexts.size(); ++i)
    if (ctxName && contexts[i] == ctxName) contextSel = static_cast<int32_t>(i);
  FillActionList(ctx);
  SelectAction(last.c_str());
  return ApplyBinding();
}

KeyApply KeyEditor::ClearChord() {
  SelectAction("NONE");
  return ApplyBinding();
}

std::string KeyEditor::LastActionText(int32_t currentPanel) const {
  // The context in which the command ran is tried first, then the main one, then the current
  // panel's. The order matters when a command has actions in several contexts.
  const char* name = map.ActionName(LastCommandId, LastCommandContext);
  if (!name) name = map.ActionName(LastCommandId, KCTX_MAIN);
  if (!name && currentPanel >= 0) name = map.ActionName(LastCommandId, currentPanel);
  return name ? name : "(unusable)";
}

std::string ChordText(const KeyMap& map, int32_t key) {
  if (key == KEY_NONE) return "NONE";
  std::string s;
  if (key & KEY_CTRL) s += "Ctl+";
  if (key & KEY_ALT) s += "Alt+";
  if (key & KEY_SHIFT) s += "Shift+";
  const char* n = map.KeyName(key & 0xFF);
  return s + (n ? n : "");
}

std::string BindingListText(const KeyMap& map, const std::vector<KeyBinding>& list) {
  if (list.empty()) return "None.\n";
  std::string out;
  for (const KeyBinding& b : list) {
    size_t from = out.size();
    out += b.action ? b.action : "";
    Pad(out, from, 36);
    from = out.size();
    const char* ctx = map.ContextName(b.context);
    out += ctx ? ctx : "";
    Pad(out, from, 20);
    out += ' ';
    out += ChordText(map, b.key);
    out += '\n';
  }
  return out;
}

std::string KeyListingText(const KeyMap& map) {
  std::vector<KeyBinding> cur = Copy(map.bindings);
  std::string out = "Zentrovue Keyboard Map - By Action.\n\n";
  std::vector<KeyBinding> byAction = cur;
  // Names compare without regard to case; chords of the same action then follow by key value.
  std::stable_sort(byAction.begin(), byAction.end(), [](const KeyBinding& a, const KeyBinding& b) {
    const int c = strcasecmp(a.action, b.action);
    return c != 0 ? c < 0 : a.key < b.key;
  });
  out += BindingListText(map, byAction);
  out += "\n\f\n";
  out += "Zentrovue Keyboard Map - By Key.\n\n";
  std::stable_sort(cur.begin(), cur.end(), ByKey);
  out += BindingListText(map, cur);
  out += "\n\f\n";

  // The factory bindings go into a separate table, so the user's map is not changed.
  Tab<KeyBinding> factoryTab;
  map.ResetToFactory(factoryTab);
  std::vector<KeyBinding> factory = Copy(factoryTab);
  std::stable_sort(factory.begin(), factory.end(), ByKey);
  std::vector<KeyBinding> removed, added;
  size_t i = 0, j = 0;
  // A merge of two lists that must both be sorted by ByKey. An entry found only in cur was added,
  // one found only in factory was removed. If neither sorts first, key and context are equal, and
  // a different action puts the chord in both lists: factory X replaced by Y gives X removed and Y
  // added.
  while (i < cur.size() && j < factory.size()) {
    if (ByKey(cur[i], factory[j])) {
      added.push_back(cur[i++]);
    } else if (ByKey(factory[j], cur[i])) {
      removed.push_back(factory[j++]);
    } else {
      if (std::strcmp(cur[i].action, factory[j].action) != 0) {
        added.push_back(cur[i]);
        removed.push_back(factory[j]);
      }
      ++i, ++j;
    }
  }
  // One list has run out, so what is left in the other has no counterpart.
  for (; i < cur.size(); ++i) added.push_back(cur[i]);
  for (; j < factory.size(); ++j) removed.push_back(factory[j]);
  out += "\nKeys mappings removed from factory settings:\n";
  out += BindingListText(map, removed);
  out += "Keys mappings added to factory settings:\n";
  out += BindingListText(map, added);
  out += "\n\f\n";

  out += "Available commands:\n";
  struct Row {
    std::string ctx, name;
  };
  std::vector<Row> rows;
  for (int32_t k = 0; k < map.actions.Count(); ++k) {
    const char* c = map.ContextName(map.actions[k].context);
    rows.push_back({c ? c : "", map.actions[k].name});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.ctx != b.ctx ? a.ctx < b.ctx : a.name < b.name; });
  for (const Row& r : rows) {
    const size_t from = out.size();
    out += r.ctx;
    Pad(out, from, 20);
    out += r.name;
    out += '\n';
  }
  return out;
}

std::string KeyListingPath() { return FolderFile(UserFolder, "keylisting.txt"); }

bool WriteKeyListingFile(const KeyMap& map, std::string& path) {
  // The path is set before the file is opened, so the caller can name it even on failure.
  path = KeyListingPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const std::string text = KeyListingText(map);
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts because buffered text may fail to reach the disk only then.
  return std::fclose(f) == 0 && ok;
}
