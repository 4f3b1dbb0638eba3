// Image-preprocessing settings of a shot: plain settings, the filter
// channels, levels, region of interest, padding, the preprocessor's lens
// model, the five colour curves (Y, R, G, B, S) and the resets.
//
// Accessors take the scene database (the document) and the shot's row. Every
// change is recorded for undo: callers keep a group open.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/str.h"
#include "scene/newshot.h"

class SceneDb;

// ---- plain settings ----
void SetShotPreSub(SceneDb& db, int32_t shot, int32_t v);
void SetShotPreApply(SceneDb& db, int32_t shot, int32_t v);
void SetShotPreChan(SceneDb& db, int32_t shot, int32_t v);
void SetShotPreInvert(SceneDb& db, int32_t shot, int32_t v);
void SetShotPreInterp(SceneDb& db, int32_t shot, int32_t v);
void SetShotPreMirror(SceneDb& db, int32_t shot, int32_t v);
void GetShotPreColorName(const SceneDb& db, int32_t shot, Str& out);
void SetShotPreColorName(SceneDb& db, int32_t shot, const char* name);
void SetShotPreLensName(SceneDb& db, int32_t shot, const char* name);
int32_t ShotVrMode(const SceneDb& db, int32_t shot);
void SetShotVrMode(SceneDb& db, int32_t shot, int32_t v);

// Stores the lens model without touching the advanced parameters.
void SetShotPreLensTypeAttr(SceneDb& db, int32_t shot, int32_t type);
// Stores the lens model (1 to 12; anything else is reported as an internal
// error and changes nothing). Parameters stay within a compatible group
// ({1} {4} {2,6} {3,7} {5,8} {9-12}); from 5 or 8 to 3 or 7 parameters 0-8
// move to 9-17 and 9-13 to 18-22; otherwise they are reset for the new model.
void SetShotPreLensType(SceneDb& db, int32_t shot, int32_t type);

// A number attribute, integer or double; 0 when the row does not hold it.
double ReadNumber(const SceneDb& db, int32_t table, int32_t row, int32_t attr);

// Padding left, top, right, bottom as fractions of the image.
void GetShotPadding(const SceneDb& db, int32_t shot, double out[4]);
void SetShotPadding(SceneDb& db, int32_t shot, const double pad[4]);

// Curve axis ranges: input minimum, output minimum, input maximum, output maximum.
void GetShotCurveParams(const SceneDb& db, int32_t shot, double out[4]);
void SetShotCurveParams(SceneDb& db, int32_t shot, const double p[4]);

// ---- filter channels ----
// Get: value at the frame. Key: sets the key at the frame, answers its index.
// Unkey: deletes keys (8 every key, 4 the frame and later, else the key at
// the frame); the list may be left empty and then reads as its default.
// Find: index of the key exactly at the frame, or -1.
#define ZV_SHOT_FILTER_DECL(Name)                                                    \
  double GetShot##Name(const SceneDb& db, int32_t shot, int32_t frame);              \
  int32_t KeyShot##Name(SceneDb& db, int32_t shot, int32_t frame, double v);         \
  int32_t UnkeyShot##Name(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);  \
  int32_t FindShot##Name##Key(const SceneDb& db, int32_t shot, int32_t frame);
ZV_SHOT_FILTER_DECL(PreBlur)
ZV_SHOT_FILTER_DECL(PreLumaBlur)
ZV_SHOT_FILTER_DECL(PreChromaBlur)
ZV_SHOT_FILTER_DECL(PreHiPass)
ZV_SHOT_FILTER_DECL(PreDenoise)
#undef ZV_SHOT_FILTER_DECL

