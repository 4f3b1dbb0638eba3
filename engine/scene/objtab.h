// The object table: one row of A_OBJECT per camera or moving object, with the
// id, name, type and default of every attribute such a row carries, and the
// writers that give a row its defaults.
#pragma once

#include <cstdint>

class NodeHdr;
class SceneDb;
class SceneDoc;
struct Transform;
struct Vector;

// Attribute ids of an object row. They are stored in scene files and used by
// remote clients: never renumber. 25, 26 and 37 are unused.
enum ObjAttrId : int32_t {
  OBJ_NAME = 0,
  OBJ_PARENT = 1,
  OBJ_SHOT = 2,
  OBJ_SHOW = 3,
  OBJ_COLOR = 4,
  OBJ_WLDSZ = 5,
  OBJ_PATHHIST = 6,
  OBJ_PATHSEED = 7,
  OBJ_TRACKERS = 8,
  OBJ_FOVHIST = 9,
  OBJ_FOVSEED = 10,
  OBJ_LENSMODE = 11,
  OBJ_DISTORT = 12,
  OBJ_CALCLD = 13,
  OBJ_CKLINE = 14,
  OBJ_SOLVEMD = 15,
  OBJ_EFFORT = 16,
  OBJ_TRANSIT = 17,
  OBJ_SCNERR = 18,
  OBJ_AUTOMD = 19,
  OBJ_AUTOBEG = 20,
  OBJ_AUTOEND = 21,
  OBJ_STARTF = 22,
  OBJ_ENDF = 23,
  OBJ_FILTER = 24,
  OBJ_LINKPAR = 27,
  OBJ_MOTEST = 28,
  OBJ_RANSAC = 29,
  OBJ_ALFVAL = 30,
  OBJ_TKFLT = 31,
  OBJ_TKGAP = 32,
  OBJ_TKWIN = 33,
  OBJ_TKSTR = 34,
  OBJ_COCO = 35,
  OBJ_WEIGHT = 36,
  OBJ_CKLFRM = 38,
  OBJ_CKLTYPE = 39,
  OBJ_CKLLENGTH = 40,
  OBJ_AXIS_LOCK = 41,
  OBJ_SOFT_XWEI = 42,
  OBJ_SOFT_YWEI = 43,
  OBJ_SOFT_ZWEI = 44,
  OBJ_SOFT_TWEI = 45,
  OBJ_SOFT_PWEI = 46,
  OBJ_SOFT_RWEI = 47,
  OBJ_SOFT_FWEI = 48,
  OBJ_NO_FAR_CONVERT = 49,
  OBJ_IDENTIWEI = 50,
  OBJ_OTHER = 51,
  OBJ_SOFT_DWEI = 52,
  OBJ_DISTCNS = 53,
  OBJ_FILTCTL = 54,
  OBJ_FILTFRQ = 55,
  OBJ_FILTSTR = 56,
  OBJ_UATTR = 57,
  OBJ_RUID = 58,
  OBJ_PSCNMODE = 59,
  OBJ_PSCNHGRID = 60,
  OBJ_PSCNVGRID = 61,
  OBJ_PSCNDIST = 62,
  OBJ_PSCNTARGET = 63,
  OBJ_GEOHLOCK = 64,
  OBJ_PARENTRUID = 65,
  OBJ_GEOHENA = 66,
  OBJ_PIVOT = 67,
  OBJ_GEOHMESH = 97,
  OBJ_GEOHKEYS = 104,
  OBJ_MESHES = 105,
  OBJ_CHILDREN = 106,
  OBJ_EXPORTABLE = 115,
  OBJ_INDEPENDENT = 116,
  OBJ_CUBIC = 117,
  OBJ_QUARTIC = 118,
  OBJ_LENSCENTER = 119,
  OBJ_ECCENTRIC = 120,
  OBJ_SQUASHFOV = 121,
  OBJ_SQUASHSLOPE = 122,
  OBJ_ROLLSHUTTER = 123,
  OBJ_LENSAUX = 124,
  OBJ_STARTNORMAL = 125,
  OBJ_STARTTRIPOD = 126,
  OBJ_START360VR = 127,
  OBJ_MAXIPNT = 128,
  OBJ_MAXIFRM = 129,
  OBJ_PNTJIGGLE = 130,
  OBJ_FPATHJIGGLE = 131,
  OBJ_RPATHJIGGLE = 132,
  OBJ_PNTPATHJIGGLE = 133,
  OBJ_REFINEJIGGLE = 134,
  OBJ_GLITCHMODE = 135,
  OBJ_TRIPODJIGGLE = 136,
  OBJ_ADVLENSTYPE = 138,
  OBJ_ADVPARMMODE = 139,
  OBJ_ADVPARM0 = 140,  // advanced lens parameter i at OBJ_ADVPARM0 + i, i < 128
  OBJ_ANADIST = 268,
  OBJ_ANADISTMODE = 269,
  OBJ_FOCUS = 270,
};

// Number of attribute slots of a current object row.
constexpr int32_t OBJ_ATTR_COUNT = 271;
constexpr int32_t OBJ_ADVPARM_MAX = 128;
// First and last id of the geometric-hierarchy group (plus OBJ_GEOH_EXTRA).
constexpr int32_t OBJ_GEOH_FIRST = 64;
constexpr int32_t OBJ_GEOH_LAST = 114;
constexpr int32_t OBJ_GEOH_EXTRA = 137;

// Elements of the OBJ_LINKPAR node.
enum ObjLinkParElem : int32_t {
  OBJ_LINKPAR_MINTRKLEN = 0,
  OBJ_LINKPAR_MAXTRKCNT = 1,
  OBJ_LINKPAR_MINTRKPERFRM = 2,
};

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
// hierarchy group comes from ObjHooks::InitGeoHAttrs. Records undo through the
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
  // Makes the geometric-hierarchy attributes of an object (mask -1: every
  // group). Headless: lock 0, parent identity 0, empty enable list, identity
  // pivot, and empty mesh and child identity lists.
  virtual void InitGeoHAttrs(SceneDoc& doc, int32_t o, int32_t mask);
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
