// Lights and extra points in scripts, driven through the run-time on a
// generated scene: the Parts' edge cases as tables, extra points' image
// positions against OpenCV, and lights made by a tool script written by a
// test exporter and read back by an importer script.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scene/doc.h"
#include "scene/testkit.h"
#include "commands/cmdids.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scripting/testkit.h"
#include "tracking/lights.h"
#include "viewmodel/base/thing.h"

namespace {

using Case = ScriptCase;

// Fixture for lights, extra points, presets, flexes and curves. The document lasts for a whole
// test, so what one script creates or sets is still there for the next; many expectations below
// rest on that order.
class ScriptItems : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  // Empties the error list first, so a check after the call sees the messages of this script
  // alone.
  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }
  // Rows run in order on the same document and may depend on each other, so a row can't be moved
  // or removed without checking those after it.
  void RunTable(const std::vector<Case>& cases) { RunScriptCases(doc, host, cases, true); }
  // Counts the rows in the document itself, independently of what the script's `#Lite` reports.
  int32_t Lights() { return doc.GetSafeCount(A_LITE); }

  SceneHost host;
  SceneDoc doc;
};

// Follows one light through its whole life: defaults, colour and kind, illumination, the shot it
// refers to, position and deletion.
TEST_F(ScriptItems, LightEdgeCases) {
  EXPECT_EQ(Run("l = new Lite l.nm \" \" l.kind \" \" l.color \" \" #Lite"), "Light01 omni 16777215 1");
  ASSERT_EQ(Lights(), 1);
  const double r = 64 / 255.0, g = 128 / 255.0;
  char rg[64];
  // The script prints numbers with fewer digits than a double holds, so the expected text is
  // formatted to ten digits. The packed colour has red in the low byte: 64 + 128 * 256 + 255 *
  // 65536 = 16744512.
  std::snprintf(rg, sizeof rg, "%.10g %.10g 1 %d", r, g, 64 + 128 * 256 + 255 * 65536);
  // The first row's colour feeds the next ones: red 1.5 is held at 255 and red -1 at 0, with green
  // and blue untouched. Kinds are accepted in short form, "Dir" and "d" both giving directional,
  // and an empty text gives omni. Without illumination of its own the light answers with its
  // colour, hence {0,0.501961,1} after red became 0. Illumination (0.25, 0.5, 1) packs to 64, 128
  // and 255, again 16744512.
  RunTable({
      {"l = Lite[1] l.color = 64 + 128 * 256 + 255 * 65536 l.red \" \" l.green \" \" l.blue \" \" l.color", rg, ""},
      {"l = Lite[1] l.red = 1.5 l.color", std::to_string(255 + 128 * 256 + 255 * 65536).c_str(), ""},
      {"l = Lite[1] l.red = -1 l.color", std::to_string(0 + 128 * 256 + 255 * 65536).c_str(), ""},
      {"l = Lite[1] l.kind = \"Dir\" l.kind", "directional", ""},
      {"l = Lite[1] l.kind = \"d\" l.kind", "directional", ""},
      {"l = Lite[1] l.kind = \"omni\" l.kind", "omni", ""},
      {"l = Lite[1] l.kind = \"\" l.kind", "omni", ""},
      {"l = Lite[1] l.isIlluminated \" \" l.illumination", "0 {0,0.501961,1}", ""},
      {"l = Lite[1] l.illumination = Vector(0.25, 0.5, 1) l.isIlluminated \" \" l.illumination \" \" l.illumColor",
       "1 {0.25,0.5,1} 16744512", ""},
      {"l = Lite[1] l.ClearIllumination() l.isIlluminated", "0", ""},
      {"Lite[\"Light01\"].nm", "Light01", ""},
      {"isNull(Lite[\"none\"])", "1", ""},
      {"Lite[2]", "", "object index out of range"},
      {"Lite[1].uniqueID = 5", "", "Can't assign to this object"},
      {"l = Lite[1] l.color = null", "", "Can't assign to this object"},
      {"l = Lite[1] l.willDelete = null", "", "Can't assign to this object"},
      {"l = Lite[1] l.red = null", "", "Can't assign to this object"},
      {"l = Lite[1] l.castShadow", "1", ""},
      {"l = Lite[1] l.Nothing()", "", "Call, but not a function, or no member functions"},
  });
  // The last accepted colour came from the row that set red to -1. The illumination rows after it
  // store their values elsewhere and leave this field alone.
  EXPECT_EQ(doc.GetInt(A_LITE, 0, LITE_COLOR), 0 + 128 * 256 + 255 * 65536);  // the null writes changed nothing
  // The shot it lights, and that shot deleted.
  RunTable({
      {"l = Lite[1] isNull(l.illumShot) isNull(l.illumCam)", "11", ""},
      {"l = Lite[1] l.illumShot = Shot[1] typeof(l.illumShot) \" \" l.illumCam.nm", "ZvxShot Camera01", ""},
  });
  doc.BeginUndo();
  // The shot's row stays and just its identifier changes. The light losing its shot therefore
  // shows that it refers to the shot by identifier and not by position in the list.
  doc.SetLongId(123456, A_SHOT, 0, SHOT_RUID);  // no shot has the light's shot any more
  doc.AcceptUndo("ruid");
  RunTable({{"l = Lite[1] isNull(l.illumShot) isNull(l.illumCam)", "11", ""}});
  // Position: "x" in the user's axes, "zupx" in internal ones.
  RunTable({
      {"l = Lite[1] l.vec = Vector(1, 2, 3) l.x \" \" l.y \" \" l.z \" \" l.zupx \" \" l.zupy \" \" l.zupz", "1 2 3 1 2 3", ""},
      {"axisMode = 1 l = Lite[1] l.x \" \" l.y \" \" l.z \" \" l.zupy", "1 3 -2 2", ""},
  });
  // Deletion waits for the end of the run.
  EXPECT_EQ(Run("l = Lite[1] delete l l.willDelete \" \" #Lite"), "1 1");
  // Inside the script the light was marked but still counted, giving "1 1"; the row is gone once
  // the run has ended.
  EXPECT_EQ(Lights(), 0);
}

