// Exported scenes read by the peers: Blender headless with its importer's
// default options, and assimp's library.
#include <gtest/gtest.h>

#ifdef ZV_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "exchange/filmbox.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "meshkit.h"
#include "scenedb/rowattr.h"
#include "tracking/lights.h"
#include "support/testpaths.h"

namespace {

using namespace exporttest;

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

struct BlenderReport {
  int start = 0, end = 0;
  double fps = 0;
  std::map<std::string, std::pair<std::string, std::string>> objects;  // type, parent
  std::map<std::pair<int, std::string>, std::array<double, 16>> matrix;
  std::map<std::pair<int, std::string>, double> lens;
  std::map<std::string, double> sensor;
  std::map<std::string, std::pair<double, double>> action;
  std::map<std::string, std::pair<std::array<int, 2>, std::string>> images;  // pixel size, path
  std::map<std::string, std::pair<std::string, std::array<double, 6>>> lights;  // type; colour, position
};

BlenderReport Read(const std::string& path) {
  BlenderReport r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, name;
    s >> kind;
    if (kind == "range") {
      s >> r.start >> r.end >> r.fps;
    } else if (kind == "object") {
      std::string t, p;
      s >> name >> t >> p;
      r.objects[name] = {t, p};
    } else if (kind == "action") {
      double a, b;
      s >> name >> a >> b;
      r.action[name] = {a, b};
    } else if (kind == "sensor") {
      double w;
      s >> name >> w;
      r.sensor[name] = w;
    } else if (kind == "matrix") {
      int f;
      s >> f >> name;
      auto& m = r.matrix[{f, name}];
      for (double& v : m) s >> v;
    } else if (kind == "image") {
      s >> name;
      auto& im = r.images[name];
      s >> im.first[0] >> im.first[1] >> im.second;
    } else if (kind == "light") {
      s >> name;
      auto& l = r.lights[name];
      s >> l.first;
      for (double& v : l.second) s >> v;
    } else if (kind == "lens") {
      int f;
      double mm;
      s >> f >> name >> mm;
      r.lens[{f, name}] = mm;
    }
  }
  return r;
}

// Blender's report of blender_export.py on fbx for Blender frames first to last.
BlenderReport ImportInBlender(const std::string& fbx, const TempDir& dir, int first, int last) {
  const std::string script = SourceDir() + "/tests/exchange/blender_export.py";
  const std::string rep = dir.File("report.txt");
  const std::string cmd = "blender -b --factory-startup --python '" + script + "' -- '" + fbx + "' '" + rep + "' " +
                          std::to_string(first) + " " + std::to_string(last) + " >" + dir.File("blender.log") +
                          " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return Read(rep);
}

// The active camera "Camera01" of a 24 frames-per-second shot of frames 10 to
// 49 on an unsqueezed 36 mm plate.
int32_t PlateCamera(Scene& sc, int32_t& shot) {
  shot = sc.Shot(24, 10, 49);
  sc.s.Edit([&] {
    sc.doc.SetDouble(36.0, A_SHOT, shot, SHOT_PLATEW);
    sc.doc.SetDouble(1.0, A_SHOT, shot, SHOT_SQEZ);
  });
  const int32_t cam = sc.Object(shot, "Camera01");
  sc.Active(cam);
  return cam;
}

// A solved camera (a pan, a tilt change, travel, a zoom) and a moving object
// in the shot of PlateCamera.
struct Solved {
  Scene sc;
  int32_t shot, cam, obj;
  Solved() {
    cam = PlateCamera(sc, shot);
    obj = sc.Object(shot, "Object01", cam);
    sc.Active(cam);
    for (int32_t f = 10; f <= 49; ++f) {
      sc.Pose(cam, f, Vector(2 + 0.25 * f, -5 + 0.02 * f * f, 1.6 + 0.01 * f),
              Vector(0.2 + 0.015 * f, (120 + 3.0 * (f - 10)) * kDeg, 0.1 - 0.004 * f));
      sc.Fov(cam, f, (40 + 0.5 * (f - 10)) * kDeg);
      // A turn and a roll that stay clear of the file's Euler singularity
      // (a quarter turn about its middle axis), where single-precision keys
      // lose about 2e-4 degrees.
      sc.Pose(obj, f, Vector(1, 2 + 0.1 * f, 0), Vector(0.01 * f, 0, 0.02 * f));
    }
  }
};

