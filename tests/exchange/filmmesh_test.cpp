// Meshes, materials, textures, trackers and point caches of the FBX export,
// read back with our own FBX reader and cache reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "exchange/filmbox.h"
#include "foundation/errlog.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "meshkit.h"
#include "scene/objaxs.h"
#include "scenedb/schema.h"

using namespace zv::fbx;

namespace {

using namespace exporttest;

// Euclidean distance. A NaN coordinate makes the result NaN, and every comparison with NaN is
// false, so both the EXPECT_LT and the EXPECT_GT checks built on this fail instead of passing by
// accident.
double Gap(const Vector& a, const Vector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}
Vector V(const FbxVector4& p) { return Vector(p[0], p[1], p[2]); }

// A 24 frames-per-second shot of frames 10 to 20 with a static camera.
struct MeshScene {
  Scene sc;
  int32_t shot, cam;
  // The shot name is passed straight to Shot; the plate tests put an image path there to give the
  // camera its background, while the other tests leave it empty.
  explicit MeshScene(const char* shotName = "") {
    shot = sc.Shot(24, 10, 20, shotName);
    cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    sc.s.Edit([&] {
      // Clears a run of scene parameters by counting up from SCENE_PNEAR. This relies on the
      // identifiers up to SCENE_PORBDIS being consecutive; a parameter inserted between them is
      // zeroed as well.
      for (int32_t k = 0; k <= SCENE_PORBDIS - SCENE_PNEAR; ++k) sc.doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR + k);
    });
    // The same pose and field of view are keyed at all 11 frames, both ends included, so the
    // camera holds still over the whole shot. Tests that need a moving camera overwrite these
    // poses afterwards.
    for (int32_t f = 10; f <= 20; ++f) {
      sc.Pose(cam, f, Vector(0, 0, 20), Vector(0, 0, 0));
      sc.Fov(cam, f, 50 * kDeg);
    }
  }
};

// The world position of control point k of a read-back mesh node (internal axes).
Vector WorldOf(FbxNode* node, int k) {
  // Control points are stored in the mesh's own space, so the node's global transform must be
  // applied before the axes are turned back. No time is passed, which suits the unanimated meshes
  // this is used for.
  const FbxAMatrix g = node->EvaluateGlobalTransform();
  return V(g.MultT(node->GetMesh()->GetControlPointAt(k))) * ToInternal();
}

FbxProperty Prop(FbxObject* o, const char* name) { return o->FindProperty(name); }
// The tolerance is absolute and applies to each component on its own. At 1e-12 it leaves room for
// rounding in double arithmetic only, so a value that had passed through single precision, such as
// 0.1f, would not match 0.1.
bool Near3(const FbxDouble3& a, double x, double y, double z) {
  return std::fabs(a[0] - x) < 1e-12 && std::fabs(a[1] - y) < 1e-12 && std::fabs(a[2] - z) < 1e-12;
}

// As-loaded numbers with gaps: control point 2v is vertex v, the odd ones lie
// at the origin; polygons name the as-loaded numbers. Unique numbering on a
// grid with a seam merges the coincident pair; without duplicates it changes nothing.
TEST(FbxMeshExport, VertexNumberings) {
  struct Case {
    const char* options;
    int seam;  // 1: vertex 0 duplicated at a new last vertex, used by the first face
    bool originals;
  };
  // The last case asks for as-loaded numbers on a mesh that has none stored. It expects the plain
  // numbering, one control point per vertex in vertex order, just like the seam case with empty
  // options.
  const Case cases[] = {{"o", 0, true}, {"M", 0, false}, {"M", 1, false}, {"", 1, false}, {"o", 0, false}};
  for (const Case& c : cases) {
    const std::string at = std::string(c.options) + " seam " + std::to_string(c.seam);
    MeshScene ms;
    Grid g;
    const int32_t m = AddGrid(ms.sc, "Grid", g, false, false, Vector(1, 2, 3));
    // Taken before the edit, so V0 is both the number of grid vertices and the index that the seam
    // duplicate receives. The checks below use it in both meanings.
    const int V0 = g.Count();
    ms.sc.s.Edit([&] {
      if (c.seam) {
        // The duplicate has the same position as vertex 0, and only the first corner of face 0 is
        // moved to it. The other faces around that corner keep vertex 0, so the two coincident
        // vertices are both in use and merging has something to do.
        zv::SetMeshVtx(ms.sc.doc, m, V0, Grid::Pos(0, 0));
        MeshFace f = zv::GetMeshFace(ms.sc.doc, m, 0);
        f.v[0] = V0;
        zv::SetMeshFace(ms.sc.doc, m, 0, f);
      }
      if (c.originals)
        for (int v = 0; v < V0; ++v) zv::SetOriginalVertex(ms.sc.doc, m, v, 2 * v);
    });
    TempDir dir;
    const std::string out = dir.File("n.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B") + c.options).c_str()), 1) << at;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    FbxNode* node = rb.Node("Grid");
    ASSERT_NE(node, nullptr);
    FbxMesh* mesh = node->GetMesh();
    const int nV = V0 + c.seam;
    const bool merged = c.seam && std::string(c.options) == "M";
    // As-loaded numbers run from 0 to 2 * (V0 - 1), which needs 2 * V0 - 1 control points: 12
    // vertices would give numbers 0 to 22 and so 23 points. Merging the seam takes the count back
    // from V0 + 1 to V0.
    const int count = c.originals ? 2 * V0 - 1 : merged ? V0 : nV;
    ASSERT_EQ(mesh->GetControlPointsCount(), count) << at;
    // Every polygon corner lies at its vertex's world position; as-loaded
    // numbers are the control points themselves.
    const auto faces = g.Faces();
    ASSERT_EQ(mesh->GetPolygonCount(), int(faces.size())) << at;
    std::set<int> used;
    for (int p = 0; p < mesh->GetPolygonCount(); ++p)
      for (int k = 0; k < 3; ++k) {
        // The grid's own face table does not know about the seam edit, which changed only the
        // document. The one redirected corner therefore has to be put in by hand, or its expected
        // index would be 0 instead of V0.
        const int v = (c.seam && p == 0 && k == 0) ? V0 : faces[size_t(p)].v[k];
        const int cp = mesh->GetPolygonVertex(p, k);
        used.insert(cp);
        if (c.originals) EXPECT_EQ(cp, 2 * v) << at;
        if (!c.originals && !merged) EXPECT_EQ(cp, v) << at;
        // GridWorld knows grid vertices only, so the duplicate is looked up as vertex 0, whose
        // position it shares. Comparing positions rather than indices makes this check hold for
        // all numberings, the merged one included.
        EXPECT_LT(Gap(WorldOf(node, cp), GridWorld(g, v == V0 ? 0 : v, Vector(1, 2, 3))), 1e-9 * 5)
            << at << " polygon " << p << " corner " << k;
      }
    // Counts the distinct control points that polygons refer to. With as-loaded numbers this stays
    // V0 although the mesh has nearly twice as many points, because the fillers at odd numbers
    // belong to no polygon.
    EXPECT_EQ(int(used.size()), c.originals ? V0 : merged ? V0 : nV) << at;
    if (merged) EXPECT_EQ(mesh->GetPolygonVertex(0, 0), mesh->GetPolygonVertex(1, 2));  // the seam shares a point
    if (c.originals)
      for (int k = 1; k < count; k += 2) EXPECT_EQ(Gap(V(mesh->GetControlPointAt(k)), Vector(0, 0, 0)), 0.0) << k;
  }
}

