/*
 * Maps 3-D points and directions to pixels or normalised coordinates for several kinds of view.
 * For the camera kinds, Prepare must run first: it resolves the camera and stores the matrices,
 * lens engine and 360-degree state that the projection calls then read. Perspective points go
 * through the projection, the divide and the lens step, while 360-degree points become longitude
 * and latitude; both end in the kind's own ToPixel. The orthographic viewport uses only its view
 * state and the transform it was given. Image sizes and the current frame come from replaceable
 * hooks.
 */
#include "scene/map3d.h"

#include <climits>
#include <cmath>
#include <numbers>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "scenedb/shotattr.h"
#include "foundation/hookslot.h"
#include "scenedb/typedrows.h"

namespace {

// Image size used when the shot records none.
constexpr int32_t kDefaultImageWidth = 1920;
constexpr int32_t kDefaultImageHeight = 1080;

Map3DHooks gHeadless;
// Starts at the headless object, so CurrentMap3DHooks has something to return before any hooks are
// installed.
Map3DHooks* gHooks = &gHeadless;

bool ObjRowExists(const SceneDb& db, int32_t o) {
  return RowExists(db, A_OBJECT, o);
}

int32_t ShotImageSize(const SceneDoc& doc, int32_t shot, int32_t attr, int32_t dflt) {
  const int32_t v = ShotRow(doc, shot).Int(attr, dflt);
  // A recorded size of zero or less counts as not recorded.
  return v > 0 ? v : dflt;
}

double CameraNearClip(SceneDoc* doc, int32_t camera) {
  if (!doc || !ObjRowExists(*doc, camera)) return 1.0;
  // A moving object's view clips at its parent camera's world size.
  int32_t parent = ObjAttrInt(*doc, camera, OBJ_PARENT, camera);
  // A parent index that names no row falls back to the object itself.
  if (!ObjRowExists(*doc, parent)) parent = camera;
  return ScenePNear(*doc, ObjAttrDouble(*doc, parent, OBJ_WLDSZ, 0.0));
}

}  // namespace

int32_t Map3DHooks::CurrentFrame(const SceneDoc& doc) { return doc.currentFrame; }

int32_t Map3DHooks::ShotImageWidth(const SceneDoc& doc, int32_t shot) {
  return ShotImageSize(doc, shot, SHOT_IMGWIDTH, kDefaultImageWidth);
}

int32_t Map3DHooks::ShotImageHeight(const SceneDoc& doc, int32_t shot) {
  return ShotImageSize(doc, shot, SHOT_IMGHEIGHT, kDefaultImageHeight);
}

Map3DHooks* SetMap3DHooks(Map3DHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}

Map3DHooks& CurrentMap3DHooks() { return *gHooks; }

