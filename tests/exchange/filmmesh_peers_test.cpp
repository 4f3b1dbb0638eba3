// Exported meshes, trackers and point caches read by the peers: assimp's
// library without post-processing, and Blender headless with its importer's
// default options (and its mesh-cache modifier for the ".pc2" files).
#include <gtest/gtest.h>

#ifdef ZV_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#endif

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/filmbox.h"
#include "exchange/exmotion.h"
#include "lens/lenseng.h"
#include "meshkit.h"
#include "scene/objlens.h"
#include "scene/shotpre.h"
#include "scenedb/schema.h"
#include "screenkit.h"
#include "scene/objaxs.h"
#include "support/testpaths.h"

namespace {

using namespace exporttest;

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

double Gap(const Vector& a, const Vector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
double Len(const Vector& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
Vector Unit(const Vector& a) { const double l = Len(a); return Vector(a.x / l, a.y / l, a.z / l); }
// The rotation part of t applied to a direction.
Vector Turn(const Vector& d, const Transform& t) {
  Transform r = t;
  r.SetRow(3, Vector());
  return d * r;
}

// The texture coordinates written for orientation code c, from the rules of
// the export: the code's flip bits (4 swap, 1 flip u, 2 flip v).
Point Flipped(const Point& uv, int c) {
  static const int kBits[8] = {0, 6, 3, 5, 1, 4, 2, 7};
  const int b = kBits[c];
  double p = uv.x, q = uv.y;
  if (b & 4) std::swap(p, q);
  if (b & 1) p = 1 - p;
  if (b & 2) q = 1 - q;
  return Point(p, q);
}

// The expected polygons of the grid: its triangles, or with quads each cell
// as (p00, p10, p11, p01) up to a rotation of the corners.
std::vector<std::vector<int>> Polygons(const Grid& g, bool quads) {
  std::vector<std::vector<int>> out;
  if (!quads) {
    for (const MeshFace& f : g.Faces()) out.push_back({f.v[0], f.v[1], f.v[2]});
    return out;
  }
  for (int j = 0; j + 1 < g.rows; ++j)
    for (int i = 0; i + 1 < g.cols; ++i) {
      const int p00 = i + g.cols * j;
      out.push_back({p00, p00 + 1, p00 + 1 + g.cols, p00 + g.cols});
    }
  return out;
}
bool SameCycle(const std::vector<int>& a, const std::vector<int>& b) {
  if (a.size() != b.size()) return false;
  for (size_t r = 0; r < a.size(); ++r) {
    bool same = true;
    for (size_t k = 0; k < a.size() && same; ++k) same = a[(k + r) % a.size()] == b[k];
    if (same) return true;
  }
  return false;
}

// A 24 frames-per-second shot of frames 10 to 20 with a static camera.
struct MeshScene {
  Scene sc;
  int32_t shot, cam;
  MeshScene() {
    shot = sc.Shot(24, 10, 20);
    cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    // Perspective sizes follow the world size (the anamorphic warp's near limit).
    sc.s.Edit([&] {
      for (int32_t k = 0; k <= SCENE_PORBDIS - SCENE_PNEAR; ++k) sc.doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR + k);
    });
    for (int32_t f = 10; f <= 20; ++f) {
      sc.Pose(cam, f, Vector(0, 0, 20), Vector(0, 0, 0));
      sc.Fov(cam, f, 50 * kDeg);
    }
  }
};

#ifdef ZV_HAVE_ASSIMP
const aiNode* FindAi(const aiNode* n, const std::string& name) {
  if (name == n->mName.C_Str()) return n;
  for (unsigned k = 0; k < n->mNumChildren; ++k)
    if (const aiNode* f = FindAi(n->mChildren[k], name)) return f;
  return nullptr;
}
// The node's world matrix (rows X, Y, Z, origin), static values.
Transform AiWorld(const aiNode* n) {
  Transform w;
  for (const aiNode* p = n; p; p = p->mParent) {
    const ai_real* v = &p->mTransformation.a1;
    Transform t;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) t.m[c][r] = v[4 * r + c];
    for (int r = 0; r < 3; ++r) t.m[3][r] = v[4 * r + 3];
    w = w * t;
  }
  return w;
}
Vector V(const aiVector3D& a) { return Vector(a.x, a.y, a.z); }

// assimp sees every mesh variant with the scene's world positions, polygon
// sizes, unit normals and per-corner texture coordinates.
TEST(FbxMeshPeers, AssimpReadsGeneratedMeshes) {
  struct Case {
    const char* options;
    bool normals, uvs;
    Vector scale;
    int flip;
    bool gaps = false, seam = false;  // as-loaded numbers 0, 2, 4, ...; a duplicated vertex 0
  };
  std::vector<Case> cases = {
      {"", true, true, Vector(1, 1, 1), 0},  // triangles
      {"q", true, true, Vector(1, 1, 1), 0},  // quads
      {"", false, true, Vector(1, 1, 1), 0},  // no normals: one per face
      {"q", false, false, Vector(1, 1, 1), 0},
      {"", true, true, Vector(1, 2, 3), 0},  // normals under scale
      {"$0.5;s", true, true, Vector(1, 2, 3), 0},
      {"o", true, true, Vector(1, 2, 3), 0, true, false},
      {"M", true, true, Vector(1, 2, 3), 0, false, true},
  };
  for (int c = 1; c < 8; ++c) cases.push_back({"", true, true, Vector(1, 1, 1), c});
  for (const Case& c : cases) {
    const std::string at = std::string(c.options) + " flip " + std::to_string(c.flip) + " scale " +
                           std::to_string(c.scale.y) + (c.normals ? " normals" : "");
    MeshScene ms;
    Grid g;
    const int32_t m = AddGrid(ms.sc, "Grid", g, c.normals, c.uvs, c.scale);
    const int V0 = g.Count();
    ms.sc.s.Edit([&] {
      SceneDoc& d = ms.sc.doc;
      d.SetInt(c.flip, A_MESH, m, MESH_TXTR_FLIP);
      if (c.gaps)
        for (int v = 0; v < V0; ++v) zv::SetOriginalVertex(d, m, v, 2 * v);
      if (c.seam) {
        zv::SetMeshVtx(d, m, V0, Grid::Pos(0, 0));
        zv::SetMeshNormal(d, m, V0, Grid::Nrm(0, 0));
        zv::SetMeshTexCo(d, m, V0, Grid::Uv(0, 0));
        MeshFace f = zv::GetMeshFace(d, m, 0);
        f.v[0] = V0;
        zv::SetMeshFace(d, m, 0, f);
      }
    });
    // The seam's copy stands for vertex 0.
    auto at0 = [&](int v) { return v == V0 ? 0 : v; };
    TempDir dir;
    const std::string out = dir.File("mesh.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B") + c.options).c_str()), 1) << at;
    const double s = std::string(c.options).find("0.5;s") != std::string::npos ? 0.5 : 1.0;
    const aiScene* as = aiImportFile(out.c_str(), 0);
    ASSERT_NE(as, nullptr) << aiGetErrorString();
    const aiNode* n = FindAi(as->mRootNode, "Grid");
    ASSERT_NE(n, nullptr) << at;
    ASSERT_EQ(n->mNumMeshes, 1u) << at;
    const aiMesh* mesh = as->mMeshes[n->mMeshes[0]];
    const Transform world = AiWorld(n);
    const bool quads = std::string(c.options).find('q') != std::string::npos;
    auto want = Polygons(g, quads);
    if (c.seam) want[0][0] = V0;
    ASSERT_EQ(mesh->mNumFaces, want.size()) << at;
    const double size = 5.0;  // the grid's extent, for relative tolerances
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
      const aiFace& face = mesh->mFaces[f];
      ASSERT_EQ(face.mNumIndices, want[f].size()) << at;
      // Which vertex each corner is: the nearest expected world position.
      std::vector<int> got;
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        const Vector p = V(mesh->mVertices[face.mIndices[k]]) * world;
        int best = -1;
        double bestGap = 1e300;
        for (int v : want[f]) {
          const double d = Gap(p, (GridWorld(g, at0(v), c.scale) * ToExport()) * s);
          if (d < bestGap) bestGap = d, best = v;
        }
        EXPECT_LT(bestGap, 1e-6 * size) << at << " face " << f;
        got.push_back(best);
      }
      EXPECT_TRUE(SameCycle(got, want[f])) << at << " face " << f;
      for (unsigned k = 0; k < face.mNumIndices; ++k) {
        const int v = at0(got[k]);
        const unsigned idx = face.mIndices[k];
        // assimp leaves per-face normals out (the face-normal case is read by our reader).
        if (c.normals) {
          ASSERT_TRUE(mesh->HasNormals()) << at;
          const Vector nw = Turn(V(mesh->mNormals[idx]), world);
          const Vector n0 = Grid::Nrm(v % g.cols, v / g.cols);
          const Vector expect =
              Unit(Turn(Vector(n0.x / c.scale.x, n0.y / c.scale.y, n0.z / c.scale.z), MeshXf()) * ToExport());
          EXPECT_LT(Gap(Unit(nw), expect), 1e-6) << at << " face " << f << " corner " << k;
          EXPECT_NEAR(Len(V(mesh->mNormals[idx])), 1.0, 1e-6) << at;
        }
        if (c.uvs) {
          ASSERT_TRUE(mesh->HasTextureCoords(0)) << at;
          const Point uv = Flipped(Grid::Uv(v % g.cols, v / g.cols), c.flip);
          EXPECT_NEAR(mesh->mTextureCoords[0][idx].x, uv.x, 1e-7) << at << " face " << f;
          EXPECT_NEAR(mesh->mTextureCoords[0][idx].y, uv.y, 1e-7) << at << " face " << f;
        } else {
          EXPECT_FALSE(mesh->HasTextureCoords(0)) << at;
        }
      }
    }
    aiReleaseImport(as);
  }
}

