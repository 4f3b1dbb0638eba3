// Script bars: ".tbi" files of buttons that run a script or a main-menu
// command, and the model of the Script Bar Manager that edits them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BarButton {
  std::string label, command;
  std::string commandPath;  // the script's file, "[menu]", or empty (not stored)
};

struct ScriptBar {
  std::string name, path;
  std::vector<BarButton> buttons;
};

// A main-menu item: its captions joined by "|" ("File|Import|Shot": every "&"
// removed, each cut at its tab) and its command id.
struct MenuCommandPath {
  std::string path;
  int32_t id = 0;
};
// A caption as it stands in a menu path.
std::string MenuPathCaption(const std::string& caption);
// Items whose ids a bar may send: 40000-41999 and 51100-51199.
bool IsBarMenuId(int32_t id);

// Reads a bar file: false when it cannot be read or its first line is not
// "//TOOLBAR NAME". Lines that are neither comments nor buttons go to unknown
// (a blank line too).
bool ReadScriptBarFile(const std::string& path, ScriptBar& bar, std::vector<std::string>* unknown);
// The file's bytes: "//TOOLBAR NAME\n", then "\"LABEL\" \"COMMAND\"\n" per button.
std::string ScriptBarText(const ScriptBar& bar);
// Writes the file whole through the safe writer; false when it failed.
bool WriteScriptBarFile(const ScriptBar& bar);

// The id a button sends: the title of an importer, tool script, exporter or
// script bar (in that order, exact), else a menu path; 0 when nothing. The
// script's path and menu path go to the outputs when given.
int32_t ResolveBarCommand(const std::string& command, const std::vector<MenuCommandPath>& menu,
                          std::string* scriptPath = nullptr, std::string* menuPath = nullptr);

// One choice of the manager's command list.
struct BarCommand {
  std::string title, display, commandPath;
};
// Tool scripts, script bars, exporters, importers, then the menu items, each
// group sorted by its display text.
std::vector<BarCommand> BarCommandList(const std::vector<MenuCommandPath>& menu);

// What the manager asks of its window.
class ScriptBarUi {
 public:
  virtual ~ScriptBarUi() = default;
  // The name dialog ("Set Name"); false: cancelled.
  virtual bool AskName(std::string& name) = 0;
  // The save picker for a ".tbi" file in folder, proposing name; false: cancelled.
  virtual bool AskBarFile(const std::string& folder, std::string& path) = 0;
  // The delete question; true for OK.
  virtual bool ConfirmDelete() = 0;
  virtual void Warn(const char* text) = 0;
  // A line of a bar file that is neither a comment nor a button.
  virtual void UnknownLine(const std::string& line) = 0;
  // An open window of the bar is closed and opened again (after its file changed).
  virtual void ReopenBar(const ScriptBar& bar) = 0;
  // An open window of the bar named from gets the caption to.
  virtual void RenameBarWindow(const std::string& from, const std::string& to) = 0;
  // The set of bars changed: scan the script folders again, rebuild the menus.
  virtual void BarsChanged() = 0;
};

// The Script Bar Manager's state and its commands.
class ScriptBarManager {
 public:
  // The bars of ScriptBarList that can be read, and the command list.
  ScriptBarManager(ScriptBarUi& ui, const std::vector<MenuCommandPath>& menu);
  std::vector<ScriptBar> bars;
  std::vector<BarCommand> commands;
  int32_t selectedBar = -1, selectedButton = -1;

  void SelectBar(int32_t k);
  void SelectButton(int32_t k);
  // The command list's row of the selected button's command; -1 when none.
  int32_t SelectedCommand() const;
  bool New();
  bool SaveAs();
  bool Delete();
  bool ChangeName();
  bool RenameButton();
  bool MoveUp();
  bool MoveDown();
  bool Remove();
  bool Add(int32_t command);

 private:
  ScriptBar* Bar();
  bool AskNewBar(const std::string& proposed, ScriptBar& out);
  // Appends the bar, selects it, writes its file and says the set changed.
  void AppendBar(ScriptBar&& b);
  void Changed(bool reopen);
  ScriptBarUi& ui_;
};
