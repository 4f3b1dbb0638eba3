// Cameras and moving objects: creating them, cloning, moving an object to
// another shot, the parent and stereo-pair relations, checklines and the
// plain per-object settings.
//
// A camera is the row of A_OBJECT that is its own OBJ_PARENT (IsCamera,
// GetObjRoot and ObjNameInUse are those of the object table). Every
// operation takes the document and an object row index; changes go through
// the scene database, which records undo; callers keep a group open.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/objtab.h"

class SceneDb;
class SceneDoc;

// What cameras and objects need of automatic tracking, roto splines, meshes
// and the geometric hierarchy. The base class is the headless form: the
// configuration table's blip and link defaults are applied; no roto spline
// is made; there are no meshes to clone.
class ObjectHooks {
 public:
  virtual ~ObjectHooks() = default;
  // Copies the automatic-tracking defaults of the configuration section named
  // by the object's OBJ_COCO into its OBJ_LINKPAR and its shot's SHOT_BLIPAR
  // (only the keys the section holds).
  virtual void ApplyBlipLinkDefaults(SceneDoc& doc, int32_t o);
  // Makes a roto spline for the shot (mode 1: a rectangle over the whole
  // image); answers its row, -1 when none was made.
  virtual int32_t NewSpline(SceneDoc& doc, int32_t shot, int32_t mode);
  // Copies a mesh row (new identity and name, parented like the source,
  // lock kept); answers the new row, -1 when none was made.
  virtual int32_t CloneMesh(SceneDoc& doc, int32_t mesh);
  // Makes o the parent of a mesh.
  virtual void SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o);
};

// Installs the hooks (null restores the headless default); returns the previous ones.
ObjectHooks* SetObjectHooks(ObjectHooks* hooks);
ObjectHooks& CurrentObjectHooks();


// ---- creation and structure ----
// Appends a row with every default; a moving object (moving set) hangs under
// the root camera of the active object and gets a seed key at frame 0.
// Without moving the parent is left to the caller. Answers the row.
int32_t NewObject(SceneDoc& doc, bool moving = true);
// Appends a camera with a new shot of its own; answers the row.
int32_t NewCamera(SceneDoc& doc);
// Copies a moving object, with its hierarchy children, meshes and stereo
// partner unless alone; answers the new row (o itself for a camera, which is
// not copied).
int32_t CloneObject(SceneDoc& doc, int32_t o, bool alone);
// Gives a moving object and its hierarchy children another shot and that
// shot's camera as parent. False (nothing changed) for a camera or a shot
// without a camera.
bool MoveObjectToShot(SceneDoc& doc, int32_t o, int32_t shot);
// A camera whose shot is a placeholder ("empty_shot_..." image name).
bool IsRenderCamera(const SceneDoc& doc, int32_t o);

// ---- stereo pairs ----
// The shot's camera (its own parent, on that shot), -1 when there is none.
int32_t ShotCameraObject(const SceneDb& db, int32_t shot);
// The shot is the left (SHOT_STEREO 1) or right (2) eye of a pair, the right
// eye directly after the left, and both have the same range.
bool IsMatchedStereoPair(const SceneDb& db, int32_t shot);
// The left or right eye of the pair holding the shot, -1 outside a pair.
int32_t StereoLeftShot(const SceneDb& db, int32_t shot);
int32_t StereoRightShot(const SceneDb& db, int32_t shot);
int32_t StereoPartnerObject(const SceneDoc& doc, int32_t o);
bool HasStereoPartner(const SceneDoc& doc, int32_t o);
int32_t LeftEyeObject(const SceneDoc& doc, int32_t o);
int32_t RightEyeObject(const SceneDoc& doc, int32_t o);
// The member of the pair's dominant eye (-1 without a partner), also stored
// in *out when out is given.
int32_t DominantEyeObject(const SceneDoc& doc, int32_t o, int32_t* out = nullptr);

// ---- checklines ----
// Appends a checkline (ends (-0.2, 0.5) and (0.2, 0.5), type 0); answers its number.
int32_t AddObjCheckline(SceneDoc& doc, int32_t o);
// End e (0 or 1) of checkline k: element 2k + e of OBJ_CKLINE.
Point GetObjCkline(const SceneDoc& doc, int32_t o, int32_t k, int32_t e);
void SetObjCkline(SceneDoc& doc, int32_t o, int32_t k, int32_t e, const Point& p);

// ---- meshes ----
// Appends a mesh row with every default of a new mesh (scene/meshrow.h) and
// a new identity; answers its row.
int32_t AppendMeshRow(SceneDoc& doc);

// ---- plain settings ----
int64_t GetObjRuid(const SceneDoc& doc, int32_t o);
int32_t GetObjShot(const SceneDoc& doc, int32_t o);
void SetObjShot(SceneDoc& doc, int32_t o, int32_t shot);
void GetObjName(const SceneDoc& doc, int32_t o, Str& out);
void SetObjName(SceneDoc& doc, int32_t o, const char* name);
int32_t GetObjParent(const SceneDoc& doc, int32_t o);
void SetObjParent(SceneDoc& doc, int32_t o, int32_t parent);
void SetObjOther(SceneDoc& doc, int32_t o, int32_t other);
int32_t GetObjColor(const SceneDoc& doc, int32_t o);
void SetObjColor(SceneDoc& doc, int32_t o, int32_t color);
void SetObjLensMode(SceneDoc& doc, int32_t o, int32_t mode);
void SetObjSolveMode(SceneDoc& doc, int32_t o, int32_t mode);
void SetObjAutoBeg(SceneDoc& doc, int32_t o, int32_t v);
void SetObjAutoEnd(SceneDoc& doc, int32_t o, int32_t v);
int32_t GetObjStartF(const SceneDoc& doc, int32_t o);
void SetObjStartF(SceneDoc& doc, int32_t o, int32_t v);
int32_t GetObjEndF(const SceneDoc& doc, int32_t o);
void SetObjEndF(SceneDoc& doc, int32_t o, int32_t v);
void SetObjNoFarConvert(SceneDoc& doc, int32_t o, int32_t v);
void SetObjIdentiWei(SceneDoc& doc, int32_t o, double v);
void SetObjCklFrm(SceneDoc& doc, int32_t o, int32_t frame);
