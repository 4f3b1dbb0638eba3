/*
 * Builds the tree of joints an object belongs to, poses it from stored paths or from channel
 * values, and writes poses back as keys. Camera, pose and mesh space are derived from the
 * parent's, so a parent must be set up before its children. For tracking, PrepareTrackers gathers
 * a frame's usable trackers and their seed points, ProjectProbes maps those points through the
 * current pose and camera into pixels, and UpdateTrackerKeys uses the projections to re-key
 * trackers.
 */
#include "geoh/geohnode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "geoh/georows.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "mesh/gmcache.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

using geoh::IsRow;

int32_t MeshOfRuid(const SceneDoc& doc, int64_t id) { return id ? FindRowByRuid(doc, id, A_MESH, MESH_RUID) : -1; }

}  // namespace

// Collects the ancestors' objects first, so that Build can leave out a child that would close a
// cycle through them.
GeoHNode::GeoHNode(SceneDoc& doc, int32_t obj, GeoHNode* parent) : doc(doc), object(obj), parent(parent) {
  std::vector<int32_t> path;
  for (GeoHNode* p = parent; p; p = p->parent) path.push_back(p->object);
  Build(path);
}

// Used while Build descends: path already holds the ancestors and is shared by the whole descent.
GeoHNode::GeoHNode(SceneDoc& doc, int32_t obj, GeoHNode* parent, std::vector<int32_t>& path)
    : doc(doc), object(obj), parent(parent) {
  Build(path);
}

GeoHNode::~GeoHNode() = default;

void GeoHNode::Build(std::vector<int32_t>& path) {
  if (object < 0 || !IsRow(doc, A_OBJECT, object)) {
    // Object -1 marks a node that could not be built; Build and BuildGeoHierarchy discard such a
    // node.
    object = -1;
    return;
  }
  rotatePatches = ObjectRow(doc, object).Int(OBJ_GEOHSPINNY, 0);
  deformMode = ObjectRow(doc, object).Int(OBJ_GEOHDEFORM, 2);
  if (parent) {
    // Shot and camera values are looked up once at the root and copied down. The lens pointer is a
    // plain copy too; the engine belongs to the root.
    camera = parent->camera, shot = parent->shot, sampleChannel = parent->sampleChannel;
    imageWidth = parent->imageWidth, imageHeight = parent->imageHeight;
    worldSize = parent->worldSize, invWidthSq = parent->invWidthSq, aspect = parent->aspect;
    lens = parent->lens, focal = parent->focal;
    halfWidth = parent->halfWidth, halfHeight = parent->halfHeight, centreU = parent->centreU, centreV = parent->centreV;
  } else {
    camera = GetObjRoot(doc, object);
    shot = ObjectRow(doc, camera).Shot();
    sampleChannel = ShotRow(doc, shot).Int(SHOT_GEOHCHAN, 0);
    ShotCacheTable& shots = DocShotCacheTable(doc);
    imageWidth = ShotImageWidth(shots, shot);
    imageHeight = ShotImageHeight(shots, shot);
    worldSize = ObjectRow(doc, camera).Dbl(OBJ_WLDSZ, 0.0);
    invWidthSq = imageWidth > 0 ? 1.0 / (double(imageWidth) * imageWidth) : 0.0;
    aspect = ShotRow(doc, shot).Aspect(1.0);
    halfWidth = imageWidth * 0.5, halfHeight = imageHeight * 0.5;
    // Pixel centres lie at whole numbers: for a width of 1920 the centre is 959.5, and the image
    // edges -1 and +1 map to -0.5 and 1919.5.
    centreU = halfWidth - 0.5, centreV = halfHeight - 0.5;
  }
  pivot = GetGeoHPivot(doc, object);
  for (int32_t c = 0; c < 6; ++c) {
    channelMin[c] = GetGeoHMin(doc, object, c);
    channelMax[c] = GetGeoHMax(doc, object, c);
  }
  // Trackers: solved 3-D targets, or image positions of fully locked ones.
  const int32_t nt = ObjectRow(doc, object).ListCount(OBJ_TRACKERS);
  for (int32_t i = 0; i < nt; ++i) {
    const int32_t t = ObjectRow(doc, object).Tracker(i);
    if (!IsRow(doc, A_TRACKER, t)) continue;
    GeoHTrackerRef ref;
    ref.tracker = t;
    // Kind 1 later takes its target from the tracker's solved 3-D path, kind 0 from its image
    // position. The lock test wants the lowest three bits set and the fourth clear; a tracker that
    // meets neither test is left out.
    if (TrackerRow(doc, t).SolvedState() == 2)
      ref.kind = 1;
    else if ((TrackerRow(doc, t).AxisLocks() & 15) == 7)
      ref.kind = 0;
    else
      continue;
    trackers.push_back(ref);
  }
  // The mesh: the one entry, or the first whose weight tables fit, else the first.
  const int32_t nm = ObjectRow(doc, object).ListCount(OBJ_MESHES);
  mesh = -1;
  for (int32_t i = 0; i < nm && mesh < 0; ++i) {
    const int32_t m = MeshOfRuid(doc, ObjectRow(doc, object).Mesh(i));
    if (nm == 1 || IsGeoHMeshValid(doc, object, m)) mesh = m;
  }
  if (mesh < 0 && nm >= 2) mesh = MeshOfRuid(doc, ObjectRow(doc, object).Mesh(0));
  if (mesh < 0) {
    meshTransform = Transform();
    if (parent) {
      // inheritsMesh becomes 1 even if the parent has no mesh either, so it has to be read
      // together with mesh >= 0.
      mesh = parent->mesh, meshScale = parent->meshScale, inheritsMesh = 1;
    } else {
      meshScale = Vector(1, 1, 1), inheritsMesh = 0;
    }
  } else {
    inheritsMesh = 0;
    meshScale = MeshRow(doc, mesh).Value<Vector>(MESH_SCALE, DT_VEC, meshScale);
    meshTransform = MeshRow(doc, mesh).Value<Transform>(MESH_TRANSFORM, DT_XFORM, meshTransform);
  }
  // Children; an object already on the path (a cycle) is left out.
  path.push_back(object);
  const int32_t nc = ObjectRow(doc, object).ListCount(OBJ_CHILDREN);
  for (int32_t i = 0; i < nc; ++i) {
    const int64_t id = ObjectRow(doc, object).Child(i);
    const int32_t c = id ? FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID) : -1;
    if (c < 0 || std::find(path.begin(), path.end(), c) != path.end()) continue;
    auto kid = std::unique_ptr<GeoHNode>(new GeoHNode(doc, c, this, path));
    if (kid->object >= 0) children.push_back(std::move(kid));
  }
  // Taken off again so that only ancestors, not finished siblings, block a child.
  path.pop_back();
}

