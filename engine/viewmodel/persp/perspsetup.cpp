// The perspective view's camera of a render: lock following, 2-D pan to
// follow the selection, the left-eye offset, clip distances and matrices;
// poses at a sub-frame time; the mark lists and the eye buffers.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/persp/perstereo.h"
#include "viewmodel/base/thing.h"

namespace {

bool IsObjectRow(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

// The field of view is an angle in radians, and at pi or beyond the tangent of its half is no
// longer a positive finite number, so both ends of the range are shut out along with NaN and
// infinity.
bool UsableFov(double f) { return std::isfinite(f) && f > 0 && f < M_PI; }

// The frame a sub-frame offset t moves towards from f within the shot, or f.
int32_t NeighbourFrame(const SceneDoc& doc, int32_t object, int32_t f, double t) {
  // Callers compare the result with f: getting f back means there is nothing to blend with.
  if (t == 0 || !IsObjectRow(doc, object)) return f;
  const int32_t shot = GetObjShot(doc, object);
  if (shot < 0 || !RowExists(doc, A_SHOT, shot)) return f;
  // The shot's ends hold the pose still. In a shot ending at frame 100, f = 99 with t = 0.25 gives
  // 100, while f = 100 gives 100 again and no blend.
  if (t > 0) return f < ShotRow(doc, shot).End() ? f + 1 : f;
  return f > ShotRow(doc, shot).Start() ? f - 1 : f;
}

}  // namespace

int32_t Perspect::ViewFrame() const {
  // Frame 0 can be frozen too, so a negative value stands for following the document.
  if (lockFrame >= 0) return lockFrame;
  return doc ? doc->currentFrame : 0;
}

int32_t Perspect::RootCamera(int32_t object) const {
  if (!doc || !IsObjectRow(*doc, object)) return -1;
  // A sound parent chain visits no row twice, so n + 1 steps are enough to reach its top; a loop
  // uses them up and falls through to -1.
  const int32_t n = TableRows(*doc, A_OBJECT);
  int32_t o = object;
  // A damaged parent chain (a loop, a row past the end) has no camera.
  for (int32_t steps = 0; steps <= n; ++steps) {
    // The camera at the top of a chain is marked by being its own parent.
    const int32_t p = GetObjParent(*doc, o);
    if (p == o) return o;
    if (!IsObjectRow(*doc, p)) return -1;
    o = p;
  }
  return -1;
}

int32_t Perspect::LockedToRenderCamera() const {
  if (!doc || !IsObjectRow(*doc, lockObj)) return 0;
  // A lock on a moving object gives 0 even when its root is a render camera, because the locked
  // row itself has to be the root.
  return GetObjParent(*doc, lockObj) == lockObj && IsRenderCamera(*doc, lockObj) ? 1 : 0;
}

namespace {

// Steps 2 and 3 of the set-up: re-lock to the host, then take the root camera.
void FollowAt(Perspect& v, int32_t frame) {
  if (v.lockObj < 0 || !v.doc) return;
  SceneDoc& doc = *v.doc;
  // An eye of a locked stereo frame is locked to its own camera of the pair.
  if (v.lockToHost && v.stereoEye == 0 && v.lockObj != doc.activeObject && IsObjectRow(doc, doc.activeObject)) {
    // Row and RUID change together, since WriteSettings stores both and they should name the same
    // object.
    v.lockObj = doc.activeObject;
    v.restoreLockRuid = GetObjRuid(doc, v.lockObj);
  }
  const int32_t c = v.RootCamera(v.lockObj);
  if (c < 0) return;
  Transform t;
  v.ObjXformAt(c, frame, t);
  // With a position-only lock the view keeps its own rotation and field of view; row 3 of the
  // transform is the origin.
  if (v.lockPosOnly) {
    v.viewXform.SetRow(3, t.Origin());
    return;
  }
  v.viewXform = t;
  double f = 0;
  // An unusable field of view leaves the last good one in place, though the pose has already been
  // taken over.
  if (v.ObjFovAt(c, frame, f) && UsableFov(f)) v.fov = f;
}

}  // namespace

void Perspect::FollowLock() { FollowAt(*this, ViewFrame()); }

double Perspect::ClipFallbackSize(int32_t frame) const {
  // The scene's extent: the farthest of the view camera and the objects from the world origin.
  double ext = viewXform.Origin().Length();
  if (doc && doc->GetSafeType(A_OBJECT) == DT_NOD) {
    for (int32_t o = 0; o < TableRows(*doc, A_OBJECT); ++o) {
      if (!IsObjectRow(*doc, o)) continue;
      KeyedTransform k;
      GetObjTransform(*doc, o, frame, k, 2);
      // std::max returns its first argument when the comparison fails, so an object at a NaN
      // position cannot spoil the extent. With the camera 50 from the origin and objects at 30 and
      // 120, the result is 120.
      if (k.valid) ext = std::max(ext, k.xf.Origin().Length());
    }
  }
  return std::isfinite(ext) ? ext : 0.0;
}

// The order of the steps matters: the lock sets viewXform and fov, the pan is computed from both,
// the eye offset moves the finished camera, and the clip distances and matrices come from the
// result.
PerspSetup Perspect::PrepareView(int32_t frame, const Point* pickPoint) {
  PerspSetup s;
  FollowAt(*this, frame);
  if (panToFollow) PanToFollow();
  // The offset is written into viewXform itself, so an unlocked view must get its unshifted camera
  // back before it is prepared for another render. A locked view is left alone here because each
  // eye follows its own camera.
  if (stereoEye == 1 && lockObj < 0 && doc) {
    const double i = doc->GetDouble(A_SCENE, SCENE_INTER_OCULAR);
    const double vd = doc->GetDouble(A_SCENE, SCENE_VERGE_DIST);
    if (std::isfinite(i) && std::isfinite(vd)) viewXform = LeftEyeCamera(viewXform, i, vd);
  }
  double ws = 0;
  if (doc && IsObjectRow(*doc, doc->activeObject)) ws = ObjectRow(*doc, doc->activeObject).WorldSize(0.0);
  PerspClip clip;
  if (doc) clip = PerspClipOf(*doc, ws, ClipFallbackSize(frame));
  // These members are refreshed before the size test, so they are current even when the returned
  // setup is not drawable.
  worldSize = clip.worldSize, nearClip = clip.nearClip, farClip = clip.farClip;
  s.viewport[2] = width, s.viewport[3] = height;
  if (width <= 0 || height <= 0) return s;  // a minimised pane: nothing to draw
  s.drawable = true;
  s.frustum = FrustumOf(fov, width, height, pixelAspect, zoom, panOffset, jitterX, jitterY, nearClip, farClip);
  double f[16], p[16];
  FrustumMatrix(s.frustum, f);
  if (select_mode && pickPoint) {
    // Client y counts down from the top and viewport y up from the bottom: in a pane 400 high, a
    // click at y = 100 lies at 300. The pick region is two pixels square.
    PickMatrix(pickPoint->x, height - pickPoint->y, 2, 2, s.viewport, p);
    MulMatrix4(p, f, s.projection);
  } else {
    std::copy(f, f + 16, s.projection);
  }
  ModelviewOf(viewXform, s.modelview);
  return s;
}

// Applies the same lock rules as FollowAt, but to local copies, so asking for a mapping at another
// frame leaves the view's camera untouched. For an unlocked view the frame makes no difference.
void Perspect::ViewToScreenXform(int32_t frame, Transform& out, Transform* projOut) {
  // Width and height go into the scale below and have to be current first.
  RefreshClientSize();
  Transform cam = viewXform;
  double f = fov;
  const int32_t c = doc && lockObj >= 0 ? RootCamera(lockObj) : -1;
  if (c >= 0) {
    Transform t;
    ObjXformAt(c, frame, t);
    if (lockPosOnly) {
      cam.SetRow(3, t.Origin());
    } else {
      cam = t;
      double ff = 0;
      if (ObjFovAt(c, frame, ff) && UsableFov(ff)) f = ff;
    }
  }
  const Transform inv = Transform::Inverse(cam);
  const Transform scale = ViewScaleOf(f, width, height);
  // Points are row vectors multiplied from the left, so out followed by projOut equals the single
  // combined transform of the other branch.
  if (projOut) {
    out = inv;
    *projOut = scale;
  } else {
    out = inv * scale;
  }
}

// The world position of the current object, extra point or mesh at the
// frame; false for any other item or none.
bool Perspect::CurrentItemPos(int32_t frame, Vector& w) {
  // The document is used unchecked; PanToFollow has tested it before calling.
  SceneDoc& d = *doc;
  std::unique_ptr<Thing> cur(CurrentThing(d));
  if (!cur) return false;
  int32_t row = -1;
  switch (cur->Kind()) {
    case TK_MOVOBJ: {
      cur->ObjectIndex(&row);
      if (row < 0) return false;
      Transform t;
      ObjXformAt(row, frame, t);
      w = t.Origin();
      break;
    }
    case TK_EXTRA:
      row = cur->Index();
      // GetValue copies into w by type and size, so the attribute must be known to hold a vector
      // first.
      if (d.GetSafeType(A_EXTRA, row, EXTRA_POS) != DT_VEC) return false;
      d.GetValue(DT_VEC, &w, sizeof w, A_EXTRA, row, EXTRA_POS);
      break;
    case TK_MESH:
      cur->MeshIndex(&row);
      if (row < 0) return false;
      w = zv::GetMeshWTrans(d, row, frame).Origin();
      break;
    default:
      return false;
  }
  return true;
}

void Perspect::PanToFollow() {
  if (!doc) return;
  SceneDoc& d = *doc;
  const int32_t frame = ViewFrame();
  const Transform map = Transform::Inverse(viewXform) * ViewScaleOf(fov, width, height);
  // (x'/z', y'/z') of a world point; false behind the camera.
  auto project = [&](const Vector& w, Point& out) {
    const Vector v = w * map;
    // The negated comparison also turns away NaN, and the zero test keeps the division below
    // defined.
    if (!(v.z >= 0) || v.z == 0) return false;
    out = Point(v.x / v.z, v.y / v.z);
    return true;
  };
  TrkAxs& axs = Trk(d);
  // The count and the indices read below come from this cache, so it is rebuilt before either is
  // asked for.
  axs.RebuildSelCache();
  const int32_t n = axs.NSelected();
  if (n == 0) {
    Vector w;
    Point p;
    // The screen's y runs opposite to the pan's, hence the minus sign. An item that cannot be
    // projected leaves the pan as it was.
    if (CurrentItemPos(frame, w) && project(w, p)) panOffset = Point(p.x, -p.y);
    return;
  }
  double sx = 0, sy = 0;
  int32_t taken = 0;
  const int32_t shot = IsObjectRow(d, d.activeObject) ? GetObjShot(d, d.activeObject) : -1;
  const bool shotRow = shot >= 0 && RowExists(d, A_SHOT, shot);
  // Without a shot both limits are the current frame, so the search for a neighbouring position
  // below ends at once.
  const int32_t first = shotRow ? ShotRow(d, shot).Start() : frame;
  const int32_t last = shotRow ? ShotRow(d, shot).End() : frame;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = axs.NthSelected(i);
    if (t < 0 || t >= axs.TNTracker()) continue;
    Point p;
    const TrackerRow r(d, t);
    // Solved trackers and seeds are projected from their 3-D positions; the rest supply a 2-D
    // position directly, in the same units as the projected ones.
    if (r.SolvedState() != 0) {
      Vector w;
      if (!axs.GetTrkSolvedWorld(t, frame, w) || !project(w, p)) continue;
    } else if (r.IsSeed()) {
      Vector w;
      axs.GetTrkSeedWorld(t, frame, w);
      if (!project(w, p)) continue;
    } else {
      double fom = 0;
      // Valid positions, enabled (4) or not (64).
      bool found = (axs.GetTrkFrame(t, frame, p, fom, false) & 0x44) != 0;
      if (!found && !r.Locked()) {
        // The nearest tracked frame in the tracking direction.
        const int32_t step = r.Backward() ? 1 : -1;
        for (int32_t f = frame + step; !found && f >= first && f <= last; f += step)
          found = (axs.GetTrkFrame(t, f, p, fom, false) & 0x44) != 0;
      }
      if (!found) continue;
    }
    sx += p.x, sy += p.y;
    ++taken;
  }
  // Averages the trackers that gave a position: (0.2, 0.1) and (0.4, 0.3) pan to (0.3, -0.2). If
  // none did, the pan stays.
  if (taken > 0) panOffset = Point(sx / taken, -(sy / taken));
}

