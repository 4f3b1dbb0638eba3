// Attribute ids of the row tables other than shots and objects that the scene
// commands read and renumber: trackers, meshes, lights, splines, presets,
// flexes, curves, phases and notes. Stored in scene files: never renumber.
#pragma once

#include <cstdint>

enum TrackerAttrId : int32_t {
  TRACKER_NAME = 0,
  TRACKER_ENA = 1,         // enable keys
  TRACKER_KEY = 2,         // tracker keys
  TRACKER_HIST = 3,        // per-frame history
  TRACKER_TYPE = 4,
  TRACKER_SIZE = 5,
  TRACKER_ASPECT = 6,
  TRACKER_XSRCH = 7,
  TRACKER_YSRCH = 8,
  TRACKER_BWD = 9,         // tracks backwards
  TRACKER_GAIN = 10,
  TRACKER_BRITE = 11,
  TRACKER_ISSEL = 12,
  TRACKER_OBJ = 13,
  TRACKER_DONE = 14,
  TRACKER_AUTOKEY = 15,
  TRACKER_RUID = 16,
  TRACKER_SEED = 17,       // Vector: seed position
  TRACKER_ISSEED = 18,
  TRACKER_AXLOCK = 19,
  TRACKER_SOLVE = 20,      // Vector: solved position
  TRACKER_ISSOLVED = 21,
  TRACKER_WANTFAR = 22,
  TRACKER_ERR = 23,
  TRACKER_LINK = 24,       // tracker row it is linked to, -1 none
  TRACKER_DIST = 25,
  TRACKER_BLIP = 26,       // >= 0: made from detected blips
  TRACKER_BLFRM = 27,
  TRACKER_MIX = 28,
  TRACKER_WEIGHT = 29,
  TRACKER_EXPORTABLE = 30,
  TRACKER_INDPATH = 31,
  TRACKER_COLOR = 32,
  TRACKER_SHOWN = 33,
  TRACKER_POLAR = 34,
  TRACKER_GOTFAR = 35,
  TRACKER_ISZWT = 36,
  TRACKER_OFFSET = 37,
  TRACKER_HASOFF = 38,
  TRACKER_ALTCOLOR = 39,
  TRACKER_UATTR = 40,
  TRACKER_PLNFLAGS = 41,
  TRACKER_CHANNEL = 42,
  TRACKER_PLNCENTER = 43,  // DT_POINT
  TRACKER_PLNKEY = 44,     // 44-47: planar key channels
  TRACKER_PLNSRCH = 48,    // 48-51: planar search channels
  TRACKER_PLNTRACK = 52,   // 52-55: planar track lists
  TRACKER_PLNMASKPTS = 56,
  TRACKER_PLNMASKFLG = 57,
  TRACKER_PLNSTACK = 58,
  TRACKER_PLNROTMAX = 59,
  TRACKER_PLNSCLMAX = 60,
  TRACKER_PLNASPMAX = 61,
  TRACKER_PLNOPTA = 62,
  TRACKER_PLNOPTB = 63,
  TRACKER_PLNMODEA = 64,
  TRACKER_PLNMODEB = 65,
  TRACKER_PLNREFFRM = 66,
  TRACKER_PLNALPHACH = 67,
  TRACKER_PLNAUTOMASK = 68,
  TRACKER_PLNAMDIFF = 69,
  TRACKER_PLNAMCOVER = 70,
  TRACKER_PLNAMSPREAD = 71,
  TRACKER_PLNWIDTH = 72,
  TRACKER_CLIFF = 73,
  TRACKER_XHAIR = 74,      // 74-75: cross-hair channels
  TRACKER_ILLUM = 76,      // 76-78: illumination channels
  TRACKER_HANDANIM = 79,
  TRACKER_NNMODEL = 80,
  TRACKER_NNMINAMP = 81,
  TRACKER_NNINPUT = 82,
  TRACKER_NNSRCHFRAC = 83,
  TRACKER_NNSPOTRED = 84,
  TRACKER_LATE = 85,       // 1: joins an automatic solve after its growth
};

