// The Alembic projection screen: a grid in front of each exported camera that
// fills its view, with texture coordinates over the whole image, warped by
// the image preprocessor's or the solver's lens distortion, or kept flat and
// scaled with the zoom.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exchange/abcexport.h"
#include "exchange/abcgeom.h"
#include "exchange/exmotion.h"
#include "foundation/errlog.h"
#include "foundation/uihooks.h"
#include "lens/calimap.h"
#include "lens/lenseng.h"
#include "lens/lensfile.h"
#include "prep/prepplan.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/scnattr.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/prepwarp.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

using namespace zv::abc;

namespace {

std::string TextOf(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  if (doc.GetSafeType(table, row, attr) != DT_STR) return std::string();
  Str s;
  doc.GetString(s, table, row, attr);
  return s.Text() ? s.Text() : "";
}
bool Fisheye(int32_t model) { return model >= 9 && model <= 12; }

double FovAt(const SceneDoc& doc, int32_t c, int32_t f) {
  double fov = 0;
  ExportFovAt(doc, c, f, fov);
  return fov;
}

// The mapped point's texture coordinates; a failed mapping gives the centre.
void UvFrom(bool ok, const double p[2], float& u, float& v) {
  if (!ok) {
    u = v = 0.5f;
    return;
  }
  u = float((p[0] + 1) / 2);
  v = float(1 - (p[1] + 1) / 2);
}

// Fills the grid through a mapping: map(toSource, in, out) answers whether it mapped.
template <typename Map>
void FillGrid(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
              std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs, Map map) {
  const double N = 1.0 / std::tan(FovAt(*job.scene, c, f) / 2);
  const double s = job.scaling;
  const int32_t lmode = job.lmode >= 0 && job.lmode <= 2 ? job.lmode : 0;
  for (int32_t i = 0; i <= R; ++i)
    for (int32_t j = 0; j <= C; ++j) {
      const double in[2] = {2.0 * j / C - 1, 2.0 * i / R - 1};
      double pos[2] = {in[0], in[1]};
      float u = float(double(j) / C), v = float(1 - double(i) / R);
      if (lmode != 0) {
        double out[2] = {0, 0};
        // Not flat: lmode 1 places the point by the to-camera mapping, 2 by
        // the to-source one; flat: the texture takes the other direction.
        const bool toSource = flat ? lmode == 1 : lmode == 2;
        const bool ok = map(toSource, in, out);
        if (flat) {
          UvFrom(ok, out, u, v);
        } else {
          pos[0] = ok ? out[0] : 0.0;
          pos[1] = ok ? out[1] : 0.0;
        }
      }
      points.push_back(pos[0] / N * V * s);
      points.push_back(pos[1] / (N * job.aspect) * V * s);
      points.push_back(-V * s);
      if (normals) normals->insert(normals->end(), {0.0f, 0.0f, 1.0f});
      if (uvs) uvs->push_back(u), uvs->push_back(v);
    }
}

// The plan's field from the shot's interlace mode.
int32_t FieldOf(const SceneDoc& doc, int32_t s, int32_t f) {
  const int32_t mode = ShotRow(doc, s).Int(SHOT_INTLC, 0);
  switch (mode) {
    case 0:
    case 3: return 0;
    case 1: return f & 1;
    case 2: return (f & 1) ^ 1;
    case 4: return 1;
    default: {
      char line[160];
      std::snprintf(line, sizeof line, "Alembic screen: interlace mode %d is not known; field 0 is used", int(mode));
      LogAndShowError(line);
      return 0;
    }
  }
}

}  // namespace

void AbcScreenGridSolver(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
                         std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs) {
  SolverLensParms parms;
  GetObjLensModel(*job.scene, c, f, parms);
  SolverLensEng eng;
  eng.Setup(parms, job.aspect);
  const double N = 1.0 / std::tan(FovAt(*job.scene, c, f) / 2);
  FillGrid(job, c, f, flat, C, R, V, points, normals, uvs, [&](bool toSource, const double in[2], double out[2]) {
    const Point p(in[0], in[1]);
    const Point q = toSource ? eng.Distort(p, N) : eng.Undistort(p, N);  // taken as it comes
    out[0] = q.x, out[1] = q.y;
    return true;
  });
}

