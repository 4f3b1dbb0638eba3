// Attribute ids of the row tables other than shots and objects that the scene
// commands read and renumber: trackers, meshes, lights, splines, presets,
// flexes, curves, phases and notes. Stored in scene files: never renumber.
#pragma once

#include <cstdint>

enum TrackerAttrId : int32_t {
  TRACKER_NAME = 0,
  TRACKER_ENA = 1,       // enable keys
  TRACKER_KEY = 2,       // tracker keys
  TRACKER_HIST = 3,      // per-frame history
  TRACKER_TYPE = 4,
  TRACKER_SIZE = 5,
  TRACKER_ASPECT = 6,
  TRACKER_XSRCH = 7,
  TRACKER_BWD = 9,       // tracks backwards
  TRACKER_GAIN = 10,
  TRACKER_BRITE = 11,
  TRACKER_ISSEL = 12,
  TRACKER_OBJ = 13,
  TRACKER_AUTOKEY = 15,
  TRACKER_RUID = 16,
  TRACKER_SEED = 17,     // Vector: seed position
  TRACKER_ISSEED = 18,
  TRACKER_AXLOCK = 19,
  TRACKER_SOLVE = 20,    // Vector: solved position
  TRACKER_ISSOLVED = 21,
  TRACKER_ERR = 23,
  TRACKER_LINK = 24,     // tracker row it is linked to, -1 none
  TRACKER_BLIP = 26,     // >= 0: made from detected blips
  TRACKER_BLFRM = 27,
  TRACKER_MIX = 28,
  TRACKER_WEIGHT = 29,
  TRACKER_INDPATH = 31,
  TRACKER_OFFSET = 37,
  TRACKER_HASOFF = 38,
};

enum MeshAttrId : int32_t {
  MESH_NAME = 0,
  MESH_PARENT = 1,
  MESH_TXOBJ = 21,
  MESH_TXFRM = 22,
  MESH_TXTR_CREATE = 29,
  MESH_TXTR_ENA = 35,
  MESH_TXTR_SHOT = 40,
  MESH_TRACKER_LINK = 44,  // DT_VTXTRKLINK: shot at byte 0, tracker at byte 8
  MESH_TRILINK = 51,       // DT_TRIPLELINK: tracker at byte 0, shot at byte 4
  MESH_ILLUMSHOT = 72,     // longid: shot identity
};

enum LiteAttrId : int32_t {
  LITE_NAME = 0,
  LITE_RAYSRC = 3,  // tracker rows, one per ray
  LITE_RAYDST = 4,
  LITE_ILLUMSHOT = 15,
};

enum SplineAttrId : int32_t {
  SPLINE_SHOT = 2,
  SPLINE_NAME = 3,
  SPLINE_ENA = 5,
  SPLINE_RUID = 7,
  SPLINE_LOCK = 8,
};

constexpr int32_t PREPSET_SHOT = 0;
constexpr int32_t FLEX_NAME = 0;
constexpr int32_t FLEX_OBJ = 2;
constexpr int32_t CURVE_FLEX = 0;
constexpr int32_t CURVE_CAMERA = 1;
constexpr int32_t CURVE_NAME = 2;
constexpr int32_t PHASE_NAME = 0;
constexpr int32_t PHASE_RUID = 2;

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
