// FBX files written by the peers read back by the import: Blender headless
// from generated scenes (matrix_world and lens of every frame reported in the
// same run), and assimp's exporter.
#include <gtest/gtest.h>

#ifdef ZV_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "exchange/filmbox.h"
#include "exchange/filmimp.h"
#include "exportkit.h"
#include "importkit.h"
#include "mesh/meshaxs.h"
#include "geoh/geohnode.h"
#include "geoh/geohweights.h"
#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/newscene.h"
#include "scene/geohobj.h"
#include "scene/meshrow.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

using namespace zv::fbx;

namespace {

using exporttest::AngleBetween;
using exporttest::OriginGap;

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

struct Report {
  int start = 0, end = 0;
  double fps = 0;
  std::map<std::string, std::string> type, parent;
  std::map<std::string, std::pair<std::string, int>> lights;  // kind, shadow
  std::map<std::pair<int, std::string>, std::array<double, 16>> matrix;
  std::map<std::pair<int, std::string>, double> hfov;
};

Report ReadReport(const std::string& path) {
  Report r;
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
      r.type[name] = t;
      r.parent[name] = p;
    } else if (kind == "light") {
      std::string t;
      int shadow = 0;
      s >> name >> t >> shadow;
      r.lights[name] = {t, shadow};
    } else if (kind == "matrix") {
      int f;
      s >> f >> name;
      auto& m = r.matrix[{f, name}];
      for (double& v : m) s >> v;
    } else if (kind == "hfov") {
      int f;
      double v;
      s >> f >> name >> v;
      r.hfov[{f, name}] = v;
    }
  }
  return r;
}

// Blender's matrix_world (column vectors) as a Transform (rows: axes, origin).
Transform FromBlender(const std::array<double, 16>& m) {
  Transform t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) t.m[r][c] = m[size_t(c * 4 + r)];
  return t;
}

using Peer = importtest::ImportScene;

// The light's colour and intensity as the file holds them, read back with our reader.
struct FileLight {
  FbxDouble3 color;
  double intensity = 0;
  int type = -1;
  bool shadows = false;
};
std::map<std::string, FileLight> FileLights(const std::string& file) {
  std::map<std::string, FileLight> out;
  FbxManager* m = FbxManager::Create();
  FbxScene* s = FbxScene::Create(m, "read");
  FbxImporter* imp = FbxImporter::Create(m, "");
  if (imp->Initialize(file.c_str()) && imp->Import(s))
    for (const auto& o : s->Objects())
      if (auto* n = dynamic_cast<FbxNode*>(o.get()))
        if (FbxLight* l = n->GetLight())
          out[n->GetName()] = {l->Color.GetDouble3(), l->Intensity.GetDouble(), l->LightType.GetInt(),
                               l->CastShadows.GetBool()};
  imp->Destroy();
  s->Destroy();
  return out;
}

int32_t Packed(const FileLight& l) {
  auto c = [&](double v) { return int32_t(std::lround(std::clamp(v * l.intensity * 255.0 / 100.0, 0.0, 255.0))); };
  return c(l.color[0]) + 256 * c(l.color[1]) + 65536 * c(l.color[2]);
}

