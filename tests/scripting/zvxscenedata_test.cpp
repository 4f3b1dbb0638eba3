// Script classes over program stores and small scene tables, driven by
// scripts through the run-time: the Global store and ARGV, checklines, the
// colour-map and lens-preset lists, and XML trees checked against Python's
// ElementTree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/xml.h"
#include "kodrel/kdvglobal.h"
#include "lens/lensfile.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scripting/scriptrun.h"
#include "scripting/testkit.h"
#include "scripting/zvxscene.h"
#include "shots/colormaps.h"
#include "viewmodel/base/uistate.h"

namespace {

// One table row: a script, the exact text it must print, and the single error it must report. The
// members are plain pointers, so a row built from a temporary string's c_str() is valid only until
// the end of the full expression holding it. Writing the rows directly inside the RunTable call
// keeps those strings alive for the whole run; storing such rows in a named vector first would
// leave them dangling.
struct Case {
  const char* body;
  const char* printed;
  const char* error;  // "" none
};

// Fixture that gives each test a fresh scene, an empty Global store and an empty argument list.
// Within one test the document persists between runs, so a later script sees what an earlier one
// changed.
class ScriptData : public DocTest {
 protected:
  // The base set-up comes first, then the scene. The store and the script arguments are cleared
  // here as well as in TearDown, because both live outside the document and the interpreter and
  // would otherwise carry over between tests.
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    ClearKdvGlobals();
    SetKdvScriptArgs({});
  }
  void TearDown() override {
    ClearKdvGlobals();
    SetKdvScriptArgs({});
    DocTest::TearDown();
  }
  // Errors are cleared first, so host.errors afterwards describes this run alone. The Global store
  // is left as it is, which lets a test read in one run what another run stored.
  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }
  // Runs each case on its own and checks what it printed and its one error.
  void RunTable(const std::vector<Case>& cases) {
    // Only the Global store is reset between cases; scene edits stay. The checkline table relies
    // on this, since one case sets a beginning point that is checked again after the table.
    for (const Case& c : cases) {
      ClearKdvGlobals();
      const std::string out = Run(c.body);
      EXPECT_EQ(out, c.printed) << c.body;
      // A non-empty error text demands exactly one error. The ASSERT returns from RunTable only:
      // the remaining cases are skipped, but the calling test goes on. Scripts that report two
      // errors have to be checked by hand with Run.
      if (*c.error) {
        std::string all;
        for (const std::string& e : host.errors) all += e + "; ";
        ASSERT_EQ(host.errors.size(), 1u) << c.body << ": " << all;
        EXPECT_EQ(host.errors[0], c.error) << c.body;
      } else {
        EXPECT_TRUE(host.errors.empty()) << c.body << ": " << (host.errors.empty() ? "" : host.errors[0]);
      }
    }
  }
  // The array holds two entries per checkline, so three checklines give a count of 6 and a result
  // of 3.
  int32_t Checklines() { return doc.GetSafeCount(A_OBJECT, 0, OBJ_CKLINE) / 2; }

  // Receives the error texts of the runs. Being declared before doc, it is destroyed after it.
  SceneHost host;
  SceneDoc doc;
};

