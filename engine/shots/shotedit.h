// Small edits of a shot that its dialogs and remote clients share: the image
// file name and the reference aspect. Each records undo: call inside a group.
#pragma once

#include <cstdint>

class SceneDoc;

// Stores the shot's image file (the first file of a sequence). The shot
// caches follow the shot table when the change is undone or redone.
void SetShotImageName(SceneDoc& doc, int32_t shot, const char* name);
// The shot's reference aspect (0 when the shot has none).
double ShotRefAspect(const SceneDoc& doc, int32_t shot);
void SetShotRefAspect(SceneDoc& doc, int32_t shot, double aspect);
// Counts the shot's cached frames that its range or current settings make
// stale; with remove they are dropped and every view frees its mesh buffers.
int32_t ValidateShotFrames(SceneDoc& doc, int32_t shot, bool remove);