TEST(FbxImportPeers, BlenderScenes) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  struct Case {
    const char* up;
    int fps;
    double fpsBase;
    const char* fit;
    bool zeroBase;
  };
  const Case cases[] = {
      {"Y", 30000, 1001, "HORIZONTAL", false},
      {"Z", 25, 2, "VERTICAL", true},
      {"Y", 25, 2, "VERTICAL", false},
      {"Z", 30000, 1001, "HORIZONTAL", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.up) + " up, " + std::to_string(c.fps) + "/" + std::to_string(c.fpsBase) + " " + c.fit +
                 (c.zeroBase ? ", zero-based" : ""));
    Peer p;
    const std::string file = p.dir.File("blender.fbx"), rep = p.dir.File("blender.txt");
    const std::string cmd = "blender -b --factory-startup --python '" + SourceDir() +
                            "/tests/exchange/blender_import.py' -- '" + file + "' '" + rep + "' " + c.up + " " +
                            std::to_string(c.fps) + " " + std::to_string(c.fpsBase) + " " + c.fit + " >'" +
                            p.dir.File("blender.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Report r = ReadReport(rep);
    ASSERT_EQ(r.start, 1001);
    ASSERT_EQ(p.Import(file, c.zeroBase ? "$43;wrrz" : "$43;wrr"), 1) << p.Log();
    EXPECT_NE(p.Log().find("Success!"), std::string::npos) << p.Log();
    // The camera's shot of its own starts at the file's first frame, with or without z.
    const int32_t shift = r.start;

    const int32_t cam = p.ObjectNamed("Shooter");
    ASSERT_GE(cam, 0) << p.Log();
    const int32_t shot = p.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
    EXPECT_EQ(p.doc.GetInt(A_SHOT, shot, SHOT_START), r.start - shift) << p.Log();
    // Blender's take stops at its last frame, where its keys end: that frame is kept.
    const int32_t last = r.end;
    EXPECT_EQ(p.doc.GetInt(A_SHOT, shot, SHOT_END), last - shift) << p.Log();
    EXPECT_NEAR(p.doc.GetDouble(A_SHOT, shot, SHOT_RATE), r.fps, 1e-9);

    double size = 0;
    for (const auto& [key, m] : r.matrix) size = std::max(size, std::hypot(m[3], m[7], m[11]));
    double gap = 0, turn = 0, fov = 0;
    for (int f = r.start; f <= last; ++f)
      for (const char* name : {"Shooter", "Hip", "Knee", "Ankle"}) {
        const int32_t o = p.ObjectNamed(name);
        ASSERT_GE(o, 0) << name;
        // Moving objects' own axes go through the file's axis change, as our
        // export writes them; Blender leaves an empty's own axes as they are.
        Transform want = FromBlender(r.matrix.at({f, name}));
        if (o != cam && std::string(c.up) == "Y") want = exporttest::ToExport() * want;
        const Transform got = p.Seed(o, f - shift);
        gap = std::max(gap, OriginGap(want, got));
        turn = std::max(turn, AngleBetween(want, got));
        if (o == cam) {
          double v = 0;
          GetObjFovSeedKey(p.doc, cam, f - shift, v);
          fov = std::max(fov, std::fabs(v - r.hfov.at({f, name})));
        }
      }
    std::printf("  %s up, %.5g fps, %s: position %.3g of scene size %.3g, %.3g degrees, fov %.3g rad\n", c.up,
                r.fps, c.fit, gap, size, turn, fov);
    EXPECT_LT(gap, 1e-6 * size) << "scene size " << size;
    EXPECT_LT(turn, 1e-4);
    EXPECT_LT(fov, 1e-6);

    // The chain: hierarchy children of their parents, locked.
    const int32_t hip = p.ObjectNamed("Hip"), knee = p.ObjectNamed("Knee"), ankle = p.ObjectNamed("Ankle");
    EXPECT_EQ(p.doc.GetInt(A_OBJECT, knee, OBJ_SOLVEMD), 10);
    EXPECT_EQ(p.doc.GetInt(A_OBJECT, ankle, OBJ_SOLVEMD), 10);
    EXPECT_EQ(p.doc.GetLongId(A_OBJECT, knee, OBJ_PARENTRUID), p.doc.GetLongId(A_OBJECT, hip, OBJ_RUID));
    EXPECT_EQ(p.doc.GetLongId(A_OBJECT, ankle, OBJ_PARENTRUID), p.doc.GetLongId(A_OBJECT, knee, OBJ_RUID));
    EXPECT_EQ(p.doc.GetInt(A_OBJECT, knee, OBJ_GEOHLOCK), 1);
    EXPECT_EQ(p.doc.GetInt(A_OBJECT, ankle, OBJ_GEOHLOCK), 1);
    EXPECT_EQ(p.doc.GetLongId(A_OBJECT, hip, OBJ_PARENTRUID), 0);

    // Lights: point and spot at their positions, the sun far opposite to where
    // it shines, the area light refused.
    const std::map<std::string, FileLight> fl = FileLights(file);
    const std::string log = p.Log();
    for (const char* name : {"Bulb", "Sun", "Spot"}) {
      const int32_t l = p.LightNamed(name);
      ASSERT_GE(l, 0) << name << "\n" << log;
      const Transform mw = FromBlender(r.matrix.at({r.start, name}));
      Vector pos;
      p.doc.GetValue(DT_VEC, &pos, sizeof pos, A_LITE, l, LITE_POS);
      // Blender's lights shine down their -Z.
      const Vector want = std::string(name) == "Sun" ? Vector(mw.m[2][0] * 100, mw.m[2][1] * 100, mw.m[2][2] * 100)
                                                      : mw.Origin();
      EXPECT_NEAR(pos.x, want.x, 1e-6 * 100) << name;
      EXPECT_NEAR(pos.y, want.y, 1e-6 * 100) << name;
      EXPECT_NEAR(pos.z, want.z, 1e-6 * 100) << name;
      EXPECT_EQ(p.doc.GetInt(A_LITE, l, LITE_KIND), 0) << name;
      // Shown from the file's CastShadows (Blender writes 0 whatever use_shadow says).
      ASSERT_TRUE(fl.count(name)) << name;
      EXPECT_EQ(p.doc.GetInt(A_LITE, l, LITE_SHOWN), fl.at(name).shadows ? 1 : 0) << name;
      EXPECT_EQ(p.doc.GetInt(A_LITE, l, LITE_COLOR), Packed(fl.at(name))) << name;
    }
    EXPECT_EQ(p.LightNamed("Panel"), -1);
    EXPECT_NE(log.find("*** Area light Panel not supported, ignored"), std::string::npos) << log;
    EXPECT_NE(log.find("Spot light Spot converted to point"), std::string::npos) << log;
  }
}