// Setting illumination stores a key at the script's current frame, whether it is given as a vector
// or as a packed colour.
TEST_F(ScriptItems, LightIlluminationKeysAtTheScriptFrame) {
  // Two keys are made: pure red at frame 10, and at frame 20 the packed number 255 * 256, which is
  // pure green.
  Run("l = new Lite frame = 10 l.illumination = Vector(1, 0, 0) frame = 20 l.illumColor = 255 * 256");
  // The assertion's message reads the first error, which is evaluated just when the assertion
  // fails and the list therefore isn't empty.
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // Reads the animation through the program's own accessor, so a mistake shared by the script's
  // setter and getter would still show. Rows count from 0 here, while the script's `Lite[1]`
  // counts from 1.
  LiteAxs lite(doc);
  EXPECT_TRUE(lite.IsLightColorAnimated(0));
  const Vector at10 = lite.GetLightColor(0, 10), at20 = lite.GetLightColor(0, 20);
  EXPECT_DOUBLE_EQ(at10.x, 1);
  EXPECT_DOUBLE_EQ(at10.y, 0);
  EXPECT_DOUBLE_EQ(at20.x, 0);
  EXPECT_DOUBLE_EQ(at20.y, 1);
  // The script side must agree: a red key at frame 10 with value 1, and green 1 at frame 20.
  EXPECT_EQ(Run("l = Lite[1] frame = 10 l.illumRIsKeyed \" \" l.illumR \" \" frame = 20 l.illumG"), "1 1 1");
}

// The point created first is used by each later script, and the number of points grows through the
// test: one at the start, three after two clones, six after "Edge" and its two clones.
TEST_F(ScriptItems, ExtraPointEdgeCases) {
  EXPECT_EQ(Run("e = new Extra e.nm = \"Corner_3\" e.vec = Vector(1, 2, 3) #Extra"), "1");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // Covers a frame before the start, which reads as a zero position, values of the wrong type, and
  // the calls that take a camera object: asking for `Obj[1]` explicitly must equal the plain
  // attribute.
  RunTable({
      {"frame = -1 Extra[1].vec", "{0,0,0}", ""},
      {"Extra[1].vec", "{1,2,3}", ""},
      {"e = Extra[1] (e.u == e.pu) (e.v == e.pv) (e.uv == e.puv)", "111", ""},
      {"e = Extra[1] e.vec = 5", "", "Can't assign to this object"},
      {"e = Extra[1] e.isSelected = \"x\"", "", "Can't assign to this object"},
      {"e = Extra[1] e.isSelected = 0 e.isSelected", "0", ""},
      {"e = Extra[1] e.isSelected = 1 e.isSelected", "1", ""},
      {"e = Extra[1] e.isSelected = 0 e.isSelected", "0", ""},
      {"e = Extra[1] e.willDelete = null", "", "Can't assign to this object"},
      {"Extra[1].uniqueID = 1", "", "Can't assign to this object"},
      {"Extra[1].u(3)", "", "Call, but not a function, or no member functions"},
      {"e = Extra[1] (e.u(Obj[1]) == e.u) (e.inFront(Obj[1]) == e.inFront)", "11", ""},
  });
  // Clone names: Corner_3 gives Corner_1, then Corner_2.
  EXPECT_EQ(Run("a = Extra[1].Clone() b = Extra[1].Clone() a.nm \" \" b.nm \" \" b.vec \" \" #Extra"),
            "Corner_1 Corner_2 {1,2,3} 3");
  // A name without a number gets one appended, starting at 1.
  EXPECT_EQ(Run("e = new Extra e.nm = \"Edge\" c = e.Clone() d = e.Clone() c.nm \" \" d.nm"), "Edge_1 Edge_2");
  // A locked point keeps its position.
  RunTable({{"e = Extra[1] e.lock = 1 e.vec = Vector(9, 9, 9) e.vec", "{1,2,3}", ""}});
  // The deleted point still counts while the script runs, so this prints 6; the document holds 5
  // right after.
  EXPECT_EQ(Run("delete Extra[2] #Extra"), "6");
  EXPECT_EQ(doc.GetSafeCount(A_EXTRA), 5);
}

}  // namespace

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>

