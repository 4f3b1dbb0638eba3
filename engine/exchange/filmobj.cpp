// FBX export of moving objects and geometric hierarchies: a null node with
// its transform curves, trackers and meshes; hierarchy objects as root, limb
// and effector skeletons; pivot nodes above hierarchy objects.
#include "exchange/filmbox.h"

#include <cmath>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/lights.h"

using namespace zv::fbx;

namespace {

// Red sits in the low byte, then green, then blue; the top byte is ignored and alpha is fixed at
// 1. For example 0x0080FF gives red 1.0, green 128/255 or about 0.502, and blue 0.
FbxColor ColorOf(int32_t packed) {
  return FbxColor((packed & 0xFF) / 255.0, ((packed >> 8) & 0xFF) / 255.0, ((packed >> 16) & 0xFF) / 255.0, 1.0);
}

// Gives the parent's row, or -1 when the stored id is 0. Callers test for >= 0 rather than for a
// particular failure value.
int32_t HierarchyParent(const SceneDoc& doc, int32_t o) {
  const int64_t id = ObjectRow(doc, o).ParentRuid();
  return id == 0 ? -1 : FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID);
}

bool HasChildren(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).ChildCount() > 0; }

}  // namespace

void FbxExportObject(FbxExportJob& job, int32_t o, FbxNode* parent) {
  SceneDoc& doc = *job.document;
  if (ObjectRow(doc, o).Int(OBJ_EXPORTABLE, 0) == 0) return;
  const double worldSize = job.jobWorldSize;
  // The writers called below get the job, not the object's own size, so the job's world size is
  // swapped for the object's here. It has to be put back before returning, or whatever is exported
  // next would inherit it.
  job.jobWorldSize = ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 0.0);
  const std::string name = ObjectRow(doc, o).Name();
  FbxNode* node = FbxNode::Create(job.scene, name.c_str());
  const int32_t color = ObjectRow(doc, o).Int(OBJ_COLOR, 0);
  FbxNull* null = FbxNull::Create(job.scene, name.c_str());
  null->Color.Set(ColorOf(color));
  node->SetNodeAttribute(null);
  FbxExportXformCurves(job, o, node);
  const FbxExportWriters& w = FbxWriters();
  // Each writer is optional, and an unset one just leaves that kind of content out.
  if (w.trackers) w.trackers(job, o, node, job.activeCamera);
  if (w.mesh)
    for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m)
      if (MeshRow(doc, m).Int(MESH_PARENT, 0) == o) w.mesh(job, m, node, job.activeCamera);
  if (w.flex)
    for (int32_t x = 0; x < doc.GetSafeCount(A_FLEX); ++x)
      if (doc.GetInt(A_FLEX, x, FLEX_OBJ) == o) w.flex(job, x, node);
  parent->AddChild(node);
  // FbxExportPivot finds the node through this table, so it can only act on objects that have
  // already been through here. An object that is not exportable returns earlier and leaves its
  // entry untouched.
  if (o >= 0 && o < int32_t(job.objectNodes.size())) job.objectNodes[size_t(o)] = node;
  job.jobWorldSize = worldSize;

  // The four cases: children but no parent gives a root, both give a limb, a parent alone gives an
  // effector, and an object with neither keeps the null. The skeleton takes the null's place as
  // the node's attribute, while the curves and children already on the node stay.
  const bool hasParent = HierarchyParent(doc, o) >= 0, hasChildren = HasChildren(doc, o);
  if (!hasParent && hasChildren) {
    FbxSkeleton* s = FbxSkeleton::Create(job.scene, name.c_str());
    s->SetSkeletonType(FbxSkeleton::eRoot);
    node->SetNodeAttribute(s);
  } else if (hasParent) {
    FbxSkeleton* s = FbxSkeleton::Create(job.scene, name.c_str());
    s->SetSkeletonType(hasChildren ? FbxSkeleton::eLimb : FbxSkeleton::eEffector);
    s->SetLimbNodeColor(ColorOf(color));
    node->SetNodeAttribute(s);
  }
}