// The node's local matrix at ticks from its animation channel, else its own.
Transform AiLocalAt(const aiScene* s, const aiNode* n, double ticks) {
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
      m = aiMatrix4x4(ch->mScalingKeys[nearest(ch->mScalingKeys, ch->mNumScalingKeys)].mValue,
                      ch->mRotationKeys[nearest(ch->mRotationKeys, ch->mNumRotationKeys)].mValue,
                      ch->mPositionKeys[nearest(ch->mPositionKeys, ch->mNumPositionKeys)].mValue);
    }
  Transform t;
  const ai_real* v = &m.a1;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[c][r] = v[4 * r + c];
  for (int r = 0; r < 3; ++r) t.m[3][r] = v[4 * r + 3];
  return t;
}

// Trackers of a camera (fixed and per frame) and of a moving object: every
// node's world position equals the solved world position at every frame it
// is solved, within 1e-6 of the world size.
TEST(FbxMeshPeers, AssimpPlacesTrackersAtEveryFrame) {
  ObjectWriterScope objects;
  for (const char* marker : {"Null", "Chisel", "Cube", "Anamorphic"}) {
    const bool ana = std::string(marker) == "Anamorphic";
    MeshScene ms;
    if (ana) {
      // The camera 15 units behind the trackers along its viewing axis, with a varying anamorphic distance.
      const Vector back = ms.sc.PoseOf(ms.cam, 10).Row(2);
      for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(ms.cam, f, Vector(1.5, 2, 1) + back * (15.0 + 0.2 * f), Vector(0, 0, 0));
      ms.sc.s.Edit([&] {
        InitObjAnaDistKeys(ms.sc.doc, ms.cam);
        for (int32_t f = 10; f <= 20; ++f) KeyObjAnaDist(ms.sc.doc, ms.cam, f, 0.2 + 0.05 * (f - 10));
      });
    }
    const int32_t obj = ms.sc.Object(ms.shot, "Obj", ms.cam);
    for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(obj, f, Vector(1 + 0.1 * f, 2, 0.5), Vector(0.1, 0.02 * f, 0.3));
    const int32_t t1 = AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
    const int32_t t2 = AddTracker(ms.sc, obj, "T2", Vector(-0.5, 0.25, 1));
    const int32_t t3 = AddTracker(ms.sc, ms.cam, "T3", Vector(0, 0, 0));
    ms.sc.s.Edit([&] {
      ms.sc.doc.SetInt(2, A_TRACKER, t3, TRACKER_ISSOLVED);
      for (int32_t f = 10; f <= 20; ++f)
        if (f % 4 != 1) Trk(ms.sc.doc).SetTrkIndPath(t3, f, Vector(0.5 * f, 1 - 0.1 * f, 2), 1);
    });
    TempDir dir;
    const std::string out = dir.File("trk.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;BT$") + (ana ? "Null" : marker) + ";m").c_str()), 1);
    const aiScene* as = aiImportFile(out.c_str(), 0);
    ASSERT_NE(as, nullptr) << aiGetErrorString();
    const double tps = as->mNumAnimations && as->mAnimations[0]->mTicksPerSecond > 0 ? as->mAnimations[0]->mTicksPerSecond : 1.0;
    TrkAxs& trk = Trk(ms.sc.doc);
    for (int32_t f = 10; f <= 20; ++f)
      for (auto [t, name] : {std::pair<int32_t, const char*>{t1, "T1"}, {t2, "T2"}, {t3, "T3"}}) {
        Vector want;
        if (!trk.GetTrkSolvedWorld(t, f, want)) continue;
        if (ana) {
          const Vector w = want;
          ApplyObjAnaDist(ms.sc.doc, want, ms.cam, f, w);
          EXPECT_GT(Gap(want, w), 1e-4) << name << " " << f;  // the warp shows
        }
        const aiNode* n = FindAi(as->mRootNode, name);
        ASSERT_NE(n, nullptr) << marker << " " << name;
        // assimp counts ticks from the take's start (frame 10).
        Transform w = AiLocalAt(as, n, (f - 10) / 24.0 * tps);
        for (const aiNode* p = n->mParent; p; p = p->mParent) w = w * AiLocalAt(as, p, (f - 10) / 24.0 * tps);
        EXPECT_LT(Gap(w.Row(3) * ToInternal(), want), 1e-6 * 100) << marker << " " << name << " frame " << f;
      }
    aiReleaseImport(as);
  }
}