// ---------------------------------------------------------------- sub-frame poses

int32_t Perspect::ObjFovAt(int32_t object, int32_t frame, double& out) const {
  out = 0;
  if (!doc || !IsObjectRow(*doc, object)) return 0;
  double v = 0;
  if (!GetObjFov(*doc, object, frame, v)) {
    // A failed read still hands its value out, but the 0 returned tells the caller not to rely on
    // it.
    out = v;
    return 0;
  }
  out = v;
  const double t = motionBlur;
  const int32_t nb = NeighbourFrame(*doc, object, frame, t);
  if (nb != frame) {
    double nv = 0;
    const int32_t ok = ObjHasSolvedFov(*doc, object) ? GetObjFovHistKey(*doc, object, nb, nv)
                                                     : GetObjFovSeedKey(*doc, object, nb, nv);
    // For negative t the neighbour is the earlier frame. With v = 1.0, nv = 0.8 and t = -0.5 the
    // result is 1.0 + 0.2 * -0.5 = 0.9, halfway between them.
    if (ok) out = t > 0 ? v + (nv - v) * t : v + (v - nv) * t;
  }
  return 1;
}

int32_t Perspect::ObjXformAt(int32_t object, int32_t frame, Transform& out) const {
  out = Transform();
  if (!doc || !IsObjectRow(*doc, object)) return 0;
  KeyedTransform k;
  GetObjTransform(*doc, object, frame, k, 2);
  out = k.xf;
  const int32_t nb = NeighbourFrame(*doc, object, frame, motionBlur);
  if (nb != frame) {
    KeyedTransform next;
    GetObjTransform(*doc, object, nb, next, 2);
    // The sign of the offset has already chosen the neighbour, so its size alone is the blend
    // weight.
    if (next.valid) out = BlendXform(out, next.xf, std::fabs(motionBlur));
  }
  return k.valid;
}

