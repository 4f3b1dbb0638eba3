// What the perspective view draws for GeoH trees, without OpenGL: a driven
// mesh's per-vertex colours (every joint's colour by its weights, or one
// joint's weights as a ramp), the packed vertex colours, the bone and joint
// glyphs as line lists and the pivot axes. The window half draws them.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// The mesh's parent when it is a GeoH object or has GeoH children (the
// root its drawing starts from), else -1.
int32_t GeoHMeshRootOf(const SceneDoc& doc, int32_t mesh);
// The joint (a GeoH object, or one with GeoH children) drives the mesh and
// its weight tables fit it: the selected joint of the mesh's drawing.
bool GeoHJointDrivesMesh(const SceneDoc& doc, int32_t joint, int32_t mesh);

// Adds the colours of obj and, recursively, of its GeoH children that drive
// the same mesh into colours (three floats per vertex, nv vertices): a
// vertex of full weight (or of a joint without weights) takes the joint's
// colour, a partial one adds weight times it. The selected joint shows
// preference colour 21. A weight list whose length differs from the vertex
// list is taken as none.
void AccumGeoHColors(const SceneDoc& doc, int32_t mesh, int32_t obj, int32_t selected, std::vector<float>& colors);
// One joint's weights: a ramp from blue to red (rgb) or grey levels.
void GeoHWeightRamp(const SceneDoc& doc, int32_t mesh, int32_t joint, bool rgb, std::vector<float>& colors);
// The ramp colour of one weight.
void GeoHRampColor(double w, bool rgb, float out[3]);
// Darkens the root's do-not-track vertices to 35 %.
void DimGeoHDontTrack(const SceneDoc& doc, int32_t root, std::vector<float>& colors);
// Vertex colours as bytes: four per vertex (alpha = opacity) when opacity
// is below 1, else three; hidden vertices are 0. Answers the components per vertex.
int32_t PackGeoHColors(const std::vector<float>& colors, const std::vector<uint8_t>& shown, double opacity,
                       std::vector<uint8_t>& out);

// The edges of one bone from o to oc in the joint's axes (X and Y rows of
// p), each triangle's three edges as six floats, appended to lines.
void GeoHBoneLines(const Transform& p, const Vector& oc, std::vector<float>& lines);
// The star-shaped glyph of a joint of size s in its axes.
void GeoHJointLines(const Transform& p, double s, std::vector<float>& lines);
// The joint's transform as drawn: the pivot's world transform when pivots
// are edited, else the pose the object displays.
Transform GeoHJointTransform(const SceneDoc& doc, int32_t obj, int32_t frame, bool editPivots);
// The whole line list of one object (empty when it has no children and is
// not a GeoH object); worldSize is the view's.
void GeoHBonesLines(const SceneDoc& doc, int32_t obj, int32_t frame, bool editPivots, double worldSize,
                    std::vector<float>& lines);
// The pivot axes (before scaling) of the scene's axis convention: X, Y, Z;
// false for an unknown convention.
bool GeoHPivotAxes(int32_t sceneAxes, Vector axes[3]);
// The glyph size: 0.05 |eye - o| over (1 / tan(fov / 2)) times the zoom.
double GeoHPivotSize(const Vector& eye, const Vector& o, double fovRadians, double zoom);
// The arrowhead at the end s a of an axis spread along b: two lines (twelve floats).
void DrawAxisArrowhead(const Vector& a, double s, const Vector& b, std::vector<float>& lines);

// Whether the document's GeoHTrack panel is open (the perspective views
// draw GeoH meshes and bones while it is).
void SetGeoHPanelOpen(const SceneDoc* doc, bool open);
bool IsGeoHPanelOpen(const SceneDoc* doc);