// Without normals every polygon gets the unit normal of its first three
// corners, in the mesh's export frame; with quads as well.
TEST(FbxMeshExport, FaceNormalsWithoutVertexNormals) {
  for (const char* q : {"", "q"}) {
    MeshScene ms;
    Grid g;
    AddGrid(ms.sc, "Grid", g, false, false, Vector(1, 2, 3));
    TempDir dir;
    const std::string out = dir.File("f.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B") + q).c_str()), 1);
    ReadBack rb(out);
    FbxNode* node = rb.Node("Grid");
    ASSERT_NE(node, nullptr);
    FbxMesh* mesh = node->GetMesh();
    FbxLayerElementNormal* n = mesh->GetElementNormal(0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetMappingMode(), FbxLayerElement::eByPolygon);
    ASSERT_EQ(n->GetDirectArray().GetCount(), mesh->GetPolygonCount());
    // The grid has 6 cells, exported whole as quads or split into two triangles each, which gives
    // 12. Since the mapping is by polygon, the normal array must have exactly as many entries.
    EXPECT_EQ(mesh->GetPolygonCount(), *q ? 6 : 12);
    for (int p = 0; p < mesh->GetPolygonCount(); ++p) {
      // The corners are taken from the control points without the node's transform, because the
      // stored normals are in the same local space. Going through world space would bring in the
      // placement of the mesh and give other directions.
      const Vector a = V(mesh->GetControlPointAt(mesh->GetPolygonVertex(p, 0)));
      const Vector b = V(mesh->GetControlPointAt(mesh->GetPolygonVertex(p, 1)));
      const Vector c = V(mesh->GetControlPointAt(mesh->GetPolygonVertex(p, 2)));
      // The order of the two edges fixes the side the normal points to; swapping them would flip
      // the sign and fail every polygon. A quad's fourth corner plays no part. The division by the
      // length needs three corners that are not in line.
      Vector w = Cross(b - a, c - a);
      const double l = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
      w = Vector(w.x / l, w.y / l, w.z / l);
      EXPECT_LT(Gap(V(n->GetDirectArray().GetAt(p)), w), 1e-6) << q << " polygon " << p;
    }
  }
}

// Material values and texture channels by the texture's kind.
TEST(FbxMeshExport, MaterialsAndTextureChannels) {
  struct Case {
    const char* options;
    int32_t lit;
    double opacity;
    bool emissive, transparency;
  };
  // Option t with 1 makes the texture emissive only when the mesh is unlit, as the second and
  // third cases show with the same option. With 4 the lit texture gets the emissive channel too.
  // Option a adds the transparency channel, whatever the opacity is.
  const Case cases[] = {
      {"", 1, 1.0, false, false},      {"$1;t", 0, 0.25, true, false}, {"$1;t", 1, 1.0, false, false},
      {"$4;ta", 1, 1.0, true, true},  {"a", 1, 0.5, false, true},
  };
  for (const Case& c : cases) {
    const std::string at = std::string(c.options) + " lit " + std::to_string(c.lit);
    MeshScene ms;
    Grid g;
    const int32_t m = AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 1, 1));
    TempDir dir;
    const std::string tex = dir.File("grid.png");
    ms.sc.s.Edit([&] {
      ms.sc.doc.SetString(tex.c_str(), A_MESH, m, MESH_TXTR_FNAME);
      // Red is chosen so that it differs from the expected white and black. If the mesh colour
      // leaked into a textured material, the checks on the diffuse colour would see (1, 0, 0).
      ms.sc.doc.SetInt(0x0000FF, A_MESH, m, MESH_COLOR);  // pure red
      ms.sc.doc.SetDouble(c.opacity, A_MESH, m, MESH_OPACITY);
      ms.sc.doc.SetInt(c.lit, A_MESH, m, MESH_TXTR_ISLIT);
    });
    const std::string out = dir.File("m.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B") + c.options).c_str()), 1) << at;
    ReadBack rb(out);
    FbxNode* node = rb.Node("Grid");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->GetMaterialCount(), 1);
    FbxSurfaceMaterial* mat = node->GetMaterial(0);
    EXPECT_STREQ(mat->GetName(), "GridMaterial");
    EXPECT_EQ(Prop(mat, "ShadingModel").GetString(), "Phong");
    const FbxDouble3 diff = Prop(mat, "DiffuseColor").GetDouble3();
    // An emissive texture moves the whole look to the emissive side: diffuse colour and factor
    // drop to 0, while emissive colour and factor become 1. The diffuse channel still keeps its
    // texture, as the channel table below expects.
    if (c.emissive) {
      EXPECT_TRUE(Near3(diff, 0, 0, 0)) << at;
      EXPECT_EQ(Prop(mat, "DiffuseFactor").GetDouble(), 0.0) << at;
      EXPECT_TRUE(Near3(Prop(mat, "EmissiveColor").GetDouble3(), 1, 1, 1)) << at;
      EXPECT_EQ(Prop(mat, "EmissiveFactor").GetDouble(), 1.0) << at;
    } else {
      EXPECT_TRUE(Near3(diff, 1, 1, 1)) << at;  // a lit texture replaces the colour
      EXPECT_TRUE(Near3(Prop(mat, "AmbientColor").GetDouble3(), 1, 1, 1)) << at;
      EXPECT_DOUBLE_EQ(Prop(mat, "AmbientFactor").GetDouble(), 0.3) << at;
      EXPECT_EQ(Prop(mat, "EmissiveFactor").GetDouble(), 0.0) << at;
    }
    const FbxDouble3 tc = Prop(mat, "TransparentColor").GetDouble3();
    // Opacity is written as its complement in all three components. Opacity 0.25 gives the grey
    // (0.75, 0.75, 0.75), even in the case that has no transparency texture.
    const double t = 1 - c.opacity;
    EXPECT_TRUE(Near3(tc, t, t, t)) << at;  // opacity 1 keeps the default black
    EXPECT_EQ(Prop(mat, "ShininessExponent").GetDouble(), 0.0);
    EXPECT_TRUE(Near3(Prop(mat, "SpecularColor").GetDouble3(), 0, 0, 0));
    struct Channel {
      const char* property;
      const char* texture;
      const char* uvSet;
      bool present;
    };
    const Channel channels[] = {{"DiffuseColor", "GridDiffTexture", "Grid_UVDiff", true},
                                {"EmissiveColor", "GridEmissTexture", "Grid_UVEmit", c.emissive},
                                {"TransparencyFactor", "GridTransTexture", "Grid_UVTrans", c.transparency}};
    // The names are collected in a set so that the order of the UV layers does not matter. Each
    // layer is then required exactly when its texture channel is connected.
    std::set<std::string> uvNames;
    for (int k = 0; k < node->GetMesh()->GetElementUVCount(); ++k) uvNames.insert(node->GetMesh()->GetElementUV(k)->GetName());
    for (const Channel& ch : channels) {
      FbxProperty p = Prop(mat, ch.property);
      ASSERT_EQ(p.GetSrcObjectCount(), ch.present ? 1 : 0) << at << " " << ch.property;
      EXPECT_EQ(uvNames.count(ch.uvSet), ch.present ? 1u : 0u) << at << " " << ch.uvSet;
      if (!ch.present) continue;
      auto* t = dynamic_cast<FbxFileTexture*>(p.GetSrcObject(0));
      ASSERT_NE(t, nullptr);
      EXPECT_STREQ(t->GetName(), ch.texture);
      // The texture finds its coordinates by this name, so it must equal the name of a UV layer on
      // the mesh. Together with the lookup in uvNames this ties both ends of the link.
      EXPECT_EQ(t->UVSet.GetString(), ch.uvSet);
      EXPECT_EQ(std::string(t->GetFileName()), tex);
    }
  }
}

