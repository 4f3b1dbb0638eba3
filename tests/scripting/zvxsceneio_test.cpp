// The Scene's import, export and image methods: the exchange entries'
// argument forms, image depths against oiiotool, UV-map inversion against a
// numpy inversion, and colour maps that cannot be found.
#include "scripting/zvxsceneio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imageio/movout.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "kodrel/interp.h"
#include "scripting/testkit.h"
#include "scripting/zvximage.h"
#include "scripting/zvxscene.h"
#include "scripting/solverthing.h"
#include "support/trkscene.h"

namespace {

// One call of a method with the given values (null entries stay null).
struct Call {
  KdvInterp& in;
  std::vector<KdvRef*> held;
  KdvRef* result = nullptr;
  bool handled = false;
  // Takes a reference on each argument and on a non-null result, so they last until the assertions
  // on this call are done. A null argument still fills its place in the table but is left out of
  // held, which the destructor walks without a null check.
  Call(KdvInterp& interp, const char* name, const std::vector<KdvRef*>& args) : in(interp) {
    Tab<KdvRef*> tab;
    for (KdvRef* a : args) {
      if (a) a->AddRef(), held.push_back(a);
      tab.Append(a);
    }
    // The handled flag comes back apart from the result: a method can be handled and still answer
    // null, as the mesh cases at the end expect.
    result = ZvxSceneIoMethod(&in, name, tab, 7, handled);
    if (result) result->AddRef();
  }
  ~Call() {
    if (result) result->Release();
    for (KdvRef* a : held) a->Release();
  }
  // Gives -999 for a null or non-numeric result, so a missing answer cannot pass for the 0 that
  // the methods give on failure.
  double Number() const { return result && result->Kind() == VK_NUMBER ? result->ToDouble() : -999; }
};

KdvRef* S(KdvInterp& in, const std::string& t) { return NewStringThing(&in, t.c_str(), 1); }
KdvRef* N(KdvInterp& in, double v) { return NewDoubleThing(&in, v, 1); }

// A solved camera on a 10-frame shot: enough for both writers.
struct Solved {
  // Must stay declared before the interpreter, which is constructed with a pointer to this scene's
  // document; members are built in declaration order and destroyed in reverse, so the interpreter
  // also goes first.
  TrkScene scene{10};
  KdvInterp in{&scene.doc, false};
  Solved() {
    scene.Fill([&] {
      scene.doc.SetDouble(16.0 / 9.0, A_SHOT, scene.shot, SHOT_ASPECT);
      scene.doc.SetDouble(36.0, A_SHOT, scene.shot, SHOT_PLATEW);
      scene.doc.SetDouble(0.0, A_SHOT, scene.shot, SHOT_PREPADL);
      scene.doc.SetDouble(0.0, A_SHOT, scene.shot, SHOT_PREPADR);
      scene.doc.SetDouble(1.0, A_SHOT, scene.shot, SHOT_SQEZ);
      scene.doc.SetDouble(24.0, A_SHOT, scene.shot, SHOT_RATE);
    });
    // The camera slides along x from 0 to 0.9 in steps of 0.1 while its field of view stays at
    // 0.8, so each of the ten frames has a pose of its own.
    for (int32_t f = 0; f < 10; ++f) {
      scene.SetPose(scene.camera, f, Vector(0.1 * f, -5, 1), Vector(1.5, 0, 0));
      scene.SetFov(scene.camera, f, 0.8);
    }
    scene.doc.activeObject = scene.camera;
  }
};

// Each row calls one entry with one form of argument list, then checks the answer and the target
// file separately, so an export that answers 1 without writing is caught too.
TEST(SceneIoMethods, ExchangeEntriesTakeAnyArgumentsAndCountNullsAsAbsent) {
  Solved s;
  SceneHost host;
  const std::string dir = s.scene.dir.Path();
  struct Case {
    const char* name;
    int args;  // 0 none, 1 path, 2 path and a null, 3 a null first, 4 path, options and more
    double answer;
    bool file;
  };
  const Case cases[] = {
      {"ExportFBX", 0, 0, false}, {"ExportFBX", 1, 1, true},  {"ExportFBX", 2, 1, true},
      {"ExportFBX", 3, 0, false}, {"ExportFBX", 4, 1, true},  {"ExportABC", 0, 0, false},
      {"ExportABC", 1, 1, true},  {"ExportABC", 2, 1, true},  {"ExportABC", 3, 0, false},
      {"ExportABC", 4, 1, true},  {"ImportFBX", 1, 0, false}, {"ImportFBX", 0, 0, false},
  };
  int k = 0;
  for (const Case& c : cases) {
    // The seventh letter tells the formats apart: 'A' in ExportABC, 'F' in ExportFBX and
    // ImportFBX. The counter gives each row a file name of its own, so the existence check cannot
    // see a file left by an earlier row.
    const std::string path = dir + "/x" + std::to_string(k++) + (c.name[6] == 'A' ? ".abc" : ".fbx");
    std::vector<KdvRef*> args;
    // Imports are pointed at none.fbx, which the test never creates, so they take the failing
    // path; the row's own path is then not passed at all.
    if (c.args == 1 || c.args == 2 || c.args == 4) args.push_back(S(s.in, c.name[0] == 'I' ? dir + "/none.fbx" : path));
    if (c.args == 2 || c.args == 3) args.push_back(nullptr);
    // A usable path behind a leading null is expected to be ignored: the answer is 0 and no file
    // appears, so the null is not skipped in favour of the next argument.
    if (c.args == 3) args.push_back(S(s.in, path));
    if (c.args == 4) args.push_back(S(s.in, "$1;B")), args.push_back(N(s.in, 5));
    Call call(s.in, c.name, args);
    EXPECT_TRUE(call.handled);
    EXPECT_EQ(call.Number(), c.answer) << c.name << " " << c.args;
    EXPECT_EQ(std::filesystem::exists(path), c.file) << c.name << " " << c.args;
  }
  // The last row is an import without arguments. The status is still expected to name none.fbx
  // from the row before, so a call without a path must leave the status line as it was.
  Str status;
  CurrentZvxSceneHooks().GetStatusText(status);
  EXPECT_EQ(std::string(status.Text()), "FBX import: cannot read " + dir + "/none.fbx (see fbximplog.txt)");
  // A failed export says why on the status line.
  Call bad(s.in, "ExportFBX", {S(s.in, dir + "/missing/x.fbx")});
  EXPECT_EQ(bad.Number(), 0);
  CurrentZvxSceneHooks().GetStatusText(status);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test;
  // whatever the message adds after the directory is left open.
  EXPECT_EQ(std::string(status.Text()).rfind("FBX export: cannot write in " + dir + "/missing", 0), 0u) << status.Text();
  // The failures above are expected to show in the return value and the status line, not as script
  // errors that would stop the calling script.
  EXPECT_TRUE(host.errors.empty());
}

// Reads the depth code the image remembers as its source, which can differ from the depth of its
// buffer. A null value, another type or an image without a buffer gives -99, since dynamic_cast
// passes null through.
int SourceDepthOf(KdvRef* v) {
  auto* img = dynamic_cast<ZvxImageThing*>(v);
  return img && img->Image() ? img->Image()->SourceDepth() : -99;
}
// Reads the depth the buffer really has, from its format description, with the same -99 when there
// is nothing to describe.
int DepthOf(KdvRef* v) {
  auto* img = dynamic_cast<ZvxImageThing*>(v);
  ImgFormatDesc d{};
  if (!img || !img->Image() || !img->Image()->DescribeFormat(&d, nullptr, nullptr)) return -99;
  return d.depth;
}

// Codes arrive as script numbers and are rounded first: 2.6 becomes 3 and makes a float image.
// Codes 7 and 100 pin the mapping outside 0 to 3, giving 8-bit and half.
TEST(SceneIoMethods, NewImageMakesTheDepthOfItsCode) {
  Solved s;
  const struct {
    double code;
    int depth;
  } cases[] = {{7, IMG_DEPTH_8}, {0, IMG_DEPTH_8}, {1, IMG_DEPTH_16}, {2, IMG_DEPTH_HALF},
               {100, IMG_DEPTH_HALF}, {3, IMG_DEPTH_FLOAT}, {2.6, IMG_DEPTH_FLOAT}};
  for (const auto& c : cases) {
    Call call(s.in, "NewImage", {N(s.in, c.code), N(s.in, 40.4), N(s.in, 30)});
    ASSERT_NE(call.result, nullptr) << c.code;
    EXPECT_STREQ(call.result->TypeName(), "ZvxImage");
    EXPECT_EQ(DepthOf(call.result), c.depth) << c.code;
    // The rounded code itself is kept as the source depth, even where the buffer's depth is chosen
    // by mapping: code 100 makes a half buffer but still reads back as 100.
    EXPECT_EQ(SourceDepthOf(call.result), int(std::nearbyint(c.code))) << c.code;
    auto* img = dynamic_cast<ZvxImageThing*>(call.result);
    EXPECT_EQ(img->Image()->Wid(), 40);
    EXPECT_EQ(img->Image()->Hei(), 30);
    EXPECT_FALSE(img->ReadOnly());
  }
}

TEST(SceneIoMethods, ReadImageKeepsTheFileDepthAsOiiotoolReportsIt) {
  if (!HaveTool("oiiotool")) GTEST_SKIP() << "no oiiotool";
  Solved s;
  const std::string dir = s.scene.dir.Path();
  const struct {
    const char* file;
    const char* type;
  } files[] = {{"a8.png", "uint8"}, {"a16.png", "uint16"}, {"ah.exr", "half"}, {"af.exr", "float"}, {"a16.tif", "uint16"}};
  for (const auto& f : files) {
    const std::string path = dir + "/" + f.file;
    ASSERT_EQ(std::system(("oiiotool --pattern fill:top=0.1,0.2,0.3:bottom=0.9,0.8,0.7 32x16 3 -d " +
                           std::string(f.type) + " -o '" + path + "'").c_str()),
              0);
    const std::string info = ShellOutput("oiiotool --info '" + path + "'");
    // The expected depth comes from the tool's report on the written file, not from the type asked
    // for, so it follows what the file really holds. If the report names none of the four types,
    // the -1 stops the test below.
    int want = -1;
    if (info.find("uint16") != std::string::npos) want = IMG_DEPTH_16;
    else if (info.find("half") != std::string::npos) want = IMG_DEPTH_HALF;
    else if (info.find("float") != std::string::npos) want = IMG_DEPTH_FLOAT;
    else if (info.find("uint8") != std::string::npos) want = IMG_DEPTH_8;
    ASSERT_GE(want, 0) << info;
    Call call(s.in, "ReadImage", {S(s.in, path)});
    ASSERT_NE(call.result, nullptr) << f.file;
    EXPECT_EQ(DepthOf(call.result), want) << f.file << ": " << info;
  }
  Call none(s.in, "ReadImage", {S(s.in, dir + "/missing.png")});
  EXPECT_EQ(none.result, nullptr);
}

// A barrel map 96 x 64 (red: u, 1 - green: v of the source, 0..1 from the
// top-left) written as float EXR; its inverse against numpy's Newton solve.
TEST(SceneIoMethods, InvertUVMapEqualsANumpyInversion) {
  Solved s;
  const std::string dir = s.scene.dir.Path();
  const int w = 96, h = 64;
  const double k1 = 0.08;
  ImgBuffer* map = NewImgBufferByDepth(w, h, IMG_DEPTH_FLOAT, IMG_DEPTH_FLOAT);
  // Holds one row of three floats per pixel; it is used again to read the inverse back, which
  // works because both images are 96 wide.
  std::vector<float> row(3 * w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, v = (y + 0.5) / h;
      // Scaling the vertical offset by h / w puts both axes in units of the width, so the
      // distortion is round in pixels. At the middle of the top edge dy is -0.5 * 64 / 96 =
      // -0.333, r2 is 0.111 and the factor 1 + 0.08 * 0.111 = 1.0089.
      const double dx = u - 0.5, dy = (v - 0.5) * h / w, r2 = dx * dx + dy * dy;
      row[3 * x] = float(0.5 + dx * (1 + k1 * r2));
      // Turns the offset back into units of the height and flips it. In the example above the
      // source v is 0.5 - 0.5044 = -0.0044, so green is 1.0044: the map points slightly outside
      // 0..1, which a float buffer can hold.
      row[3 * x + 1] = float(1 - (0.5 + dy * (1 + k1 * r2) * w / h));
      row[3 * x + 2] = 0;
    }
    map->PutRowFloat(0, y, w, row.data());
  }
  const std::string src = dir + "/map.exr", out = dir + "/inv.exr";
  ASSERT_TRUE(SaveImageFile(src.c_str(), map, "none", 1.0));
  map->Release();
  Call call(s.in, "InvertUVMap", {S(s.in, src), N(s.in, w), N(s.in, h), N(s.in, 1.0), S(s.in, out)});
  ASSERT_EQ(call.Number(), 1);
  ReadOptions opt;
  opt.depth = IMG_DEPTH_FLOAT;
  ImgBuffer* inv = ReadImageFile(out.c_str(), &opt);
  ASSERT_NE(inv, nullptr);
  ASSERT_EQ(inv->Wid(), w);
  ASSERT_EQ(inv->Hei(), h);
  const std::string mine = dir + "/mine.txt";
  {
    std::ofstream o(mine);
    // Nine significant digits are enough to carry a float through text unchanged, so the text file
    // adds no error to the measured gap.
    o.precision(9);
    for (int y = 0; y < h; ++y) {
      inv->GetRowFloat(0, y, w, row.data());
      // Rows from the top, pixels from the left and two values per pixel: the order numpy's
      // reshape(h, w, 2) relies on.
      for (int x = 0; x < w; ++x) o << row[3 * x] << " " << row[3 * x + 1] << "\n";
    }
  }
  inv->Release();
  // numpy: for each output pixel centre p solve M(q) = p by Newton's method
  // on the forward formula; the inverse holds q. Reported: the worst gap in
  // pixels over the pixels whose source lies inside the map.
  const std::string py = std::string("/usr/bin/python3 - <<'PY'\n"
                                     "import numpy as np\n"
                                     "w, h, k1 = 96, 64, 0.08\n"
                                     "got = np.loadtxt('") +
                         mine +
                         "').reshape(h, w, 2)\n"
                         "ys, xs = np.mgrid[0:h, 0:w]\n"
                         "pu, pv = (xs + 0.5) / w, (ys + 0.5) / h\n"
                         "px, py = pu - 0.5, (pv - 0.5) * h / w\n"
                         "qx, qy = px.copy(), py.copy()\n"
                         "for _ in range(50):\n"
                         "    r2 = qx * qx + qy * qy\n"
                         "    fx, fy = qx * (1 + k1 * r2) - px, qy * (1 + k1 * r2) - py\n"
                         "    a, b = 1 + k1 * r2 + 2 * k1 * qx * qx, 2 * k1 * qx * qy\n"
                         "    d = 1 + k1 * r2 + 2 * k1 * qy * qy\n"
                         "    det = a * d - b * b\n"
                         "    qx, qy = qx - (d * fx - b * fy) / det, qy - (a * fy - b * fx) / det\n"
                         "u, v = qx + 0.5, qy * w / h + 0.5\n"
                         "inside = (u > 1.0 / w) & (u < 1 - 1.0 / w) & (v > 1.0 / h) & (v < 1 - 1.0 / h)\n"
                         "gap = np.maximum(np.abs(got[..., 0] - u) * w, np.abs(1 - got[..., 1] - v) * h)\n"
                         "print('%.6g %d' % (gap[inside].max(), inside.sum()))\n"
                         "PY";
  std::istringstream r(ShellOutput(py));
  // If python prints nothing, both starting values stand and the count of 0 fails the next check,
  // so a missing numpy cannot look like a perfect match.
  double worst = 1e9;
  int count = 0;
  r >> worst >> count;
  // Over half of the 6144 pixels must have been compared; otherwise a small worst gap would say
  // little about the map.
  EXPECT_GT(count, w * h / 2);
  EXPECT_LT(worst, 1e-3) << "worst gap " << worst << " px over " << count << " pixels";
  std::printf("InvertUVMap: worst gap %.3g px over %d pixels against numpy\n", worst, count);