// Needs local and the parent's meshSpace to be current. A joint with its own mesh starts afresh
// from that mesh's transform instead of continuing the parent's chain.
void GeoHNode::MeshSpaceFrom() {
  if (inheritsMesh == 0 && mesh >= 0)
    meshSpace = Transform::Inverse(meshTransform);
  else if (parent)
    meshSpace = local * pivot * parent->meshSpace;
  else
    meshSpace = Transform();
}

// Rebuilds local, meshSpace and world from the six working channels. Without recursive the
// children keep worlds based on the old pose until they are posed themselves.
void GeoHNode::PoseFromChannels(bool recursive) {
  local = GeoHJointFromChannels(working);
  const Transform m = local * pivot;
  MeshSpaceFrom();
  world = parent ? m * parent->world : m;
  if (recursive)
    for (auto& c : children) c->PoseFromChannels(true);
}

// The reverse of PoseFromChannels: takes the world pose from the object's path and divides out the
// parent's world and the pivot to get local and the working channels. The parent must have been
// read at the same frame.
void GeoHNode::ReadPose(int32_t frame, bool recursive) {
  KeyedTransform k;
  GetObjTransform(doc, object, frame, k, 2);
  poseInvalid = k.valid == SAMPLE_INVALID ? 1 : 0;
  // An invalid sample counts as the identity pose, and the children are then taken relative to
  // that.
  const Transform w = poseInvalid ? Transform() : k.xf;
  const Transform r = parent ? w * Transform::Inverse(parent->world) : w;
  local = r * Transform::Inverse(pivot);
  GeoHJointChannels(local, working);
  MeshSpaceFrom();
  world = w;
  if (recursive)
    for (auto& c : children) c->ReadPose(frame, true);
}