// Materials: the three texture channels with the names of the export, read by assimp.
TEST(FbxMeshPeers, AssimpReadsTheTextureChannels) {
  MeshScene ms;
  Grid g;
  const int32_t m = AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 1, 1));
  TempDir dir;
  const std::string tex = dir.File("grid.png");
  { std::ofstream(tex) << "png"; }
  ms.sc.s.Edit([&] {
    ms.sc.doc.SetString(tex.c_str(), A_MESH, m, MESH_TXTR_FNAME);
    ms.sc.doc.SetInt(0x0000FF, A_MESH, m, MESH_COLOR);
  });
  const std::string out = dir.File("tex.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B$4;ta"), 1);
  const aiScene* as = aiImportFile(out.c_str(), 0);
  ASSERT_NE(as, nullptr) << aiGetErrorString();
  const aiNode* n = FindAi(as->mRootNode, "Grid");
  ASSERT_NE(n, nullptr);
  const aiMesh* mesh = as->mMeshes[n->mMeshes[0]];
  const aiMaterial* mat = as->mMaterials[mesh->mMaterialIndex];
  aiString name;
  ASSERT_EQ(mat->Get(AI_MATKEY_NAME, name), AI_SUCCESS);
  EXPECT_STREQ(name.C_Str(), "GridMaterial");
  for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_EMISSIVE, aiTextureType_OPACITY}) {
    ASSERT_EQ(mat->GetTextureCount(type), 1u) << int(type);
    aiString file;
    ASSERT_EQ(mat->GetTexture(type, 0, &file), AI_SUCCESS);
    EXPECT_EQ(std::string(file.C_Str()).find("grid.png") != std::string::npos, true) << file.C_Str();
  }
  // Three texture-coordinate sets named after the mesh, the same values in each.
  ASSERT_TRUE(mesh->HasTextureCoords(2));
  if (mesh->mTextureCoordsNames) {
    const std::set<std::string> names = {mesh->mTextureCoordsNames[0]->C_Str(), mesh->mTextureCoordsNames[1]->C_Str(),
                                         mesh->mTextureCoordsNames[2]->C_Str()};
    EXPECT_EQ(names, (std::set<std::string>{"Grid_UVDiff", "Grid_UVEmit", "Grid_UVTrans"}));
  }
  aiReleaseImport(as);
}
#endif

