/*
 * Turns the scene into an FBX file: ExportFBX fills a job from the scene and the option letters,
 * and FbxExportScene builds the SDK's scene from it and writes that out. The job is the shared
 * state. FbxWriteDocInfo sets its frame range, rate and shift from the active object's shot, and
 * FbxExportCamera sets them again for the camera it writes, so curves must be written while the
 * job still holds their shot. Nodes start under the root and are moved under their hierarchy
 * parents afterwards. Trackers, meshes, lights and the like go through the function table of
 * FbxWriters.
 */
#include "exchange/filmbox.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

#include "exchange/exmotion.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/scnattr.h"
#include "scene/upgrade.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "solver/handed.h"

using namespace zv::fbx;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegPerRad = 57.29577951308232;
constexpr const char* kVendor = "Zentrovue Software";

FbxIOSettings* gSettings = nullptr;

// Node "RotationOrder" of each fbxRotOrder (ZXY, XYZ, ZYX, YXZ).
int NodeRotationOrder(int32_t order) {
  static const int kOrder[4] = {eEulerZXY, eEulerXYZ, eEulerZYX, eEulerYXZ};
  // ExportFBX refuses orders outside 0 to 3 before it gets here; a job filled in another way falls
  // back to XYZ instead of reading past the table.
  return kOrder[order >= 0 && order < 4 ? order : 1];
}

// One NaN or infinity anywhere rejects the whole transform, so that no such number reaches a node
// or a curve.
bool Finite(const Transform& t) {
  for (auto& r : t.m)
    for (double v : r)
      if (!std::isfinite(v)) return false;
  return true;
}

Vector Degrees(const Vector& v) { return Vector(v.x * kDegPerRad, v.y * kDegPerRad, v.z * kDegPerRad); }

// The object's pose at f, relative to its hierarchy parent (with the pivot
// when pivots are exported); answers the object's valid flag, 0 at a frame
// its solve left unsolved.
int32_t NodePose(const FbxExportJob& job, int32_t o, int32_t parent, const Transform& pivot, int32_t f,
                 Transform& out) {
  KeyedTransform kt;
  ExportPoseAt(*job.document, o, f, kt);
  out = kt.xf;
  // Transforms act on row vectors, so the world pose is local times parent and the local pose is
  // world times the parent's inverse. A child at x = 12 under an unrotated parent at x = 10 gets x
  // = 2; with a pivot at x = 1 in mode 2 it gets x = 1.
  if (parent >= 0) {
    KeyedTransform pt;
    GetObjTransform(*job.document, parent, f, pt, 2);
    Transform tp = pt.xf;
    if (job.pcmode == 2) tp = pivot * tp;
    out = out * Transform::Inverse(tp);
  }
  // Only the child's own flag is answered; the parent's is not looked at.
  return kt.valid;
}

int32_t HierarchyParentRow(const SceneDb& db, int32_t o) {
  // An id of 0 means no parent. Callers take any negative row as "no parent", so the answer must
  // be tested before it is used as an index.
  const int64_t id = ObjectRow(db, o).LongId(OBJ_PARENTRUID);
  return id == 0 ? -1 : FindRowByRuid(db, id, A_OBJECT, OBJ_RUID);
}

// Linear keys make a curve pass straight from sample to sample, without overshoot between frames.
// The callers here bracket their calls with KeyModifyBegin and KeyModifyEnd.
void Key(FbxAnimCurve* c, FbxTime t, double v) {
  const int k = c->KeyAdd(t);
  c->KeySet(k, t, float(v), FbxAnimCurveDef::eInterpolationLinear, FbxAnimCurveDef::eTangentAuto, 0.0f, 0.0f,
            FbxAnimCurveDef::eWeightedNone, 1.0f / 3.0f, 1.0f / 3.0f, 0.0f, 0.0f);
}

FbxTime::EMode TimeModeOf(double rate) {
  // A rate within 0.001 of a standard one gets that mode. Any other becomes eCustom, which says
  // nothing about the rate itself, so the callers also pass the rate to SetGlobalTimeMode.
  FbxTime::EMode m = FbxTime::ConvertFrameRateToTimeMode(rate, 0.001);
  return m == FbxTime::eDefaultMode ? FbxTime::eCustom : m;
}

}  // namespace

namespace {

// The writer table holds plain functions, so this and the next one wrap the job's member
// functions.
void MeshWriter(FbxExportJob& job, int32_t mesh, FbxNode* parent, int32_t activeCamera) {
  job.ExportMesh(mesh, parent, activeCamera);
}
FbxTexture* PlateWriter(FbxExportJob& job, int32_t camera) {
  return job.MakeShotTexture(ObjectRow(*job.document, camera).Shot(),
                             ObjectRow(*job.document, camera).Name() + "Plate", nullptr);
}

}  // namespace