#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"

namespace {

// "u" and "v" of points seen by a camera with a known pose, field of view
// and Classic k1 equal cv::projectPoints with the same pose and focal length
// and the radial model over (A u, v): the program's -1..1 image coordinates
// are OpenCV's pixels of a camera with K = diag(-k, k A, 1), k = 1/tan(fov/2),
// and OpenCV's k1 = k1 (k A)^2.
TEST_F(ScriptItems, ExtraPointsProjectAsOpenCvDoes) {
  // With a field of view of 0.9 radians k is about 2.07, and k A about 3.68.
  const double fov = 0.9, A = 16.0 / 9.0, k = 1 / std::tan(fov / 2);
  HexKey key;
  key.x = 1.5, key.y = -20, key.z = 2.5;
  key.tilt = 1.45, key.pan = 0.2, key.roll = 0.05;
  key.valid = SAMPLE_VALID;
  // A fixed seed gives the same points on each run, so a failure can be repeated from its printed
  // index.
  std::mt19937 rng(248);
  std::uniform_real_distribution<double> spread(-4, 4);
  // The pass without distortion tests pose and focal length alone; the second adds the radial
  // term. If the second fails alone, the distortion is at fault.
  for (const double k1 : {0.0, -0.05}) {
    // Pose, field of view, lens type and distortion are set in one undo step, before any script
    // asks for a projection.
    doc.BeginUndo();
    doc.SetDouble(A, A_SHOT, 0, SHOT_ASPECT);
    SetObjPathKey(doc, 0, 0, key, HEX_SOLVE);
    SetObjFovHist(doc, 0, 0, fov, SAMPLE_VALID);
    SetObjAdvLensType(doc, 0, 1);
    doc.SetDouble(k1, A_OBJECT, 0, OBJ_DISTORT);
    doc.AcceptUndo("camera");
    Transform P;
    HexKeyToTransform(key, true, P);
    // P takes camera space to world space, as its use on `cam` below shows; OpenCV needs the
    // opposite direction.
    const Transform M = Transform::Inverse(P);
    cv::Matx33d R;
    // The indices are swapped because the program multiplies row vectors from the left, while
    // OpenCV multiplies column vectors from the right. For the same reason the translation sits in
    // the matrix's last row.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R(i, j) = M.m[j][i];
    cv::Vec3d rvec, tvec(M.m[3][0], M.m[3][1], M.m[3][2]);
    cv::Rodrigues(R, rvec);
    // Points in front have negative z, so OpenCV's division by z flips both signs. The negative
    // first entry turns x back, so u grows to the right, while y stays flipped and v grows
    // downwards.
    const cv::Matx33d K(-k, 0, 0, 0, k * A, 0, 0, 0, 1);
    // The program measures the radius over (A u, v), which is k A times OpenCV's normalised
    // radius, so the coefficient takes the square of that factor: about 13.5, turning -0.05 into
    // roughly -0.68.
    const cv::Vec<double, 5> dist(k1 * (k * A) * (k * A), 0, 0, 0, 0);
    int32_t checked = 0;
    for (int i = 0; i < 40; ++i) {
      // A point in view: camera space first (the camera looks down its -z).
      const double depth = 3 + (spread(rng) + 4);
      // Undoes the projection: `spread(rng) / 8` is the wanted undistorted image coordinate,
      // between -0.5 and 0.5, and multiplying by depth over focal length places the point on that
      // ray. Depth runs from 3 to 11.
      const Vector cam(spread(rng) / 8 * depth / k, spread(rng) / 8 * depth / (k * A), -depth);
      const Vector w = cam * P;
      char body[256];
      // Seventeen digits carry a double through text unchanged, both into the script and back out.
      // The doubled percent signs survive this formatting and become the script's own format. The
      // point is deleted within the same script, so points don't pile up over the iterations.
      std::snprintf(body, sizeof body,
                    "frame = 0 e = new Extra e.vec = Vector(%.17g, %.17g, %.17g) "
                    "printf(\"%%.17g %%.17g %%d\", e.u, e.v, e.inFront) delete e",
                    w.x, w.y, w.z);
      std::istringstream out(Run(body));
      ASSERT_TRUE(host.errors.empty()) << host.errors[0];
      double u = 0, v = 0;
      int front = 0;
      out >> u >> v >> front;
      std::vector<cv::Point3d> pts{{w.x, w.y, w.z}};
      std::vector<cv::Point2d> uv;
      cv::projectPoints(pts, rvec, tvec, K, dist, uv);
      const Vector c = w * M;  // in front: the camera looks down its -z
      EXPECT_EQ(front, c.z < 0 ? 1 : 0) << i;
      // Positions are compared just for points in front and near the frame.
      if (!front || std::fabs(uv[0].x) > 1.2 || std::fabs(uv[0].y) > 1.2) continue;
      EXPECT_NEAR(u, uv[0].x, 1e-9) << k1 << " " << i;
      EXPECT_NEAR(v, uv[0].y, 1e-9) << k1 << " " << i;
      ++checked;
    }
    // Guards against a test that passes because the filter above dropped nearly every point.
    EXPECT_GT(checked, 5) << k1;
  }
}

}  // namespace
#endif