// assimp's exporter from a Collada scene (Y up, metres): nodes at known
// placements, one under another. assimp writes them as skeleton nodes, and
// writes no cameras or lights.
TEST(FbxImportPeers, AssimpExport) {
  if (!Have("assimp")) GTEST_SKIP() << "no assimp";
  Peer p;
  const std::string file = p.dir.File("assimp.fbx");
  const std::string cmd = "assimp export '" + SourceDir() + "/tests/exchange/assimp_nodes.dae' '" +
                          file + "' -ffbx >'" + p.dir.File("assimp.log") + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_EQ(p.Import(file, "$43;w"), 1) << p.Log();
  const std::string log = p.Log();
  // The Collada matrices (column vectors) as transforms in the file's Y-up frame.
  auto collada = [](std::array<double, 12> m) {
    Transform t;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) t.m[r][c] = m[size_t(c * 4 + r)];
    return t;
  };
  const Transform eye = collada({0, 0, 1, 4, 1, 0, 0, -2, 0, 1, 0, 1.5});
  const Transform lid = collada({1, 0, 0, 0.5, 0, 0.6, -0.8, 0, 0, 0.8, 0.6, -1}) * eye;
  const Transform box = collada({1, 0, 0, 1, 0, 0, -1, 2, 0, 1, 0, 3});
  for (const auto& [name, world] : {std::pair("Eye", eye), std::pair("Lid", lid), std::pair("Box", box)}) {
    const int32_t o = p.ObjectNamed(name);
    ASSERT_GE(o, 0) << name << "\n" << log;
    // Through the axis change, the object's own axes with it.
    const Transform want = exporttest::ToExport() * world * exporttest::ToInternal();
    const Transform got = p.Seed(o, 0);
    EXPECT_LT(OriginGap(got, want), 1e-6) << name << "\n" << log;
    EXPECT_LT(AngleBetween(got, want), 1e-4) << name;
  }
  EXPECT_EQ(p.doc.GetInt(A_OBJECT, p.ObjectNamed("Lid"), OBJ_SOLVEMD), 10);
  EXPECT_EQ(p.doc.GetInt(A_OBJECT, p.ObjectNamed("Lid"), OBJ_GEOHLOCK), 1);
}


