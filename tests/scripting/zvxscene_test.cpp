/*
 * Exercises the Scene object's methods and the global FolderPref, ColorPref and Pref lists against
 * a generated scene. Tests go in by two ways: Run executes a whole script and leaves its error
 * messages in the host, while Call invokes one method on an interpreter and hands back the held
 * result, which shows null apart from empty text. Preferences and the installed hooks are shared
 * beyond a single call, so tests set the values they read and put replaced hooks back. Results are
 * checked in the store, on disk or in recording hooks as well as in the printed text.
 */
#include "scripting/zvxscene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "phases/phasenode.h"
#include "foundation/safefile.h"
#include "kodrel/interp.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "prefs/colors.h"
#include "prefs/prefdesc.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scripting/testkit.h"
#include "commands/menucmd.h"
#include "scripting/scriptrun.h"
#include "support/testpaths.h"

namespace {

// One message answers an unknown name, a wrong argument count and a wrong argument kind, so a test
// can't tell from it which of them happened.
constexpr const char* kCallError = "Call, but not a function, or no member functions";

// Keeps the whole message of every error box.
class RawHost : public SceneHost {
 public:
  // Records the text, then passes the call on, so the base class's `errors` list still fills. A
  // null text is kept as an empty string, since a std::string can't be built from null.
  int32_t ErrorBox(SceneDoc* d, const char* title, const char* text) override {
    raw.push_back(text ? text : "");
    return SceneHost::ErrorBox(d, title, text);
  }
  std::vector<std::string> raw;
};

// Fixture without an open undo group. Run leaves grouping to the script run, while a test that
// adds rows through Call opens a group itself.
class SceneCalls : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  // Both lists are emptied first, so a count of 1 afterwards means that this script raised one
  // error.
  std::string Run(const std::string& body) {
    host.errors.clear();
    host.raw.clear();
    return RunScript(doc, body);
  }

  // Calls a Scene method directly; the answer is held.
  KdvHold Call(KdvInterp& in, const char* name, const std::vector<KdvHold>& args) {
    // The table holds plain pointers borrowed from `args`; the holds keep the values alive until
    // the call has returned.
    Tab<KdvRef*> a;
    for (const KdvHold& h : args) a.Append(h.Get());
    KdvRef* scene = in.LookupGlobal("Scene")->Eval();
    return KdvHold(scene->Call(name, a, 7));
  }
  KdvHold S(KdvInterp& in, const std::string& t) { return KdvHold(NewStringThing(&in, t.c_str(), 7)); }
  KdvHold N(KdvInterp& in, double v) { return KdvHold(NewDoubleThing(&in, v, 7)); }
  // A null hold and an empty text both give \"\". Where the difference matters, the test checks
  // the hold itself first.
  static std::string TextOf(const KdvHold& v) {
    Str t;
    if (v.Get()) v.Get()->GetText(t);
    return t.Text();
  }

  RawHost host;
  SceneDoc doc;
};


// An argument list text for a pattern: a value of each kind.
std::string ArgsFor(const char* pattern) {
  // Turns a pattern into script arguments: \"sn\" gives a quoted path and 1. It stops at '*', so a
  // variadic method is called with its fixed arguments alone, and letters other than s, n and v
  // get a 1.
  std::string out;
  for (const char* p = pattern; *p && *p != '*'; ++p) {
    if (!out.empty()) out += ", ";
    switch (*p) {
      // Methods that read or write files receive this as a real path. Its parent folder is not
      // expected to exist, so they answer failure and leave nothing on disk.
      case 's': out += "\"/nonexistent-zv/zz\""; break;
      case 'n': out += "1"; break;
      case 'v': out += "Vector(0.1, 0.2, 0.3)"; break;
      default: out += "1"; break;
    }
  }
  return out;
}

TEST_F(SceneCalls, OneTableHoldsTheSeventyThreeNames) {
  std::set<std::string> names;
  // The set drops repeats, so 74 rows with one name listed twice leave 73.
  for (int32_t k = 0; k < kZvxSceneMethodCount; ++k) names.insert(kZvxSceneMethods[k].name);
  EXPECT_EQ(names.size(), 73u);
  EXPECT_EQ(kZvxSceneMethodCount, 74);  // "NewPhase" twice: by kind number and by kind name
}

