// Reading an FBX file of a textured mesh of about 1 M triangles (control
// points, per-corner normals and UVs, a Phong material with a file texture)
// with our importer beside assimp's aiImportFile with no post-processing.
// The file is written once by our exporter (binary 7.4, arrays deflated).
// Rounds alternate ours and the peer's; the ratio is the peer's time over
// ours (above 1: ours is faster), min and median.
//   bench_fbx_io [rounds] [triangles]     (default 5 rounds, 1000000 triangles)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef ZV_HAVE_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

#include "benchreport.h"
#include "fbx/fbxscene.h"

using namespace zv::fbx;

namespace {

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Picks the smallest n with 2 * n * n >= triangles, so the count is rounded up to a full square
// grid: 1000000 gives n = 708, which is 1002528 triangles over 709 * 709 = 502681 control points.
// Zero or less still gives one quad of two triangles.
void WriteGrid(const std::string& path, const std::string& texture, int triangles) {
  int n = 1;
  while (2 * n * n < triangles) ++n;
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "bench");
  FbxNode* node = FbxNode::Create(scene, "Grid");
  FbxMesh* m = FbxMesh::Create(scene, "Grid");
  node->SetNodeAttribute(m);
  scene->GetRootNode()->AddChild(node);
  m->InitControlPoints((n + 1) * (n + 1));
  // Points are stored row by row, at index j * (n + 1) + i. The height steps through 0 to 1.0 by a
  // remainder: i = 2, j = 1 gives 17 % 11 = 6, so 0.6.
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) m->GetControlPoints()[j * (n + 1) + i] = FbxVector4(i * 0.01, 0.1 * ((i * 7 + j * 3) % 11), j * 0.01);
  m->CreateLayer();
  FbxLayerElementNormal* nr = FbxLayerElementNormal::Create(m, "");
  nr->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  FbxLayerElementUV* uv = FbxLayerElementUV::Create(m, "Grid_UVDiff");
  uv->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  // The UVs are stored once per grid point, in the same order as the control points, so a corner's
  // control point index serves as its UV index too.
  uv->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) uv->GetDirectArray().Add(FbxVector2(double(i) / n, double(j) / n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // The quad's corners: a and b on row j, c and d below them on row j + 1. With n = 708, j =
      // 1, i = 0 they are 709, 710, 1418 and 1419. Both triangles share the diagonal from a to d.
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      const int tris[2][3] = {{a, b, d}, {a, d, c}};
      for (const auto& t : tris) {
        m->BeginPolygon(-1, -1, -1, false);
        for (int k = 0; k < 3; ++k) {
          m->AddPolygon(t[k]);
          // One normal is added per corner, in the order of the AddPolygon calls, because the
          // mapping is by polygon vertex; skipping one would shift those after it. The value
          // alternates with the row, so the array is not one constant.
          nr->GetDirectArray().Add(FbxVector4(0, (j & 1) ? 0.9 : 1.0, (j & 1) ? 0.1 : 0.0, 1));
          uv->GetIndexArray().Add(t[k]);
        }
        m->EndPolygon();
      }
    }
  // The filled normals and UVs are attached to layer 0, which the CreateLayer call above made.
  m->GetLayer(0)->SetNormals(nr);
  m->GetLayer(0)->SetUVs(uv);
  FbxSurfacePhong* mat = FbxSurfacePhong::Create(scene, "GridMaterial");
  node->AddMaterial(mat);
  FbxFileTexture* tex = FbxFileTexture::Create(scene, "GridDiffTexture");
  // Names the image by path; main creates no picture there.
  tex->SetFileName(texture.c_str());
  mat->Diffuse.ConnectSrcObject(tex);
  FbxExporter* e = FbxExporter::Create(FbxManager::Create(), "");
  // Export is tried if Initialize succeeded. A failure ends the process here, since main has
  // nothing to read without the file.
  if (!e->Initialize(path.c_str(), 0) || !e->Export(scene)) {
    std::fprintf(stderr, "export failed: %s\n", e->GetStatus().GetErrorString());
    std::exit(1);
  }
  e->Destroy();
  scene->Destroy();
}


}  // namespace

int main(int argc, char** argv) {
  // atoi turns text that is no number into 0: zero rounds skip the loop and leave ratio empty.
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const int triangles = argc > 2 ? std::atoi(argv[2]) : 1000000;
  char dir[] = "/tmp/zvfbxbenchXXXXXX";
  // mkdtemp replaces the X's in dir in place, hence the writable array, and the paths are built
  // from it afterwards.
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/grid.fbx", texture = std::string(dir) + "/grid.png";
  WriteGrid(path, texture, triangles);
  std::printf("file %s, %d triangles\n", path.c_str(), triangles);
  std::vector<double> ratio;
  for (int r = 0; r < rounds; ++r) {
    // The clock covers creating the scene and importer, opening the file and importing it. Both
    // objects are destroyed after the time is taken, as assimp's scene is below.
    auto t0 = Clock::now();
    FbxScene* scene = FbxScene::Create(FbxManager::Create(), "read");
    FbxImporter* imp = FbxImporter::Create(FbxManager::Create(), "");
    if (!imp->Initialize(path.c_str()) || !imp->Import(scene)) {
      std::fprintf(stderr, "import failed: %s\n", imp->GetStatus().GetErrorString());
      return 1;
    }
    const double ours = Since(t0);
    imp->Destroy();
    scene->Destroy();
#ifdef ZV_HAVE_ASSIMP
    t0 = Clock::now();
    const aiScene* s = aiImportFile(path.c_str(), 0);
    const double peer = Since(t0);
    if (!s) return 1;
    aiReleaseImport(s);
    ratio.push_back(peer / ours);
    std::printf("round %d: ours %.3f s, assimp %.3f s\n", r, ours, peer);
#else
    std::printf("round %d: ours %.3f s (assimp not built in)\n", r, ours);
#endif
  }
  // Without assimp no ratio is collected, and the report is skipped.
  if (!ratio.empty()) ReportRatios("FBX read vs assimp aiImportFile", ratio);
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  return 0;
}