TEST_F(ScriptData, GlobalStoreEdgeCases) {
  // Two numberings meet here: subscripts count from 1, Key and Delete count from 0, and both
  // follow the sorted names. With b = 2 and a = 1 stored, Global[1] is 1 (the value of a) and
  // Key(0) is "a". A null value still counts as an entry, reading an unknown name yields nothing
  // without an error, and Delete ignores names and positions that don't exist.
  RunTable({
      {"Global.never", "", ""},
      {"Global.b = 2 Global.a = 1 Global[1] \" \" Global.Key(0) \" \" #Global", "1 a 2", ""},
      {"Global.a = 1 Global.Zed = 3 Global.Key(0)", "Zed", ""},  // capitals sort first
      {"Global.n = null #Global \"|\" Global.n", "1|", ""},
      {"Global[0]", "", "object index out of range"},
      {"Global.x = 1 Global[2]", "", "object index out of range"},
      {"Global[1.5]", "", "object index out of range"},  // rounds to 2 of none
      {"Global[\"k\"] = 5 Global[\"k\"]", "5", ""},
      {"Global[\"k\"] = 5 Global.k", "5", ""},
      {"Global.Key(\"0\")", "", "Call, but not a function, or no member functions"},
      {"Global.Key(-1) Global.Key(9)", "", ""},
      {"Global.p = 1 Global.q = 2 Global.Delete(\"p\") #Global Global.Key(0)", "1q", ""},
      {"Global.p = 1 Global.Delete(\"none\") Global.Delete(5) #Global", "1", ""},
      {"Global.p = 1 Global.q = 2 Global.Delete(0) Global.Key(0)", "q", ""},
  });
  // Subscripts with a number key through the keyed store.
  KdvInterp in(&doc, false);
  // The holders are declared after the interpreter, so they are destroyed before it.
  KdvHold g(in.LookupGlobal("Global")->Eval());
  KdvHold key(NewDoubleThing(&in, 1, 7));
  // Called directly, the keyed lookup gives no value for a number key and counts one error on the
  // interpreter.
  EXPECT_EQ(g->GetKeyed(key.Get(), 7), nullptr);
  EXPECT_EQ(in.errors, 1);
  ClearKdvGlobals();
}

TEST_F(ScriptData, GlobalValuesSurviveRunsAsCopies) {
  Run("Global.list = [1, 2, [\"x\", 4]] Global.name = \"cam\" Global.obj = Obj[1]");
  // The streamed message is evaluated only when the assertion fails, so errors[0] is never indexed
  // on an empty list. The same pattern recurs in later tests.
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // A later run (a new interpreter) reads what the first stored.
  EXPECT_EQ(Run("Global.list[3][2] \" \" Global.name \" \" Global.obj.nm \" \" #Global"), "4 cam Camera01 3");
  EXPECT_TRUE(host.errors.empty());
  // Changing what was read leaves the store as it was: values are kept as copies.
  EXPECT_EQ(Run("x = Global.list x[1] = 9 Global.list[1]"), "1");
  // Deleting one of three entries leaves 2. The deleted name then reads as null and prints
  // nothing, so the output ends at the space.
  EXPECT_EQ(Run("Global.Delete(\"name\") #Global \" \" Global.name"), "2 ");
  EXPECT_EQ(KdvGlobalNames(), (std::vector<std::string>{"list", "obj"}));
  // Functions cannot outlive their run.
  Run("function f() return 1 end Global.f = f");
  EXPECT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(Run("#Global"), "2");
}

TEST_F(ScriptData, ArgvListsTheScriptArguments) {
  // With no arguments the list is empty, and even index 1 is out of range. The arguments set
  // afterwards keep their order and their leading + or - signs.
  RunTable({{"#Scene.ARGV", "0", ""}, {"Scene.ARGV[1]", "", "object index out of range"}});
  SetKdvScriptArgs({"+go", "plain", "-odd"});
  RunTable({
      {"#Scene.ARGV \" \" Scene.ARGV[1] Scene.ARGV[2] Scene.ARGV[3]", "3 +goplain-odd", ""},
      {"Scene.ARGV[4]", "", "object index out of range"},
      {"Scene.ARGV[\"x\"]", "", "Not a set-associative list"},
      {"typeof(Scene.ARGV)", "ZvxARGVList", ""},
  });
}

TEST_F(ScriptData, ChecklineEdgeCases) {
  RunTable({
      {"#Obj[1].line", "0", ""},
      {"Obj[1].line[1]", "", "object index out of range"},
  });
  // new on an object without checklines.
  EXPECT_EQ(Run("c = new Obj[1].line c.beginning \" \" c.ending \" \" c.type \" \" #Obj[1].line"),
            "{-0.2,0.5} {0.2,0.5} 0 1");
  // Type is an integer attribute, so fractions are rounded on assignment: 2.6 becomes 3, and the
  // tie 2.5 goes to the even 2.
  RunTable({
      {"c = Obj[1].line[1] c.type = 2.6 c.type", "3", ""},
      {"c = Obj[1].line[1] c.type = 2.5 c.type", "2", ""},  // to even
      {"c = Obj[1].line[1] c.beginning = Point(0.1, -0.3) c.beginning", "{0.1,-0.3}", ""},
      {"Obj[1].line[1].colour", "", "No such attribute"},
      {"typeof(Obj[1].line[1]) \" \" typeof(Obj[1].line)", "ZvxCheckline ZvxChecklineList", ""},
      {"Obj[1].line[\"a\"]", "", "Not a set-associative list"},
  });
  // Assigning a number where a point is needed reports two errors, which RunTable would reject,
  // hence the separate run. The x of 0.1 checked below was set by the table's beginning case.
  Run("c = Obj[1].line[1] c.beginning = 3");
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[0], "No such attribute");
  EXPECT_EQ(host.errors[1], "Can't assign to this object");
  EXPECT_EQ(GetObjCkline(doc, 0, 0, 0).x, 0.1);  // unchanged
}

