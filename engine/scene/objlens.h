// Lens models of cameras and moving objects: the plain model's attributes and
// the advanced models' animated parameters with their mode bytes; changing
// the model (keeping, converting or resetting the parameters), resets, the
// questions whether a lens is plain, distorts or varies, copying the
// preprocessor's lens of a shot, and the lens record of a frame.
//
// Conventions of the object layer: the document and an object row index o;
// values through the scene database, which records undo; callers keep a
// group open. Parameter indexes are not checked: callers pass i below the
// parameter count of the current model.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "lens/lensparms.h"
#include "scenedb/objattr.h"

class SceneDoc;

// OBJ_CALCLD bits: values the solver calculates (and ClearObjLensParms clears).
enum : int32_t {
  OCL_DISTORT = 0x1,
  OCL_CUBIC = 0x2,
  OCL_QUARTIC = 0x4,
  OCL_LENSCENTER = 0x8,
  OCL_ECCENTRIC = 0x10,
  OCL_SQUASHSLOPE = 0x20,
  OCL_SQUASHFOV = 0x40,
  OCL_ROLLSHUTTER = 0x80,   // "Rolling shutter mode"
  OCL_ZOOMDISTORT = 0x100,  // zoom affects distortion (a setting)
  OCL_LENSAUX = 1 << 30,    // ClearObjLensParms only
};
// ClearObjLensParms with every flag (negative: OBJ_CALCLD is cleared too).
constexpr int32_t OCL_ALL = -1;

// Modes of an advanced parameter: ADVPARM_ (scenedb/objattr.h).

// Modes of ResetObjAdvParms beyond those of ResetLensParms: 3 resets what the
// solver computes.
constexpr int32_t OBJ_RESET_COMPUTED = 3;

int32_t GetObjAdvLensType(const SceneDoc& doc, int32_t o);
// Changes the model (1 to 12; any other is an internal error): parameters
// are kept within a family ({2, 6}, {3, 7}, {5, 8}, {9..12}), converted from
// a merged to an unmerged anamorphic model, else reset. A non-anamorphic
// model drops a non-zero anamorphic distance.
void SetObjAdvLensType(SceneDoc& doc, int32_t o, int32_t type);
int32_t GetObjAdvParmMode(const SceneDoc& doc, int32_t i, int32_t o);

double GetObjAdvParm(const SceneDoc& doc, int32_t i, int32_t o, int32_t frame);
int32_t KeyObjAdvParm(SceneDoc& doc, int32_t i, int32_t o, int32_t frame, double v);
// Replaces parameter i's key list by an empty one whose default element holds
// the model's identity value for i.
void InitObjAdvParmKeys(SceneDoc& doc, int32_t i, int32_t o);
// flags 8: every key, 4: the keys at the frame and later, else the key at the
// frame; no key is put back.
void UnkeyObjAdvParm(SceneDoc& doc, int32_t i, int32_t o, int32_t frame, int32_t flags);
int32_t FindObjAdvParmKey(const SceneDoc& doc, int32_t i, int32_t o, int32_t frame);
// Frame of key k (the default element's frame past the last key).
int32_t GetObjAdvParmKeyFrame(const SceneDoc& doc, int32_t i, int32_t o, int32_t k);
bool ObjAdvParmIsAnimated(const SceneDoc& doc, int32_t i, int32_t o);
bool ObjAdvParmsAnimated(const SceneDoc& doc, int32_t o);
bool ObjHasAdvParmKeyAt(const SceneDoc& doc, int32_t o, int32_t frame);

// Mode 1 re-creates the mode bytes as "Manual" and replaces every parameter
// list; 0 and 2 as ResetLensParms; 3 deletes the keys of "Calculate"
// parameters and sets the keys of animated ones to the identity value
// (answering how many animated parameters had keys). Else answers the count
// of slots changed.
int32_t ResetObjAdvParms(SceneDoc& doc, int32_t o, int32_t mode);
// Keys of "Animate at keys" parameters take the identity value, keeping their
// frames and types; every other parameter loses its keys. Answers the count.
int32_t ResetObjAdvParmsKeepKeys(SceneDoc& doc, int32_t o);
void ClearObjLensParms(SceneDoc& doc, int32_t o, int32_t flags);

double GetObjDistort(const SceneDoc& doc, int32_t o);
double GetObjCubic(const SceneDoc& doc, int32_t o);
double GetObjQuartic(const SceneDoc& doc, int32_t o);
int32_t GetObjCalcFlags(const SceneDoc& doc, int32_t o);
void SetObjCalcFlags(SceneDoc& doc, int32_t o, int32_t flags);

// Whether the lens leaves the image as a pinhole would.
bool ObjLensIsPlain(const SceneDoc& doc, int32_t o);
// Fisheye models always distort; others unless plain.
bool ObjLensHasDistortion(const SceneDoc& doc, int32_t o);
// 1 when the lens changes over the shot, else 0.
int32_t ObjLensVaries(const SceneDoc& doc, int32_t o);

// Copies the keys of the shot preprocessor's advanced parameters onto the
// object, whose model must be the shot's (internal error otherwise).
void CopyShotLensToObj(SceneDoc& doc, int32_t o, int32_t shot);
// Fills the lens record of the object at a frame.
void GetObjLensModel(const SceneDoc& doc, int32_t o, int32_t frame, SolverLensParms& rec);

// The point whose distortion by r_d = r_u (1 + a r_u^2), radii measured as
// sqrt(b^2 x^2 + y^2), is p; beyond the largest reachable radius of a
// negative a, the point scaled onto that radius.
Point InvertCubicRadial(const Point& p, double a, double b);
