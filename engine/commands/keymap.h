// The keyboard map: key chords bound to named actions per keyboard context,
// read from the factory bindings and the user's key file, written back by the
// editor, and looked up for every key press.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "foundation/tab.h"

class SceneDoc;

// Key value: virtual-key code in bits 0-7 plus modifier bits; -1 is no key.
enum : int32_t { KEY_SHIFT = 0x100, KEY_CTRL = 0x200, KEY_ALT = 0x400, KEY_NONE = -1 };

// Keyboard contexts: the main window, the view windows; 0 and above are panels.
enum : int32_t {
  KCTX_MAIN = -1,
  KCTX_CAMERA = -2,
  KCTX_VIEWPORT = -3,
  KCTX_PERSPECTIVE = -4,
  KCTX_GRAPH = -5,
  KCTX_EAGLEI = -6,
  KCTX_PHASEVIEW = -7,
  KCTX_SOLVEROUT = -8,
  KCTX_AXISCTL = -9,
  KCTX_KURVES = -10,
};

struct KeyContext {
  int32_t id;
  const char* name;
};

struct KeyAction {
  const char* name;
  int32_t command;  // -1 "NONE"; -2 only while script actions are refreshed
  int32_t context;
};

struct KeyBinding {
  int32_t key;
  const char* action;  // the text held by the action table
  int32_t context;
};

struct KeyNameEntry {
  int32_t code;
  const char* name;
};

// Menu names of the exporter, importer and script menus, in menu order.
struct ScriptMenuNames {
  std::vector<std::string> exporters, importers, scripts;
};

// One record of the key file.
struct KeyFileRecord {
  int32_t modifiers;   // key value >> 8
  std::string key;     // key name
  std::string action;  // action name
};

// Parses key-file text. Blank lines are skipped; every other line must hold
// the hexadecimal modifier bits, a key name and an action name. Answers 0 with
// the records, or the number of the first line that cannot be read (records
// then holds nothing).
int32_t ParseKeyFile(const char* text, std::vector<KeyFileRecord>& records);

// What a key press should do (see KeyMap::Resolve).
enum class KeyRoute {
  Pass,            // not the map's: translate and dispatch as usual
  Swallow,         // consumed, nothing happens
  Beep,            // consumed with a beep
  ControlCommand,  // consumed: the dialog-command executor runs the command
  Window,          // consumed: WM_COMMAND to the window the key was sent to
  CamView,         // consumed: WM_COMMAND to the camera view of the active object
  PanelButton,     // consumed: click the current panel's button (beep when disabled)
};

struct KeyDispatch {
  KeyRoute route = KeyRoute::Pass;
  int32_t command = 0;
  int32_t context = KCTX_MAIN;
  const char* action = nullptr;
};

// The state of the program at a key press, gathered by the user interface.
struct KeyPress {
  const char* windowClass = "";  // class of the window the key was sent to
  int32_t code = 0;              // virtual-key code
  bool shift = false, ctrl = false, alt = false;
  bool mouseCaptured = false;    // some window has the mouse capture
  bool mainDisabled = false;     // a modal dialog is up
  int32_t currentPanel = -1;     // the document's current panel, -1 none
  bool camViewOfActive = false;  // a camera view shows the active object
};

// What loading the key file did.
struct KeyLoadResult {
  bool fileRead = false;   // the key file was read and applied
  bool wroteFile = false;  // the file was missing and the factory map was written
  int32_t badLine = 0;     // first line that cannot be read (factory map kept)
};

class KeyMap {
 public:
  SceneDoc* doc = nullptr;
  Tab<KeyBinding> bindings;
  Tab<KeyAction> actions;       // sorted by name without regard to case
  Tab<KeyContext> contexts;     // in registration order
  Tab<KeyNameEntry> keyNames;   // sorted by name in byte order

  // Builds the map: contexts, key names, actions (with the script actions of
  // menus, when given), the factory bindings, then the key file at iniPath.
  // A missing file gets the factory map written; a file that cannot be read
  // or has a malformed line is reported and the factory bindings are kept.
  KeyLoadResult Load(const char* iniPath, const ScriptMenuNames* menus = nullptr);
  // The key file's path in the user folder.
  static std::string IniPath();

  void Bind(int32_t key, const char* name);
  // Writes the bindings as key-file text through a temporary file and a
  // rename; false (the old file untouched) when it cannot be written.
  bool Save(const char* path) const;
  void ResetToFactory(Tab<KeyBinding>& list) const;

  const char* FindBinding(int32_t key, int32_t context) const;
  const char* KeyName(int32_t code) const;
  // Code of a key name without regard to case; 0 when unknown.
  int32_t KeyCode(const char* name) const;
  const KeyAction* FindAction(const char* name) const;
  int32_t ActionContext(const char* name) const;
  const char* ActionName(int32_t command, int32_t context) const;
  const char* ContextName(int32_t id) const;

  int32_t AddScriptActions(const std::vector<std::string>& menu, const char* suffix, int32_t first);
  int32_t RefreshScriptActions(const std::vector<std::string>& menu, const char* suffix, int32_t first,
                               int32_t end);

  // Decides what a key press does.
  KeyDispatch Resolve(const KeyPress& press) const;

 private:
  const char* KeepName(const std::string& name);
  void SortActions();
  std::deque<std::string> names_;  // texts of script actions; never shrinks
};

extern KeyMap AppKeyMap;

// Last command a window received and that window's keyboard context.
extern int32_t LastCommandId;
extern int32_t LastCommandContext;

// Keyboard context of a window class.
int32_t KeyContextOfClass(const char* windowClass);
// Records the command (low 16 bits of the command word) unless it is the
// command that opens the keyboard-map editor.
void RecordLastCommand(int32_t commandWord, int32_t context);

// The smallest key value below 0x100000 bound to the command's action; 0 when none.
int32_t CommandKey(int32_t command, int32_t context);
// The chord's text ("Ctl+Shift+S"); false and text untouched when unbound.
bool CommandKeyText(int32_t command, int32_t context, Str& out);
// The text of a key value.
void KeyValueText(int32_t key, Str& out);

// Refreshes the script actions of the three script menus.
void RefreshScriptKeyActions(const ScriptMenuNames& menus);
