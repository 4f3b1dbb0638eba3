// Making a geometric-hierarchy object and its display colours.
#pragma once

#include <cstdint>

class SceneDoc;

// The next colour (0x00BBGGRR) of the program-wide hue wheel new hierarchy
// objects take: the hue h starts at 64 and steps by 241 modulo 576.
int32_t NextGeoHColor();

// A new object in the shot tracked as a geometric hierarchy (solve mode 10):
// parented to the shot's camera, a hierarchy child of parent when that is an
// object that is not a camera (-1: a root), recording mesh when not -1;
// translation limits of plus and minus the camera's world size, a zero key on
// each of the six pose channels at the frame, which becomes a key frame.
// Records undo through the database. Answers the row, -1 when the shot has no
// camera.
int32_t CreateGeoHObj(SceneDoc& doc, int32_t shot, int32_t frame, int32_t parent, int32_t mesh);