// Colour 0x0000FF is red; without a texture the colour stays.
TEST(FbxMeshExport, MaterialColourWithoutTexture) {
  MeshScene ms;
  Grid g;
  const int32_t m = AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 1, 1));
  ms.sc.s.Edit([&] { ms.sc.doc.SetInt(0x0000FF, A_MESH, m, MESH_COLOR); });
  TempDir dir;
  const std::string out = dir.File("c.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B"), 1);
  ReadBack rb(out);
  FbxSurfaceMaterial* mat = rb.Node("Grid")->GetMaterial(0);
  EXPECT_TRUE(Near3(Prop(mat, "DiffuseColor").GetDouble3(), 1, 0, 0));
  EXPECT_TRUE(Near3(Prop(mat, "AmbientColor").GetDouble3(), 1, 0, 0));
  EXPECT_DOUBLE_EQ(Prop(mat, "AmbientFactor").GetDouble(), 0.3);
}

// Empties the shared reader pool on every way out of a test, including the early return of a
// failed ASSERT, so that no reader carries over into the next test. Declared first in a test, it
// runs last, after the scenes that may have used the pool are gone.
class FlushPoolAfter {
 public:
  ~FlushPoolAfter() { FlushReaderPool(); }
};

// The camera's plate: an image sequence numbered from 1001 with a frame shift
// of 1000 has the offset 1; a reader without file names gives a clip with its
// frame range.
TEST(FbxMeshExport, CameraPlateTexture) {
  FlushPoolAfter pool;
  TempDir images;
  for (int n = 1001; n <= 1011; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "plate.%04d.bmp", n);
    ImgBuffer* img = FrameImage(n, 16, 8);
    ASSERT_TRUE(SaveImageFile(images.File(name).c_str(), img, "", 1.0));
    img->Release();
  }
  const std::string seq = images.File("plate.1001.bmp");
  {
    MeshScene ms(seq.c_str());
    TempDir dir;
    const std::string out = dir.File("p.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B$1000;b"), 1);
    ReadBack rb(out);
    FbxCamera* cam = rb.Node("Cam")->GetCamera();
    ASSERT_EQ(cam->BackgroundTexture.GetSrcObjectCount(), 1);
    auto* t = dynamic_cast<FbxFileTexture*>(cam->BackgroundTexture.GetSrcObject(0));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->GetName(), "CamPlateTexture");
    EXPECT_EQ(t->UVSet.GetString(), "CamPlate_UVEmit");
    // The file of the shot's first frame (frame 10 is image 1011).
    EXPECT_EQ(std::string(t->GetFileName()), images.File("plate.1011.bmp"));
    ASSERT_NE(t->video, nullptr);
    EXPECT_STREQ(t->video->GetName(), "plate.1011.bmp");
    EXPECT_EQ(t->video->ImageSequence.GetBool(), true);
    // The offset is what remains between image number and frame after the shift: 1001 - 1000 = 1.
    // The same sum gives the file expected above: frame 10 + shift 1000 + offset 1 = image 1011.
    EXPECT_EQ(t->video->ImageSequenceOffset.GetInt(), 1);
    EXPECT_EQ(Prop(t->video, "Width").GetInt(), 16);
    EXPECT_EQ(Prop(t->video, "Height").GetInt(), 8);
    EXPECT_EQ(t->video->FrameRate.GetDouble(), 24.0);
  }
  {
    // This shot name leads to no image file, so the export cannot describe the plate as a numbered
    // sequence and the clip branch is taken.
    MeshScene ms("empty_shot_64_32_2_200_24");
    TempDir dir;
    const std::string out = dir.File("q.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B$2;t"), 1);
    ReadBack rb(out);
    auto* t = dynamic_cast<FbxFileTexture*>(rb.Node("Cam")->GetCamera()->BackgroundTexture.GetSrcObject(0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->UVSet.GetString(), "CamPlate_UVDiff");  // option t bit 2
    ASSERT_NE(t->video, nullptr);
    EXPECT_EQ(t->video->ImageSequence.GetBool(), false);
    // The clip's range is one higher than the shot's frames at both ends: frame 10 becomes 11 and
    // frame 20 becomes 21.
    EXPECT_EQ(t->video->StartFrame.GetInt(), 11);
    EXPECT_EQ(t->video->StopFrame.GetInt(), 21);
  }
}

