/*
 * Keeps the table of named view layouts and turns the chosen one into live panes with windows.
 * Layout text from the user folder, the program folder or the built-in copy, or nodes in the
 * scene, fills one LayoutTable shared by all documents, while each document has its own
 * ViewAreaState with its live panes. CreateLayoutViews copies panes from the table into the live
 * list and StoreCurrentPanes copies them back, so a change to live panes reaches the table only if
 * it is stored before the current index moves on. Windows and redraws go through the pane and view
 * hooks.
 */
#include "shell/layouts.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "commands/cmdids.h"
#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "foundation/errlog.h"
#include "shell/rooms.h"
#include "foundation/hookslot.h"
#include "viewmodel/base/uistate.h"
#include "commands/menucmd.h"

// Layouts are referred to by position: currentLayout of a document and live_layout of its view
// area are indexes into this table. Appending leaves them valid. Clearing or erasing must go
// together with ForgetLiveOrigin, or StoreCurrentPanes could write live panes into a layout they
// were not made from.
std::vector<ViewLayout> LayoutTable;

namespace {

ViewHooks headlessViewHooks;
// Points at the headless object from the start, so CurrentViewHooks can be dereferenced before
// SetViewHooks is ever called; paneHooks works the same way.
ViewHooks* viewHooks = &headlessViewHooks;
PaneHooks headlessPaneHooks;
PaneHooks* paneHooks = &headlessPaneHooks;

// Row n describes kind n: KindInfo indexes the table by kind, and the KindFrom lookups return the
// row number as the kind. The first string is the key written to layout files and scenes, so
// renaming one makes stored panes fall back to a default kind. A command of 0 means that no menu
// command selects the kind.
const ViewKindInfo kKinds[VKIND_COUNT] = {
    {"cam", "Camera", "CamVu", 0, false, IDM_PANE_CAMERA},
    {"top", "Top", "Viewport", 1, true, IDM_PANE_TOP},
    {"bottom", "Bottom", "Viewport", 2, true, IDM_PANE_BOTTOM},
    {"left", "Left", "Viewport", 3, true, IDM_PANE_LEFT},
    {"right", "Right", "Viewport", 4, true, IDM_PANE_RIGHT},
    {"front", "Front", "Viewport", 5, true, IDM_PANE_FRONT},
    {"back", "Back", "Viewport", 6, true, IDM_PANE_BACK},
    {"trkgrph", "Tracker Graph", "TrackerGraph", -1, false, 0},
    {"objgrph", "Object Graph", "ObjectGraph", -1, false, 0},
    {"bargrph", "Lifetimes", "BarGraph", -1, false, 0},
    {"axisctl", "Axis Control", "AxisCtl", -1, false, IDM_PANE_AXIS_CONTROL},
    {"gredit", "Graph Editor", "Gredit", 0, false, IDM_PANE_GRAPH_EDITOR},
    {"simul", "DozovEvidu", "Simul", 0, false, IDM_PANE_DOZOVEVIDU},
    {"perspect", "Perspective", "Perspect", 13, true, IDM_PANE_PERSPECTIVE},
    {"perspB", "Perspective B", "Perspect", 14, true, IDM_PANE_PERSPECTIVE_B},
    {"perspC", "Perspective C", "Perspect", 15, true, IDM_PANE_PERSPECTIVE_C},
    {"perspD", "Perspective D", "Perspect", 16, true, IDM_PANE_PERSPECTIVE_D},
    {"phase", "Phase View", "PhaseView", -1, false, IDM_PANE_PHASE_VIEW},
    {"solveout", "Solve Out", "SolverOut", -1, false, IDM_PANE_SOLVE_OUT_VIEW},
    {"camB", "Camera B", "CamVu", 1, false, IDM_PANE_CAMERA_B},
    {"camL", "LCamera", "CamVu", 2, false, IDM_PANE_LCAMERA},
    {"camR", "RCamera", "CamVu", 3, false, IDM_PANE_RCAMERA},
    {"simulO", "Other DozovEvidu", "Simul", 1, false, IDM_PANE_OTHER_DOZOVEVIDU},
    {"simulL", "LDozovEvidu", "Simul", 2, false, IDM_PANE_LDOZOVEVIDU},
    {"simulR", "RDozovEvidu", "Simul", 3, false, IDM_PANE_RDOZOVEVIDU},
    {"hierview", "Hierarchy View", "HierView", -1, false, IDM_PANE_HIERARCHY_VIEW},
    {"splash", "Splash", "SplashPopup", -1, false, IDM_PANE_SPLASH},
};

// The shipped layout14.ini, byte for byte.
const char kFactoryText[] =
    "4 Quad\n"
    "    cam 0 0 0.5 0.5\n"
    "    perspect 0.5 0 1 0.5\n"
    "    top 0 0.5 0.5 1\n"
    "    front 0.5 0.5 1 1\n"
    "1 Camera\n"
    "    cam 0 0 1 1\n"
    "1 Perspective\n"
    "    perspect 0 0 1 1\n"
    "2 Camera Perspective\n"
    "    cam 0 0 0.5 1\n"
    "    perspect 0.5 0 1 1\n"
    "1 Graph Editor\n"
    "    gredit 0 0 1 1\n"
    "2 Camera Graph\n"
    "    cam 0 0 1 0.6\n"
    "    gredit 0 0.6 1 1\n"
    "2 Solver Output\n"
    "    cam 0 0 0.65 1\n"
    "    solveout 0.65 0 1 1\n"
    "3 Phase Editor\n"
    "    phase 0 0 0.6 1\n"
    "    cam 0.6 0 1 0.5\n"
    "    perspect 0.6 0.5 1 1\n"
    "2 Constrained Pts\n"
    "    cam 0 0 0.65 1\n"
    "    axisctl 0.65 0 1 1\n"
    "3 Hierarchy\n"
    "    hierview 0 0 0.3 1\n"
    "    cam 0.3 0 1 0.5\n"
    "    perspect 0.3 0.5 1 1\n"
    "2 Stereo\n"
    "    camL 0 0 0.5 1\n"
    "    camR 0.5 0 1 1\n"
    "1 Top\n"
    "    top 0 0 1 1\n"
    "1 Bottom\n"
    "    bottom 0 0 1 1\n"
    "1 Left\n"
    "    left 0 0 1 1\n"
    "1 Right\n"
    "    right 0 0 1 1\n"
    "1 Front\n"
    "    front 0 0 1 1\n"
    "1 Back\n"
    "    back 0 0 1 1\n"
    "1 Tracker Graph\n"
    "    trkgrph 0 0 1 1\n"
    "1 Object Graph\n"
    "    objgrph 0 0 1 1\n"
    "1 Lifetimes\n"
    "    bargrph 0 0 1 1\n"
    "1 Axis Control\n"
    "    axisctl 0 0 1 1\n"
    "1 DozovEvidu\n"
    "    simul 0 0 1 1\n"
    "1 Perspective B\n"
    "    perspB 0 0 1 1\n"
    "1 Perspective C\n"
    "    perspC 0 0 1 1\n"
    "1 Perspective D\n"
    "    perspD 0 0 1 1\n"
    "1 Phase View\n"
    "    phase 0 0 1 1\n"
    "1 Solve Out\n"
    "    solveout 0 0 1 1\n"
    "1 Camera B\n"
    "    camB 0 0 1 1\n"
    "1 LCamera\n"
    "    camL 0 0 1 1\n"
    "1 RCamera\n"
    "    camR 0 0 1 1\n"
    "1 Other DozovEvidu\n"
    "    simulO 0 0 1 1\n"
    "1 LDozovEvidu\n"
    "    simulL 0 0 1 1\n"
    "1 RDozovEvidu\n"
    "    simulR 0 0 1 1\n"
    "1 Hierarchy View\n"
    "    hierview 0 0 1 1\n"
    ;

// Keyed by the document's address, so an entry has to be erased with ForgetViewArea before that
// address can belong to another document. Map references survive the insertion of other entries,
// which lets callers hold a ViewAreaState& across calls that look it up again.
std::map<const SceneDoc*, ViewAreaState> areas;

void Log(const std::string& line) {
  if (AppErrorLog) AppErrorLog->Add(line.c_str());
}

// The lengths are compared first, so b's characters can be indexed up to a.size(). The casts are
// needed because tolower is undefined for negative char values.
bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

int32_t RoundPx(double v) { return static_cast<int32_t>(std::lround(v)); }

// A header line: a decimal count, then the name up to the end of the line
// (63 characters at most); false when either is missing.
bool ParseHeader(const std::string& line, long& count, std::string& name) {
  const char* p = line.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  errno = 0;
  count = std::strtol(p, &end, 10);
  if (end == p) return false;
  // A count too large for long becomes -1, which the range check in ReadLayoutText rejects like
  // any other bad count.
  if (errno == ERANGE) count = -1;
  p = end;
  while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
  // The name ends at a carriage return (and at 63 characters).
  name.assign(p, std::min<size_t>(std::strcspn(p, "\r"), 63));
  return !name.empty();
}

// A pane line: a key and four finite numbers.
bool ParsePane(const std::string& line, LayoutPane& pane) {
  std::istringstream in(line);
  std::string key;
  if (!(in >> key)) return false;
  // Values are read as whole tokens and checked with strtod, so "0.5x", "nan" and "inf" fail the
  // line instead of being read in part.
  double v[4];
  for (double& x : v) {
    std::string tok;
    if (!(in >> tok)) return false;
    char* end = nullptr;
    x = std::strtod(tok.c_str(), &end);
    if (*end || !std::isfinite(x)) return false;
  }
  std::string extra;
  // A fifth value makes the line invalid too; it is not ignored.
  if (in >> extra) return false;
  if (key.size() > 63) key.resize(63);
  // An unknown key does not fail the line: the pane becomes a camera view.
  pane.kind = KindFromFileKey(key.c_str());
  // The file carries one set of corners, which fills both sets of the pane. Values outside 0..1
  // are clamped, so -0.2 becomes 0 and 1.5 becomes 1.
  pane.ulfx = pane.ulfrx = Clamp01(v[0]);
  pane.ulfy = pane.ulfry = Clamp01(v[1]);
  pane.lrfx = pane.lrfrx = Clamp01(v[2]);
  pane.lrfy = pane.lrfry = Clamp01(v[3]);
  return true;
}

bool IsBlank(const std::string& line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Tells a header from a pane line by its first visible character: a digit or sign starts a count,
// whereas the pane keys in kKinds begin with letters. It is only a hint for finding the next
// layout; ParseHeader does the real check.
bool LooksLikeHeader(const std::string& line) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  const char c = line[i];
  return std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+';
}

// True means that the file could be opened, even if it is empty. LoadLayoutFile then ends up with
// the built-in layouts and does not go on to the program folder.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// The table, never left empty.
void EnsureLayouts() {
  if (!LayoutTable.empty()) return;
  // No log is passed, so nothing about the built-in text would be reported.
  ReadLayoutText(kFactoryText, LayoutTable, nullptr);
}

// The live panes no longer belong to any layout of the table.
void ForgetLiveOrigin() {
  // All documents are covered because they share the table. With -1 the test in StoreCurrentPanes
  // fails until CreateLayoutViews or SetPaneKind assigns a new origin.
  for (auto& a : areas) a.second.live_layout = -1;
}

// Only the LayoutPane part of each live pane is copied; the window pointer and pixel rectangles
// stay behind. The layout's former panes are replaced, so an empty live list empties the layout.
void CopyIntoLayout(const std::vector<LivePane>& live, ViewLayout& lay) {
  lay.panes.resize(live.size());
  for (size_t i = 0; i < live.size(); ++i) lay.panes[i] = static_cast<const LayoutPane&>(live[i]);
}

// With an empty table no index is valid, so callers that go on to index the table call
// EnsureLayouts first.
bool CurrentValid(const SceneDoc& doc) {
  return UiState(doc).currentLayout >= 0 && UiState(doc).currentLayout < static_cast<int32_t>(LayoutTable.size());
}

}  // namespace