// Blender's report of blender_mesh.py.
struct BlenderMeshReport {
  std::map<std::string, std::array<std::string, 3>> objects;  // type, data, hidden
  std::map<std::string, std::vector<Vector>> verts;
  std::map<std::string, std::vector<std::vector<int>>> polys;
  std::map<std::string, std::set<std::string>> uvLayers, mats;
  std::map<std::string, std::vector<Point>> uvs;  // "object layer"
  std::map<std::string, std::vector<Vector>> normals;  // per loop
  std::map<std::string, std::set<std::string>> tex;  // material input -> images
  std::map<std::pair<int, std::string>, Vector> at;
  std::map<int, std::vector<Vector>> cache;
  struct Camera {
    double angleX = 0;
    std::array<double, 16> m{};  // matrix_world by rows
  };
  std::map<std::pair<int, std::string>, Camera> cameras;
};

BlenderMeshReport RunBlender(const std::string& fbx, const TempDir& dir, int first, int last,
                             const std::string& extra = "") {
  BlenderMeshReport r;
  const std::string script = SourceDir() + "/tests/exchange/blender_mesh.py";
  const std::string rep = dir.File("report.txt");
  const std::string cmd = "blender -b --factory-startup --python '" + script + "' -- '" + fbx + "' '" + rep + "' " +
                          std::to_string(first) + " " + std::to_string(last) + " " + extra + " >" +
                          dir.File("blender.log") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(rep);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, name;
    s >> kind >> name;
    if (kind == "object") {
      auto& o = r.objects[name];
      s >> o[0] >> o[1] >> o[2];
    } else if (kind == "vert") {
      int i;
      Vector p;
      s >> i >> p.x >> p.y >> p.z;
      r.verts[name].push_back(p);
    } else if (kind == "poly") {
      int p, v;
      s >> p;
      std::vector<int> vs;
      while (s >> v) vs.push_back(v);
      r.polys[name].push_back(vs);
    } else if (kind == "uvlayer") {
      std::string l;
      s >> l;
      r.uvLayers[name].insert(l);
    } else if (kind == "uv") {
      std::string l;
      int k;
      Point p;
      s >> l >> k >> p.x >> p.y;
      r.uvs[name + " " + l].push_back(p);
    } else if (kind == "normal") {
      int k;
      Vector n;
      s >> k >> n.x >> n.y >> n.z;
      r.normals[name].push_back(n);
    } else if (kind == "mat") {
      std::string m;
      s >> m;
      r.mats[name].insert(m);
    } else if (kind == "tex") {
      std::string input, img;
      s >> input >> img;
      r.tex[name + " " + input].insert(img);
    } else if (kind == "at") {
      int f = std::atoi(name.c_str());
      std::string o;
      Vector p;
      s >> o >> p.x >> p.y >> p.z;
      r.at[{f, o}] = p;
    } else if (kind == "camera") {
      const int f = std::atoi(name.c_str());
      std::string o;
      BlenderMeshReport::Camera c;
      s >> o >> c.angleX;
      for (double& v : c.m) s >> v;
      r.cameras[{f, o}] = c;
    } else if (kind == "cache") {
      int f = std::atoi(name.c_str()), i;
      Vector p;
      s >> i >> p.x >> p.y >> p.z;
      r.cache[f].push_back(p);
    }
  }
  return r;
}