TEST_F(ScriptData, DeletingAChecklineMovesTheLaterOnesDownInOneUndoStep) {
  doc.BeginUndo();
  // Types 10, 11 and 12 label the checklines, so the checks below can tell which one moved where.
  for (int k = 0; k < 3; ++k) {
    AddObjCheckline(doc, 0);
    doc.SetInt(10 + k, A_OBJECT, 0, OBJ_CKLTYPE, k);
  }
  doc.AcceptUndo("three");
  const std::string out =
      Run("third = Obj[1].line[3] delete Obj[1].line[1] #Obj[1].line \" \" Obj[1].line[2].type \" \" "
          "Obj[1].line[1].type \"|\" third.type");
  EXPECT_EQ(out, "2 12 11|");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "object no longer exists");  // the earlier wrapper past the end
  EXPECT_EQ(Checklines(), 2);
  doc.UndoStep();  // one step takes the whole run back
  EXPECT_EQ(Checklines(), 3);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_CKLTYPE, 0), 10);
  // The same through the tool-script runner: its one step, named for the script.
  const std::string path = File("ckl.kdv");
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the runner opens it. The script appends a fourth checkline with type 5 and then deletes the
  // first, leaving types 11, 12 and 5; the 5 is therefore at index 2.
  std::ofstream(path) << "//KODRELT Ckl\nc = new Obj[1].line\nc.type = 5\ndelete Obj[1].line[1]\n";
  RunToolScript(doc, path.c_str(), "Ckl");
  Str name;
  ASSERT_TRUE(doc.GetUndoText(name, 0));
  EXPECT_STREQ(name.Text(), "Perform tool Ckl");
  EXPECT_EQ(Checklines(), 3);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_CKLTYPE, 2), 5);
  // Creation, type change and deletion all go back together, which restores types 10, 11 and 12.
  // The count alone proves nothing, as it is 3 both before and after.
  doc.UndoStep();
  EXPECT_EQ(Checklines(), 3);
  EXPECT_EQ(doc.GetInt(A_OBJECT, 0, OBJ_CKLTYPE, 0), 10);
}

TEST_F(ScriptData, TableListsAreNamesInTableOrder) {
  // Colour maps: three LUT files under names out of order.
  const std::string dir = File("luts");
  std::filesystem::create_directory(dir);
  for (const char* n : {"zeta", "Alpha", "mid"}) {
    std::ofstream f(dir + "/" + n + ".cube");
    // A two-entry identity table, enough for the scan to accept the file.
    f << "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
  }
  std::vector<ColorMapFileEntry> files = ScanColorMapFiles({dir});
  ProgramColorMaps().Rescan(files);
  const std::vector<std::string> names = ProgramColorMaps().Names();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(Run("#Scene.colorMaps"), "3");
  // The loop prints a comma after each name, so the expected text ends with one too.
  EXPECT_EQ(Run("for (n in Scene.colorMaps) n \",\" end"), names[0] + "," + names[1] + "," + names[2] + ",");
  EXPECT_EQ(names[0], "Alpha");  // byte order: capitals first
  RunTable({
      {"Scene.colorMaps[0]", "", "object index out of range"},
      {"Scene.colorMaps[4]", "", "object index out of range"},
      {"typeof(Scene.colorMaps) \" \" typeof(Scene.lensPresets)", "ZvxColorMapList ZvxLensPresetList", ""},
  });
  // The failed write must leave the table alone, which the comparison with the saved names
  // confirms. Only the first error is pinned down.
  Run("m = Scene.colorMaps m[1] = \"x\"");
  ASSERT_FALSE(host.errors.empty());
  EXPECT_EQ(host.errors[0], "Can't change object list's element");
  EXPECT_EQ(ProgramColorMaps().Names(), names);
  // Empties the program's table, so these maps don't outlive the test; it also covers the empty
  // list.
  ProgramColorMaps().Rescan({});
  EXPECT_EQ(Run("#Scene.colorMaps"), "0");
  // Lens presets: the cache's own order and count.
  const std::vector<std::string> lens = TheLensCaliCache().Names();
  EXPECT_EQ(Run("#Scene.lensPresets"), std::to_string(lens.size()));
  RunTable({{"Scene.lensPresets[0]", "", "object index out of range"}});
}

}  // namespace