ViewHooks* SetViewHooks(ViewHooks* hooks) {
  return SwapHooks(viewHooks, &headlessViewHooks, hooks);
}
ViewHooks& CurrentViewHooks() { return *viewHooks; }

PaneHooks* SetPaneHooks(PaneHooks* hooks) {
  return SwapHooks(paneHooks, &headlessPaneHooks, hooks);
}
PaneHooks& CurrentPaneHooks() { return *paneHooks; }

const ViewKindInfo& KindInfo(int32_t kind) {
  if (kind < 0 || kind >= VKIND_COUNT) kind = VKIND_CAM;
  return kKinds[kind];
}

// Matches without regard to case and falls back to the camera, unlike the scene lookup below,
// which needs an exact match and falls back to the perspective view.
int32_t KindFromFileKey(const char* key) {
  const std::string k = key ? key : "";
  for (int32_t i = 0; i < VKIND_COUNT; ++i)
    if (EqualNoCase(k, kKinds[i].key)) return i;
  return VKIND_CAM;
}

int32_t KindFromSceneKey(const char* key) {
  for (int32_t i = 0; i < VKIND_COUNT; ++i)
    if (key && std::strcmp(key, kKinds[i].key) == 0) return i;
  return VKIND_PERSPECT;
}

int32_t KindFromCommand(int32_t command) {
  // Rows with command 0 are skipped; otherwise a command of 0 would select the tracker graph, the
  // first such row.
  for (int32_t i = 0; i < VKIND_COUNT; ++i)
    if (kKinds[i].command != 0 && kKinds[i].command == command) return i;
  return VKIND_CAM;
}

