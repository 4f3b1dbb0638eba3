#include "shell/hooktable.h"
#include "viewmodel/panels/summary.h"
#include "shell/batch.h"
#include "shell/keymarks.h"
#include "shell/startup.h"
#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "phases/phvshift.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scene/delete.h"
#include "scene/ptimport.h"
#include "imaging/kurvehist.h"
#include "foundation/hookform.h"
#include "foundation/uihooks.h"
#include "geoh/geohops.h"
#include "mesh/meshfile.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/create.h"
#include <typeinfo>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/tempdir.h"
#include "support/testpaths.h"
#include "scene/testkit.h"

namespace {

namespace fs = std::filesystem;

// Direct bases of every class of the program's sources (engine/ and gui/):
// class name -> (bases, file).
struct ClassRow {
  std::vector<std::string> bases;
  std::string file;
};

std::map<std::string, ClassRow> ScanClasses() {
  std::map<std::string, ClassRow> out;
  const std::regex decl(R"((?:class|struct)\s+(\w+)\s*(?:final\s*)?:\s*([^{;]+)\{)");
  const std::regex base(R"((?:public|protected|private)?\s*(\w+)\s*)");
  for (const char* root : {"engine", "gui"}) {
    for (const auto& e : fs::recursive_directory_iterator(fs::path(SourceDir()) / root)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string text = ss.str();
      for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it) {
        ClassRow row;
        row.file = fs::relative(e.path(), SourceDir()).string();
        std::string list = (*it)[2];
        std::stringstream parts(list);
        for (std::string part; std::getline(parts, part, ',');) {
          std::smatch m;
          if (std::regex_search(part, m, base)) row.bases.push_back(m[1]);
        }
        out[(*it)[1]] = row;
      }
    }
  }
  return out;
}

bool DerivesFrom(const std::map<std::string, ClassRow>& classes, const std::string& c, const std::string& iface,
                 int depth = 0) {
  auto it = classes.find(c);
  if (it == classes.end() || depth > 20) return false;
  for (const std::string& b : it->second.bases)
    if (b == iface || DerivesFrom(classes, b, iface, depth + 1)) return true;
  return false;
}

// Whether class c takes a reference to a holder's form in its constructor.
bool Holds(const std::map<std::string, ClassRow>& classes, const std::string& c, const std::string& held) {
  auto it = classes.find(c);
  if (it == classes.end()) return false;
  std::ifstream in(fs::path(SourceDir()) / it->second.file);
  std::stringstream ss;
  ss << in.rdbuf();
  return std::regex_search(ss.str(), std::regex("\\b" + c + "\\s*\\(\\s*(?:\\w+::)?" + held + "\\s*&"));
}

// Wrappers that stand in for the installed hooks only within one call, and
// stand-ins that only a test door installs.
const std::set<std::string> kScoped = {"GreenStandInKeyer"};
// Interfaces whose engine form only the program installs: batch runs store a
// new scene's rooms as the preferences give them and load no layout file or
// view configurations.
const std::set<std::string> kProgramOnly = {"DocRoomHooks"};

// The list of every slot with its form in each mode.
struct Forms {
  std::string headless, batch, program;
};
const std::map<std::string, Forms>& FormList() {
  static const std::map<std::string, Forms> list = [] {
    std::map<std::string, Forms> out;
    std::ifstream in(fs::path(SourceDir()) / "tests/shell/hookforms.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::stringstream parts(line);
      std::string name;
      Forms f;
      std::getline(parts, name, '\t');
      std::getline(parts, f.headless, '\t');
      std::getline(parts, f.batch, '\t');
      std::getline(parts, f.program, '\t');
      EXPECT_FALSE(out.count(name)) << name << " listed twice";
      out[name] = f;
    }
    return out;
  }();
  return list;
}
const Forms& FormsOf(const std::string& name) {
  static const Forms none = {"?", "?", "?"};
  const auto it = FormList().find(name);
  return it == FormList().end() ? none : it->second;
}

