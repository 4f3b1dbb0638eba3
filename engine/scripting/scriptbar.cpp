/*
 * Reads, edits and writes script bar files, and turns the command titles of their buttons into
 * menu ids. A file has a header line with the bar's name and then one line for each button with a
 * quoted label and a quoted command. The manager loads the listed bars once, when it is built, and
 * its methods then work on the selected bar and button. Each edit changes the bar in memory, and
 * Changed writes the selected bar to its file straight away, so the selection must be right before
 * it is called.
 */
#include "scripting/scriptbar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "commands/cmdids.h"
#include "foundation/safefile.h"
#include "foundation/scriptscan.h"

namespace {

constexpr char kHeader[] = "//TOOLBAR ";
constexpr size_t kMaxLine = 1023;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// "LABEL" "COMMAND", blanks around, anything after ignored.
bool ParseButton(const std::string& line, BarButton& b) {
  size_t i = 0;
  // Each call goes on from where the last one stopped, because i is shared; the label must
  // therefore be read before the command.
  auto quoted = [&](std::string& out) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i >= line.size() || line[i] != '"') return false;
    const size_t end = line.find('"', i + 1);
    // Empty quotes are refused like missing ones, so a line such as "Go" "" is not a button.
    if (end == std::string::npos || end == i + 1) return false;
    out = line.substr(i + 1, end - i - 1);
    i = end + 1;
    return true;
  };
  return quoted(b.label) && quoted(b.command);
}

bool IsComment(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && (Blank(line[i]) || line[i] == '\r' || line[i] == '\n')) ++i;
  return i < line.size() && (line[i] == '#' || line[i] == '/' || line[i] == ';');
}

int32_t FindTitle(const ScriptList& list, const std::string& title, int32_t base, int32_t room, std::string* path,
                  std::string* menuPath) {
  // The id is base plus the position in the list, so the third entry gets base + 2. Untitled
  // entries still use up a position, and room keeps the ids from running past the range of this
  // list. A result of 0 means not found.
  for (int32_t i = 0; i < list.Count() && i < room; ++i) {
    if (!list[i]->title || title != list[i]->title) continue;
    if (path) *path = list[i]->path.Text() ? list[i]->path.Text() : "";
    if (menuPath) *menuPath = list[i]->menuPath.Text() ? list[i]->menuPath.Text() : "";
    return base + i;
  }
  return 0;
}

void AddGroup(std::vector<BarCommand>& out, const ScriptList& list, const char* word) {
  std::vector<BarCommand> group;
  for (int32_t i = 0; i < list.Count(); ++i) {
    if (!list[i]->title) continue;
    BarCommand c;
    c.title = list[i]->title;
    c.display = std::string(word) + "- " + c.title;
    c.commandPath = list[i]->path.Text() ? list[i]->path.Text() : "";
    group.push_back(std::move(c));
  }
  // Each group is sorted on its own before it is appended, so the groups stay in the order in
  // which they were added.
  std::stable_sort(group.begin(), group.end(), [](const BarCommand& a, const BarCommand& b) { return a.display < b.display; });
  out.insert(out.end(), group.begin(), group.end());
}

}  // namespace

std::string MenuPathCaption(const std::string& caption) {
  std::string out;
  // Drops the "&" marks and everything from the tab on: "&Save\tCtrl+S" becomes "Save".
  for (char c : caption) {
    if (c == '\t') break;
    if (c != '&') out.push_back(c);
  }
  return out;
}

// The main menu's own commands and the safe-area list.
bool IsBarMenuId(int32_t id) {
  return (id >= ID_MENU_FIRST && id < ID_MENU_FIRST + 2000) || (id >= IDM_SAFE_AREA_FIRST && id < IDM_SCRIPT_BAR_FIRST);
}

bool ReadScriptBarFile(const std::string& path, ScriptBar& bar, std::vector<std::string>* unknown) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  // The size less one leaves out the terminating zero, so the blank at the end of the header has
  // to match too.
  if (!std::getline(in, line) || line.compare(0, sizeof kHeader - 1, kHeader) != 0) return false;
  size_t i = sizeof kHeader - 1;
  while (i < line.size() && Blank(line[i])) ++i;
  std::string name = line.substr(i);
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
  if (name.empty()) return false;
  ScriptBar b;
  b.name = name;
  b.path = path;
  while (std::getline(in, line)) {
    // Only the first 1023 characters are looked at; a closing quote beyond them is lost and the
    // line no longer counts as a button.
    if (line.size() > kMaxLine) line.resize(kMaxLine);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (IsComment(line)) continue;
    BarButton button;
    if (ParseButton(line, button))
      b.buttons.push_back(std::move(button));
    else if (unknown)
      unknown->push_back(line);
  }
  // The caller's bar is replaced only here, so a file that cannot be opened or has a bad header
  // leaves it as it was.
  bar = std::move(b);
  return true;
}

std::string ScriptBarText(const ScriptBar& bar) {
  std::string s = kHeader + bar.name + "\n";
  for (const BarButton& b : bar.buttons) s += "\"" + b.label + "\" \"" + b.command + "\"\n";
  return s;
}