// Creates an empty state on first use, so this never fails, but a call after ForgetViewArea brings
// the entry back.
ViewAreaState& ViewArea(SceneDoc& doc) { return areas[&doc]; }
void ForgetViewArea(SceneDoc& doc) { areas.erase(&doc); }
int32_t GapUnit(const SceneDoc& doc) { return UiState(doc).high_dpi ? 6 : 3; }

const char* FactoryLayoutText() { return kFactoryText; }

// Appends to out without clearing it and returns how many layouts were added. A layout with a bad
// count or pane line is skipped and reported, and reading resumes at the next header. A line that
// should be a header but cannot be parsed as one ends the reading, and the layouts found before it
// are kept.
int32_t ReadLayoutText(const std::string& text, std::vector<ViewLayout>& out, std::vector<std::string>* log) {
  std::vector<std::string> lines;
  {
    size_t at = 0;
    while (at < text.size()) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(at, nl - at);
      // Drops the carriage return of files with CRLF line ends.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      at = nl + 1;
    }
  }
  auto report = [&](const std::string& s) {
    if (log) log->push_back(s);
  };
  int32_t read = 0;
  size_t i = 0;
  bool resync = false;  // after a skipped layout: pane lines up to the next header go too
  while (i < lines.size()) {
    const std::string& line = lines[i];
    // For example, after "99 Big" is rejected for its count, its pane lines are passed over here
    // until a line starts with a digit or sign.
    if (IsBlank(line) || (resync && !LooksLikeHeader(line))) {
      ++i;
      continue;
    }
    resync = false;
    long count = 0;
    std::string name;
    if (!ParseHeader(line, count, name)) break;
    ++i;
    // A count of 0 is accepted and gives a layout without panes.
    if (count < 0 || count > kMaxLayoutPanes) {
      report("Layout file: skipped layout \"" + name + "\": bad pane count " + std::to_string(count));
      resync = true;
      continue;
    }
    ViewLayout lay;
    lay.name = name;
    bool bad = false;
    for (long k = 0; k < count; ++k) {
      while (i < lines.size() && IsBlank(lines[i])) ++i;
      LayoutPane pane;
      if (i >= lines.size() || !ParsePane(lines[i], pane)) {
        // The index stays on the offending line. If a layout announces two panes but has one, that
        // line is the next header, and the main loop then reads it as such instead of losing that
        // layout too.
        bad = true;
        break;
      }
      lay.panes.push_back(pane);
      ++i;
    }
    if (bad) {
      report("Layout file: skipped layout \"" + name + "\": a pane line is not a key and four numbers");
      resync = true;
      continue;
    }
    // A layout is added only once all its panes have parsed, so out never holds a partly read one.
    out.push_back(std::move(lay));
    ++read;
  }
  return read;
}