TEST_F(SceneCalls, PatternsMatchByCountAndKind) {
  // Each row is called with its own pattern (taken), with one argument more
  // and, where it has one, one fewer (the dispatch error), and with a value of
  // the wrong kind in first place.
  for (int32_t k = 0; k < kZvxSceneMethodCount; ++k) {
    const ZvxSceneMethod& m = kZvxSceneMethods[k];
    const std::string name = m.name;
    // A method added to the table is called for real by this loop. One that ends the run, starts
    // outside work or parses its text has to be listed here and tested separately.
    if (name == "Shutdown" || name == "FindNewScripts" || name == "TidyUpScripts" || name == "Solve" ||
        name == "CancellableCall" || name == "OpenInBrowser" || name == "JSONdecode" || name == "YAMLdecode")
      continue;  // these act on the run or the program, or parse their text; their own tests cover them
    const std::string args = ArgsFor(m.pattern);
    Run("x = Scene." + name + "(" + args + ")");
    EXPECT_TRUE(host.errors.empty()) << name << "(" << args << "): " << (host.errors.empty() ? "" : host.errors[0]);
    // A '*' accepts further arguments, so neither the extra argument nor the wrong kind is tried
    // on such a method.
    const bool variadic = std::strchr(m.pattern, '*') != nullptr;
    if (variadic) continue;
    Run("x = Scene." + name + "(" + (args.empty() ? "" : args + ", ") + "1)");
    ASSERT_EQ(host.errors.size(), 1u) << name << " with one more";
    EXPECT_EQ(host.errors[0], kCallError) << name;
    // Other first letters are left out of the wrong-kind check; just these three have a value here
    // that they must refuse.
    if (m.pattern[0] == 's' || m.pattern[0] == 'n' || m.pattern[0] == 'v') {
      std::string wrong = m.pattern[0] == 's' ? "Vector(1,2,3)" : "\"text\"";
      // The remaining arguments are right for the pattern, so the first one alone can cause the
      // refusal. For \"sn\" the call becomes Vector(1,2,3), 1.
      const std::string tail = ArgsFor(m.pattern + 1);
      const std::string rest = tail.empty() ? "" : ", " + tail;
      // "NewPhase" also takes a string: its number row is checked with a vector.
      if (name == "NewPhase") wrong = "Vector(1,2,3)";
      Run("x = Scene." + name + "(" + wrong + rest + ")");
      ASSERT_EQ(host.errors.size(), 1u) << name << " with a wrong kind";
      EXPECT_EQ(host.errors[0], kCallError) << name;
    }
  }
}

// Covers a name in the wrong case, wrong counts, wrong kinds and a name that doesn't exist.
// Scene.save shows that names are matched with their case.
TEST_F(SceneCalls, UnknownNamesAndCaseGiveTheDispatchError) {
  for (const char* call : {"Scene.save(\"a\")", "Scene.Save(1)", "Scene.Save()", "Scene.BunSim(1, 2, 3)",
                           "Scene.Redraw(1)", "Scene.NoSuchMethod()", "Scene.ViewShift(\"a\", \"b\", 3)"}) {
    Run(std::string("x = ") + call);
    ASSERT_EQ(host.errors.size(), 1u) << call;
    EXPECT_EQ(host.errors[0], kCallError) << call;
  }
}

// ---- files and folders against the peer

std::string Peer(const std::string& input, const std::string& output) {
  // Runs the Python peer on a request file and returns what it wrote. Its error output goes to the
  // same file, so a failure inside the peer turns up in the comparison text.
  const std::string cmd = "/usr/bin/python3 " + SourceDir() + "/tests/scripting/data/readdir_peer.py " + input + " >" +
                          output + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return ReadBytes(output);
}

// Two lowercase digits per byte, so contents compare on one line even with control bytes in them.
// The loop variable is unsigned because a negative char would index outside the digit table.
std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += d[c >> 4], out += d[c & 15];
  return out;
}

TEST_F(SceneCalls, ReadDirectoryAndReadFileEqualThePeer) {
  const std::string root = File("tree");
  std::filesystem::create_directory(root);
  std::filesystem::create_directory(root + "/sub");
  // The names probe the wildcards: mixed case, no extension, two dots, one and two characters
  // after x, and a file whose name really contains a question mark.
  for (const char* n : {"a.obj", "B.OBJ", "c.fbx", "notes.txt", "x1.png", "x22.png", "noext", "a.b.c", "x?.png"})
    WriteBytes(root + "/" + n, std::string("data of ") + n);
  // The length is given because the text holds a zero byte; without it the string would end after
  // \"ab\".
  WriteBytes(root + "/zero.bin", std::string("ab\0cd", 5));
  WriteBytes(root + "/empty.txt", "");
  const char* const patterns[] = {"*", "*.obj", "?.obj", "x?.png", "x*.png", "*.*", "*.zzz", "a*", "*b*",
                                  "sub", "*.?", "noext*", "*?*?*?*?*?*?*?*?*?*?*?*"};
  const char* const files[] = {"zero.bin", "a.obj", "empty.txt"};
  std::ofstream in(File("peer-in.txt"));
  for (const char* p : patterns) in << "dir " << root << "/" << p << "\n";
  for (const char* f : files) in << "file " << root << "/" << f << "\n";
  // Closed before the peer starts, so that all requests have reached the disk when it reads them.
  in.close();
  // The peer answers one line per request in the order written, patterns first and files second.
  // The two loops below must read in that same order.
  std::istringstream peer(Peer(File("peer-in.txt"), File("peer-out.txt")));
  KdvInterp ip(&doc, false);
  for (const char* p : patterns) {
    std::string want;
    std::getline(peer, want);
    KdvHold list = Call(ip, "ReadDirectory", {S(ip, root + "/" + p)});
    ASSERT_TRUE(list) << p;  // no match is an empty list, never null
    ASSERT_EQ(list->Kind(), VK_LIST) << p;
    std::string got;
    for (int32_t i = 1; i <= list->Count(); ++i) {
      // Script lists count from 1, hence the <= bound. The names are joined with '|' to match the
      // peer's line, so their order is compared too.
      KdvHold e(list->GetElem(i, 0));
      got += (i > 1 ? "|" : "") + TextOf(e);
    }
    EXPECT_EQ(got, want) << p;
    if (std::string(p) == "*.zzz") EXPECT_EQ(list->Count(), 0);
  }
  for (const char* f : files) {
    std::string want;
    std::getline(peer, want);
    KdvHold text = Call(ip, "ReadFile", {S(ip, root + "/" + f)});
    ASSERT_TRUE(text) << f;
    // TextOf passes through a C string, so zero.bin compares up to its zero byte: \"ab\", which is
    // 6162.
    EXPECT_EQ(Hex(TextOf(text)), want) << f;
  }
  // Backslashes separate folders as slashes do.
  std::string back = root + "\\*.obj";
  for (char& c : back)
    if (c == '/') c = '\\';
  EXPECT_EQ(Call(ip, "ReadDirectory", {S(ip, back)})->Count(), Call(ip, "ReadDirectory", {S(ip, root + "/*.obj")})->Count());
  // Two matches, a.obj and B.OBJ, because the pattern ignores case.
  EXPECT_EQ(Call(ip, "ReadDirectory", {S(ip, back)})->Count(), 2);
  // Cutting the five characters of \"*.obj\" leaves the folder with its trailing backslash, and
  // a.obj is put in their place.
  EXPECT_EQ(TextOf(Call(ip, "ReadFile", {S(ip, back.substr(0, back.size() - 5) + "a.obj")})), "data of a.obj");
  // A missing file gives null, while a missing folder in the next check gives an empty list.
  EXPECT_FALSE(Call(ip, "ReadFile", {S(ip, root + "/missing.txt")}));
  EXPECT_EQ(Call(ip, "ReadDirectory", {S(ip, root + "/nofolder/*")})->Count(), 0);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SceneCalls, CreateDirectoryMakesOnlyTheLastFolder) {
  KdvInterp ip(&doc, false);
  const std::string made = File("made");
  // The cases depend on their order: the first creates the folder and answers 1, the second finds
  // it there and answers 0. A path with missing parents creates nothing.
  struct Case {
    std::string path;
    double answer;
    bool exists;
  } cases[] = {{made, 1, true}, {made, 0, true}, {File("no/such/parent"), 0, false}, {"", 0, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ip, "CreateDirectory", {S(ip, c.path)})->ToDouble(), c.answer) << c.path;
    if (!c.path.empty()) EXPECT_EQ(std::filesystem::is_directory(c.path), c.exists) << c.path;
  }
}