// Blender: world vertex positions, polygon sizes and counts, the three texture
// sets, the material's textures on their inputs, and the keys of a far mesh
// on a moving camera.
TEST(FbxMeshPeers, BlenderImportsMeshesMaterialsAndFarMeshes) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  for (const char* quad : {"", "q"}) {
    MeshScene ms;
    // The camera moves: the far mesh follows its position.
    for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(ms.cam, f, Vector(0.3 * f, 5 - 0.2 * f, 20 + 0.1 * f), Vector(0, 0, 0));
    Grid g;
    const int32_t m = AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 2, 3));
    const int32_t far = AddGrid(ms.sc, "Backdrop", g, false, true, Vector(1, 1, 1), ms.cam);
    TempDir dir;
    const std::string tex = dir.File("grid.png");
    ASSERT_EQ(std::system(("convert -size 8x8 xc:red '" + tex + "' >/dev/null 2>&1").c_str()), 0);
    ms.sc.s.Edit([&] {
      ms.sc.doc.SetString(tex.c_str(), A_MESH, m, MESH_TXTR_FNAME);
      ms.sc.doc.SetInt(1, A_MESH, far, MESH_ISFAR);
    });
    const std::string out = dir.File("mesh.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B$m;u$4;ta") + quad).c_str()), 1);
    const BlenderMeshReport r = RunBlender(out, dir, 11, 21);
    ASSERT_EQ(r.verts.count("Grid"), 1u) << quad;
    const auto& vs = r.verts.at("Grid");
    ASSERT_EQ(vs.size(), size_t(g.Count()));
    for (int v = 0; v < g.Count(); ++v)
      EXPECT_LT(Gap(vs[size_t(v)], GridWorld(g, v, Vector(1, 2, 3))), 1e-6 * 5) << quad << " vertex " << v;
    const auto want = Polygons(g, *quad != 0);
    ASSERT_EQ(r.polys.at("Grid").size(), want.size()) << quad;
    for (size_t p = 0; p < want.size(); ++p) EXPECT_TRUE(SameCycle(r.polys.at("Grid")[p], want[p])) << quad << " " << p;
    EXPECT_EQ(r.uvLayers.at("Grid"), (std::set<std::string>{"Grid_UVDiff", "Grid_UVEmit", "Grid_UVTrans"}));
    EXPECT_EQ(r.mats.at("Grid"), (std::set<std::string>{"GridMaterial"}));
    // Every texture is emissive (option t 4): the image feeds the emission; the
    // diffuse texture stays connected with a black colour. (Blender's importer
    // takes alpha only from "TransparentColor"; assimp reads the transparency channel.)
    EXPECT_EQ(r.tex.count("GridMaterial Emission"), 1u);
    EXPECT_EQ(r.tex.count("GridMaterial Base_Color"), 1u);
    for (const auto& kv : r.tex)
      for (const std::string& img : kv.second) EXPECT_NE(img.find("grid.png"), std::string::npos) << kv.first;
    // The far mesh at every frame: its transform's origin plus the camera's position.
    for (int32_t f = 10; f <= 20; ++f) {
      ASSERT_EQ(r.at.count({f + 1, "Backdrop"}), 1u) << f;
      const Vector want = MeshXf().Row(3) + ms.sc.PoseOf(ms.cam, f).Row(3);
      EXPECT_LT(Gap(r.at.at({f + 1, "Backdrop"}), want), 1e-5 * 20) << quad << " frame " << f;
    }
  }
}

