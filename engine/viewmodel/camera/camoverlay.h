// The camera view's lens and feature overlays as vertex lists in client
// coordinates: checklines through the lens, the lens grid with its centre,
// the blips of a frame with their linked trails, lights with their rays, roto
// splines and 2-D curves (flexes: flexdraw.h). The
// GDI painter, the OpenGL painter and the picks all read these lists, so what
// is drawn and what is hit agree. The lens engine and any preprocessor plan
// are made per call and released before it returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "roto/outline.h"
#include "scene/map3d.h"

class SceneDoc;
class PrepWarpPlan;
class Thing;
struct CamGeom;

// Panel index of the Feature panel (the Lens panel is CAMPICK_LENS_PANEL).
constexpr int32_t CAMOVL_FEATURE_PANEL = 7;

// Checkline type bits.
constexpr int32_t CKL_AXIS_MASK = 3;
constexpr int32_t CKL_SOLID = 0x100;

// Where normalised image points land in the window: the image size, the
// client pixels per image pixel and the pan.
struct CamOvlFrame {
  int32_t imgW = 0, imgH = 0;
  double scaleX = 1.0, scaleY = 1.0;
  double panX = 0.0, panY = 0.0;
  Point ToClient(const Point& n) const;
  // Rounded to the nearest whole number (ties to even); false when not finite.
  bool ToClientInt(const Point& n, int32_t& x, int32_t& y) const;
};
CamOvlFrame CamOvlFrameOf(const CamGeom& g);
CamOvlFrame CamOvlFrameOf(const Map3D& m);

// The lens of a camera at a frame: the root camera's lens model and field of
// view (solved when it has solved samples, else the seed), the shot's aspect.
class CamLensMap {
 public:
  virtual ~CamLensMap() = default;
  // False when the object does not exist (the map is then the identity).
  bool Setup(const SceneDoc& doc, int32_t object, int32_t frame);
  bool Distorts() const { return !eng_.noDistortion; }
  // False when the point cannot be mapped (the result is not finite).
  virtual bool Distort(const Point& ideal, Point& out) const;
  virtual bool Undistort(const Point& image, Point& out) const;
  double focal = 1.0;  // 1 / tan(fov / 2)
  double aspect = 1.0;
  int32_t root = -1;

 private:
  SolverLensEng eng_;
};

// ---- checklines

struct CamCheckLineSrc {
  Point a, b;  // normalised image points
  int32_t type = 0;
};

class PrepViewWarpHooks;

// A view's borrowed copy of the open image preprocessor's plan for the shot
// it shows, with the preprocessor's working checklines (source-image points)
// and selection code; no plan while the preprocessor is closed or shows
// another shot.
struct PrepViewWarp {
  SceneDoc* doc = nullptr;
  std::unique_ptr<PrepWarpPlan> plan;
  int32_t object = -1;
  std::vector<CamCheckLineSrc> lines;
  int32_t selCode = -1;
  // Filled by source for the object o of d.
  PrepViewWarp(SceneDoc& d, int32_t o, PrepViewWarpHooks& source);
  ~PrepViewWarp();
  PrepViewWarp(const PrepViewWarp&) = delete;
  PrepViewWarp& operator=(const PrepViewWarp&) = delete;
};
// Where the copy comes from: the open preprocessor fills it (plan, lines,
// selection) when it shows the object's shot. The headless form never does
// (no preprocessor).
class PrepViewWarpHooks {
 public:
  virtual ~PrepViewWarpHooks() = default;
  virtual void Fill(PrepViewWarp& out) { (void)out; }
};
// Installs the hooks (null restores the headless form); returns the previous ones.
PrepViewWarpHooks* SetPrepViewWarpHooks(PrepViewWarpHooks* hooks);
PrepViewWarpHooks& CurrentPrepViewWarpHooks();

