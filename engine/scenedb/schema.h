// Layout of a scene in the scene database: the top-level tables (root slots)
// and the named attributes of the scene itself (table 0) and of extra points.
// Attribute numbers are stored in scene files and used by remote clients:
// never renumber.
#pragma once

#include <cstdint>

// Root slots, one per table kind.
enum SceneTable : int32_t {
  A_SCENE = 0,      // scene attributes, one per slot (no rows)
  A_SHOT = 1,       // shots
  A_TRACKER = 2,    // trackers
  A_OBJECT = 3,     // cameras and moving objects
  A_MESH = 4,       // meshes
  A_EXTRA = 5,      // extra (helper) points
  A_LITE = 6,       // lights
  A_BLIP = 7,       // per shot a table of per-frame DT_BLIP lists
  A_SPLINE = 8,     // roto splines
  A_SPLINK = 9,     // spline links
  A_PREPSET = 10,   // preprocessor presets
  A_FLEX = 11,      // flexes
  A_CURVE = 12,     // curves
  A_CURVEAUX = 13,  // one table per curve, beside A_CURVE's row
  A_PHASE = 14,     // solver phases
  A_NOTE = 15,      // viewport notes
  A_NUM_TABLES = 16
};

// Scene attributes: slots of table 0.
enum SceneAttr : int32_t {
  SCENE_NEXT_TRACKER = 0,
  SCENE_ONLYSEL = 1,        // int: track only the selected trackers
  SCENE_SELECTEDKIND = 2,
  SCENE_SELECTEDTHING = 3,
  SCENE_AXES = 4,
  SCENE_PLATE = 5,
  SCENE_ACTOBJ = 6,
  SCENE_CAMVUTYPE = 7,
  SCENE_EXPFIL = 8,
  SCENE_EXPTYPE = 9,
  SCENE_SELSPLINE = 10,
  SCENE_CONSTRAIN = 11,
  SCENE_MEDIT = 12,         // int: mesh being edited, -1 for none
  SCENE_VERSION = 13,       // double: version of the program that wrote the scene
  SCENE_PNEAR = 14,         // doubles 14-21: absolute perspective sizes, 0 = follow the world size
  SCENE_PFAR = 15,
  SCENE_PTRKSIZ = 16,
  SCENE_PKEYSIZ = 17,
  SCENE_PCAMSIZ = 18,
  SCENE_POBJSIZ = 19,
  SCENE_PLITSIZ = 20,
  SCENE_PORBDIS = 21,
  SCENE_BIGVTXSIZ = 22,     // double: big vertex size, pixels
  SCENE_SPINAL_WEIGHT = 23,
  SCENE_SPINAL_DRAG = 24,
  SCENE_SPINAL_DONE = 25,
  SCENE_SPINAL_UPDALL = 26,
  SCENE_HOLD_MODE = 27,     // ints 27-32, then a double: hold-region settings
  SCENE_HOLD_ALL = 28,
  SCENE_HOLD_EVERY = 29,
  SCENE_HOLD_MINLEN = 30,
  SCENE_HOLD_FARLAP = 31,
  SCENE_HOLD_COMBINE = 32,
  SCENE_HOLD_FRAC = 33,
  SCENE_KEYSEL = 34,        // table of DT_KEYSEL rows: the key selection
  SCENE_FINFO = 35,         // text: scene information behind a fixed marker
  SCENE_CTIME = 36,         // text: time of creation
  SCENE_WTIME = 37,         // text: time of the last write
  SCENE_ICONS = 38,
  SCENE_SPLCHG = 39,
  SCENE_LAYINFO = 40,
  SCENE_PANEINFO = 41,
  SCENE_LIVEVIEW = 42,
  SCENE_FTUNE_AUTO = 54,    // int: fine-tune during auto-tracking
  SCENE_FTUNE_KSPACE = 55,  // int: fine-tune key spacing
  SCENE_FTUNE_TSIZE = 56,   // doubles 56-59: fine-tune size, aspect, U and V search
  SCENE_FTUNE_TASP = 57,
  SCENE_FTUNE_USRCH = 58,
  SCENE_FTUNE_VSRCH = 59,
  SCENE_INTER_OCULAR = 60,  // double: stereo interocular distance
  SCENE_VERGE_DIST = 61,    // double: stereo vergence distance
  SCENE_RUNTEXTURE = 62,    // int: extract textures after solving
  SCENE_SELMESH = 63,
  SCENE_TXTR_ALTWEAK = 65,
  SCENE_ANIMS = 66,
  SCENE_ANIME = 67,
  SCENE_UATTR = 68,
  SCENE_ROOMS = 69,         // table of room texts
  SCENE_CURROOM = 70,       // int: current room, -1 none
  SCENE_RUID = 71,          // longid: the scene's own row identity
  SCENE_MAXRUID = 72,
  SCENE_CHOSENPHASES = 73,
  SCENE_ROOTPHASE = 74,
  SCENE_CURPANEL = 75,      // int: panel shown when saved
  SCENE_SOLVELOG = 76,
  SCENE_EXPORTERS = 77,     // table of exporter texts
  SCENE_PLANAR_TRACKER = 78,  // longid: planar-tracking tracker
  SCENE_PLANAR_VALUE = 79,  // int
  SCENE_NEXTNOTE = 80,      // int: number of the next new note
  SCENE_AMBIENTCOLOR = 81,  // int: ambient colour of the perspective views
  SCENE_GEOHBWD = 82,       // int: geometric-hierarchy tracking runs backwards
  SCENE_GEOH_EFFORT = 83,   // int: regular effort
  SCENE_GEOH_SLOPE = 84,    // double: slope limit
  SCENE_GEOH_FINE_EFFORT = 85,  // int: fine effort
  SCENE_TC_UITHRES = 86,    // doubles 86-88: tracker clean-up thresholds
  SCENE_TC_HIERR = 87,
  SCENE_TC_NETERR = 88,
  SCENE_TC_SHORT = 89,      // int: clean-up minimum frames
  SCENE_TC_FARISH = 90,     // double: clean-up minimum shift
  SCENE_TC_FIXES = 91,      // int bit set
  SCENE_TC_SHOWING = 92,    // int
  SCENE_TC_VALID = 93,      // int: 1 once the scene holds the clean-up settings
  SCENE_AUTOCLEAN = 94,     // int: clean up after solving
  SCENE_AUTOPLACE = 95,     // int: place after solving
  SCENE_DEDUPEMODE = 96,    // int: mesh de-duplication
  SCENE_VUCACHE = 97,       // table of view-configuration texts
  SCENE_CURFRAME = 98,      // int: current frame when saved, -1 none
  SCENE_MAKEMACH = 99,      // longid: token of the machine that made the scene
  SCENE_SAVEMACH = 100,     // longid: token of the machine that saved it last
  SCENE_SHADOWCOLOR = 101,  // int colour
  SCENE_MAXITERS = 102,     // int: iterations per solver pass (SCENE_MAXITERS_DEFAULT)
  SCENE_STOPONITERS = 103,  // int
  SCENE_STOPONHPIX = 104,   // double
  SCENE_TROUBLEMODE = 105,  // int
  SCENE_FILENAME = 106,     // text: full path the scene was last saved under
  SCENE_FLAG107 = 107,      // int, 1 in a new scene
  SCENE_SMALLVTXSIZ = 108,  // double: small vertex size, pixels
  SCENE_KEEPWORLDSIZE = 109,  // int
  SCENE_ATTR_COUNT = 110,   // slots of a new scene's attribute table
};