// The last file texture on the material's diffuse or emissive colour.
FbxFileTexture* MeshTexture(FbxNode* node) {
  if (!node || node->GetMaterialCount() < 1) return nullptr;
  for (const char* channel : {"DiffuseColor", "EmissiveColor"}) {
    FbxProperty p = Prop(node->GetMaterial(0), channel);
    // Starts at the last connected object and goes down, so a later connection wins. An invalid
    // property starts at -1 and skips the loop. The emissive channel is looked at only when the
    // diffuse one has no file texture.
    for (int k = p.IsValid() ? p.GetSrcObjectCount() - 1 : -1; k >= 0; --k)
      if (auto* t = dynamic_cast<FbxFileTexture*>(p.GetSrcObject(k))) return t;
  }
  return nullptr;
}

// Mesh textures and the camera plate name their files from the written file's
// folder ("RelativeFilename", forward slashes) and absolutely ("FileName"),
// for files written beside, below and above the images.
TEST(FbxMeshExport, MediaPathsFromTheWrittenFilesFolder) {
  FlushPoolAfter pool;
  struct Case {
    const char* images;  // folder of the images under the test folder
    const char* out;     // the written file under the test folder
    const char* tex;     // expected relative names
    const char* plate;
  };
  // The rows vary where the image folder and the written file lie under one root. In the last row
  // both share the folder a, so the relative name climbs two levels from a/b/c to a and goes down
  // into img, not all the way up to the root.
  const Case cases[] = {
      {"", "out/x.fbx", "../tex.png", "../f0010.png"},
      {"", "a/b/x.fbx", "../../tex.png", "../../f0010.png"},
      {"", "x.fbx", "tex.png", "f0010.png"},
      {"img", "x.fbx", "img/tex.png", "img/f0010.png"},
      {"img/s", "out/x.fbx", "../img/s/tex.png", "../img/s/f0010.png"},
      {"a/img", "a/b/c/x.fbx", "../../img/tex.png", "../../img/f0010.png"},
  };
  for (const Case& c : cases) {
    const std::string at = std::string(c.images) + " -> " + c.out;
    TempDir root;
    const std::string images = *c.images ? root.File(c.images) : root.Path();
    std::filesystem::create_directories(images);
    // The images are numbered from 0 and no shift is given, so image number and frame agree. The
    // shot names f0000.png but begins at frame 10, which is why f0010.png is expected.
    for (int n = 0; n <= 20; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "/f%04d.png", n);
      ImgBuffer* img = FrameImage(n, 16, 8);
      ASSERT_TRUE(SaveImageFile((images + name).c_str(), img, "", 1.0)) << at;
      img->Release();
    }
    ImgBuffer* texImg = FrameImage(3, 8, 4);
    ASSERT_TRUE(SaveImageFile((images + "/tex.png").c_str(), texImg, "", 1.0)) << at;
    texImg->Release();
    MeshScene ms((images + "/f0000.png").c_str());
    Grid g;
    const int32_t m = AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 1, 1));
    ms.sc.s.Edit([&] { ms.sc.doc.SetString((images + "/tex.png").c_str(), A_MESH, m, MESH_TXTR_FNAME); });
    const std::string out = root.File(c.out);
    // The target folder is made here before the export, so the test does not depend on the
    // exporter creating it.
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B"), 1) << at;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok) << at;
    FbxFileTexture* tex = MeshTexture(rb.Node("Grid"));
    ASSERT_NE(tex, nullptr) << at;
    EXPECT_EQ(std::string(tex->GetFileName()), images + "/tex.png") << at;
    EXPECT_EQ(std::string(tex->GetRelativeFileName()), c.tex) << at;
    auto* plate = dynamic_cast<FbxFileTexture*>(rb.Node("Cam")->GetCamera()->BackgroundTexture.GetSrcObject(0));
    ASSERT_NE(plate, nullptr) << at;
    ASSERT_NE(plate->video, nullptr) << at;
    EXPECT_EQ(std::string(plate->GetFileName()), images + "/f0010.png") << at;
    EXPECT_EQ(std::string(plate->GetRelativeFileName()), c.plate) << at;
    // The plate's names are written twice, on the texture and on its video clip, and both pairs
    // have to agree.
    EXPECT_EQ(std::string(plate->video->GetFileName()), images + "/f0010.png") << at;
    EXPECT_EQ(std::string(plate->video->GetRelativeFileName()), c.plate) << at;
    // The relative names lead to the images from the written file's folder.
    const std::filesystem::path folder = std::filesystem::path(out).parent_path();
    // This compares files on disk rather than text. It fails if a relative name looks right but
    // does not resolve from the folder of the written file.
    EXPECT_TRUE(std::filesystem::equivalent(folder / c.tex, images + "/tex.png")) << at;
    EXPECT_TRUE(std::filesystem::equivalent(folder / c.plate, images + "/f0010.png")) << at;
  }
}