bool WriteScriptBarFile(const ScriptBar& bar) {
  SafeFileWriter w;
  FILE* f = w.Open(bar.path.c_str());
  if (!f) return false;
  const std::string text = ScriptBarText(bar);
  // Commit is reached only when every byte was written; a short write returns before it.
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
  return w.Commit();
}

int32_t ResolveBarCommand(const std::string& command, const std::vector<MenuCommandPath>& menu,
                          std::string* scriptPath, std::string* menuPath) {
  // Cleared first, so both stay empty when the command is a menu item or is not found.
  if (scriptPath) scriptPath->clear();
  if (menuPath) menuPath->clear();
  if (command.empty()) return 0;
  // The order decides when a title is in several lists: importers come first, then tools,
  // exporters and bars, and the menu is tried last.
  const struct {
    const ScriptList& list;
    int32_t base, room;
  } lists[] = {{ImporterScriptList, ID_IMPORTER_BASE, kScriptIdRoom},
               {ToolScriptList, ID_SCRIPT_BASE, kScriptIdRoom},
               {ExporterScriptList, ID_EXPORTER_BASE, kScriptIdRoom},
               {ScriptBarList, ID_SCRIPTBAR_BASE, kScriptBarIdRoom}};
  for (const auto& l : lists)
    if (const int32_t id = FindTitle(l.list, command, l.base, l.room, scriptPath, menuPath)) return id;
  for (const MenuCommandPath& m : menu)
    if (m.path == command && IsBarMenuId(m.id)) return m.id;
  return 0;
}

std::vector<BarCommand> BarCommandList(const std::vector<MenuCommandPath>& menu) {
  std::vector<BarCommand> out;
  AddGroup(out, ToolScriptList, "Tool");
  AddGroup(out, ScriptBarList, "Bar");
  AddGroup(out, ExporterScriptList, "Exp");
  AddGroup(out, ImporterScriptList, "Imp");
  std::vector<BarCommand> items;
  for (const MenuCommandPath& m : menu) {
    if (!IsBarMenuId(m.id)) continue;
    // Menu items have no script file, so "[menu]" stands in place of the path.
    items.push_back({m.path, "Menu- " + m.path, "[menu]"});
  }
  std::stable_sort(items.begin(), items.end(), [](const BarCommand& a, const BarCommand& b) { return a.display < b.display; });
  out.insert(out.end(), items.begin(), items.end());
  return out;
}

// ---- the manager

ScriptBarManager::ScriptBarManager(ScriptBarUi& ui, const std::vector<MenuCommandPath>& menu)
    : commands(BarCommandList(menu)), ui_(ui) {
  for (int32_t i = 0; i < ScriptBarList.Count(); ++i) {
    ScriptBar b;
    std::vector<std::string> unknown;
    // A file that cannot be read is left out, so a position in bars may differ from the one in
    // ScriptBarList.
    if (!ReadScriptBarFile(ScriptBarList[i]->path.Text() ? ScriptBarList[i]->path.Text() : "", b, &unknown)) continue;
    for (const std::string& l : unknown) ui_.UnknownLine(l);
    for (BarButton& button : b.buttons) {
      for (const BarCommand& c : commands)
        if (c.title == button.command) {
          // The first command with the same title supplies the path; the button itself is kept
          // even when no command matches.
          button.commandPath = c.commandPath;
          break;
        }
    }
    bars.push_back(std::move(b));
  }
  selectedBar = bars.empty() ? -1 : 0;
}

// The pointer leads into the bars vector, so it no longer holds once a bar is added or erased.
// Null means that no bar is selected.
ScriptBar* ScriptBarManager::Bar() {
  return selectedBar >= 0 && selectedBar < static_cast<int32_t>(bars.size()) ? &bars[selectedBar] : nullptr;
}

void ScriptBarManager::SelectBar(int32_t k) {
  selectedBar = k >= 0 && k < static_cast<int32_t>(bars.size()) ? k : -1;
  // A button index belongs to one bar, so changing the bar drops it.
  selectedButton = -1;
}

void ScriptBarManager::SelectButton(int32_t k) {
  const ScriptBar* b = selectedBar >= 0 && selectedBar < static_cast<int32_t>(bars.size()) ? &bars[selectedBar] : nullptr;
  selectedButton = b && k >= 0 && k < static_cast<int32_t>(b->buttons.size()) ? k : -1;
}

int32_t ScriptBarManager::SelectedCommand() const {
  if (selectedBar < 0 || selectedBar >= static_cast<int32_t>(bars.size())) return -1;
  const ScriptBar& b = bars[selectedBar];
  if (selectedButton < 0 || selectedButton >= static_cast<int32_t>(b.buttons.size())) return -1;
  // The link is the title, not an index, so a button whose command is no longer listed gives -1.
  for (size_t i = 0; i < commands.size(); ++i)
    if (commands[i].title == b.buttons[selectedButton].command) return static_cast<int32_t>(i);
  return -1;
}