FbxExportWriters& FbxWriters() {
  // Filled once, on the first call, and then shared by all exports in the process. The reference
  // is writable: a replaced entry serves later exports too, and a null entry leaves that kind of
  // item out, since the entries are tested before use.
  static FbxExportWriters w = [] {
    FbxExportWriters d;
    d.trackers = FbxExportTrackers;
    d.object = FbxExportObject;
    d.pivot = FbxExportPivot;
    d.extraPoint = FbxExportExtraPoint;
    d.light = FbxExportLight;
    d.skin = FbxExportSkin;
    d.flex = FbxExportFlex;
    d.mesh = MeshWriter;
    d.plate = PlateWriter;
    d.screen = [](FbxExportJob& job, int32_t camera, FbxNode* node) { job.ExportScreen(camera, node); };
    return d;
  }();
  return w;
}

// ---------------------------------------------------------------- job and options

FbxExportJob::~FbxExportJob() {
  // Both pointers are null when the export stopped before making them. The exporter goes first, as
  // it works on the scene.
  if (exporter) exporter->Destroy();
  if (scene) scene->Destroy(false);
}

void FbxExportJob::Init(FbxExportJob& job, SceneDoc& document) {
  job.document = &document;
  const int32_t n = TableRows(document, A_OBJECT);
  int32_t active = document.activeObject;
  // A stale active index falls back to row 0, and an empty object table skips the root lookup,
  // which would have no row to read.
  if (active < 0 || active >= n) active = 0;
  job.activeCamera = n > 0 ? GetObjRoot(document, active) : 0;
  GetAxisXforms(document, &job.toInternal, &job.toExport, 1);
}

void FbxApplyOptions(FbxExportJob& job, const char* options) {
  // Letters act in the order of the string, so a later one overrides an earlier one. Letters
  // handled with ++ count instead: "ff" raises fov by two. Text that is no number reads as 0.
  ForEachExportOption(options, [&](char c, const std::string& pending) {
    auto integer = [&] { return std::atoi(pending.c_str()); };
    auto real = [&] { return std::atof(pending.c_str()); };
    switch (c) {
      case 'B': job.workArea = integer(); break;
      case 'b': job.userStart = integer(); break;
      case 'C': job.setPlanes = 1; break;
      case 'c': job.relfar = real(); break;
      case 'D': job.fixAD = integer(); break;
      case 'e': job.embed = 1; break;
      case 'F': job.format = pending; break;
      case 'f': ++job.fov; break;
      case 'G': job.uvScreenMode = integer(); break;
      case 'g': job.usePreprocessor = integer(); break;
      case 'H': {
        // A turn about the Y axis by h degrees: at 90, row 0 becomes (0, 0, -1) and row 2 becomes
        // (1, 0, 0). Only camera nodes take it up, in FbxNodeBase.
        const double h = real() * kPi / 180.0;
        job.camhack.SetIdentity();
        job.camhack.SetRow(0, Vector(std::cos(h), 0, -std::sin(h)));
        job.camhack.SetRow(1, Vector(0, 1, 0));
        job.camhack.SetRow(2, Vector(std::sin(h), 0, std::cos(h)));
        break;
      }
      case 'L': job.lmode = integer(); break;
      case 'M': job.makeVertUniq = 1; break;
      case 'm': job.marker = pending; break;
      case 'o': job.useOriginals = 1; break;
      case 'P': job.password = pending; break;
      // The option counts from 1 and the field from 0: "$3;p" gives pcmode 2, the mode that
      // exports pivots and skins.
      case 'p': job.pcmode = integer() - 1; break;
      case 'q': ++job.doQuad; break;
      case 'R': job.fbxRotOrder = integer(); break;
      case 'r': job.faceResolution = integer(); break;
      case 'S': ++job.doScreen; break;
      case 's': job.scaling = real(); break;
      case 'T': ++job.exportTrackers; break;
      case 't': job.optionT = integer(); break;
      case 'u': job.units = pending; break;
      case 'V': job.fbxyear = pending; break;
      case 'v': job.vgrid = integer(); break;
      case 'w': job.which = integer(); break;
      case 'x': job.fixScreen = 1; break;
      case 'z': job.trksiz = real(); break;
      case 'a': ++job.doAlphaTrans; break;
      default: break;  // not an option letter: skipped
    }
  });
}

