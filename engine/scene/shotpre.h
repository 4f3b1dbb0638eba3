// Animated preprocessing, lens and stabiliser parameters of a shot, kept as
// key lists on the shot's row, and the plain stabiliser settings.
//
// Every accessor takes the scene database (the document) and the shot's row
// index. Get reads the value at a frame; Key sets the key at a frame and
// answers its index; Unkey deletes keys (flags 8 every key, 4 the keys at the
// frame and later, else the key at the frame) and leaves one key at frame 0
// with the default value when the list would be empty; Find answers the index
// of the key exactly at a frame or -1. Changes are recorded for undo: callers
// keep a group open.
#pragma once

#include <cstdint>

#include "foundation/tab.h"
#include "numeric/xform.h"

class SceneDb;

// ---- preprocessor channels ----
double GetShotPreColor(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreColor(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreColor(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreColorKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotPreHue(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreHue(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreHue(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreHueKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotPreExpose(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreExpose(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreExpose(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);

double GetShotPreDistort(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreDistort(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreDistort(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreDistortKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotPreCubic(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreCubic(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreCubic(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreCubicKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotPreQuartic(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreQuartic(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreQuartic(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreQuarticKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotPreScale(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreScale(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreScale(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreScaleKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotPreVScale(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreVScale(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreVScale(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreVScaleKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotPreEccentric(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotPreEccentric(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotPreEccentric(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotPreEccentricKey(const SceneDb& db, int32_t shot, int32_t frame);

// ---- stabiliser channels ----
double GetShotGyroFreq(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotGyroFreq(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotGyroFreq(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotGyroFreqKey(const SceneDb& db, int32_t shot, int32_t frame);

// The motion (u, v) is a two-component list read and keyed through GenKeyCurve.
int32_t UnkeyShotGyroFixMot(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotGyroFixMotKey(const SceneDb& db, int32_t shot, int32_t frame);
// One component of the motion (0 u, 1 v); keying it keeps the other's value at the frame.
double GetShotGyroFixMot(const SceneDb& db, int32_t shot, int32_t frame, int32_t component);
int32_t KeyShotGyroFixMot(SceneDb& db, int32_t shot, int32_t frame, int32_t component, double v);
double GetShotGyroFixMotU(const SceneDb& db, int32_t shot, int32_t frame);
double GetShotGyroFixMotV(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotGyroFixMotU(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t KeyShotGyroFixMotV(SceneDb& db, int32_t shot, int32_t frame, double v);

double GetShotGyroFixScl(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotGyroFixScl(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotGyroFixScl(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotGyroFixSclKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotGyroFixRot(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotGyroFixRot(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotGyroFixRot(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotGyroFixRotKey(const SceneDb& db, int32_t shot, int32_t frame);

double GetShotGyroFixFov(const SceneDb& db, int32_t shot, int32_t frame);
int32_t KeyShotGyroFixFov(SceneDb& db, int32_t shot, int32_t frame, double v);
int32_t UnkeyShotGyroFixFov(SceneDb& db, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotGyroFixFovKey(const SceneDb& db, int32_t shot, int32_t frame);

// ---- advanced lens parameters of the preprocessor (parameter i first) ----
double GetShotAdvParm(const SceneDb& db, int32_t i, int32_t shot, int32_t frame);
int32_t KeyShotAdvParm(SceneDb& db, int32_t i, int32_t shot, int32_t frame, double v);
// Unlike the other Unkey accessors this one can leave the list without keys;
// it then reads as its default element (the identity value).
int32_t UnkeyShotAdvParm(SceneDb& db, int32_t i, int32_t shot, int32_t frame, int32_t flags);
int32_t FindShotAdvParmKey(const SceneDb& db, int32_t i, int32_t shot, int32_t frame);
bool ShotAdvParmIsAnimated(const SceneDb& db, int32_t i, int32_t shot);

// Lens model of the preprocessor (1 Classic when the attribute is missing).
int32_t GetShotPreLensType(const SceneDb& db, int32_t shot);
// Resets the advanced parameters to the identity values of the shot's model
// (every list replaced, later slots emptied).
void ResetShotAdvParms(SceneDb& db, int32_t shot);
// The same for a row of any table whose attribute 120 holds a lens model,
// with the caller's reset mode (LensResetMode).
void ResetAdvLensParms(SceneDb& db, int32_t kind, int32_t row, int32_t mode);
// Whether the preprocessor's lens leaves the image unchanged.
bool ShotPreLensIsNull(const SceneDb& db, int32_t shot);
// Whether any lens parameter of the preprocessor's model is animated.
bool ShotPreLensIsAnimated(const SceneDb& db, int32_t shot);

// ---- stabiliser settings ----
// Gives the shot its stabiliser settings. With create the five key lists and
// the two path lists are made anew; without it their keys are deleted. Then
// each key list holds one key at frame 0 with its default value and the plain
// settings take their defaults.
void InitShotStabParams(SceneDb& db, int32_t shot, bool create);
int32_t GetShotGyroMode(const SceneDb& db, int32_t shot);
void SetShotGyroMode(SceneDb& db, int32_t shot, int32_t v);
void SetShotGyroOutHRes(SceneDb& db, int32_t shot, int32_t v);
void SetShotGyroOutVRes(SceneDb& db, int32_t shot, int32_t v);
void SetShotGyroOutAsp(SceneDb& db, int32_t shot, double v);
// k = 0: the actual path (SHOT_GYRO_ACT), 1: the reference path (SHOT_GYRO_REF).
void ClearShotGyroPath(SceneDb& db, int32_t k, int32_t shot);
// Replaces path k by last + 1 vectors: zero before first, elements first to
// last copied from the same indexes of path (zero past its end). first must be
// an index of path and not greater than last.
void SetShotGyroPath(SceneDb& db, int32_t k, int32_t shot, const Tab<Vector>& path, int32_t first, int32_t last);

// Name under which the preprocessor's panel records a change of a parameter
// (component 1 of the motion list: its v text); null for none.
const char* ShotParmUndoText(int32_t attr, int32_t component = 0);

// Whether a key list of nc components has at least two keys and some key
// differs from the first in any component (a NaN counts as different).
bool KeyListIsAnimated(const SceneDb& db, int32_t nc, int32_t tab, int32_t row, int32_t attr);
// Index of the key exactly at the frame in a key list, -1 when there is none.
int32_t FindKeyAt(const SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t frame);