  // No extension (only digits after the last dot): nothing written, 0.
  Call digits(s.in, "InvertUVMap", {S(s.in, src), N(s.in, w), N(s.in, h), N(s.in, 1.0), S(s.in, dir + "/inv.0001")});
  EXPECT_EQ(digits.Number(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/inv.0001"));
  // The output file already exists from the successful run above, so only the return value can be
  // checked here, not the file's absence.
  Call unreadable(s.in, "InvertUVMap", {S(s.in, dir + "/none.exr"), N(s.in, w), N(s.in, h), N(s.in, 1), S(s.in, out)});
  EXPECT_EQ(unreadable.Number(), 0);
}

TEST(SceneIoMethods, MapColorWithoutATableGivesTheColourInSinglePrecision) {
  Solved s;
  // None of these values has an exact single-precision form, so rounding to float changes each of
  // them.
  const double c[3] = {0.1, 1.0 / 3.0, 2.7182818284590452};
  Call call(s.in, "mapColor", {NewVectorThing(&s.in, c, 1), S(s.in, s.scene.dir.Path() + "/missing.cube")});
  ASSERT_NE(call.result, nullptr);
  double got[12];
  ASSERT_EQ(call.result->GetVector(got), 3);
  // Exact comparison on purpose: the result must be the input rounded to float and widened again,
  // with no other change. The check after the loop confirms that the rounding took place, since
  // 0.1 comes back different from the double.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], double(float(c[i]))) << i;
  EXPECT_NE(got[0], c[0]);
}

// Mesh files: by extension, by the named reader whatever the extension, and
// null for what no reader takes.
TEST(SceneIoMethods, MeshReadersAnswerTheNewMeshOrNull) {
  Solved s;
  const std::string dir = s.scene.dir.Path();
  { std::ofstream(dir + "/tri.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"; }
  // The same valid contents under an unknown extension: ReadOBJ takes them and ReadMesh refuses,
  // so the extension alone decides between the two answers.
  std::filesystem::copy_file(dir + "/tri.obj", dir + "/tri.dat");
  { std::ofstream(dir + "/tri.xyzw") << "0 0 0\n"; }
  const struct {
    const char* method;
    const char* file;
    bool mesh;
  } cases[] = {{"ReadMesh", "tri.obj", true}, {"ReadOBJ", "tri.dat", true}, {"ReadMesh", "tri.dat", false},
               {"ReadMesh", "tri.xyzw", false}, {"ReadOBJ", "missing.obj", false}};
  int32_t meshes = s.scene.doc.GetSafeCount(A_MESH);
  for (const auto& c : cases) {
    // Inside the running script's undo group, as in a run.
    s.scene.doc.BeginUndo();
    Call call(s.in, c.method, {S(s.in, dir + "/" + c.file)});
    s.scene.doc.AcceptUndo("read");
    EXPECT_TRUE(call.handled);
    EXPECT_EQ(call.result != nullptr, c.mesh) << c.method << " " << c.file;
    if (call.result) {
      EXPECT_STREQ(call.result->TypeName(), "ZvxMesh");
      // A new mesh must take the row just past the existing ones. With n meshes at the start, the
      // first read gives row n and the second n + 1; the counter moves only when a mesh was
      // returned.
      EXPECT_EQ(dynamic_cast<ZvxThing*>(call.result)->Row(), meshes++);
    }
  }
}

}  // namespace