int32_t ExportFBX(SceneDoc& document, const char* path, const char* options, std::string* reason) {
  FbxExportJob job;
  FbxExportJob::Init(job, document);
  FbxApplyOptions(job, options);
  // Refused before any SDK object or file is made, so there is nothing to undo.
  if (job.fbxRotOrder < 0 || job.fbxRotOrder > 3) {
    if (reason) *reason = "rotation order " + std::to_string(job.fbxRotOrder) + " is not one of 0 to 3";
    return 0;
  }
  const int32_t written = FbxExportScene(job, path);
  // The status must be read now, while the job still owns the exporter; its destructor destroys it
  // on return. Without an exporter or an error in it, the general text is used.
  if (!written && reason) {
    if (job.exporter && job.exporter->GetStatus().Error())
      *reason = job.exporter->GetStatus().GetErrorString();
    else
      *reason = "the FBX writer could not start";
  }
  return written;
}

// ---------------------------------------------------------------- time line

int32_t FbxFrameShift(FbxExportJob& job, int32_t shot) {
  SceneDoc& doc = *job.document;
  // The shift is added to a shot frame to get its file frame. With a start of 10 and userStart 1,
  // mode 0 gives -9, so frame 10 lands on 1; mode 1 gives 1, so it lands on 11. Mode 2 adds the
  // first number of the image files, and acts like mode 1 when the start frame has no file name.
  const int32_t start = ShotRow(doc, shot).Start();
  if (job.workArea == 2) {
    ShotCacheTable& t = DocShotCacheTable(doc);
    Str name;
    if (ShotFrameFileName(t, shot, start, name)) return ShotReaderFirstNumber(t, shot);
    return job.userStart;
  }
  if (job.workArea == 1) return job.userStart;
  return job.userStart - start;
}

FbxTime FbxKeyTime(const FbxExportJob& job, int32_t f) {
  FbxTime t;
  // Depends on the job's current shift and time mode, so the same f gives another time once
  // FbxExportCamera has moved on to a camera with other values.
  t.SetFrame(int64_t(f) + job.frameShift, FbxTime::EMode(job.timeMode));
  return t;
}

void FbxWriteDocInfo(FbxExportJob& job) {
  SceneDoc& doc = *job.document;
  FbxDocumentInfo* info = FbxDocumentInfo::Create(job.scene, "SceneInfo");
  info->Original_ApplicationVendor.Set(kVendor);
  info->Original_ApplicationName.Set("Zentrovue");
  info->Original_ApplicationVersion.Set(std::to_string(kProgramVersionNumber));
  info->Original_FileName.Set(doc.file_name.Text() ? doc.file_name.Text() : "");
  info->Original_DateTime_GMT.Set(FbxDateTime::currentDateTimeGMT().toString());
  job.scene->SetDocumentInfo(info);

  const int32_t n = TableRows(doc, A_OBJECT);
  int32_t active = doc.activeObject;
  if (active < 0 || active >= n) active = 0;
  const int32_t shot = n > 0 ? ObjectRow(doc, active).Int(OBJ_SHOT, 0) : 0;
  job.frameRate = ShotRow(doc, shot).Rate();
  job.timeMode = TimeModeOf(job.frameRate);
  // The global mode has to be set before the first FbxKeyTime below, because a custom mode takes
  // its rate from here.
  FbxTime::SetGlobalTimeMode(FbxTime::EMode(job.timeMode), job.frameRate);
  FbxGlobalSettings& gs = job.scene->GetGlobalSettings();
  gs.SetCustomFrameRate(job.frameRate);
  gs.SetTimeMode(FbxTime::EMode(job.timeMode));

  job.firstFrame = ShotRow(doc, shot).Start();
  // The time line ends one frame past the shot: a shot of 0 to 99 gives a span of 0 to 100.
  // FbxExportCamera later sets lastFrame to the end itself for its keys.
  job.lastFrame = ShotRow(doc, shot).End() + 1;
  job.shotRate = job.frameRate;
  job.frameShift = FbxFrameShift(job, shot);
  const FbxTimeSpan span(FbxKeyTime(job, job.firstFrame), FbxKeyTime(job, job.lastFrame));
  gs.SetTimelineDefaultTimeSpan(span);
  job.animStack->SetLocalTimeSpan(span);
  job.animStack->SetReferenceTimeSpan(span);
  gs.SetAmbientColor(FbxColor(0.2, 0.2, 0.2, 1));
  if (n > 0) {
    // The camera is named, not linked. OBJ_PARENT of an object is its camera's row, and a camera's
    // is its own row, so this works for both.
    gs.SetDefaultCamera(ObjectRow(doc, ObjectRow(doc, active).Int(OBJ_PARENT, 0)).Name().c_str());
  }
  static const struct {
    const char* name;
    const FbxSystemUnit* unit;
  } kUnits[] = {{"mm", &FbxSystemUnit::mm},     {"cm", &FbxSystemUnit::cm},     {"dm", &FbxSystemUnit::dm},
                {"m", &FbxSystemUnit::m},       {"km", &FbxSystemUnit::km},     {"in", &FbxSystemUnit::Inch},
                {"ft", &FbxSystemUnit::Foot},   {"yd", &FbxSystemUnit::Yard},   {"mi", &FbxSystemUnit::Mile}};
  // Every file states its unit; without one of these a scene unit is a metre,
  // so that readers keep the scene's sizes.
  const FbxSystemUnit* unit = &FbxSystemUnit::m;
  for (const auto& u : kUnits)
    if (job.units == u.name) unit = u.unit;
  // These calls only state the unit and convert nothing; sizes change through job.scaling alone.
  gs.SetOriginalSystemUnit(*unit);
  gs.SetSystemUnit(*unit);
}

