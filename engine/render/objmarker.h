// The markers of moving objects in the camera view: a joint (four
// tetrahedra about a centre) at an object without children, and a bone from
// an object towards each of its children; their geometry, the edges a view
// draws of them, and their rendering into the fragment buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "scene/map3d.h"

class SceneDoc;
class FragBuffer;

// The preference colour of the current camera or object.

struct MarkerTri {
  int32_t a, b, c, edges;
};

extern const Vector kJointMarkerPoints[7];
extern const MarkerTri kJointMarkerTris[16];
extern const Vector kBoneMarkerPoints[6];
extern const MarkerTri kBoneMarkerTris[8];

// One marker: its shape and the transform from the shape's units to the world.
struct ObjectMarkerShape {
  bool bone = false;
  Transform xf;
};

// The markers of one object at a frame, seen by a view of camera viewCamera
// (the camera whose world size sizes the markers). Empty for a camera, a row
// outside the table, or a joint whose size is zero or not finite.
std::vector<ObjectMarkerShape> ObjectMarkerShapes(SceneDoc& doc, int32_t object, int32_t viewCamera, int32_t frame);

// The frame of a bone from an object with axes x and y (rows of its pose)
// along d (non-zero), at origin, scaled by |d|.
Transform BoneFrame(const Vector& x, const Vector& y, const Vector& d, const Vector& origin);

// Marker colour, 0x00BBGGRR: "3DVu Selected Cam/Obj" for the current item, else OBJ_COLOR.
int32_t ObjectMarkerColor(SceneDoc& doc, int32_t object);

struct MarkerEdge {
  Pixel a, b;
};
// The edges a view draws: every marker point projected, each triangle's
// edges by its bits, an edge kept when both its ends lie in front. The
// mapper is left prepared for the last marker.
std::vector<MarkerEdge> ObjectMarkerEdges(SceneDoc& doc, Map3D& mapper, int32_t viewCamera, int32_t object,
                                          int32_t frame);

// The object's marker as lines into the buffer.
void DrawObjectMarkerFrag(SceneDoc& doc, Map3DCamView& mapper, int32_t object, int32_t frame, FragBuffer& buf);
