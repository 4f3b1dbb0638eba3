// The Alembic projection screen: a grid in front of each exported camera that
// fills its view, with texture coordinates over the whole image, warped by
// the image preprocessor's or the solver's lens distortion, or kept flat and
// scaled with the zoom.
#include <cmath>
#include <string>
#include <vector>

#include "exchange/abcexport.h"
#include "exchange/abcgeom.h"
#include "exchange/exscreen.h"
#include "exchange/exmotion.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/scnattr.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

using namespace zv::abc;

namespace {

// Fills the grid through a mapping, placed in front of the camera at V.
void FillGrid(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
              std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs,
              const ScreenMap& map) {
  const double N = 1.0 / std::tan(ScreenFovAt(*job.scene, c, f) / 2);
  const double s = job.scaling;
  ScreenGridWalk(job.lmode, flat, C, R, map, [&](double x, double y, double u, double v) {
    points.push_back(x / N * V * s);
    points.push_back(y / (N * job.aspect) * V * s);
    points.push_back(-V * s);
    if (normals) normals->insert(normals->end(), {0.0f, 0.0f, 1.0f});
    if (uvs) uvs->push_back(float(u)), uvs->push_back(float(v));
  });
}

}  // namespace

void AbcScreenGridSolver(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
                         std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs) {
  const ScreenLensMapping lens(*job.scene, c, f, f, job.aspect);
  FillGrid(job, c, f, flat, C, R, V, points, normals, uvs,
           [&](bool toSource, const double in[2], double out[2]) { return lens.Map(toSource, in, out); });
}

void AbcScreenGridPrep(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
                       std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs) {
  SceneDoc& doc = *job.scene;
  const ScreenPrepMapping prep(doc, ObjectRow(doc, c).Int(OBJ_SHOT, 0), f, "Alembic screen");
  FillGrid(job, c, f, flat, C, R, V, points, normals, uvs,
           [&](bool toSource, const double in[2], double out[2]) { return prep.Map(toSource, in, out); });
}

void AbcScreenFaces(int32_t C, int32_t R, bool quads, std::vector<int32_t>& indices, std::vector<int32_t>& counts) {
  auto P = [C](int32_t i, int32_t j) { return j + i * (C + 1); };
  for (int32_t i = 1; i <= R; ++i)
    for (int32_t j = 1; j <= C; ++j) {
      if (quads) {
        indices.insert(indices.end(), {P(i, j - 1), P(i, j), P(i - 1, j), P(i - 1, j - 1)});
        counts.push_back(4);
      } else {
        indices.insert(indices.end(), {P(i - 1, j), P(i, j), P(i, j - 1), P(i - 1, j - 1), P(i - 1, j), P(i, j - 1)});
        counts.push_back(3), counts.push_back(3);
      }
    }
}

void AbcWriteScreen(AbcExportJob& job, int32_t c, OObject& cameraXform) {
  SceneDoc& doc = *job.scene;
  std::string camName = ExportTextOf(doc, A_OBJECT, c, OBJ_NAME);
  const int32_t s = ObjectRow(doc, c).Int(OBJ_SHOT, 0);
  const double V = job.scnovr != 0 ? job.scnovr : ScenePFar(doc, job.jobWorldSize) * 0.995;
  int32_t probe = c;
  const bool constant = CamFovConstant(doc, probe) != 0;

  // Which distortion the screen follows; the answer holds for this screen
  // only. Unattended runs get the answers that change nothing.
  const bool usePrep = ScreenBasedOnPrep(doc, c, job.usePreprocessor != 0);
  const bool flat = ScreenInTextureCoords(doc, s, job.uvScreenMode, "Alembic screen");

  std::string base = camName;
  for (char& ch : base)
    if (ch == '/') ch = '_';
  std::string name = base + "Screen";
  AbcUniqueName(job, name);
  OXform screen(cameraXform, name, 0, XformOp::Scale);
  const double k0 = std::tan(ScreenFovAt(doc, c, job.start) / 2);
  const bool animatedLens = usePrep ? ShotPreLensIsAnimated(doc, s) : ObjLensVaries(doc, c) != 0;
  // The zoom goes into scale samples unless the point samples of the chosen
  // animated distortion carry it (an animated lens of the source not chosen
  // would otherwise leave the screen without either).
  if (!constant && (flat || !animatedLens))
    for (int32_t f = job.start; f <= job.end; ++f) {
      const double k = std::tan(ScreenFovAt(doc, c, f) / 2) / k0;
      const double v[3] = {k, k, 1};
      screen.Set3(v);
    }

  std::string shapeName = name + "Shape";
  AbcUniqueName(job, shapeName);
  OPolyMesh shape(screen.Object(), shapeName, job.timeSampling);
  const int32_t C = job.screenColumns, R = job.vgrid;
  if (C < 1 || R < 1) return;
  auto fill = usePrep ? AbcScreenGridPrep : AbcScreenGridSolver;
  std::vector<double> points;
  std::vector<float> normals, uvs, single;
  auto singles = [&] {
    single.assign(points.begin(), points.end());
    return single.data();
  };
  fill(job, c, job.start, flat, C, R, V, points, &normals, &uvs);
  std::vector<int32_t> indices, counts;
  AbcScreenFaces(C, R, job.doQuad != 0, indices, counts);
  PolyMeshSample sample;
  sample.points = singles(), sample.pointCount = points.size() / 3;
  sample.faceIndices = indices.data(), sample.indexCount = indices.size();
  sample.faceCounts = counts.data(), sample.faceCount = counts.size();
  sample.uvs = uvs.data(), sample.normals = normals.data();
  shape.Set(sample);
  if (flat || !animatedLens) return;
  for (int32_t f = job.start + 1; f <= job.end; ++f) {
    points.clear();
    fill(job, c, f, false, C, R, V, points, nullptr, nullptr);
    PolyMeshSample only;
    only.points = singles(), only.pointCount = points.size() / 3;
    shape.Set(only);
  }
}