TEST(FbxExportPeers, BlenderSeesTheCameraPoseAndLensAtEveryFrame) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  double objGap = 0, objTurn = 0;
  for (int32_t order = 0; order < 4; ++order) {
    Solved s;
    TempDir dir;
    const std::string out = dir.File("scene.fbx");
    // Metres: Blender's importer applies the file's unit to every position.
    const std::string opts = "$1;B$m;uff$" + std::to_string(order) + ";R";
    ASSERT_EQ(ExportFBX(s.sc.doc, out.c_str(), opts.c_str()), 1);
    const BlenderReport r = ImportInBlender(out, dir, 11, 50);
    ASSERT_EQ(r.objects.count("Camera01"), 1u) << order;
    EXPECT_EQ(r.objects.at("Camera01").first, "CAMERA");
    EXPECT_EQ(r.objects.at("Camera01").second, "-");  // under the scene root
    // The importer's default animation offset puts file frame f at Blender frame
    // f + 1, and it leaves the scene's frame range alone; the camera's keys run
    // over the shot.
    ASSERT_EQ(r.action.count("Camera01"), 1u);
    EXPECT_DOUBLE_EQ(r.action.at("Camera01").first, 11.0) << order;
    EXPECT_DOUBLE_EQ(r.action.at("Camera01").second, 50.0) << order;
    EXPECT_DOUBLE_EQ(r.fps, 24.0);
    EXPECT_NEAR(r.sensor.at("Camera01"), 36.0, 1e-4);  // the padded plate width
    const double worldSize = s.sc.doc.GetDouble(A_OBJECT, s.cam, OBJ_WLDSZ);
    for (int32_t f = 10; f <= 49; ++f) {
      ASSERT_EQ(r.matrix.count({f + 1, "Camera01"}), 1u) << f;
      const auto& m = r.matrix.at({f + 1, "Camera01"});
      const Transform p = s.sc.PoseOf(s.cam, f);
      // matrix_world columns are the pose's rows (camera to world, Z up).
      Transform got;
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) got.m[c][k] = m[size_t(4 * k + c)];
      for (int k = 0; k < 3; ++k) got.m[3][k] = m[size_t(4 * k + 3)];
      EXPECT_LT(OriginGap(got, p), 1e-5 * worldSize) << "order " << order << " frame " << f;
      EXPECT_LT(AngleBetween(got, p), 1e-4) << "order " << order << " frame " << f;
      double fov;
      GetObjFovHistKey(s.sc.doc, s.cam, f, fov);
      EXPECT_NEAR(r.lens.at({f + 1, "Camera01"}), 18.0 / std::tan(fov / 2), 1e-4) << "order " << order << " frame " << f;
      // The moving object's world matrix is its pose, its own axes turned
      // with the axis change (the file's Y-up axes of the object are its
      // internal ones).
      ASSERT_EQ(r.matrix.count({f + 1, "Object01"}), 1u) << f;
      const auto& mo = r.matrix.at({f + 1, "Object01"});
      Transform gotObj;
      for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k) gotObj.m[c][k] = mo[size_t(4 * k + c)];
      for (int k = 0; k < 3; ++k) gotObj.m[3][k] = mo[size_t(4 * k + 3)];
      const Transform po = ToInternal() * s.sc.PoseOf(s.obj, f);
      objGap = std::max(objGap, OriginGap(gotObj, po) / worldSize);
      objTurn = std::max(objTurn, AngleBetween(gotObj, po));
    }
  }
  std::printf("  moving object in Blender: position %.3g of the world size, %.3g degrees\n", objGap, objTurn);
  EXPECT_LT(objGap, 1e-5);
  EXPECT_LT(objTurn, 1e-4);
}

