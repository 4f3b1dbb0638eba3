// The distortion screen of an FBX camera: a grid below the camera's node
// that fills its view with the shot's images, bent by the image
// preprocessor's or the solver's lens distortion in its geometry or in its
// texture coordinates, scaled with the zoom or animated through a vertex cache.
#include <cmath>
#include <string>
#include <vector>

#include "exchange/exmotion.h"
#include "exchange/exscreen.h"
#include "exchange/filmbox.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/scnattr.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

using namespace zv::fbx;

namespace {

constexpr const char* kWho = "FBX screen";

std::string NameOf(const SceneDoc& doc, int32_t c) { return ObjectRow(doc, c).Name(); }

// The screen point of normalised image position (x, y) at distance D for the
// focal factor f: in front of the camera along its viewing axis, or on the
// negative z axis with fixScreen.
FbxVector4 Place(const FbxExportJob& job, double x, double y, double f, double D) {
  const double H = x * D / f, U = -y * D / (f * job.shotAspect), s = job.scaling;
  if (job.fixScreen) return FbxVector4(s * H, s * U, -s * D, 1);
  return FbxVector4(s * D, s * U, s * H, 1);
}

double FocalAt(const FbxExportJob& job, int32_t c, int32_t f) {
  return 1.0 / std::tan(ScreenFovAt(*job.document, c, f) / 2);
}

void FillScreen(FbxExportJob& job, int32_t c, bool uvScreen, int32_t C, int32_t R, double D, const ScreenMap& map,
                FbxVector4* points, FbxLayerElementUV* diffuse, FbxLayerElementUV* emissive) {
  const double f0 = FocalAt(job, c, job.firstFrame);
  size_t k = 0;
  ScreenGridWalk(job.lmode, uvScreen, C, R, map, [&](double x, double y, double u, double v) {
    points[k++] = Place(job, x, y, f0, D);
    for (FbxLayerElementUV* e : {diffuse, emissive})
      if (e) e->GetDirectArray().Add(FbxVector2(u, v));
  });
}

// Every frame's grid with the distortion in the geometry, through the
// mapping made for that frame.
template <typename Mapping, typename Make>
bool WriteScreenCache(FbxExportJob& job, int32_t c, FbxNode* node, int32_t C, int32_t R, double D, Make make) {
  const int32_t n = (R + 1) * (C + 1);
  return job.WriteCacheFrames(node, n, [&](int32_t fr, std::vector<double>& xyz) {
    const Mapping mapping = make(fr);
    const double f = FocalAt(job, c, fr);
    size_t k = 0;
    ScreenGridWalk(
        job.lmode, false, C, R, [&](bool toSource, const double in[2], double out[2]) {
          return mapping.Map(toSource, in, out);
        },
        [&](double x, double y, double, double) {
          const FbxVector4 p = Place(job, x, y, f, D);
          if (k + 2 < xyz.size()) xyz[k] = p[0], xyz[k + 1] = p[1], xyz[k + 2] = p[2];
          k += 3;
        });
  });
}

void Key(FbxAnimCurve* curve, FbxTime t, double v) {
  const int k = curve->KeyAdd(t);
  curve->KeySet(k, t, float(v), FbxAnimCurveDef::eInterpolationLinear, FbxAnimCurveDef::eTangentAuto);
}

}  // namespace

void FbxExportJob::FillScreenFromPrep(int32_t c, bool uvScreen, int32_t C, int32_t R, double D, FbxVector4* points,
                                      FbxLayerElementUV* diffuse, FbxLayerElementUV* emissive) {
  const ScreenPrepMapping prep(*document, ObjectRow(*document, c).Int(OBJ_SHOT, 0), firstFrame, kWho);
  FillScreen(*this, c, uvScreen, C, R, D,
             [&](bool toSource, const double in[2], double out[2]) { return prep.Map(toSource, in, out); }, points,
             diffuse, emissive);
}

void FbxExportJob::FillScreenFromLens(int32_t c, bool uvScreen, int32_t C, int32_t R, double D, FbxVector4* points,
                                      FbxLayerElementUV* diffuse, FbxLayerElementUV* emissive) {
  // The lens of frame 0 with the field of view of the first frame.
  const ScreenLensMapping lens(*document, c, 0, firstFrame, shotAspect);
  FillScreen(*this, c, uvScreen, C, R, D,
             [&](bool toSource, const double in[2], double out[2]) { return lens.Map(toSource, in, out); }, points,
             diffuse, emissive);
}

bool FbxExportJob::WriteScreenCacheFromPrep(int32_t c, FbxNode* node, int32_t C, int32_t R, double D) {
  SceneDoc& doc = *document;
  const int32_t shot = ObjectRow(doc, c).Int(OBJ_SHOT, 0);
  return WriteScreenCache<ScreenPrepMapping>(*this, c, node, C, R, D,
                                             [&](int32_t fr) { return ScreenPrepMapping(doc, shot, fr, kWho); });
}

bool FbxExportJob::WriteScreenCacheFromLens(int32_t c, FbxNode* node, int32_t C, int32_t R, double D) {
  return WriteScreenCache<ScreenLensMapping>(*this, c, node, C, R, D, [&](int32_t fr) {
    return ScreenLensMapping(*document, c, fr, fr, shotAspect);
  });
}