int32_t RoundPixel(double v) {
  const double r = std::nearbyint(v);
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here
  // instead of reaching the cast, where it would be undefined.
  if (!(r >= static_cast<double>(INT32_MIN))) return INT32_MIN;
  if (r > static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// ---- camera-based mappers ----

Map3DCamera::Map3DCamera(SceneDoc* doc) : Map3DCamera(doc, CurrentMap3DHooks()) {}

void Map3DCamera::Prepare(const Transform& xform, int32_t frame, int32_t& camera) {
  ZV_ASSERT(doc_);
  if (!doc_) return;
  SceneDoc& doc = *doc_;
  // The marker must be replaced before the pose, lens and field of view lookups below, which all
  // take a real frame.
  if (frame == MAP3D_CURRENT_FRAME) frame = hooks_->CurrentFrame(doc);
  if (camera < 0) camera = DefaultCamera();
  const bool exists = ObjRowExists(doc, camera);
  ZV_ASSERT_TEXT(exists, "ObjRowExists(doc, camera)");
  if (!exists) return;
  // The caller's variable is overwritten too, so it then names the object whose pose is used.
  camera = GetObjRoot(doc, camera);

  KeyedTransform pose;
  GetObjTransform(doc, camera, frame, pose, 2);
  // Points multiply from the left, so xform applies first, taking the caller's coordinates to the
  // world, and the inverse pose then takes them to the camera.
  worldToCam_ = xform * Transform::Inverse(pose.xf);

  const int32_t shot = ObjAttrInt(doc, camera, OBJ_SHOT, -1);
  is360_ = ObjShotInt(doc, camera, SHOT_360VR, 0) & 1;
  aspect_ = ObjShotDouble(doc, camera, SHOT_ASPECT, 1.0);
  anaDist_ = GetObjAnaDist(doc, camera, frame);

  if (is360_) {
    width360_ = hooks_->ShotImageWidth(doc, shot);
    height360_ = hooks_->ShotImageHeight(doc, shot);
    // A perspective engine left over would be used by nobody; not expected.
    ZV_ASSERT_TEXT(!engin_, "!engin");
    return;
  }

  SolverLensParms rec;
  GetObjLensModel(doc, camera, frame, rec);
  double fov = 0.0;
  GetObjFov(doc, camera, frame, fov);
  const double t = std::tan(fov / 2.0);
  // A zero or non-finite tangent gives scale 0 instead of an infinite one. A field of view of 90
  // degrees gives tan 45 = 1 and so scale 1.
  focalScale_ = (t != 0.0 && std::isfinite(t)) ? 1.0 / t : 0.0;
  engin_ = std::make_unique<SolverLensEng>(rec, aspect_);
  GetObjProjection(doc, camera, frame, projection_);
  combined_ = worldToCam_ * projection_;
}

bool Map3DCamera::PerspectiveNdc(const Vector& c, bool useAna, Point& ndc, bool& inFront) const {
  const double a = useAna ? anaDist_ : 0.0;
  bool valid = true;
  if (a == 0.0) {
    // At zero depth the point becomes (0, 0) and, as d is then 0, counts as not in front.
    const double d = c.z != 0.0 ? 1.0 / c.z : 0.0;
    ndc = Point(c.x * d, c.y * d);
    inFront = d > 0.0;
  } else {
    // With an anamorphic distance x and y divide by different depths, and both must be positive.
    // For c = (2, 3, 4) and a = 2 the result is (2/4, 3/6) = (0.5, 0.5).
    inFront = c.z > 0.0 && c.z + a > 0.0;
    if (c.z != 0.0 && c.z + a != 0.0) {
      ndc = Point(c.x / c.z, c.y / (c.z + a));
    } else {
      ndc = Point();
      valid = false;
    }
  }
  if (!engin_) return valid;
  // This may answer true for a point whose divide failed, but inFront is already false then, and
  // the callers require both.
  if (engin_->noDistortion) return true;
  int32_t ok = 0;
  ndc = engin_->Distort(ndc, focalScale_, &ok);
  return ok != 0;
}

bool Map3DCamera::PixelOf(const Point& ndc, Pixel& px) const {
  // The half pixel puts centres at integers: at width 1920, ndc.x = -1 gives -0.5, the left edge
  // of pixel 0, and ndc.x = 0 gives 959.5.
  const double u = (ndc.x + 1.0) / 2.0 * ImageWidth() - 0.5;
  const double v = (ndc.y + 1.0) / 2.0 * ImageHeight() - 0.5;
  return ToPixel(u, v, px);
}

bool Map3DCamera::Pixel360(const Vector& c, Pixel& px) const {
  constexpr double pi = std::numbers::pi;
  // Longitude 0 is along -Z and lands mid-image; straight behind falls on the left or right edge.
  const double lon = std::atan2(c.x, -c.z);
  const double lat = std::atan2(c.y, std::hypot(c.x, c.z));
  const double u = (lon + pi) / (2.0 * pi) * width360_ - 0.5;
  // Latitude is flipped because rows count downwards: straight up gives -0.5, the top edge.
  const double v = (pi / 2.0 - lat) / pi * height360_ - 0.5;
  ToPixel(u, v, px);
  return true;
}

bool Map3DCamera::Project(const Vector& p, Pixel& px, bool* inFront) {
  if (is360_) {
    if (inFront) *inFront = true;
    return Pixel360(p * worldToCam_, px);
  }
  Point ndc;
  bool front = false;
  const bool ok = PerspectiveNdc(p * combined_, true, ndc, front);
  if (inFront) *inFront = front;
  // The pixel is written even when the point is behind or the lens fails, so callers must look at
  // the result.
  PixelOf(ndc, px);
  return front && ok;
}

bool Map3DCamera::ProjectDir(const Vector& d, Pixel& px) {
  if (is360_) return Pixel360(RotateVector(d, worldToCam_), px);
  Point ndc;
  bool front = false;
  // The anamorphic distance is a fixed offset in depth, which has no effect on a point at
  // infinity, so it is left out.
  const bool ok = PerspectiveNdc(RotateVector(d, combined_), false, ndc, front);
  PixelOf(ndc, px);
  return front && ok;
}

bool Map3DCamera::CamToPixel(const Vector& c, Pixel& px) {
  if (is360_) return Pixel360(c, px);
  Point ndc;
  bool front = false;
  // The point is already in camera space, so only the projection applies, not the combined matrix.
  const bool ok = PerspectiveNdc(c * projection_, true, ndc, front);
  PixelOf(ndc, px);
  return front && ok;
}

bool Map3DCamera::ProjectNdc(const Vector& p, Point& ndc, bool* inFront) {
  if (is360_) {
    const Vector c = p * worldToCam_;
    const double lon = std::atan2(c.x, -c.z);
    const double lat = std::atan2(c.y, std::hypot(c.x, c.z));
    ndc = Point(lon / std::numbers::pi, -lat / (std::numbers::pi / 2.0));
    if (inFront) *inFront = true;
    return true;
  }
  bool front = false;
  const bool ok = PerspectiveNdc(p * combined_, true, ndc, front);
  if (inFront) *inFront = front;
  return front && ok;
}

// ---- camera view ----

double Map3DCamView::NearClip() const { return view_ ? CameraNearClip(view_->doc, view_->camera) : 1.0; }

bool Map3DCamView::ToPixel(double u, double v, Pixel& px) const {
  // Adding 0.5 moves from pixel centres to edges before zooming, so u = 0 at zoom 2 and pan 10
  // gives 11, the middle of the enlarged pixel.
  px.x = RoundPixel((u + 0.5) * ScaleX() + OffsetX());
  px.y = RoundPixel((v + 0.5) * ScaleY() + OffsetY());
  return true;
}

// ---- shot view ----

Map3DShotView::Map3DShotView(SceneDoc& doc, int32_t camera, double scale)
    : Map3DCamView(&doc), camera_(camera), scale_(scale) {
  // Without a camera row the shot stays -1 and the image size 0.
  if (!ObjRowExists(doc, camera)) return;
  shot_ = ObjAttrInt(doc, camera, OBJ_SHOT, -1);
  imageWidth_ = CurrentMap3DHooks().ShotImageWidth(doc, shot_);
  imageHeight_ = CurrentMap3DHooks().ShotImageHeight(doc, shot_);
  // Setting the 360-degree state here lets Is360 and its sizes answer before Prepare has run.
  Set360(ObjShotInt(doc, camera, SHOT_360VR, 0) & 1, imageWidth_, imageHeight_);
}

double Map3DShotView::NearClip() const { return CameraNearClip(Doc(), camera_); }

bool Map3DShotView::ToPixel(double u, double v, Pixel& px) const {
  px.x = RoundPixel(u);
  px.y = RoundPixel(v);
  return true;
}

// ---- normalised coordinates ----

int32_t Map3DUV::DefaultCamera() const {
  const SceneDoc* doc = Doc();
  return doc ? doc->activeObject : -1;
}

bool Map3DUV::ToPixel(double, double, Pixel& px) const {
  px = Pixel();
  ZV_ASSERT(0);
  return false;
}

bool Map3DUV::Project(const Vector&, Pixel& px, bool* inFront) {
  px = Pixel();
  if (inFront) *inFront = true;
  ZV_ASSERT(0);
  return false;
}

bool Map3DUV::ProjectDir(const Vector&, Pixel& px) {
  px = Pixel();
  ZV_ASSERT(0);
  return false;
}

bool Map3DUV::CamToPixel(const Vector&, Pixel& px) {
  px = Pixel();
  ZV_ASSERT(0);
  return false;
}

// ---- orthographic viewport ----

void Map3DVpt::Prepare(const Transform& xform, int32_t, int32_t&) { xform_ = xform; }

Pixel Map3DVpt::ViewPixel(const Vector& world) const {
  const ViewportMapState& s = *viewport_;
  const Vector w = world * s.view;
  Pixel px;
  px.x = s.width / 2 + RoundPixel((w.x - s.centerX) * s.scale);
  // View y points up and pixel y down, hence the swapped difference: height 600, centre 0, scale
  // 10 and w.y = 5 give 300 - 50 = 250.
  px.y = s.height / 2 + RoundPixel((s.centerY - w.y) * s.scale);
  return px;
}

bool Map3DVpt::Project(const Vector& p, Pixel& px, bool* inFront) {
  px = ViewPixel(p * xform_);
  if (inFront) *inFront = true;
  return true;
}

bool Map3DVpt::ProjectDir(const Vector& d, Pixel& px) {
  px = ViewPixel(RotateVector(d, xform_));
  return true;
}

bool Map3DVpt::CamToPixel(const Vector&, Pixel& px) {
  px = Pixel();
  return false;
}

Vector Equirect360Direction(double u, double v) {
  constexpr double pi = std::numbers::pi;
  // The cosine of the latitude shrinks the horizontal part, which keeps the length at 1. For u =
  // 0.5, v = 0 the direction is (1, 0, 0), and ProjectNdc's formula turns that back into 0.5.
  const double c = std::cos(v * pi / 2.0);
  return Vector(std::sin(u * pi) * c, -std::sin(v * pi / 2.0), -std::cos(u * pi) * c);
}