// ---------------------------------------------------------------- scene writer

bool FbxCameraSelected(const FbxExportJob& job, int32_t camera) {
  // 0 selects the active camera, 1 the cameras whose rate matches job.frameRate, other values all
  // of them. At 24 frames per second, a 23.976 camera differs by 0.024 and is left out.
  // FbxWriteDocInfo must have set frameRate before.
  if (job.which == 0) return camera == job.activeCamera;
  if (job.which != 1) return true;
  const SceneDoc& doc = *job.document;
  const double rate = ShotRow(doc, ObjectRow(doc, camera).Int(OBJ_SHOT, 0)).Rate();
  return std::fabs(rate - job.frameRate) <= 1e-4;
}

int32_t FbxExportScene(FbxExportJob& job, const char* path) {
  SceneDoc& doc = *job.document;
  job.outputPath = path ? path : "";
  FbxManager* manager = FbxManager::Create();
  if (!manager) return 0;
  if (!gSettings) {
    gSettings = FbxIOSettings::Create(manager, "IOSRoot");
    if (!gSettings) return 0;
    manager->SetIOSettings(gSettings);
  }
  job.exporter = FbxExporter::Create(manager, "");
  FbxIOPluginRegistry* reg = manager->GetIOPluginRegistry();
  // The native format is the default, so an empty or unknown description still writes a file. A
  // description must match in full to be chosen.
  int formatIndex = reg->GetNativeWriterFormat();
  for (int k = 0; k < reg->GetWriterFormatCount(); ++k) {
    const char* d = reg->GetWriterFormatDescription(k);
    if (d && job.format == d) formatIndex = k;
  }
  // For DXF both axis conversions are dropped, which must happen before the first node is made,
  // because node poses are built from them.
  if (job.format.find("*.dxf") != std::string::npos) {
    job.toExport.SetIdentity();
    job.toInternal.SetIdentity();
  }
  // The settings object is kept between exports, so these values are written either way; otherwise
  // a password from one export would stay enabled in the next.
  gSettings->SetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", job.embed != 0);
  if (!job.password.empty()) {
    gSettings->SetStringProp("Export|AdvOptGrp|Fbx|Password", job.password.c_str());
    gSettings->SetBoolProp("Export|AdvOptGrp|Fbx|Password_Enable", true);
  } else {
    gSettings->SetBoolProp("Export|AdvOptGrp|Fbx|Password_Enable", false);
  }
  if (!job.exporter->Initialize(job.outputPath.c_str(), formatIndex, gSettings)) return 0;
  int year = 0;
  if (!job.fbxyear.empty()) {
    job.exporter->SetFileExportVersion(job.fbxyear.c_str(), 0);
    // The year is taken from characters 3 to 6: "FBX202000" gives 2020. The length test keeps
    // substr from throwing on a shorter text, which leaves the year at 0.
    if (job.fbxyear.size() >= 4) year = std::atoi(job.fbxyear.substr(3, 4).c_str());
  }
  if (job.fbxyear.empty() || year >= 2020) FbxTime::SetTimeCodeDefinition(0);

  job.scene = FbxScene::Create(manager, "Zentrovue Scene");
  job.rootNode = job.scene->GetRootNode();
  job.animStack = FbxAnimStack::Create(job.scene, "Take 001");
  job.animLayer = FbxAnimLayer::Create(job.scene, "Base Layer");
  job.animStack->AddMember(job.animLayer);
  job.scene->ActiveAnimStackName.Set("Take 001");
  // Needs the animation stack made above, on which it sets the time span, and must come before
  // FbxCameraSelected, which compares with its frame rate.
  FbxWriteDocInfo(job);

  const int32_t nObj = TableRows(doc, A_OBJECT);
  // Entries stay null for rows that get no node; the passes below test for that before they link
  // or skin anything.
  job.objectNodes.assign(size_t(nObj), nullptr);
  job.meshNodes.assign(size_t(TableRows(doc, A_MESH)), nullptr);
  const FbxExportWriters& w = FbxWriters();

  // A camera is an object that is its own parent. Its objects follow it at once, while the job
  // still holds the frame range and rate of its shot; a separate pass would key them over the last
  // camera's range.
  for (int32_t i = 0; i < nObj; ++i) {
    if (ObjectRow(doc, i).Int(OBJ_PARENT, 0) != i || !FbxCameraSelected(job, i)) continue;
    FbxExportCamera(job, i, job.rootNode);
    for (int32_t j = 0; j < nObj; ++j)
      if (j != i && ObjectRow(doc, j).Int(OBJ_PARENT, 0) == i && w.object) w.object(job, j, job.rootNode);
  }
  // Linking waits until the nodes exist, because a parent may have a higher row than its child or
  // belong to a camera written later. AddChild takes the child away from the node it was under.
  for (int32_t j = 0; j < nObj; ++j) {
    const int32_t p = HierarchyParentRow(doc, j);
    if (p >= 0 && job.objectNodes[size_t(j)] && job.objectNodes[size_t(p)])
      job.objectNodes[size_t(p)]->AddChild(job.objectNodes[size_t(j)]);
  }
  if (w.light)
    for (int32_t l = 0; l < TableRows(doc, A_LITE); ++l) w.light(job, l, job.rootNode);
  // Only meshes without a parent are written here; FbxExportCamera has already written those of
  // its camera. Skins come after this, since they need the mesh nodes.
  if (w.mesh)
    for (int32_t m = 0; m < int32_t(job.meshNodes.size()); ++m)
      if (MeshRow(doc, m).Int(MESH_PARENT, 0) < 0) w.mesh(job, m, job.rootNode, job.activeCamera);
  if (job.pcmode == 2) {
    // The skin writer keeps to the meshes that a geometric hierarchy skins.
    if (w.skin)
      for (int32_t m = 0; m < int32_t(job.meshNodes.size()); ++m)
        if (job.meshNodes[size_t(m)]) w.skin(job, m);
    if (w.pivot)
      for (int32_t j = 0; j < nObj; ++j)
        if (ObjectRow(doc, j).SolveMode() == SOLVE_GEOHTRACK && HierarchyParentRow(doc, j) >= 0) w.pivot(job, j);
  }
  if (w.flex)
    for (int32_t x = 0; x < TableRows(doc, A_FLEX); ++x)
      if (doc.GetInt(A_FLEX, x, FLEX_OBJ) < 0) w.flex(job, x, job.rootNode);
  if (w.extraPoint)
    for (int32_t e = 0; e < TableRows(doc, A_EXTRA); ++e) w.extraPoint(job, e, job.rootNode);
  return job.exporter->Export(job.scene, false) ? 1 : 0;
}

