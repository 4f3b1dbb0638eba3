// The object table: one row of A_OBJECT per camera or moving object, with the
// id, name, type and default of every attribute such a row carries, and the
// writers that give a row its defaults.
#pragma once

#include <cstdint>

#include "scenedb/objattr.h"

class NodeHdr;
class SceneDb;
class SceneDoc;
struct Transform;
struct Vector;

// How an attribute is stored on the row.
enum ObjAttrKind : int32_t {
  OAK_DATUM = 0,     // one value of `type`
  OAK_LIST = 1,      // a list of `type` elements, created empty with its default element
  OAK_KEYS = 2,      // a DT_GENKEY key list
  OAK_NODE = 3,      // a sub-table
  OAK_GEOH = 4,      // geometric-hierarchy data, made by its own initialiser
  OAK_LENSPARM = 5,  // advanced lens parameter, present only for the current lens model
  OAK_EXTERNAL = 6,  // written by the solver only, never by the table
};

// Where an attribute's default comes from.
enum ObjDefaultFrom : int32_t {
  ODF_VALUE = 0,        // `value` (both components of a point; key lists: the default element's value)
  ODF_NAME = 1,         // the first free "Object%02d"
  ODF_ACTIVE_ROOT = 2,  // the root camera of the document's active object
  ODF_ACTIVE_SHOT = 3,  // the document's active shot
  ODF_PREF = 4,         // preference `pref`
  ODF_PREF_NEG = 5,     // minus preference `pref`
  ODF_PREF_COLOR = 6,   // colour `pref` of the preference colour table
  ODF_PREV_WLDSZ = 7,   // the previous row's world size; row 0: preference `pref`
  ODF_NEW_RUID = 8,     // a new row identity
  ODF_CONFIG = 9,       // the configuration number of section "glob", key "dcor"
};

struct ObjAttrInfo {
  int32_t id;
  const char* name;
  int32_t kind;   // ObjAttrKind
  int32_t type;   // datum type, or the element type of a list
  int32_t from;   // ObjDefaultFrom
  int32_t pref;   // preference id or colour index for the ODF_PREF* sources
  double value;   // fixed default; lists: every component of the default element
  bool initKey;   // key lists: the row starts with a key at frame 0 ...
  double keyValue;  // ... holding this value
};

// Every attribute id of the table in increasing order (OBJ_ADVPARM0 stands for
// its 128 slots); count receives the number of entries.
const ObjAttrInfo* ObjAttrTable(int32_t* count);
// The entry of an id (an advanced lens slot gives the OBJ_ADVPARM0 entry); null
// for the unused ids and ids past the table.
const ObjAttrInfo* FindObjAttrInfo(int32_t id);


// A row is a camera exactly when its OBJ_PARENT is its own index.
bool IsCamera(const SceneDb& db, int32_t o);
// Follows OBJ_PARENT until a row is its own parent. A damaged chain (a cycle or
// a parent outside the table) ends at the last row reached.
int32_t GetObjRoot(const SceneDb& db, int32_t o);
// Whether some object's OBJ_NAME equals the text exactly.
bool ObjNameInUse(const SceneDb& db, const char* text);
// The first name of printf pattern `pattern` (one int conversion) for n = 1, 2, ...
// that no object uses; out must hold 64 bytes.
void FirstFreeObjName(const SceneDb& db, const char* pattern, char* out);

// Gives row o (which must exist) every attribute of the table with its default,
// as a new moving object gets them; attributes with a context (name, parent,
// shot, world size, identity) take it from the document, the geometric-
// hierarchy groups come from InitObjGeoHAttrs. Records undo through the
// database.
void WriteObjDefaults(SceneDoc& doc, int32_t o);
// Writes the default of one attribute (an OAK_DATUM, OAK_LIST, OAK_KEYS or
// OAK_NODE entry; key lists get their initial key).
void WriteObjAttrDefault(SceneDoc& doc, int32_t o, int32_t id);
// Creates only the attributes that row o lacks (a scene written before they
// existed); answers how many it created.
int32_t FillMissingObjAttrs(SceneDoc& doc, int32_t o);

// Reads of an object row that accept older rows: the attribute node, null when
// the slot is missing or empty; a row index outside the table is an internal
// error (answering null).
const NodeHdr* ObjAttrNode(const SceneDb& db, int32_t o, int32_t attr);
int32_t ObjAttrInt(const SceneDb& db, int32_t o, int32_t attr, int32_t dflt);
double ObjAttrDouble(const SceneDb& db, int32_t o, int32_t attr, double dflt);
// The node at a path of table indexes (up to four); null when anything on the
// way is missing, never an internal error.
const NodeHdr* SafeNodeAt(const SceneDb& db, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
// An int or double attribute of o's shot (OBJ_SHOT); dflt when the shot or the
// attribute is missing.
int32_t ObjShotInt(const SceneDb& db, int32_t o, int32_t shotAttr, int32_t dflt);
double ObjShotDouble(const SceneDb& db, int32_t o, int32_t shotAttr, double dflt);

// What the object layer needs of other parts of the program. The base class is
// the headless form.
class ObjHooks {
 public:
  virtual ~ObjHooks() = default;
  // Whether the views show the seed path ("View/Show seed path"). Headless: no.
  virtual bool ShowsSeedPath(const SceneDoc& doc);
  // Recomputes the zero-weighted trackers of an object after its path or
  // field of view was re-interpolated. Headless: nothing to do.
  virtual void UpdateObjZWTs(SceneDoc& doc, int32_t o);
  // Plate width of a shot including its pads:
  // (1 + left pad + right pad) * SHOT_PLATEW * SHOT_SQEZ, missing pads 0.
  virtual double ShotPaddedPlateWidth(const SceneDoc& doc, int32_t shot);
  // Solved world position of a tracker at a frame; false when it is unsolved.
  // Headless: trackers are unsolved.
  virtual bool TrkSolvedWorld(const SceneDoc& doc, int32_t tracker, int32_t frame, Vector& out);
  // A mesh's world transform at a frame; false when there is no such mesh.
  // Headless: the identity.
  virtual bool MeshWorldTransform(const SceneDoc& doc, int32_t mesh, int32_t frame, Transform& out);
};

// Installs the hooks (null restores the headless default); returns the previous ones.
ObjHooks* SetObjHooks(ObjHooks* hooks);
ObjHooks& CurrentObjHooks();
