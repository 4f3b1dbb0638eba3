// The vertex-weight-map image of a camera or moving object: its file name and a
// readable stamp of the file's modification time, kept in the object's row.
#pragma once

#include <cstdint>

class SceneDoc;

// Attributes of an object row (table A_OBJECT).
constexpr int32_t OBJ_VWMAP_FILE = 94;   // string: the image's path
constexpr int32_t OBJ_VWMAP_STAMP = 95;  // string: local and UTC time of its last change

// Stores path in attribute 94 of object row o, then the time stamp of the file
// (of the current time when the file's status cannot be read) in attribute 95.
// Both changes are recorded in the caller's undo group.
void SetVertexWeightMapFile(SceneDoc& doc, int32_t o, const char* path);