// Step hook for the file writer: true lets a step go on, false makes it fail. Just a step whose
// description contains \"rename\" fails, so the new data is written before the save breaks off.
bool FailRename(int, const char* what) { return std::strstr(what, "rename") == nullptr; }

TEST_F(SceneCalls, SaveWritesTheSceneSafelyAndLeavesTheDocumentAlone) {
  KdvInterp ip(&doc, false);
  // A file name and a change count that Save must not touch. Writing a copy from a script neither
  // renames the document nor marks it as saved.
  doc.file_name.Assign("/scenes/kept.zvs");
  doc.changed = 3;
  // Into a missing folder: 0, nothing changed.
  EXPECT_EQ(Call(ip, "Save", {S(ip, File("missing/x.zvs"))})->ToDouble(), 0);
  EXPECT_STREQ(doc.file_name.Text(), "/scenes/kept.zvs");
  EXPECT_EQ(doc.changed, 3);
  // A save writes what WriteScene writes.
  const std::string path = File("copy.zvs");
  EXPECT_EQ(Call(ip, "Save", {S(ip, path)})->ToDouble(), 1);
  // The reference is written with the same compression preference as Save uses; otherwise the
  // bytes would differ for equal scenes.
  ASSERT_EQ(WriteScene(doc, File("ref.zvs").c_str(), PrefInt(PREF_COMPRESS, 0) != 0), 1);
  EXPECT_EQ(ReadBytes(path), ReadBytes(File("ref.zvs")));
  EXPECT_STREQ(doc.file_name.Text(), "/scenes/kept.zvs");
  EXPECT_EQ(doc.changed, 3);
  // A save that fails at its last step leaves the earlier file whole.
  WriteBytes(path, "earlier");
  SafeSaveStepHook prev = SetSafeSaveStepHook(FailRename);
  const double failed = Call(ip, "Save", {S(ip, path)})->ToDouble();
  // Put back before the checks, so the failing hook can't reach any other save, whatever the
  // checks find.
  SetSafeSaveStepHook(prev);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(ReadBytes(path), "earlier");
}