void ScriptBarManager::Changed(bool reopen) {
  ScriptBar* b = Bar();
  if (!b) return;
  // A failed write only warns; the change stays in memory and goes out with the next write that
  // succeeds.
  if (!WriteScriptBarFile(*b)) ui_.Warn("Error: could not write file. Save elsewhere");
  if (reopen) ui_.ReopenBar(*b);
}

bool ScriptBarManager::AskNewBar(const std::string& proposed, ScriptBar& out) {
  std::string name = proposed;
  if (!ui_.AskName(name)) return false;
  const Str user = UserScriptFolder();
  std::string folder = user.Text() ? user.Text() : "";
  // The result is ignored because the folder usually exists already.
  if (!folder.empty()) ::mkdir(folder.c_str(), 0777);
  std::string path = name;
  if (!ui_.AskBarFile(folder, path)) return false;
  // out is filled only after both questions were answered, so cancelling either leaves it
  // unchanged.
  out.name = name;
  out.path = path;
  return true;
}

void ScriptBarManager::AppendBar(ScriptBar&& b) {
  bars.push_back(std::move(b));
  // The new bar must be selected before Changed, which writes whichever bar is selected.
  selectedBar = static_cast<int32_t>(bars.size()) - 1;
  selectedButton = -1;
  Changed(false);
  ui_.BarsChanged();
}

bool ScriptBarManager::New() {
  ScriptBar b;
  if (!AskNewBar("", b)) return false;
  AppendBar(std::move(b));
  return true;
}

bool ScriptBarManager::SaveAs() {
  ScriptBar* cur = Bar();
  if (!cur) return false;
  ScriptBar b;
  if (!AskNewBar(cur->name + " Copy", b)) return false;
  // Copied before AppendBar, whose push_back can move the bars and which also changes the
  // selection.
  b.buttons = Bar()->buttons;
  AppendBar(std::move(b));
  return true;
}

bool ScriptBarManager::Delete() {
  ScriptBar* b = Bar();
  if (!b || !ui_.ConfirmDelete()) return false;
  ::unlink(b->path.c_str());
  // This must follow the unlink, which still needs the path held in the erased bar; b is not valid
  // afterwards.
  bars.erase(bars.begin() + selectedBar);
  selectedBar = selectedButton = -1;
  ui_.BarsChanged();
  return true;
}

bool ScriptBarManager::ChangeName() {
  ScriptBar* b = Bar();
  if (!b) return false;
  std::string name = b->name;
  if (!ui_.AskName(name)) return false;
  // The old name is kept because the window is found by it after the bar already has the new one.
  // The file keeps its path; only its header line changes.
  const std::string old = b->name;
  b->name = name;
  Changed(false);
  ui_.RenameBarWindow(old, name);
  ui_.BarsChanged();
  return true;
}

bool ScriptBarManager::RenameButton() {
  ScriptBar* b = Bar();
  if (!b || selectedButton < 0 || selectedButton >= static_cast<int32_t>(b->buttons.size())) return false;
  std::string label = b->buttons[selectedButton].label;
  if (!ui_.AskName(label)) return false;
  b->buttons[selectedButton].label = label;
  Changed(true);
  ui_.BarsChanged();
  return true;
}

bool ScriptBarManager::MoveUp() {
  ScriptBar* b = Bar();
  // Below 1 covers both no selection (-1) and the first button (0), which has nothing above it.
  if (!b || selectedButton < 1 || selectedButton >= static_cast<int32_t>(b->buttons.size())) return false;
  std::swap(b->buttons[selectedButton], b->buttons[selectedButton - 1]);
  // The selection follows the moved button, so repeated calls carry the same button further up.
  --selectedButton;
  Changed(true);
  return true;
}

bool ScriptBarManager::MoveDown() {
  ScriptBar* b = Bar();
  // With three buttons, index 2 is refused because 2 + 1 reaches the size.
  if (!b || selectedButton < 0 || selectedButton + 1 >= static_cast<int32_t>(b->buttons.size())) return false;
  std::swap(b->buttons[selectedButton], b->buttons[selectedButton + 1]);
  ++selectedButton;
  Changed(true);
  return true;
}

bool ScriptBarManager::Remove() {
  ScriptBar* b = Bar();
  if (!b || selectedButton < 0 || selectedButton >= static_cast<int32_t>(b->buttons.size())) return false;
  b->buttons.erase(b->buttons.begin() + selectedButton);
  // With nothing selected, a second call does nothing until a button is chosen again.
  selectedButton = -1;
  Changed(true);
  return true;
}

bool ScriptBarManager::Add(int32_t command) {
  ScriptBar* b = Bar();
  if (!b || command < 0 || command >= static_cast<int32_t>(commands.size())) return false;
  const BarCommand& c = commands[command];
  // The proposed label is what follows the first "|", so "File|Open" proposes "Open"; the button's
  // command keeps the full title, which the lookups compare.
  const size_t bar = c.title.find('|');
  std::string label = bar == std::string::npos ? c.title : c.title.substr(bar + 1);
  if (!ui_.AskName(label)) return false;
  b = Bar();
  b->buttons.push_back({label, c.title, c.commandPath});
  selectedButton = static_cast<int32_t>(b->buttons.size()) - 1;
  Changed(true);
  return true;
}