std::string WriteLayoutText(const std::vector<ViewLayout>& layouts) {
  std::string s;
  char buf[512];
  for (const ViewLayout& lay : layouts) {
    std::snprintf(buf, sizeof buf, "%d %s\n", static_cast<int>(lay.panes.size()), lay.name.c_str());
    s += buf;
    for (const LayoutPane& p : lay.panes) {
      // Writes one set of corners, and %g keeps six significant digits, so 1/3 comes back as
      // 0.333333. After a reload the second set equals the first.
      std::snprintf(buf, sizeof buf, "    %s %g %g %g %g\n", KindInfo(p.kind).key, p.ulfx, p.ulfy, p.lrfx, p.lrfy);
      s += buf;
    }
  }
  return s;
}

// Tries the user folder (unless factory_only), then the program folder. If neither file opens, the
// present table is kept and only an empty one is filled from the built-in text. Returns the number
// of layouts read from the file, so 0 can also mean that built-in layouts are in use. The live
// panes are not rebuilt here; that takes a call to CreateLayoutViews.
int32_t LoadLayoutFile(SceneDoc& doc, bool factory_only) {
  std::string text;
  std::string path;
  bool opened = false;
  if (!factory_only) {
    path = FolderFile(UserFolder, kLayoutFileName);
    opened = ReadFile(path, text);
  }
  if (!opened) {
    path = FolderFile(ProgramFolder, kLayoutFileName);
    opened = ReadFile(path, text);
  }
  if (!opened) {
    EnsureLayouts();
    if (!CurrentValid(doc)) UiState(doc).currentLayout = 0;
    return 0;
  }
  LayoutTable.clear();
  ForgetLiveOrigin();
  std::vector<std::string> log;
  const int32_t n = ReadLayoutText(text, LayoutTable, &log);
  for (const std::string& l : log) Log(l + " (" + path + ")");
  EnsureLayouts();
  if (!CurrentValid(doc)) UiState(doc).currentLayout = 0;
  return n;
}