// ---------------------------------------------------------------- node transforms

Transform FbxNodeBase(const FbxExportJob& job, bool camera) {
  // An FBX camera looks along its own X axis, so cameras get a fixed turn first: X goes to -Y, Y
  // to -Z and Z to X, a pure rotation without mirroring. Other nodes need only the axis
  // conversion.
  if (!camera) return job.toInternal;
  Transform c0;
  c0.SetRow(0, Vector(0, -1, 0));
  c0.SetRow(1, Vector(0, 0, -1));
  c0.SetRow(2, Vector(1, 0, 0));
  return c0 * job.toInternal * job.camhack;
}

void FbxSetNodeXform(FbxExportJob& job, const Transform& m, FbxNode* node) {
  const Vector t = m.Row(3) * job.scaling;
  node->LclTranslation.Set(FbxDouble3(t.x, t.y, t.z));
  node->RotationOrder.Set(NodeRotationOrder(job.fbxRotOrder));
  node->RotationActive.Set(true);  // readers apply the order only to an active rotation
  // Angles mean something only in the order they were taken apart in, so they and RotationOrder
  // both come from fbxRotOrder. Scaling touches the translation alone.
  const Vector r = Degrees(AnglesOf(m, job.fbxRotOrder));
  node->LclRotation.Set(FbxDouble3(r.x, r.y, r.z));
}