int32_t GeoHNewKeyTypes() {
  // Bits 0 to 2 stand for the position channels and bits 3 to 5 for the rotation channels; with
  // only the rotation preference at 1 the result is 0x38.
  return (PrefInt(PREF_defkeytypePos) == 1 ? 7 : 0) | (PrefInt(PREF_defkeytypeRot) == 1 ? 0x38 : 0);
}

// Stores world as a key at the frame, so the node must be posed first. With refill the rest of the
// path is filled again from its keys.
void GeoHNode::WritePose(int32_t frame, bool refill) {
  SetObjTransform(doc, object, frame, KeyedTransform{world, SAMPLE_KEY, GeoHNewKeyTypes()}, 0);
  if (refill) FillObjPathFromKeys(doc, object, false, true);
}

// Searches depth first and answers the first match, or null if the object is not in this subtree.
// The node stays owned by the tree.
GeoHNode* GeoHNode::FindNode(int32_t obj) {
  if (object == obj) return this;
  for (auto& c : children)
    if (GeoHNode* n = c->FindNode(obj)) return n;
  return nullptr;
}

// True if the mesh is driven by more than its own holder: this node inherits it, or a direct child
// does.
bool GeoHNode::IsSkinning() const {
  if (mesh < 0) return false;
  if (inheritsMesh) return true;
  for (const auto& c : children)
    if (c->inheritsMesh) return true;
  return false;
}

// Only the root reads the camera; the others copy their parent's values as they stand, so the
// parent has to be set up for the same frame first.
void GeoHNode::SetupCamera(int32_t frame, bool recursive) {
  if (parent) {
    cameraPose = parent->cameraPose, cameraInverse = parent->cameraInverse, projection = parent->projection;
    projX = parent->projX, projY = parent->projY, projZ = parent->projZ;
    lens = parent->lens, focal = parent->focal, nearDepth = parent->nearDepth;
  } else {
    KeyedTransform k;
    GetObjTransform(doc, camera, frame, k, 2);
    cameraPose = k.xf;
    cameraInverse = Transform::Inverse(cameraPose);
    GetObjProjection(doc, camera, frame, projection);
    double fov = 0;
    // The field of view comes from the solved history if there is one, else from the seed.
    if (ObjectRow(doc, camera).FovCount() > 0)
      GetObjFovHistKey(doc, camera, frame, fov);
    else
      GetObjFovSeedKey(doc, camera, frame, fov);
    SolverLensParms parms;
    GetObjLensModel(doc, camera, frame, parms);
    // Descendants still point to the engine destroyed here, so each must be set up again before it
    // projects.
    ownLens_ = std::make_unique<SolverLensEng>(parms, aspect);  // the earlier engine goes
    lens = ownLens_.get();
    // A field of view of 90 degrees gives a focal length of 1.
    focal = 1.0 / std::tan(fov * 0.5);
    projX = projection.m[0][0], projY = projection.m[1][1], projZ = projection.m[2][2];
    // Scaled by the projection's depth factor because ProjectProbes compares it with the depth
    // after projection.
    nearDepth = ScenePNear(doc, worldSize) * std::fabs(projZ);
  }
  if (recursive)
    for (auto& c : children) c->SetupCamera(frame, true);
}

// Bit c of freeMask is set while channel c is unlocked, with bit 6 for the distance. Answers the
// index of the key at the frame, or a negative value if there is none.
int32_t GeoHNode::SetupChannels(int32_t frame) {
  freeMask = 0;
  for (int32_t c = 0; c < 6; ++c) {
    if (!IsGeoHChannelLocked(doc, object, c, frame)) freeMask |= 1 << c;
    // The upper limit is applied last, so it wins if the two limits cross. The distance below is
    // not limited.
    channelValue[c] = std::min(std::max(GetGeoHChannel(doc, object, c, frame), channelMin[c]), channelMax[c]);
  }
  if (!IsGeoHChannelLocked(doc, object, 6, frame)) freeMask |= 1 << 6;
  distance = GetGeoHChannel(doc, object, 6, frame);
  const int32_t key = FindGeoHKeyFrame(doc, object, frame);
  // A key at the frame fixes all six pose channels and leaves only the distance bit as it was.
  if (key >= 0) freeMask &= ~0x3F;
  return key;
}