// Cache names from scene names stay inside the cache folder.
TEST(FbxMeshExport, CacheFileNamesStayInTheirFolder) {
  // Dots, slashes, backslashes, colons and control characters each become one underscore, so
  // "../../" turns into six. An empty name gives a single underscore, which keeps the file name
  // from being just its extension.
  const struct {
    const char* name;
    const char* stem;
  } cases[] = {{"Mesh1", "Mesh1"}, {"../../etc/x", "______etc_x"}, {"a:b\\c", "a_b_c"},
               {"..", "__"},       {"", "_"},                      {"tab\there", "tab_here"}};
  for (const auto& c : cases) EXPECT_EQ(FbxCacheFileStem(c.name), c.stem) << c.name;
  MeshScene ms;
  Grid g;
  const int32_t m = AddGrid(ms.sc, "../../escape", g, true, true, Vector(1, 1, 1));
  // Naming a vertex cache file is what makes the mesh count as deformed, and with option p that
  // makes the export write a cache for it.
  ms.sc.s.Edit([&] { ms.sc.doc.SetString("drive.pc2", A_MESH, m, MESH_VCFILE); });
  TempDir dir;
  const std::string out = dir.File("scene.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;B$1;p"), 1);
  EXPECT_TRUE(std::ifstream(dir.File("scene_fpc/______escape.pc2")).good());
  // Used unchanged, the name would climb two levels from scene_fpc and land next to the temporary
  // folder, so that is the place checked for a stray file.
  EXPECT_FALSE(std::ifstream(dir.File("../escape.pc2")).good());
  ReadBack rb(out);
  // Only the file name is cleaned; the node keeps the scene name exactly as it was, slashes and
  // dots included.
  FbxNode* node = rb.Node("../../escape");
  ASSERT_NE(node, nullptr);
  auto* d = dynamic_cast<FbxVertexCacheDeformer*>(node->GetMesh()->GetDeformer(0, FbxDeformer::eVertexCache));
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->GetCache(), nullptr);
  std::string rel, abs;
  d->GetCache()->GetCacheFileName(rel, abs);
  EXPECT_EQ(rel, "scene_fpc/______escape.pc2");
}

// Which meshes get a cache, in which form, by the option p given (none, 1,
// 2, 3): a deformed mesh, and with an anamorphic active camera every mesh
// that is not far.
TEST(FbxMeshExport, PointCacheModes) {
  MeshHooksScope hooks;
  struct Case {
    const char* options;
    const char* deformed;  // cache of the deformed mesh, "" for none
    const char* anamorphic;
  };
  // An anamorphic camera forces a cache even when p is absent or 3, the two settings that give a
  // deformed mesh none. Only p with 2 changes the form, to an XML file, and it does so for both
  // kinds of mesh.
  const Case cases[] = {{"", "", "Ana.pc2"},
                        {"$1;p", "Def.pc2", "Ana.pc2"},
                        {"$2;p", "Def.xml", "Ana.xml"},
                        {"$3;p", "", "Ana.pc2"}};
  for (const Case& c : cases)
    for (bool ana : {false, true}) {
      MeshScene ms;
      Grid g;
      const char* name = ana ? "Ana" : "Def";
      const int32_t m = AddGrid(ms.sc, name, g, true, true, Vector(1, 1, 1));
      AddGrid(ms.sc, "Far", g, true, true, Vector(1, 1, 1), ms.cam);
      ms.sc.s.Edit([&] {
        // The far mesh was added right after the first, so its index is m + 1. This holds only
        // while nothing else adds a mesh between the two AddGrid calls.
        ms.sc.doc.SetInt(1, A_MESH, m + 1, MESH_ISFAR);
        if (ana) {
          InitObjAnaDistKeys(ms.sc.doc, ms.cam);
          KeyObjAnaDist(ms.sc.doc, ms.cam, 10, 0.5);
        } else {
          ms.sc.doc.SetString("drive.pc2", A_MESH, m, MESH_VCFILE);
        }
      });
      TempDir dir;
      const std::string out = dir.File("s.fbx");
      ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B") + c.options).c_str()), 1) << c.options;
      ReadBack rb(out);
      const char* file = ana ? c.anamorphic : c.deformed;
      // The far mesh must have no cache deformer under any option, with either camera. Its empty
      // expected name stands for that and makes the presence check below expect null.
      for (auto [node, want] : {std::pair<const char*, const char*>{name, file}, {"Far", ""}}) {
        FbxNode* n = rb.Node(node);
        ASSERT_NE(n, nullptr);
        auto* d = dynamic_cast<FbxVertexCacheDeformer*>(n->GetMesh()->GetDeformer(0, FbxDeformer::eVertexCache));
        EXPECT_EQ(d != nullptr, *want != 0) << c.options << " " << node;
        if (!d || !d->GetCache()) continue;
        std::string rel, abs;
        d->GetCache()->GetCacheFileName(rel, abs);
        EXPECT_EQ(rel, std::string("s_fpc/") + want) << c.options;
        EXPECT_EQ(d->Channel.GetString(), node);
        EXPECT_TRUE(d->Active.GetBool());
        EXPECT_TRUE(std::ifstream(dir.File((std::string("s_fpc/") + want).c_str())).good()) << want;
      }
    }
}

// Both cache forms of a deformed mesh, read back by our cache reader: 11
// samples for frames 10 to 20 (the PC2 file starting at frame 10), the stored
// positions (no cache reader deforms them yet) in export axes, scaled.
TEST(FbxMeshExport, CachesReadBack) {
  for (const char* opts : {"$1;p", "$2;p"}) {
    const bool maya = std::string(opts) == "$2;p";
    MeshScene ms;
    Grid g;
    const int32_t m = AddGrid(ms.sc, "Def", g, true, true, Vector(1, 2, 3));
    ms.sc.s.Edit([&] { ms.sc.doc.SetString("drive.pc2", A_MESH, m, MESH_VCFILE); });
    TempDir dir;
    const std::string out = dir.File("cache.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B$2;s") + opts).c_str()), 1);
    ReadBack rb(out);
    auto* d = dynamic_cast<FbxVertexCacheDeformer*>(rb.Node("Def")->GetMesh()->GetDeformer(0, FbxDeformer::eVertexCache));
    ASSERT_NE(d, nullptr);
    FbxCache* cache = d->GetCache();
    ASSERT_EQ(cache->GetCacheFileFormat(), maya ? FbxCache::eMayaCache : FbxCache::eMaxPointCacheV2);
    std::string rel, abs;
    cache->GetCacheFileName(rel, abs);
    EXPECT_EQ(rel, maya ? "cache_fpc/Def.xml" : "cache_fpc/Def.pc2");
    // The file stores the cache name relative to its own folder. The full path is set here so that
    // opening does not depend on the directory the test runs in.
    cache->SetCacheFileName(rel.c_str(), dir.File(rel.c_str()).c_str());
    ASSERT_TRUE(cache->OpenFileForRead()) << cache->GetStatus().GetErrorString();
    ASSERT_EQ(cache->GetSampleCount(), 11u) << opts;
    if (!maya) EXPECT_EQ(cache->GetFrameStart(), 10.0);
    ASSERT_EQ(cache->GetPointCount(), unsigned(g.Count()));
    for (unsigned k = 0; k < 11; ++k) {
      std::vector<double> p;
      ASSERT_TRUE(cache->Read(k, p));
      for (int v = 0; v < g.Count(); ++v) {
        // Vertex v is split into column and row, then scaled, turned to export axes and multiplied
        // by the 2 of option s. With 4 columns, vertex 6 would be column 2 of row 1. The mesh's
        // scale is thus contained in the cached points, and the expected value is the same for all
        // 11 samples.
        const Vector want = (CompMul(Grid::Pos(v % g.cols, v / g.cols), Vector(1, 2, 3)) * ToExport()) * 2.0;
        EXPECT_LT(Gap(Vector(p[3 * v], p[3 * v + 1], p[3 * v + 2]), want), 1e-6 * 10) << opts << " " << k << " " << v;
      }
    }
  }
}