// A zooming camera with small positions (single-precision keys keep them to
// about 1e-7) in the shot of PlateCamera.
struct Zooming {
  Scene sc;
  int32_t shot, cam;
  Zooming() {
    cam = PlateCamera(sc, shot);
    for (int32_t f = 10; f <= 49; ++f) {
      sc.Pose(cam, f, Vector(0.5 + 0.02 * f, -1 + 0.0004 * f * f, 1.6 - 0.01 * f),
              Vector(0.2 + 0.01 * f, (100 + 2.0 * (f - 10)) * kDeg, 0.05 - 0.002 * f));
      sc.Fov(cam, f, FovAt(f));
    }
  }
  static double FovAt(int32_t f) { return (40 + 0.5 * (f - 10)) * kDeg; }
};

// Exports with nothing set but the lens form: Blender's importer keeps the
// scene's camera positions without a scale of its own (the file states its
// unit) and animates the focal length of the solved field of view on the
// plate, frame by frame, whichever lens form the setting writes.
TEST(FbxExportPeers, BlenderImportsADefaultExportAtScaleWithItsZoom) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  for (const char* opts : {"", "f", "ff"}) {
    Zooming z;
    TempDir dir;
    const std::string out = dir.File("zoom.fbx");
    ASSERT_EQ(ExportFBX(z.sc.doc, out.c_str(), opts), 1) << opts;
    const BlenderReport r = ImportInBlender(out, dir, 1, 60);
    ASSERT_EQ(r.action.count("Camera01"), 1u) << opts;
    const int offset = int(std::lround(r.action.at("Camera01").first)) - 10;
    EXPECT_DOUBLE_EQ(r.action.at("Camera01").second, 49.0 + offset) << opts;
    EXPECT_NEAR(r.sensor.at("Camera01"), 36.0, 1e-5) << opts;
    double worstPos = 0, worstLens = 0;
    for (int32_t f = 10; f <= 49; ++f) {
      ASSERT_EQ(r.matrix.count({f + offset, "Camera01"}), 1u) << opts << " frame " << f;
      const auto& m = r.matrix.at({f + offset, "Camera01"});
      const Vector want = z.sc.PoseOf(z.cam, f).Row(3);
      const Vector got(m[3], m[7], m[11]);
      const double gap = std::sqrt((got.x - want.x) * (got.x - want.x) + (got.y - want.y) * (got.y - want.y) +
                                   (got.z - want.z) * (got.z - want.z));
      EXPECT_LT(gap, 1e-6) << opts << " frame " << f;
      const double lens = 36.0 / 2 / std::tan(Zooming::FovAt(f) / 2);
      const double rel = std::fabs(r.lens.at({f + offset, "Camera01"}) - lens) / lens;
      EXPECT_LT(rel, 1e-5) << opts << " frame " << f;
      worstPos = std::max(worstPos, gap);
      worstLens = std::max(worstLens, rel);
    }
    std::printf("lens form \"%s\": worst position gap %.3g, worst focal length error %.3g (relative)\n", opts,
                worstPos, worstLens);
  }
}

// Pictures of the test: the texture tex.png (8 by 4) and the plate f0000.png
// to f0020.png (16 by 8) in one folder.
void WriteImages(const std::string& folder) {
  for (int n = 0; n <= 20; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/f%04d.png", n);
    ImgBuffer* img = FrameImage(n, 16, 8);
    ASSERT_TRUE(SaveImageFile((folder + name).c_str(), img, "", 1.0));
    img->Release();
  }
  ImgBuffer* img = FrameImage(0, 8, 4);
  ASSERT_TRUE(SaveImageFile((folder + "/tex.png").c_str(), img, "", 1.0));
  img->Release();
}

// A textured grid seen by a camera whose shot is the plate sequence of
// WriteImages, in the test's folder, exported with the default settings to
// the folder "out" below it.
struct TexturedExport {
  TempDir dir;
  Scene sc;
  std::string out = dir.File("out/x.fbx");
  TexturedExport() {
    WriteImages(dir.Path());
    const int32_t shot = sc.Shot(24, 10, 20, dir.File("f0000.png").c_str());
    const int32_t cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    for (int32_t f = 10; f <= 20; ++f) {
      sc.Pose(cam, f, Vector(0, 0, 20), Vector(0, 0, 0));
      sc.Fov(cam, f, 50 * kDeg);
    }
    Grid g;
    const int32_t mesh = AddGrid(sc, "Grid", g, true, true, Vector(1, 1, 1));
    sc.s.Edit([&] { sc.doc.SetString(dir.File("tex.png").c_str(), A_MESH, mesh, MESH_TXTR_FNAME); });
    std::filesystem::create_directories(dir.File("out"));
    written = ExportFBX(sc.doc, out.c_str(), "");
  }
  ~TexturedExport() { FlushReaderPool(); }
  int32_t written = 0;
};