TEST_F(SceneCalls, FileDialogFiltersTitlesAndAnswers) {
  SetPrefText(PREF_FOLDER, PREF_FOLDER_IMPORT, "/imports");
  // Extensions are split at spaces and a leading dot is optional: \"  txt   .csv \" becomes
  // *.txt;*.csv. No extensions gives *.*, and a description of \"Text\" puts \"Text Files\" in
  // front of the bar.
  struct Case {
    const char* method;
    const char* description;
    const char* extensions;
    const char* filter;
    bool save;
  } cases[] = {
      {"OpenFile", "", "", "|*.*", false},
      {"OpenFile", "Mesh", "obj fbx", "Mesh Files|*.obj;*.fbx", false},
      {"SaveFile", "Mesh", ".obj", "Mesh Files|*.obj", true},
      {"SaveFile", "Text", "  txt   .csv ", "Text Files|*.txt;*.csv", true},
  };
  KdvInterp ip(&doc, false);
  for (const Case& c : cases) {
    hooks.asked.clear();
    // Queues one answer for the dialog about to open. After the loop the queue is empty, which is
    // why the next dialog counts as cancelled.
    hooks.files.push_back("/chosen/file");
    KdvHold r = Call(ip, c.method, {S(ip, c.description), S(ip, "/start/name"), S(ip, c.extensions)});
    ASSERT_EQ(hooks.asked.size(), 1u);
    EXPECT_EQ(hooks.asked[0].filter, c.filter) << c.extensions;
    EXPECT_EQ(hooks.asked[0].save, c.save);
    EXPECT_EQ(hooks.asked[0].title, c.description);
    EXPECT_EQ(hooks.asked[0].start, "/start/name");
    EXPECT_EQ(TextOf(r), "/chosen/file");
  }
  // Cancelled: an empty text.
  KdvHold r = Call(ip, "OpenFile", {S(ip, "Any"), S(ip, ""), S(ip, "")});
  // Checked before the text, since TextOf would give \"\" for a null result as well.
  ASSERT_TRUE(r);
  EXPECT_EQ(TextOf(r), "");
  // The dialogs start in the import and the export folder.
  SetPrefText(PREF_FOLDER, PREF_FOLDER_EXPORT, "/exports");
  // Stands in for the fixture's hooks while it is in scope and restores them when it goes. It
  // notes the start folder and answers false, as a cancelled dialog does.
  struct StartFolders : DocHooks {
    StartFolders() { prev = SetDocHooks(this); }
    ~StartFolders() override { SetDocHooks(prev); }
    bool AskFileName(SceneDoc&, bool, Str&, const char*, const char*, const char* start) override {
      starts.push_back(start ? start : "");
      return false;
    }
    std::vector<std::string> starts;
    DocHooks* prev;
  } folders;
  Call(ip, "OpenFile", {S(ip, "A"), S(ip, ""), S(ip, "")});
  Call(ip, "SaveFile", {S(ip, "A"), S(ip, ""), S(ip, "")});
  EXPECT_EQ(folders.starts, (std::vector<std::string>{"/imports", "/exports"}));
}

// The global FolderPref: items by position and by name, their folders read
// and written outside undo.
TEST_F(SceneCalls, FolderPrefItemsByPositionAndName) {
  // A different text in each slot makes an offset show. \"Disk Cache\" is position 10 in scripts
  // and slot 9 in the store, so it must read /folder9.
  for (int32_t k = 0; k < PREF_FOLDER_COUNT; ++k) SetPrefText(PREF_FOLDER, k, ("/folder" + std::to_string(k)).c_str());
  const std::string n = std::to_string(PREF_FOLDER_COUNT);
  RunScriptCases(doc, host,
                 {
                     {"#FolderPref", n.c_str(), ""},
                     {"f = FolderPref[\"Disk Cache\"] f.value \" \" f.index \" \" f.name", "/folder9 10 Disk Cache", ""},
                     {"FolderPref[1].name \" \" FolderPref[1].value", "Batch Input /folder0", ""},
                     {"FolderPref[13].name", "PrepSet Library", ""},
                     {"typeof(FolderPref[2]) \" \" typeof(FolderPref)", "ZvxFolderPref ZvxFolderPrefList", ""},
                     {"isNull(FolderPref[\"No such folder\"])", "1", ""},
                     {("x = FolderPref[" + std::to_string(PREF_FOLDER_COUNT + 1) + "]").c_str(), "",
                      "object index out of range"},
                     {"x = FolderPref[0]", "", "object index out of range"},
                     {"x = FolderPref[1].other", "", "No such attribute"},
                     {"FolderPref[1].name = \"x\"", "", "No such attribute"},
                     {"FolderPref[8].value = \"/my/scripts\" FolderPref[\"Scripts\"].value", "/my/scripts", ""},
                 },
                 true);
  Str t;
  // Scripts wrote position 8, which is slot 7 here.
  AppPrefs->GetString(t, PREF_FOLDER, 7);
  EXPECT_STREQ(t.Text(), "/my/scripts");
  // The default folder is the preset's.
  EXPECT_EQ(Run("FolderPref[3].default"), FolderPresetDefaults[2]);
}

// The global ColorPref: rows by position, name and colour id; a colour set
// by a script lands in the store and in the painters' float copy.
TEST_F(SceneCalls, ColorPrefItemsByRowNameAndKind) {
  LoadPrefColors();
  int32_t rows = 0;
  const PrefColorDef* defs = PrefColorDefs(rows);
  const PrefColorDef* bg = FindPrefColorDef(88);
  ASSERT_NE(bg, nullptr);
  const std::string n = std::to_string(rows);
  // The expected text is built from the table's first row. The row's `index` field is what scripts
  // call kind, while the script's index is the position, here 1.
  const std::string first = std::string(defs[0].label) + " " + std::to_string(defs[0].index) + " 1 " +
                            std::to_string(defs[0].color);
  RunScriptCases(doc, host,
                 {
                     {"#ColorPref", n.c_str(), ""},
                     {"c = ColorPref[1] c.description \" \" c.kind \" \" c.index \" \" c.default", first.c_str(), ""},
                     {"c = ColorPref.ByKind(88) c.description", "UI Background", ""},
                     {"c = ColorPref.ByKind(87.6) c.description", "UI Background", ""},  // rounded
                     {"isNull(ColorPref.ByKind(100000))", "1", ""},
                     {"ColorPref[\"UI Text\"].kind", "89", ""},
                     {"isNull(ColorPref[\"No such colour\"])", "1", ""},
                     {("x = ColorPref[" + std::to_string(rows + 1) + "]").c_str(), "", "object index out of range"},
                     {"x = ColorPref[1].other", "", "No such attribute"},
                     {"ColorPref[1].kind = 3", "", "No such attribute"},
                     {"ColorPref.Nothing(1)", "", "Call, but not a function, or no member functions"},
                     {"c = ColorPref.ByKind(88) c.color = 1 + 2 * 256 + 3 * 65536 c.color", "197121", ""},
                 },
                 true);
  // The script's colour packs red lowest: 1 + 512 + 196608 = 197121.
  EXPECT_EQ(PrefColor(88), 1 + 2 * 256 + 3 * 65536);
  // The float copy is indexed by colour id, so its length is checked before entry 88 is read.
  ASSERT_GT(PrefColorsRGB.Count(), 88);
  EXPECT_FLOAT_EQ(PrefColorsRGB[88].r, ColorToRGB(PrefColor(88)).r);
  EXPECT_FLOAT_EQ(PrefColorsRGB[88].b, ColorToRGB(PrefColor(88)).b);
}

