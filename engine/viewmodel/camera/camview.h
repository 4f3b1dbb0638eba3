// The portable half of the OpenGL camera view: the window coordinates of
// normalised image points, the extension test of the BGR pixel upload, where
// the visible part of the display bitmap goes, the tracker overlay as lists
// of drawing batches (the same per-tracker state the GDI painter reads), the
// radar and flash-ring vertex lists, the cartoon outline's vertices through
// the lens and the order of translucent meshes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/camtrk.h"

class SolverLensEng;
struct Gray16Image;

// Document view-flag bit of the cartoon outlines.
constexpr uint32_t CAMVU_CARTOON_MESHES = 0x200000;

// ---- window coordinates (x right from 0, y down from -1 at the top)

// The window point of a normalised image point, rounded to the nearest whole
// number (ties to even); false when it is not finite or beyond 16 bits.
bool CamNdcToWindow(const CamGeom& g, const Point& n, int32_t& x, int32_t& y);
// The same, not rounded.
Point CamNdcToWindowF(const CamGeom& g, const Point& n);

// 1 when the extension list names GL_EXT_bgra as a whole word, else 0 (a null
// list too).
int32_t CamBgraInExtensions(const char* list);

// ---- the lasso

// One dash of the lasso outline.
struct CamDash {
  Point a, b;
  bool white = true;
};
// The polyline cut into dashes of the length, alternately white and black
// from white; a dash cut by a corner goes on along the next segment.
std::vector<CamDash> CamLassoDashes(const std::vector<Point>& pts, double length);

// ---- the image

// How the visible part of a bottom-up display bitmap of height h is drawn:
// the pixel zoom, the raster position (window left, window bottom - 1), the
// first pixel (rows from the bottom, columns from the left) and the counts.
struct CamPixelRect {
  float zoomX = 1.0f, zoomY = 1.0f;
  int32_t rasterX = 0, rasterY = 0;
  int32_t skipRows = 0, skipPixels = 0;
  int32_t width = 0, height = 0;
};
// False when nothing is drawn: no image, or a visible rectangle of zero
// width or height (in pixels or in the window).
bool CamImageDrawRect(const CamGeom& g, int32_t h, CamPixelRect& out);

// What the texture of the display bitmap was uploaded from: the frame's own
// rows (the buffer that holds them, kept alive while the texture is kept, and
// the rows' address), the bitmap's size and depth, and everything that
// chooses or changes the pixels. Rows converted for one paint have no buffer.
struct CamImageKey {
  const void* buffer = nullptr;
  const void* rows = nullptr;
  int32_t shot = -1, frame = 0;
  int32_t width = 0, height = 0, bits = 0;
  int32_t source = 0, viewType = 0;
  double gamma = 1.0, exposure = 0.0;
  uint32_t channel = 0;
  int32_t rgbaRows = 0;  // uploaded after conversion to RGBA
};
// True when the texture uploaded for have still shows want: both are the
// rows of one buffer (none is never reused) and every other field is equal
// (gamma and exposure bit for bit).
bool CamImageKeyReusable(const CamImageKey& have, const CamImageKey& want);
// Puts image (a use of it taken; null for none) in the slot, giving up the
// use of the one there before.
void HoldCamImage(ImgBuffer*& slot, ImgBuffer* image);

// The blip-size previews ("Small" 1, "Big" 2): the frame in grey, smoothed
// with the shot's small or big blip size (kernel max(m | 1, 3) across and
// max(round((m | 1) / aspect) | 1, 3) down, at the shot's processing depth),
// each pixel's high byte as grey in a 24-bit bitmap in buf. False when the
// frame cannot be had.
bool CamBlurPreviewDib(SceneDoc& doc, int32_t shot, int32_t frame, int32_t viewType, DibBuffer& buf,
                       CamFrameDib& out);