bool SaveLayoutFile(const std::string& path) {
  // Binary mode keeps the line ends as plain "\n" on Windows as well.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string s = WriteLayoutText(LayoutTable);
  out.write(s.data(), static_cast<std::streamsize>(s.size()));
  return static_cast<bool>(out);
}

void StoreLayoutsInScene(SceneDoc& doc, bool store_first) {
  if (store_first) StoreCurrentPanes(doc);
  EnsureLayouts();
  doc.MakeNode(A_SCENE, SCENE_LAYINFO);
  doc.MakeNode(A_SCENE, SCENE_PANEINFO);
  const int32_t cur = CurrentValid(doc) ? UiState(doc).currentLayout : 0;
  // The current layout is stored by name, not index; LoadLayoutsFromScene finds it again by
  // comparing names.
  doc.SetString(LayoutTable[cur].name.c_str(), A_SCENE, SCENE_LIVEVIEW);
  // Panes of all layouts share one running index p, and each records the index k of its layout.
  // With a four-pane layout 0 and a one-pane layout 1, panes 0 to 3 carry k = 0 and pane 4 carries
  // k = 1.
  int32_t p = 0;
  for (int32_t k = 0; k < static_cast<int32_t>(LayoutTable.size()); ++k) {
    const ViewLayout& lay = LayoutTable[k];
    doc.MakeNode(A_SCENE, SCENE_LAYINFO, k);
    doc.SetString(lay.name.c_str(), A_SCENE, SCENE_LAYINFO, k, SCENE_LAYINFO_NAME);
    for (const LayoutPane& pane : lay.panes) {
      doc.MakeNode(A_SCENE, SCENE_PANEINFO, p);
      doc.SetInt(k, A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_LAY);
      doc.SetString(KindInfo(pane.kind).key, A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_TYPE);
      const double v[8] = {pane.ulfx, pane.ulfy, pane.lrfx, pane.lrfy, pane.ulfrx, pane.ulfry, pane.lrfrx, pane.lrfry};
      // Relies on the eight corner ids following SCENE_PANEINFO_ULFX in the order of v; the loader
      // makes the same assumption.
      for (int32_t j = 0; j < 8; ++j) doc.SetDouble(v[j], A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_ULFX + j);
      ++p;
    }
  }
}