// TRACKER_TYPE of a planar tracker.
// Tracker kinds (TRACKER_TYPE).
enum TrackerKind : int32_t {
  TRK_TYPE_MATCH = 0,
  TRK_TYPE_BLACK = 1,
  TRK_TYPE_WHITE = 2,
  TRK_TYPE_SYMMETRIC = 3,
  TRK_TYPE_PLANAR = 4,
  TRK_TYPE_NEURAL = 5,
};

// A tracked-frame record (DT_TRKHIST); element n of TRACKER_HIST is frame n.
struct TrackerHist {
  uint32_t flags;
  float u, v;
  float fom;  // match quality of the search; 0 for keys
};
static_assert(sizeof(TrackerHist) == 16, "TrackerHist is stored as 16 bytes");

// A position key (DT_TRKKEY); TRACKER_KEY holds them in frame order.
struct TrackerKey {
  int32_t frame;
  float u, v;
};
static_assert(sizeof(TrackerKey) == 12, "TrackerKey is stored as 12 bytes");

// A per-frame 3-D path sample (DT_INDIVKEY); element n of TRACKER_INDPATH is
// frame n.
struct IndividKey {
  int32_t flag;  // 0 none, 1 interpolated, 2 solved
  float x, y, z;
};
static_assert(sizeof(IndividKey) == 16, "IndividKey is stored as 16 bytes");

// The size and search a new tracker's channels start with.
constexpr double kTrkSizeU = 0.02, kTrkSizeV = 0.011254924029262803;
constexpr double kTrkSearchU = 0.015, kTrkSearchV = 0.02;

enum MeshAttrId : int32_t {
  MESH_NAME = 0,
  MESH_PARENT = 1,
  MESH_SHOW = 2,
  MESH_SCALE = 3,          // Vector
  MESH_BACKF = 4,
  MESH_NORI = 5,
  MESH_COLOR = 6,
  MESH_TRANSFORM = 7,
  MESH_VTX = 8,
  MESH_FACE = 9,
  MESH_BBLO = 10,
  MESH_BBHI = 11,
  MESH_TYPE = 12,
  MESH_NORMAL = 13,
  MESH_TEXC = 14,
  MESH_UVLO = 15,
  MESH_UVHI = 16,
  MESH_SELVTX = 17,
  MESH_VTXFLG = 18,
  MESH_SELFACE = 19,
  MESH_FACEFLG = 20,
  MESH_TXOBJ = 21,
  MESH_TXFRM = 22,
  MESH_SHADOW = 23,
  MESH_FILENAME = 24,      // text: file the mesh was imported from
  MESH_FILEDATE = 25,
  MESH_OPACITY = 26,
  MESH_TXTR_FNAME = 27,    // text: texture file
  MESH_TXTR_FLIP = 28,
  MESH_TXTR_CREATE = 29,
  MESH_TXTR_WANTALPHA = 30,
  MESH_TXTR_GARMASK = 31,
  MESH_TXTR_BMODE = 32,
  MESH_TXTR_XRES = 33,
  MESH_TXTR_YRES = 34,
  MESH_TXTR_ENA = 35,
  MESH_TXTR_DATA = 36,
  MESH_TXTR_FORMAT = 37,
  MESH_TXTR_CMPRS = 38,
  MESH_TXTR_FILTER = 39,
  MESH_TXTR_SHOT = 40,
  MESH_TXTR_BKGCOL = 41,
  MESH_TXTR_ALTWEAK = 42,
  MESH_TXTR_ALPHA = 43,
  MESH_TRACKER_LINK = 44,  // DT_VTXTRKLINK: shot at byte 0, tracker at byte 8
  MESH_STROKEHDR = 45,
  MESH_STROKEPOS = 46,
  MESH_TILTLIMIT = 47,
  MESH_TYPENO = 48,
  MESH_SEGMENTS = 49,
  MESH_ISFAR = 50,
  MESH_TRILINK = 51,       // DT_TRIPLELINK: tracker at byte 0, shot at byte 4
  MESH_UATTR = 52,
  MESH_RUID = 53,
  MESH_VTXCOLOR = 54,
  MESH_SHOWVTX = 55,
  MESH_PINSHOT = 56,
  MESH_PINFRAME = 57,
  MESH_PINFLAGS = 58,
  MESH_PINPOS = 59,
  MESH_PINUV = 60,
  MESH_LOCK = 61,
  MESH_DEDUPEFILE = 62,    // text: de-duplication file
  MESH_DEDUPESTATE = 63,
  MESH_ORIGVTX = 64,
  MESH_ORIGNORM = 65,
  MESH_ORIGTEX = 66,
  MESH_TXTR_ISLIT = 67,
  MESH_ISEXPORTED = 68,
  MESH_ILLUMR = 69,
  MESH_ILLUMG = 70,
  MESH_ILLUMB = 71,
  MESH_ILLUMSHOT = 72,     // longid: shot identity
  MESH_SHADOWLEVEL = 73,
  MESH_VCFILE = 74,        // text: vertex cache file
  MESH_VCAXISMODE = 75,
  MESH_TXTR_COMPACT = 76,
  MESH_VCFRAMEOFFSET = 77,
};