void Perspect::MeshXformAt(int32_t mesh, int32_t frame, Transform& out) const {
  out = Transform();
  if (!doc || mesh < 0 || !RowExists(*doc, A_MESH, mesh)) return;
  out = zv::GetMeshWTrans(*doc, mesh, frame);
  const int32_t parent = MeshRow(*doc, mesh).Parent();
  // A mesh without a parent has no shot to bound the neighbouring frame and is not blended.
  if (parent < 0) return;
  const int32_t nb = NeighbourFrame(*doc, parent, frame, motionBlur);
  if (nb != frame) out = BlendXform(out, zv::GetMeshWTrans(*doc, mesh, nb), std::fabs(motionBlur));
}

void Perspect::ResetView2D() {
  zoom = 1;
  panOffset = Point(0, 0);
  // Left on, following would overwrite the reset pan at the next PrepareView.
  panToFollow = 0;
}

void Perspect::AddMarkVertex(const Vector& p, int32_t value) {
  const size_t count = markItems.size();
  if (count == markItems.capacity()) {
    // Growth starts at 4096 items and turns into three eighths of the count once that is larger:
    // 16000 items make room for 6000 more. Vertices are reserved at three floats an item to keep
    // step.
    const size_t grow = 3 * count <= 32775 ? 4096 : count * 3 / 8;
    markItems.reserve(count + grow);
    markVerts.reserve(3 * (count + grow));
  }
  markVerts.push_back(static_cast<float>(p.x));
  markVerts.push_back(static_cast<float>(p.y));
  markVerts.push_back(static_cast<float>(p.z));
  markItems.push_back(value);
}