// The global Pref: rows by position and key, values by key with the rows'
// scales, the first of two rows sharing a key, and the store's list methods.
TEST_F(SceneCalls, PrefRowsAndValuesByKeyAndRow) {
  // Rows picked from the table by what they hold.
  int32_t angle = -1, plainInt = -1, text = -1;
  // Takes the first angle, unscaled int and text row found, so the test needs no fixed row
  // numbers. Rows without an attribute or a key are skipped, as scripts could not reach them by
  // key.
  for (int32_t r = 0; r < kPrefsGUIRows; ++r) {
    const SettingDef& d = prefsGUI[r];
    if (d.attr < 0 || !d.key || *d.key == 0) continue;
    bool first = true;  // the first row of its key
    for (int32_t q = 0; q < r; ++q)
      if (prefsGUI[q].key && std::strcmp(prefsGUI[q].key, d.key) == 0) first = false;
    // A lookup by key finds the first row with that key. A later row may have another scale, and
    // the numbers expected below would then be wrong.
    if (!first) continue;
    const int32_t t = AppPrefs->GetSafeType(d.attr);
    if (angle < 0 && d.code == DC_ANGLE && t == DT_DBL) angle = r;
    if (plainInt < 0 && t == DT_INT && SettingDisplayScale(d) == 1.0) plainInt = r;
    if (text < 0 && t == DT_STR) text = r;
  }
  // These stop the test if no row fits, since -1 would index outside prefsGUI in the lines that
  // follow.
  ASSERT_GE(angle, 0);
  ASSERT_GE(plainInt, 0);
  ASSERT_GE(text, 0);
  const SettingDef &a = prefsGUI[angle], &i = prefsGUI[plainInt], &t = prefsGUI[text];
  // Degrees per radian times the row's own display scale.
  const double aScale = SettingDisplayScale(a);
  // The factor 0.001 leaves room for a small display scale on the row; the check is there to catch
  // a missing conversion from radians.
  EXPECT_GE(aScale, 57.29577951308232 * 0.001);
  const std::string ak = a.key, ik = i.key, tk = t.key;
  // Halves round to the even neighbour: 2.5 is stored as 2 and 3.5 as 4. Reading an unknown key
  // gives null, but assigning to one is an error.
  RunScriptCases(doc, host,
                 {
                     {"#Pref", std::to_string(kPrefsGUIRows).c_str(), ""},
                     {"p = Pref[1] p.kind \" [\" p.value \"]\"", (std::to_string(prefsGUI[0].code) + " []").c_str(), ""},
                     {"Pref[1].value = 3", "", "No such attribute"},
                     {("p = Pref[" + std::to_string(plainInt + 1) + "] p.attr").c_str(), ik.c_str(), ""},
                     {("p = Pref[\"" + ik + "\"] p.name").c_str(), i.label ? i.label : "", ""},
                     {("Pref." + ik + " = 2.5 Pref." + ik).c_str(), "2", ""},
                     {("Pref." + ik + " = 3.5 Pref." + ik).c_str(), "4", ""},
                     {("Pref." + tk + " = \"abc\" Pref." + tk).c_str(), "abc", ""},
                     {"isNull(Pref.noSuchPreferenceKey)", "1", ""},
                     {"Pref.noSuchPreferenceKey = 1", "", "No such attribute"},
                     {"x = Pref[1].other", "", "No such attribute"},
                     {"Pref[1].name = \"x\"", "", "No such attribute"},
                     {("x = Pref[" + std::to_string(kPrefsGUIRows + 1) + "]").c_str(), "", "object index out of range"},
                     {"isNull(Pref[\"no such key\"])", "1", ""},
                     {"Pref.Save(1)", "", "Call, but not a function, or no member functions"},
                 },
                 true);
  // The 4 comes from the table's last int assignment, 3.5.
  EXPECT_EQ(AppPrefs->GetInt(i.attr), 4);
  // Angles: degrees in scripts, radians in the store (times any display scale).
  Run("Pref." + ak + " = 45");
  // With a scale of 57.29578, 45 degrees is stored as about 0.7854.
  EXPECT_NEAR(AppPrefs->GetDouble(a.attr), 45 / aScale, 1e-12);
  // The other direction: 0.0174533 radians in the store reads as about 1 degree at that scale.
  SetPrefDouble(a.attr, 0.0174533);
  EXPECT_NEAR(std::stod(Run("Pref." + ak)), 0.0174533 * aScale, 1e-9);
  // Lists of texts by id.
  const std::string folder = std::to_string(PREF_FOLDER);
  SetPrefText(PREF_FOLDER, 0, "/a");
  // Scripts count list positions from 1, so position 1 is the slot 0 set just above. A position
  // past the end, such as 999, reads as an empty text and raises no error.
  EXPECT_EQ(Run("Pref.GetStringFromArray(" + folder + ", 1) \" \" Pref.GetCountFromArray(" + folder + ")"),
            "/a " + std::to_string(AppPrefs->GetCount(PREF_FOLDER)));
  Run("Pref.SetStringFromArray(" + folder + ", 1, \"/b\")");
  EXPECT_EQ(Run("Pref.GetStringFromArray(" + folder + ", 1) \"[\" Pref.GetStringFromArray(" + folder + ", 999) \"]\""),
            "/b[]");
  // ClearArray leaves an int preference alone and empties a text list.
  const int32_t before = AppPrefs->GetInt(i.attr);
  Run("Pref.ClearArray(" + std::to_string(i.attr) + ")");
  EXPECT_EQ(AppPrefs->GetInt(i.attr), before);
  Run("Pref.ClearArray(" + folder + ")");
  EXPECT_EQ(AppPrefs->GetCount(PREF_FOLDER), 0);
}