// Every probe is listed; a listed slot the engine does not probe is the
// program's own, on its headless form in batch runs.
TEST(HookTable, TheFormListHoldsEverySlot) {
  ASSERT_GT(FormList().size(), 100u);
  std::set<std::string> probed;
  for (const HookProbe& p : EngineHookProbes()) {
    probed.insert(p.name);
    EXPECT_TRUE(FormList().count(p.name)) << p.name << " is not in the form list";
  }
  for (const auto& [name, f] : FormList()) {
    EXPECT_EQ(f.headless, "default") << name;
    if (!probed.count(name)) EXPECT_EQ(f.batch, "default") << name << " is listed with a batch form but not probed";
  }
  // Before any table, every slot holds its headless form.
  for (const HookProbe& p : EngineHookProbes()) {
    EXPECT_TRUE(HookOnDefault(p)) << p.name;
    EXPECT_EQ(HookFormName(p), FormsOf(p.name).headless) << p.name;
  }
}

TEST(HookTable, EveryImplementationInTheTreeIsInstalled) {
  const auto classes = ScanClasses();
  ASSERT_GT(classes.size(), 100u);
  int32_t checked = 0;
  for (const HookProbe& p : EngineHookProbes()) {
    const Forms& forms = FormsOf(p.name);
    bool inEngine = false, anywhere = false;
    std::string found;
    for (const auto& [name, row] : classes) {
      if (kScoped.count(name) || !DerivesFrom(classes, name, p.name)) continue;
      anywhere = true;
      found = name + " (" + row.file + ")";
      if (row.file.rfind("engine/", 0) == 0) inEngine = true;
    }
    if (anywhere) {
      EXPECT_NE(forms.program, "default") << p.name << ": " << found << " exists but the program keeps the default";
      ++checked;
    }
    if (inEngine && !kProgramOnly.count(p.name))
      EXPECT_NE(forms.batch, "default") << p.name << ": " << found << " exists but batch runs keep the default";
    // A program form of an interface that batch runs serve keeps the engine's
    // work: it derives from the engine's form or holds it, named in its
    // constructor (as itself, or as the interface its row passes it).
    const std::string program = forms.program, batch = forms.batch;
    if (classes.count(program) && classes.count(batch) && program != batch)
      EXPECT_TRUE(DerivesFrom(classes, program, batch) || Holds(classes, program, batch) ||
                  Holds(classes, program, p.name))
          << p.name << ": " << program << " neither derives from nor holds " << batch;
    if (program != "default" && std::string(p.name).find("Hooks") != std::string::npos &&
        program.find(' ') == std::string::npos)
      EXPECT_TRUE(classes.count(program)) << p.name << ": no class " << program << " in the tree";
    // A default still installed names what fills it.
    if (program == "default") EXPECT_STRNE(p.pending, "") << p.name << " is on its default with no work named";
  }
  EXPECT_GE(checked, 20);
}

// Whether a line of code calls a Set...Hooks function: comment lines and
// declarations or definitions (a type name just before the name) do not.
bool CallsAnInstall(const std::string& line) {
  static const std::regex call(R"(\bSet[A-Za-z0-9]*Hooks\()");
  static const std::regex declared(R"(\b(?!return\b|else\b|do\b)[A-Za-z_][\w:<>]*[\s*&]+(?:\w+::)*$)");
  const size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos || line.compare(first, 2, "//") == 0 || line.compare(first, 2, "/*") == 0 ||
      line[first] == '*')
    return false;
  const std::string code = line.substr(0, line.find("//"));
  for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it)
    if (!std::regex_search(code.substr(0, static_cast<size_t>(it->position())), declared)) return true;
  return false;
}

