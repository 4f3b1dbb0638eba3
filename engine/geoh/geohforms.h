// The hierarchy tracking's forms of the hooks of the layers below it: weights
// of older scenes' skinned meshes normalised on upgrade, skinned meshes bent
// in the drawing caches, moved and pinned objects' hierarchies solved again,
// the channel tree's joint values, and the hierarchies tracked after the
// trackers. The batch table installs them.
#pragma once

#include <cstdint>

class GeoHJointHooks;
class GMSkinHooks;
class SceneDoc;
class UpgradeHooks;
namespace zv {
class MoveObjHooks;
}  // namespace zv

// The upgrade form over below, which serves the rest.
UpgradeHooks& GeoHUpgradeForm(UpgradeHooks& below);
GMSkinHooks& GeoHSkinForm();
zv::MoveObjHooks& GeoHMoveObjForm();
GeoHJointHooks& GeoHJointForm();
// The tracking tasks' step after the trackers: every hierarchy tracked at the
// frame; direction 2 (either) takes the scene's. Answers how many groups
// failed.
int32_t GeoHTrackAfterTrackers(SceneDoc& doc, int32_t frame, int32_t dir);