namespace {

// Python's ElementTree dump of a file: tag, attributes in order, text (the
// indentation the writer adds around children stripped), then the children,
// one line per element.
const char kEtDump[] = R"(
import sys, xml.etree.ElementTree as ET
def dump(e, d):
    print('  ' * d + e.tag + ' ' + repr(list(e.attrib.items())) + ' ' + repr((e.text or '').strip()))
    for c in e: dump(c, d + 1)
data = open(sys.argv[1], 'rb').read()
print('decl' if data.startswith(b'<?xml') else 'nodecl')
dump(ET.fromstring(data), 0)
)";

// Runs a script under the system Python and returns its output. The argument is wrapped in single
// quotes for the shell, so it must not contain one itself. Standard error is merged into the
// output, so a traceback shows up in the caller's comparison. Each call overwrites the same two
// files in dir, so calls must not overlap.
std::string Python(const std::string& script, const std::string& arg, const std::string& dir) {
  const std::string py = dir + "/peer.py", out = dir + "/peer.out";
  std::ofstream(py) << script;
  const std::string cmd = "/usr/bin/python3 " + py + " '" + arg + "' > " + out + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Imports ElementTree as well as starting Python, so an installation without that module skips the
// tests instead of failing them.
bool HavePython() { return std::system("/usr/bin/python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") == 0; }

}  // namespace

TEST_F(ScriptData, XmlTreesBuiltByScriptsReadInElementTree) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  const std::string path = File("built.xml");
  // The node tagged "xml" becomes the declaration, with the real root as its child. Positions
  // count from 1: InsertAttrib(1, ...) puts "first" ahead of b and a. Inserting lead at 1 gives
  // lead, camera, note, lead, and deleting the last child removes the duplicate. The numbers 7 and
  // 45.5 end up as attribute text.
  const std::string body =
      "doc = Scene.EmptyXMLNode() doc.tag = \"xml\" doc.AddAttrib(\"version\", \"1.0\")\n"
      "root = Scene.EmptyXMLNode() root.tag = \"scene\" doc.AddChild(root)\n"
      "root.AddAttrib(\"b\", \"2\") root.AddAttrib(\"a\", \"<&>\\\"'\") root.InsertAttrib(1, \"first\", 7)\n"
      "cam = root.AddChild(\"camera\", \"Camera01\") cam.AddAttrib(\"fov\", 45.5)\n"
      "note = root.AddChild(\"note\", \"caf\xc3\xa9 & more\")\n"
      "lead = root.AddChild(\"lead\", \"\") root.InsertChild(1, lead) root.DeleteChild(root.NChild())\n"
      "doc.WriteFile(\"" + path + "\")";
  EXPECT_EQ(Run(body), "1");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  EXPECT_EQ(Python(kEtDump, path, tmp.Path()),
            "decl\n"
            "scene [('first', '7'), ('b', '2'), ('a', '<&>\"\\'')] ''\n"
            "  lead [] ''\n"
            "  camera [('fov', '45.5')] 'Camera01'\n"
            "  note [] 'caf\xc3\xa9 & more'\n");
}

TEST_F(ScriptData, FilesWrittenByElementTreeLoadBackIdentically) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  const std::string path = File("peer.xml");
  const char write[] = R"(
import sys, xml.etree.ElementTree as ET
r = ET.Element('lens', {'name': 'wide "A"', 'k1': '-0.031', 'z': '&'})
s = ET.SubElement(r, 'settings'); s.text = 'a < b'
for i in range(3):
    ET.SubElement(s, 'item', {'n': str(i)}).text = 'v%d' % i
