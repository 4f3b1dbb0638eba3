// FBX files against the peers. Blender (headless, its FBX add-on) and assimp
// (its C library, no post-processing) read what we write and report names,
// hierarchy, world matrices at every key, the focal length, control points,
// normals, UVs, materials and skin weights; we read what Blender's and
// assimp's FBX exporters write and give the world matrices, vertices and
// weights bpy reports for the same scene.
#include <gtest/gtest.h>

#ifdef ZV_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fbx/fbxsample.h"
#include "fbx/fbxscene.h"
#include "support/testpaths.h"

using namespace zv::fbx;
using namespace fbxtest;

namespace {

// The shell built-in command -v exits with 0 when the tool is on the PATH, and system returns that
// status. The tests use the answer to skip rather than fail where a tool is absent.
bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A scratch directory that lives as long as the test's scope. Everything the test and its helper
// programs write goes below it, so two runs at once don't meet in the same files.
struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a string literal. Its return value points into t, which is why the name is copied into path
    // before the constructor ends.
    char t[] = "/tmp/zvfbxpeerXXXXXX";
    path = mkdtemp(t);
  }
  ~TempDir() {
    // Setting ZV_FBX_KEEP to any value, even an empty one, leaves the directory behind, so the
    // files, reports and Blender logs of a failed run can be looked at.
    if (!std::getenv("ZV_FBX_KEEP")) std::system(("rm -rf '" + path + "'").c_str());
  }
  // Builds the path alone; nothing is created on disk.
  std::string File(const char* n) const { return path + "/" + n; }
};

using M = std::array<double, 16>;  // row-major, column vectors

// FbxAMatrix keeps the translation in its last row, M in its last column, so the copy is a
// transposition. For r = 0 and c = 3, element 3 takes Get(3, 0), the x translation.
M MathOf(const FbxAMatrix& a) {
  M m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[size_t(4 * r + c)] = a.Get(c, r);
  return m;
}

// Blender's report, by line kind.
struct Report {
  std::map<std::string, std::string> parent, type;
  // Both are keyed by frame, then name. Bones have a map of their own, so a bone and an object of
  // the same name don't overwrite each other.
  std::map<std::pair<int, std::string>, M> matrix, bone;
  std::map<std::pair<int, std::string>, double> lens;
  // Lists in the order of the report's lines: the place in the list is the vertex number for verts
  // and the polygon corner for normals.
  std::map<std::string, std::vector<std::array<double, 3>>> verts, normals;
  std::map<std::string, int> polys;
  // Object, then UV layer name, then one coordinate pair for each polygon corner.
  std::map<std::string, std::map<std::string, std::vector<std::array<double, 2>>>> uvs;
  std::map<std::string, std::pair<std::string, std::string>> material;
  // Object, then vertex group (the bone's name), then vertex number to weight.
  std::map<std::string, std::map<std::string, std::map<int, double>>> weights;
};

// Splits each line at white space, so names and paths in a report must hold no blanks. Lines of an
// unknown kind are passed over. A report that can't be opened gives an empty Report, which then
// shows up in the tests as a failed count or as an exception from at().
Report ReadReport(const std::string& path) {
  Report r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, name;
    s >> kind;
    if (kind == "object") {
      std::string t, p;
      s >> name >> t >> p;
      r.type[name] = t;
      r.parent[name] = p;
    } else if (kind == "matrix" || kind == "bone") {
      int f;
      s >> f;
      // A bone line carries two names after the frame. The armature's is read first and then
      // overwritten by the bone's, so bones are told apart by their own name only.
      if (kind == "bone") s >> name;  // the armature
      s >> name;
      M m;
      for (double& x : m) s >> x;
      (kind == "matrix" ? r.matrix : r.bone)[{f, name}] = m;
    } else if (kind == "lens") {
      int f;
      double mm;
      s >> f >> name >> mm;
      r.lens[{f, name}] = mm;
    } else if (kind == "vert") {
      std::array<double, 3> v;
      s >> name >> v[0] >> v[1] >> v[2];
      r.verts[name].push_back(v);
    } else if (kind == "normal") {
      int k;
      std::array<double, 3> v;
      // The index k is read to get past it and then dropped; the order of the lines decides the
      // place. The uv lines below work the same way.
      s >> name >> k >> v[0] >> v[1] >> v[2];
      r.normals[name].push_back(v);
    } else if (kind == "poly") {
      // This leans on the C++17 rule that the left operand of >> is evaluated before the right:
      // name is already filled in when it serves as the key of polys.
      s >> name >> r.polys[name];
    } else if (kind == "uv") {
      std::string layer;
      int k;
      std::array<double, 2> v;
      s >> name >> layer >> k >> v[0] >> v[1];
      r.uvs[name][layer].push_back(v);
    } else if (kind == "material") {
      std::string m, img;
      s >> name >> m >> img;
      r.material[name] = {m, img};
    } else if (kind == "weight") {
      std::string g;
      int v;
      double w;
      s >> name >> g >> v >> w;
      r.weights[name][g][v] = w;
    }
  }
  return r;
}