void FbxExportJob::ExportScreen(int32_t c, FbxNode* cameraNode) {
  SceneDoc& doc = *document;
  const std::string cameraName = NameOf(doc, c), name = cameraName + "Screen";
  const int32_t shot = ObjectRow(doc, c).Int(OBJ_SHOT, 0);
  const int32_t C = std::max(1, screenColumns), R = std::max(1, vgrid);

  FbxNode* node = FbxNode::Create(scene, name.c_str());
  FbxMesh* mesh = FbxMesh::Create(scene, "");
  node->SetNodeAttribute(mesh);
  if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
  FbxLayer* layer = mesh->GetLayer(0);

  const double W = jobWorldSize;
  const double D = relfar != 0 ? 0.995 * relfar * W : 0.995 * ScenePFar(doc, W);

  // Which distortion, and whether it goes into the texture coordinates; the
  // answers hold for this camera's screen only.
  const bool usePrep = ScreenBasedOnPrep(doc, c, usePreprocessor != 0);
  const bool uvScreen = ScreenInTextureCoords(doc, shot, uvScreenMode, kWho);
  const bool animatedLens = usePrep ? ShotPreLensIsAnimated(doc, shot) : ObjLensVaries(doc, c) != 0;

  Transform identity;
  identity.SetIdentity();
  FbxSetNodeXform(*this, identity, node);

  // A zoom scales the screen across the view, unless the cache of the chosen
  // animated distortion carries it.
  int32_t probe = c;
  if (CamFovConstant(doc, probe) == 0 && (uvScreen || !animatedLens)) {
    node->LclScaling.Set(FbxDouble3(1, 1, 1));
    node->LclScaling.GetCurveNode(animLayer, true);
    FbxAnimCurve* across[2];
    // Across the view: y and z for a screen along the viewing axis, x and y
    // for one on the negative z axis.
    const char* axes[2] = {fixScreen ? "X" : "Y", fixScreen ? "Y" : "Z"};
    for (int k = 0; k < 2; ++k) {
      across[k] = node->LclScaling.GetCurve(animLayer, "Lcl Scaling", axes[k], true);
      across[k]->KeyModifyBegin();
    }
    const double t0 = std::tan(ScreenFovAt(doc, c, firstFrame) / 2);
    for (int32_t fr = firstFrame; fr <= lastFrame; ++fr) {
      const double k = std::tan(ScreenFovAt(doc, c, fr) / 2) / t0;
      if (!std::isfinite(k)) continue;
      for (FbxAnimCurve* curve : across) Key(curve, FbxKeyTime(*this, fr), k);
    }
    for (FbxAnimCurve* curve : across) curve->KeyModifyEnd();
  }

  const int32_t n = (R + 1) * (C + 1);
  mesh->InitControlPoints(n);
  FbxVector4* points = mesh->GetControlPoints();
  FbxLayerElementUV* diffuse = FbxLayerElementUV::Create(mesh, (name + "_UVDiff").c_str());
  FbxLayerElementUV* emissive = FbxLayerElementUV::Create(mesh, (name + "_UVEmit").c_str());
  for (FbxLayerElementUV* e : {diffuse, emissive}) {
    e->SetMappingMode(FbxLayerElement::eByControlPoint);
    e->SetReferenceMode(FbxLayerElement::eDirect);
  }
  if (usePrep) FillScreenFromPrep(c, uvScreen, C, R, D, points, diffuse, emissive);
  else FillScreenFromLens(c, uvScreen, C, R, D, points, diffuse, emissive);
  layer->SetUVs(diffuse, FbxLayerElement::eTextureDiffuse);
  layer->SetUVs(emissive, FbxLayerElement::eTextureEmissive);

  for (int32_t i = 1; i <= R; ++i)
    for (int32_t j = 1; j <= C; ++j) {
      const int32_t v = i * (C + 1) + j;
      const int32_t quad[4] = {v - 1, v, v - C - 1, v - C - 2};
      const int32_t tris[6] = {v - 1, v, v - C - 1, v - 1, v - C - 1, v - C - 2};
      const int32_t* corners = doQuad ? quad : tris;
      for (int32_t p = 0; p < (doQuad ? 1 : 2); ++p) {
        mesh->BeginPolygon(-1, -1, -1, false);
        for (int32_t k = 0; k < (doQuad ? 4 : 3); ++k) mesh->AddPolygon(corners[3 * p + k], -1);
        mesh->EndPolygon();
      }
    }
  mesh->BuildMeshEdgeArray();

  // Facing the camera.
  FbxLayerElementNormal* normals = FbxLayerElementNormal::Create(mesh, "");
  normals->SetMappingMode(FbxLayerElement::eByControlPoint);
  normals->SetReferenceMode(FbxLayerElement::eDirect);
  const FbxVector4 facing = fixScreen ? FbxVector4(0, 0, 1, 1) : FbxVector4(-1, 0, 0, 1);
  for (int32_t k = 0; k < n; ++k) normals->GetDirectArray().Add(facing);
  layer->SetNormals(normals);

  cameraNode->AddChild(node);
  node->SetShadingMode(FbxNode::eFullShading);
  FbxSurfacePhong* material = MakeMaterial(node, 0xFFFFFF, 1.0);
  MakeShotTexture(shot, name, material);

  // An animated distortion in the geometry goes into a cache when caches are asked for.
  if (pcmode != -1 && !uvScreen && animatedLens && AttachVertexCache(node)) {
    if (usePrep) WriteScreenCacheFromPrep(c, node, C, R, D);
    else WriteScreenCacheFromLens(c, node, C, R, D);
  }
}