void FbxExportPivot(FbxExportJob& job, int32_t o) {
  SceneDoc& doc = *job.document;
  Transform pivot;
  pivot = ObjectRow(doc, o).Value<Transform>(OBJ_PIVOT, DT_XFORM, pivot);
  bool identity = true;
  // Only the diagonal and the translation in row 3 are tested. In a pure rotation each row has
  // unit length, so a diagonal this close to 1 already holds the other terms below about 0.00005.
  for (int k = 0; k < 3; ++k) identity = identity && pivot.m[k][k] >= 0.999999999 && std::fabs(pivot.m[3][k]) < 1e-9;
  if (identity) return;
  FbxNode* node = o >= 0 && o < int32_t(job.objectNodes.size()) ? job.objectNodes[size_t(o)] : nullptr;
  if (!node || !node->GetParent()) return;
  const std::string pivotName = ObjectRow(doc, o).Name() + "Pivot";
  FbxNode* p = FbxNode::Create(job.scene, pivotName.c_str());
  FbxSkeleton* s = FbxSkeleton::Create(job.scene, pivotName.c_str());
  s->SetSkeletonType(FbxSkeleton::eLimb);
  s->SetLimbNodeColor(ColorOf(PrefColor(PREFCOLOR_FILMBOX_PIVOTS)));
  p->SetNodeAttribute(s);
  // Points are row vectors, so the product reads left to right: out of the export axes, through
  // the pivot, and back into them.
  FbxSetNodeXform(job, job.toInternal * pivot * job.toExport, p);
  // The pivot node must be hung on the old parent first. Adding the object's node to the pivot
  // node moves it there, after which GetParent would return the pivot node itself.
  node->GetParent()->AddChild(p);
  p->AddChild(node);
}

void FbxExportExtraPoint(FbxExportJob& job, int32_t e, FbxNode* parent) {
  SceneDoc& doc = *job.document;
  // Only a stored integer 0 suppresses the export; a missing value or one of another type lets the
  // point through.
  if (doc.GetSafeType(A_EXTRA, e, EXTRA_EXPORT) == DT_INT && doc.GetInt(A_EXTRA, e, EXTRA_EXPORT) == 0) return;
  Str name;
  doc.GetString(name, A_EXTRA, e, EXTRA_NAME);
  FbxNode* node = FbxNode::Create(job.scene, name.Text() ? name.Text() : "");
  FbxMarker* marker = FbxMarker::Create(job.scene, name.Text() ? name.Text() : "");
  marker->SetType(FbxMarker::eStandard);
  marker->Look.Set(int(FbxMarker::eHardCross));
  marker->Color.Set(ColorOf(doc.GetSafeType(A_EXTRA, e, EXTRA_COLOR) == DT_INT ? doc.GetInt(A_EXTRA, e, EXTRA_COLOR) : 0));
  // The marker size follows the world size held by the job at the time of the call.
  marker->Size.Set(job.trksiz * job.jobWorldSize * job.scaling);
  marker->ShowLabel.Set(true);
  node->SetNodeAttribute(marker);
  Vector p;
  if (doc.GetSafeType(A_EXTRA, e, EXTRA_POS) == DT_VEC) doc.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, e, EXTRA_POS);
  Transform t;
  t.SetRow(3, p);
  // The position travels as a translation row so that the matrix product converts its axes;
  // scaling is applied afterwards, so a converted (1, 2, 3) at scaling 10 is written as (10, 20,
  // 30).
  const Vector at = (t * job.toExport).Origin();
  node->LclTranslation.Set(FbxDouble3(at.x * job.scaling, at.y * job.scaling, at.z * job.scaling));
  static const int kOrder[4] = {eEulerZXY, eEulerXYZ, eEulerZYX, eEulerYXZ};
  // An index outside 0 to 3 falls back to entry 1, eEulerXYZ.
  node->RotationOrder.Set(kOrder[job.fbxRotOrder >= 0 && job.fbxRotOrder < 4 ? job.fbxRotOrder : 1]);
  parent->AddChild(node);
}