void LoadLayoutsFromScene(SceneDoc& doc) {
  const int32_t layouts =
      doc.GetSafeType(A_SCENE, SCENE_LAYINFO) == DT_NOD ? doc.GetCount(A_SCENE, SCENE_LAYINFO) : 0;
  ForgetLiveOrigin();
  // A scene without layout nodes takes its layouts from the files, or from the built-in text if
  // they give none.
  if (layouts <= 0) {
    LayoutTable.clear();
    LoadLayoutFile(doc, false);
    if (!CurrentValid(doc)) UiState(doc).currentLayout = 0;
    return;
  }
  LayoutTable.clear();
  LayoutTable.resize(layouts);
  for (int32_t k = 0; k < layouts; ++k) {
    Str name;
    if (doc.GetSafeType(A_SCENE, SCENE_LAYINFO, k, SCENE_LAYINFO_NAME) == DT_STR)
      doc.GetString(name, A_SCENE, SCENE_LAYINFO, k, SCENE_LAYINFO_NAME);
    LayoutTable[k].name = name.Text();
  }
  const int32_t panes =
      doc.GetSafeType(A_SCENE, SCENE_PANEINFO) == DT_NOD ? doc.GetCount(A_SCENE, SCENE_PANEINFO) : 0;
  for (int32_t p = 0; p < panes; ++p) {
    // A pane without an integer layout index cannot be placed and is dropped.
    if (doc.GetSafeType(A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_LAY) != DT_INT) continue;
    const int32_t k = doc.GetInt(A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_LAY);
    if (k < 0 || k >= layouts) continue;  // names no layout
    LayoutPane pane;
    Str key;
    if (doc.GetSafeType(A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_TYPE) == DT_STR)
      doc.GetString(key, A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_TYPE);
    pane.kind = KindFromSceneKey(key.Text());
    // A corner that is absent, not a double or not finite keeps its default, so a pane with no
    // corners at all fills the whole area.
    double v[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int32_t j = 0; j < 8; ++j)
      if (doc.GetSafeType(A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_ULFX + j) == DT_DBL) {
        const double x = doc.GetDouble(A_SCENE, SCENE_PANEINFO, p, SCENE_PANEINFO_ULFX + j);
        v[j] = std::isfinite(x) ? Clamp01(x) : v[j];
      }
    pane.ulfx = v[0], pane.ulfy = v[1], pane.lrfx = v[2], pane.lrfy = v[3];
    pane.ulfrx = v[4], pane.ulfry = v[5], pane.lrfrx = v[6], pane.lrfry = v[7];
    LayoutTable[k].panes.push_back(pane);
  }
  Str live;
  if (doc.GetSafeType(A_SCENE, SCENE_LIVEVIEW) == DT_STR) doc.GetString(live, A_SCENE, SCENE_LIVEVIEW);
  // Layout 0 is used if no name matches. The loop runs to the end, so among equal names the last
  // one wins.
  UiState(doc).currentLayout = 0;
  for (int32_t k = 0; k < layouts; ++k)
    if (LayoutTable[k].name == live.Text()) UiState(doc).currentLayout = k;
}

void StoreCurrentPanes(SceneDoc& doc) {
  // Only live panes made from the current layout go back into it (before the
  // view area exists there are none, and the layout keeps its panes).
  ViewAreaState& area = ViewArea(doc);
  // The two indexes differ after the table was replaced or when another layout was chosen without
  // rebuilding the views; storing then would overwrite a layout with foreign panes.
  if (!CurrentValid(doc) || area.live_layout != UiState(doc).currentLayout) return;
  CopyIntoLayout(area.live, LayoutTable[UiState(doc).currentLayout]);
}