# ElementTree's own declaration is single-quoted, which the reader refuses.
open(sys.argv[1], 'wb').write(b'<?xml version="1.0" encoding="utf-8"?>\n' + ET.tostring(r, encoding='utf-8'))
)";
  Python(write, path, tmp.Path());
  const std::string body =
      "r = Scene.ReadXMLFile(\"" + path + "\") x = r.Child(1)\n"
      "x.tag \"|\" x.NAttrib() \"|\" x.AttribName(1) \"=\" x.AttribValue(1) \"|\" x.name \"|\" x.z \"|\"\n"
      "s = x.settings s.value \"|\" s.NChild() \"|\" i3 = s.Child(3) i3.n i3.value \"|\" s.FindChild(\"item\")\n"
      "r.WriteFile(\"" + path + ".again\")";
  // r is the document node, so the lens element is its first child. Attributes and children can
  // both be read by name, as in x.z and x.settings. The third item gives "2v2", its n followed by
  // its value, and the closing "11" is the 1 from FindChild followed by the 1 from WriteFile.
  EXPECT_EQ(Run(body), "lens|3|name=wide \"A\"|wide \"A\"|&|a < b|3|2v2|11");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // Written again, ElementTree reads the same tree.
  EXPECT_EQ(Python(kEtDump, path + ".again", tmp.Path()), Python(kEtDump, path, tmp.Path()));
  EXPECT_EQ(Run("isNull(Scene.ReadXMLFile(\"" + File("missing.xml") + "\"))"), "1");
}

TEST_F(ScriptData, XmlNodeEdgeCases) {
  // Shared start for most cases: node t with attributes tag and k, and one child kid. The
  // attribute called tag checks that n.tag still means the node's own tag, leaving the attribute
  // to be read by position.
  const std::string pre =
      "n = Scene.EmptyXMLNode() n.tag = \"t\" n.AddAttrib(\"tag\", \"hidden\") n.AddAttrib(\"k\", \"v\") "
      "c = n.AddChild(\"kid\", \"x\")\n";
  // An insert position may be one past the end: with two attributes 3 appends and 4 fails. Find
  // methods return 0 when nothing matches. Reading an unknown name gives null, but assigning to it
  // is an error. Placing a node inside itself or a descendant is refused, since it would form a
  // cycle, while one node may sit under two parents or twice under one. Comparison is by node
  // identity, so a clone is unequal to its source.
  RunTable({
      {"n = Scene.EmptyXMLNode() n.FindAttrib(\"a\") n.FindChild(\"a\")", "00", ""},
      {(pre + "n.tag \" \" n.FindAttrib(\"tag\") \" \" n.AttribValue(1)").c_str(), "t 1 hidden", ""},
      {(pre + "n.k = \"w\" n.k \" \" n.kid.value").c_str(), "w x", ""},
      {(pre + "n.nothing").c_str(), "", ""},
      {(pre + "n.nothing = 1").c_str(), "", "Can't assign to this object"},
      {(pre + "n.AttribName(3)").c_str(), "", "object index out of range"},
      {(pre + "n.InsertAttrib(4, \"a\", \"b\")").c_str(), "", "object index out of range"},
      {(pre + "n.InsertAttrib(3, \"a\", \"b\") n.AttribName(3)").c_str(), "a", ""},
      {(pre + "n.SetChild(2, c)").c_str(), "", "object index out of range"},
      {(pre + "n.Child(0)").c_str(), "", "object index out of range"},
      {(pre + "n.ChildName(\"1\")").c_str(), "", "Call, but not a function, or no member functions"},
      {(pre + "n.NChild(1)").c_str(), "", "Call, but not a function, or no member functions"},
      {(pre + "c.AddChild(n)").c_str(), "", "an XML node can't be placed inside itself"},
      {(pre + "n.AddChild(n)").c_str(), "", "an XML node can't be placed inside itself"},
      {(pre + "c.InsertChild(1, n)").c_str(), "", "an XML node can't be placed inside itself"},
      {(pre + "g = c.AddChild(\"g\", \"\") c.SetChild(1, n)").c_str(), "", "an XML node can't be placed inside itself"},
      // shared children: one node under two parents
      {(pre + "m = Scene.EmptyXMLNode() m.AddChild(c) d = m.Child(1) d.value = \"new\" n.kid.value").c_str(), "new", ""},
      // a clone is a deep copy
      {(pre + "k = n.Clone() k.kid.value = \"copy\" n.kid.value \" \" k.kid.value \" \" (k == n) (n.kid == c)").c_str(),
       "x copy 01", ""},
      // a child deleted from its parent lives on in the variable
      {(pre + "n.DeleteChild(1) n.NChild() \" \" c.value").c_str(), "0 x", ""},
      {(pre + "e = Scene.EmptyXMLNode() n.InsertChild(1, e) n.InsertChild(3, c) n.NChild() n.ChildName(1) \".\"").c_str(),
       "3.", ""},
      {"typeof(Scene.EmptyXMLNode())", "ZvxXMLNode", ""},
      {"isNull(Scene.clipXML)", "1", ""},
  });
  EXPECT_EQ(Run("n = Scene.EmptyXMLNode() n.tag = \"keys\" Scene.clipXML = n"), "");
  ASSERT_NE(UiState(doc).keyClipboard, nullptr);
  EXPECT_STREQ(UiState(doc).keyClipboard->tag.Text(), "keys");
  // Scene.clipXML hands out the clipboard node itself, so a child added through it in this later
  // run shows up in the UI state below.
  EXPECT_EQ(Run("k = Scene.clipXML.AddChild(\"k\", \"1\") Scene.clipXML.tag"), "keys");
  EXPECT_EQ(UiState(doc).keyClipboard->ChildCount(), 1);
  const std::string bad = File("bad.xml");
  std::ofstream(bad) << "<a><b></a>";
  // A failed read returns 0 and leaves the node's old contents, so the tag is still "kept".
  EXPECT_EQ(Run("n = Scene.EmptyXMLNode() n.tag = \"kept\" n.ReadFile(\"" + bad + "\") n.tag"), "0kept");
  EXPECT_EQ(Run("n = Scene.EmptyXMLNode() n.tag = \"a\" n.WriteFile(\"" + File("nodir/x.xml") + "\")"), "0");
}