// Runs the helper script in one of its modes and waits for it. Arguments after the bare -- are
// left to the script by Blender, and --factory-startup keeps the user's own settings out of the
// result. What Blender prints goes to a log named after the report.
bool RunBlender(const std::string& mode, const std::string& file, const std::string& report) {
  const std::string cmd = "blender -b --factory-startup --python '" + SourceDir() + "/tests/fbx/blender_fbx.py' -- " + mode + " '" +
                          file + "' '" + report + "' >'" + report + ".log' 2>&1";
  return std::system(cmd.c_str()) == 0;
}

void ExpectMatrix(const M& a, const M& b, double tol, const std::string& what) {
  // The tolerance grows with the largest element of b, the second argument, and never falls below
  // tol itself. With a translation of 250 and tol 1e-6, each of the sixteen elements may differ by
  // 2.5e-4, the rotation part included.
  double scale = 1;
  for (double x : b) scale = std::max(scale, std::fabs(x));
  for (size_t k = 0; k < 16; ++k) EXPECT_NEAR(a[k], b[k], tol * scale) << what << " element " << k;
}

// A file's matrix in Blender's metres: the file's unit is UnitScaleFactor centimetres.
M InMetres(const FbxScene* s, M m) {
  // The factor multiplies the upper three rows, so axes and translation are scaled together and
  // the last row stays 0 0 0 1. For a file in centimetres the factor is 1 and k is 0.01: an axis
  // of length 100 becomes 1 and a translation of 250 becomes 2.5.
  const double k = s->GetGlobalSettings().GetSystemUnit().GetScaleFactor() / 100.0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m[size_t(4 * r + c)] *= k;
  return m;
}

// Frame numbers mean 24 frames a second throughout these tests, the same rate that Ticks divides
// by for assimp.
FbxTime Frame(int f) {
  FbxTime t;
  t.SetFrame(f, FbxTime::eFrames24);
  return t;
}

// The check is an EXPECT because gtest's ASSERT macros return from the function without a value
// and so can't be used here. The scene is returned even when the import failed, and the caller has
// to destroy it. The error text is fetched before the importer goes.
FbxScene* Import(const std::string& path) {
  FbxImporter* i = FbxImporter::Create(FbxManager::Create(), "");
  FbxScene* s = FbxScene::Create(FbxManager::Create(), "peer");
  const bool ok = i->Initialize(path.c_str()) && i->Import(s);
  EXPECT_TRUE(ok) << path << ": " << i->GetStatus().GetErrorString();
  i->Destroy();
  return s;
}

// Gives a new scene that the caller destroys. As its unit is the metre, the tests that hand it to
// a peer compare MathOf directly, without InMetres.
FbxScene* Sample(const TempDir& dir) {
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "Zentrovue Scene");
  BuildSample(scene, dir.File("tex.png"));
  // Metres: both peers then take the numbers as they stand.
  scene->GetGlobalSettings().SetSystemUnit(FbxSystemUnit::m);
  scene->GetGlobalSettings().SetOriginalSystemUnit(FbxSystemUnit::m);
  // Puts an empty file at the path the material's texture names. The tests compare that path and
  // never the image's pixels.
  std::ofstream(dir.File("tex.png")) << "";
  return scene;
}

// The tests pass format 0 for binary and 1 for ASCII. Export isn't tried when Initialize fails,
// and the exporter is destroyed either way.
bool Write(FbxScene* scene, const std::string& path, int format) {
  FbxExporter* e = FbxExporter::Create(FbxManager::Create(), "");
  const bool ok = e->Initialize(path.c_str(), format) && e->Export(scene);
  e->Destroy();
  return ok;
}

}  // namespace