void FbxExportLight(FbxExportJob& job, int32_t l, FbxNode* parent) {
  SceneDoc& doc = *job.document;
  if (doc.GetSafeType(A_LITE, l, LITE_EXPORTABLE) == DT_INT && doc.GetInt(A_LITE, l, LITE_EXPORTABLE) == 0) return;
  LiteAxs lights(doc);
  Str name;
  doc.GetString(name, A_LITE, l, LITE_NAME);
  FbxNode* node = FbxNode::Create(job.scene, name.Text() ? name.Text() : "");
  FbxLight* light = FbxLight::Create(job.scene, name.Text() ? name.Text() : "");
  // Kinds other than directional are written as point lights.
  const bool directional = doc.GetSafeType(A_LITE, l, LITE_KIND) == DT_INT && doc.GetInt(A_LITE, l, LITE_KIND) == 1;
  light->LightType.Set(int(directional ? FbxLight::eDirectional : FbxLight::ePoint));
  // Unlike the export flag above, a missing value here counts as off.
  light->CastLight.Set(doc.GetSafeType(A_LITE, l, LITE_SHOWN) == DT_INT && doc.GetInt(A_LITE, l, LITE_SHOWN) != 0);
  light->CastShadows.Set(true);
  light->Color.Set(ColorOf(doc.GetSafeType(A_LITE, l, LITE_COLOR) == DT_INT ? doc.GetInt(A_LITE, l, LITE_COLOR) : 0));
  node->SetNodeAttribute(light);
  // The light is placed once, from its transform at the first frame.
  FbxSetNodeXform(job, job.toInternal * lights.GetLightXform(l, job.firstFrame) * job.toExport, node);
  parent->AddChild(node);
  if (lights.IsLightColorAnimated(l)) FbxExportKeyedColor(job, light->Color, A_LITE, l, LITE_ILLUMR);
}

void FbxExportFlex(FbxExportJob& job, int32_t x, FbxNode* parent) {
  SceneDoc& doc = *job.document;
  if (doc.GetSafeType(A_FLEX, x, FLEX_EXPORT) == DT_INT && doc.GetInt(A_FLEX, x, FLEX_EXPORT) == 0) return;
  Str name;
  doc.GetString(name, A_FLEX, x, FLEX_NAME);
  FbxNode* node = FbxNode::Create(job.scene, name.Text() ? name.Text() : "");
  FbxLine* line = FbxLine::Create(job.scene, name.Text() ? name.Text() : "");
  node->SetNodeAttribute(line);
  // The solved shape when there is one, else the placed points.
  auto count = [&](int32_t a) { return doc.GetSafeType(A_FLEX, x, a) == DT_LIS ? doc.GetCount(A_FLEX, x, a) : 0; };
  // An attribute that is not a list counts as 0 points. If both are empty, n is 0 and a line
  // without points is still added to the parent.
  const int32_t attr = count(FLEX_WAY) > 0 ? FLEX_WAY : FLEX_SEED;
  const int32_t n = count(attr);
  line->InitControlPoints(n);
  line->SetIndexArraySize(n);
  for (int32_t k = 0; k < n; ++k) {
    Vector v;
    doc.GetValue(DT_VEC, &v, sizeof v, A_FLEX, x, attr, k);
    Transform t;
    t.SetRow(3, v);
    const Vector p = (t * job.toExport).Origin();
    line->SetControlPointAt(FbxVector4(job.scaling * p.x, job.scaling * p.y, job.scaling * p.z, 1), k);
    // The last argument marks the end of a line, so setting it only at n - 1 joins all points into
    // one open curve; with four points that is k = 3.
    line->SetPointIndexAt(k, k, k == n - 1);
  }
  line->ComputeBBox();
  int32_t color = doc.GetSafeType(A_FLEX, x, FLEX_COLOR) == DT_INT ? doc.GetInt(A_FLEX, x, FLEX_COLOR) : 0;
  // This one stored value selects the preference color; any other, including the 0 used when none
  // is stored, is written as it is.
  if (color == 0x818283) color = PrefColor(PREFCOLOR_FLEX_3D_CURVE);
  line->Color.Set(ColorOf(color));
  line->Renderable.Set(true);
  // A hidden flex, or one with no stored flag, is still exported, but its node is invisible.
  node->SetVisibility(doc.GetSafeType(A_FLEX, x, FLEX_SHOW) == DT_INT && doc.GetInt(A_FLEX, x, FLEX_SHOW) != 0);
  parent->AddChild(node);
}