// Illumination keys become diffuse-colour curves keyed at every frame: on a
// mesh's material and on a chisel tracker's.
TEST(FbxMeshExport, IlluminationKeysTheDiffuseColour) {
  MeshScene ms;
  Grid g;
  const int32_t m = AddGrid(ms.sc, "Grid", g, true, true, Vector(1, 1, 1));
  const int32_t t = AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
  // The components within each colour all differ, so swapped or repeated channels are noticed, and
  // the two colours differ from each other in every component.
  const Vector c10(1, 0.5, 0.25), c20(0.2, 0.4, 0.6);
  ms.sc.s.Edit([&] {
    zv::SetMeshIllumColorKey(ms.sc.doc, m, 10, c10);
    zv::SetMeshIllumColorKey(ms.sc.doc, m, 20, c20);
    Trk(ms.sc.doc).SetTrkIllum(t, 10, c10);
    Trk(ms.sc.doc).SetTrkIllum(t, 20, c20);
  });
  TempDir dir;
  const std::string out = dir.File("i.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;BT$Chisel;m"), 1);
  ReadBack rb(out);
  for (const char* node : {"Grid", "T1"}) {
    FbxProperty diffuse = Prop(rb.Node(node)->GetMaterial(0), "DiffuseColor");
    // The curve node list is indexed with 0 on the next line, so an unanimated property has to
    // stop the test here.
    ASSERT_FALSE(diffuse.Data()->curveNodes.empty()) << node;
    FbxAnimCurveNode* cn = diffuse.Data()->curveNodes[0];
    ASSERT_EQ(cn->channels.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      FbxAnimCurve* curve = cn->channels[size_t(k)].curve;
      ASSERT_NE(curve, nullptr);
      // Two illumination keys have to come out as 11 curve keys, one for each frame. Key 0 is
      // frame 10 and key 10 is frame 20, the two frames whose colours are known exactly; the
      // values between them are not compared.
      ASSERT_EQ(curve->KeyGetCount(), 11) << node;
      const double want10 = k == 0 ? c10.x : k == 1 ? c10.y : c10.z, want20 = k == 0 ? c20.x : k == 1 ? c20.y : c20.z;
      EXPECT_NEAR(curve->KeyGetValue(0), want10, 1e-6) << node << " " << k;
      EXPECT_NEAR(curve->KeyGetValue(10), want20, 1e-6) << node << " " << k;
    }
  }
}

// Hostile rows: faces naming missing vertices, quads with a bad fourth
// vertex, as-loaded numbers and normals shorter than the vertices, and
// non-finite vertices export without reading out of bounds.
TEST(FbxMeshExport, HostileRowsAreSkipped) {
  // The reports go to the error log.
  TempDir logDir;
  std::unique_ptr<ErrorLog> log = ErrorLog::Open(logDir.Path().c_str(), 0);
  ASSERT_NE(log, nullptr);
  ErrorLog* before = AppErrorLog;
  AppErrorLog = log.get();
  // Puts the global log pointer back even when an ASSERT leaves the test early. It is declared
  // after log and so destroyed before it, which means the global never points to a log that no
  // longer exists.
  struct Restore {
    ErrorLog* p;
    ~Restore() { AppErrorLog = p; }
  } restore{before};
  for (const char* opts : {"", "q", "o", "M", "oq"}) {
    MeshScene ms;
    Grid g;
    const int32_t m = AddGrid(ms.sc, "Bad", g, true, true, Vector(1, 1, 1));
    const int nV = g.Count();
    ms.sc.s.Edit([&] {
      SceneDoc& d = ms.sc.doc;
      const int nf = d.GetCount(A_MESH, m, MESH_FACE);
      MeshFace bad;
      // The three bad faces are appended behind the good ones. The first names a vertex past the
      // end, the second a negative one. The third has valid corners 0, 2 and 1, and only its
      // fourth, held complemented in flg as ~(nV + 100), is out of range.
      bad.flg = 0, bad.v[0] = 0, bad.v[1] = nV + 5, bad.v[2] = 1;
      zv::SetMeshFace(d, m, nf, bad);
      bad.v[1] = -7;
      zv::SetMeshFace(d, m, nf + 1, bad);
      bad.flg = ~(nV + 100), bad.v[1] = 2;
      zv::SetMeshFace(d, m, nf + 2, bad);
      zv::SetMeshVtx(d, m, 3, Vector(std::numeric_limits<double>::quiet_NaN(), 0, 0));
      d.DeleteItems(2, A_MESH, m, MESH_NORMAL, 0);  // fewer normals than vertices
      zv::SetOriginalVertex(d, m, 0, 3);            // as-loaded numbers for one vertex only
    });
    TempDir dir;
    const std::string out = dir.File("bad.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;B") + opts).c_str()), 1) << opts;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    FbxMesh* mesh = rb.Node("Bad")->GetMesh();
    for (int p = 0; p < mesh->GetPolygonCount(); ++p)
      for (int k = 0; k < mesh->GetPolygonSize(p); ++k) EXPECT_GE(mesh->GetPolygonVertex(p, k), 0) << opts;
    for (int k = 0; k < mesh->GetControlPointsCount(); ++k) {
      const FbxVector4 p = mesh->GetControlPointAt(k);
      // Vertex 3 was given a NaN coordinate, so this shows that the value is replaced or left out
      // before it gets into the file, in every numbering.
      EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) << opts << " " << k;
    }
  }
  // The log is read back through a separate stream, so text still held in its buffer has to be on
  // disk first.
  log->Flush();
  std::ifstream in(log->Path().Text());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("FBX export of mesh \"Bad\": 3 faces name vertices or map entries outside their tables"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("vertices or normals are not finite"), std::string::npos) << text;
  EXPECT_NE(text.find("vertices lack a normal or texture coordinate"), std::string::npos) << text;
}