// Blender: per-corner texture coordinates under each of the 8 orientation
// codes (one mesh per code in one file), and the corner normals of a mesh
// under the scale (1, 2, 3) in its own frame (Blender keeps custom normals in
// a 16-bit encoding, hence the looser tolerance).
TEST(FbxMeshPeers, BlenderReadsTextureCoordinatesAndNormals) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  MeshScene ms;
  Grid g;
  const Vector scale(1, 2, 3);
  for (int c = 0; c < 8; ++c) {
    const int32_t m = AddGrid(ms.sc, ("Grid" + std::to_string(c)).c_str(), g, true, true, scale);
    ms.sc.s.Edit([&] { ms.sc.doc.SetInt(c, A_MESH, m, MESH_TXTR_FLIP); });
  }
  TempDir dir;
  const std::string out = dir.File("uv.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B$m;u"), 1);
  const BlenderMeshReport r = RunBlender(out, dir, 11, 11);
  const auto want = Polygons(g, false);
  for (int c = 0; c < 8; ++c) {
    const std::string name = "Grid" + std::to_string(c);
    ASSERT_EQ(r.polys.count(name), 1u) << name;
    const auto& polys = r.polys.at(name);
    ASSERT_EQ(polys.size(), want.size());
    const auto& uv = r.uvs.at(name + " " + name + "_UVDiff");
    static const std::vector<Vector> none;
    const auto& nl = r.normals.count(name) ? r.normals.at(name) : none;
    size_t loop = 0;
    for (size_t p = 0; p < polys.size(); ++p)
      for (int v : polys[p]) {
        ASSERT_LT(loop, uv.size());
        const Point w = Flipped(Grid::Uv(v % g.cols, v / g.cols), c);
        EXPECT_NEAR(uv[loop].x, w.x, 1e-7) << name << " loop " << loop;
        EXPECT_NEAR(uv[loop].y, w.y, 1e-7) << name << " loop " << loop;
        if (!nl.empty()) {
          const Vector n0 = Grid::Nrm(v % g.cols, v / g.cols);
          const Vector e = Unit(Vector(n0.x / scale.x, n0.y / scale.y, n0.z / scale.z) * ToExport());
          EXPECT_LT(Gap(nl[loop], e), 1e-3) << name << " loop " << loop;
        }
        ++loop;
      }
    EXPECT_FALSE(nl.empty()) << name << ": custom normals";
  }
}

// A mesh seen through a camera with a varying anamorphic distance: the ".pc2"
// beside the FBX, read by Blender's mesh-cache modifier, gives the warped
// positions at every frame (frames 10 to 20, 11 samples).
TEST(FbxMeshPeers, BlenderMeshCacheReadsThePointCache) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  MeshHooksScope hooks;
  MeshScene ms;
  Grid g;
  AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 2, 3));
  // The camera 20 units behind the grid along its own viewing axis (-Z).
  const Vector back = ms.sc.PoseOf(ms.cam, 10).Row(2);
  for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(ms.cam, f, MeshXf().Row(3) + back * (20.0 + 0.1 * f), Vector(0, 0, 0));
  ms.sc.s.Edit([&] {
    InitObjAnaDistKeys(ms.sc.doc, ms.cam);
    for (int32_t f = 10; f <= 20; ++f) KeyObjAnaDist(ms.sc.doc, ms.cam, f, 0.5 + 0.1 * (f - 10));
  });
  ASSERT_EQ(ObjAnaDistState(ms.sc.doc, ms.cam), 2);
  TempDir dir;
  const std::string out = dir.File("ana.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B$m;u"), 1);
  const std::string pc2 = dir.File("ana_fpc/Grid.pc2");
  ASSERT_TRUE(std::ifstream(pc2).good()) << pc2;
  // Blender frame f + 1 shows file frame f: the cache starts at Blender frame 11.
  const BlenderMeshReport r = RunBlender(out, dir, 11, 21, "Grid '" + pc2 + "' 11");
  for (int32_t f = 10; f <= 20; ++f) {
    ASSERT_EQ(r.cache.count(f + 1), 1u) << f;
    const auto& got = r.cache.at(f + 1);
    ASSERT_EQ(got.size(), size_t(g.Count()));
    // The warp by its formula: in the camera's frame, y is scaled by z / (z - D).
    const double D = 0.5 + 0.1 * (f - 10);
    const Transform C = ms.sc.PoseOf(ms.cam, f);
    for (int v = 0; v < g.Count(); ++v) {
      Vector q = GridWorld(g, v, Vector(1, 2, 3)) * Transform::Inverse(C);
      ASSERT_LT(q.z, -3 * D);
      q.y = q.y * q.z / (q.z - D);
      const Vector want = q * C;
      EXPECT_LT(Gap(got[size_t(v)], want), 2e-6 * 25) << "frame " << f << " vertex " << v;
    }
  }
}

// A mesh with a vertex-cache file: its ".pc2" (option p 1) read by Blender's
// mesh-cache modifier holds the mesh's positions at every frame (the stored
// shape until a cache reader deforms it).
TEST(FbxMeshPeers, BlenderMeshCacheReadsADeformedMesh) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  MeshScene ms;
  Grid g;
  const int32_t m = AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 2, 3));
  ms.sc.s.Edit([&] { ms.sc.doc.SetString("drive.pc2", A_MESH, m, MESH_VCFILE); });
  TempDir dir;
  const std::string out = dir.File("def.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B$m;u$1;p"), 1);
  const std::string pc2 = dir.File("def_fpc/Grid.pc2");
  const BlenderMeshReport r = RunBlender(out, dir, 11, 21, "Grid '" + pc2 + "' 11");
  ASSERT_EQ(r.cache.size(), 11u);
  for (int32_t f = 10; f <= 20; ++f) {
    const auto& got = r.cache.at(f + 1);
    ASSERT_EQ(got.size(), size_t(g.Count()));
    for (int v = 0; v < g.Count(); ++v)
      EXPECT_LT(Gap(got[size_t(v)], GridWorld(g, v, Vector(1, 2, 3))), 1e-6 * 5) << "frame " << f << " vertex " << v;
  }
}