struct CamCheckLineGeo {
  int32_t index = 0;
  std::vector<Point> pts;  // client points from start to end, 17 when all mapped
  int32_t entry = -1;      // colour entry, or -1: colour
  int32_t colour = 0;      // 0x00BBGGRR
  bool solid = false;
  bool arrow = false;      // two strokes from pts.back()
  Point tip1, tip2;
};
struct CamCheckSquare {
  int32_t x = 0, y = 0;
  int32_t entry = 43;
};
struct CamCheckLines {
  std::vector<CamCheckLineGeo> lines;
  std::vector<CamCheckSquare> squares;  // half size h, at the points as placed
  // Straight endpoints of each line for the pick: index, A, B (client, rounded).
  struct Ends {
    int32_t index;
    int32_t ax, ay, bx, by;
    bool a, b;
  };
  std::vector<Ends> ends;
  int32_t half = 2;  // square half size
};

// The axis mode of the scene (SCENE_AXES), 0 outside 0-2.
int32_t CamAxisMode(const SceneDoc& doc);
// Colour of a checkline by type and axis mode: entry 42 (colour -1) or a colour.
void CamCheckLineColour(int32_t type, int32_t axisMode, int32_t& entry, int32_t& colour);
// The checklines of the object at the frame: the preprocessor's list when it
// is open on the shot, else the object's; selected line and part from the
// preprocessor or the current item (part -1 the whole line).
void BuildCamCheckLines(SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                        CamCheckLines& out);
// The same through a lens already set up; a line ends at its last point
// the lens can map, and keeps its endpoint squares.
void BuildCamCheckLines(SceneDoc& doc, int32_t object, const CamOvlFrame& fr, int32_t highDpi, const CamLensMap& lens,
                        CamCheckLines& out);
// The pick code (4 i, 4 i + 1 first end, 4 i + 2 second end) or -1.
int32_t PickCamCheckLine(const CamCheckLines& cl, int32_t highDpi, int32_t x, int32_t y);

// ---- the lens grid

struct CamLensGrid {
  std::vector<std::vector<Point>> lines;  // 11 horizontal then 13 vertical, client points
  Point centre;                           // client point of the distortion centre
  bool hasCentre = false;
  int32_t cross = 8;  // half size of the centre's X
};
// Normalised ideal points of grid line i (0-10 horizontal, 11-23 vertical).
std::vector<Point> CamLensGridIdeal(int32_t line);
void BuildCamLensGrid(const SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                      CamLensGrid& out);
// The same through a lens already set up for the object's root camera; a
// line ends at its last point the lens can map.
void BuildCamLensGrid(const SceneDoc& doc, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                      const CamLensMap& lens, CamLensGrid& out);
// The distortion centre in normalised coordinates for the object's model.
Point CamLensCentre(const SceneDoc& doc, int32_t root, int32_t frame);

// ---- blips

struct CamBlipFilter {
  bool onlyUnassigned = true;
  int32_t type = 0;       // 0 all, 1 spots, 2 corners
  int32_t minTrail = 0;   // 0 unless enforced
  bool trails = true;
  int32_t trail = 15;
};
// From the preferences.
CamBlipFilter CamBlipFilterFromPrefs();
// Whether the blip passes the assignment and type filters.
bool CamBlipPassesType(const CamBlipFilter& f, int64_t trk, int32_t type);
// With minimum below 2: 1. Else 1 once the chain through the blip reaches
// the minimum, 0 when it ends first; a negative minimum: the chain's length.
// Links outside their lists, past the shot's range or not onward end the chain.
int32_t CamBlipTrailLength(const SceneDoc& doc, int32_t shot, int32_t frame, int32_t blip, int32_t minimum);
// The frame whose blips start the trails: the frame, or when skipped the
// nearest earlier usable one, else the nearest later one, else the frame.
int32_t CamBlipTrailFrame(const SceneDoc& doc, int32_t shot, int32_t frame);