TEST(HookTable, InstallScanTellsCallsFromDeclarations) {
  const struct {
    const char* line;
    bool call;
  } cases[] = {
      {"  gPrev.batch = SetBatchHooks(&gBatch);", true},
      {"  zv::SetMeshFileHooks(gPrev.meshFile);", true},
      {"  return SetFooHooks(nullptr);", true},
      {"  else SetFooHooks(before);", true},
      {"  if (&Current() == &Form()) SetFooHooks(before);", true},
      {"{\"batch\", \"BatchHooks\", [] { SetBatchHooks(&gBatch); }, nullptr},", true},
      {"  int x = 0; SetFooHooks(&f);  // over the table's", true},
      {"BatchHooks* SetBatchHooks(BatchHooks* hooks) {", false},
      {"zv::MeshFileHooks* zv::SetMeshFileHooks(MeshFileHooks* hooks);", false},
      {"static void SetFooHooks(FooHooks& h);", false},
      {"MeshFileHooks* SetMeshFileHooks(MeshFileHooks* hooks);", false},
      {"// SetFooHooks(&f) installs the form", false},
      {" * SetFooHooks(&f) in a block comment", false},
      {"  Over<Iface, SetFooHooks, CurrentFooHooks, Form>::Install,", false},
      {"  CurrentFooHooks().Run(doc);  // not SetFooHooks(x)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CallsAnInstall(c.line), c.call) << c.line;
}

// Only the two hook tables install hooks; tests use their own installers.
TEST(HookTable, OnlyTheTablesCallInstallFunctions) {
  std::set<std::string> files;
  for (const char* root : {"engine", "gui"})
    for (const auto& e : fs::recursive_directory_iterator(fs::path(SourceDir()) / root)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);)
        if (CallsAnInstall(line)) {
          files.insert(fs::relative(e.path(), SourceDir()).string());
          break;
        }
    }
  for (const std::string& f : files)
    EXPECT_TRUE(f == "engine/shell/hooktable.cpp" || f == "gui/app/hooktable.cpp") << f << " installs hooks";
}

TEST(HookTable, BatchTableInstallsTheEngineForms) {
  std::vector<std::string> before;
  for (const HookProbe& p : EngineHookProbes()) before.push_back(HookFormName(p));
  InstallBatchHookTable();
  for (const HookProbe& p : EngineHookProbes()) EXPECT_EQ(HookFormName(p), FormsOf(p.name).batch) << p.name;
  // Calls nest: the inner uninstall keeps the table.
  InstallBatchHookTable();
  UninstallBatchHookTable();
  for (const HookProbe& p : EngineHookProbes()) EXPECT_EQ(HookFormName(p), FormsOf(p.name).batch) << p.name;
  UninstallBatchHookTable();
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(HookFormName(EngineHookProbes()[i]), before[i]) << EngineHookProbes()[i].name << " was not restored";
}

// The solve is served in batch mode: the batch and summary hooks say so.
TEST(HookTable, BatchTableServesTheSolve) {
  EXPECT_FALSE(CurrentBatchHooks().CanSolve());
  EXPECT_FALSE(CurrentSummaryHooks().CanSolve());
  InstallBatchHookTable();
  EXPECT_TRUE(CurrentBatchHooks().CanSolve());
  EXPECT_TRUE(CurrentSummaryHooks().CanSolve());
  UninstallBatchHookTable();
  EXPECT_FALSE(CurrentBatchHooks().CanSolve());
}

// Start-up's -b run is served in batch mode: the batch processor shows its
// user interface over the scene; the headless form runs nothing.
TEST(HookTable, BatchTableRunsTheBatchProcessor) {
  struct Dialog final : BatchUiHooks {
    Dialog() : old(SetBatchUiHooks(this)) {}
    ~Dialog() override { SetBatchUiHooks(old); }
    void RunDialog(BatchProcessor& b) override { docs.push_back(&b.Doc()); }
    std::vector<SceneDoc*> docs;
    BatchUiHooks* old;
  } dialog;
  SceneDoc doc;
  CurrentStartupJobHooks().RunBatchJobs(doc);
  EXPECT_TRUE(dialog.docs.empty());
  InstallBatchHookTable();
  CurrentStartupJobHooks().RunBatchJobs(doc);
  UninstallBatchHookTable();
  EXPECT_EQ(dialog.docs, std::vector<SceneDoc*>{&doc});
  CurrentStartupJobHooks().RunBatchJobs(doc);
  EXPECT_EQ(dialog.docs.size(), 1u);
}