// Trackers of a camera and of a moving object as "Null", "Chisel" and "Cube":
// Blender's objects sit at the solved world positions at every frame.
TEST(FbxMeshPeers, BlenderPlacesTrackersAtTheirSolvedPositions) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  ObjectWriterScope objects;
  for (const char* marker : {"Null", "Chisel", "Cube"}) {
    MeshScene ms;
    const int32_t obj = ms.sc.Object(ms.shot, "Obj", ms.cam);
    for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(obj, f, Vector(1 + 0.1 * f, 2, 0.5), Vector(0.1, 0.02 * f, 0.3));
    const int32_t t1 = AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
    const int32_t t2 = AddTracker(ms.sc, obj, "T2", Vector(-0.5, 0.25, 1));
    AddTracker(ms.sc, ms.cam, "Hidden", Vector(0, 1, 0), 0);
    TempDir dir;
    const std::string out = dir.File("trk.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B$m;uT$") + marker + ";m").c_str()), 1);
    const BlenderMeshReport r = RunBlender(out, dir, 11, 21);
    TrkAxs& trk = Trk(ms.sc.doc);
    for (int32_t f = 10; f <= 20; ++f)
      for (auto [t, name] : {std::pair<int32_t, const char*>{t1, "T1"}, {t2, "T2"}}) {
        Vector want;
        ASSERT_TRUE(trk.GetTrkSolvedWorld(t, f, want));
        ASSERT_EQ(r.at.count({f + 1, name}), 1u) << marker << " " << name;
        EXPECT_LT(Gap(r.at.at({f + 1, name}), want), 1e-6 * 100) << marker << " " << name << " frame " << f;
      }
    ASSERT_EQ(r.objects.count("Hidden"), 1u);
    EXPECT_EQ(r.objects.at("Hidden")[2], "1") << marker;  // hidden trackers are invisible
    EXPECT_EQ(r.objects.at("T1")[2], "0") << marker;
    if (std::string(marker) == "Chisel") {
      ASSERT_EQ(r.objects.count("T1"), 1u);
      EXPECT_EQ(r.objects.at("T1")[0], "MESH");
      EXPECT_EQ(r.objects.at("T1")[1], r.objects.at("T2")[1]);  // one shared mesh
    } else {
      EXPECT_EQ(r.objects.at("T1")[0], "EMPTY") << marker;
    }
  }
}

// The same trackers on a shifted time line at 25 frames a second (workArea 0,
// userStart 100: file frame f + 90): Blender frame f + 91 shows frame f.
TEST(FbxMeshPeers, BlenderPlacesTrackersOnAShiftedTimeLine) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  ObjectWriterScope objects;
  MeshScene ms;
  ms.sc.s.Edit([&] { ms.sc.doc.SetDouble(25.0, A_SHOT, ms.shot, SHOT_RATE); });
  const int32_t obj = ms.sc.Object(ms.shot, "Obj", ms.cam);
  for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(obj, f, Vector(1 + 0.1 * f, 2, 0.5), Vector(0.1, 0.02 * f, 0.3));
  const int32_t t1 = AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
  const int32_t t2 = AddTracker(ms.sc, obj, "T2", Vector(-0.5, 0.25, 1));
  TempDir dir;
  const std::string out = dir.File("shifted.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$0;B$100;b$m;uT$Null;m"), 1);
  const BlenderMeshReport r = RunBlender(out, dir, 101, 111);
  TrkAxs& trk = Trk(ms.sc.doc);
  for (int32_t f = 10; f <= 20; ++f)
    for (auto [t, name] : {std::pair<int32_t, const char*>{t1, "T1"}, {t2, "T2"}}) {
      Vector want;
      ASSERT_TRUE(trk.GetTrkSolvedWorld(t, f, want));
      ASSERT_EQ(r.at.count({f + 91, name}), 1u) << name << " (" << r.objects.size() << " objects, " << r.at.size()
                                                 << " positions)";
      EXPECT_LT(Gap(r.at.at({f + 91, name}), want), 1e-6 * 100) << name << " frame " << f;
    }
}

double ScreenFovOf(const SceneDoc& doc, int32_t c, int32_t f) {
  double fov = 0;
  ExportFovAt(doc, c, f, fov);
  return fov;
}