#include "foundation/scriptscan.h"
#include "scene/newscene.h"
#include "scripting/scriptcmds.h"
#include "scripting/scriptrun.h"

namespace {

// Lights made and set by a tool script, written by an exporter script and
// read back by an importer script into a new scene: the same rows.
TEST_F(ScriptItems, LightsThroughAnExporterAndAnImporter) {
  // The scripts must lie in the user's script folder before the folders are scanned below; menu
  // commands find them by the names in their first lines.
  const std::string scripts = std::string(UserFolder) + "scripts/";
  std::filesystem::create_directories(scripts);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the scan reads it. The two lights differ in kind, colour, visibility and shadows, so a
  // field lost or swapped on the way shows up.
  std::ofstream(scripts + "makelights.kdv") << "//KODRELT Make Lights\n"
                                               "a = new Lite a.nm = \"Key\" a.kind = \"directional\"\n"
                                               "a.vec = Vector(1.25, -2.5, 10) a.color = 255 + 65536 * 12 a.show = 0\n"
                                               "b = new Lite b.nm = \"Fill\" b.vec = Vector(-3, 4.75, 0.5)\n"
                                               "b.red = 0.5 b.castShadow = 0\n";
  // Writes one line per light with eight fields split by "|". Positions use seventeen digits so
  // that the importer gets exactly the same doubles.
  std::ofstream(scripts + "litexp.kdv")
      << "//KODRELX .lit Light Export\n"
         "@[for (l in Lite)\n"
         " printf(\"%s|%s|%.17g|%.17g|%.17g|%d|%d|%d\\n\", l.nm, l.kind, l.x, l.y, l.z, l.color, l.show, "
         "l.castShadow)\nend]@";
  // Reads the fields by the exporter's order, counted from 1: name, kind, three coordinates,
  // colour, shown, shadows. A line of at most one character ends the loop, so an empty line stops
  // the import.
  std::ofstream(scripts + "litimp.kdv") << "//KODRELI .lit Light Import\n"
                                           "s = getline()\n"
                                           "while (length(s) > 1)\n"
                                           " p = explode(s, \"|\")\n"
                                           " l = new Lite l.nm = p[1] l.kind = p[2]\n"
                                           " l.vec = Vector(atof(p[3]), atof(p[4]), atof(p[5]))\n"
                                           " l.color = atoi(p[6]) l.show = atoi(p[7]) l.castShadow = atoi(p[8])\n"
                                           " s = getline()\nend\n";
  // Runs the scan's steps 0, 1 and 2 in order; the lookup by name below needs their result.
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  const int32_t tool = FindToolScript("Make Lights");
  ASSERT_GE(tool, 0);
  // A menu command is the base number plus the script's index, so the script starts the way a menu
  // choice would start it.
  ASSERT_TRUE(RunScriptMenuCommand(doc, ID_SCRIPT_BASE + tool));
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  ASSERT_EQ(Lights(), 2);
  // A plain copy of one light's fields. It has to outlive the scene, because the document is
  // filled anew between export and import.
  struct Row {
    std::string name;
    int32_t kind, color, shown, shadows;
    Vector pos;
  };
  // Reads straight from the document, so neither script takes part in judging its own work.
  auto rows = [&] {
    std::vector<Row> out;
    for (int32_t l = 0; l < Lights(); ++l) {
      Str n;
      doc.GetString(n, A_LITE, l, LITE_NAME);
      Vector p;
      doc.GetValue(DT_VEC, &p, sizeof p, A_LITE, l, LITE_POS);
      out.push_back({n.Text(), doc.GetInt(A_LITE, l, LITE_KIND), doc.GetInt(A_LITE, l, LITE_COLOR),
                     doc.GetInt(A_LITE, l, LITE_SHOWN), doc.GetInt(A_LITE, l, LITE_SHADOWS), p});
    }
    return out;
  };
  const std::vector<Row> made = rows();
  EXPECT_EQ(made[0].kind, 1);
  // Only red was set: 0.5 * 255 = 127.5 is stored as 128, while green and blue keep the 255 of a
  // new light.
  EXPECT_EQ(made[1].color, 128 + 256 * 255 + 65536 * 255);
  const std::string file = File("lights.lit");
  // The commands take their file name from this list; it is queued here for the export and again
  // for the import.
  hooks.files.push_back(file);
  ASSERT_TRUE(ExportCommand(doc, "Light Export"));
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  // Starts over with a scene without lights, so any light found afterwards must come from the
  // importer.
  MakeScene(doc);
  ASSERT_EQ(Lights(), 0);
  hooks.files.push_back(file);
  // The importer's position in the menu isn't known, so up to eight commands are tried in turn
  // until one makes lights. The search stops there, so the lights aren't imported twice.
  int32_t importer = -1;
  for (int32_t k = 0; k < 8 && importer < 0; ++k) {
    RunScriptMenuCommand(doc, ID_IMPORTER_BASE + k);
    if (Lights() > 0) importer = k;
  }
  ASSERT_GE(importer, 0);
  // The exported text serves the failure message below, where it shows whether the exporter or the
  // importer went wrong.
  std::ifstream exported(file);
  std::stringstream text;
  text << exported.rdbuf();
  ASSERT_TRUE(host.errors.empty()) << host.errors[0] << "\n" << text.str();
  const std::vector<Row> back = rows();
  ASSERT_EQ(back.size(), made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(back[i].name, made[i].name);
    EXPECT_EQ(back[i].kind, made[i].kind);
    EXPECT_EQ(back[i].color, made[i].color);
    EXPECT_EQ(back[i].shown, made[i].shown);
    EXPECT_EQ(back[i].shadows, made[i].shadows);
    // Exact equality is right here, as the text held enough digits to restore each double.
    EXPECT_EQ(back[i].pos.x, made[i].pos.x);
    EXPECT_EQ(back[i].pos.y, made[i].pos.y);
    EXPECT_EQ(back[i].pos.z, made[i].pos.z);
  }
  ScanScriptFolders(0);
}

}  // namespace

