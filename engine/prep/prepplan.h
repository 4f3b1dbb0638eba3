// The preprocessing plan of one fetch: every setting of a shot that shapes one
// wanted image of it (how its source is read, and what the image preprocessor
// does to it), evaluated at the image's frame for one stage. The plan is read
// from the scene once, when the fetch request is built; the fetcher, the frame
// caches and the preprocessor read the plan, never the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CaliMap;
class ColorMap;
class SceneDb;

// One stabilisation record of a field.
struct StabFrame {
  double act[3] = {0, 0, 0};
  double ref[3] = {0, 0, 0};
  double fixMotion[2] = {0, 0};
  double fixRotation = 0;
  double fixScale = 1;
  double fixFov = 0.7853981633974483;
  double unused = 0;
};

// The record of a field without stabilisation.
StabFrame IdentityStabFrame();

// Early stage: applied before caching; late: after it, per request; both.
enum : int32_t { EARLY_STAGE = 1, LATE_STAGE = 2, BOTH_STAGES = 3 };

constexpr int kCurveChannels = 5;

struct PrepPlan {
  int32_t wantAlpha = 0;
  int32_t srcDepth = 0;
  int32_t outDepth = 0;
  double rangeAdjust = 0;
  int32_t preApply = 0;
  int32_t interlace = 0;
  int32_t fieldsPerFrame = 1;
  int32_t resample = 1;
  double blur = 0;
  double hiPass = 0;
  double lumaBlur = 0;
  double chromaBlur = 0;
  double srcAspect = 1.7777777777777777;
  double plateWidth = 0;
  double squeeze = 1;
  double outAspect = 1.7777777777777777;
  int32_t outWidth = 0;
  int32_t outHeight = 0;
  double padding[4] = {0, 0, 0, 0};
  double roi[4] = {0, 0, 1, 1};
  // The lens-file map: one owned reference (or null), compared by identity;
  // lensCaliMode is its file's millimetre flag.
  CaliMap* lensCali = nullptr;
  int32_t lensCaliMode = 0;
  double distort = 0;
  double cubic = 0;
  double quartic = 0;
  double scale = 1;
  double vScale = 1;
  double eccentricity = 1;
  ColorMap* colorMap = nullptr;  // one owned reference, or null
  double levels[3] = {0, 0.5, 1};
  double color = 1;
  double hue = 0;
  double exposure = 0;
  int32_t channel = 0;
  int32_t invert = 0;
  int32_t interp = 1;
  int32_t mirror = 0;
  double denoise = 0;
  int32_t vrMode = 0;
  int32_t lensType = 1;
  std::vector<double> lensParms;
  int32_t curveMask = 0;
  double curveParms[4] = {0, 0, 0, 0};
  std::vector<double> curveX[kCurveChannels];
  std::vector<double> curveY[kCurveChannels];
  int32_t stabBlend = 0;
  int32_t needsGeometry = 0;
  int32_t stabFlags = 0;
  StabFrame stabA;
  StabFrame stabB;

  // A copy takes another reference on the colour map and copies the arrays
  // (the curves only while a curve is on).
  PrepPlan() = default;
  PrepPlan(const PrepPlan& other) { *this = other; }
  PrepPlan& operator=(const PrepPlan& other);
  ~PrepPlan();

  // The frame of the source that shot frame `frame` comes from: two fields
  // share one source frame.
  int32_t SourceFrame(int32_t frame) const { return fieldsPerFrame == 2 ? (frame >> 1) : frame; }
};

// Releases the colour and lens maps and empties the arrays; the other settings stay.
void FreePrepPlanArrays(PrepPlan& p);
// Takes one reference on map and stores it (releasing the previous one).
void SetPlanLensCali(PrepPlan& p, CaliMap* map);
// Takes one reference on map and stores it (releasing the previous one).
void SetPlanColorMap(PrepPlan& p, ColorMap* map);

// Where plans take their colour maps from: a new reference for a name, or
// null. Without a source no plan carries a map.
using ColorMapSource = ColorMap* (*)(const std::string& name);

// Makes out the plan of shot frame `frame` of a shot for the given stage
// (EARLY_STAGE, LATE_STAGE or BOTH_STAGES), read from the shot's settings in
// one pass; whatever out held before is dropped. The early stage leaves the
// late stage's settings neutral and the late stage the early stage's; an early
// stage without resampling leaves the blurs off. The colour map comes from
// maps (none without it).
void EvaluatePrepPlan(PrepPlan& out, const SceneDb& db, int32_t shot, int32_t frame, int32_t stage,
                      ColorMapSource maps = nullptr);

// The cache key comparison: is the stored plan good for the wanted one?
bool PrepPlanEqual(const PrepPlan& wanted, const PrepPlan& stored);
