// The frames of a shot that automatic tracking and solving skip
// (SHOT_SKIPFRAME: one byte per frame, non-zero skipped; frames past the
// list's end are not skipped).
#pragma once

#include <cstdint>

class SceneDoc;

bool IsSkipFrame(const SceneDoc& doc, int32_t shot, int32_t frame);
// Sets one frame's flag, growing the list (made when missing) with clear
// flags; undoable: call inside a group.
void SetSkipFrame(SceneDoc& doc, int32_t shot, int32_t frame, bool skipped);
// When the list is longer than frame, deletes its elements from frame to the
// end; undoable.
void TruncateSkipFrames(SceneDoc& doc, int32_t shot, int32_t frame);