struct CamBlipSquare {
  int32_t blip = 0;
  int32_t x = 0, y = 0, r = 2;
  int32_t entry = 46;
};
struct CamBlips {
  std::vector<std::vector<Point>> future, prior;  // trails, client points
  std::vector<CamBlipSquare> squares;
};
void BuildCamBlips(const SceneDoc& doc, int32_t shot, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                   const CamBlipFilter& filter, CamBlips& out);
// The blip index under the point, or -1 (the minimum trail always applies).
int32_t PickCamBlip(const SceneDoc& doc, int32_t shot, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                    const CamBlipFilter& filter, int32_t x, int32_t y);

// ---- lights

// A ray from S to D: the shaft from A = S - 0.2 (D - S) to D, and the head
// drawn from Q = 0.3 A + 0.7 D through D - n + n', D - n - n' to D, n the
// shaft's direction 7 pixels long (14 on high DPI), n' across it.
struct CamLightRay {
  int32_t ray = 0;
  int32_t entry = 44;
  int32_t sx = 0, sy = 0, qx = 0, qy = 0;  // the shaft A - D
  int32_t head[8] = {};                    // Q, D - n + n', D - n - n', D
};
struct CamLightGeo {
  bool shown = false;
  int32_t entry = 44;
  double cx = 0, cy = 0;
  std::vector<Point> circle;  // 19 points
  std::vector<CamLightRay> rays;
};
// The light at the frame through any projection; sel: the current item's
// part when it is this light (-1 the light, else a ray), -2 none.
void BuildCamLight(SceneDoc& doc, int32_t light, int32_t frame, Map3D& map, int32_t highDpi, CamLightGeo& out);
// 0xFFFF the light (the point on its circle, within the pick radius), a ray
// index (on its shaft or a stroke of its head), or -1.
int32_t PickCamLight(const CamLightGeo& g, int32_t highDpi, int32_t x, int32_t y);
// ---- roto splines and 2-D curves

// Display switches of view_flags.
constexpr uint32_t CAMOVL_ONLY_SEL_SPLINES = 0x1000;
constexpr uint32_t CAMOVL_SHOW_FLEXES = 0x2000;
constexpr uint32_t CAMOVL_SHOW_CURVES = 0x4000;
// Outline tolerance of the spline evaluator; samples a curve control point.
constexpr double CAMOVL_SPLINE_TOLERANCE = 0.001;
constexpr int32_t CAMOVL_SAMPLES_PER_POINT = 24;

// A 2-D curve's control points at a frame (normalised image points) with
// their spline parameters and second derivatives, ready for CuSplineEval2.
struct CamCurveSpline {
  std::vector<double> x;
  std::vector<Point> y, y2;
};

// What these overlays need of the roto evaluators. The headless form has
// nothing to evaluate, so no spline or curve is drawn or picked; flexes come
// through PerspFlexSource.
class CamRotoSource {
 public:
  virtual ~CamRotoSource() = default;
  virtual bool IsSplineEnabled(SceneDoc& doc, int32_t spline, int32_t frame) {
    return (void)doc, (void)spline, (void)frame, false;
  }
  virtual bool IsSplineTrackKey(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame) {
    return (void)doc, (void)spline, (void)track, (void)frame, false;
  }
  // Track 0 the origin, 1 the handle, 2 on the control points; stored
  // coordinates. False when the track has no position.
  virtual bool GetSplineTrackPos(SceneDoc& doc, int32_t spline, int32_t track, int32_t frame, Point& out) {
    return (void)doc, (void)spline, (void)track, (void)frame, (void)out, false;
  }
  virtual bool EvalSplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance,
                                 SplineOutline& out) {
    return (void)doc, (void)spline, (void)frame, (void)tolerance, (void)out, false;
  }
  virtual bool IsCurveEnabled(SceneDoc& doc, int32_t curve, int32_t frame) {
    return (void)doc, (void)curve, (void)frame, false;
  }
  virtual bool IsCurveKey(SceneDoc& doc, int32_t curve, int32_t point, int32_t frame) {
    return (void)doc, (void)curve, (void)point, (void)frame, false;
  }
  virtual bool NewCurvePoints(SceneDoc& doc, int32_t curve, int32_t frame, CamCurveSpline& out) {
    return (void)doc, (void)curve, (void)frame, (void)out, false;
  }
};
// Installs the source (null restores the headless one); returns the previous.
CamRotoSource* SetCamRotoSource(CamRotoSource* source);
CamRotoSource& CurrentCamRotoSource();