// ---------------------------------------------------------------- stereo

bool Perspect::EnsureEyeBuffers() {
  const size_t bytes = EyeBufferBytes(width, height);
  if (bytes == 0) return false;
  // Widened before multiplying so that a large pane cannot overflow 32 bits.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels == eyeBufPixels && eyeBufL.size() == bytes && eyeBufR.size() == bytes) return true;
  // Swapping with an empty vector gives the memory back, which clear() need not do, so old and new
  // buffers do not have to fit side by side.
  std::vector<uint8_t>().swap(eyeBufL);
  std::vector<uint8_t>().swap(eyeBufR);
  // Zero marks the buffers unusable until both resizes succeed; AnaglyphCombine tests it and does
  // nothing.
  eyeBufPixels = 0;
  try {
    eyeBufL.resize(bytes);
    eyeBufR.resize(bytes);
  } catch (const std::bad_alloc&) {
    // Too large for memory: the frame is drawn mono.
    std::vector<uint8_t>().swap(eyeBufL);
    std::vector<uint8_t>().swap(eyeBufR);
    return false;
  } catch (const std::length_error&) {
    std::vector<uint8_t>().swap(eyeBufL);
    std::vector<uint8_t>().swap(eyeBufR);
    return false;
  }
  eyeBufPixels = pixels;
  return true;
}

void Perspect::AnaglyphCombine(int32_t mode) {
  if (eyeBufPixels <= 0) return;
  AnaglyphCombineBuffers(eyeBufL.data(), eyeBufR.data(), static_cast<size_t>(eyeBufPixels), mode);
}
