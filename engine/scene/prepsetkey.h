// Turns a preprocessor-preset value into an animated one (a key list with
// one key at frame 0), as the scene upgrade needs for parameters that became
// animatable.
#pragma once

#include <cstdint>

class SceneDb;

// At (A_PREPSET, preset, attribute): a key list already there is left alone
// (answers 0); a number, or nothing (0), becomes the only key of a new list
// (answers 1). Any other datum is an internal error and stays (answers 0).
// The caller holds the undo group.
int32_t KeyPrepsetValue(SceneDb& db, int32_t preset, int32_t attribute);