// The store has to come before the index changes, because StoreCurrentPanes writes to the layout
// that is current at that moment. The index is not checked here; CreateLayoutViews turns one
// outside the table into 0.
void SelectLayout(SceneDoc& doc, int32_t index, bool store_first) {
  if (store_first) StoreCurrentPanes(doc);
  UiState(doc).currentLayout = index;
  CreateLayoutViews(doc);
}

namespace {

// The current room shows the named layout from now on.
void RoomTakesLayout(SceneDoc& doc, const std::string& layout) {
  if (doc.currentRoom < 0 || PrefInt(PREF_noRoomOnLayout, 0) != 0) return;
  RoomList rooms(doc);
  if (doc.currentRoom >= rooms.Count()) return;
  RoomDef room;
  // The whole room is read, changed and written back, so its other settings are kept. It holds the
  // layout's name, which stays right when positions in the table shift.
  rooms.Get(doc.currentRoom, room);
  room.layout = layout;
  rooms.Set(doc.currentRoom, room);
}

}  // namespace

// A bad index is refused before anything is stored or changed. With keepRoom, or with the
// preference set, the views switch but the room keeps its own layout and the room bar is not
// rebuilt.
bool ChooseStripLayout(SceneDoc& doc, int32_t index, bool keepRoom) {
  if (index < 0 || index >= static_cast<int32_t>(LayoutTable.size())) return false;
  StoreCurrentPanes(doc);
  MenuStateOf(doc).viewType = index;
  UiState(doc).currentLayout = index;
  CreateLayoutViews(doc);
  if (!keepRoom && doc.currentRoom >= 0 && PrefInt(PREF_noRoomOnLayout, 0) == 0) {
    RoomTakesLayout(doc, LayoutTable[index].name);
    CurrentViewHooks().RebuildRoomBar(doc);
  }
  return true;
}

int32_t FindLayout(const char* name) {
  if (!name) return -1;
  for (size_t k = 0; k < LayoutTable.size(); ++k)
    if (EqualNoCase(LayoutTable[k].name, name)) return static_cast<int32_t>(k);
  return -1;
}

bool GetLayoutName(int32_t index, std::string& out) {
  if (index < 0 || index >= static_cast<int32_t>(LayoutTable.size())) {
    out.clear();
    return false;
  }
  out = LayoutTable[index].name;
  return true;
}

// Changes what one pane shows without altering a stock layout. A single pane switches to an
// existing one-pane layout of that kind if there is one. Otherwise the change goes into the
// current layout if its name starts with "Custom", or into a newly appended one.
void SetPaneKind(SceneDoc& doc, int32_t pane, int32_t kind) {
  if (kind < 0 || kind >= VKIND_COUNT) kind = VKIND_CAM;
  ViewHooks& hooks = CurrentViewHooks();
  ViewAreaState& area = ViewArea(doc);
  if (area.live.size() == 1) {
    for (size_t k = 0; k < LayoutTable.size(); ++k) {
      const ViewLayout& lay = LayoutTable[k];
      if (lay.panes.size() == 1 && lay.panes[0].kind == kind) {
        UiState(doc).currentLayout = static_cast<int32_t>(k);
        CreateLayoutViews(doc);
        hooks.RefreshPlayBar(doc, false);
        return;
      }
    }
  }
  int32_t target = -1;
  if (CurrentValid(doc) && LayoutTable[UiState(doc).currentLayout].name.compare(0, 6, "Custom") == 0) {
    target = UiState(doc).currentLayout;
  } else {
    long largest = 0;
    for (const ViewLayout& lay : LayoutTable) {
      if (lay.name.compare(0, 6, "Custom") != 0) continue;
      // Takes the number after "Custom", or 0 if there is none. With Custom2 and Custom7 in the
      // table, the new layout is Custom8.
      const long n = std::strtol(lay.name.c_str() + 6, nullptr, 10);
      if (n > largest) largest = n;
    }
    ViewLayout fresh;
    fresh.name = "Custom" + std::to_string(largest + 1);
    LayoutTable.push_back(fresh);
    target = static_cast<int32_t>(LayoutTable.size()) - 1;
  }
  // The first store saves the live panes in the layout they came from while their kinds are still
  // unchanged. Then both indexes move to the target, so that the second store passes its check and
  // copies the panes with the new kind there. Changing the kind before the first store would alter
  // the old layout as well.
  StoreCurrentPanes(doc);
  UiState(doc).currentLayout = target;
  area.live_layout = target;
  if (pane >= 0 && pane < static_cast<int32_t>(area.live.size())) area.live[pane].kind = kind;
  StoreCurrentPanes(doc);
  RoomTakesLayout(doc, LayoutTable[target].name);
  hooks.RefreshPlayBar(doc, true);
  CreateLayoutViews(doc);
}

