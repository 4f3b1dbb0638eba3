/*
 * Reads and writes the seven numbers of a joint by view mode. Limits and channel curves come
 * straight from the scene, while joint, world and pivot readings build a temporary node hierarchy
 * and pose it at the frame. An edit goes back to the limits, the curves, the object's transform or
 * its pivot, the last with a correcting transform for what is attached. The current mode is one
 * atomic value for the program, but reading and editing use the mode passed in.
 */
#include "geoh/geohview.h"

#include <atomic>
#include <memory>

#include "geoh/geohnode.h"
#include "numeric/xform.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scenedb/pathkey.h"

const char* const kGeoHViewModeNames[kGeoHViewModes] = {"Joints/Locks", "Joints",    "World",    "Locks",
                                                         "Pivot:Parent", "Pivot:World", "Minimums", "Maximums"};

namespace {

std::atomic<int32_t> gMode{GEOHVIEW_JOINTSLOCKS};

// Reading and editing share this test, so in the mixed mode a number shown from the curves is also
// edited on the curves.
bool ShowsLockValue(const SceneDoc& doc, int32_t obj, int32_t c, int32_t frame) {
  return FindGeoHKeyFrame(doc, obj, frame) >= 0 || IsGeoHChannelLocked(doc, obj, c, frame);
}

// The hierarchy holding obj set up at the frame from the objects' paths; its
// node, null when there is none.
GeoHNode* PosedNode(SceneDoc& doc, int32_t obj, int32_t frame, std::unique_ptr<GeoHNode>& root) {
  // Callers hold root for as long as they read the returned node.
  GeoHNode* n = BuildGeoHierarchy(doc, obj, root);
  if (!n) return nullptr;
  root->SetupCamera(frame, true);
  root->ReadPose(frame, true);
  root->PoseFromChannels(true);
  return n;
}

}  // namespace

int32_t CurrentGeoHViewMode() { return gMode.load(); }
void SetCurrentGeoHViewMode(int32_t mode) { gMode.store(mode); }

int32_t GetGeoHChannelValues(SceneDoc& doc, int32_t mode, int32_t obj, int32_t frame, double values[7]) {
  // Cleared first, so each failing return leaves zeros, and the limit modes leave the distance at
  // 0.
  for (int32_t c = 0; c < kGeoHChannels; ++c) values[c] = 0.0;
  if (mode == GEOHVIEW_MINIMUMS || mode == GEOHVIEW_MAXIMUMS) {
    for (int32_t c = 0; c < 6; ++c)
      values[c] = mode == GEOHVIEW_MINIMUMS ? GetGeoHMin(doc, obj, c) : GetGeoHMax(doc, obj, c);
    return 1;
  }
  double locks[kGeoHChannels] = {};
  if (mode == GEOHVIEW_JOINTSLOCKS || mode == GEOHVIEW_LOCKS)
    for (int32_t c = 0; c < kGeoHChannels; ++c) locks[c] = GetGeoHChannel(doc, obj, c, frame);
  if (mode == GEOHVIEW_LOCKS) {
    for (int32_t c = 0; c < kGeoHChannels; ++c) values[c] = locks[c];
    return 1;
  }
  if (mode < GEOHVIEW_JOINTSLOCKS || mode > GEOHVIEW_PIVOTWORLD) return 0;
  std::unique_ptr<GeoHNode> root;
  GeoHNode* n = PosedNode(doc, obj, frame, root);
  if (!n) return 0;
  if (mode == GEOHVIEW_JOINTS || mode == GEOHVIEW_JOINTSLOCKS) {
    for (int32_t c = 0; c < 6; ++c) values[c] = n->working[c];
    values[6] = (n->world.Origin() - n->cameraPose.Origin()).Length();
    if (mode == GEOHVIEW_JOINTSLOCKS)
      for (int32_t c = 0; c < kGeoHChannels; ++c)
        if (ShowsLockValue(doc, obj, c, frame)) values[c] = locks[c];
    return 1;
  }
  // Products run from the joint outwards, as in joint * pivot * parentWorld in the setter, so the
  // inverse stands on the left to cancel the local factor.
  const Transform t = mode == GEOHVIEW_PIVOTPARENT ? n->pivot
                      : mode == GEOHVIEW_PIVOTWORLD ? Transform::Inverse(n->local) * n->world
                                                    : n->world;
  GeoHJointChannels(t, values);
  return 1;
}

int32_t SetGeoHChannelValue(SceneDoc& doc, int32_t mode, int32_t c, int32_t obj, int32_t frame, double value,
                            bool lockChildren) {
  if (c < 0 || c >= kGeoHChannels || mode < GEOHVIEW_JOINTSLOCKS || mode >= kGeoHViewModes) return 0;
  if (mode == GEOHVIEW_WORLD) return 0;
  if (mode == GEOHVIEW_MINIMUMS || mode == GEOHVIEW_MAXIMUMS) {
    if (c == 6) return 0;  // the distance has no limits
    if (mode == GEOHVIEW_MINIMUMS)
      SetGeoHMin(doc, obj, c, value);
    else
      SetGeoHMax(doc, obj, c, value);
    return 1;
  }
  if (mode == GEOHVIEW_LOCKS || (mode == GEOHVIEW_JOINTSLOCKS && ShowsLockValue(doc, obj, c, frame))) {
    KeyGeoHChannel(doc, obj, c, frame, value);
    return 1;
  }
  // Past the curve branch the distance is only a measured length, with nothing to store it in.
  if (c == 6) return 0;
  const Transform parentWorld = GetGeoHParentWorld(doc, obj, frame);
  if (mode == GEOHVIEW_JOINTS || mode == GEOHVIEW_JOINTSLOCKS) {
    // One entry is replaced; the other five are taken from the posed node so that the edit keeps
    // them.
    double w[6] = {};
    std::unique_ptr<GeoHNode> root;
    if (const GeoHNode* n = PosedNode(doc, obj, frame, root))
      for (int32_t i = 0; i < 6; ++i) w[i] = n->working[i];
    w[c] = value;
    const Transform world = GeoHJointFromChannels(w) * GetGeoHPivot(doc, obj) * parentWorld;
    SetObjTransform(doc, obj, frame, KeyedTransform{world, SAMPLE_KEY, GeoHNewKeyTypes()}, 0);
    return 1;
  }
  // Pivot edits: the joint of the channel curves stays, so G carries what
  // hung from the old pivot to the new one.
  const Transform j = GetGeoHJoint(doc, obj, frame);
  // Read before SetGeoHPivot replaces it, because G needs the old pivot as well as the new.
  const Transform p = GetGeoHPivot(doc, obj);
  double ch[6];
  GeoHJointChannels(mode == GEOHVIEW_PIVOTPARENT ? p : p * parentWorld, ch);
  ch[c] = value;
  Transform p2 = GeoHJointFromChannels(ch);
  // The edited matrix includes the parent's placement; this takes it off again, since pivots are
  // stored relative to the parent.
  if (mode == GEOHVIEW_PIVOTWORLD) p2 = p2 * Transform::Inverse(parentWorld);
  // A refused pivot leaves the children and meshes where they are.
  if (!SetGeoHPivot(doc, obj, p2)) return 0;
  // Chosen so that g * j * p2 equals j * p. With j the identity and the pivot moved from x = 3 to
  // x = 5, g shifts by -2 and cancels the move.
  const Transform g = j * p * Transform::Inverse(p2) * Transform::Inverse(j);
  if (lockChildren) TransformGeoHChildPivots(doc, obj, g);
  TransformGeoHMeshes(doc, obj, g);
  return 1;
}