TEST_F(ScriptData, DataMethodsEdgeCases) {
  const std::string json = File("v.json"), yaml = File("v.yaml");
  // The write calls return 1 or 0, which explains the leading 1 in "1 2" and "1 2 23"; the latter
  // continues with the count 2, then elements 2 and 3. YAMLdecode returns a list, so the mapping
  // is reached through d[1]. The string "12" is written in quotes because bare it would read back
  // as a number.
  RunTable({
      {"Scene.JSONencode(null)", "null", ""},
      {"isNull(Scene.ReadJSON(\"/no/such/file.json\"))", "1", ""},
      {"Scene.WriteJSON(\"/no/such/dir/x.json\", 1)", "0", ""},
      {("Scene.WriteJSON(\"" + json + "\", [1, \"a\", [\"k\": 2]]) \" \" v = Scene.ReadJSON(\"" + json +
        "\") v[3][\"k\"]").c_str(),
       "1 2", ""},
      {("Scene.WriteYAML(\"" + yaml + "\", [[1, 2], [3]]) \" \" d = Scene.ReadYAML(\"" + yaml +
        "\") #d \" \" d[1][2] d[2][1]").c_str(),
       "1 2 23", ""},
      {"d = Scene.YAMLdecode(\"a: 1\\nb: x\\n\") d[1][\"b\"]", "x", ""},
      {"Scene.YAMLencode([\"a\": \"12\"])", "a: \"12\"", ""},
      {"typeof(Scene.AprilTagDetector(3))", "ZvxAprilTagDetector", ""},
      {"d = Scene.AprilTagDetector(3) d.familyName", "tag36h11", ""},
      {"d = Scene.AprilTagDetector(7) d.familyName", "tagStandard41h12", ""},
      {"d = Scene.AprilTagDetector(99) d.familyName", "tagStandard41h12", ""},
      {("Scene.SaveANN(\"" + File("ann") + "\")").c_str(), File("ann").c_str(), ""},
      {"Scene.StartANNUpload(\"/tmp\")", "0", ""},
  });
}