// Turns the corner fractions into pixels: raw is the exact share of the area, win is raw less the
// gaps. Neighbours round the same fraction, so their raw edges meet.
void PlacePanes(SceneDoc& doc, int32_t width, int32_t height) {
  const int32_t g = GapUnit(doc);
  PaneHooks& panes = CurrentPaneHooks();
  for (LivePane& p : ViewArea(doc).live) {
    p.raw.left = RoundPx(p.ulfx * width);
    p.raw.top = RoundPx(p.ulfy * height);
    p.raw.right = RoundPx(p.lrfx * width);
    p.raw.bottom = RoundPx(p.lrfy * height);
    p.win = p.raw;
    // Inner edges move in by g each, leaving 2g between neighbours; the outer top edge alone gets
    // 2g, and the other outer edges get none. For a pane 0 0 0.5 0.5 in 1000 by 800 with g = 3,
    // raw is 0, 0, 500, 400 and win is 0, 6, 497, 397, while the pane to its right starts at 503.
    if (p.ulfx != 0) p.win.left += g;
    p.win.top += p.ulfy != 0 ? g : 2 * g;
    if (p.lrfx != 1) p.win.right -= g;
    if (p.lrfy != 1) p.win.bottom -= g;
    if (p.window) panes.MovePaneWindow(p.window, p.win);
  }
}

// Rebuilds the live panes from the current layout. Live changes that were not stored are lost, so
// callers that want to keep them call StoreCurrentPanes first.
void CreateLayoutViews(SceneDoc& doc) {
  PaneHooks& panes = CurrentPaneHooks();
  ViewAreaState& area = ViewArea(doc);
  for (LivePane& p : area.live) {
    // The old windows go before the list is cleared, since the list holds the pointers needed to
    // destroy them.
    if (p.window) panes.DestroyPaneWindow(p.window);
    p.window = nullptr;
  }
  EnsureLayouts();
  if (!CurrentValid(doc)) UiState(doc).currentLayout = 0;
  const ViewLayout& lay = LayoutTable[UiState(doc).currentLayout];
  area.live.clear();
  area.live_layout = UiState(doc).currentLayout;
  area.drag_mode = 0;
  for (const LayoutPane& pane : lay.panes) {
    LivePane lp;
    static_cast<LayoutPane&>(lp) = pane;
    area.live.push_back(lp);
  }
  int32_t w = 0, h = 0;
  panes.ViewAreaSize(doc, w, h);
  // Must run before the windows are created, because CreatePaneWindow is given the p.win computed
  // here.
  PlacePanes(doc, w, h);
  for (LivePane& p : area.live) p.window = panes.CreatePaneWindow(doc, p.kind, p.win);
  CurrentViewHooks().RedrawViewArea(doc);
}

// Makes a one-pane splash layout current for the document but builds no views; they appear with
// the next CreateLayoutViews.
void AddSplashLayout(SceneDoc& doc) {
  // Runs from the end so that erasing an entry does not shift those still to be examined. Later
  // layouts do move down by one, so the origins of live panes are forgotten.
  for (size_t k = LayoutTable.size(); k-- > 0;)
    if (LayoutTable[k].name == "Splash") {
      LayoutTable.erase(LayoutTable.begin() + static_cast<std::ptrdiff_t>(k));
      ForgetLiveOrigin();
    }
  ViewLayout splash;
  splash.name = "Splash";
  LayoutPane pane;
  pane.kind = VKIND_SPLASH;
  splash.panes.push_back(pane);
  LayoutTable.push_back(splash);
  UiState(doc).currentLayout = static_cast<int32_t>(LayoutTable.size()) - 1;
}