// ---- levels and region of interest ----
// Black, mid, white at the frame; true when a key lies exactly at the frame.
// Without keys: 0, 0.5, 1 and false.
bool GetShotLevelsAt(const SceneDb& db, int32_t shot, int32_t frame, double* black, double* mid, double* white);
int32_t SetShotLevelsKey(SceneDb& db, int32_t shot, int32_t frame, double black, double mid, double white);
// Deletes keys as Unkey above, leaving one key at frame 0 with the default.
void DeleteShotLevelsKeys(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
// Centre and size at the frame; true when the centre has a key exactly there.
// Without centre keys: 0, 0, 1, 1 and false.
bool GetShotRoiAt(const SceneDb& db, int32_t shot, int32_t frame, double* cx, double* cy, double* w, double* h);
void SetShotRoiKey(SceneDb& db, int32_t shot, int32_t frame, double cx, double cy, double w, double h);
void DeleteShotRoiKeys(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);

// ---- colour curves (channel c 0 to 4, point i from 0) ----
struct CurvePoint {
  double x, y;
};

int32_t ShotCurvePointCount(const SceneDb& db, int32_t shot, int32_t c);
// An empty point (key list without keys) and a corner flag at its default.
void InsertShotCurvePoint(SceneDb& db, int32_t shot, int32_t c, int32_t i);
void DeleteShotCurvePoint(SceneDb& db, int32_t shot, int32_t c, int32_t i);
// Sets the point's key at the frame (a new key takes the key type of the key
// before it); answers the key's index.
int32_t SetShotCurvePoint(SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame, double x, double y);
CurvePoint ShotCurvePointAt(const SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame);
void GetShotCurvePoints(const SceneDb& db, int32_t shot, int32_t c, int32_t frame, std::vector<CurvePoint>& out);
// Spline knots of the points: interior points flagged as corners appear twice.
void ShotCurveKnots(const SceneDb& db, int32_t shot, int32_t c, const std::vector<CurvePoint>& points,
                    std::vector<double>& xs, std::vector<double>& ys);
// Flag 8: every key; else the first key at or after the frame, with flag 4
// every later key too, otherwise only when it lies at the frame. Nothing is
// put back.
void DeleteShotCurvePointKeys(SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame, int32_t flags);
int32_t ShotCurvePointKeyCount(const SceneDb& db, int32_t shot, int32_t c, int32_t i);
// The corner flag of point i (1: the spline has a corner there).
int32_t ShotCurvePointCorner(const SceneDb& db, int32_t shot, int32_t c, int32_t i);
int32_t FindShotCurveKey(const SceneDb& db, int32_t shot, int32_t c, int32_t i, int32_t frame);
// Any point of channel c (any channel for -1) keyed exactly at the frame.
bool ShotCurvesKeyedAt(const SceneDb& db, int32_t shot, int32_t c, int32_t frame);
void CopyShotCurveChannel(SceneDb& db, int32_t shot, int32_t from, int32_t to);
// Whether channel c is exactly its reset curve.
bool IsColorCurveDefault(const SceneDb& db, int32_t shot, int32_t c);

// ---- resets (table A_SHOT or A_PREPSET) ----
// Fresh, empty curve storage: the range list and per channel the point table
// and the corner list (default 1 for S, else 0).
void ResetColorCurves(SceneDb& db, int32_t table, int32_t row);
// Curves off, range 0 0 1 1, every channel its reset curve.
void ResetColorCurvesToDefault(SceneDb& db, int32_t table, int32_t row);
// Channel c through (0, 0) and (1, 1), S through (0, 1) and (1, 1) with both
// corners flagged.
void ResetColorCurve(SceneDb& db, int32_t table, int32_t row, int32_t c);
// Neutral preprocessing; stabilisation, aspects and advanced lens
// parameters are left alone.
void ResetShotPreprocessing(SceneDb& db, int32_t shot);

// The program's shot hooks: new shots get their colour curves,
// preprocessing and stereo geometry from the resets above.
class PrepShotHooks : public ShotHooks {
 public:
  void ResetColorCurves(SceneDoc& doc, int32_t kind, int32_t row) override;
  void ResetShotPreprocessing(SceneDoc& doc, int32_t shot) override;
  void ResetShotStereo(SceneDoc& doc, int32_t shot) override;
};