// Where Blender's camera sees a world point: normalised image coordinates
// (x to the right, y down) through its matrix and horizontal angle.
Point BlenderSees(const BlenderMeshReport::Camera& c, const Vector& w, double aspect) {
  // Camera axes are the matrix's columns; the camera looks along its -z.
  Vector d(w.x - c.m[3], w.y - c.m[7], w.z - c.m[11]);
  const double qx = d.x * c.m[0] + d.y * c.m[4] + d.z * c.m[8];
  const double qy = d.x * c.m[1] + d.y * c.m[5] + d.z * c.m[9];
  const double qz = d.x * c.m[2] + d.y * c.m[6] + d.z * c.m[10];
  const double F = 1 / std::tan(c.angleX / 2);
  return Point(qx / -qz * F, -qy / -qz * F * aspect);
}

// Blender imports the distortion screen below its camera: seen through
// Blender's camera every control point lands on the to-camera (lmode 1) or
// to-source (lmode 2) mapping of its grid point; an animated preprocessor
// lens's screen cache, read by Blender's mesh-cache modifier, does so at
// every frame with that frame's distortion.
TEST(FbxMeshPeers, BlenderSeesTheDistortionScreenOnTheMapping) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  using namespace screentest;
  PlanScope keyed(MakeKeyedPlan);
  auto coefficient = [](int32_t f) { return 0.03 + 0.01 * (f - 10); };
  // The preprocessor's plan still or keyed per frame (its cache), and the solver's lens.
  const struct {
    bool solver;
    int lmode;
    bool animated;
  } cases[] = {{false, 1, false}, {false, 1, true}, {false, 2, false}, {true, 1, false}, {true, 2, false}};
  for (const auto& c : cases) {
    const bool solver = c.solver, animated = c.animated;
    const int lmode = c.lmode;
    ScreenScene ss(16.0 / 9.0);
    ss.sc.s.Edit([&] {
      ss.sc.doc.SetString("plate.mov", A_SHOT, ss.shot, SHOT_NAME);
      if (solver)
        ss.sc.doc.SetDouble(-0.06, A_OBJECT, ss.cam, OBJ_DISTORT);
      else if (animated)
        for (int32_t f = 10; f <= 14; ++f) KeyShotPreDistort(ss.sc.doc, ss.shot, f, coefficient(f));
      else
        KeyShotPreDistort(ss.sc.doc, ss.shot, 0, 0.05);
    });
    SolverLensParms parms;
    GetObjLensModel(ss.sc.doc, ss.cam, 0, parms);
    SolverLensEng eng(parms, 16.0 / 9.0);
    const double F = 1 / std::tan(ScreenFovOf(ss.sc.doc, ss.cam, 10) / 2);
    TempDir dir;
    const std::string out = dir.File("screen.fbx");
    const std::string options = "S$0.01;c$" + std::to_string(lmode) + ";L" + (animated ? "$1;p" : "") +
                                (solver ? "$0;g" : "");
    ASSERT_EQ(ExportFBX(ss.sc.doc, out.c_str(), options.c_str()), 1);
    const std::string pc2 = dir.File("screen_fpc/CamScreen.pc2");
    // Blender frame f + 1 shows file frame f.
    const BlenderMeshReport r =
        RunBlender(out, dir, 11, animated ? 15 : 11, animated ? "CamScreen '" + pc2 + "' 11" : "");
    ASSERT_EQ(r.verts.count("CamScreen"), 1u) << options;
    double worst = 0;
    int failed = 0;
    for (int32_t f = 10; f <= (animated ? 14 : 10); ++f) {
      ASSERT_EQ(r.cameras.count({f + 1, "Cam"}), 1u);
      const auto& vs = animated ? r.cache.at(f + 1) : r.verts.at("CamScreen");
      ASSERT_EQ(vs.size(), 209u);
      for (int k = 0; k < 209; ++k) {
        const double x0 = 2.0 * (k % 19) / 18 - 1, y0 = 2.0 * (k / 19) / 10 - 1;
        bool ok = true;
        const Point want = solver ? (lmode == 1 ? eng.Undistort(Point(x0, y0), F) : eng.Distort(Point(x0, y0), F))
                                  : Formula(lmode == 2, x0, y0, ok, animated ? coefficient(f) : 0.05);
        if (!ok) {
          ++failed;
          continue;
        }
        const Point seen = BlenderSees(r.cameras.at({f + 1, "Cam"}), vs[size_t(k)], 16.0 / 9.0);
        worst = std::max({worst, std::fabs(seen.x - want.x), std::fabs(seen.y - want.y)});
      }
    }
    std::printf("  Blender sees the screen (%s): worst gap %.3g\n", options.c_str(), worst);
    EXPECT_LT(worst, 1e-5) << options;
    EXPECT_EQ(failed, solver ? 0 : 4 * (animated ? 5 : 1));
  }
}

}  // namespace
