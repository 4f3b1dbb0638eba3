// The key selection kept in the scene (scene attribute SCENE_KEYSEL): a table
// with one DT_KEYSEL row per channel that has selected keys. A row is the
// channel's key (five int32) followed by its selected frames, ascending, in
// runs: a value v >= 0 is a frame; a negative value -m right after frame f
// adds the frames f + 1 .. m - 1. Rows are sorted by key (CompareKeySelKeys),
// at most one per channel, none with an empty frame list. Writers record undo
// and run inside the caller's undo group.
#pragma once

#include <cstdint>

#include "foundation/tab.h"
#include "scenedb/scene.h"

constexpr int32_t kKeySelKeyLen = 5;
// Most frames a row may decode to; a longer (damaged) row is cut there.
constexpr int32_t kKeySelMaxFrames = 1 << 24;

// Order of channel keys: the first four values as signed integers, one after
// another, until the first position where a key holds a negative value (the
// rest of the four then count as equal); then the fifth. A total order.
// Answers -1, 0 or 1.
int CompareKeySelKeys(const int32_t* a, const int32_t* b);

// Finds the channel's row: true with its frames in frames and its row in
// index; false with frames emptied and index the row where it would go.
bool FindKeySelection(const SceneDb& db, const int32_t* key, Tab<int32_t>& frames, int32_t& index);

// Reads a row's key and its frames, ascending. A damaged row (a length that is
// not whole values, shorter than a key, frames out of order, runs that go
// backwards or decode past kKeySelMaxFrames) gives what is sound in it (a
// missing key value reads 0) and answers false.
bool DecodeKeySelection(const SceneDb& db, int32_t row, int32_t* key, Tab<int32_t>& frames);

// Writes key and frames (ascending, non-negative) into the row. Frames out of
// order or negative are internal errors and are left out.
void StoreKeySelection(SceneDb& db, int32_t row, const int32_t* key, const Tab<int32_t>& frames);

// Adds the frames (ascending) to the channel's selection (add set) or removes
// them; a row left empty is deleted, a missing row is made when adding.
void ChangeKeySelection(SceneDb& db, const int32_t* key, const Tab<int32_t>& frames, bool add);

// Deletes every row (records nothing when there is none).
void ClearKeySelection(SceneDb& db);

// The row encoding alone: frames (ascending, non-negative) to run values.
void EncodeKeySelFrames(const int32_t* frames, int32_t n, Tab<int32_t>& values);
// Run values to frames; false when they are damaged (what is sound is kept).
bool DecodeKeySelFrames(const int32_t* values, int32_t n, Tab<int32_t>& frames);