// The chisel: 16 points with quads, 18 without, the corners' texture
// coordinates and each polygon's normal; shared by every chisel tracker.
TEST(FbxTrackerExport, ChiselTables) {
  // This makes a equal 0.2. The tip lies at the origin and the four base corners at (±0.2, ±0.2,
  // 0.6).
  const double a = 0.002 * 100;  // trksiz times the world size
  const Vector Q[5] = {Vector(0, 0, 0), Vector(-a, -a, 3 * a), Vector(-a, a, 3 * a), Vector(a, a, 3 * a),
                       Vector(a, -a, 3 * a)};
  const double UV[5][2] = {{0.5, 0.5}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
  struct Case {
    const char* options;
    std::vector<int> corners, sizes;
  };
  // The numbers index Q and UV. Four side triangles use 12 corners; the base adds 4 as the quad 4
  // 3 2 1, or 6 as the triangles 2 1 3 and 4 3 1, which run the same way round. That gives the 16
  // and 18 points.
  const Case cases[] = {{"q", {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 4, 3, 2, 1}, {3, 3, 3, 3, 4}},
                        {"", {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 2, 1, 3, 4, 3, 1}, {3, 3, 3, 3, 3, 3}}};
  for (const Case& c : cases) {
    MeshScene ms;
    AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
    AddTracker(ms.sc, ms.cam, "T2", Vector(-1, 0, 2));
    TempDir dir;
    const std::string out = dir.File("c.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), (std::string("$1;BT$Chisel;m") + c.options).c_str()), 1);
    ReadBack rb(out);
    FbxNode* t1 = rb.Node("T1");
    ASSERT_NE(t1, nullptr);
    FbxMesh* mesh = t1->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // The pointers are compared, not the contents: both nodes must refer to one mesh object. The
    // material hangs on the node instead, so each tracker can have its own colour.
    EXPECT_EQ(rb.Node("T2")->GetMesh(), mesh);
    EXPECT_STREQ(mesh->GetName(), "Chisel");
    EXPECT_STREQ(t1->GetMaterial(0)->GetName(), "T1Material");
    ASSERT_EQ(mesh->GetControlPointsCount(), int(c.corners.size()));
    ASSERT_EQ(mesh->GetPolygonCount(), int(c.sizes.size()));
    FbxLayerElementUV* uv = mesh->GetElementUV(0);
    ASSERT_NE(uv, nullptr);
    std::set<std::string> names;
    for (int k = 0; k < mesh->GetElementUVCount(); ++k) names.insert(mesh->GetElementUV(k)->GetName());
    EXPECT_EQ(names, (std::set<std::string>{"Chisel_UVDiff", "Chisel_UVEmit"}));
    FbxLayerElementNormal* n = mesh->GetElementNormal(0);
    ASSERT_NE(n, nullptr);
    int next = 0;
    for (size_t p = 0; p < c.sizes.size(); ++p) {
      ASSERT_EQ(mesh->GetPolygonSize(int(p)), c.sizes[p]);
      const Vector A = Q[c.corners[size_t(next)]], B = Q[c.corners[size_t(next) + 1]], C = Q[c.corners[size_t(next) + 2]];
      // The normal is built in internal axes and then turned. For the first side, corners 0 1 2,
      // the cross product is (-0.24, 0, -0.08), which points outward, away from the chisel's axis.
      Vector w = Cross(B - A, C - A) * ToExport();
      const double l = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
      w = Vector(w.x / l, w.y / l, w.z / l);
      for (int k = 0; k < c.sizes[p]; ++k, ++next) {
        // No corner shares a control point with another, so polygon corners simply count up across
        // the whole mesh. This lets the UV and normal arrays be read with the same running index.
        EXPECT_EQ(mesh->GetPolygonVertex(int(p), k), next);
        const int q = c.corners[size_t(next)];
        EXPECT_LT(Gap(V(mesh->GetControlPointAt(next)), Q[q] * ToExport()), 1e-12) << next;
        EXPECT_EQ(uv->GetDirectArray().GetAt(next)[0], UV[q][0]) << next;
        EXPECT_EQ(uv->GetDirectArray().GetAt(next)[1], UV[q][1]) << next;
        EXPECT_LT(Gap(V(n->GetDirectArray().GetAt(next)), w), 1e-12) << next;
      }
    }
  }
}

// Markers: the look by name (case matters), size, colour and visibility;
// per-frame trackers keyed only where solved; a "Null" gets a null.
TEST(FbxTrackerExport, MarkersKeysAndVisibility) {
  const struct {
    const char* marker;
    int look;  // -1: the kit's default
  } looks[] = {{"Cube", 0}, {"Hard Cross", 1}, {"Sphere", 3}, {"None", 10}, {"sphere", -1}, {"", -1}};
  for (const auto& c : looks) {
    MeshScene ms;
    const int32_t t1 = AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
    AddTracker(ms.sc, ms.cam, "Hidden", Vector(0, 1, 0), 0);
    const int32_t per = AddTracker(ms.sc, ms.cam, "PerFrame", Vector(0, 0, 0));
    const int32_t unsolved = AddTracker(ms.sc, ms.cam, "Unsolved", Vector(0, 0, 0));
    ms.sc.s.Edit([&] {
      TrkAxs& trk = Trk(ms.sc.doc);
      // The value 2 marks a tracker solved frame by frame, with its positions given through
      // SetTrkIndPath, while 0 below marks one without a solution, which must get no node at all.
      ms.sc.doc.SetInt(2, A_TRACKER, per, TRACKER_ISSOLVED);
      for (int32_t f = 10; f <= 20; ++f)
        if (f % 3 != 0) trk.SetTrkIndPath(per, f, Vector(0.5 * f, 1, 2), 1);
      ms.sc.doc.SetInt(0, A_TRACKER, unsolved, TRACKER_ISSOLVED);
      ms.sc.doc.SetInt(0x00FF00, A_TRACKER, t1, TRACKER_COLOR);
    });
    TempDir dir;
    const std::string out = dir.File("m.fbx");
    ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), ("$1;BT$" + std::string(c.marker) + ";m$2;s").c_str()), 1);
    ReadBack rb(out);
    ASSERT_NE(rb.Node("CamTrackers"), nullptr);
    EXPECT_EQ(rb.Node("Unsolved"), nullptr);
    FbxMarker* mk = rb.Node("T1")->GetMarker();
    ASSERT_NE(mk, nullptr) << c.marker;
    // A name that matches no look, such as lower-case "sphere" or the empty one, falls back to 1,
    // the same look that "Hard Cross" selects by name.
    EXPECT_EQ(mk->Look.GetInt(), c.look < 0 ? 1 : c.look) << c.marker;
    // The size follows the scene scale of option s: 0.002 * 100 * 2 = 0.4, twice the measure the
    // chisel test uses without scaling.
    EXPECT_DOUBLE_EQ(mk->Size.GetDouble(), 0.002 * 100 * 2);
    EXPECT_TRUE(mk->ShowLabel.GetBool());
    EXPECT_TRUE(rb.Node("T1")->GetVisibility());
    EXPECT_FALSE(rb.Node("Hidden")->GetVisibility());
    const Vector p = (Vector(1, 2, 3) * ToExport()) * 2.0;
    const FbxDouble3 lt = rb.Node("T1")->LclTranslation.GetDouble3();
    // The local translation is compared with the scaled world position directly, which is right
    // only while the tracker group above the node adds no movement of its own.
    EXPECT_LT(Gap(Vector(lt[0], lt[1], lt[2]), p), 1e-12);
    // Keys only at the solved frames.
    FbxNode* pf = rb.Node("PerFrame");
    for (int32_t f = 10; f <= 20; ++f) {
      FbxTime t;
      t.SetFrame(f, FbxTime::eFrames24);
      const Vector got = V(pf->EvaluateGlobalTransform(t).GetT());
      // The path is checked only where it was solved. Between solved frames the curve
      // interpolates, and nothing is expected of its value there.
      if (f % 3 != 0) EXPECT_LT(Gap(got * ToInternal(), Vector(0.5 * f, 1, 2) * 2.0), 1e-5) << f;
    }
    const FbxProperty& tr = pf->LclTranslation;
    ASSERT_FALSE(tr.Data()->curveNodes.empty());
    int keys = 0;
    for (auto& ch : tr.Data()->curveNodes[0]->channels)
      if (ch.curve) keys = ch.curve->KeyGetCount();
    EXPECT_EQ(keys, 8);  // frames 10 to 20 without 12, 15 and 18
  }
  MeshScene ms;
  AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
  TempDir dir;
  ASSERT_EQ(ExportFBX(ms.sc.doc, dir.File("n.fbx").c_str(), "$1;BT$Null;m"), 1);
  ReadBack rb(dir.File("n.fbx"));
  EXPECT_NE(rb.Node("T1")->GetNull(), nullptr);
  ASSERT_EQ(ExportFBX(ms.sc.doc, dir.File("o.fbx").c_str(), "$1;B"), 1);  // trackers off
  ReadBack off(dir.File("o.fbx"));
  EXPECT_EQ(off.Node("CamTrackers"), nullptr);
}

