// Opening a scene file into the document: the one road from a file name to a
// usable scene.
#pragma once

#include <cstdint>

class SceneDoc;

// The release that wrote the last scene opened, and that scene's RUID.
extern double opened_release;
extern int64_t opened_scene_ruid;

// Replaces the document's scene with the file's, upgraded to today's layout,
// with moved files found again. Answers 1 when the document now holds the
// file's scene; 0 when the scene stayed: the user cancelled the save
// question, or the file could not be read or holds no scene that can be
// brought up to date (which is reported to the user; the current scene, its
// name, its undo history and its changed state stay as they were, also after
// the user declined to save it). keepWindows keeps the cached view windows
// open (merging into a headless document).
int32_t OpenScene(SceneDoc& doc, const char* path, bool keepWindows);
