// The scene steps around opening a shot's images from a file, each its own
// undo step inside the caller's dialog group: a new camera for the shot (and
// its survey flag when asked), making that camera active once the shot has
// opened, and the shot's Match Frame Numbers setting.
#pragma once

#include <cstdint>

class SceneDb;
class SceneDoc;

struct NewShotCamera {
  int32_t camera = -1, shot = -1;
};
// A new camera with its new shot ("New camera"); with survey the shot is a
// survey shot ("Survey shot").
NewShotCamera NewCameraForShot(SceneDoc& doc, bool survey);
// Makes the camera active ("Active object").
void ActivateShotCamera(SceneDoc& doc, int32_t camera);

// The shot exists and its Match Frame Numbers setting is not match.
bool ShotMatchFramesDiffer(const SceneDb& db, int32_t shot, int32_t match);
// Gives the shot the setting and renumbers its first frame through the
// document hooks ("Update match frame numbers").
void SetShotMatchFrames(SceneDoc& doc, int32_t shot, int32_t match);