enum LiteAttrId : int32_t {
  LITE_NAME = 0,
  LITE_KIND = 1,
  LITE_POS = 2,
  LITE_RAYSRC = 3,  // tracker rows, one per ray
  LITE_RAYDST = 4,
  LITE_RAYDIST = 5,
  LITE_TIMODE = 6,
  LITE_UATTR = 7,
  LITE_RUID = 8,
  LITE_COLOR = 9,
  LITE_SHOWN = 10,
  LITE_EXPORTABLE = 11,
  LITE_ILLUMR = 12,  // 12-14: illumination channels
  LITE_ILLUMG = 13,
  LITE_ILLUMB = 14,
  LITE_ILLUMSHOT = 15,
  LITE_SHADOWS = 16,
};

enum SplineAttrId : int32_t {
  SPLINE_CORNER = 0,
  SPLINE_OBJ = 1,  // the object the spline belongs to
  SPLINE_SHOT = 2,
  SPLINE_NAME = 3,
  SPLINE_SHOW = 4,
  SPLINE_ENA = 5,
  SPLINE_UATTR = 6,
  SPLINE_RUID = 7,
  SPLINE_LOCK = 8,
  SPLINE_COLOR = 9,
  SPLINE_CPSEL = 10,
  SPLINE_INVERT = 11,
  SPLINE_IGNORE = 12,
};

enum PrepSetAttrId : int32_t {
  PREPSET_SHOT = 0,
  PREPSET_NAME = 1,
  PREPSET_ACTIVE = 2,
  PREPSET_RUID = 3,
  PREPSET_AFFECTS = 4,
  PREPSET_KIND = 5,
  PREPSET_DESC = 6,
  PREPSET_PICKED = 7,
};

enum FlexAttrId : int32_t {
  FLEX_NAME = 0,
  FLEX_SHOW = 1,
  FLEX_OBJ = 2,
  FLEX_SEED = 3,       // list of DT_VEC: the placed points, parent coordinates
  FLEX_WAY = 4,        // list of DT_VEC: the solved shape; empty = not solved
  FLEX_STIFF = 5,
  FLEX_STRETCH = 6,
  FLEX_ENDINESS = 7,
  FLEX_START = 8,
  FLEX_STARTMD = 9,
  FLEX_END = 10,
  FLEX_ENDMD = 11,
  FLEX_COUNT = 12,
  FLEX_ERR = 13,
  FLEX_HASSTART = 14,
  FLEX_HASEND = 15,
  FLEX_RUID = 16,
  FLEX_COLOR = 17,
  FLEX_EXPORT = 18,
  FLEX_LOCK = 19,
};

enum CurveAttrId : int32_t {
  CURVE_FLEX = 0,
  CURVE_CAMERA = 1,
  CURVE_NAME = 2,
  CURVE_SHOW = 3,
  CURVE_ENA = 4,
  CURVE_FILTSIZE = 5,
  CURVE_SRCHWID = 6,
  CURVE_SHARP = 7,
  CURVE_REJECT = 8,
  CURVE_RUID = 16,
};

