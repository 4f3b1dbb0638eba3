// Geometry of the perspective view's items: selection handles, object glyphs,
// extra-point crosses, light discs and rays, flex curves and squares, the
// axis triad, the lasso outline, the place flag, mesh pins and the shot
// backdrop's visible part. The view's painters draw these lists, and its
// picking pass tests the same lists.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "viewmodel/camera/flexdraw.h"

class SceneDoc;
class Thing;

// ---- selection handles ----
constexpr int32_t kHandleIdBase = 0x6000000;
constexpr int32_t kMeshHandleIdBase = 0x6000004;

// The handle frame of an item: T, its box in T's axes and the id of its X arrow.
struct PerspHandleBox {
  bool valid = false;
  Transform T;
  Vector lo, hi;
  int32_t idBase = kHandleIdBase;
  bool local = false;
};

// Re-expresses the box in the grid's axes: the eight corners through T's
// rotation and the grid's inverse rotation, low and high per axis; T takes the
// grid's axes and keeps its origin.
void PerspGridAlignBox(PerspHandleBox& box, const Transform& grid);
// Where the three arrows cross, in T's coordinates: the origin, or the box
// centre when the box misses the origin on some axis and pivots are not edited.
Vector PerspHandleCrossing(const Vector& lo, const Vector& hi, bool editPivots);
// The cone size: tan(fov / 2) x 2 x dist x headSize %, divided by a zoom above 1.
double PerspHandleConeSize(double fov, double dist, double headSize, double zoom);

// One arrow in T's coordinates: the shaft and both cones as triangles with
// one normal a vertex.
struct PerspHandleArrow {
  Vector shaft[2];
  std::vector<float> coneVerts, coneNormals;
  float color[3] = {0, 0, 0};
  int32_t id = 0;
};
// Builds one arrow from start to end with cone size s, eye in T's
// coordinates; false (nothing to draw) when the direction, the size or the
// cones' rim is degenerate.
bool PerspHandleArrowGeometry(const Vector& start, const Vector& end, const Vector& eye, double s,
                              PerspHandleArrow& out);
// The arrow colours by axis: red X and the user's green Y and blue Z (axis
// mode 0 Z up; the others swap the Y and Z colours), pastel in a stereo pass.
void PerspHandleColors(int32_t sceneAxes, bool stereo, float out[3][3]);

struct PerspHandles {
  bool valid = false;
  Transform T;
  Vector lo, hi, crossing;
  double coneSize = 0;
  std::vector<PerspHandleArrow> arrows;
};

// ---- object glyphs ----
struct PerspGlyph {
  bool valid = false;
  Transform pose;
  int32_t kind = 0;  // 6 camera, 7 moving object
  double size = 0;
  uint32_t color = 0;
  std::vector<float> normals;  // one a triangle
};

// ---- lights ----
struct PerspLightItems {
  bool valid = false;
  Vector center;
  uint32_t discColor = 0;
  std::vector<float> disc;  // fan: centre then 37 rim points
  std::vector<float> rays;  // segment pairs
  std::vector<uint32_t> rayColors;  // one a segment
};

// ---- flexes ----
struct PerspFlexDraw {
  int32_t flex = -1;
  uint32_t curveColor = 0;
  std::vector<float> curve;    // line strip
  std::vector<float> squares;  // quads
  std::vector<uint32_t> squareColors;  // one a quad
};

// One best hit of the picking pass.
struct PerspHit {
  int32_t kind = 0, row = 0, elem = 0;
  double depth = 1e10;
};
// The hit of one flex: its end point when not deeper than the control point
// and the saved best, else its control point, else its curve, each not deeper
// than the saved best; else the saved best.
PerspHit PerspFlexPickResolve(const PerspHit& saved, const PerspHit& curve, const PerspHit& control,
                              const PerspHit& endPoint);

// ---- triad, lasso, place flag ----
struct PerspTriad {
  Vector corner;
  double length = 0;
  Vector dirs[3];
  float colors[3][3];
};
// The three directions of the user's axes for a scene axis mode (0, 1 or 2;
// any other reads as 0).
void PerspTriadDirections(int32_t sceneAxes, Vector out[3]);

// The closed, dashed strip through the lasso points (view-plane units), in eye
// coordinates at depth f; one colour a vertex (1 white, 0 black).
struct PerspLassoVertex {
  float x, y, z;
  int32_t white;
};
std::vector<PerspLassoVertex> PerspLassoStrip(const std::vector<Point>& points, double f, double dash);

// The place flag: the pole from P to F and the flag triangle F, G, H; false
// when an axis is degenerate (the flag is skipped).
struct PerspPlaceFlag {
  Vector P, F, G, H;
};
bool PerspPlaceFlagGeometry(const Vector& P, const Vector& N, const Transform& view, double fov, double width,
                            PerspPlaceFlag& out);

// ---- shot backdrop ----
struct PerspBackdropCut {
  bool draw = false;
  int32_t c0 = 0, r0 = 0, n = 0, m = 0;  // first column, first row from the bottom, counts
  double rasterX = 0, rasterY = 0;        // normalised window coordinates
  double zoomX = 1, zoomY = 1;            // pixel zoom
};
// The part of a w x h frame that a W x H view shows at its 2-D zoom and pan,
// the picture filling the width; nothing for a zero aspect, size or view.
PerspBackdropCut PerspBackdropCutOf(int32_t W, int32_t H, double pixelAspect, double zoom, double panX, double panY,
                                    double shotAspect, int32_t w, int32_t h);