TEST_F(ScriptData, CancellableCallRestoresTheGlobal) {
  // The called function overwrites Cancellable with 7, yet the caller sees its own value again
  // afterwards. The second run starts with the name null, as ordinary script variables don't carry
  // over between runs, and it is null again after the call: "111" is null, the result 1, null.
  EXPECT_EQ(Run("function f(a, b) Cancellable = 7 return a + b end Cancellable = \"before\" "
                "Scene.CancellableCall(\"f\", 2, 3) \" \" Cancellable"),
            "5 before");
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  EXPECT_EQ(Run("function g() return 1 end isNull(Cancellable) Scene.CancellableCall(\"g\") isNull(Cancellable)"), "111");
}

TEST_F(ScriptData, FormEncodingAgreesWithUrllib) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  const std::string text = "a b/c~d-e.f_g+h&i=j%k\xc3\xa9\x01Z9";
  const std::string out = Run("Scene.HTTP_Encode(\"a b/c~d-e.f_g+h&i=j%k\xc3\xa9\\x01Z9\")");
  // quote_plus leaves ~ alone in current Python, so it is replaced by hand to match the script
  // call. The surrogateescape step recovers the argument's original bytes whatever the locale made
  // of them.
  const std::string peer = Python(
      "import sys, urllib.parse\nsys.stdout.write(urllib.parse.quote_plus(sys.argv[1].encode('utf-8', 'surrogateescape'), "
      "safe='-._').replace('~', '%7E'))\n",
      text, tmp.Path());
  EXPECT_EQ(out, peer);
  // These spot checks hold the key cases down independently of Python: space to +, and both / and
  // ~ escaped.
  EXPECT_NE(out.find("+"), std::string::npos);
  EXPECT_NE(out.find("%2F"), std::string::npos);
  EXPECT_NE(out.find("%7E"), std::string::npos);
}

// Trees made by Python's json (escapes, control bytes, UTF-8, nesting 256)
// read by "ReadJSON" and written by "WriteJSON" load in Python's json as the
// same trees, and "JSONencode" agrees with "WriteJSON".
TEST_F(ScriptData, JsonFilesAgreeWithPythonJson) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  const std::string dir = tmp.Path();
  // The fixed seed makes a failure repeatable. Files 0 to 59 hold random trees and file 60 the
  // deeply nested one. Dividing by 4 gives fractions that binary floating point holds exactly.
  const char gen[] = R"(
import json, random, sys
d = sys.argv[1]; rnd = random.Random(247)
def scalar():
    k = rnd.randrange(5)
    if k == 0: return ''.join(chr(rnd.choice([9, 10, 13, 27, 34, 47, 92, 65, 97, 0xe9, 0x65e5, 0x1F600])) for _ in range(rnd.randrange(0, 6)))
    if k == 1: return rnd.randrange(-10**4, 10**4) / 4  # within the writer's significant digits
    if k == 2: return rnd.choice([True, False])
    if k == 3: return None
    return rnd.randrange(-10**9, 10**9)
def tree(depth):
    k = rnd.randrange(3) if depth < 5 else 0
    if k == 0: return scalar()
    if k == 1: return [tree(depth + 1) for _ in range(rnd.randrange(0, 4))]
    # Member names are read as they stand (no escapes): none with quotes or backslashes.
    return {('k%d' % i) + rnd.choice(['', ' x', '\u00e9']): tree(depth + 1) for i in range(rnd.randrange(1, 4))}
for i in range(60):
    json.dump(tree(0), open('%s/j%d.json' % (d, i), 'w'), ensure_ascii=rnd.choice([True, False]))
deep = 1
for _ in range(255): deep = [deep]
json.dump(deep, open('%s/j60.json' % d, 'w'))
)";
  Python(gen, dir, dir);
  // Each tree is read once and written twice: WriteJSON makes the o file, while the e file catches
  // JSONencode's printed text between openout and closeout. The loop bound of 60 must match the
  // generator's last file and the checker's range(61).
  const std::string body = "d = \"" + dir + "\"\nfor (i = 0; i <= 60; i++)\n"
                           " v = Scene.ReadJSON(sprintf(\"%s/j%d.json\", d, i))\n"
                           " w = Scene.WriteJSON(sprintf(\"%s/o%d.json\", d, i), v)\n"
                           " openout(sprintf(\"%s/e%d.json\", d, i)) Scene.JSONencode(v) closeout()\nend\n";
  Run(body);
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // Comparison happens after parsing, so spacing and escape style don't matter. At most three
  // mismatches are printed, and no output means success.
  const char check[] = R"(