// Written to a folder below the images': Blender loads the mesh's texture and
// the camera's plate with their pixel sizes from the images' folder.
TEST(FbxExportPeers, BlenderLoadsTexturesAndThePlateFromAnotherFolder) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  TexturedExport t;
  ASSERT_EQ(t.written, 1);
  const TempDir& dir = t.dir;
  const BlenderReport r = ImportInBlender(t.out, dir, 11, 11);
  // Blender names its images after the texture or the clip; find them by file.
  const struct {
    const char* file;
    int w, h;
  } want[] = {{"tex.png", 8, 4}, {"f0010.png", 16, 8}};
  for (const auto& w : want) {
    int found = 0;
    for (const auto& kv : r.images) {
      std::error_code ec;
      if (!std::filesystem::equivalent(kv.second.second, dir.File(w.file), ec)) continue;
      ++found;
      EXPECT_EQ(kv.second.first[0], w.w) << kv.first;
      EXPECT_EQ(kv.second.first[1], w.h) << kv.first;
    }
    EXPECT_EQ(found, 1) << w.file;
  }
  EXPECT_EQ(r.images.size(), 2u);
}

#ifdef ZV_HAVE_ASSIMP
const aiNode* FindAi(const aiNode* n, const std::string& name) {
  if (name == n->mName.C_Str()) return n;
  for (unsigned k = 0; k < n->mNumChildren; ++k)
    if (const aiNode* f = FindAi(n->mChildren[k], name)) return f;
  return nullptr;
}

// The node's local matrix (rows X, Y, Z, origin) at ticks from its channel, else its own.
Transform LocalAt(const aiScene* s, const aiNode* n, double ticks, int* keys) {
  aiMatrix4x4 m = n->mTransformation;
  for (unsigned a = 0; a < s->mNumAnimations; ++a)
    for (unsigned c = 0; c < s->mAnimations[a]->mNumChannels; ++c) {
      const aiNodeAnim* ch = s->mAnimations[a]->mChannels[c];
      if (std::string(ch->mNodeName.C_Str()) != n->mName.C_Str()) continue;
      auto nearest = [&](const auto* k, unsigned count) {
        unsigned best = 0;
        for (unsigned i = 1; i < count; ++i)
          if (std::fabs(k[i].mTime - ticks) < std::fabs(k[best].mTime - ticks)) best = i;
        return best;
      };
      if (keys) *keys = int(ch->mNumPositionKeys);
      m = aiMatrix4x4(ch->mScalingKeys[nearest(ch->mScalingKeys, ch->mNumScalingKeys)].mValue,
                      ch->mRotationKeys[nearest(ch->mRotationKeys, ch->mNumRotationKeys)].mValue,
                      ch->mPositionKeys[nearest(ch->mPositionKeys, ch->mNumPositionKeys)].mValue);
    }
  Transform t;
  const ai_real* v = &m.a1;  // row-major, column vectors
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[c][r] = v[4 * r + c];
  for (int r = 0; r < 3; ++r) t.m[3][r] = v[4 * r + 3];
  return t;
}

Transform WorldAt(const aiScene* s, const aiNode* n, double ticks, int* keys) {
  Transform w = LocalAt(s, n, ticks, keys);
  for (const aiNode* p = n->mParent; p; p = p->mParent) w = w * LocalAt(s, p, ticks, nullptr);
  return w;
}

// assimp's reading of file without post-processing, its node "Camera01" and
// the ticks a second of its first animation; false when one is missing.
bool ReadAiCamera(const std::string& file, const aiScene*& as, const aiNode*& n, double& tps) {
  as = aiImportFile(file.c_str(), 0);
  n = as ? FindAi(as->mRootNode, "Camera01") : nullptr;
  if (!n || as->mNumAnimations < 1) return false;
  tps = as->mAnimations[0]->mTicksPerSecond > 0 ? as->mAnimations[0]->mTicksPerSecond : 1.0;
  return true;
}