// The screen-key images of the view: the frame's checkerboard overlay
// (matte 0) or its black-and-white key mask (matte 1) as a 24-bit bitmap in
// buf. False when the frame cannot be had.
bool CamScreenKeyDib(SceneDoc& doc, int32_t shot, int32_t frame, int32_t matte, DibBuffer& buf, CamFrameDib& out);
// The shown bitmap with the roto overlay of the object at the frame blended
// in at alpha (0..1, as strength alpha * 256 rounded): out then shows the
// overlay's copy, which buf holds (what buf held before is freed, the frame's
// use given up). False, out unchanged, when the bitmap takes no overlay.
bool CamRotoOverlayDib(SceneDoc& doc, int32_t object, int32_t frame, double alpha, DibBuffer& buf, CamFrameDib& out);
// The roto-alpha display: the object's roto matte at the frame as a grey
// 24-bit bitmap of the shot's image size in buf; with the shot's screen key
// on, the matte made binary and the keyed pixels of the frame taken out.
// False (out empty) without the shot, its image size or memory.
bool CamRotoAlphaDib(SceneDoc& doc, int32_t shot, int32_t object, int32_t frame, DibBuffer& buf, CamFrameDib& out);
// What chooses the view's image source: the scene's view type, the keying
// panel, its eyedropper and mask, and the active shot's keying.
CamSourceInputs CamSourceInputsOf(const SceneDoc& doc, bool rotoView, uint32_t channel);
// The grey rows as a bottom-up 24-bit bitmap (high bytes); false without memory.
bool CamGray16ToDib24(const Gray16Image& img, DibBuffer& buf, CamFrameDib& out);

// ---- drawing batches of the overlay

enum CamGLPrim : int32_t {
  CAMGL_LINES = 0,
  CAMGL_LINE_STRIP,
  CAMGL_LINE_LOOP,
  CAMGL_POINTS,
  CAMGL_QUADS,
  CAMGL_TRIANGLE_STRIP,
  CAMGL_TRIANGLES,
};

// One run of vertices in one colour and width. Widths and sizes are in units
// of the line scale; 0 keeps the width the painter has.
struct CamGLBatch {
  CamGLPrim prim = CAMGL_LINES;
  int32_t entry = -1;   // preference colour entry, or -1: colour
  int32_t colour = 0;   // 0x00BBGGRR
  float width = 0.0f;   // line width; 0: the line scale (or the AA width inside aa)
  float pointSize = 0.0f;
  bool aa = false;      // between AaLinesOn and AaLinesOff
  bool smooth = false;  // points: blended and smoothed (dots, and trail dots with AA)
  std::vector<float> xy;
  void Add(double x, double y) {
    xy.push_back(static_cast<float>(x));
    xy.push_back(static_cast<float>(y));
  }
  int32_t Count() const { return static_cast<int32_t>(xy.size() / 2); }
};

struct CamGLTracker {
  std::vector<CamGLBatch> batches;
  bool label = false;            // draw the name under the anchor
  int32_t ax = 0, ay = 0;        // label anchor
  int32_t labelEntry = -1;       // colour entry of the name, -1: labelColour
  int32_t labelColour = 0;
};

// The paint's settings the overlay reads beside the view.
struct CamGLPaint {
  float aaWidth = 0.0f;   // 0: anti-aliasing off
  int32_t thicker = 2;    // the tracker line width preference
  double zoom = 1.0;
};

// The tracker overlay of one tracker in drawing order: trail, axis mark,
// link line, shape with its handles and crosshairs, seed, solved point,
// radar, flash ring; the name's anchor and colour.
void BuildCamTrkGL(const CamTrkState& st, const CamTrkView& view, const CamGLPaint& paint, CamGLTracker& out);

// The batches of many trackers as few draws: strips and loops become line
// pairs and triangle strips triangles (CAMGL_TRIANGLES), then batches of one
// state (primitive, colour, width, point size, switches) are joined in the
// order of their first batch. Within one state the vertices keep their order.
void MergeCamGLBatches(std::vector<CamGLBatch>& batches);