// With an anamorphic camera every tracker that is not far is keyed through
// the warp: a camera's at the warped world position, a moving object's at
// the warped position in the object's frame.
TEST(FbxTrackerExport, AnamorphicTrackers) {
  ObjectWriterScope objects;
  MeshScene ms;
  const int32_t obj = ms.sc.Object(ms.shot, "Obj", ms.cam);
  for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(obj, f, Vector(1 + 0.1 * f, 2, 0.5), Vector(0.1, 0.02 * f, 0.3));
  const int32_t t1 = AddTracker(ms.sc, ms.cam, "T1", Vector(1, 2, 3));
  const int32_t t2 = AddTracker(ms.sc, obj, "T2", Vector(-0.5, 0.25, 1));
  // The camera 15 units behind the trackers along its viewing axis (-Z).
  const Vector back = ms.sc.PoseOf(ms.cam, 10).Row(2);
  // The distance grows with the frame, from 15 + 2 = 17 at frame 10 to 15 + 4 = 19 at frame 20, so
  // the warped positions change even for a tracker that stands still.
  for (int32_t f = 10; f <= 20; ++f) ms.sc.Pose(ms.cam, f, Vector(1.5, 2, 1) + back * (15.0 + 0.2 * f), Vector(0, 0, 0));
  ms.sc.s.Edit([&] {
    InitObjAnaDistKeys(ms.sc.doc, ms.cam);
    // The amount rises from 0.2 to 0.7 over the shot. Because each frame has its own value, a
    // position computed with another frame's warp would not match.
    for (int32_t f = 10; f <= 20; ++f) KeyObjAnaDist(ms.sc.doc, ms.cam, f, 0.2 + 0.05 * (f - 10));
  });
  TempDir dir;
  const std::string out = dir.File("a.fbx");
  ASSERT_EQ(ExportFBX(ms.sc.doc, out.c_str(), "$1;BT"), 1);
  ReadBack rb(out);
  TrkAxs& trk = Trk(ms.sc.doc);
  for (int32_t f = 10; f <= 20; ++f) {
    FbxTime t;
    t.SetFrame(f, FbxTime::eFrames24);
    for (auto [tk, name] : {std::pair<int32_t, const char*>{t1, "T1"}, {t2, "T2"}}) {
      Vector w, want;
      ASSERT_TRUE(trk.GetTrkSolvedWorld(tk, f, w));
      // The expected position is the solved world position sent through the same warp for that
      // frame. Comparing global transforms covers both trackers alike: for T2 the node's own keys
      // and the moving object's pose must combine to the warped point.
      ApplyObjAnaDist(ms.sc.doc, want, ms.cam, f, w);
      const Vector got = V(rb.Node(name)->EvaluateGlobalTransform(t).GetT()) * ToInternal();
      EXPECT_LT(Gap(got, want), 1e-5) << name << " " << f;
      // Requires the warp to move the point noticeably. Without it, an export that ignored the
      // distortion could pass if the warp happened to do nothing here.
      EXPECT_GT(Gap(want, w), 1e-4) << name << " " << f;  // the warp shows
    }
  }
}

}  // namespace