// assimp without post-processing: the camera node's world matrix at every
// key equals C0 * toInternal * pose * toExport (the file's own axes), the
// horizontal field of view and the aspect of the first frame.
// Blender reads a point light and a directional one (its sun) with their
// colours, at their positions.
TEST(FbxExportPeers, BlenderReadsPointAndDirectionalLights) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  Solved s;
  TempDir dir;
  LiteAxs lights(s.sc.doc);
  int32_t point = -1, sun = -1;
  s.sc.s.Edit([&] {
    point = lights.NewLight();
    sun = lights.NewLight();
    for (int32_t l : {point, sun}) {
      s.sc.doc.SetInt(2, A_LITE, l, LITE_TIMODE);  // the fixed position
      s.sc.doc.SetVector(l == sun ? Vector(3, 4, 5) : Vector(-1, 2, 0.5), A_LITE, l, LITE_POS);
      lights.SetLightStaticColor(l, l == sun ? 0x00336699 : 0x0000FF80);
    }
    s.sc.doc.SetInt(1, A_LITE, sun, LITE_KIND);
  });
  const std::string out = dir.File("lights.fbx");
  ASSERT_EQ(ExportFBX(s.sc.doc, out.c_str(), "$1;s"), 1);
  const BlenderReport r = ImportInBlender(out, dir, 10, 10);
  for (int32_t l : {point, sun}) {
    Str name;
    s.sc.doc.GetString(name, A_LITE, l, LITE_NAME);
    ASSERT_EQ(r.lights.count(name.Text()), 1u) << name.Text();
    const auto& [type, v] = r.lights.at(name.Text());
    EXPECT_EQ(type, l == sun ? "SUN" : "POINT");
    const int32_t packed = l == sun ? 0x00336699 : 0x0000FF80;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[size_t(k)], ((packed >> (8 * k)) & 255) / 255.0, 1e-6) << k;
    Vector p;
    s.sc.doc.GetValue(DT_VEC, &p, sizeof p, A_LITE, l, LITE_POS);
    std::printf("%s at %g %g %g in Blender\n", name.Text(), v[3], v[4], v[5]);
    EXPECT_NEAR(v[3], p.x, 1e-5);
    EXPECT_NEAR(v[4], p.y, 1e-5);
    EXPECT_NEAR(v[5], p.z, 1e-5);
  }
}

TEST(FbxExportPeers, AssimpReadsTheCameraNodeAndLens) {
  for (int32_t order = 0; order < 4; ++order) {
    Solved s;
    TempDir dir;
    const std::string out = dir.File("scene.fbx");
    ASSERT_EQ(ExportFBX(s.sc.doc, out.c_str(), ("$1;B$" + std::to_string(order) + ";R").c_str()), 1);
    const aiScene* as = nullptr;
    const aiNode* n = nullptr;
    double tps = 1;
    ASSERT_TRUE(ReadAiCamera(out, as, n, tps)) << aiGetErrorString();
    for (int32_t f = 10; f <= 49; ++f) {
      int keys = 0;
      // assimp counts ticks from the take's start (frame 10).
      const Transform got = WorldAt(as, n, (f - 10) / 24.0 * tps, &keys);
      EXPECT_EQ(keys, 40);
      const Transform want = C0() * ToInternal() * s.sc.PoseOf(s.cam, f) * ToExport();
      EXPECT_LT(OriginGap(got, want), 1e-5 * 100) << "order " << order << " frame " << f;
      EXPECT_LT(AngleBetween(got, want), 1e-4) << "order " << order << " frame " << f;
    }
    ASSERT_EQ(as->mNumCameras, 1u);
    const aiCamera* cam = as->mCameras[0];
    double fov0;
    GetObjFovHistKey(s.sc.doc, s.cam, 10, fov0);
    EXPECT_NEAR(cam->mHorizontalFOV, fov0, 1e-6) << order;
    EXPECT_NEAR(cam->mAspect, 1920.0 / 1080.0, 1e-6) << order;
    aiReleaseImport(as);
  }
}