// A batch of GL_LINES of the width (window pixels) as the quads that cover
// the same pixels as OpenGL's wide lines without smoothing: each segment
// widened by width / 2 on both sides across its major axis (vertically for a
// segment more wide than high, else horizontally). Other batches stay.
void CamWideLinesAsQuads(CamGLBatch& b, float width);

// The radar circle's radius in window pixels, not rounded; false when no
// circle is drawn (a solve error of 0, negative or not finite; an error that
// is not finite).
bool CamRadarRadiusGL(double e, int32_t s, int32_t imgW, double solveError, double& r);
// Its loop: d = round(2r) segments, at least 8 and at most 60, vertices at
// the angles step/2, 3 step/2, ... around (cx, cy).
std::vector<Point> CamRadarLoop(double cx, double cy, double r);
// The flash ring's strip: every 12 degrees from 0 to 360, a vertex at
// radius 20 s - 2.5 s, then one at 20 s + 2.5 s (s = 1, or 2 on high DPI).
std::vector<Point> CamFlashRing(double cx, double cy, int32_t highDpiShift);

// ---- meshes

// A translucent mesh and its distance from the camera.
struct CamMeshDistance {
  int32_t mesh = -1;
  double distance = 0.0;
};
// The sort order, greater distance first: 1 when a's distance is smaller,
// -1 when greater, 0 when equal. A distance that is not a number sorts after
// every number (the order stays strict).
int32_t CompareMeshDistance(const CamMeshDistance& a, const CamMeshDistance& b);
// Sorts the list farthest first by CompareMeshDistance.
void SortMeshesFarFirst(std::vector<CamMeshDistance>& list);

// The camera of a cartoon outline: tan of half the field of view, the shot's
// aspect, the lens (null or without distortion: the plain projection).
struct CamToonCamera {
  double tanHalf = 1.0;
  double aspect = 1.0;
  const SolverLensEng* lens = nullptr;
};
// The window position of one camera-space outline vertex: x q / t and
// -a y q / t with q = -1/z, through the lens when it distorts, then the
// window mapping (not rounded). False for a vertex the lens rejects or one at
// or behind the camera (z >= 0), which the projection would mirror.
bool CamToonVertex(const CamToonCamera& cam, const CamGeom& g, float x, float y, float z, float& wx, float& wy);

// A cartoon outline: camera-space vertices (x, y, z each) and index pairs.
struct CamToonOutline {
  std::vector<float> xyz;
  std::vector<uint32_t> pairs;
};
// The outline's window vertices (two floats each) and their marks; answers
// the number of invalid vertices.
int32_t MapCamToonOutline(const CamToonCamera& cam, const CamGeom& g, const CamToonOutline& o,
                          std::vector<float>& xy, std::vector<uint8_t>& invalid);
// The index pairs to draw: all when no vertex is invalid, else those whose
// two vertices are valid (a pair naming a vertex beyond the list is left out).
std::vector<uint32_t> CamToonDrawnPairs(const CamToonOutline& o, const std::vector<uint8_t>& invalid);

// Where cartoon outlines come from (the toon outline builder): fills the
// outline of the mesh at the frame seen from the camera's inverse pose;
// false when it has none (the view then draws the wireframe).
using CamToonOutlineSource = bool (*)(SceneDoc& doc, const Transform& camInverse, int32_t mesh, int32_t frame,
                                      CamToonOutline& out);
// The views' source: the toon outline tasks over the mesh cache.
bool CamToonFromMesh(SceneDoc& doc, const Transform& camInverse, int32_t mesh, int32_t frame, CamToonOutline& out);

// The cartoon outline of a mesh in the view of object obj at the frame: the
// outline from the source seen by the root camera's inverse pose, mapped
// through the camera's lens (field of view, shot aspect) to window vertices
// (two floats each) and the index pairs whose vertices are both valid. False
// when no outline comes (no source, or none for the mesh).
bool CamToonOutlineForView(SceneDoc& doc, int32_t obj, int32_t mesh, int32_t frame, const CamGeom& g,
                           std::vector<float>& xy, std::vector<uint32_t>& pairs,
                           CamToonOutlineSource source = &CamToonFromMesh);