void FbxExportXformCurves(FbxExportJob& job, int32_t o, FbxNode* node) {
  const SceneDoc& doc = *job.document;
  const bool camera = ObjectRow(doc, o).Int(OBJ_PARENT, 0) == o;
  const Transform base = FbxNodeBase(job, camera);
  // Poses are relative to a hierarchy parent only when the parent's camera is
  // exported: a child whose parent has no node stays under the root with its
  // world pose.
  int32_t parent = HierarchyParentRow(doc, o);
  if (parent >= 0 && !FbxCameraSelected(job, GetObjRoot(doc, parent))) parent = -1;
  Transform pivot;
  if (parent >= 0 && job.pcmode == 2) pivot = ObjectRow(doc, o).Pivot(pivot);
  Transform p;
  // The first frame's pose becomes the node's static value, also for a moving object. Its valid
  // flag is not tested here, but a pose that is not finite is replaced by the identity.
  NodePose(job, o, parent, pivot, job.firstFrame, p);
  Transform m = base * p * job.toExport;
  if (!Finite(m)) m.SetIdentity();
  FbxSetNodeXform(job, m, node);

  // Motion is judged in the same space as the pose: a child that rides rigidly on a moving parent
  // has no bits set and needs no curves.
  const int32_t bits = parent >= 0 ? ObjRelXform(doc, o) : ObjXformAnimBits(doc, o);
  if (bits == 0) return;
  FbxAnimCurve* tc[3] = {nullptr, nullptr, nullptr};
  FbxAnimCurve* rc[3] = {nullptr, nullptr, nullptr};
  static const char* kChannel[3] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k) {
    // Only channels that move get curves; the others keep their null pointers, which the last loop
    // tests.
    if (bits & 1) {
      node->LclTranslation.GetCurveNode(job.animLayer, true);
      tc[k] = node->LclTranslation.GetCurve(job.animLayer, "Lcl Translation", kChannel[k], true);
      tc[k]->KeyModifyBegin();
    }
    if (bits & 2) {
      node->LclRotation.GetCurveNode(job.animLayer, true);
      rc[k] = node->LclRotation.GetCurve(job.animLayer, "Lcl Rotation", kChannel[k], true);
      rc[k]->KeyModifyBegin();
    }
  }
  bool keyed = false;
  Vector last;
  for (int32_t f = job.firstFrame; f <= job.lastFrame; ++f) {
    // An unsolved frame gets no key, so the curve runs straight between its neighbours: with frame
    // 5 missing, readers interpolate from 4 to 6.
    if (!NodePose(job, o, parent, pivot, f, p)) continue;
    m = base * p * job.toExport;
    if (!Finite(m)) continue;  // left unkeyed like an invalid sample
    const FbxTime t = FbxKeyTime(job, f);
    if (bits & 1) {
      const Vector v = m.Row(3) * job.scaling;
      Key(tc[0], t, v.x);
      Key(tc[1], t, v.y);
      Key(tc[2], t, v.z);
    }
    if (bits & 2) {
      Vector a = Degrees(AnglesOf(m, job.fbxRotOrder));
      // Equal orientations have many angle triples, and the one nearest to the previous key is
      // taken. After 179 degrees, -179 becomes 181, so the curve turns by 2 degrees and not back
      // by 358. The first key has no predecessor and stays as it is.
      if (keyed) a = NearestAngles(job.fbxRotOrder, a, last);
      Key(rc[0], t, a.x);
      Key(rc[1], t, a.y);
      Key(rc[2], t, a.z);
      last = a;
    }
    keyed = true;
  }
  for (int k = 0; k < 3; ++k) {
    if (tc[k]) tc[k]->KeyModifyEnd();
    if (rc[k]) rc[k]->KeyModifyEnd();
  }
}

void FbxExportKeyedColor(FbxExportJob& job, FbxProperty& property, int32_t table, int32_t row, int32_t attribute) {
  std::unique_ptr<GenKeyCurve> curves[3];
  for (int k = 0; k < 3; ++k) {
    // The three components lie in consecutive attributes from the given one on. A curve must be
    // loaded before Eval1 can sample it below.
    curves[k] = std::make_unique<GenKeyCurve>(job.document, 1, table, row, attribute + k);
    curves[k]->Load();
  }
  property.GetCurveNode(job.animLayer, true);
  static const char* kChannel[3] = {"X", "Y", "Z"};
  FbxAnimCurve* c[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = property.GetCurve(job.animLayer, property.GetName(), kChannel[k], true);
    c[k]->KeyModifyBegin();
  }
  // Colours are keyed at every frame of the job's current range, even when they do not change.
  for (int32_t f = job.firstFrame; f <= job.lastFrame; ++f)
    for (int k = 0; k < 3; ++k) Key(c[k], FbxKeyTime(job, f), curves[k]->Eval1(f));
  for (FbxAnimCurve* k : c) k->KeyModifyEnd();
}