// Puts the channels that are not free back to their stored values and answers how many changed.
// Mode 1 always poses the joint again, -1 never, any other mode only after a change. Children are
// not posed.
int32_t GeoHNode::ApplyFixedChannels(int32_t mode) {
  int32_t changed = 0;
  for (int32_t c = 0; c < 6; ++c) {
    if (freeMask & (1 << c)) continue;
    if (!(working[c] == channelValue[c])) {  // NaN on either side counts as different
      working[c] = channelValue[c];
      ++changed;
    }
  }
  if (mode == 1 || (mode != -1 && changed != 0)) PoseFromChannels(false);
  return changed;
}

// Poses the subtree from its stored channel values alone and keys it at the frame. Each node is
// posed before the call goes on to its children, since their worlds build on its own.
void GeoHNode::ResetToChannels(int32_t frame, bool refill) {
  SetupCamera(frame, false);
  SetupChannels(frame);
  std::copy(channelValue, channelValue + 6, working);
  freeMask = 0;
  PoseFromChannels(false);
  // The frame's error is set to 1; the list is created first if the object has none of that type,
  // and a negative frame stores no error.
  const float one = 1.0f;
  if (!ObjectRow(doc, object).List(OBJ_GEOHERR, DT_FLOAT, sizeof one)) InitObjGeoHAttrs(doc, object, GEOH_GROUP_ERROR);
  if (frame >= 0) ObjectEdit(doc, object).SetGeoHError(frame, one);
  WritePose(frame, refill);
  for (auto& c : children) c->ResetToChannels(frame, refill);
}

void GeoHNode::SetLockedTree(int32_t value) {
  ObjectEdit(doc, object).SetGeoHLock(value);
  for (auto& c : children) c->SetLockedTree(value);
}

// Only joints that inherit their mesh drop its cache, so calling it on the mesh's holder works
// through the joints below.
void GeoHNode::DropMeshCaches() {
  if (inheritsMesh && mesh >= 0) DropMeshCache(doc, mesh);
  for (auto& c : children) c->DropMeshCaches();
}

// ---------------------------------------------------------------- queries

GeoHNode* BuildGeoHierarchy(SceneDoc& doc, int32_t obj, std::unique_ptr<GeoHNode>& root) {
  // Climbs to the topmost parent, builds the whole tree from there and answers the node of obj.
  // The caller's root owns that node, so it must outlive every use of it. The result can be null
  // with root set, if the child lists do not lead back to obj.
  root.reset();
  if (!IsRow(doc, A_OBJECT, obj)) return nullptr;
  std::unordered_set<int32_t> met{obj};
  int32_t top = obj;
  // met ends the climb in a cycle: with A and B as each other's parents, starting at A stops with
  // B on top.
  for (int32_t p = GetGeoHParent(doc, top); p >= 0 && met.insert(p).second; p = GetGeoHParent(doc, p)) top = p;
  auto node = std::make_unique<GeoHNode>(doc, top, nullptr);
  if (node->object < 0) return nullptr;
  root = std::move(node);
  return root->FindNode(obj);
}