// ViewShift is served in batch mode: the jobs are the renderer's run and the
// Shot menu command has its handler.
TEST(HookTable, BatchTableServesViewShift) {
  SceneDoc doc;
  VSSettings s;
  s.Reset();
  auto headless = CurrentViewShiftHooks().NewJob(doc, s, "a.png", "");
  EXPECT_EQ(typeid(*headless), typeid(ViewShiftJob));
  InstallBatchHookTable();
  auto job = CurrentViewShiftHooks().NewJob(doc, s, "a.png", "");
  EXPECT_NE(typeid(*job), typeid(ViewShiftJob));
  EXPECT_EQ(job->fileName, "a.png");
  EXPECT_TRUE(HasMenuHandler(IDM_SHOT_VIEWSHIFT));
  UninstallBatchHookTable();
  auto after = CurrentViewShiftHooks().NewJob(doc, s, "a.png", "");
  EXPECT_EQ(typeid(*after), typeid(ViewShiftJob));
}

TEST(HookTable, DumpNamesEveryProbe) {
  InstallBatchHookTable();
  const std::string text = HookTableText();
  UninstallBatchHookTable();
  std::stringstream in(text);
  size_t lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    ASSERT_LT(lines, EngineHookProbes().size());
    const HookProbe& p = EngineHookProbes()[lines];
    EXPECT_EQ(line, std::string(p.name) + "\t" + FormsOf(p.name).batch);
  }
  EXPECT_EQ(lines, EngineHookProbes().size());
}

}  // namespace