// ---------------------------------------------------------------- cameras

namespace {

// The lens value written for a horizontal field of view (radians), by `fov`.
double LensValue(const FbxExportJob& job, int32_t c, double fovRad, double aspect) {
  switch (job.fov) {
    case 0: return fovRad * kDegPerRad;
    // The vertical angle follows from the horizontal one through the tangent, not by plain
    // division: 90 degrees at an aspect of 2 gives about 53.13 degrees, not 45.
    case 1: return 2.0 * std::atan(std::tan(fovRad / 2.0) / aspect) * kDegPerRad;
    default: return FovToFocal(*job.document, c, fovRad);
  }
}

}  // namespace

void FbxExportFovCurve(FbxExportJob& job, int32_t c, FbxNode* node) {
  const SceneDoc& doc = *job.document;
  const int32_t shot = ObjectRow(doc, c).Int(OBJ_SHOT, 0);
  const double aspect = ShotRow(doc, shot).Aspect(0.0);
  FbxCamera* cam = node->GetCamera();
  if (!cam || job.fov >= 3) return;
  // A cube-face export has square images and always uses 90 degrees, so the scene's field of view
  // is neither read here nor keyed below.
  double fov0 = kPi / 2;
  if (!job.faceResolution) ExportFovAt(doc, c, job.firstFrame, fov0);
  FbxProperty& prop = job.fov == 2 ? cam->FocalLength : cam->FieldOfView;
  // Outside 0 to 180 degrees the tangent gives no usable lens, so the camera keeps its default
  // value.
  if (std::isfinite(fov0) && fov0 > 0 && fov0 < kPi) {
    prop.Set(LensValue(job, c, fov0, aspect));
    cam->SyncLens();  // readers differ in which of the two they read
  }
  // CamFovConstant overwrites its argument with the camera's row, so it gets a copy and c stays as
  // it was.
  int32_t probe = c;
  if (job.faceResolution || CamFovConstant(doc, probe) == 1) return;
  FbxAnimCurve* curve = prop.GetCurve(job.animLayer, true);
  // Readers that take the lens from the focal length and the film alone see
  // the zoom of a field-of-view curve too.
  FbxAnimCurve* focal = job.fov == 2 ? nullptr : cam->FocalLength.GetCurve(job.animLayer, true);
  curve->KeyModifyBegin();
  if (focal) focal->KeyModifyBegin();
  for (int32_t f = job.firstFrame; f <= job.lastFrame; ++f) {
    double v = 0;
    if (!ExportFrameSolved(doc, c, f)) continue;
    ExportFovAt(doc, c, f, v);
    if (!std::isfinite(v) || v <= 0 || v >= kPi) continue;  // no finite lens value
    const FbxTime t = FbxKeyTime(job, f);
    Key(curve, t, LensValue(job, c, v, aspect));
    if (focal) Key(focal, t, FovToFocal(doc, c, v));
  }
  curve->KeyModifyEnd();
  if (focal) focal->KeyModifyEnd();
}