void AbcScreenGridPrep(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
                       std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs) {
  SceneDoc& doc = *job.scene;
  const int32_t s = doc.GetInt(A_OBJECT, c, OBJ_SHOT);
  ShotCacheTable& table = DocShotCacheTable(doc);
  FetchRequest request;
  BuildFetchRequest(request, doc, s, f, BOTH_STAGES);
  std::unique_ptr<PrepWarpPlan> plan(
      MakePrepWarpPlan(request, FieldOf(doc, s, f), ShotReaderWidth(table, s), ShotReaderHeight(table, s), 0));
  FillGrid(job, c, f, flat, C, R, V, points, normals, uvs, [&](bool toSource, const double in[2], double out[2]) {
    return plan->MapPoint(toSource ? WARP_STAGES | WARP_OUT_TO_SRC : WARP_STAGES, in, out) != 0;
  });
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
  std::string camName = TextOf(doc, A_OBJECT, c, OBJ_NAME);
  const int32_t s = doc.GetInt(A_OBJECT, c, OBJ_SHOT);
  const double V = job.scnovr != 0 ? job.scnovr : ScenePFar(doc, job.jobWorldSize) * 0.995;
  int32_t probe = c;
  const bool constant = CamFovConstant(doc, probe) != 0;

  // Which distortion the screen follows; the answer holds for this screen
  // only. Unattended runs get the answers that change nothing.
  bool usePrep = job.usePreprocessor != 0;
  const bool solverDist = Fisheye(ObjectRow(doc, c).Int(OBJ_ADVLENSTYPE, 0)) || !ObjLensIsPlain(doc, c);
  const bool prepDist = Fisheye(ShotRow(doc, s).Int(SHOT_PRELENSTYPE, 0)) || !ShotPreLensIsNull(doc, s);
  std::string text;
  auto format = [&](const char* t) {
    std::vector<char> buf(camName.size() + std::char_traits<char>::length(t) + 1);
    std::snprintf(buf.data(), buf.size(), t, camName.c_str());
    return std::string(buf.data());
  };
  if (solverDist && prepDist) {
    UiMessageBox("Zentrovue",
                 format("%s has distortion in both the solver and image preprocessor. Probably you did a solve "
                        "without removing a prior Dida Davazoro run. This cannot be exported correctly; do some "
                        "Undos to fix the scene.")
                     .c_str(),
                 UIB_OK | UII_WARNING);
  } else if (usePrep && solverDist) {
    const int32_t a = UiMessageBox(
        "Zentrovue",
        format("%s has distortion in the solver, but 'Based on' is set to Image preprocessor. Most likely, you "
               "forgot to run the Dida Davazoro script. Answer YES if that is the case, then discard this export, "
               "run the script, and export again. Answer NO to export the solver distortion, if you are using "
               "overscan renders, and change the 'Based on' setting to avoid this message.")
            .c_str(),
        UIB_YESNO | UII_QUESTION);
    if (a == UIA_NO) usePrep = false;
  } else if (!usePrep && prepDist) {
    const int32_t a = UiMessageBox(
        "Zentrovue",
        format("%s has distortion in the image preprocessor, but 'Based on' is set to solver. Answer YES to export "
               "the image preprocessor distortion. Change the 'Based on' setting to avoid this message.")
            .c_str(),
        UIB_YESNO | UII_QUESTION | UIB_DEFAULT2);  // unattended: No, which changes nothing
    if (a == UIA_YES) usePrep = true;
  }

  bool flat = false;
  if (job.uvScreenMode == 2) {
    flat = true;
  } else if (job.uvScreenMode == 1) {
    const std::string lens = TextOf(doc, A_SHOT, s, SHOT_PRELENSNAME);
    if (!lens.empty())
      if (CaliMap* cali = TheLensCaliCache().GetLensFileCali(lens)) {
        flat = cali->IsImageMap() != 0;
        cali->Release();
      }
  }

  std::string base = camName;
  for (char& ch : base)
    if (ch == '/') ch = '_';
  std::string name = base + "Screen";
  AbcUniqueName(job, name);
  OXform screen(cameraXform, name, 0, XformOp::Scale);
  const double k0 = std::tan(FovAt(doc, c, job.start) / 2);
  const bool animatedLens = usePrep ? ShotPreLensIsAnimated(doc, s) : ObjLensVaries(doc, c) != 0;
  // The zoom goes into scale samples unless the point samples of the chosen
  // animated distortion carry it (an animated lens of the source not chosen
  // would otherwise leave the screen without either).
  if (!constant && (flat || !animatedLens))
    for (int32_t f = job.start; f <= job.end; ++f) {
      const double k = std::tan(FovAt(doc, c, f) / 2) / k0;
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