namespace {

bool Holds(const std::vector<std::string>& faults, const std::string& text) {
  for (const std::string& f : faults)
    if (f.find(text) != std::string::npos) return true;
  return false;
}

std::string Lines(const std::vector<std::string>& faults) {
  std::string out;
  for (const std::string& f : faults) out += f + "\n";
  return out;
}

// The batch table: its slot rows and its other installs.
struct Table {
  std::vector<HookRow> slots;
  std::vector<HookInstall> rows;
};
Table BatchTable() {
  return {{BatchSlotRows().begin(), BatchSlotRows().end()}, {BatchHookRows().begin(), BatchHookRows().end()}};
}

// The index of the row of slot iface.
size_t SlotRowOf(const Table& t, const std::type_info& iface) {
  for (size_t i = 0; i < t.slots.size(); ++i)
    if (t.slots[i].slot->iface == iface) return i;
  ADD_FAILURE() << "no row of " << iface.name();
  return 0;
}

// Installs the table and checks it as the start-up check does; the faults.
std::vector<std::string> CheckRows(const Table& t) {
  std::vector<std::string> faults;
  HookRowsInstalled state;
  InstallRows(t.slots, state, faults);
  InstallHookRows(t.rows, faults);
  for (const HookProbe& p : EngineHookProbes())
    if (HookFormName(p) != FormsOf(p.name).batch)
      faults.push_back(std::string(p.name) + " is " + HookFormName(p) + " where the list names " + FormsOf(p.name).batch);
  UninstallHookRows(t.rows);
  UninstallRows(state);
  return faults;
}

// A doubled slot row is a fault and installs one form, which the uninstall
// takes back.
TEST(HookTable, ADoubledSlotRowInstallsOneForm) {
  ObjHooks* before = &CurrentObjHooks();
  Table t = BatchTable();
  t.slots.push_back(t.slots[SlotRowOf(t, typeid(ObjHooks))]);
  std::vector<std::string> faults;
  HookRowsInstalled state;
  InstallRows(t.slots, state, faults);
  InstallHookRows(t.rows, faults);
  EXPECT_EQ(Lines(faults), "ObjHooks has two rows\n");
  ObjHooks& installed = CurrentObjHooks();
  EXPECT_EQ(HookClassName(typeid(installed), typeid(ObjHooks)), "MeshObjHooks");
  SceneDoc doc;
  EXPECT_FALSE(installed.ShowsSeedPath(doc));
  UninstallHookRows(t.rows);
  UninstallRows(state);
  EXPECT_EQ(&CurrentObjHooks(), before);
}

TEST(HookTable, BatchTablePassesItsCheck) {
  InstallBatchHookTable();
  std::vector<std::string> faults = BatchHookFaults();
  CheckInstalledHooks(HookSide::batch, faults);
  UninstallBatchHookTable();
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

// The slot rows in any order install the same forms: a wrapping form makes
// the forms it goes over itself.
TEST(HookTable, SlotRowsInstallTheSameFormsInAnyOrder) {
  Table t = BatchTable();
  ASSERT_GT(t.slots.size(), 10u);
  for (int32_t order = 0; order < 3; ++order) {
    if (order == 1) std::reverse(t.slots.begin(), t.slots.end());
    if (order == 2) std::rotate(t.slots.begin(), t.slots.begin() + long(t.slots.size() / 3), t.slots.end());
    std::vector<std::string> faults;
    HookRowsInstalled state;
    InstallRows(t.slots, state, faults);
    InstallHookRows(t.rows, faults);
    for (const HookProbe& p : EngineHookProbes())
      EXPECT_EQ(HookFormName(p), FormsOf(p.name).batch) << p.name << ", order " << order;
    UninstallHookRows(t.rows);
    UninstallRows(state);
    EXPECT_EQ(Lines(faults), "") << "order " << order;
  }
}

// An install beside the rows that fills a slot: a test form of the key marks.
class TestKeyMarks final : public KeyMarkHooks {};
TestKeyMarks gTestMarks;
KeyMarkHooks* gMarksBefore = nullptr;
HookInstall MarksInstall(const char* names) {
  return {"test marks", names, [] { gMarksBefore = SetKeyMarkHooks(&gTestMarks); },
          [] { SetKeyMarkHooks(gMarksBefore); }};
}

// (what the table is changed by, a fault the check must give)
TEST(HookTable, CheckFailsOnAChangedTable) {
  struct Case {
    const char* change;
    std::function<void(Table&)> edit;
    const char* fault;
  };
  const Case cases[] = {
      {"a removed row", [](Table& t) { t.slots.erase(t.slots.begin() + long(SlotRowOf(t, typeid(KeyMarkHooks)))); },
       "KeyMarkHooks is default where the list names TrackerKeyMarks"},
      {"a removed row of the tracker layer's",
       [](Table& t) { t.slots.erase(t.slots.begin() + long(SlotRowOf(t, typeid(PointImportHooks)))); },
       "PointImportHooks is default where the list names TrackingPointHooks"},
      {"a removed document row", [](Table& t) { t.slots.erase(t.slots.begin() + long(SlotRowOf(t, typeid(DocMeshHooks)))); },
       "DocMeshHooks is default where the list names ThingDocMeshHooks"},
      {"a doubled row", [](Table& t) { t.slots.push_back(t.slots[SlotRowOf(t, typeid(KeyMarkHooks))]); },
       "KeyMarkHooks has two rows"},
      {"an install that does not name what it installs", [](Table& t) { t.rows.push_back(MarksInstall("")); },
       "\"test marks\" installs KeyMarkHooks (TestKeyMarks) without naming it"},
      {"a removed row of a wrapping form", [](Table& t) { t.slots.erase(t.slots.begin() + long(SlotRowOf(t, typeid(DeleteHooks)))); },
       "DeleteHooks is default where the list names MeshDeleteHooks"},
      {"a doubled install", [](Table& t) {
         t.rows.push_back(MarksInstall("KeyMarkHooks"));
         t.rows.push_back(MarksInstall("KeyMarkHooks"));
       },
       "KeyMarkHooks installed twice: by \"test marks\" and \"test marks\""},
  };
  for (const Case& c : cases) {
    Table t = BatchTable();
    c.edit(t);
    const std::vector<std::string> faults = CheckRows(t);
    EXPECT_TRUE(Holds(faults, c.fault)) << c.change << ":\n" << Lines(faults);
  }
  // The real table, installed the same way, gives none.
  EXPECT_EQ(Lines(CheckRows(BatchTable())), "");
}

// A window-layer interface the program probes beside the engine's.
class WindowPartHooks {
 public:
  virtual ~WindowPartHooks() = default;
};
class RealWindowPart final : public WindowPartHooks {};
WindowPartHooks gHeadlessPart;
RealWindowPart gRealPart;
WindowPartHooks* gPart = &gHeadlessPart;
WindowPartHooks& CurrentWindowPartHooks() { return *gPart; }
WindowPartHooks* SetWindowPartHooks(WindowPartHooks* h) {
  WindowPartHooks* prev = gPart == &gHeadlessPart ? nullptr : gPart;
  gPart = h ? h : &gHeadlessPart;
  return prev;
}

// (the program's installs, the fault about the probed interface the check must give; "" none)
TEST(HookTable, ProgramProbesAreHeldToTheProgramsRows) {
  const HookProbe probe = HOOK_PROBE(WindowPartHooks, "");
  SetProgramHookProbes({&probe, 1});
  const auto install = [] { gPart = &gRealPart; };
  const auto uninstall = [] { gPart = &gHeadlessPart; };
  struct Case {
    std::vector<HookInstall> rows;
    const char* fault;
  };
  const Case cases[] = {
      {{{"part", "WindowPartHooks", install, uninstall}}, ""},
      {{{"part", "", install, uninstall}}, "\"part\" installs WindowPartHooks (RealWindowPart) without naming it"},
      {{}, "WindowPartHooks left on its headless default: no row fills it"},
      {{{"part", "WindowPartHooks", install, uninstall}, {"part again", "WindowPartHooks", install, uninstall}},
       "WindowPartHooks installed twice: by \"part\" and \"part again\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> faults;
    InstallHookRows(c.rows, faults);
    CheckInstalledHooks(HookSide::program, faults);
    if (c.rows.size() == 1 && *c.fault == '\0')
      EXPECT_NE(HookTableText().find("WindowPartHooks\tRealWindowPart\n"), std::string::npos);
    UninstallHookRows(c.rows);
    std::vector<std::string> about;
    for (const std::string& f : faults)
      if (f.find("WindowPartHooks") != std::string::npos) about.push_back(f);
    if (*c.fault)
      EXPECT_TRUE(Holds(about, c.fault)) << c.fault << ":\n" << Lines(about);
    else
      EXPECT_EQ(Lines(about), "");
  }
  // A form put in after the table's install is caught by type: the check
  // holds every slot to what the table installed.
  const HookRow row = HOOK_ROW(WindowPartHooks, [](WindowPartHooks&) -> WindowPartHooks& { return gRealPart; });
  std::vector<std::string> faults;
  HookRowsInstalled state;
  InstallRows({&row, 1}, state, faults);
  KeepInstalledHooks();
  CheckInstalledHooks(HookSide::program, faults);
  std::vector<std::string> about;
  for (const std::string& f : faults)
    if (f.find("WindowPartHooks") != std::string::npos) about.push_back(f);
  EXPECT_EQ(Lines(about), "");
  SetWindowPartHooks(nullptr);
  faults.clear();
  CheckInstalledHooks(HookSide::program, faults);
  EXPECT_TRUE(Holds(faults, "WindowPartHooks is default where the table installed RealWindowPart")) << Lines(faults);
  UninstallRows(state);
  SetProgramHookProbes({});
  KeepInstalledHooks();
  EXPECT_EQ(HookTableText().find("WindowPartHooks"), std::string::npos);
}

// A slot row installs its factory's form over the headless one and takes it
// back; a row of a slot the probes do not list is a fault.
TEST(HookTable, SlotRowsAreHeldToTheProbes) {
  const HookRow row = HOOK_ROW(WindowPartHooks, [](WindowPartHooks& below) -> WindowPartHooks& {
    EXPECT_EQ(&below, &gHeadlessPart);
    return gRealPart;
  });
  for (const bool probed : {false, true}) {
    const HookProbe probe = HOOK_PROBE(WindowPartHooks, "");
    SetProgramHookProbes({&probe, probed ? 1u : 0u});
    std::vector<std::string> faults;
    HookRowsInstalled state;
    InstallRows({&row, 1}, state, faults);
    EXPECT_EQ(gPart, &gRealPart);
    UninstallRows(state);
    EXPECT_EQ(gPart, &gHeadlessPart);
    EXPECT_EQ(Lines(faults), probed ? "" : "the row of WindowPartHooks fills no slot the probes list\n");
  }
  SetProgramHookProbes({});
}

TEST(HookTable, DumpAddsTheFaults) {
  TempDir dir;
  const std::string path = dir.File("hooks.txt");
  setenv("ZENTROVUE_HOOK_DUMP", path.c_str(), 1);
  DumpHookTableIfAsked({"KeyMarkHooks installed twice"});
  unsetenv("ZENTROVUE_HOOK_DUMP");
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), HookTableText() + "fault\tKeyMarkHooks installed twice\t\n");
}

// A creation form and a user-interface form that note what reaches them.
class NotingCreate final : public CreateHooks {
 public:
  void SetCurrentThing(SceneDoc&, int32_t table, int32_t row) override { got.emplace_back(table, row); }
  std::vector<std::pair<int32_t, int32_t>> got;
};
class NotingUi final : public UiHooks {
 public:
  void PostStatusText(const char* text) override { got.emplace_back(text ? text : ""); }
  std::vector<std::string> got;
};
NotingCreate gTableCreate;
NotingUi gTableUi;

class NeighbourTest : public DocTest {};

// The batch forms that take another slot's form keep the one the tables
// installed there (here a table above the batch table's fills the creation's
// and the user interface's slots), made first whatever the rows' order: a form
// put in those slots after the install is not called.
TEST_F(NeighbourTest, FormsCallTheNeighboursTheirTableInstalled) {
  SceneDoc doc;
  MakeScene(doc);
  int32_t t = -1;
  doc.BeginUndo();
  Trk(doc).CreateTrk(t, doc.activeObject);
  Trk(doc).SetTrkSelected(t, false);
  doc.AcceptUndo("tracker");
  const HookRow above[] = {
      HOOK_ROW(CreateHooks, [](CreateHooks&) -> CreateHooks& { return gTableCreate; }),
      HOOK_ROW(UiHooks, [](UiHooks&) -> UiHooks& { return gTableUi; }),
  };
  Table table = BatchTable();
  for (int32_t order = 0; order < 3; ++order) {
    if (order == 1) std::reverse(table.slots.begin(), table.slots.end());
    if (order == 2) std::rotate(table.slots.begin(), table.slots.begin() + long(table.slots.size() / 3), table.slots.end());
    gTableCreate.got.clear();
    gTableUi.got.clear();
    std::vector<std::string> faults;
    HookRowsInstalled batch, top;
    const std::span<const HookRow> tables[] = {table.slots, above};
    HookRowsInstalled* const states[] = {&batch, &top};
    InstallRowStack(EngineHookProbes(), tables, states, faults);
    EXPECT_EQ(Lines(faults), "") << "order " << order;
    NotingCreate laterCreate;
    NotingUi laterUi;
    CreateHooks* createWas = SetCreateHooks(&laterCreate);
    UiHooks* uiWas = SetUiHooks(&laterUi);
    CurrentGeoHHooks().SelectObject(doc, 0);               // a new hierarchy object
    zv::CurrentMeshFileHooks().SetCurrentMesh(doc, 2);     // an imported mesh
    CurrentMenuTrackHooks().RetrackSelected(doc, 1);       // nothing selected: the status line
    SetUiHooks(uiWas);
    SetCreateHooks(createWas);
    UninstallRows(top);
    UninstallRows(batch);
    const std::vector<std::pair<int32_t, int32_t>> made = {{A_OBJECT, 0}, {A_MESH, 2}};
    EXPECT_EQ(gTableCreate.got, made) << "order " << order;
    EXPECT_EQ(gTableUi.got, std::vector<std::string>{"No tracker is selected to track again"}) << "order " << order;
    EXPECT_TRUE(laterCreate.got.empty()) << "order " << order;
    EXPECT_TRUE(laterUi.got.empty()) << "order " << order;
  }
}

// Test slots for the rows that take other slots' forms.
class PartA {
 public:
  virtual ~PartA() = default;
  virtual int32_t Value() { return 0; }
};
class PartB {
 public:
  virtual ~PartB() = default;
  virtual int32_t Value() { return 0; }
};
PartA gHeadlessA;
PartB gHeadlessB;
PartA* gA = &gHeadlessA;
PartB* gB = &gHeadlessB;
PartA& CurrentPartA() { return *gA; }
PartA* SetPartA(PartA* h) {
  PartA* prev = gA == &gHeadlessA ? nullptr : gA;
  gA = h ? h : &gHeadlessA;
  return prev;
}
PartB& CurrentPartB() { return *gB; }
PartB* SetPartB(PartB* h) {
  PartB* prev = gB == &gHeadlessB ? nullptr : gB;
  gB = h ? h : &gHeadlessB;
  return prev;
}
// A's form answers B's value plus one, B's is 7.
class AOverB final : public PartA {
 public:
  explicit AOverB(PartB& b) : b_(b) {}
  int32_t Value() override { return b_.Value() + 1; }

