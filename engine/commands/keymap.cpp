/*
 * Builds the table that turns key chords into named actions, saves it as text and answers what a
 * key press should do. Load fills the contexts, key names and actions first, then the factory
 * bindings, and lays the records of the user's key file over them through Bind. A binding refers
 * to its action by name, so Resolve goes from chord to name and from name to command and context.
 * The free functions near the end share AppKeyMap, whose script actions can be refreshed without a
 * new Load.
 */
#include "commands/keymap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/cmdids.h"
#include "foundation/fileutil.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "commands/keyacts.h"

KeyMap AppKeyMap;
int32_t LastCommandId = 0;
int32_t LastCommandContext = 0;

namespace {

const char kTitle[] = "Zentrovue";
constexpr size_t kMaxKeyName = 127;
constexpr size_t kMaxActionName = 1023;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares lowercased bytes, ASCII letters only, so the order does not depend on the locale. The
// bytes are taken as unsigned, which puts those from 0x80 up after ASCII. A text that is the start
// of a longer one sorts first, because its terminating zero is the smaller byte.
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(Lower(*a)), y = static_cast<unsigned char>(Lower(*b));
    if (x != y || x == 0) return x < y ? -1 : x > y ? 1 : 0;
  }
}

bool EqualNoCase(const char* a, const char* b) { return CompareNoCase(a, b) == 0; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One line of the key file; false when it does not hold the three fields.
bool ParseKeyLine(const char* p, const char* end, KeyFileRecord& rec) {
  while (p < end && IsSpace(*p)) ++p;
  int32_t mods = 0;
  int digits = 0;
  for (; p < end && HexDigit(*p) >= 0; ++p) {
    // Five hex digits are 20 bits, so after Load shifts them left by 8 the key value still fits a
    // positive int32_t.
    if (++digits > 5) return false;
    mods = mods * 16 + HexDigit(*p);
  }
  // The modifier digits must end at white space: "3 S Save" is accepted, "3S Save" is not.
  if (digits == 0 || p == end || !IsSpace(*p)) return false;
  while (p < end && IsSpace(*p)) ++p;
  const char* key = p;
  while (p < end && !IsSpace(*p)) ++p;
  if (p == key || static_cast<size_t>(p - key) > kMaxKeyName) return false;
  rec.key.assign(key, p);
  while (p < end && IsSpace(*p)) ++p;
  while (end > p && end[-1] == '\r') --end;
  // The action is the rest of the line and may contain spaces, which a key name cannot. The
  // carriage return of a CRLF line has been cut off above; left on, it would become part of the
  // name and match no action.
  if (p == end || static_cast<size_t>(end - p) > kMaxActionName) return false;
  rec.action.assign(p, end);
  rec.modifiers = mods;
  return true;
}

void ShowBox(int32_t type, const char* text) { UiMessageBox(kTitle, text, type); }

}  // namespace

int32_t ParseKeyFile(const char* text, std::vector<KeyFileRecord>& records) {
  records.clear();
  if (!text) return 0;
  int32_t line = 0;
  for (const char* p = text; *p;) {
    const char* eol = std::strchr(p, '\n');
    const char* end = eol ? eol : p + std::strlen(p);
    ++line;
    const char* q = p;
    while (q < end && IsSpace(*q)) ++q;
    if (q < end) {
      KeyFileRecord rec;
      if (!ParseKeyLine(p, end, rec)) {
        // One bad line voids the whole file, so a caller cannot apply half a map. Lines count from
        // 1, blank ones included, which leaves 0 free to mean success.
        records.clear();
        return line;
      }
      records.push_back(std::move(rec));
    }
    p = eol ? eol + 1 : end;
  }
  return 0;
}

// Actions and bindings hold bare pointers to these texts. Appending to a deque does not move its
// elements, so earlier pointers stay good; a vector could move short strings, whose characters lie
// inside the string object.
const char* KeyMap::KeepName(const std::string& name) {
  names_.push_back(name);
  return names_.back().c_str();
}

void KeyMap::SortActions() {
  std::stable_sort(actions.Data(), actions.Data() + actions.Count(),
                   [](const KeyAction& a, const KeyAction& b) { return CompareNoCase(a.name, b.name) < 0; });
}

std::string KeyMap::IniPath() { return FolderFile(UserFolder, "keybd14.ini"); }