// The solver knobs' defaults where neither the scene nor the preferences say
// otherwise, each written only here; ZV_QUOTE gives one as the setting
// descriptors' default text. Iterations per solver pass; the error (hpix) at
// which a stage stops the solve (0: never); the column-block size of the
// reduced elimination (0: the dense path).
#define SCENE_MAXITERS_DEFAULT 200
#define SCENE_STOPONHPIX_DEFAULT 15
#define SOLVE_REDUCEBLOCK_DEFAULT 48
#define ZV_QUOTE_(x) #x
#define ZV_QUOTE(x) ZV_QUOTE_(x)

// Attributes of an extra point (A_EXTRA row).
enum ExtraAttr : int32_t {
  EXTRA_NAME = 0,     // text
  EXTRA_POS = 1,      // Vector: world position
  EXTRA_RUID = 2,     // longid: row identity
  EXTRA_UATTR = 3,    // table, empty when made
  EXTRA_COLOR = 4,    // int colour
  EXTRA_SHOW = 5,     // int: shown, 1 when made
  EXTRA_LOCK = 6,     // int: non-zero = locked
  EXTRA_EXPORT = 7,   // int: exported, 1 when made
  EXTRA_NUM_ATTRS = 8
};

// Attributes of an element of SCENE_LAYINFO (a window layout).
constexpr int32_t SCENE_LAYINFO_NAME = 0;
// Attributes of an element of SCENE_PANEINFO (a pane of a layout): its layout,
// its view type, and its corners as fractions and as fractions of the rest.
constexpr int32_t SCENE_PANEINFO_LAY = 0;
constexpr int32_t SCENE_PANEINFO_TYPE = 1;
constexpr int32_t SCENE_PANEINFO_ULFX = 2;
constexpr int32_t SCENE_PANEINFO_ULFY = 3;
constexpr int32_t SCENE_PANEINFO_LRFX = 4;
constexpr int32_t SCENE_PANEINFO_LRFY = 5;
constexpr int32_t SCENE_PANEINFO_ULFRX = 6;
constexpr int32_t SCENE_PANEINFO_ULFRY = 7;
constexpr int32_t SCENE_PANEINFO_LRFRX = 8;
constexpr int32_t SCENE_PANEINFO_LRFRY = 9;