#include "scene/docsave.h"
#include "scene/prepset.h"
#include "scenedb/genkey.h"

namespace {

// Saves the scene and returns the file's bytes, so two states can be compared whole, including
// fields a test doesn't name. Binary mode keeps line ends as they were written.
std::string SceneBytes(SceneDoc& doc, const std::string& path) {
  EXPECT_EQ(WriteScene(doc, path.c_str()), 1);
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Presets are stored copies of a shot's settings, and `live` stands for the shot's current ones:
// it has no name and can be neither activated nor deleted. The `padLeft` of 2 set in the last row
// is what the first preset picks up next.
TEST_F(ScriptItems, PrepSetEdgeCases) {
  RunTable({
      {"p = Shot[1].live isNull(p.nm) \" \" typeof(p) \" \" #Shot[1].preset", "1 ZvxPrepSet 0", ""},
      {"Shot[1].preset[1]", "", "object index out of range"},
      {"Shot[1].preset[1.0 * 0]", "", "object index out of range"},
      {"p = Shot[1].live p.padLeft = 2 p.padLeft", "2", ""},
  });
  // A new preset holds the shot's settings and is active; the one active
  // before it received the shot's settings of the moment.
  EXPECT_EQ(Run("a = new Shot[1].preset a.nm \" \" a.active \" \" a.padLeft \" \" #Shot[1].preset"),
            "ChangeMyName! 1 2 1");
  // The live change to 0 belongs to the preset active at that time, so creating b first writes 0
  // into a. Then b starts with the same 0 and takes over as the active one.
  EXPECT_EQ(Run("Shot[1].live.padLeft = 0 b = new Shot[1].preset a = Shot[1].preset[1] "
                "a.padLeft \" \" a.active \" \" b.active \" \" b.padLeft"),
            "0 0 1 0");
  RunTable({
      {"isNull(Shot[1].preset[\"none\"]) Shot[1].preset[\"ChangeMyName!\"].active", "10", ""},
      {"p = Shot[1].live p.shot = Shot[1] p.shot.nm == Shot[1].nm", "1", ""},
      {"p = Shot[1].live p.Activate()", "", "Call, but not a function, or no member functions"},
      {"p = Shot[1].preset[1] p.ClearActual()", "", "Call, but not a function, or no member functions"},
      {"p = Shot[1].live p.HasActual() p.HasReference()", "00", ""},
      {"delete Shot[1].live", "", "Can't delete this type of object"},
  });
  // Moving a preset to another shot.
  EXPECT_EQ(Run("c = new Cam s = c.shot p = Shot[1].preset[1] p.shot = s #Shot[1].preset \" \" #s.preset"), "1 1");
  Run("c = Cam[2] p = Shot[1].live p.shot = c.shot");
  // Asserting both messages fixes their order too: the specific reason comes first.
  ASSERT_EQ(host.errors.size(), 2u);  // then the statement's "Can't assign to this object"
  EXPECT_EQ(host.errors[0], "can't change the live preset's shot");
}

// With fields on, two script frames share one stored frame.
TEST_F(ScriptItems, PrepSetFieldModeHalvesTheFrame) {
  doc.BeginUndo();
  doc.SetInt(2, A_SHOT, 0, SHOT_INTLC);
  doc.AcceptUndo("fields");
  Run("p = Shot[1].live frame = 10 p.color = 0.75 p.colorIsKeyed \" \" frame = 11 p.colorIsKeyed");
  // The attribute must have turned into a list of keys before a curve can be built on it.
  ASSERT_EQ(doc.GetSafeType(A_SHOT, 0, SHOT_PRECOLOR), DT_LIS) << (host.errors.empty() ? "" : host.errors[0]);
  GenKeyCurve c(&doc, 1, A_SHOT, 0, SHOT_PRECOLOR);
  bool at5 = false;
  // Frame 10 is stored as key 5, so the search is for the halved number together with the value.
  for (int32_t k = 0; k < c.nkeys; ++k) at5 = at5 || (c.keys[k].frame == 5 && c.keys[k].val[0] == 0.75);
  EXPECT_TRUE(at5);
  // Frame 11 halves to 5 and finds the key set at frame 10; frame 12 halves to 6 and finds none.
  EXPECT_EQ(Run("p = Shot[1].live frame = 11 p.colorIsKeyed \" \" frame = 12 p.colorIsKeyed"), "1 0");
}

// Activating two presets back and forth, with the live settings between,
// leaves each preset as it was; one Undo takes back the whole script.
TEST_F(ScriptItems, PrepSetActivationLosesNothing) {
  // Deactivating A first detaches it, so the live changes that follow go into B alone. A ends with
  // 1 and 1, B with 2 and 0.
  Run("s = Shot[1].live s.padLeft = 1 s.maxscale = 1 a = new Shot[1].preset a.nm = \"A\" a.Deactivate() "
      "s.padLeft = 2 s.maxscale = 0 b = new Shot[1].preset b.nm = \"B\"");
  ASSERT_TRUE(host.errors.empty()) << host.errors[0];
  Run("a = Shot[1].preset[\"A\"] b = Shot[1].preset[\"B\"] a.Activate() b.Activate()");
  // Saved with B active, the state the next script also ends in; otherwise the bytes couldn't
  // match.
  const std::string once = SceneBytes(doc, File("once.zvj"));
  const std::string before = SceneBytes(doc, File("before.zvj"));
  EXPECT_EQ(Run("a = Shot[1].preset[\"A\"] b = Shot[1].preset[\"B\"] s = Shot[1].live "
                "a.Activate() s.padLeft \" \" s.maxscale \" \" b.Activate() s.padLeft \" \" s.maxscale \" \" "
                "a.Activate() b.Activate() a.padLeft a.maxscale b.padLeft b.maxscale"),
            "1 1 2 0 1120");
  // The switches in between must leave no trace, neither in the presets nor in the live settings.
  EXPECT_EQ(SceneBytes(doc, File("twice.zvj")), once);
  // Mixes activation, a live change and a new preset in one script, so the single undo step has
  // several kinds of change to take back.
  Run("a = Shot[1].preset[\"A\"] a.Activate() a.Deactivate() Shot[1].live.padLeft = 0 c = new Shot[1].preset");
  doc.UndoStep();
  EXPECT_EQ(SceneBytes(doc, File("undone.zvj")), before);
}

}  // namespace

namespace {

// Builds one flex and two curves step by step. In the control point rows a single key at frame 7
// holds in both directions: frames 3 and 12 read the same {0.5,-0.25}.
TEST_F(ScriptItems, FlexAndCurveEdgeCases) {
  EXPECT_EQ(Run("f = new Flex f.nm \" \" #Flex \" \" #f.way \" \" #f.seed"), "Flex1 1 0 0");
  // Writing one past the end of a list appends, so `w[3]` works on two points while `w[4]` is out
  // of range. On a locked flex a new seed comes back as null and the count stays at 1. The length
  // rows use points (0, 0, 0) and (3, 4, 0): distance 5, midpoint {1.5,2,0}, and three evenly
  // spaced points put the second at that midpoint.
  RunTable({
      {"w = Flex[1].way w[1] = Vector(1, 2, 3) w[2] = Vector(4, 5, 6) #w \" \" w[2]", "2 {4,5,6}", ""},
      {"w = Flex[1].way w[4] = Vector(1, 1, 1)", "", "object index out of range"},
      {"w = Flex[1].way w[3] = 5", "", "trying to assign non-vector to vertex"},
      {"w = Flex[1].way w[0]", "", "object index out of range"},
      {"s = Flex[1].seed n = new s n \" \" #s", "0 1", ""},
      {"Flex[1].lock = 1 s = Flex[1].seed n = new s #s \" \" isNull(n)", "1 1", ""},
      {"s = Flex[1].seed s[1] = Vector(7, 7, 7) s[1] \" \" Flex[1].lock = 0", "{0,0,0} ", ""},
      {"w = Flex[1].way w[3] = Vector(1, 1, 1) #w", "3", ""},  // the way list ignores the lock
      {"Flex[1].seed.Clear() #Flex[1].seed", "0", ""},
      {"Flex[1].colour", "", "No such attribute"},
      {"Flex[1].start = 3", "", "No such attribute"},
      {"axisMode = 1 f = Flex[1] f.start = Vector(1, 2, 3) f.start \" \" axisMode = 0 f.start", "{1,2,3} {1,-3,2}", ""},
      {"f = Flex[1] w = f.way w.Clear() w[1] = Vector(0, 0, 0) w[2] = Vector(3, 4, 0) f.EquiLength()", "5", ""},
      {"f = Flex[1] f.Pt(0.5)", "{1.5,2,0}", ""},
      {"f = Flex[1] f.EquiSpace(3) #f.way \" \" f.way[2]", "3 {1.5,2,0}", ""},
      {"c = new Flex[1].curve #Flex[1].curve \" \" #Curve \" \" c.flex.nm", "1 1 Flex1", ""},
      {"c = new Curve #Curve \" \" isNull(c.flex) \" \" #Flex[1].curve", "2 1 1", ""},
  });
  // Control points: "pt" past the list, a negative frame, "flex" = null.
  RunTable({
      {"c = Curve[1] p = new c.cp #c.cp \" \" p.pt \" \" p.isKeyed", "1 {0,0} 0", ""},
      {"p = Curve[1].cp[1] frame = 7 p.pt = Point(0.5, -0.25) p.isKeyed \" \" p.pt \" \" frame = 12 p.pt \" \" "
       "frame = 3 p.pt",
       "1 {0.5,-0.25} {0.5,-0.25} {0.5,-0.25}", ""},
      {"p = Curve[1].cp[1] frame = -1 p.pt", "{0,0}", ""},
      {"p = Curve[1].cp[1] frame = -1 p.pt = Point(1, 1)", "", "Can't assign to this object"},
      {"p = Curve[1].cp[1] p.pt = 3", "", "trying to assign non-point to CP"},
      {"Curve[1].cp[2]", "", "object index out of range"},
      {"c = Curve[1] c.flex = null isNull(c.flex)", "1", ""},
      {"c = Curve[1] c.flex = 3", "", "No such attribute"},
  });
}

}  // namespace

namespace {

// A lens file with a focal length of 35 and a back plate of 36 (millimetres).
std::string LensFileIn(const std::string& dir) {
  const std::string path = dir + "/wide.lni";
  // The temporary stream closes the file at the end of the statement, so it is complete when the
  // path is returned. The rows below expect the back plate width and the millimetre flag from
  // here.
  std::ofstream(path) << "<Lens title=\"Wide\" mm=\"1\">\n <Info/>\n <FLEN>35</FLEN>\n <BPW>36</BPW>\n <DATA>\n"
                         "  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"0.95\"/>\n"
                         "  <sample rin=\"2\" rout=\"1.7\"/>\n </DATA>\n</Lens>\n";
  return path;
}

// Goes from a shot without a lens file to one with it, then from a lens type without parameters to
// one that has eight.
TEST_F(ScriptItems, PrepSetLensParameters) {
  const std::string file = LensFileIn(tmp.Path());
  auto LensFile = [&] { return file; };
  // The expected angle from the file's own numbers: 2 atan(36 / (2 * 35)), in degrees about 54.43,
  // printed to the same twelve places as the script prints it.
  auto NomFov = [] {
    char t[64];
    std::snprintf(t, sizeof t, "%.12f", 2 * std::atan(36.0 / 70.0) * 57.29577951308232);
    return std::string(t);
  };
  // Without a lens file these attributes answer 0 and raise no error.
  RunTable({{"p = Shot[1].live p.lensNomFOV p.lensNomBPW p.inMillimeters p.isImageMap", "0000", ""}});
  doc.BeginUndo();
  // The name is written directly into the document, so the rows below test reading the file and
  // not the assigning of a name.
  doc.SetString(LensFile().c_str(), A_SHOT, 0, SHOT_PRELENSNAME);
  doc.AcceptUndo("lens file");
  // Parameters count from 1, so with eight of them both 0 and 9 are refused. `LensSetParam(1,
  // ...)` and the attribute `lensparam1` reach the same value and the same key, which is why a
  // change through one is read through the other. Attribute names outside the range, `lensparam0`
  // and `lensparam129`, give null instead of an error.
  RunTable({
      {"p = Shot[1].live p.lensPresetName \" \" p.lensNomBPW \" \" p.inMillimeters \" \" p.isImageMap \" \" "
       "sprintf(\"%.12f\", p.lensNomFOV)",
       (LensFile() + " 36 1 0 " + NomFov()).c_str(), ""},
      // Classic keeps no parameter lists.
      {"p = Shot[1].live p.lenstype \" \" p.LensNParam()", "1 0", ""},
      {"p = Shot[1].live p.LensParam(1)", "", "Bad parameter number"},
      {"p = Shot[1].live p.lenstype = 2 p.lenstype \" \" p.LensNParam() \" \" p.LensParamName(1) \" \" "
       "p.LensParamDefault(1) \" \" p.lensAtDefaults",
       "2 8 C2 0 1", ""},
      {"p = Shot[1].live p.LensParam(0)", "", "Bad parameter number"},
      {"p = Shot[1].live p.LensParam(9)", "", "Bad parameter number"},
      {"p = Shot[1].live frame = 4 p.LensSetParam(1, -0.05) p.LensParam(1) \" \" p.LensParamIsKeyed(1) \" \" "
       "p.lensparam1 \" \" p.lensparam1IsKeyed \" \" p.lensAtDefaults",
       "-0.05 1 -0.05 1 0", ""},
      {"p = Shot[1].live frame = 4 p.LensSetKeyed(1, 0) p.LensParamIsKeyed(1) \" \" p.lensparam1IsKeyed", "0 0", ""},
      {"p = Shot[1].live frame = 6 p.lensparam1 = 0.02 p.lensparam1 \" \" isNull(p.lensparam0) isNull(p.lensparam129)",
       "0.02 11", ""},
      {"p = Shot[1].live p.LensCopyCameraDistortion(3)", "", "Call, but not a function, or no member functions"},
  });
}

}  // namespace

namespace {

// An unprocessed shot: the filled region fills the image at scale 1 (a box
// with min below max), mapping a point to the source and back gives the
// point again, and the stabiliser turns nothing.
TEST_F(ScriptItems, PrepSetWarpAnswersOfAnUnprocessedShot) {
  // The round trip allows 1e-9 for rounding, as the two mappings are computed separately. After
  // `ClearActual` the shot must report no stored actual, though one was made just before. The last
  // row calls a preset method on the list of presets, which has no such method.
  RunTable({
      {"p = Shot[1].live p.FilledScale()", "1", ""},
      {"p = Shot[1].live b = p.FilledInner() typeof(b[\"min\"]) \" \" (b[\"min\"].u < b[\"max\"].u) "
       "(b[\"min\"].v < b[\"max\"].v) \" \" #b",
       "Point 11 2", ""},
      {"p = Shot[1].live q = p.WarpPt(15, Point(0.25, -0.5)) r = p.WarpPt(14, q) "
       "(abs(r.u - 0.25) < 1e-9) (abs(r.v + 0.5) < 1e-9)",
       "11", ""},
      {"p = Shot[1].live w = p.stabilizeFinal typeof(w) \" \" (w.length < 1e-12)", "Vector 1", ""},
      {"p = Shot[1].live p.WarpPt(1)", "", "Call, but not a function, or no member functions"},
      {"p = Shot[1].live p.MakeStabilizeActual() p.MakeStabilizeReference() p.ClearActual() p.HasActual()", "0", ""},
      {"p = Shot[1].preset p.FilledScale()", "", "Call, but not a function, or no member functions"},
  });
}

}  // namespace