void FbxExportCamera(FbxExportJob& job, int32_t c, FbxNode* parent) {
  SceneDoc& doc = *job.document;
  const FbxExportWriters& w = FbxWriters();
  // A camera that is not exportable gets no node, and its entry in objectNodes stays null; only
  // its trackers are written. The job's range and rate stay those set before.
  if (ObjectRow(doc, c).Int(OBJ_EXPORTABLE, 0) == 0) {
    if (w.trackers) w.trackers(job, c, parent, job.activeCamera);
    return;
  }
  const int32_t shot = ObjectRow(doc, c).Int(OBJ_SHOT, 0);
  ShotCacheTable& table = DocShotCacheTable(doc);
  job.shotAspect = ShotRow(doc, shot).Aspect(0.0);
  job.jobWorldSize = ObjectRow(doc, c).Dbl(OBJ_WLDSZ, 0.0);
  job.firstFrame = ShotRow(doc, shot).Start();
  job.lastFrame = ShotRow(doc, shot).End();
  job.shotRate = ShotRow(doc, shot).Rate();
  // The column count follows the image shape so that cells come out about square: 10 rows at an
  // aspect of 1.778 give 18 columns. At least one is kept, as a grid needs one.
  job.screenColumns = std::max(1, int32_t(std::rint(job.vgrid * job.shotAspect)));
  job.timeMode = TimeModeOf(job.shotRate);
  FbxTime::SetGlobalTimeMode(FbxTime::EMode(job.timeMode), job.shotRate);
  // Must follow the new time mode and shot data and come before any key of this camera, as
  // FbxKeyTime adds the shift.
  job.frameShift = FbxFrameShift(job, shot);

  const std::string name = ObjectRow(doc, c).Name();
  const char* text = name.c_str();
  FbxCamera* cam = FbxCamera::Create(job.scene, text);
  const int32_t color = ObjectRow(doc, c).Int(OBJ_COLOR, 0);
  // The colour is packed with red in the lowest byte: 0x0080FF gives red 1, green about 0.502 and
  // blue 0.
  cam->Color.Set(FbxDouble3((color & 255) / 255.0, ((color >> 8) & 255) / 255.0, ((color >> 16) & 255) / 255.0));
  if (job.faceResolution)
    cam->SetAspect(FbxCamera::eFixedResolution, job.faceResolution, job.faceResolution);
  else
    cam->SetAspect(FbxCamera::eFixedResolution, ShotImageWidth(table, shot), ShotImageHeight(table, shot));
  const double pixel = ShotPixelAspect(table, shot);
  if (pixel != 1.0) cam->SetPixelRatio(pixel);
  // The SDK's aperture modes 1, 2 and 3 stand for horizontal, vertical and focal length, one above
  // the fov values that LensValue uses, so both must change together.
  if (job.fov < 3) cam->SetApertureMode(FbxCamera::EApertureMode(job.fov + 1));
  cam->LockMode.Set(true);
  cam->SetApertureFormat(FbxCamera::eCustomAperture);
  const double plate = ShotPaddedPlateWidth(table, shot);
  // The film size is in millimetres and the SDK wants inches: a plate 36 wide at an aspect of 1.5
  // gives about 1.417 by 0.945.
  cam->SetApertureWidth(plate / 25.4);
  cam->SetApertureHeight(plate / (job.shotAspect * 25.4));
  cam->SetFitImage(true);

  FbxNode* node = FbxNode::Create(job.scene, text);
  node->SetNodeAttribute(cam);
  parent->AddChild(node);
  // Recorded so that the linking pass in FbxExportScene can find this node by its object row.
  if (c >= 0 && c < int32_t(job.objectNodes.size())) job.objectNodes[size_t(c)] = node;
  FbxExportXformCurves(job, c, node);
  FbxExportFovCurve(job, c, node);

  const int32_t nObj = TableRows(doc, A_OBJECT);
  int32_t active = doc.activeObject;
  if (active < 0 || active >= nObj) active = 0;
  Str activeShotName = ShotRow(doc, ObjectRow(doc, active).Int(OBJ_SHOT, 0)).Name();
  // The name tested is that of the active object's shot, not of this camera's; when it is empty,
  // neither a screen nor a plate is written. A screen takes the place of the plate.
  if (activeShotName.Len() > 0) {
    if (job.doScreen) {
      if (w.screen) w.screen(job, c, node);
    } else if (FbxTexture* plateTex = w.plate ? w.plate(job, c) : nullptr) {
      cam->BackgroundTexture.ConnectSrcObject(plateTex);
      cam->ShowBackplate.Set(true);
      if (job.setPlanes) {
        // Held just inside the far clipping plane, so that the plate is not cut off: a far
        // distance of 1000 puts it at 995.
        cam->BackPlaneDistance.Set(ScenePFar(doc, job.jobWorldSize) * 0.995 * job.scaling);
        cam->BackPlaneDistanceMode.Set(1);  // absolute from camera
      }
    }
  }
  if (job.setPlanes) {
    cam->NearPlane.Set(ScenePNear(doc, job.jobWorldSize) * job.scaling);
    cam->FarPlane.Set(ScenePFar(doc, job.jobWorldSize) * job.scaling);
    cam->AutoComputeClipPanes.Set(false);
  }
  if (w.trackers) w.trackers(job, c, parent, job.activeCamera);
  // Meshes go under the camera's own parent node, not under the camera, so they do not move with
  // it.
  if (w.mesh)
    for (int32_t m = 0; m < int32_t(job.meshNodes.size()); ++m)
      if (MeshRow(doc, m).Int(MESH_PARENT, 0) == c) w.mesh(job, m, parent, job.activeCamera);
}