// The time lines of the Blender table read by assimp: the take starts at the
// span's start, every shot frame is a key at its time in the file's mode, the
// camera node's world matrix at each key is the pose in the file's axes, and
// the duration is the take's span, which ends one frame past the shot.
TEST(FbxExportPeers, AssimpReadsKeyTimesAtEveryRate) {
  constexpr double kSecond = 46186158000.0;
  struct Case {
    double rate;
    int32_t workArea, userStart;
    double modeRate;
    int32_t shift;
  };
  const Case cases[] = {
      {24, 1, 0, 24, 0},
      {25, 1, 0, 25, 0},
      {29.97, 1, 0, 30000.0 / 1001.0, 0},
      {12.5, 1, 5, 12.5, 5},
      {24, 0, 1, 24, 1 - 10},
  };
  for (const Case& c : cases) {
    const std::string at = "rate " + std::to_string(c.rate) + " B" + std::to_string(c.workArea);
    Scene sc;
    const int32_t shot = sc.Shot(c.rate, 10, 109);
    const int32_t cam = sc.Object(shot, "Camera01");
    sc.Active(cam);
    for (int32_t f = 10; f <= 109; ++f) {
      sc.Pose(cam, f, Vector(2 + 0.05 * f, -5 + 0.002 * f * f, 1.6 + 0.01 * f),
              Vector(0.2 + 0.004 * f, (100 + 1.9 * (f - 10)) * kDeg, 0.1 - 0.002 * f));
      sc.Fov(cam, f, 40 * kDeg);
    }
    TempDir dir;
    const std::string out = dir.File("t.fbx");
    const std::string opts = "$" + std::to_string(c.workArea) + ";B$" + std::to_string(c.userStart) + ";b";
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), opts.c_str()), 1) << at;
    const aiScene* as = aiImportFile(out.c_str(), 0);
    ASSERT_NE(as, nullptr) << aiGetErrorString();
    const aiNode* n = FindAi(as->mRootNode, "Camera01");
    ASSERT_NE(n, nullptr) << at;
    ASSERT_GE(as->mNumAnimations, 1u) << at;
    const aiAnimation* an = as->mAnimations[0];
    const double tps = an->mTicksPerSecond > 0 ? an->mTicksPerSecond : 1.0;
    auto ticks = [&](int32_t f) { return std::llround(double(f + c.shift) * kSecond / c.modeRate); };
    // assimp's time is counted from the take's start, the span's first frame.
    auto keyTime = [&](int32_t f) { return double(ticks(f) - ticks(10)) / kSecond * tps; };
    const aiNodeAnim* ch = nullptr;
    for (unsigned k = 0; k < an->mNumChannels; ++k)
      if (std::string(an->mChannels[k]->mNodeName.C_Str()) == "Camera01") ch = an->mChannels[k];
    ASSERT_NE(ch, nullptr) << at;
    ASSERT_EQ(ch->mNumPositionKeys, 100u) << at;
    ASSERT_EQ(ch->mNumRotationKeys, 100u) << at;
    for (int32_t f = 10; f <= 109; ++f) {
      EXPECT_NEAR(ch->mPositionKeys[f - 10].mTime, keyTime(f), 1e-6 * tps) << at << " frame " << f;
      EXPECT_NEAR(ch->mRotationKeys[f - 10].mTime, keyTime(f), 1e-6 * tps) << at << " frame " << f;
      const Transform got = WorldAt(as, n, keyTime(f), nullptr);
      const Transform want = C0() * ToInternal() * sc.PoseOf(cam, f) * ToExport();
      EXPECT_LT(OriginGap(got, want), 1e-5 * 100) << at << " frame " << f;
      EXPECT_LT(AngleBetween(got, want), 1e-4) << at << " frame " << f;
    }
    EXPECT_NEAR(an->mDuration, keyTime(110), 1e-6 * tps) << at;
    aiReleaseImport(as);
  }
}