enum PhaseAttrId : int32_t {
  PHASE_NAME = 0,
  PHASE_KIND = 1,
  PHASE_RUID = 2,
  PHASE_SOLVED = 3,
  PHASE_INPUTS = 4,          // node of RUIDs, one per input pin (0 unconnected)
  PHASE_VIEWPOS = 5,         // Point: box position in the phase view
  PHASE_VIEWSIZE = 6,        // Point: box size
  PHASE_COLOR = 7,           // COLORREF; PHASE_COLOR_DEFAULT uses the preference
  PHASE_NOTE = 8,
  PHASE_MAINOBJ = 9,         // RUID of the main object or camera
  PHASE_TRKSET = 10,         // sorted list of tracker RUIDs
  PHASE_SPARELIST = 11,      // list of RUIDs made with every row, otherwise unused
  PHASE_UATTR = 12,
  A_PHASE_TRKSEL = 24,       // sorted list of tracker RUIDs left selected
  // Per-shot outputs: one element per shot of the scene.
  A_PHASE_SHOT_RUID = 32,
  A_PHASE_SHOT_RATE = 33,    // double
  A_PHASE_SHOT_BIAS = 34,    // double
  A_PHASE_SHOT_STEREO0 = 42, // 42-47: doubles, stereo channel c at A_PHASE_SHOT_STEREO0 + c
  // Per-object outputs: one element per object of the scene.
  A_PHASE_OBJ_RUID = 64,
  A_PHASE_OBJ_START = 65,    // int: first solved frame
  A_PHASE_OBJ_END = 66,      // int: last solved frame
  A_PHASE_OBJ_SCNERR = 67,   // double: scene error
  A_PHASE_OBJ_PATH = 68,     // node of HexKey by frame
  A_PHASE_OBJ_FOV = 69,      // node of FOVKey by frame
  A_PHASE_OBJ_DISTORT = 70,  // 70-72: quadratic, cubic, quartic
  A_PHASE_OBJ_CUBIC = 71,
  A_PHASE_OBJ_QUARTIC = 72,
  A_PHASE_OBJ_LENSCTR = 73,
  A_PHASE_OBJ_SQUASH = 74,   // 74-76: doubles
  A_PHASE_OBJ_LENSFOV = 75,
  A_PHASE_OBJ_LENSSCALE = 76,
  A_PHASE_OBJ_LENSAUX = 77,
  A_PHASE_OBJ_ANADIST = 78,
  // Per-tracker outputs: one element per tracker of the scene.
  A_PHASE_TRK_RUID = 96,
  A_PHASE_TRK_AXLOCK = 97,   // int: axis-lock bits
  A_PHASE_TRK_SEED = 98,     // Vector
  A_PHASE_TRK_LINK = 99,     // RUID of the linked tracker, 0 none
  A_PHASE_TRK_SOLVE = 100,   // Vector: solved position
  A_PHASE_TRK_ISSOLVED = 101,
  A_PHASE_TRK_ERR = 102,
  A_PHASE_TRK_WANTFAR = 103,
  A_PHASE_TRK_GOTFAR = 104,
  A_PHASE_TRK_INDPATH = 105, // node of IndividKey lists by tracker
  A_PHASE_TRK_WEIGHT = 106,  // double: weight factor
  A_PHASE_TRK_ISZWT = 107,
  A_PHASE_OBJ_ADVPARM0 = 128,  // 128-255
  A_PHASE_OBJ_ADVPARM_LAST = 255,
  PHASE_PARAM0 = 256,        // parameter p at PHASE_PARAM0 + p
};

// PHASE_KIND of a ViewShift phase.
constexpr int32_t PHASE_KIND_VIEWSHIFT = 51;
// PHASE_KIND of the solver phase; kinds run from 1 to PHASE_KIND_LAST.
constexpr int32_t PHASE_KIND_SOLVER = 1;
constexpr int32_t PHASE_KIND_LAST = 52;
// PHASE_COLOR meaning "the preference colour".
constexpr int32_t PHASE_COLOR_DEFAULT = 0x818283;

enum NoteAttrId : int32_t {
  NOTE_RUID = 0,
  NOTE_NUMBER = 1,
  NOTE_TEXT = 2,
  NOTE_POS = 3,
  NOTE_SHOWN = 4,
  NOTE_SHOT = 5,
  NOTE_BEGIN = 6,
  NOTE_END = 7,
  NOTE_COLOR = 8,
  NOTE_UATTR = 52,
  NOTE_STATIONARY = 53,
  NOTE_ATTR_COUNT = 54,
};
