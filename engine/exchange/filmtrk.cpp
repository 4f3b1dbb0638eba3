// FBX export of solved trackers: one group node per camera or moving object,
// a marker, null or chisel-mesh node per tracker, with translation curves for
// trackers that move or that the camera's anamorphic distance shifts; and the
// chisel mesh, made once per export and shared by every chisel tracker.
#include <cmath>
#include <string>

#include "exchange/exgeom.h"
#include "exchange/exmotion.h"
#include "exchange/filmbox.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

using namespace zv::fbx;

namespace {

// The red channel sits in the low byte and bits above 24 are ignored: 0xFF8000 gives red 0, green
// 128/255 and blue 1.
FbxDouble3 Rgb(int32_t c) {
  return FbxDouble3((c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0);
}
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Adds one linear, unweighted key. The curve must be between KeyModifyBegin and KeyModifyEnd, as
// FbxExportTrackers arranges. The value is narrowed to float here.
void Key(FbxAnimCurve* c, FbxTime t, double v) {
  const int k = c->KeyAdd(t);
  c->KeySet(k, t, float(v), FbxAnimCurveDef::eInterpolationLinear, FbxAnimCurveDef::eTangentAuto, 0.0f, 0.0f,
            FbxAnimCurveDef::eWeightedNone, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f);
}

// The marker looks by name, in the kit's look order.
int LookOf(const std::string& marker) {
  // The position in this list is the value passed to Look.Set, so "Sphere" gives 3; reordering the
  // names would change the exported look.
  static const char* kLooks[] = {"Cube", "Hard Cross", "Light Cross", "Sphere", "Capsule", "Box",
                                 "Bone", "Circle",     "Square",      "Stick",  "None"};
  for (int k = 0; k < int(sizeof kLooks / sizeof kLooks[0]); ++k)
    if (marker == kLooks[k]) return k;
  return -1;
}

// The chisel's corners: the tip at the tracker and the square base 3a above it.
void Corners(const FbxExportJob& job, Vector q[5]) { ChiselCorners(job.trksiz * job.jobWorldSize, q); }

// Builds the chisel from its corner list and polygon sizes.
void MakeChisel(FbxExportJob& job, const int* corners, int count, const int* sizes, int polygons) {
  // Indexed by chisel corner, not by control point: the tip maps to the middle of the texture and
  // the four base corners to its corners.
  static const double kUV[5][2] = {{0.5, 0.5}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
  Vector q[5];
  Corners(job, q);
  FbxMesh* mesh = FbxMesh::Create(job.scene, "Chisel");
  if (mesh->GetLayerCount() == 0) mesh->CreateLayer();
  FbxLayer* layer = mesh->GetLayer(0);
  // Each polygon corner gets a control point of its own, even where corners coincide. That is what
  // lets normals mapped by control point stay flat per face.
  mesh->InitControlPoints(count);
  FbxVector4* cp = mesh->GetControlPoints();
  for (int i = 0; i < count; ++i) {
    // The same axis change and scaling as the tracker translations get, so the mesh and the nodes
    // that carry it agree in size and orientation.
    const Vector p = (q[corners[i]] * job.toExport) * job.scaling;
    cp[i] = FbxVector4(p.x, p.y, p.z, 1.0);
  }
  FbxLayerElementUV* diff = FbxLayerElementUV::Create(mesh, "Chisel_UVDiff");
  FbxLayerElementUV* emit = FbxLayerElementUV::Create(mesh, "Chisel_UVEmit");
  for (FbxLayerElementUV* e : {diff, emit}) {
    e->SetMappingMode(FbxLayerElement::eByControlPoint);
    e->SetReferenceMode(FbxLayerElement::eDirect);
  }
  int next = 0;
  for (int p = 0; p < polygons; ++p) {
    mesh->BeginPolygon(-1, -1, -1, false);
    // Polygons take the control points in sequence, so the sizes must add up to count.
    for (int k = 0; k < sizes[p]; ++k) mesh->AddPolygon(next++, -1);
    mesh->EndPolygon();
  }
  mesh->BuildMeshEdgeArray();
  for (int i = 0; i < count; ++i)
    for (FbxLayerElementUV* e : {diff, emit}) e->GetDirectArray().Add(FbxVector2(kUV[corners[i]][0], kUV[corners[i]][1]));
  layer->SetUVs(diff, FbxLayerElement::eTextureDiffuse);
  layer->SetUVs(emit, FbxLayerElement::eTextureEmissive);
  FbxLayerElementNormal* normals = FbxLayerElementNormal::Create(mesh, "");
  normals->SetMappingMode(FbxLayerElement::eByControlPoint);
  normals->SetReferenceMode(FbxLayerElement::eDirect);
  next = 0;
  for (int p = 0; p < polygons; ++p) {
    // The face normal is the cross product of two edges from the polygon's first corner. Only
    // three corners are used, so a quad must be flat, and the winding decides which way the normal
    // points.
    const FbxVector4 &a = cp[next], &b = cp[next + 1], &c = cp[next + 2];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A face without area keeps a zero normal instead of being divided by zero.
    if (len > 0)
      for (double& x : n) x /= len;
    for (int k = 0; k < sizes[p]; ++k, ++next) normals->GetDirectArray().Add(FbxVector4(n[0], n[1], n[2], 1.0));
  }
  layer->SetNormals(normals);
  job.chiselMesh = mesh;
}

}  // namespace

void FbxMakeChiselQuad(FbxExportJob& job) {
  // Four triangles from the tip, then the base as one quad wound 4, 3, 2, 1: 4 * 3 + 4 = 16
  // corners.
  static const int kCorners[16] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 4, 3, 2, 1};
  static const int kSizes[5] = {3, 3, 3, 3, 4};
  MakeChisel(job, kCorners, 16, kSizes, 5);
}

void FbxMakeChiselTris(FbxExportJob& job) {
  // Six triangles need 18 corners from kChiselTris.
  static const int kSizes[6] = {3, 3, 3, 3, 3, 3};
  MakeChisel(job, kChiselTris, 18, kSizes, 6);
}

// Does nothing for an object without a tracker list or without an exportable, solved tracker.
// Otherwise it fills the group completely before hanging it under the parent.
void FbxExportTrackers(FbxExportJob& job, int32_t o, FbxNode* parent, int32_t activeCamera) {
  SceneDoc& doc = *job.document;
  if (!job.exportTrackers || !parent || o < 0 || o >= TableRows(doc, A_OBJECT)) return;
  if (ObjectRow(doc, o).Type(OBJ_TRACKERS) != DT_LIS) return;
  const int32_t nTrk = TableRows(doc, A_TRACKER), listed = ObjectRow(doc, o).TrackerCount();
  // The range test comes first because the index is read from the object's list and is used to
  // address a tracker row.
  auto wanted = [&](int32_t t) {
    return t >= 0 && t < nTrk && TrackerRow(doc, t).Exportable() &&
           TrackerRow(doc, t).SolvedState() != 0;
  };
  // Looked up before anything is created, so that an object with nothing to export leaves no empty
  // group in the scene.
  bool any = false;
  for (int32_t i = 0; i < listed && !any; ++i) any = wanted(ObjectRow(doc, o).Tracker(i));
  if (!any) return;

  // An object that is its own parent is treated as a camera; its trackers are handled in world
  // space below.
  const bool camera = ObjectRow(doc, o).Int(OBJ_PARENT, 0) == o;
  FbxNode* group = FbxNode::Create(job.scene, (ExportTextOf(doc, A_OBJECT, o, OBJ_NAME) + "Trackers").c_str());
  group->SetNodeAttribute(FbxNull::Create(job.scene, ""));
  const bool anaDist = job.fixAD != 0 && activeCamera >= 0 && activeCamera < TableRows(doc, A_OBJECT) &&
                       ObjAnaDistState(doc, activeCamera) != 0;
  TrkAxs& trk = Trk(doc);
  const int look = LookOf(job.marker);

  for (int32_t i = 0; i < listed; ++i) {
    const int32_t t = ObjectRow(doc, o).Tracker(i);
    if (!wanted(t)) continue;
    FbxNode* node = FbxNode::Create(job.scene, ExportTextOf(doc, A_TRACKER, t, TRACKER_NAME).c_str());
    const int32_t colour = trk.GetTrkColor(t);
    const bool lit = trk.IsTrkIlluminated(t);
    if (job.marker == "Chisel") {
      // Built when the first chisel tracker needs it. The mesh is shared, but the material belongs
      // to the node, so trackers keep their own colours.
      if (!job.chiselMesh) {
        if (job.doQuad) FbxMakeChiselQuad(job);
        else FbxMakeChiselTris(job);
      }
      node->SetNodeAttribute(job.chiselMesh);
      FbxSurfacePhong* mat = job.MakeMaterial(node, colour, 1.0);
      if (lit) FbxExportKeyedColor(job, mat->Diffuse, A_TRACKER, t, TRACKER_ILLUM);
    } else if (job.marker == "Null") {
      node->SetNodeAttribute(FbxNull::Create(job.scene, ""));
    } else {
      FbxMarker* mk = FbxMarker::Create(job.scene, "");
      mk->SetType(FbxMarker::eStandard);
      // An unknown marker name leaves the look the marker was created with.
      if (look >= 0) mk->Look.Set(look);
      mk->Color.Set(Rgb(colour));
      mk->Size.Set(job.trksiz * job.jobWorldSize * job.scaling);
      mk->ShowLabel.Set(true);
      node->SetNodeAttribute(mk);
      if (lit) FbxExportKeyedColor(job, mk->Color, A_TRACKER, t, TRACKER_ILLUM);
    }

    Vector P = TrackerRow(doc, t).SolvedPos();
    if (!Finite(P)) P = Vector();
    const Vector p0 = (P * job.toExport) * job.scaling;
    // Must precede the translation, so that the position set next is the one that stays.
    FbxSetNodeXform(job, Transform(), node);  // the rotation order
    node->LclTranslation.Set(FbxDouble3(p0.x, p0.y, p0.z));

    const bool shifted = anaDist && !trk.IsTrkFar(t);
    // A moving object's tracker gets curves only when distortion shifts it; a camera's tracker
    // also when its own position is animated.
    if ((camera && TrkPosAnimated(doc, t) == 1) || shifted) {
      node->LclTranslation.GetCurveNode(job.animLayer, true);
      static const char* kChannel[3] = {"X", "Y", "Z"};
      FbxAnimCurve* c[3];
      for (int k = 0; k < 3; ++k) {
        c[k] = node->LclTranslation.GetCurve(job.animLayer, "Lcl Translation", kChannel[k], true);
        c[k]->KeyModifyBegin();
      }
      for (int32_t f = job.firstFrame; f <= job.lastFrame; ++f) {
        Vector pf = P;
        // A frame without a solved position gets no key, so the linear curve bridges the gap
        // between its neighbours.
        if (camera && !trk.GetTrkSolvedWorld(t, f, pf)) continue;
        if (shifted) {
          if (camera) {
            // The input is copied because pf is also the output of the call.
            const Vector w = pf;
            ApplyObjAnaDist(doc, pf, activeCamera, f, w);
          } else {
            // The tracker's position is relative to its object, while the shift applies in world
            // space. The point is taken to the world with this frame's transform, shifted, and
            // brought back with the inverse.
            KeyedTransform kt;
            GetObjTransform(doc, o, f, kt, 2);
            const Vector w = pf * kt.xf;
            Vector shiftedW;
            ApplyObjAnaDist(doc, shiftedW, activeCamera, f, w);
            pf = shiftedW * Transform::Inverse(kt.xf);
          }
        }
        const Vector e = (pf * job.toExport) * job.scaling;
        if (!Finite(e)) continue;
        const FbxTime time = FbxKeyTime(job, f);
        Key(c[0], time, e.x);
        Key(c[1], time, e.y);
        Key(c[2], time, e.z);
      }
      for (FbxAnimCurve* k : c) k->KeyModifyEnd();
    }
    group->AddChild(node);
    node->SetVisibility(TrackerRow(doc, t).Shown());
  }
  parent->AddChild(group);
}