 private:
  PartB& b_;
};
class Seven final : public PartB {
 public:
  int32_t Value() override { return 7; }
};
class BOverA final : public PartB {
 public:
  explicit BOverA(PartA& a) : a_(a) {}
  int32_t Value() override { return a_.Value() + 2; }

 private:
  PartA& a_;
};

// (the rows, the probes listed, the fault the install must give ("" none), A's value)
TEST(HookTable, RowsTakingFormsAreCheckedByTheirTable) {
  const HookRow aOverB = HOOK_ROW(PartA, [](PartA&, HookForms& f) -> PartA& {
    return HookFormOver<AOverB>(HOOK_FORM(f, PartB));
  });
  const HookRow seven = HOOK_ROW(PartB, [](PartB&) -> PartB& {
    static Seven s;
    return s;
  });
  const HookRow bOverA = HOOK_ROW(PartB, [](PartB&, HookForms& f) -> PartB& {
    return HookFormOver<BOverA>(HOOK_FORM(f, PartA));
  });
  const HookProbe probes[] = {HOOK_PROBE(PartA, ""), HOOK_PROBE(PartB, "")};
  struct Case {
    const char* what;
    std::vector<HookRow> rows;
    size_t probed;
    const char* fault;
    int32_t a;
  };
  const Case cases[] = {
      {"B's row after A's", {aOverB, seven}, 2, "", 8},
      {"B's row before A's", {seven, aOverB}, 2, "", 8},
      {"no row of B: its headless form", {aOverB}, 2, "", 1},
      {"a neighbour the probes do not list", {aOverB, seven}, 1,
       "the row of PartA takes PartB, a slot the probes do not list", 1},
      {"a cycle", {aOverB, bOverA}, 2, "a cycle of rows taking each other's forms: PartA takes PartB takes PartA", -1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> faults;
    HookRowsInstalled state;
    InstallRows(std::span<const HookProbe>(probes, c.probed), c.rows, state, faults);
    if (c.a >= 0) EXPECT_EQ(CurrentPartA().Value(), c.a) << c.what;
    // A form put in B's slot afterwards is not the one A's form calls.
    Seven later;
    PartB* was = SetPartB(&later);
    if (c.a >= 0) EXPECT_EQ(CurrentPartA().Value(), c.a) << c.what;
    SetPartB(was);
    UninstallRows(state);
    EXPECT_EQ(gA, &gHeadlessA) << c.what;
    EXPECT_EQ(gB, &gHeadlessB) << c.what;
    if (*c.fault)
      EXPECT_TRUE(Holds(faults, c.fault)) << c.what << ":\n" << Lines(faults);
    else
      EXPECT_EQ(Lines(faults), "") << c.what;
  }
}

}  // namespace