// The focal length form ("ff") on a padded, squeezed plate: assimp's
// horizontal field of view at the first frame comes back from the focal length
// and the film width, and the aspect is the padded image's.
TEST(FbxExportPeers, AssimpReadsTheFocalLengthOnAPaddedPlate) {
  Solved s;
  s.sc.s.Edit([&] {
    s.sc.doc.SetDouble(1.25, A_SHOT, s.shot, SHOT_SQEZ);
    s.sc.doc.SetDouble(0.1, A_SHOT, s.shot, SHOT_PREPADL);
    s.sc.doc.SetDouble(0.05, A_SHOT, s.shot, SHOT_PREPADR);
  });
  TempDir dir;
  const std::string out = dir.File("lens.fbx");
  ASSERT_EQ(ExportFBX(s.sc.doc, out.c_str(), "$1;Bff"), 1);
  const aiScene* as = aiImportFile(out.c_str(), 0);
  ASSERT_NE(as, nullptr) << aiGetErrorString();
  ASSERT_EQ(as->mNumCameras, 1u);
  double fov0;
  GetObjFovHistKey(s.sc.doc, s.cam, 10, fov0);
  EXPECT_NEAR(as->mCameras[0]->mHorizontalFOV, fov0, 1e-6);
  // The resolution is the preprocessed image's: 1920 x 1080 widened by the
  // padding (0.1 + 0.05 of the width), to match the padded plate.
  EXPECT_NEAR(as->mCameras[0]->mAspect, 1920.0 * 1.15 / 1080.0, 1e-6);
  aiReleaseImport(as);
}

// The default export read by assimp: every frame's camera position is the
// scene's in the file's axes (assimp applies no unit of its own).
TEST(FbxExportPeers, AssimpReadsADefaultExportAtScale) {
  for (const char* opts : {"", "f", "ff"}) {
    Zooming z;
    TempDir dir;
    const std::string out = dir.File("zoom.fbx");
    ASSERT_EQ(ExportFBX(z.sc.doc, out.c_str(), opts), 1) << opts;
    const aiScene* as = nullptr;
    const aiNode* n = nullptr;
    double tps = 1;
    ASSERT_TRUE(ReadAiCamera(out, as, n, tps)) << aiGetErrorString();
    double worst = 0;
    for (int32_t f = 10; f <= 49; ++f) {
      const Transform got = WorldAt(as, n, (f - 10) / 24.0 * tps, nullptr);
      const Transform want = C0() * ToInternal() * z.sc.PoseOf(z.cam, f) * ToExport();
      worst = std::max(worst, OriginGap(got, want));
      EXPECT_LT(OriginGap(got, want), 1e-6) << opts << " frame " << f;
    }
    std::printf("lens form \"%s\": assimp's worst position gap %.3g\n", opts, worst);
    aiReleaseImport(as);
  }
}

// Written to a folder below the images': assimp's texture path of the grid,
// taken from the file's folder, is the texture with its pixel size.
TEST(FbxExportPeers, AssimpFindsTheTextureFromTheFilesFolder) {
  TexturedExport t;
  ASSERT_EQ(t.written, 1);
  const TempDir& dir = t.dir;
  const aiScene* as = aiImportFile(t.out.c_str(), 0);
  ASSERT_NE(as, nullptr) << aiGetErrorString();
  const aiNode* n = FindAi(as->mRootNode, "Grid");
  ASSERT_NE(n, nullptr);
  const aiMaterial* mat = as->mMaterials[as->mMeshes[n->mMeshes[0]]->mMaterialIndex];
  aiString file;
  ASSERT_EQ(mat->GetTexture(aiTextureType_DIFFUSE, 0, &file), AI_SUCCESS);
  const std::string path = file.C_Str();
  EXPECT_EQ(path.find('\\'), std::string::npos) << path;
  const std::filesystem::path found = std::filesystem::path(dir.File("out")) / path;
  ASSERT_TRUE(std::filesystem::exists(found)) << path;
  EXPECT_TRUE(std::filesystem::equivalent(found, dir.File("tex.png"))) << path;
  // The pixel size as ImageMagick reads it.
  if (Have("identify")) {
    FILE* p = popen(("identify -format '%w %h' '" + found.string() + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    int w = 0, h = 0;
    EXPECT_EQ(std::fscanf(p, "%d %d", &w, &h), 2);
    pclose(p);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
  }
  aiReleaseImport(as);
}
#endif

}  // namespace