// The action table must be complete before ResetToFactory and Bind run, since both look names up
// in it. The file's records change the factory map instead of replacing it, so a factory chord
// that no record touches keeps its binding. A null iniPath stops after the factory bindings.
KeyLoadResult KeyMap::Load(const char* iniPath, const ScriptMenuNames* menus) {
  KeyLoadResult result;
  contexts.Clear();
  for (int32_t i = 0; i < kKeyContextCount; ++i) contexts.Append({kKeyContextTable[i].id, kKeyContextTable[i].name});

  keyNames.Clear();
  for (int32_t i = 0; i < kKeyNameCount; ++i) keyNames.Append({kKeyNameTable[i].code, kKeyNameTable[i].name});
  std::stable_sort(keyNames.Data(), keyNames.Data() + keyNames.Count(),
                   [](const KeyNameEntry& a, const KeyNameEntry& b) { return std::strcmp(a.name, b.name) < 0; });

  actions.Clear();
  for (int32_t i = 0; i < kKeyActionCount; ++i) {
    const KeyActionRow& r = kKeyActionTable[i];
    actions.Append({r.name, r.command, r.context});
  }
  if (menus) {
    AddScriptActions(menus->exporters, "Exporter", 52000);
    AddScriptActions(menus->importers, "Importer", 53000);
    AddScriptActions(menus->scripts, "Script", 54000);
  }
  SortActions();
  // The sort ignores case, so names that differ only in case are neighbours here. Duplicates are
  // reported but stay in the table; FindAction answers the first, and the stable sort keeps that
  // the one registered first.
  for (int32_t i = 1; i < actions.Count(); ++i) {
    const KeyAction& later = actions[i];
    const KeyAction& earlier = actions[i - 1];
    if (!EqualNoCase(later.name, earlier.name)) continue;
    Str text;
    text.Format("dup action names %s and %s id(%d,%d) ctx(%d,%d)", later.name, earlier.name, later.command,
                earlier.command, later.context, earlier.context);
    ShowBox(UIB_OK, text.Text());
  }

  ResetToFactory(bindings);
  if (!iniPath) return result;

  struct stat st;
  // Only a file known to be missing is written. Other stat failures go on to the read below, so a
  // file that exists but cannot be reached is not replaced by the factory map.
  if (stat(iniPath, &st) != 0 && errno == ENOENT) {
    result.wroteFile = Save(iniPath);
    return result;
  }
  int64_t size = 0;
  char* text = ReadTextFile(iniPath, &size);
  if (!text) {
    // Empty is fine; anything else that cannot be read keeps the factory map
    // and the file as it is.
    if (stat(iniPath, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
      result.fileRead = true;
      return result;
    }
    Str msg;
    msg.Format("The keyboard map %s cannot be read; the factory key bindings are used.", iniPath);
    ShowBox(UII_WARNING | UIB_OK, msg.Text());
    return result;
  }
  std::vector<KeyFileRecord> records;
  const int32_t bad = ParseKeyFile(text, records);
  // The records own copies of their text, so the buffer can go before they are applied.
  std::free(text);
  if (bad) {
    result.badLine = bad;
    Str msg;
    msg.Format("The keyboard map %s cannot be read at line %d; the factory key bindings are used.", iniPath, bad);
    ShowBox(UII_WARNING | UIB_OK, msg.Text());
    return result;
  }
  for (const KeyFileRecord& rec : records) {
    // This old name is translated before the lookup, whereas the rename table in Bind is consulted
    // only for a name that matches no action.
    const char* name = rec.action == "Image Preparation" ? "Image Preprocessor" : rec.action.c_str();
    // Rebuilds the key value that Save split up: modifiers 3 and a key of code 0x53 give 0x353,
    // which is Ctrl and Shift with that key.
    Bind((rec.modifiers << 8) + KeyCode(rec.key.c_str()), name);
  }
  result.fileRead = true;
  return result;
}

// Sets, replaces or removes one binding. The context comes from the action, so the same chord can
// be bound once in each of several contexts. An action whose command is -1 removes the chord's
// binding in that action's context; a name that is not found is reported and takes the same path
// with the main context.
void KeyMap::Bind(int32_t key, const char* name) {
  const KeyAction* action = FindAction(name);
  if (!action) {
    for (int32_t i = 0; i < kKeyRenameCount; ++i) {
      if (EqualNoCase(kKeyRenameTable[i].oldName, name)) {
        action = FindAction(kKeyRenameTable[i].newName);
        break;
      }
    }
  }
  int32_t command = -1, context = KCTX_MAIN;
  const char* actionName = nullptr;
  if (action) {
    command = action->command;
    context = action->context;
    // The table's own text is stored, not the caller's: names from the key file die with the
    // records at the end of Load, and CommandKey expects the table's spelling.
    actionName = action->name;
  } else {
    Str msg;
    msg.Format("Keyboard action '%s' not found, likely obsolete. Edit/Edit Keyboard Map then click Save to clear.",
               name);
    ShowBox(UII_ERROR | UIB_OK, msg.Text());
  }
  for (int32_t i = 0; i < bindings.Count(); ++i) {
    KeyBinding& b = bindings[i];
    if (b.key != key || b.context != context) continue;
    if (command >= 0) {
      b.action = actionName;
    } else {
      // Closes the gap and keeps the order of the rest. With 5 bindings and i = 3 one entry moves;
      // for the last entry the length is zero.
      std::memmove(&bindings[i], bindings.Data() + i + 1, sizeof(KeyBinding) * (bindings.Count() - i - 1));
      bindings.SetCount(bindings.Count() - 1);
    }
    return;
  }
  if (command != -1) bindings.Append({key, actionName, context});
}

// The text goes to a temporary file beside the target, which is renamed over it only after each
// write, the flush and the close have succeeded. A full disk therefore costs the temporary file
// and not the user's map.
bool KeyMap::Save(const char* path) const {
  if (!path || !*path) return false;
  const std::string tmp = std::string(path) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (int32_t i = 0; i < bindings.Count() && ok; ++i) {
    const KeyBinding& b = bindings[i];
    // KEY_NONE is -1, so shifting it would yield a large number with the upper bits set; it is
    // written as modifiers 0 and the name NONE instead.
    const unsigned mods = b.key == KEY_NONE ? 0u : static_cast<uint32_t>(b.key) >> 8;
    const char* key = b.key == KEY_NONE ? "NONE" : KeyName(b.key & 0xFF);
    ok = std::fprintf(f, "%4x %s %s\n", mods, key, b.action ? b.action : "NONE") > 0;
  }
  ok = std::fflush(f) == 0 && ok;
  // The call stands left of the && so that the file is closed even after an earlier failure.
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

// Fills the list it is given, so factory bindings can be built without touching the current ones.
// An action missing from the table keeps the factory row's text and falls in the main context.
void KeyMap::ResetToFactory(Tab<KeyBinding>& list) const {
  list.Clear();
  for (int32_t i = 0; i < kKeyFactoryCount; ++i) {
    const KeyFactoryRow& r = kKeyFactoryTable[i];
    const KeyAction* a = FindAction(r.action);
    list.Append({r.key, a ? a->name : r.action, ActionContext(r.action)});
  }
}

const char* KeyMap::FindBinding(int32_t key, int32_t context) const {
  for (int32_t i = 0; i < bindings.Count(); ++i)
    if (bindings[i].key == key && bindings[i].context == context) return bindings[i].action;
  return nullptr;
}

const char* KeyMap::KeyName(int32_t code) const {
  if (code == KEY_NONE) return "NONE";
  for (int32_t i = 0; i < keyNames.Count(); ++i)
    if (keyNames[i].code == code) return keyNames[i].name;
  return "Unknown";
}

int32_t KeyMap::KeyCode(const char* name) const {
  for (int32_t i = 0; i < keyNames.Count(); ++i)
    if (EqualNoCase(keyNames[i].name, name)) return keyNames[i].code;
  return 0;
}

// The result points into the actions table and is good only until that table is appended to,
// sorted or compacted. Keep the name, not the pointer, across such changes.
const KeyAction* KeyMap::FindAction(const char* name) const {
  if (!name) return nullptr;
  for (int32_t i = 0; i < actions.Count(); ++i)
    if (EqualNoCase(actions[i].name, name)) return &actions[i];
  return nullptr;
}

int32_t KeyMap::ActionContext(const char* name) const {
  const KeyAction* a = FindAction(name);
  return a ? a->context : KCTX_MAIN;
}

const char* KeyMap::ActionName(int32_t command, int32_t context) const {
  for (int32_t i = 0; i < actions.Count(); ++i)
    if (actions[i].command == command && actions[i].context == context) return actions[i].name;
  return nullptr;
}

const char* KeyMap::ContextName(int32_t id) const {
  for (int32_t i = 0; i < contexts.Count(); ++i)
    if (contexts[i].id == id) return contexts[i].name;
  ShowBox(UII_WARNING | UIB_OK, "Context # not found");
  return "Main";
}

// Command ids follow the menu order from first: the third exporter gets 52002. The new rows are
// appended unsorted, so the caller has to run SortActions afterwards.
int32_t KeyMap::AddScriptActions(const std::vector<std::string>& menu, const char* suffix, int32_t first) {
  int32_t j = 0;
  for (const std::string& entry : menu) actions.Append({KeepName(entry + " " + suffix), first + j++, KCTX_MAIN});
  return j;
}

// Marks the actions in [first, end) with -2, gives those still in the menu their new ids and drops
// the ones left marked. If the menu goes from A, B to B, C with first 53000, B moves to 53000, C
// is added as 53001, A is removed and the answer is 2. A mere change of menu order renumbers the
// actions but answers 0.
int32_t KeyMap::RefreshScriptActions(const std::vector<std::string>& menu, const char* suffix, int32_t first,
                                     int32_t end) {
  for (int32_t i = 0; i < actions.Count(); ++i)
    if (actions[i].command >= first && actions[i].command < end) actions[i].command = -2;
  int32_t appended = 0, removed = 0, j = 0;
  for (const std::string& entry : menu) {
    const std::string name = entry + " " + suffix;
    KeyAction* a = const_cast<KeyAction*>(FindAction(name.c_str()));
    if (a) {
      a->command = first + j;
    } else {
      actions.Append({KeepName(name), first + j, KCTX_MAIN});
      ++appended;
    }
    ++j;
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < actions.Count(); ++i) {
    if (actions[i].command == -2) {
      ++removed;
      continue;
    }
    actions[kept++] = actions[i];
  }
  actions.SetCount(kept);
  // Dropping rows keeps the sorted order, so a sort is needed only after an append.
  if (appended) SortActions();
  return appended + removed;
}

// Decides without acting: the caller carries out the route. The early returns leave the route at
// Pass, so text fields, lists and the Enter key keep their normal handling.
KeyDispatch KeyMap::Resolve(const KeyPress& press) const {
  KeyDispatch d;
  if (press.mouseCaptured || press.mainDisabled || press.code == 0x0D) return d;
  const char* cls = press.windowClass ? press.windowClass : "";
  if (EqualNoCase(cls, "Edit") || EqualNoCase(cls, "Listbox") || EqualNoCase(cls, "Lister") ||
      std::strcmp(cls, "REdit") == 0)
    return d;
  if (std::strcmp(cls, "AxisCtl") == 0 && (press.code == 0x26 || press.code == 0x28)) return d;
  if (std::strcmp(cls, "SplashPopup") == 0 && press.code == 0x20) return d;

  const int32_t windowContext = KeyContextOfClass(cls);
  const int32_t key =
      press.code + (press.shift ? KEY_SHIFT : 0) + (press.ctrl ? KEY_CTRL : 0) + (press.alt ? KEY_ALT : 0);
  const char* name = nullptr;
  // The most specific context wins: the current panel, then the window the key went to, then the
  // main window. The camera context comes last, as a fallback while a camera view shows the active
  // object.
  if (press.currentPanel >= 0) name = FindBinding(key, press.currentPanel);
  if (!name) name = FindBinding(key, windowContext);
  if (!name) name = FindBinding(key, KCTX_MAIN);
  if (!name && press.camViewOfActive) name = FindBinding(key, KCTX_CAMERA);
  const KeyAction* action = name ? FindAction(name) : nullptr;

  if (!action || action->command < 0) {
    const int32_t c = press.code & 0xFF;
    // Unbound digits and letters beep, except the codes 0x43 and 0x5A, the letters C and Z. Those
    // two and the remaining keys are swallowed silently. Modifiers play no part in this choice.
    const bool beep = (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A && c != 0x43 && c != 0x5A);
    d.route = beep ? KeyRoute::Beep : KeyRoute::Swallow;
    return d;
  }
  d.command = action->command;
  d.context = action->context;
  d.action = action->name;
  const bool accelerator = d.command >= CMD_KEY_FIRST && d.command <= CMD_KEY_LAST;
  if (d.context <= KCTX_VIEWPORT && d.context >= KCTX_KURVES) {
    d.route = accelerator ? KeyRoute::ControlCommand : KeyRoute::Window;
  } else if (d.context == KCTX_CAMERA) {
    // TrackerView shares the camera context but is a different class, so its camera actions go to
    // the camera view of the active object when there is one.
    if (std::strcmp(cls, "CamVu") == 0)
      d.route = accelerator ? KeyRoute::ControlCommand : KeyRoute::Window;
    else
      d.route = press.camViewOfActive ? KeyRoute::CamView : KeyRoute::ControlCommand;
  } else if (d.context < 0) {
    d.route = KeyRoute::ControlCommand;
  } else if (accelerator) {
    d.route = KeyRoute::ControlCommand;
  } else {
    // A panel button can be clicked only while its own panel is the current one.
    d.route = d.context == press.currentPanel ? KeyRoute::PanelButton : KeyRoute::Beep;
  }
  return d;
}

int32_t KeyContextOfClass(const char* cls) {
  static const struct {
    const char* cls;
    int32_t context;
  } kMap[] = {{"CamVu", KCTX_CAMERA},       {"TrackerView", KCTX_CAMERA}, {"Viewport", KCTX_VIEWPORT},
              {"Perspect", KCTX_PERSPECTIVE}, {"Gredit", KCTX_GRAPH},     {"EagleI", KCTX_EAGLEI},
              {"PhaseView", KCTX_PHASEVIEW}, {"SolverOut", KCTX_SOLVEROUT}, {"AxisCtl", KCTX_AXISCTL},
              {"Kurves", KCTX_KURVES}};
  if (!cls) return KCTX_MAIN;
  for (const auto& m : kMap)
    if (std::strcmp(cls, m.cls) == 0) return m.context;
  return KCTX_MAIN;
}

// Opening the editor is itself a command; recording it would overwrite the very command that the
// editor offers to bind.
void RecordLastCommand(int32_t commandWord, int32_t context) {
  const int32_t id = commandWord & 0xFFFF;
  if (id == IDM_EDIT_KEYMGR) return;
  LastCommandId = id;
  LastCommandContext = context;
}

// Picks the lowest key value when an action has several chords, so a plain key (0x53) is preferred
// to the same key with Ctrl (0x253). The range test leaves out KEY_NONE and 0, which is the answer
// for no key.
int32_t CommandKey(int32_t command, int32_t context) {
  const char* name = AppKeyMap.ActionName(command, context);
  if (!name) return 0;
  int32_t best = 0;
  for (int32_t i = 0; i < AppKeyMap.bindings.Count(); ++i) {
    const KeyBinding& b = AppKeyMap.bindings[i];
    if (!b.action || std::strcmp(b.action, name) != 0 || b.key <= 0 || b.key >= 0x100000) continue;
    if (best == 0 || b.key < best) best = b.key;
  }
  return best;
}

// The modifiers appear in a fixed order whatever the bit order: 0x700 plus a key code reads
// Ctl+Alt+Shift+ and the key's name.
void KeyValueText(int32_t key, Str& out) {
  if (key == KEY_NONE) {
    out.Assign("NONE");
    return;
  }
  out.Clear();
  if (key & KEY_CTRL) out.Append("Ctl+");
  if (key & KEY_ALT) out.Append("Alt+");
  if (key & KEY_SHIFT) out.Append("Shift+");
  out.Append(AppKeyMap.KeyName(key & 0xFF));
}

bool CommandKeyText(int32_t command, int32_t context, Str& out) {
  const int32_t key = CommandKey(command, context);
  if (key == 0) return false;
  KeyValueText(key, out);
  return true;
}

// The id bases must match those in Load. Each range ends where the next begins, so refreshing one
// menu leaves the actions of the other two unmarked.
void RefreshScriptKeyActions(const ScriptMenuNames& menus) {
  AppKeyMap.RefreshScriptActions(menus.exporters, "Exporter", 52000, 53000);
  AppKeyMap.RefreshScriptActions(menus.importers, "Importer", 53000, 54000);
  AppKeyMap.RefreshScriptActions(menus.scripts, "Script", 54000, 55000);
}