import json, sys
d = sys.argv[1]; bad = []
for i in range(61):
    a = json.load(open('%s/j%d.json' % (d, i), encoding='utf-8'))
    for p in ('o', 'e'):
        b = json.load(open('%s/%s%d.json' % (d, p, i), encoding='utf-8'))
        if b != a: bad.append(p + str(i) + ' ' + json.dumps(a)[:300] + ' | ' + json.dumps(b)[:300])
print('\n'.join(bad[:3]), end='')
)";
  EXPECT_EQ(Python(check, dir, dir), "");
}

// "HTTP_Get" and "HTTP_Post" against a small Python server: the bodies, the
// form post's headers, a refused port and a reply cut short (null).
TEST_F(ScriptData, HttpCallsAgainstAPythonServer) {
  if (!HavePython()) GTEST_SKIP() << "no python3";
  const std::string dir = tmp.Path();
  // Port 0 lets the system choose a free port. The number is written only once the socket is
  // listening, so a client that has read it can connect. The server handles exactly four requests
  // and waits up to 20 seconds for each, so it ends even if the test stops early; another request
  // below would need a higher count.
  const char server[] = R"(
import http.server, socketserver, sys
class H(http.server.BaseHTTPRequestHandler):
    def reply(self, body, length=None):
        self.send_response(200)
        self.send_header('Content-Length', str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == '/short': return self.reply(b'abc', 10)
        self.reply(('got ' + self.path + ' ' + self.request_version).encode())
    def do_POST(self):
        n = int(self.headers['Content-Length'])
        body = self.rfile.read(n)
        self.reply(b'post ' + self.headers['Content-Type'].encode() + b' ' + str(n).encode() + b' ' + body)
    def log_message(self, *a): pass
s = socketserver.TCPServer(('127.0.0.1', 0), H)
open(sys.argv[1] + '/port', 'w').write(str(s.server_address[1]))
s.timeout = 20
for _ in range(4): s.handle_request()
)";
  std::ofstream(dir + "/srv.py") << server;
  const std::string cmd = "/usr/bin/python3 " + dir + "/srv.py " + dir + " >/dev/null 2>&1 &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string port;
  // The server starts in the background, so its port file may be absent or still empty. Polling
  // every 5 ms for 2000 rounds allows about 10 seconds.
  for (int i = 0; i < 2000 && port.empty(); ++i) {
    std::ifstream f(dir + "/port");
    std::getline(f, port);
    if (port.empty()) usleep(5000);
  }
  ASSERT_FALSE(port.empty());
  // The hooks are held by reference and outlast this test, so the port must be put back at the
  // end. Only EXPECT checks follow the change, so a failure can't return before that happens.
  ZvxSceneHooks& hooks = CurrentZvxSceneHooks();
  hooks.httpPort = std::atoi(port.c_str());
  EXPECT_EQ(Run("Scene.HTTP_Get(\"127.0.0.1\", \"a/b?c=1\")"), "got /a/b?c=1 HTTP/1.0");
  // The two body strings join into x=1&y=a+b, the 9 bytes that the server echoes as the length.
  EXPECT_EQ(Run("Scene.HTTP_Post(\"127.0.0.1\", \"form\", \"x=1&y=\" Scene.HTTP_Encode(\"a b\"))"),
            "post application/x-www-form-urlencoded 9 x=1&y=a+b");
  // The server announces 10 bytes but sends 3, and the call returns null rather than the partial
  // text.
  EXPECT_EQ(Run("isNull(Scene.HTTP_Get(\"127.0.0.1\", \"short\"))"), "1");
  Run("Scene.HTTP_Get(\"127.0.0.1\", \"last\")");  // the server's fourth request lets it end
  hooks.httpPort = 1;  // nothing listens
  EXPECT_EQ(Run("isNull(Scene.HTTP_Get(\"127.0.0.1\", \"x\"))"), "1");
  // Run clears the errors each time, so this covers only the refused connection: it yields null
  // without a script error.
  EXPECT_TRUE(host.errors.empty()) << host.errors[0];
  hooks.httpPort = 80;
}