// assimp's exporter: a box of six quads and a pentagon from an OBJ file; the
// triangles and their edge flags as the fan gives them, the vertices at the
// file's coordinates through the axis change, one per control point.
TEST(FbxImportPeers, AssimpMeshes) {
  if (!Have("assimp")) GTEST_SKIP() << "no assimp";
  Peer p;
  const std::string obj = p.dir.File("meshes.obj"), file = p.dir.File("meshes.fbx");
  const std::vector<Vector> box = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                   {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
  const std::vector<Vector> pent = {{3, 0, 0}, {4, 0, 0.1}, {4.3, 1, 0.2}, {3.5, 1.6, 0.3}, {2.7, 1, 0.4}};
  {
    std::ofstream out(obj);
    out << "o Box\n";
    for (const Vector& v : box) out << "v " << v.x << " " << v.y << " " << v.z << "\n";
    out << "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\no Pent\n";
    for (const Vector& v : pent) out << "v " << v.x << " " << v.y << " " << v.z << "\n";
    out << "f 9 10 11 12 13\n";
  }
  const std::string cmd = "assimp export '" + obj + "' '" + file + "' -ffbx -jiv >'" + p.dir.File("assimp.log") + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  ASSERT_EQ(p.Import(file, "$4;w"), 1) << p.Log();
  const struct {
    const char* name;
    const std::vector<Vector>* points;
    int32_t triangles;
    std::vector<int32_t> flags;  // of the first polygon's triangles
  } cases[] = {{"Box", &box, 12, {3, 6}}, {"Pent", &pent, 3, {3, 2, 6}}};
  for (const auto& c : cases) {
    int32_t m = -1;
    for (int32_t r = 0; r < p.doc.GetSafeCount(A_MESH); ++r) {
      Str n;
      p.doc.GetString(n, A_MESH, r, MESH_NAME);
      if (n.Text() && std::string(n.Text()).find(c.name) != std::string::npos) m = r;
    }
    ASSERT_GE(m, 0) << c.name << "\n" << p.Log();
    auto list = [&](int32_t attr) { return static_cast<const ListHdr*>(p.doc.GetNode(A_MESH, m, attr)); };
    ASSERT_EQ(list(MESH_VTX)->Count(), int32_t(c.points->size())) << c.name;
    ASSERT_EQ(list(MESH_FACE)->Count(), c.triangles) << c.name;
    const Vector* vtx = static_cast<const Vector*>(list(MESH_VTX)->Data());
    const int32_t* orig = static_cast<const int32_t*>(list(MESH_ORIGVTX)->Data());
    const MeshFace* faces = static_cast<const MeshFace*>(list(MESH_FACE)->Data());
    Transform xf;
    p.doc.GetValue(DT_XFORM, &xf, sizeof xf, A_MESH, m, MESH_TRANSFORM);
    // Joined, the points may come in another order: each vertex is its own
    // control point and lies on its own point of the source.
    double gap = 0;
    std::set<size_t> matched;
    for (int32_t v = 0; v < list(MESH_VTX)->Count(); ++v) {
      EXPECT_EQ(orig[v], v);
      const Vector w = vtx[v] * xf;
      size_t best = 0;
      double near = 1e300;
      for (size_t k = 0; k < c.points->size(); ++k) {
        const Vector want = (*c.points)[k] * exporttest::ToInternal();
        const double d = std::hypot(w.x - want.x, w.y - want.y, w.z - want.z);
        if (d < near) near = d, best = k;
      }
      gap = std::max(gap, near);
      matched.insert(best);
    }
    EXPECT_EQ(matched.size(), c.points->size()) << c.name;
    EXPECT_LT(gap, 1e-6) << c.name;
    for (size_t k = 0; k < c.flags.size(); ++k) EXPECT_EQ(faces[k].flg, c.flags[k]) << c.name << " " << k;
    std::printf("  assimp %s: %d vertices, %d triangles, position gap %.3g\n", c.name, list(MESH_VTX)->Count(),
                list(MESH_FACE)->Count(), gap);
  }
}

// Blender's meshes: positions against the evaluated world mesh, per-corner
// normals and texture coordinates against its loops, the original vertex of
// every corner; a scaled node with and without baking.
TEST(FbxImportPeers, BlenderMeshes) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  for (const char* options : {"$4;wK", "$4;wKB", "$4;w"}) {
    SCOPED_TRACE(options);
    Peer p;
    const std::string file = p.dir.File("meshes.fbx"), rep = p.dir.File("meshes.txt");
    const std::string cmd = "blender -b --factory-startup --python '" + SourceDir() +
                            "/tests/exchange/blender_importmesh.py' -- '" + file + "' '" + rep + "' >'" +
                            p.dir.File("blender.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::string, std::vector<Vector>> verts;
    std::map<std::string, std::vector<std::pair<int, int>>> polys;  // start, count
    struct Loop {
      int vertex;
      Vector normal;
      Point uv;
    };
    std::map<std::string, std::vector<Loop>> loops;
    {
      std::ifstream in(rep);
      std::string line;
      while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind, name;
        s >> kind >> name;
        if (kind == "vert") {
          int i;
          Vector v;
          s >> i >> v.x >> v.y >> v.z;
          verts[name].push_back(v);
        } else if (kind == "poly") {
          int i, a, n;
          s >> i >> a >> n;
          polys[name].emplace_back(a, n);
        } else if (kind == "loop") {
          Loop l;
          int i;
          s >> i >> l.vertex >> l.normal.x >> l.normal.y >> l.normal.z >> l.uv.x >> l.uv.y;
          loops[name].push_back(l);
        }
      }
    }
    ASSERT_EQ(p.Import(file, options), 1) << p.Log();
    const bool baked = std::string(options).find('B') != std::string::npos;
    const bool faceNormals = std::string(options).find('K') != std::string::npos;
    double posGap = 0, nrmGap = 0, uvGap = 0;
    for (const char* name : {"Cube", "Ngon", "Big"}) {
      int32_t m = -1;
      for (int32_t r = 0; r < p.doc.GetSafeCount(A_MESH); ++r) {
        Str n;
        p.doc.GetString(n, A_MESH, r, MESH_NAME);
        if (n.Text() && std::string(n.Text()) == name) m = r;
      }
      ASSERT_GE(m, 0) << name << "\n" << p.Log();
      auto list = [&](int32_t attr) { return static_cast<const ListHdr*>(p.doc.GetNode(A_MESH, m, attr)); };
      const Vector* vtx = static_cast<const Vector*>(list(MESH_VTX)->Data());
      const ListHdr* nl = list(MESH_NORMAL);
      const ListHdr* tl = list(MESH_TEXC);
      const Vector* nrm = nl ? static_cast<const Vector*>(nl->Data()) : nullptr;
      const Point* tex = tl ? static_cast<const Point*>(tl->Data()) : nullptr;
      ASSERT_TRUE(nrm || !faceNormals) << name;
      ASSERT_EQ(tex != nullptr, std::string(name) != "Big") << name;
      const int32_t* orig = static_cast<const int32_t*>(list(MESH_ORIGVTX)->Data());
      const MeshFace* faces = static_cast<const MeshFace*>(list(MESH_FACE)->Data());
      Transform xf;
      p.doc.GetValue(DT_XFORM, &xf, sizeof xf, A_MESH, m, MESH_TRANSFORM);
      Vector scale;
      p.doc.GetValue(DT_VEC, &scale, sizeof scale, A_MESH, m, MESH_SCALE);
      if (std::string(name) == "Big") {
        EXPECT_EQ(scale.x > 1.5, !baked) << "the node's scale kept, or baked into the vertices";
      }
      double size = 0;
      for (const Vector& v : verts[name]) size = std::max(size, std::hypot(v.x, v.y, v.z));
      int32_t f = 0;
      for (const auto& [start, count] : polys[name])
        for (int t = 0; t + 2 < count; ++t, ++f) {
          const int corner[3] = {0, t + 1, t + 2};
          for (int k = 0; k < 3; ++k) {
            const Loop& l = loops[name][size_t(start + corner[k])];
            const int32_t v = faces[f].v[k];
            EXPECT_EQ(orig[v], l.vertex) << name << " face " << f;
            const Vector local(vtx[v].x * scale.x, vtx[v].y * scale.y, vtx[v].z * scale.z);
            const Vector w = local * xf, want = verts[name][size_t(l.vertex)];
            posGap = std::max(posGap, std::hypot(w.x - want.x, w.y - want.y, w.z - want.z) / size);
            if (faceNormals) {
              Vector n = RotateVector(nrm[v], xf);
              const double len = std::hypot(n.x, n.y, n.z);
              n = Vector(n.x / len, n.y / len, n.z / len);
              nrmGap = std::max(nrmGap, std::hypot(n.x - l.normal.x, n.y - l.normal.y, n.z - l.normal.z));
            }
            if (tex) uvGap = std::max(uvGap, std::hypot(tex[v].x - l.uv.x, tex[v].y - l.uv.y));
          }
        }
      EXPECT_EQ(f, list(MESH_FACE)->Count()) << name;
      // One vertex per distinct pair of Blender vertex and texture coordinate
      // (and corner normal, when face normals are kept).
      std::set<std::tuple<int, double, double, double, double, double>> distinct;
      for (const Loop& l : loops[name]) {
        const double rn = faceNormals ? 1e6 : 0;
        distinct.emplace(l.vertex, std::round(l.uv.x * 1e6), std::round(l.uv.y * 1e6), std::round(l.normal.x * rn),
                         std::round(l.normal.y * rn), std::round(l.normal.z * rn));
      }
      EXPECT_EQ(list(MESH_VTX)->Count(), int32_t(distinct.size())) << name;
      // A cube: 12 triangles; every corner needs its own face normal (24
      // vertices), or without them and without UVs its 8 corners suffice.
      if (std::string(name) != "Ngon") EXPECT_EQ(f, 12) << name;
      if (std::string(name) != "Ngon" && faceNormals) EXPECT_EQ(list(MESH_VTX)->Count(), 24) << name;
      if (std::string(name) == "Big" && !faceNormals) EXPECT_EQ(list(MESH_VTX)->Count(), 8);
      if (std::string(name) == "Ngon") EXPECT_EQ(f, 4);
    }
    std::printf("  meshes %s: position %.3g relative, normal %.3g, uv %.3g\n", options, posGap, nrmGap, uvGap);
    EXPECT_LT(posGap, 1e-6);
    EXPECT_LT(nrmGap, 1e-6);
    EXPECT_LT(uvGap, 1e-6);
  }
}

}  // namespace