// The scene in memory is the reference: it is built once, written in two file versions, and each
// file's reading by Blender is compared with what our own evaluator gives. Both turns reuse the
// same file names, so the second overwrites the first.
TEST(FbxPeer, BlenderReadsOurBinaryFiles) {
  if (!Have("blender")) GTEST_SKIP() << "blender not installed";
  TempDir dir;
  FbxScene* scene = Sample(dir);
  for (const char* version : {"FBX201400", "FBX202000"}) {
    SCOPED_TRACE(version);
    FbxExporter* e = FbxExporter::Create(FbxManager::Create(), "");
    ASSERT_TRUE(e->Initialize(dir.File("ours.fbx").c_str(), 0));
    // The version is chosen between Initialize and Export, a step that Write has no argument for,
    // so the exporter is driven by hand here.
    e->SetFileExportVersion(version);
    ASSERT_TRUE(e->Export(scene));
    e->Destroy();
    ASSERT_TRUE(RunBlender("read", dir.File("ours.fbx"), dir.File("ours.txt")));
    const Report r = ReadReport(dir.File("ours.txt"));
    // Names and hierarchy.
    for (const char* n : {"Camera01", "Holder", "Box", "Tracker01", "Skinned"}) EXPECT_TRUE(r.type.count(n)) << n;
    EXPECT_EQ(r.type.at("Camera01"), "CAMERA");
    EXPECT_EQ(r.type.at("Box"), "MESH");
    EXPECT_EQ(r.parent.at("Box"), "Holder");
    // World matrices at every key, and the focal length.
    for (int f = kFirst; f <= kLast; ++f)
      for (const char* n : {"Camera01", "Holder", "Box", "Tracker01", "Skinned"}) {
        const FbxNode* node = scene->GetRootNode()->FindChild(n);
        // Checked before the at() below, so that a missing object is reported by name and not as a
        // bare exception.
        ASSERT_TRUE(r.matrix.count({f, n})) << n;
        ExpectMatrix(MathOf(node->EvaluateGlobalTransform(Frame(f))), r.matrix.at({f, n}), 1e-6, std::string(n) + " frame " + std::to_string(f));
        if (std::string(n) == "Camera01") EXPECT_NEAR(r.lens.at({f, n}), CamFocal(f), 1e-6 * CamFocal(f));
      }
    // Control points, normals, both UV sets, the material and its texture.
    const FbxMesh* box = scene->GetRootNode()->FindChild("Box")->GetMesh();
    ASSERT_EQ(r.verts.at("Box").size(), size_t(box->GetControlPointsCount()));
    // Blender holds vertices in single precision, good for about 7 digits, yet the relative
    // tolerance is 1e-12. The sample's coordinates therefore have to be values a float holds
    // exactly, such as 0.5; 0.1 would fail. A zero has to come back as exactly zero.
    for (int k = 0; k < box->GetControlPointsCount(); ++k)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.verts.at("Box")[size_t(k)][size_t(c)], box->GetControlPointAt(k)[c], 1e-12 * std::fabs(box->GetControlPointAt(k)[c]));
    EXPECT_EQ(r.polys.at("Box"), box->GetPolygonCount());
    // The direct array is compared entry by entry with Blender's corner normals, so it has to hold
    // one normal per polygon corner in polygon order. The size check stops the test if it doesn't.
    const auto& normals = box->GetElementNormal(0)->GetDirectArray().Data();
    ASSERT_EQ(r.normals.at("Box").size(), normals.size());
    for (size_t k = 0; k < normals.size(); ++k)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(r.normals.at("Box")[k][size_t(c)], normals[k][c], 1e-6);
    for (int e = 0; e < 2; ++e) {
      // UVs are stored once and shared through an index array: corner k has the pair at
      // direct[index[k]]. Blender's layer is found by name, so the order of its layers doesn't
      // matter.
      const FbxLayerElementUV* uv = box->GetElementUV(e);
      ASSERT_TRUE(r.uvs.at("Box").count(uv->GetName())) << uv->GetName();
      const auto& got = r.uvs.at("Box").at(uv->GetName());
      ASSERT_EQ(got.size(), size_t(uv->GetIndexArray().GetCount()));
      for (size_t k = 0; k < got.size(); ++k) {
        const FbxVector2 w = uv->GetDirectArray()[uv->GetIndexArray()[int(k)]];
        EXPECT_NEAR(got[k][0], w[0], 1e-12 * std::fabs(w[0]));
        EXPECT_NEAR(got[k][1], w[1], 1e-12 * std::fabs(w[1]));
      }
    }
    EXPECT_EQ(r.material.at("Box").first, "BoxMaterial");
    EXPECT_EQ(r.material.at("Box").second, dir.File("tex.png"));
    // Skin weights by bone.
    const FbxSkin* skin = static_cast<const FbxSkin*>(scene->GetRootNode()->FindChild("Skinned")->GetMesh()->GetDeformer(0, FbxDeformer::eSkin));
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
      const FbxCluster* cl = skin->GetCluster(c);
      // The exporter's cluster and Blender's vertex group are matched by the name of the bone the
      // cluster links to.
      const auto& w = r.weights.at("Skinned").at(cl->GetLink()->GetName());
      // mIndex and mWeight run in parallel: entry k gives control point mIndex[k] the weight
      // mWeight[k]. A point that Blender left out of the group makes at() throw, which gtest
      // reports as a failure.
      for (size_t k = 0; k < cl->mIndex.size(); ++k) EXPECT_NEAR(w.at(cl->mIndex[k]), cl->mWeight[k], 1e-12 * cl->mWeight[k]);
    }
  }
  scene->Destroy();
}