// Save writes the store through its safe-file path; reloaded, it is equal.
TEST_F(SceneCalls, PrefSaveWritesTheStoreThatReloadsEqual) {
  const std::string path = tmp.Path() + "/user/prefs14.dat";
  // Points the store at a file under the test's own folder, so Pref.Save doesn't write to the
  // user's preferences.
  PrefsFilePath = path;
  SetPrefText(PREF_FOLDER, 0, "/saved/folder");
  std::string before;
  DumpPrefs(before);
  EXPECT_EQ(Run("Pref.Save()"), "1");
  ASSERT_TRUE(std::filesystem::exists(path));
  // Changes the store between saving and loading. Without this the dumps would match even if the
  // load did nothing.
  SetPrefText(PREF_FOLDER, 0, "/changed");
  ASSERT_TRUE(LoadPrefsFile());
  std::string after;
  DumpPrefs(after);
  EXPECT_EQ(after, before);
  // A folder that cannot take the file: 0, the old file whole.
  const auto size = std::filesystem::file_size(path);
  PrefsFilePath = tmp.Path() + "/no/such/folder/prefs14.dat";
  EXPECT_EQ(Run("Pref.Save()"), "0");
  EXPECT_EQ(std::filesystem::file_size(path), size);
  // The unusable path must not stay behind in this global after the test.
  PrefsFilePath = path;
}

TEST_F(SceneCalls, FolderPreferencesAndRecentLists) {
  for (int32_t k = 0; k < PREF_FOLDER_COUNT; ++k) SetPrefText(PREF_FOLDER, k, ("/folder" + std::to_string(k)).c_str());
  Run("FolderPref(0)");  // the global list is not the method
  Run("x = Scene.FolderPref(0)");
  // The whole message is compared here, with its prefix and line number, which `errors` doesn't
  // show.
  ASSERT_EQ(host.raw.size(), 1u);
  EXPECT_EQ(host.raw[0], "Run-time error, line 0, object index out of range\n");
  Run("x = Scene.FolderPref(" + std::to_string(PREF_FOLDER_COUNT + 1) + ")");
  ASSERT_EQ(host.raw.size(), 1u);
  EXPECT_EQ(host.raw[0], "Run-time error, line 0, object index out of range\n");
  Run("x = Scene.SetFolderPref(0, \"/x\")");
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(Run("Scene.FolderPref(1)"), "/folder0");
  // A fractional position is accepted: 1.4 counts as 1.
  EXPECT_EQ(Run("Scene.FolderPref(1.4)"), "/folder0");
  EXPECT_EQ(Run("Scene.FolderPref(" + std::to_string(PREF_FOLDER_COUNT) + ")"), "/folder12");
  // The sum of pending undo entries and the change count must be the same after SetFolderPref,
  // which shows that the write stays outside undo.
  const int32_t undoBefore = AppPrefs->pending.Count() + AppPrefs->changed;
  Run("Scene.SetFolderPref(3, \"/images\")");
  EXPECT_TRUE(host.errors.empty());
  EXPECT_EQ(Run("Scene.FolderPref(3)"), "/images");
  EXPECT_EQ(AppPrefs->pending.Count() + AppPrefs->changed, undoBefore);

  ++AppPrefs->suppress;
  // The recent list may not exist yet, so its type is checked before its items are counted and
  // deleted. Entries left from earlier would shift the positions tested below.
  if (AppPrefs->GetSafeType(PREF_MRU) == DT_NOD) AppPrefs->DeleteItems(AppPrefs->GetCount(PREF_MRU), PREF_MRU, 0);
  --AppPrefs->suppress;
  SetPrefText(PREF_MRU, 0, "/newest.zvs");
  SetPrefText(PREF_MRU, 1, "/older.zvs");
  SetPrefText(PREF_MRUEXP, 0, "Exporter A");
  SetPrefText(PREF_MRURUN, 0, "Tool B");
  // Positions outside the list, 0 and 3 here, give an empty text and no error, unlike FolderPref,
  // which reports them.
  struct Case {
    const char* call;
    const char* printed;
  } cases[] = {{"Scene.GetMRUfile(1)", "/newest.zvs"}, {"Scene.GetMRUfile(2)", "/older.zvs"},
               {"Scene.GetMRUfile(0)", ""},            {"Scene.GetMRUfile(3)", ""},
               {"Scene.GetMRUexport(1)", "Exporter A"}, {"Scene.GetMRUscript(1)", "Tool B"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.call), c.printed) << c.call;
    EXPECT_TRUE(host.errors.empty()) << c.call;
  }
  // ClearMRUfile is called twice so that the second call meets a list that is already empty, which
  // must not be an error.
  Run("Scene.ClearMRUfile()\nScene.ClearMRUexport()\nScene.ClearMRUscript()\nScene.ClearMRUfile()");
  EXPECT_TRUE(host.errors.empty());
  // After clearing, the attribute may no longer be a list. Its items are counted just when it is
  // one, and otherwise the count is taken as 0.
  for (int32_t id : {PREF_MRU, PREF_MRUEXP, PREF_MRURUN})
    EXPECT_EQ(AppPrefs->GetSafeType(id) == DT_NOD ? AppPrefs->GetCount(id) : 0, 0) << id;
  EXPECT_EQ(Run("Scene.GetMRUfile(1)"), "");
}