// A grid skinned to Blender armatures (two bones in a chain, one bone, two
// root bones under the armature's own node): every vertex's weights equal
// Blender's normalised vertex-group weights; vertices in no group follow the
// root alone. Two chains meet at their common ancestor, which gets the added
// cluster and carries the mesh.
TEST(FbxImportPeers, BlenderSkinWeights) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  const struct {
    const char* mode;
    const char* root;
    std::vector<std::string> others;
  } cases[] = {{"two", "Lower", {"Upper"}}, {"one", "Lower", {}}, {"chains", "Rig", {"Left", "Right"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Peer p;
    const std::string file = p.dir.File("skin.fbx"), rep = p.dir.File("skin.txt");
    const std::string cmd = "blender -b --factory-startup --python '" + SourceDir() +
                            "/tests/exchange/blender_skin.py' -- '" + file + "' '" + rep + "' " + c.mode + " >'" +
                            p.dir.File("blender.log") + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::map<std::pair<int, std::string>, double> want;
    std::set<int> grouped;
    std::ifstream in(rep);
    int count = 0, v = 0;
    in >> count;
    std::string bone;
    double w = 0;
    while (in >> v >> bone >> w) want[{v, bone}] = w, grouped.insert(v);
    ASSERT_FALSE(want.empty());
    ASSERT_EQ(p.Import(file, "$22;w"), 1) << p.Log();
    const std::string log = p.Log();
    EXPECT_NE(log.find(std::string("'") + c.root + "' is the root"), std::string::npos) << log;
    const int32_t root = p.ObjectNamed(c.root);
    ASSERT_GE(root, 0) << log;
    int32_t m = -1;
    for (int32_t k = 0; k < p.doc.GetSafeCount(A_MESH); ++k) {
      Str n;
      p.doc.GetString(n, A_MESH, k, MESH_NAME);
      if (n.Text() && std::string(n.Text()) == "Skin") m = k;
    }
    ASSERT_GE(m, 0) << log;
    EXPECT_EQ(p.doc.GetInt(A_MESH, m, MESH_PARENT), root);
    const auto* ol = static_cast<const ListHdr*>(p.doc.GetNode(A_MESH, m, MESH_ORIGVTX));
    ASSERT_TRUE(ol);
    const int32_t* orig = static_cast<const int32_t*>(ol->Data());
    struct Bone {
      std::string name;
      const float* weights;
      int32_t row;
    };
    std::vector<Bone> others;
    for (const std::string& name : c.others) {
      const int32_t o = p.ObjectNamed(name.c_str());
      ASSERT_GE(o, 0) << name << "\n" << log;
      EXPECT_EQ(GetGeoHParent(p.doc, o), root) << name;
      const auto* wl = static_cast<const ListHdr*>(p.doc.GetNode(A_OBJECT, o, OBJ_GEOHWEIGHTS));
      ASSERT_TRUE(wl) << name;
      others.push_back({name, static_cast<const float*>(wl->Data()), o});
    }
    double worst = 0;
    std::vector<bool> seen(size_t(count), false);
    for (int32_t k = 0; k < ol->Count(); ++k) {
      const int cp = orig[k];
      ASSERT_TRUE(cp >= 0 && cp < count) << cp;
      seen[size_t(cp)] = true;
      double rest = 1;
      for (const Bone& b : others) {
        const int32_t i = FindGeoHVertex(p.doc, b.row, k);
        const double got = i < 0 ? 0 : b.weights[i];
        const auto it = want.find({cp, b.name});
        worst = std::max(worst, std::fabs(got - (it == want.end() ? 0 : it->second)));
        rest -= got;
      }
      // The root's share is what the other bones leave.
      const auto it = want.find({cp, c.root});
      const double wantRoot = grouped.count(cp) ? (it == want.end() ? 0 : it->second) : 1;
      worst = std::max(worst, std::fabs(rest - wantRoot));
    }
    for (bool s : seen) EXPECT_TRUE(s);
    EXPECT_LT(worst, 1e-6);
    EXPECT_EQ(log.find("***"), std::string::npos) << log;
    std::printf("skin weights (%s) against Blender's: worst %.3g\n", c.mode, worst);
#ifdef ZV_HAVE_ASSIMP
    // Exported again, assimp finds every bone and each corner's weights sum
    // to 1 (a single bone has no joint below it: the mesh just follows it).
    if (c.others.empty()) continue;
    const std::string again = p.dir.File("again.fbx");
    ASSERT_EQ(ExportFBX(p.doc, again.c_str(), "$3;po"), 1);
    const aiScene* as = aiImportFile(again.c_str(), 0);
    ASSERT_TRUE(as) << aiGetErrorString();
    const aiMesh* am = nullptr;
    for (unsigned k = 0; k < as->mNumMeshes; ++k)
      if (as->mMeshes[k]->mNumBones > 0) am = as->mMeshes[k];
    ASSERT_TRUE(am);
    std::vector<double> sum(am->mNumVertices, 0);
    std::vector<std::string> bones;
    for (unsigned b = 0; b < am->mNumBones; ++b) {
      bones.push_back(am->mBones[b]->mName.C_Str());
      for (unsigned i = 0; i < am->mBones[b]->mNumWeights; ++i)
        sum[am->mBones[b]->mWeights[i].mVertexId] += am->mBones[b]->mWeights[i].mWeight;
    }
    std::sort(bones.begin(), bones.end());
    std::vector<std::string> all = c.others;
    all.push_back(c.root);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(bones, all);
    double off = 0;
    for (double x : sum) off = std::max(off, std::fabs(x - 1));
    EXPECT_LT(off, 1e-6);
    std::printf("assimp (%s): %u corners, worst weight sum off 1 by %.3g\n", c.mode, am->mNumVertices, off);
    aiReleaseImport(as);
#endif
  }
}

// Blender's two-bone rig turning over frames 1 to 5, imported with the time
// line and the pose keyed on every frame: the hierarchy's deformation of the
// mesh at each frame equals Blender's evaluated world mesh. Vertices in no
// vertex group are left out: Blender's armature leaves them in place, the
// import gives them to the root. The take's stop is the last frame read
// (exclusive), so Blender's last frame is not imported.
TEST(FbxImportPeers, BlenderSkinDeformsAsBlenderEvaluates) {
  if (!Have("blender")) GTEST_SKIP() << "no blender";
  Peer p;
  const std::string file = p.dir.File("anim.fbx"), frames = p.dir.File("frames.txt"), rep = p.dir.File("skin.txt");
  const std::string cmd = "blender -b --factory-startup --python '" + SourceDir() +
                          "/tests/exchange/blender_skin.py' -- '" + file + "' '" + rep + "' anim '" + frames +
                          "' >'" + p.dir.File("blender.log") + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::map<int, std::map<int, Vector>> want;  // Blender frame, vertex
  {
    std::ifstream in(frames);
    std::string kind;
    int f, v;
    Vector w;
    while (in >> kind >> f >> v >> w.x >> w.y >> w.z) want[f][v] = w;
  }
  ASSERT_EQ(want.size(), 5u);
  std::set<int> grouped;
  {
    std::ifstream in(rep);
    int count = 0, v = 0;
    std::string bone;
    double w = 0;
    in >> count;
    while (in >> v >> bone >> w) grouped.insert(v);
  }
  ASSERT_FALSE(grouped.empty());
  ASSERT_EQ(p.Import(file, "$54;w$4;k"), 1) << p.Log();
  int32_t m = -1;
  for (int32_t k = 0; k < p.doc.GetSafeCount(A_MESH); ++k) {
    Str n;
    p.doc.GetString(n, A_MESH, k, MESH_NAME);
    if (n.Text() && std::string(n.Text()) == "Skin") m = k;
  }
  ASSERT_GE(m, 0) << p.Log();
  const auto* vl = static_cast<const ListHdr*>(p.doc.GetNode(A_MESH, m, MESH_VTX));
  const auto* ol = static_cast<const ListHdr*>(p.doc.GetNode(A_MESH, m, MESH_ORIGVTX));
  ASSERT_TRUE(vl && ol);
  const Vector* vtx = static_cast<const Vector*>(vl->Data());
  const int32_t* orig = static_cast<const int32_t*>(ol->Data());
  const Vector scale = zv::GetMeshScale(p.doc, m);
  double size = 0;
  for (const auto& [v, w] : want.begin()->second) size = std::max(size, std::hypot(w.x, w.y, w.z));
  const int32_t shot = p.doc.GetInt(A_OBJECT, p.doc.GetInt(A_MESH, m, MESH_PARENT), OBJ_SHOT);
  const int32_t first = p.doc.GetInt(A_SHOT, shot, SHOT_START), last = p.doc.GetInt(A_SHOT, shot, SHOT_END);
  EXPECT_EQ(last - first + 1, int32_t(want.size()));
  double worst = 0, moved = 0;
  for (int32_t f = first; f <= last; ++f) {
    const auto& verts = want.at(f - first + 1);
    std::vector<Vector> pts(size_t(vl->Count()));
    for (int32_t k = 0; k < vl->Count(); ++k)
      pts[size_t(k)] = Vector(vtx[k].x * scale.x, vtx[k].y * scale.y, vtx[k].z * scale.z);
    ASSERT_TRUE(DeformGeoHMesh(p.doc, m, f, pts.data(), vl->Count()));
    const Transform world = zv::GetMeshWTrans(p.doc, m, f);
    for (int32_t k = 0; k < vl->Count(); ++k) {
      if (!grouped.count(orig[k])) continue;
      const Vector got = pts[size_t(k)] * world, w = verts.at(orig[k]);
      worst = std::max(worst, std::hypot(got.x - w.x, got.y - w.y, got.z - w.z) / size);
      const Vector w0 = want.begin()->second.at(orig[k]);
      moved = std::max(moved, std::hypot(w.x - w0.x, w.y - w0.y, w.z - w0.z) / size);
    }
  }
  std::printf("  skinned mesh against Blender's evaluated mesh: worst %.3g of its size (it moves %.3g)\n", worst,
              moved);
  EXPECT_GT(moved, 0.1);
  EXPECT_LT(worst, 1e-4);

  // Exported again (the skin as clusters of the joints, the original control
  // points), Blender's evaluated mesh follows our deformation. Blender's
  // importer makes the root joint its armature object and drops the root's
  // cluster, then normalises what is left: a vertex that shares its weight
  // between the root and another joint follows that joint alone there, so
  // only the vertices one joint drives are held to the limit; the shared
  // ones are reported.
  const std::string again = p.dir.File("again.fbx"), report = p.dir.File("again.txt");
  ASSERT_EQ(ExportFBX(p.doc, again.c_str(), "$3;po"), 1);
  const std::string run = "blender -b --factory-startup --python '" + SourceDir() +
                          "/tests/exchange/blender_mesh.py' -- '" + again + "' '" + report + "' " +
                          std::to_string(first + 1) + " " + std::to_string(last + 1) + " Skin - 0 >'" +
                          p.dir.File("blender2.log") + "' 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << run;
  std::map<int, std::map<int, Vector>> seen;  // Blender frame, vertex
  {
    std::ifstream in(report);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream l(line);
      std::string kind;
      int f, v;
      Vector w;
      if (l >> kind && kind == "cache" && l >> f >> v >> w.x >> w.y >> w.z) seen[f][v] = w;
    }
  }
  ASSERT_EQ(int(seen.size()), last - first + 1);
  double single = 0, shared = 0;
  std::vector<int32_t> joints;
  std::vector<float> weights;
  for (int32_t f = first; f <= last; ++f) {
    std::vector<Vector> pts(size_t(vl->Count()));
    for (int32_t k = 0; k < vl->Count(); ++k)
      pts[size_t(k)] = Vector(vtx[k].x * scale.x, vtx[k].y * scale.y, vtx[k].z * scale.z);
    ASSERT_TRUE(DeformGeoHMesh(p.doc, m, f, pts.data(), vl->Count()));
    const Transform world = zv::GetMeshWTrans(p.doc, m, f);
    const auto& frame = seen.at(f + 1);
    for (int32_t k = 0; k < vl->Count(); ++k) {
      ASSERT_EQ(frame.count(orig[k]), 1u) << orig[k];
      GetVertexJointWeights(p.doc, m, k, joints, weights);
      const bool one = std::count_if(weights.begin(), weights.end(), [](float w) { return w > 0; }) == 1;
      const Vector got = pts[size_t(k)] * world, b = frame.at(orig[k]);
      double& gap = one ? single : shared;
      gap = std::max(gap, std::hypot(got.x - b.x, got.y - b.y, got.z - b.z) / size);
    }
  }
  std::printf("  Blender's evaluated mesh of our export against ours: worst %.3g of its size where one joint drives "
              "a vertex, %.3g where the root shares it\n",
              single, shared);
  EXPECT_LT(single, 1e-4);
}
