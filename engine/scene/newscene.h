// A new scene: sixteen empty tables, every scene-wide setting at its default,
// one camera with its shot, and no undo history.
#pragma once

#include <cstdint>

class SceneDoc;

// Turns the document into a new scene: the undo history is emptied, the
// active object, shot, current frame and play range become 0, the tables are
// made empty, the scene attributes get their new-scene values (preferences
// where they follow them), and one camera is made with its shot. Nothing of
// it can be undone. Must not run inside an undo group or with pending
// records. Stores the new camera's row (0) in *camera and answers camera.
int32_t* NewScene(SceneDoc& doc, int32_t* camera);
