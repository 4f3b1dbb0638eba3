/*
 * Checks the table that ties action names to command ids, first as plain data, then through the
 * lookups and finally as a remote client sees it. The fixed counts pin the table's contents, while
 * the names without a window prefix are compared with the texts parsed out of the application's
 * own menu resource. The socket test at the end asks for the same names and ids with verbs, which
 * needs a host set before the client logs in and kept until the connection threads are gone.
 */
#include "listener/menunames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "commands/cmdids.h"
#include "commands/cmdnames.h"
#include "listener/handoff.h"
#include "listener/server.h"
#include "testkit.h"
#include "support/testpaths.h"

namespace {

// A file that cannot be opened gives an empty string, so a wrong source directory first shows up
// as the failed search for the menu's heading in MainMenuTexts.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The main menu's items of gui/app/menus.rc: id name -> texts without "&"
// and without the shortcut after a tab.
std::map<std::string, std::set<std::string>> MainMenuTexts() {
  std::string rc = ReadFile(SourceDir() + "/gui/app/menus.rc");
  const size_t from = rc.find("IDR_MAINMENU MENU"), to = rc.find("IDR_CONTEXTMENUS MENU");
  EXPECT_NE(from, std::string::npos);
  // Cutting at the context menus keeps their items out, since they may give the same id another
  // text.
  rc = rc.substr(from, to - from);
  std::map<std::string, std::set<std::string>> out;
  // Separators and popups have no quoted text followed by an id after MENUITEM, so they do not
  // match. A doubled quote inside the text does not end it.
  const std::regex item(R"re(MENUITEM\s+"((?:[^"]|"")*)"\s*,\s*(\w+))re");
  for (auto it = std::sregex_iterator(rc.begin(), rc.end(), item); it != std::sregex_iterator(); ++it) {
    std::string text = (*it)[1].str(), plain;
    // The resource is read as source text, so the tab is still a backslash and a "t". Without a
    // shortcut, find gives npos and the whole text stays.
    text = text.substr(0, text.find("\\t"));
    // "Save &As" becomes "Save As", while "&&" stands for a real ampersand and leaves one "&".
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&') plain += '&', ++i;
      else if (text[i] != '&') plain += text[i];
    }
    // A set, because one id can stand in the menu under several texts, and a match with one of
    // them is enough.
    out[(*it)[2].str()].insert(plain);
  }
  return out;
}

TEST(MenuNamesTest, TableRowsAndTellingIds) {
  ASSERT_EQ(kMenuNameCount, 1073);
  EXPECT_STREQ(kMenuNames[0].name, "New");
  EXPECT_STREQ(kMenuNames[kMenuNameCount - 1].name, "Any/Custom Layout");
  const std::vector<std::pair<const char*, int32_t>> telling = {
      {"New", 40001},        {"Open", 40002},         {"Save", 40003},           {"Save As", 40004},
      {"About", 40005},      {"Undo", 40008},         {"Redo", 40009},           {"Exit", 40063},
      {"Track/Play", 1057},  {"Any/Camera View", 30028}, {"Any/Rerun most recent script", 51090},
      {"Show Image", 40081}, {"Persp/Show Image", 40081},
  };
  for (const auto& [name, id] : telling) {
    // Counting the hits makes a missing name (0) fail as well as a repeated one (2).
    int32_t found = 0;
    for (int32_t i = 0; i < kMenuNameCount; ++i)
      if (std::strcmp(kMenuNames[i].name, name) == 0) {
        EXPECT_EQ(kMenuNames[i].id, id) << name;
        ++found;
      }
    EXPECT_EQ(found, 1) << name;
  }
  // "Cam/Reset Zoom" twice: the view menu's command, then the key action.
  std::vector<int32_t> resetZoom;
  for (int32_t i = 0; i < kMenuNameCount; ++i) {
    EXPECT_EQ(kMenuNames[i].reserved, 0);
    if (std::strcmp(kMenuNames[i].name, "Cam/Reset Zoom") == 0) resetZoom.push_back(kMenuNames[i].id);
  }
  EXPECT_EQ(resetZoom, (std::vector<int32_t>{40515, 30020}));
}

TEST(MenuNamesTest, SharedIdsAndNamedConstants) {
  std::map<int32_t, int32_t> uses;
  std::set<std::string> names;
  int32_t duplicateNames = 0;
  for (int32_t i = 0; i < kMenuNameCount; ++i) {
    const MenuNameEntry& e = kMenuNames[i];
    ++uses[e.id];
    // insert reports false for a name already seen, which adds 1 here.
    duplicateNames += !names.insert(e.name).second;
    // Every id is a command of the id table, or the script menu's first entry.
    EXPECT_TRUE(CommandIdNameOf(e.id) != nullptr || e.id == IDM_RECENT_SCRIPT_FIRST) << e.name << " " << e.id;
  }
  int32_t shared = 0;
  // Counts ids, not rows: an id used by three rows adds 1.
  for (const auto& [id, n] : uses) shared += n > 1;
  EXPECT_EQ(shared, 138);
  EXPECT_EQ(duplicateNames, 1);  // "Cam/Reset Zoom"
}

// A name without a window prefix is the main menu's item text of its id.
TEST(MenuNamesTest, MainMenuNamesAreTheItemTexts) {
  const auto texts = MainMenuTexts();
  // The part before a slash counts as a window only if it is listed here; a name with another
  // slash is still compared as menu text.
  const std::set<std::string> prefixes = {"Persp", "Cam", "Gred", "3D", "Any", "TimeBar", "Simul", "PhaseView",
                                          "Pane", "GeoHTrack", "Track", "Kurves", "AxisCtl", "3D Obj",
                                          "Planar", "Solve", "Flex", "Summary", "Light", "Feature", "Coord",
                                          "_DO_NOT_USE_", "Roto", "Lens", "Planar2nd", "Morwena",
                                          "GeoHAdvanced", "SolverOut"};
  int32_t checked = 0;
  for (int32_t i = 0; i < kMenuNameCount; ++i) {
    const std::string name = kMenuNames[i].name;
    const size_t slash = name.find('/');
    if (slash != std::string::npos && prefixes.count(name.substr(0, slash))) continue;
    const int32_t id = kMenuNames[i].id;
    if (id < ID_MENU_FIRST || id > IDM_LAST) continue;  // keyboard-only actions
    const char* idName = CommandIdNameOf(id);
    ASSERT_NE(idName, nullptr) << name;
    auto it = texts.find(idName);
    if (it == texts.end()) continue;  // an id of no main-menu item (a view's menu)
    if (name == "Quillan Home") continue;  // the help menu names the site differently
    // The Window menu's items open rooms; the panels' actions keep their names.
    const bool panel = name.size() > 6 && name.compare(name.size() - 6, 6, " Panel") == 0;
    if (panel && std::string(idName).rfind("IDM_WINDOW_", 0) == 0) continue;
    EXPECT_TRUE(it->second.count(name)) << name << " " << idName;
    ++checked;
  }
  // Keeps the test from passing when the skips above, or an empty parse of the menu, leave next to
  // nothing to compare.
  EXPECT_GT(checked, 200);
}

TEST(MenuNamesTest, SortedCopiesAndLookups) {
  const std::vector<MenuNameEntry> byName = MenuNamesByName();
  ASSERT_EQ(byName.size(), 1073u);
  EXPECT_STREQ(byName[0].name, "3-D Panel");
  // Equal neighbours are allowed because "Cam/Reset Zoom" is in the table twice.
  for (size_t i = 1; i < byName.size(); ++i) EXPECT_LE(std::strcmp(byName[i - 1].name, byName[i].name), 0);
  EXPECT_EQ(FindMenuNameIn(byName, "save"), -1);
  EXPECT_EQ(byName[static_cast<size_t>(FindMenuNameIn(byName, "Save"))].id, 40003);
  EXPECT_EQ(FindMenuNameIn(byName, nullptr), -1);
  const std::vector<std::pair<int32_t, const char*>> ids = {{40001, "New"}, {1057, nullptr}, {12345, nullptr}};
  EXPECT_STREQ(MenuNameById(40001), "New");
  EXPECT_EQ(MenuNameById(12345), nullptr);
  // A shared id names one of its rows.
  const std::string show = MenuNameById(40081);
  EXPECT_TRUE(show == "Show Image" || show == "Persp/Show Image") << show;
}

// The verbs over a real socket.
TEST(MenuNamesVerbTest, FindAndNameActions) {
  ListenerQueueHost host;
  SetListenerHost(&host);
  {
    listener_test::Client c;
    ASSERT_TRUE(c.Login());
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"Save\" FINDACTIONID1 RETRIEVE1", "40003 \r\n"},
        {"\"save\" FINDACTIONID1 RETRIEVE1", "-1 \r\n"},
        {"40001 FINDACTIONBYID1", "\"New\" \r\n"},
        {"12345 FINDACTIONBYID1", "\"(unknown)\" \r\n"},
        {"0 NTHACTIONNAME1", "\"3-D Panel\" \r\n"},
        {"1073 NTHACTIONNAME1", "\"\" \r\n"},
        {"-1 NTHACTIONNAME1", "\"\" \r\n"},
    };
    // Row 1073 is one past the last, and like -1 it answers an empty name rather than an error.
    for (const auto& [ask, reply] : cases) EXPECT_EQ(c.Ask(ask), reply) << ask;
    const std::string zoom = c.Ask("\"Cam/Reset Zoom\" FINDACTIONID1 RETRIEVE1");
    EXPECT_TRUE(zoom == "40515 \r\n" || zoom == "30020 \r\n") << zoom;
    c.Close();
    // The host is a local object, so the connection threads have to end before it is unset and
    // destroyed.
    EXPECT_TRUE(listener_test::WaitFor([] { return ListenerConnectionThreads() == 0; }));
  }
  SetListenerHost(nullptr);
}

}  // namespace