bool IsGeoHObj(const SceneDoc& doc, int32_t obj) {
  return IsRow(doc, A_OBJECT, obj) && ObjectRow(doc, obj).Int(OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK;
}

// Answers whether b lies above a. An object is not its own ancestor, not even in a cycle, because
// a is in met from the start.
bool IsGeoHAncestor(const SceneDoc& doc, int32_t a, int32_t b) {
  if (b < 0) return false;
  std::unordered_set<int32_t> met{a};
  for (int32_t p = GetGeoHParent(doc, a); p >= 0 && met.insert(p).second; p = GetGeoHParent(doc, p))
    if (p == b) return true;
  return false;
}

// ---------------------------------------------------------------- probe projection

void ProbeArrays::Resize(int32_t n) {
  if (n > capacity) {
    // Growing discards the old contents; shrinking keeps the memory and only lowers count.
    Free();
    // aligned_alloc wants a size that is a multiple of the alignment: 10 doubles take 80 bytes and
    // are rounded up to 128.
    const size_t bytes = (static_cast<size_t>(n) * sizeof(double) + 63) / 64 * 64;
    a = static_cast<double*>(std::aligned_alloc(64, bytes));
    b = static_cast<double*>(std::aligned_alloc(64, bytes));
    c = static_cast<double*>(std::aligned_alloc(64, bytes));
    if (!a || !b || !c) {
      // Frees whichever arrays were obtained, so the object is empty but valid when the exception
      // leaves.
      Free();
      throw std::bad_alloc();
    }
    capacity = n;
  }
  count = n;
}

void ProbeArrays::Free() {
  std::free(a), std::free(b), std::free(c);
  a = b = c = nullptr;
  count = capacity = 0;
}

namespace {

// What the projection of one sample needs, fixed for a call.
struct Projector {
  Transform t;
  double nearDepth, halfWidth, halfHeight, centreU, centreV, aspect, focal, k;
  double uLo, uHi, vLo, vHi;
  bool simple;
  const SolverLensEng* lens;

  // Projects (x, y, z); answers validity and writes u, v.
  bool One(double x, double y, double z, double& u, double& v) const {
    const double X = x * t.m[0][0] + y * t.m[1][0] + z * t.m[2][0] + t.m[3][0];
    const double Y = x * t.m[0][1] + y * t.m[1][1] + z * t.m[2][1] + t.m[3][1];
    const double D = x * t.m[0][2] + y * t.m[1][2] + z * t.m[2][2] + t.m[3][2];
    // Written as a negation so that a NaN depth is rejected along with points nearer than the
    // limit.
    if (!(D > nearDepth)) {
      u = v = 0;
      return false;
    }
    const double inv = 1.0 / (D == 0 ? 1.0 : D);
    double px = X * inv, py = Y * inv;
    bool ok = true;
    if (simple) {
      if (k != 0) {
        // px is multiplied by the aspect so that the radius is measured in the same unit both
        // ways.
        const double f = 1 + k * ((px * aspect) * (px * aspect) + py * py);
        px *= f, py *= f;
        // With f = 1 + k r², the distorted radius r f stops growing where k r² = -1/3, that is at
        // f = 2/3. Beyond it, points would fold back into the image. For k = -0.1 the limit is r²
        // = 10/3.
        if (k < 0 && !(f >= 2.0 / 3.0)) ok = false;
      }
    } else {
      int32_t valid = 1;
      const Point q = lens->Distort(Point(px, py), focal, &valid);
      px = q.x, py = q.y;
      ok = valid != 0;
    }
    u = px * halfWidth + centreU;
    v = py * halfHeight + centreV;
    return ok && u >= uLo && u <= uHi && v >= vLo && v <= vHi;
  }
};

double MaskOf(bool valid) {
  // A valid sample gets all bits set, which as a double is a NaN, so the mask must be tested by
  // its bits and not by comparison.
  const uint64_t bits = valid ? ~uint64_t{0} : 0;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

// Needs probePoints, probeCount, the camera and world to be current. Coordinates are stored for
// invalid probes too, but only valid ones widen bounds; if none is valid, bounds stay inverted at
// 1e30 and -1e30.
void GeoHNode::ProjectProbes() {
  probeImage.Resize(probeCount);
  bounds[0] = bounds[1] = 1e30;
  bounds[2] = bounds[3] = -1e30;
  // A missing lens, one without distortion and the plain classic one take the short formula; only
  // the last has a nonzero k.
  const bool simple = !lens || lens->noDistortion || lens->plainClassic;
  const Projector pr{world * cameraInverse * projection,
                     nearDepth, halfWidth, halfHeight, centreU, centreV, aspect, focal,
                     lens && lens->plainClassic && !lens->noDistortion ? lens->parms.quadratic : 0.0,
                     double(margin), double(imageWidth - margin - 1), double(margin), double(imageHeight - margin - 1),
                     simple, lens};
  auto store = [&](int32_t i, bool ok, double u, double v) {
    probeImage.a[i] = u, probeImage.b[i] = v, probeImage.c[i] = MaskOf(ok);
    if (ok) {
      bounds[0] = std::min(bounds[0], u), bounds[1] = std::min(bounds[1], v);
      bounds[2] = std::max(bounds[2], u), bounds[3] = std::max(bounds[3], v);
    }
  };
  const double* x = probePoints.a;
  const double* y = probePoints.b;
  const double* z = probePoints.c;
  int32_t i = 0;
  // Blocks of 64, four lanes at a time.
  for (; i + 64 <= probeCount; i += 64)
    for (int32_t q = i; q < i + 64; q += 4) {
      double u[4], v[4];
      bool ok[4];
      for (int32_t l = 0; l < 4; ++l) ok[l] = pr.One(x[q + l], y[q + l], z[q + l], u[l], v[l]);
      for (int32_t l = 0; l < 4; ++l) store(q + l, ok[l], u[l], v[l]);
    }
  // Takes what is left after the blocks, with the same arithmetic: of 100 probes, 64 go through
  // the blocks and 36 come here.
  for (; i < probeCount; ++i) {
    double u, v;
    const bool ok = pr.One(x[i], y[i], z[i], u, v);
    store(i, ok, u, v);
  }
}

// ---------------------------------------------------------------- tracker samples

void GeoHNode::PrepareTrackers(int32_t frame) {
  // Room for every tracker is made up front, since growing later would lose the seeds already
  // stored; count is cut to the kept number at the end.
  probePoints.Resize(static_cast<int32_t>(trackers.size()));
  trackedOnTheSpot = 0;
  TrkAxs& axs = Trk(doc);  // the document's, with its pattern cache
  // Trackers are compacted in place. kept never passes r, so only entries already read are
  // overwritten. A tracker dropped for this frame is gone from the node's list afterwards.
  size_t kept = 0;
  for (size_t r = 0; r < trackers.size(); ++r) {
    GeoHTrackerRef rec = trackers[r];
    const int32_t t = rec.tracker;
    Vector seed;
    seed = TrackerRow(doc, t).Value<Vector>(TRACKER_SEED, DT_VEC, seed);
    rec.weight = axs.GetTrkWeight(t, frame);
    bool keep = false;
    if (rec.kind == 1) {
      const IndividKey k = frame < TrackerRow(doc, t).PathCount() ? TrackerRow(doc, t).PathKey(frame) : IndividKey{};
      if (k.flag != 0) {
        rec.x = k.x, rec.y = k.y, rec.z = k.z, rec.state = 2;
        keep = true;
      }
    } else {
      Point pos;
      double fom = 0;
      uint32_t flags = axs.GetTrkFrame(t, frame, pos, fom, false);
      bool onTheSpot = false;
      // A tracker without a position at this frame is tracked now, unless it is locked or
      // disabled, and then read again.
      if (!(flags & 4) && !TrackerRow(doc, t).Locked() && axs.IsTrkEnabled(t, frame)) {
        TrackTrkFrame(axs, t, frame, nullptr, nullptr);
        flags = axs.GetTrkFrame(t, frame, pos, fom, false);
        onTheSpot = true;
      }
      if (flags & 4) {
        rec.u = pos.x * halfWidth + centreU;
        rec.v = pos.y * halfHeight + centreV;
        // State 0 is a position that was already there, 1 one just tracked, and 2 a point from the
        // solved path.
        rec.state = onTheSpot ? 1 : 0;
        trackedOnTheSpot += onTheSpot ? 1 : 0;
        keep = true;
      }
    }
    if (!keep) continue;
    // Probe and tracker share the index kept, which UpdateTrackerKeys relies on to match
    // projections to trackers.
    probePoints.a[kept] = seed.x, probePoints.b[kept] = seed.y, probePoints.c[kept] = seed.z;
    trackers[kept++] = rec;
  }
  trackers.resize(kept);
  probePoints.count = static_cast<int32_t>(kept);
  probeCount = static_cast<int32_t>(kept);
}

// Call it once the joint is posed: trackers that were tracked on the spot get a key where their
// seed now projects and are tracked again from there.
void GeoHNode::UpdateTrackerKeys(int32_t frame) {
  if (trackedOnTheSpot == 0) return;
  ProjectProbes();
  TrkAxs& axs = Trk(doc);  // the document's, with its pattern cache
  for (size_t r = 0; r < trackers.size(); ++r) {
    if (trackers[r].state != 1) continue;
    // Undoes the pixel mapping of PrepareTrackers: for a width of 1920, u = 959.5 gives 0.
    const Point p((probeImage.a[r] + 0.5) * 2.0 / imageWidth - 1.0, (probeImage.b[r] + 0.5) * 2.0 / imageHeight - 1.0);
    axs.SetTrkKey(trackers[r].tracker, frame, p, false);
    TrackTrkFrame(axs, trackers[r].tracker, frame, nullptr, nullptr);
  }
}
