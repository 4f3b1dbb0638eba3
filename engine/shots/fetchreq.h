// A fetch request: one wanted image of a shot, with every setting that shapes
// it evaluated at its frame. Requests key the frame caches and are the unit of
// work of the fetcher; two requests name the same image when FetchRequestEqual.
#pragma once

#include <cstdint>
#include <vector>

class ColorMap;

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

struct FetchRequest {
  int32_t frame = 0;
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
  // Lens calibration: an object shared between requests, compared by identity;
  // lensCaliMode is the integer mode of its lens file. Not owned.
  const void* lensCali = nullptr;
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

  FetchRequest() = default;
  FetchRequest(const FetchRequest&) = delete;
  FetchRequest& operator=(const FetchRequest&) = delete;
  ~FetchRequest();
};

// Deep copy: another reference on the colour map, the arrays copied.
void CopyFetchRequest(FetchRequest& dst, const FetchRequest& src);
FetchRequest* NewFetchRequestCopy(const FetchRequest& src);
// Releases the colour map and empties the arrays (the destructor does it too).
void FreeFetchRequest(FetchRequest& r);
void DeleteFetchRequest(FetchRequest* r);
// Takes one reference on map and stores it (releasing the previous one).
void SetRequestColorMap(FetchRequest& r, ColorMap* map);

// The cache key comparison: is the stored request good for the wanted one?
bool FetchRequestEqual(const FetchRequest& wanted, const FetchRequest& stored);