// The opposite direction: the script's write mode leaves an FBX file and a report of the scene it
// came from, and our importer's scene is measured against that report.
TEST(FbxPeer, WeReadBlenderFiles) {
  if (!Have("blender")) GTEST_SKIP() << "blender not installed";
  TempDir dir;
  ASSERT_TRUE(RunBlender("write", dir.File("bl.fbx"), dir.File("bl.txt")));
  const Report r = ReadReport(dir.File("bl.txt"));
  FbxScene* s = Import(dir.File("bl.fbx"));
  // gtest evaluates the streamed message only when the check fails, so front() isn't called on an
  // empty list.
  EXPECT_TRUE(s->warnings.empty()) << s->warnings.front();
  for (int f = 1; f <= 5; ++f) {
    for (const char* n : {"Cam", "Skinned", "Ball", "Rig"}) {
      const FbxNode* node = s->GetRootNode()->FindChild(n);
      ASSERT_NE(node, nullptr) << n;
      ExpectMatrix(InMetres(s, MathOf(node->EvaluateGlobalTransform(Frame(f)))), r.matrix.at({f, n}), 1e-6, std::string(n) + " frame " + std::to_string(f));
    }
    // Bones are ordinary nodes in the imported scene, but their reference matrices come from the
    // report's bone lines.
    for (const char* b : {"Root", "Tip"}) {
      const FbxNode* node = s->GetRootNode()->FindChild(b);
      ASSERT_NE(node, nullptr) << b;
      ExpectMatrix(InMetres(s, MathOf(node->EvaluateGlobalTransform(Frame(f)))), r.bone.at({f, b}), 1e-6, std::string(b) + " frame " + std::to_string(f));
    }
    EXPECT_NEAR(s->GetRootNode()->FindChild("Cam")->GetCamera()->FocalLength.EvaluateValue(Frame(f)), r.lens.at({f, "Cam"}), 1e-5);
  }
  for (const char* n : {"Skinned", "Ball"}) {
    const FbxMesh* m = s->GetRootNode()->FindChild(n)->GetMesh();
    ASSERT_NE(m, nullptr);
    const auto& v = r.verts.at(n);
    ASSERT_EQ(size_t(m->GetControlPointsCount()), v.size());
    // Control points are compared as they stand, while the matrices above went through InMetres.
    // The unit conversion is thus expected in the node transforms and not in the vertices.
    for (size_t k = 0; k < v.size(); ++k)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(m->GetControlPointAt(int(k))[c], v[k][size_t(c)], 1e-6);
    EXPECT_EQ(m->GetPolygonCount(), r.polys.at(n));
  }
  const FbxMesh* sk = s->GetRootNode()->FindChild("Skinned")->GetMesh();
  const FbxSkin* skin = static_cast<const FbxSkin*>(sk->GetDeformer(0, FbxDeformer::eSkin));
  ASSERT_NE(skin, nullptr);
  // Counts the weights that were compared. Without the count, a skin with no clusters or with
  // empty ones would pass the loop below untested.
  int seen = 0;
  for (int c = 0; c < skin->GetClusterCount(); ++c) {
    const FbxCluster* cl = skin->GetCluster(c);
    const auto& w = r.weights.at("Skinned").at(cl->GetLink()->GetName());
    for (size_t k = 0; k < cl->mIndex.size(); ++k, ++seen) EXPECT_NEAR(cl->mWeight[k], w.at(cl->mIndex[k]), 1e-6);
  }
  EXPECT_EQ(seen, 16);
  // The textured mesh's material and its image file.
  const FbxNode* ball = s->GetRootNode()->FindChild("Ball");
  ASSERT_EQ(ball->GetMaterialCount(), 1);
  EXPECT_EQ(std::string(ball->GetMaterial(0)->GetName()), r.material.at("Ball").first);
  const FbxProperty diffuse = ball->GetMaterial(0)->FindProperty(FbxSurfaceMaterial::sDiffuse);
  ASSERT_EQ(diffuse.GetSrcObjectCount(), 1);
  // Any other kind of connected object gives null here and stops the test before the file name is
  // read.
  const auto* tex = dynamic_cast<const FbxFileTexture*>(diffuse.GetSrcObject(0));
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(std::string(tex->GetFileName()), r.material.at("Ball").second);
  s->Destroy();
}

