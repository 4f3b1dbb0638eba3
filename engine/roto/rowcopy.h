// Copying an item's row with its row of the same index in a parallel table
// (spline keys, curve control points): a fresh identity and a new name.
#pragma once

#include <cstdint>
#include <string>

class SceneDb;

// Copies row src of table to row dst, and row src of aux (an empty node when
// src has none there) to row dst of aux; then writes a new RUID and the name.
void CopyRowPair(SceneDb& db, int32_t table, int32_t aux, int32_t src, int32_t dst, int32_t ruidAttr,
                 int32_t nameAttr, const std::string& name);
