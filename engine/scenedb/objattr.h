// Attributes of an object row (table A_OBJECT): cameras and moving objects.
// They are stored in scene files and used by remote clients: never renumber.
#pragma once

#include <cstdint>

// 25, 26 and 37 are unused.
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
  OBJ_GEOHMIN = 68,       // 68-73: channel minima
  OBJ_GEOHMAX = 74,       // 74-79: channel maxima
  OBJ_GEOHCHAN = 80,      // 80-86: channel key lists
  OBJ_GEOHLOCKS = 87,     // 87-93: channel lock lists
  OBJ_GEOHMAPFILE = 94,   // text: vertex weight map image
  OBJ_GEOHMAPTIME = 95,
  OBJ_GEOHMAPCHAN = 96,   // int: image channel of the weight map
  OBJ_GEOHMESH = 97,
  OBJ_GEOHMESHVTX = 98,   // int: the recorded mesh's vertex count
  OBJ_GEOHMESHFACE = 99,  // int: and its face count
  OBJ_GEOHWEIGHTS = 100,
  OBJ_GEOHVERTS = 101,
  OBJ_GEOHFACES = 102,
  OBJ_GEOHERR = 103,
  OBJ_GEOHKEYS = 104,
  OBJ_MESHES = 105,
  OBJ_CHILDREN = 106,
  OBJ_GEOHFINE = 107,
  OBJ_GEOHKEYEVERY = 108,
  OBJ_GEOHUNBOUND = 109,
  OBJ_GEOHOVERSCAN = 110,
  OBJ_GEOHCAREFUL = 111,
  OBJ_GEOHCAREFILTER = 112,
  OBJ_GEOHSPINNY = 113,
  OBJ_GEOHDEFORM = 114,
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
// Modes of an advanced parameter (element i of OBJ_ADVPARMMODE).
enum : int32_t {
  ADVPARM_MANUAL = 0,         // "Manual"
  ADVPARM_CALCULATE = 1,      // "Calculate"
  ADVPARM_ANIMATE_KEYS = 2,   // "Animate at keys"
  ADVPARM_ANIMATE_FRAMES = 3  // "Animate by frame"
};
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

// Solve modes (OBJ_SOLVEMD).
enum SolveMode : int32_t {
  SOLVE_AUTO = 0,
  SOLVE_REFINE = 1,
  SOLVE_TRIPOD = 2,
  SOLVE_REFINE_TRIPOD = 3,
  SOLVE_SEED_POINTS = 4,
  SOLVE_FROM_PATH = 5,
  SOLVE_INDIRECT = 6,
  SOLVE_DISABLED = 7,
  SOLVE_STEREO = 8,
  SOLVE_MOCAP = 9,
  SOLVE_GEOHTRACK = 10,
};