// The aspect of the spline's shot (1 without a shot).
double CamSplineShotAspect(const SceneDoc& doc, int32_t spline);
// The scene's selected spline, -1 when it names no spline.
int32_t CamSelectedSpline(const SceneDoc& doc);

// A filled mark: a square [x - r, x + r + 1) x [y - r, y + r + 1), or a
// circle without outline in that square grown by grow on every side.
struct CamOvlMark {
  int32_t part = 0;  // a track, a curve point
  int32_t x = 0, y = 0, r = 0;
  int32_t entry = 53;
  bool circle = false;
  int32_t grow = 0;
};

// How a view shows splines: its frame, object, display switches and DPI.
struct CamSplineView {
  CamOvlFrame fr;
  int32_t object = -1;
  uint32_t viewFlags = 0;
  int32_t highDpi = 0;
  bool names = false;  // the Roto panel's window is open
};
struct CamSplineGeo {
  int32_t spline = -1;
  int32_t entry = 50;   // pen colour entry, or -1: colour
  int32_t colour = 0;   // 0x00BBGGRR
  int32_t width = 0;    // 2 for the selected spline (entry 378)
  std::vector<Point> outline;  // client points
  std::vector<CamOvlMark> points;
  // The name in colour 392, centred on nameX with its top at nameY.
  bool named = false;
  std::string name;
  int32_t nameX = 0, nameY = 0;
};
// The shot's shown splines at the frame in order: the selected one alone with
// "Only Selected Splines", else those shown. Control points only in a view of
// the active object with the Roto panel shown, and not on locked splines.
// With names, each name sits 6 << s pixels below the origin's raw key at the
// frame (the last key past the end of the track).
void BuildCamSplines(SceneDoc& doc, int32_t shot, int32_t frame, const CamSplineView& view,
                     std::vector<CamSplineGeo>& out);
// The spline under the point (also in spline), -1 for none. A control point
// or the origin (not on a locked spline) gives its track at once; else, when
// frac is wanted, the nearest outline segment within the pick radius of the
// last spline hit gives its control-point fraction. Outs start at -1.
int32_t PickCamSpline(SceneDoc& doc, int32_t shot, int32_t frame, const CamSplineView& view, int32_t x, int32_t y,
                      int32_t& spline, int32_t* track, double* frac);

struct CamCurveGeo {
  int32_t curve = -1;
  int32_t entry = 102;
  std::vector<Point> pts;         // client points at t = k / N, k = 0..N
  std::vector<CamOvlMark> marks;  // the selected curve's control points
};
// The shown curves of the camera object enabled at the frame (nothing unless
// view_flags has CAMOVL_SHOW_CURVES), N = 24 x the control points.
void BuildCamCurves(SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi,
                    std::vector<CamCurveGeo>& out);
// A new curve item (the selected curve's control point, else the curve) or
// null; param receives (k - 0.5) / N for a hit on segment k.
Thing* PickCamCurve(SceneDoc& doc, int32_t object, int32_t frame, const CamOvlFrame& fr, int32_t highDpi, int32_t x,
                    int32_t y, double* param);

class CamPickHooks;
// The camera-view pick hooks of checklines, lights, blip trails, splines,
// curves and flexes over the hooks below, made once over the first below given.
CamPickHooks& OverlayCamPickForm(CamPickHooks& below);