// ---- phases, work and views

TEST_F(SceneCalls, NewPhaseByKindNumberAndName) {
  KdvInterp ip(&doc, false);
  EXPECT_EQ(Call(ip, "NPhaseKind", {})->ToDouble(), 52);
  const int32_t rows = doc.GetSafeCount(A_PHASE);
  // Kinds run from 1 to 52, so 53, -1 and 0 are refused with null. The row count after the loop
  // shows that a refusal adds nothing.
  for (double k : {53.0, -1.0, 0.0}) EXPECT_FALSE(Call(ip, "NewPhase", {N(ip, k)})) << k;
  EXPECT_EQ(doc.GetSafeCount(A_PHASE), rows);
  // Call goes past the script run and its undo group, so the test opens one itself before rows are
  // added.
  doc.BeginUndo();
  KdvHold p = Call(ip, "NewPhase", {N(ip, 26)});
  ASSERT_TRUE(p);
  EXPECT_STREQ(p.TypeName(), "ZvxPhase");
  EXPECT_EQ(doc.GetSafeCount(A_PHASE), rows + 1);
  // The new phase is appended, so the old count is its row.
  EXPECT_EQ(doc.GetInt(A_PHASE, rows, PHASE_KIND), 26);
  // By name: the kind whose name is the text, exactly.
  std::string name;
  NewPhaseObject(26, nullptr, -1)->KindName(name);
  ASSERT_FALSE(name.empty());
  KdvHold q = Call(ip, "NewPhase", {S(ip, name)});
  ASSERT_TRUE(q);
  EXPECT_EQ(doc.GetInt(A_PHASE, rows + 1, PHASE_KIND), 26);
  // Uppercasing gives a near miss for the exact name match. The check is skipped if the name has
  // no lowercase letters, as the text would then be the real name.
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper != name) EXPECT_FALSE(Call(ip, "NewPhase", {S(ip, upper)}));
  EXPECT_FALSE(Call(ip, "NewPhase", {S(ip, "")}));
  EXPECT_FALSE(Call(ip, "NewPhase", {S(ip, "No such kind")}));
  EXPECT_EQ(doc.GetSafeCount(A_PHASE), rows + 2);
  doc.AcceptUndo("phases");
  EXPECT_TRUE(host.errors.empty());
}

// Records the views' blinks and redraws.
class RecordingPhaseUi : public PhaseUiHooks {
 public:
  // Installs itself on construction and puts the earlier hooks back on destruction, so two such
  // objects must be nested and not overlap in any other way.
  RecordingPhaseUi() { prev_ = SetPhaseUiHooks(this); }
  ~RecordingPhaseUi() override { SetPhaseUiHooks(prev_); }
  void RedrawAll(SceneDoc&) override { ++redraws; }
  void FlashViews(SceneDoc&, const std::vector<int32_t>& trackers) override { flashed.push_back(trackers); }
  int32_t redraws = 0;
  std::vector<std::vector<int32_t>> flashed;

 private:
  PhaseUiHooks* prev_;
};

TEST_F(SceneCalls, ShutdownSetsTheFlowBunSimTakesNullAsZero) {
  KdvInterp ip(&doc, false);
  EXPECT_FALSE(Call(ip, "Shutdown", {N(ip, 0)}));
  // Shutdown leaves its request in the interpreter's flow: argument 0 gives 10 and 1 gives 11. The
  // flow is set back to 0 after each call because the same interpreter is used again.
  EXPECT_EQ(ip.flow, 10);
  ip.flow = 0;
  Call(ip, "Shutdown", {N(ip, 1)});
  EXPECT_EQ(ip.flow, 11);
  ip.flow = 0;
  // A null among the four sizes counts as 0: a report, never a crash.
  KdvHold r = Call(ip, "BunSim", {N(ip, 4), KdvHold(), N(ip, 3), N(ip, 1)});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Kind(), VK_STRING);
  KdvHold t = Call(ip, "BunSim", {N(ip, 20), N(ip, 10), N(ip, 2), N(ip, 1)});
  const std::string text = TextOf(t);
  // The report repeats its four arguments in call order, so this also shows that they weren't
  // swapped.
  EXPECT_NE(text.find(" Args(20,10,2,1): "), std::string::npos) << text;
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SceneCalls, RedrawAndFlashSelectionGoThroughTheViews) {
  RecordingPhaseUi ui;
  Run("Scene.Redraw()\nScene.FlashSelection()");
  EXPECT_TRUE(host.errors.empty());
  // Redraw accounts for one and FlashSelection for the other.
  EXPECT_EQ(ui.redraws, 2);  // flashing with nothing selected still redraws
  ASSERT_EQ(ui.flashed.size(), 1u);
  EXPECT_TRUE(ui.flashed[0].empty());
}