#ifdef ZV_HAVE_ASSIMP
namespace {

// The result starts at zero because the innermost loop adds to it. With column vectors, a * b
// applies b first and a second.
M Mul(const M& a, const M& b) {
  M r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[size_t(4 * i + j)] += a[size_t(4 * i + k)] * b[size_t(4 * k + j)];
  return r;
}

// assimp's matrix has its rows in a, b, c and d and its translation in a4, b4 and c4, the same
// layout as M, so no transposition is needed.
M FromAi(const aiMatrix4x4& m) {
  return {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
}

// The node's local matrix at time (ticks) from the animation channels, else its own.
M LocalAt(const aiScene* s, const aiNode* n, double ticks) {
  // The first channel with the node's name decides. Its tracks are read at the nearest key and not
  // interpolated, so the result is meant for key times. Each of the three tracks needs at least
  // one key.
  for (unsigned a = 0; a < s->mNumAnimations; ++a)
    for (unsigned c = 0; c < s->mAnimations[a]->mNumChannels; ++c) {
      const aiNodeAnim* ch = s->mAnimations[a]->mChannels[c];
      if (std::string(ch->mNodeName.C_Str()) != n->mName.C_Str()) continue;
      auto near = [&](const auto* keys, unsigned count) {
        unsigned best = 0;
        // The strict comparison keeps the earlier key on a tie: with keys at 0 and 2, a time of 1
        // picks the key at 0.
        for (unsigned k = 1; k < count; ++k)
          if (std::fabs(keys[k].mTime - ticks) < std::fabs(keys[best].mTime - ticks)) best = k;
        return best;
      };
      const aiVector3D t = ch->mPositionKeys[near(ch->mPositionKeys, ch->mNumPositionKeys)].mValue;
      const aiVector3D sc = ch->mScalingKeys[near(ch->mScalingKeys, ch->mNumScalingKeys)].mValue;
      const aiQuaternion q = ch->mRotationKeys[near(ch->mRotationKeys, ch->mNumRotationKeys)].mValue;
      // This constructor scales first, then rotates, then translates.
      aiMatrix4x4 m(sc, q, t);
      return FromAi(m);
    }
  return FromAi(n->mTransformation);
}

// Depth first, the node itself before its children, and the first exact match wins; null when the
// name isn't found.
const aiNode* FindAi(const aiNode* n, const std::string& name) {
  if (name == n->mName.C_Str()) return n;
  for (unsigned k = 0; k < n->mNumChildren; ++k)
    if (const aiNode* f = FindAi(n->mChildren[k], name)) return f;
  return nullptr;
}

M WorldAt(const aiScene* s, const aiNode* n, double ticks) {
  M m = LocalAt(s, n, ticks);
  // Each ancestor is multiplied on from the left, the root's own transform included. Helper nodes
  // that assimp puts in for an FBX node's pivots are ancestors too and are taken in this way.
  for (const aiNode* p = n->mParent; p; p = p->mParent) m = Mul(LocalAt(s, p, ticks), m);
  return m;
}

double Ticks(const aiScene* s, int f) {
  // A rate of 0 is assimp's way of saying that none is given, and 1 is used then. At 24 ticks a
  // second, frame kFirst + 3 is tick 3; at 1000 it is tick 125.
  const double tps = s->mNumAnimations && s->mAnimations[0]->mTicksPerSecond > 0 ? s->mAnimations[0]->mTicksPerSecond : 1.0;
  return (f - kFirst) / 24.0 * tps;  // assimp counts from the take's start
}

}  // namespace

// assimp is linked in here, so there is no tool to look for and no skip. As in the Blender test,
// our scene in memory is the reference, here for one binary and one ASCII file.
TEST(FbxPeer, AssimpReadsOurBinaryAndAsciiFiles) {
  TempDir dir;
  FbxScene* scene = Sample(dir);
  for (int format : {0, 1}) {
    SCOPED_TRACE(format ? "ascii" : "binary");
    const std::string path = dir.File(format ? "a.fbx" : "b.fbx");
    ASSERT_TRUE(Write(scene, path, format));
    const aiScene* s = aiImportFile(path.c_str(), 0);
    ASSERT_NE(s, nullptr) << aiGetErrorString();
    for (int f = kFirst; f <= kLast; ++f)
      for (const char* n : {"Camera01", "Box", "Tracker01", "Holder"}) {
        const aiNode* an = FindAi(s->mRootNode, n);
        ASSERT_NE(an, nullptr) << n;
        const FbxNode* node = scene->GetRootNode()->FindChild(n);
        ExpectMatrix(MathOf(node->EvaluateGlobalTransform(Frame(f))), WorldAt(s, an, Ticks(s, f)), 1e-6, std::string(n) + " frame " + std::to_string(f));
      }
    // The box: one vertex per polygon corner, at its control point, with its normal and both UVs.
    const FbxMesh* box = scene->GetRootNode()->FindChild("Box")->GetMesh();
    const aiNode* an = FindAi(s->mRootNode, "Box");
    ASSERT_NE(an, nullptr);
    bool underHolder = false;
    // Climbs through all ancestors instead of looking at the direct parent, since assimp may put
    // pivot nodes between Box and Holder.
    for (const aiNode* p = an->mParent; p; p = p->mParent) underHolder = underHolder || std::string(p->mName.C_Str()) == "Holder";
    EXPECT_TRUE(underHolder);
    // assimp splits an FBX mesh by material, so a mesh with a single material arrives as one
    // piece. The node holds indices into the scene's mesh list, not the meshes themselves.
    ASSERT_EQ(an->mNumMeshes, 1u);
    const aiMesh* m = s->mMeshes[an->mMeshes[0]];
    ASSERT_EQ(m->mNumVertices, unsigned(box->GetPolygonVertexCount()));
    EXPECT_EQ(m->mNumFaces, unsigned(box->GetPolygonCount()));
    for (unsigned k = 0; k < m->mNumVertices; ++k) {
      // assimp's vertex k is polygon corner k. The position is reached through the corner's
      // control point, the normal directly by k, and the UVs through their index array.
      const FbxVector4 p = box->GetControlPointAt(box->GetPolygonVertices()[k]);
      EXPECT_NEAR(m->mVertices[k].x, p[0], 1e-12 * std::fabs(p[0]));
      EXPECT_NEAR(m->mVertices[k].y, p[1], 1e-12 * std::fabs(p[1]));
      EXPECT_NEAR(m->mVertices[k].z, p[2], 1e-12 * std::fabs(p[2]));
      const FbxVector4 nn = box->GetElementNormal(0)->GetDirectArray()[int(k)];
      EXPECT_NEAR(m->mNormals[k].x, nn[0], 1e-6);
      EXPECT_NEAR(m->mNormals[k].z, nn[2], 1e-6);
      for (int e = 0; e < 2; ++e) {
        const FbxLayerElementUV* uv = box->GetElementUV(e);
        ASSERT_NE(m->mTextureCoords[e], nullptr);
        const FbxVector2 w = uv->GetDirectArray()[uv->GetIndexArray()[int(k)]];
        EXPECT_NEAR(m->mTextureCoords[e][k].x, w[0], 1e-6);
        EXPECT_NEAR(m->mTextureCoords[e][k].y, w[1], 1e-6);
      }
    }
    // Material, texture, skin weights.
    const aiMaterial* mat = s->mMaterials[m->mMaterialIndex];
    aiString name, tex;
    aiGetMaterialString(mat, AI_MATKEY_NAME, &name);
    EXPECT_STREQ(name.C_Str(), "BoxMaterial");
    ASSERT_EQ(aiGetMaterialTexture(mat, aiTextureType_DIFFUSE, 0, &tex, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), aiReturn_SUCCESS);
    // Only the file name is searched for, so the check holds whether assimp reports an absolute or
    // a relative path.
    EXPECT_NE(std::string(tex.C_Str()).find("tex.png"), std::string::npos);
    const aiNode* sn = FindAi(s->mRootNode, "Skinned");
    ASSERT_NE(sn, nullptr);
    const aiMesh* sm = s->mMeshes[sn->mMeshes[0]];
    const FbxMesh* skm = scene->GetRootNode()->FindChild("Skinned")->GetMesh();
    const FbxSkin* skin = static_cast<const FbxSkin*>(skm->GetDeformer(0, FbxDeformer::eSkin));
    ASSERT_EQ(sm->mNumBones, 2u);
    for (unsigned b = 0; b < sm->mNumBones; ++b) {
      const aiBone* bone = sm->mBones[b];
      const FbxCluster* cl = nullptr;
      // The cluster is looked up by name because assimp's bones need not come in the order of our
      // clusters.
      for (int c = 0; c < skin->GetClusterCount(); ++c)
        if (std::string(skin->GetCluster(c)->GetLink()->GetName()) == bone->mName.C_Str()) cl = skin->GetCluster(c);
      ASSERT_NE(cl, nullptr) << bone->mName.C_Str();
      // Weights are repeated for every corner that uses a control point, so this equality holds
      // when each bone weights all points of the mesh.
      EXPECT_EQ(bone->mNumWeights, unsigned(skm->GetPolygonVertexCount()));
      for (unsigned w = 0; w < bone->mNumWeights; ++w) {
        const int cp = skm->GetPolygonVertices()[bone->mWeights[w].mVertexId];
        // mWeight is read at the control point's number without going through mIndex. That is
        // right as long as the clusters list all points in order, with mIndex[i] equal to i.
        EXPECT_NEAR(bone->mWeights[w].mWeight, cl->mWeight[size_t(cp)], 1e-12 * cl->mWeight[size_t(cp)]);
      }
    }
    // Frees the whole imported scene, so node, mesh and bone pointers from this turn must not be
    // used afterwards.
    aiReleaseImport(s);
  }
  scene->Destroy();
}

// A chain of two exporters: Blender writes a scene, the assimp command-line tool converts it to
// binary and to ASCII FBX, and we read both results. The reference is still the report Blender
// made of its own scene.
TEST(FbxPeer, WeReadAssimpFiles) {
  if (!Have("blender") || !Have("assimp")) GTEST_SKIP() << "blender or assimp not installed";
  TempDir dir;
  ASSERT_TRUE(RunBlender("write", dir.File("bl.fbx"), dir.File("bl.txt")));
  const Report r = ReadReport(dir.File("bl.txt"));
  ASSERT_EQ(std::system(("assimp export '" + dir.File("bl.fbx") + "' '" + dir.File("as.fbx") + "' -ffbx >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("assimp export '" + dir.File("bl.fbx") + "' '" + dir.File("asa.fbx") + "' -ffbxa >/dev/null 2>&1").c_str()), 0);
  for (const char* file : {"as.fbx", "asa.fbx"}) {
  SCOPED_TRACE(file);
  // assimp's ASCII writer keeps 6 significant digits (angles like 84.3412).
  const double tol = std::string(file) == "asa.fbx" ? 2e-5 : 1e-6;
  FbxScene* s = Import(dir.File(file));
  EXPECT_TRUE(s->warnings.empty()) << s->warnings.front();
  for (int f = 1; f <= 5; ++f)
    for (const char* n : {"Cam", "Ball", "Skinned"}) {
      const FbxNode* node = s->GetRootNode()->FindChild(n);
      ASSERT_NE(node, nullptr) << n;
      // assimp 5.2's exporter writes key k at k seconds (its own tick rate):
      // frames are matched by key index there.
      FbxTime t = Frame(f);
      // When the translation curve has exactly five keys, frame f is read at the time of key f -
      // 1, so frame 3 uses key 2. A node without such a curve keeps the plain frame time.
      if (FbxAnimCurveNode* cn = node->LclTranslation.Data()->curveNodes.empty() ? nullptr : node->LclTranslation.Data()->curveNodes[0])
        if (cn->GetCurve(0) && cn->GetCurve(0)->KeyGetCount() == 5) t = cn->GetCurve(0)->KeyGetTime(f - 1);
      ExpectMatrix(InMetres(s, MathOf(node->EvaluateGlobalTransform(t))), r.matrix.at({f, n}), tol, std::string(n) + " frame " + std::to_string(f));
    }
  // Vertices (assimp writes one per polygon corner) and weights, matched to
  // bpy's vertices by their place in the world at frame 1.
  auto world = [](const M& m, double x, double y, double z) {
    // Transforms a point, with the fourth coordinate taken as 1 and the last row as 0 0 0 1.
    return std::array<double, 3>{m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
                                 m[8] * x + m[9] * y + m[10] * z + m[11]};
  };
  for (const char* n : {"Skinned", "Ball"}) {
    const FbxNode* node = s->GetRootNode()->FindChild(n);
    const FbxMesh* m = node->GetMesh();
    ASSERT_NE(m, nullptr) << n;
    const M g = InMetres(s, MathOf(node->EvaluateGlobalTransform()));
    const auto& bv = r.verts.at(n);
    // blenderOf leads from our control point to bpy's vertex, with -1 for no match; found marks
    // the opposite direction. Several of our points may share one vertex, but every point needs a
    // vertex and every vertex a point.
    std::vector<int> blenderOf(size_t(m->GetControlPointsCount()), -1);
    std::vector<bool> found(bv.size(), false);
    for (int k = 0; k < m->GetControlPointsCount(); ++k) {
      const FbxVector4 p = m->GetControlPointAt(k);
      const auto a = world(g, p[0], p[1], p[2]);
      for (size_t j = 0; j < bv.size(); ++j) {
        const auto b = world(r.matrix.at({1, n}), bv[j][0], bv[j][1], bv[j][2]);
        // The binary file gets 1e-6, the ASCII file ten times its tolerance, 2e-4. The match is
        // unambiguous only while the mesh's vertices lie farther apart than this.
        const double near = tol > 1e-6 ? 10 * tol : 1e-6;
        if (std::fabs(a[0] - b[0]) < near && std::fabs(a[1] - b[1]) < near && std::fabs(a[2] - b[2]) < near) {
          blenderOf[size_t(k)] = int(j);
          found[j] = true;
        }
      }
      EXPECT_GE(blenderOf[size_t(k)], 0) << n << " point " << k << " is no vertex of bpy's";
    }
    for (size_t j = 0; j < found.size(); ++j) EXPECT_TRUE(found[j]) << n << " vertex " << j << " missing";
    if (std::string(n) != "Skinned") continue;
    const FbxSkin* skin = static_cast<const FbxSkin*>(m->GetDeformer(0, FbxDeformer::eSkin));
    ASSERT_NE(skin, nullptr);
    int seen = 0;
    for (int c = 0; c < skin->GetClusterCount(); ++c) {
      const FbxCluster* cl = skin->GetCluster(c);
      ASSERT_NE(cl->GetLink(), nullptr);
      const auto& w = r.weights.at(n).at(cl->GetLink()->GetName());
      // seen goes up for every entry, also for those the condition below leaves out of the
      // comparison.
      for (size_t k = 0; k < cl->mIndex.size(); ++k, ++seen)
        if (cl->mIndex[k] >= 0 && cl->mIndex[k] < m->GetControlPointsCount() && blenderOf[size_t(cl->mIndex[k])] >= 0)
          EXPECT_NEAR(cl->mWeight[k], w.at(blenderOf[size_t(cl->mIndex[k])]), tol);
    }
    // A lower bound where the direct Blender file has exactly 16, because points repeated per
    // corner repeat their weights as well.
    EXPECT_GE(seen, 16);
  }
  s->Destroy();
  }
}
#endif

// Writes a point cache with our own class and lets Blender's mesh cache play it back, then
// compares every point of every frame.
TEST(FbxPeer, BlenderMeshCacheReadsOurPc2) {
  if (!Have("blender")) GTEST_SKIP() << "blender not installed";
  TempDir dir;
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "s");
  const int n = 7, first = 10, last = 20;
  // Changing any one of the three indices changes the value, so a shift in frame, point or axis
  // shows. The results are multiples of 1/8, which a float holds exactly: frame 10, point 2, axis
  // 1 gives 5 - 2.5 + 0.375 = 2.875.
  auto point = [](int fr, int i, int c) { return fr * 0.5 - i * 1.25 + c * 0.375; };
  FbxCache* cache = FbxCache::Create(scene, "Mesh1");
  const std::string abs = dir.File("Mesh1.pc2");
  cache->SetCacheFileName("Mesh1.pc2", abs.c_str());
  cache->SetCacheFileFormat(FbxCache::eMaxPointCacheV2);
  // Both ends count, so frames 10 to 20 make 11 samples of 7 points.
  ASSERT_TRUE(cache->OpenFileForWrite(double(first), 24.0, last - first + 1, n));
  for (int fr = first; fr <= last; ++fr) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) p.push_back(point(fr, i, c));
    // Samples are numbered from 0: frame 10 is sample 0 and frame 20 is sample 10. The buffer
    // holds x, y, z for one point after another, 21 values in all.
    ASSERT_TRUE(cache->Write(unsigned(fr - first), p.data()));
  }
  // The file has to be closed before Blender starts, so that nothing is still waiting to be
  // written.
  ASSERT_TRUE(cache->CloseFile());
  const std::string report = dir.File("pc2.txt");
  // The pc2 mode takes the point count and the frame range as well, which RunBlender has no
  // arguments for, so the command is put together here.
  const std::string cmd = "blender -b --factory-startup --python '" + SourceDir() + "/tests/fbx/blender_fbx.py' -- pc2 '" + abs + "' '" +
                          report + "' " + std::to_string(n) + " " + std::to_string(first) + " " + std::to_string(last) + " >'" + report +
                          ".log' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(report);
  std::string kind;
  int fr, i, seen = 0;
  double x[3];
  // Stops at the end of the report or at the first line that doesn't parse. The count of 77 after
  // the loop turns an early stop or an empty report into a failure.
  while (in >> kind >> fr >> i >> x[0] >> x[1] >> x[2]) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(x[c], double(float(point(fr, i, c)))) << "frame " << fr << " point " << i;
    ++seen;
  }
  EXPECT_EQ(seen, n * (last - first + 1));
  scene->Destroy();
}