// Records the requests to close the main window.
class ClosingMenu : public MenuHooks {
 public:
  // Same pattern as the phase hooks above: installed here, with the earlier hooks restored on
  // destruction.
  ClosingMenu() { prev_ = SetMenuHooks(this); }
  ~ClosingMenu() override { SetMenuHooks(prev_); }
  void CloseMainWindow() override { ++closes; }
  int32_t closes = 0;

 private:
  MenuHooks* prev_;
};

TEST_F(SceneCalls, ShutdownFromAToolScriptClosesTheProgramAfterTheRun) {
  // Shutdown(1) sets the document's change count to 0 before closing, while Shutdown(0) leaves it
  // at 4. Both close the window once.
  struct Case {
    const char* arg;
    int32_t changedAfter;
  } cases[] = {{"1", 0}, {"0", 4}};
  for (const Case& c : cases) {
    // Made anew in each pass, so its count starts at 0.
    ClosingMenu menu;
    const std::string path = File("quit.kdv");
    // The statement after the call does not run.
    WriteBytes(path, std::string("//KODRELT Quit\nScene.Shutdown(") + c.arg + ")\nScene.SetFolderPref(1, \"/after\")\n");
    // Set again in each pass, because the first one leaves the count at 0.
    doc.changed = 4;
    SetPrefText(PREF_FOLDER, 0, "/before");
    RunToolScript(doc, path.c_str(), "Quit");
    EXPECT_EQ(menu.closes, 1) << c.arg;
    EXPECT_EQ(doc.changed, c.changedAfter) << c.arg;
    // Had the script gone on past Shutdown, its last statement would have left /after in this
    // slot.
    Str first;
    AppPrefs->GetString(first, PREF_FOLDER, 0);
    EXPECT_STREQ(first.Text(), "/before") << c.arg;
    EXPECT_TRUE(host.errors.empty()) << c.arg;
  }
}

TEST_F(SceneCalls, EnvironmentTranslationTemplateAndScriptFolders) {
  KdvInterp ip(&doc, false);
  setenv("ZV_SCENE_TEST_VALUE", "some value", 1);
  unsetenv("ZV_SCENE_TEST_UNSET");
  setenv("ZV_SCENE_TEST_LONG", std::string(5000, 'x').c_str(), 1);
  EXPECT_EQ(TextOf(Call(ip, "Env", {S(ip, "ZV_SCENE_TEST_VALUE")})), "some value");
  // An unset variable and one too long to fit both answer an empty text, so a script can't tell
  // them apart.
  EXPECT_EQ(TextOf(Call(ip, "Env", {S(ip, "ZV_SCENE_TEST_UNSET")})), "");
  EXPECT_EQ(TextOf(Call(ip, "Env", {S(ip, "ZV_SCENE_TEST_LONG")})), "");  // does not fit 4096 bytes
  // The environment belongs to the whole process, so the values are removed before other tests
  // run.
  unsetenv("ZV_SCENE_TEST_VALUE");
  unsetenv("ZV_SCENE_TEST_LONG");

  const std::string tpl = File("tips.csv");
  EXPECT_EQ(Call(ip, "WriteTranslationTemplate", {S(ip, tpl)})->ToDouble(), 1);
  EXPECT_FALSE(ReadBytes(tpl).empty());
  EXPECT_EQ(Call(ip, "WriteTranslationTemplate", {S(ip, File("missing/tips.csv"))})->ToDouble(), 0);

  // Without a list of shipped scripts nothing is misplaced, so nothing is ignored.
  EXPECT_EQ(Call(ip, "IsScriptIgnored", {S(ip, File("any.kdv"))})->ToDouble(), 0);
  EXPECT_EQ(Call(ip, "TidyUpScripts", {N(ip, 0)})->ToDouble(), 0);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(SceneCalls, FindNewScriptsRunsTheRescanAfterTheRun) {
  int32_t rescans = 0;
  // The command captures a local counter by reference, so it must be unregistered before this test
  // returns.
  RegisterMenuCommand(IDM_FILE_LOOKSCRIPT, [&](SceneDoc&, int32_t) { ++rescans; });
  Run("Scene.FindNewScripts()\n\"asked\"");
  // The command waited for the run's undo group; it runs once the group closed.
  EXPECT_EQ(rescans + static_cast<int32_t>(HeldMenuCommandCount()), 1);
  RunHeldMenuCommands(doc);
  EXPECT_EQ(rescans, 1);
  // Registering null takes the command out again; left in place, it would refer to a counter that
  // no longer exists.
  RegisterMenuCommand(IDM_FILE_LOOKSCRIPT, nullptr);
  EXPECT_TRUE(host.errors.empty());
}

}  // namespace
