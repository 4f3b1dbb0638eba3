/*
 * Turns the hard and soft lock controls into reads and undoable edits of one object's axis locks,
 * weights, distance constraint, seed path and seed field of view. LockControlsObject picks the
 * object, LockControlsValues reads its state at the current frame into a view, and
 * LockControlsCommand and LockControlsSpinner carry the user's input back into the document.
 * Tables and switches keyed by control id supply the masks, channels, ranges and step labels. A
 * spinner drag spans several calls, so gDrag and the document's open undo step link them: begin,
 * changes, then end or cancel.
 */
#include "viewmodel/panels/lockctl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commands/menucmd.h"
#include "foundation/errlog.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// One value for the whole program, not one per document; 0 while no drag is open.
// LockControlsSpinner sets it at the begin and compares it on later notifications, so a change
// from another spinner can't enter the open step.
int32_t gDrag = 0;  // the spinner whose drag is open

// The order matters: a position here is also the index into the view's spin array and into the
// rows LockSpinnerDefs fills. That function treats the first ten entries as plain weights, so an
// id can't be inserted or moved across that boundary without changing it too.
const int32_t kSpinnerIds[kLockSpinnerCount] = {
    IDC_LCK_LR_WEI,    IDC_LCK_FB_WEI,     IDC_LCK_UD_WEI,      IDC_LCK_POS_WEI,    IDC_LCK_TILT_WEI,
    IDC_LCK_PAN_WEI,   IDC_LCK_ROLL_WEI,   IDC_LCK_ROT_WEI,     IDC_LCK_FOV_WEI,    IDC_LCK_ALL_WEI,
    IDC_LCK_DIST_WEI,  IDC_LCK_SEED_X,     IDC_LCK_SEED_Y,      IDC_LCK_SEED_Z,     IDC_LCK_DIST_VALUE,
    IDC_LCK_SEED_PAN,  IDC_LCK_SEED_TILT,  IDC_LCK_SEED_ROLL,   IDC_LCK_SEED_FOV,   IDC_LCK_SEED_FL};

int32_t SpinnerIndex(int32_t id) {
  for (int32_t i = 0; i < kLockSpinnerCount; ++i)
    if (kSpinnerIds[i] == id) return i;
  return -1;
}

// Reads a number as a double whether the cell holds a double, an int or a char; a cell of another
// type gives 0.0.
double Num(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2 = -1) {
  const int32_t t = db.GetSafeType(a0, a1, a2);
  return t == DT_DBL ? db.GetDouble(a0, a1, a2) : t == DT_INT || t == DT_CHAR ? db.GetInt(a0, a1, a2) : 0.0;
}
int32_t Objects(const SceneDb& db) { return TableRows(db, A_OBJECT); }
bool IsObject(const SceneDb& db, int32_t o) { return o >= 0 && o < Objects(db); }
// A camera is its own root, which is what the o == c tests below rely on. An index outside the
// table comes back unchanged, without a call to GetObjRoot.
int32_t CameraOf(const SceneDoc& doc, int32_t o) { return IsObject(doc, o) ? GetObjRoot(doc, o) : o; }
int32_t ShotOf(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_SHOT, 0); }
int32_t ShotStart(const SceneDoc& doc, int32_t o) { return ShotRow(doc, ShotOf(doc, o)).Start(); }
int32_t ShotEnd(const SceneDoc& doc, int32_t o) { return ShotRow(doc, ShotOf(doc, o)).End(); }
void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

// Without an error log the message goes to stderr, so it isn't lost.
void LogError(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

// Whether the distance constraint has a key exactly at the frame.
bool DistKeyAt(SceneDoc& doc, int32_t o, int32_t f) {
  GenKeyCurve c(&doc, 1, A_OBJECT, o, OBJ_DISTCNS);
  for (int32_t i = 0; i < c.nkeys && c.keys; ++i)
    if (c.keys[i].frame == f) return true;
  return false;
}

// The object a weight channel lives on.
int32_t WeightOwner(SceneDoc& doc, int32_t o, int32_t channel) { return channel == OKA_FOV ? CameraOf(doc, o) : o; }

bool IsFovSpinner(int32_t id) { return id == IDC_LCK_SEED_FOV || id == IDC_LCK_SEED_FL; }
bool IsSeedSpinner(int32_t id) {
  return id == IDC_LCK_SEED_X || id == IDC_LCK_SEED_Y || id == IDC_LCK_SEED_Z || id == IDC_LCK_SEED_PAN ||
         id == IDC_LCK_SEED_TILT || id == IDC_LCK_SEED_ROLL;
}
// The user coordinate (0-2) of a seed position spinner, -1 for others.
int32_t SeedUserAxis(int32_t id) {
  return id == IDC_LCK_SEED_X ? 0 : id == IDC_LCK_SEED_Y ? 1 : id == IDC_LCK_SEED_Z ? 2 : -1;
}

// The position alone goes through the matrix; pan, tilt and roll are the same numbers on both
// sides. FromUser is the way back and leaves the key's other fields as they are.
Vector ToUser(const HandedXform& h, const HexKey& k) { return Vector(k.x, k.y, k.z) * h.internalToUser; }
void FromUser(const HandedXform& h, const Vector& u, HexKey& k) {
  const Vector p = u * h.userToInternal;
  k.x = p.x, k.y = p.y, k.z = p.z;
}

// The seed value edit: a key at f of the sample there with the spinner's channel set.
void EditSeed(SceneDoc& doc, int32_t o, int32_t f, int32_t id, double v) {
  HexKey s;
  // The sample at f is read first so that the channels not being edited keep the values the path
  // has there.
  GetObjPathKey(doc, o, f, s, HEX_SEED);
  // Where f had no key, each channel starts out skipped, and clearing bits below then keys just
  // the edited group. An existing key keeps its types, so its other group stays keyed or skipped
  // as it was.
  if (s.valid != SAMPLE_KEY) s.keytypes = DefaultPathKeyTypes() | PATH_KEY_SKIP_ALL;
  s.valid = SAMPLE_KEY;
  const int32_t axis = SeedUserAxis(id);
  if (axis >= 0) {
    const HandedXform h(doc, o == CameraOf(doc, o), -1);
    Vector u = ToUser(h, s);
    (axis == 0 ? u.x : axis == 1 ? u.y : u.z) = v;
    FromUser(h, u, s);
    // One user coordinate may land on a different internal axis, so the position bits 0x100, 0x200
    // and 0x400 are cleared together: an edit of left/right also keys front/back and up/down at
    // their sampled values.
    s.keytypes &= ~0x700;
  } else {
    (id == IDC_LCK_SEED_PAN ? s.pan : id == IDC_LCK_SEED_TILT ? s.tilt : s.roll) = v;
    // 0x3800 is 0x800 + 0x1000 + 0x2000, the tilt, pan and roll bits, so an edit of one angle keys
    // all three.
    s.keytypes &= ~0x3800;
  }
  SetObjPathKey(doc, o, f, s, HEX_SEED);
  // The fill works from the keys and so has to follow the store. The same pair appears wherever
  // this code changes seed keys.
  FillObjPathFromKeys(doc, o, true, true);
}

// c must be the camera's row, not the object's; the callers pass what CameraOf gave them.
void SetSeedFov(SceneDoc& doc, int32_t c, int32_t f, double fov) {
  SetObjFovSeed(doc, c, f, fov, SAMPLE_KEY);
  FillObjFovFromKeys(doc, c, true, true);
}

// The deletions of a right click on a marked spinner.
void DeleteKeys(SceneDoc& doc, int32_t o, int32_t f, int32_t id, int32_t keys) {
  // Ctrl wins when both keys are held. The flags reach just the weight and distance deletions; for
  // the seed path and the field of view the key at f goes, whatever modifier is down.
  const int32_t flags = (keys & LCKKEY_CTRL) ? kDelKeysAll : (keys & LCKKEY_SHIFT) ? kDelKeysFromFrame : 0;
  int32_t ch[6];
  // A count of 0 means the spinner isn't a weight and the next branches are tried. A group spinner
  // yields several channels, each unkeyed on the object that owns it.
  if (const int32_t n = LockWeightChannels(id, ch)) {
    for (int32_t i = 0; i < n; ++i) UnkeyObjKeyedAttr(doc, ch[i], WeightOwner(doc, o, ch[i]), f, flags);
  } else if (id == IDC_LCK_DIST_VALUE) {
    UnkeyObjDistCns(doc, o, f, flags);
  } else if (IsSeedSpinner(id)) {
    HexKey s;
    GetObjPathKey(doc, o, f, s, HEX_SEED);
    // Without a key at f there is nothing to delete, and going on would turn an in-between sample
    // into a key.
    if (s.valid != SAMPLE_KEY) return;
    // Unlike EditSeed, a deletion touches one channel: on a key with no bits skipped, the roll
    // spinner adds 0x2000 and the other five channels stay keyed.
    s.keytypes |= SeedChannelBit(id, SceneRow(doc).Int(SCENE_AXES, 0));
    SetObjPathKey(doc, o, f, s, HEX_SEED);
    FillObjPathFromKeys(doc, o, true, true);
  } else if (IsFovSpinner(id)) {
    const int32_t c = CameraOf(doc, o);
    double fov = 0;
    if (GetObjFovSeedKey(doc, c, f, fov) != SAMPLE_KEY) return;
    // Storing the same value as SAMPLE_VALID instead of SAMPLE_KEY takes the key mark away; the
    // fill then works from the keys that are left.
    SetObjFovSeed(doc, c, f, fov, SAMPLE_VALID);
    FillObjFovFromKeys(doc, c, true, true);
  }
}

}  // namespace

// ---------------------------------------------------------------- tables

const int32_t kLockButtons[kLockButtonCount] = {IDC_LCK_LR,  IDC_LCK_FB,  IDC_LCK_UD,  IDC_LCK_TILT,
                                                IDC_LCK_PAN, IDC_LCK_ROLL, IDC_LCK_FOV, IDC_LCK_ALL,
                                                IDC_LCK_POS, IDC_LCK_ROT, IDC_LCK_DIST};

void LockSpinnerDefs(double world, LockSpinnerDef out[kLockSpinnerCount]) {
  // Scales the distance rows with the object's world size: a world of 200 gives d = 1.0, a world
  // of 10 gives 0.05.
  const double d = world * 0.005;
  for (int32_t i = 0; i < kLockSpinnerCount; ++i) {
    const int32_t id = kSpinnerIds[i];
    LockSpinnerDef& s = out[i];
    // Depends on the table's order: indexes 0 to 9 run from the left/right weight to the all-axes
    // weight. The distance weight, at index 10, has its own branch because its row carries 60
    // where these carry 0.
    if (i < 10) {
      s = {id, LSK_NUMBER, 0, 120, 0, 0.5};
    } else if (id == IDC_LCK_DIST_WEI) {
      s = {id, LSK_NUMBER, 0, 120, 60, 0.5};
    } else if (SeedUserAxis(id) >= 0) {
      s = {id, LSK_DISTANCE, -1e30, 1e30, 0, d};
    } else if (id == IDC_LCK_DIST_VALUE) {
      s = {id, LSK_DISTANCE, -1e30, 1e30, 20, d};
    } else if (id == IDC_LCK_SEED_FOV) {
      s = {id, LSK_ANGLE, 1 * kDeg, 135 * kDeg, 45 * kDeg, 0.01 * kDeg};
    } else if (id == IDC_LCK_SEED_FL) {
      s = {id, LSK_NUMBER, 1, 1000, 35, 0.02};
    } else {
      // Seed pan, tilt and roll are what is left. They are in radians, as kDeg shows, and the huge
      // limits let an angle run past a full turn without being clamped.
      s = {id, LSK_ANGLE, -1e30, 1e30, 0, 0.05 * kDeg};
    }
  }
}

const LockTip kLockTips[kLockTipCount] = {
    {IDC_LCK_SHOW, "Show the seed path in the viewports, instead of solved"},
    {IDC_LCK_GET, "Get the solved path and save it as the seed path"},
    {IDC_LCK_GET_PB, "Get the 'playback' portion of the solved path and save it as the seed path"},
    {IDC_LCK_GET_1F, "Get the current frame of the solved path and save it as the seed path"},
    {IDC_LCK_ALL, "Enable a hard/soft lock on all 6 axes. Ctl-rt-click clear, shift-rt-click truncate."},
    {IDC_LCK_ALL_WEI,
     "Weight of a soft lock (60 nominal) or hard lock(0). Ctl-rt-click clear, shift-rt-click truncate."},
    {IDC_LCK_PREV,
     "Move back to the previous axis, distance, or FOV lock enable key, or axis, distance, or FOV weight key."},
    {IDC_LCK_NEXT,
     "Move forward to the next axis, distance, or FOV lock enable key, or axis, distance, or FOV weight key."},
    {IDC_LCK_ZWT,
     "Animated. If on, all tracker positions will be unaffected by this (zero-weighted) frame, eg if the frame is "
     "low quality and needs camera/object locking to improve it. Use sparingly."},
    {IDC_LCK_POS, "Enable a hard/soft lock on all 3 position axes"},
    {IDC_LCK_POS_WEI, "Weight of a soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_ROT_WEI, "Weight of a soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_LR, "Enable a hard/soft lock in the left/right direction"},
    {IDC_LCK_FB, "Enable a hard/soft lock in the front/back direction"},
    {IDC_LCK_UD, "Enable a hard/soft lock in the up/down direction"},
    {IDC_LCK_LR_WEI, "Weight of L/R soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_FB_WEI, "Weight of F/B soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_UD_WEI, "Weight of U/D soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_SEED_X, "Left/right value of the seed path on the current frame"},
    {IDC_LCK_SEED_Y, "Front/back value of the seed path on the current frame"},
    {IDC_LCK_SEED_Z, "Up/down value of the seed path on the current frame"},
    {IDC_LCK_ROT, "Enable a hard/soft lock on all 3 rotation axes"},
    {IDC_LCK_PAN, "Enable a hard/soft lock on the pan rotation"},
    {IDC_LCK_TILT, "Enable a hard/soft lock on the tilt rotation"},
    {IDC_LCK_ROLL, "Enable a hard/soft lock on the roll rotation"},
    {IDC_LCK_PAN_WEI, "Weight of pan soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_TILT_WEI, "Weight of tilt soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_ROLL_WEI, "Weight of roll soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_SEED_PAN, "Pan value of the seed path on the current frame"},
    {IDC_LCK_SEED_TILT, "Tilt value of the seed path on the current frame"},
    {IDC_LCK_SEED_ROLL, "Roll value of the seed path on the current frame"},
    {IDC_LCK_FOV, "Enable a hard/soft lock on the field of view/focal length"},
    {IDC_LCK_FOV_WEI, "Weight of FOV/FL soft lock (60 nominal) or hard lock if zero"},
    {IDC_LCK_SEED_FOV, "Field of view value on the seed path on the current frame"},
    {IDC_LCK_SEED_FL, "Seed Focal length value. Check that plate width is right!"},
    {IDC_LCK_FOV_GET, "Get the solved FOV/FL and save it as the seed FOV/FL"},
    {IDC_LCK_FOV_GET_PB, "Get the 'playback' portion of the solved FOV/FL and save it as the seed FOV/FL"},
    {IDC_LCK_FOV_GET_1F, "Get the current frame of the solved FOV/FL and save it as the seed FOV/FL"},
    {IDC_LCK_DIST, "Enable a soft lock on the camera distance or camera/object distance."},
    {IDC_LCK_DIST_WEI, "Overall distance value on the current frame"},
    {IDC_LCK_DIST_VALUE, "Desired overall distance value"},
    {IDC_LCK_DIST_GET, "Get all overall distance values and save them as the desired values"},
    {IDC_LCK_DIST_GET_PB, "Get the 'playback' portion of the overall distance values and save them as the desired values"},
    {IDC_LCK_DIST_GET_1F, "Get overall distance value on the current frame and save it as the desired value"},
};

int32_t LockControlMask(int32_t id) {
  switch (id) {
    case IDC_LCK_LR: return AXL_X;
    case IDC_LCK_FB: return AXL_Y;
    case IDC_LCK_UD: return AXL_Z;
    case IDC_LCK_TILT: return AXL_TILT;
    case IDC_LCK_PAN: return AXL_PAN;
    case IDC_LCK_ROLL: return AXL_ROLL;
    case IDC_LCK_FOV: return AXL_FOV;
    case IDC_LCK_DIST: return AXL_DIST;
    case IDC_LCK_ZWT: return AXL_ZWT;
    case IDC_LCK_POS: return 0x07;
    case IDC_LCK_ROT: return 0x38;
    // 0x3f is 0x07 and 0x38 together, so this button acts on exactly the axes that the position
    // and rotation buttons cover.
    case IDC_LCK_ALL: return 0x3f;
    // An empty mask matches no lock, so an unknown control reads as unlit.
    default: return 0;
  }
}

// These become the names of undo steps. The whole-range and playback gets share a text, the
// single-frame ones have their own, and ids that open no step, such as show, previous and next,
// give nullptr.
const char* LockControlLabel(int32_t id) {
  switch (id) {
    case IDC_LCK_LR: return "Solver X-Axis Lock";
    case IDC_LCK_FB: return "Solver Y-Axis Lock";
    case IDC_LCK_UD: return "Solver Z-Axis Lock";
    case IDC_LCK_TILT: return "Solver Tilt-Axis Lock";
    case IDC_LCK_PAN: return "Solver Pan-Axis Lock";
    case IDC_LCK_ROLL: return "Solver Roll-Axis Lock";
    case IDC_LCK_FOV: return "Solver FOV-Axis Lock";
    case IDC_LCK_DIST: return "Solver Distance Lock";
    case IDC_LCK_ZWT: return "Solver Zero-Weight Frame";
    case IDC_LCK_POS: return "All Position locks";
    case IDC_LCK_ROT: return "All Rotation locks";
    case IDC_LCK_ALL: return "All locks";
    case IDC_LCK_GET:
    case IDC_LCK_GET_PB: return "Get solved path and save as seed path";
    case IDC_LCK_GET_1F: return "Get 1f solved path and save as seed path";
    case IDC_LCK_FOV_GET:
    case IDC_LCK_FOV_GET_PB: return "Get solved FOV and save as seed FOV";
    case IDC_LCK_FOV_GET_1F: return "Get 1f solved FOV and save as seed FOV";
    case IDC_LCK_DIST_GET:
    case IDC_LCK_DIST_GET_PB: return "Get solved distance and save as constraint";
    case IDC_LCK_DIST_GET_1F: return "Get 1f solved distance and save as constraint";
    default: return nullptr;
  }
}

// Has a case for each id in kSpinnerIds, since LockControlsSpinner hands the result straight to
// AcceptUndo. An id added to that table needs a case here and in LockSpinnerDeleteLabel.
const char* LockSpinnerLabel(int32_t id) {
  switch (id) {
    case IDC_LCK_LR_WEI: return "L/R Weight";
    case IDC_LCK_FB_WEI: return "F/B Weight";
    case IDC_LCK_UD_WEI: return "U/D Weight";
    case IDC_LCK_POS_WEI: return "Position Weight";
    case IDC_LCK_TILT_WEI: return "Tilt Weight";
    case IDC_LCK_PAN_WEI: return "Pan Weight";
    case IDC_LCK_ROLL_WEI: return "Roll Weight";
    case IDC_LCK_ROT_WEI: return "Rotation Weight";
    case IDC_LCK_FOV_WEI: return "Focal Weight";
    case IDC_LCK_ALL_WEI: return "All Weights";
    case IDC_LCK_DIST_WEI: return "Distance Weight";
    case IDC_LCK_DIST_VALUE: return "Distance Value";
    case IDC_LCK_SEED_X: return "L/R Value";
    case IDC_LCK_SEED_Y: return "F/B Value";
    case IDC_LCK_SEED_Z: return "U/D Value";
    case IDC_LCK_SEED_PAN: return "Pan Value";
    case IDC_LCK_SEED_TILT: return "Tilt Value";
    case IDC_LCK_SEED_ROLL: return "Roll Value";
    case IDC_LCK_SEED_FOV: return "Field of View";
    case IDC_LCK_SEED_FL: return "Focal Length";
    default: return nullptr;
  }
}

const char* LockSpinnerDeleteLabel(int32_t id) {
  switch (id) {
    case IDC_LCK_LR_WEI: return "Deleted L/R Weight Key";
    case IDC_LCK_FB_WEI: return "Deleted F/B Weight Key";
    case IDC_LCK_UD_WEI: return "Deleted U/D Weight Key";
    case IDC_LCK_POS_WEI: return "Deleted Position Weight Keys";
    case IDC_LCK_TILT_WEI: return "Deleted Tilt Weight Key";
    case IDC_LCK_PAN_WEI: return "Deleted Pan Weight Key";
    case IDC_LCK_ROLL_WEI: return "Deleted Roll Weight Key";
    case IDC_LCK_ROT_WEI: return "Deleted Rotation Weight Keys";
    case IDC_LCK_FOV_WEI: return "Deleted FOV/FL Weight Key";
    case IDC_LCK_ALL_WEI: return "Deleted All Weight Keys";
    case IDC_LCK_DIST_WEI: return "Deleted Distance Weight Key";
    case IDC_LCK_DIST_VALUE: return "Deleted Distance Constraint Key";
    case IDC_LCK_SEED_X:
    case IDC_LCK_SEED_Y:
    case IDC_LCK_SEED_Z:
    case IDC_LCK_SEED_PAN:
    case IDC_LCK_SEED_TILT:
    case IDC_LCK_SEED_ROLL: return "Deleted seed path key";
    case IDC_LCK_SEED_FOV:
    case IDC_LCK_SEED_FL: return "Deleted FOV key";
    default: return nullptr;
  }
}

// Writes the weight channels a spinner drives to the front of ch and returns how many; entries
// past that count stay unset. ch needs room for six, which the all-axes weight fills. Callers also
// use the 0 result as the test for a spinner that isn't a weight.
int32_t LockWeightChannels(int32_t id, int32_t ch[6]) {
  auto put = [&](std::initializer_list<int32_t> l) {
    int32_t n = 0;
    for (int32_t c : l) ch[n++] = c;
    return n;
  };
  switch (id) {
    case IDC_LCK_LR_WEI: return put({0});
    case IDC_LCK_FB_WEI: return put({1});
    case IDC_LCK_UD_WEI: return put({2});
    case IDC_LCK_POS_WEI: return put({0, 1, 2});
    case IDC_LCK_TILT_WEI: return put({3});
    case IDC_LCK_PAN_WEI: return put({4});
    case IDC_LCK_ROLL_WEI: return put({5});
    // Pan is channel 4 and tilt channel 3, so the group lists pan first; the order doesn't change
    // which channels get keyed.
    case IDC_LCK_ROT_WEI: return put({4, 3, 5});
    case IDC_LCK_ALL_WEI: return put({0, 1, 2, 4, 3, 5});
    case IDC_LCK_FOV_WEI: return put({6});
    case IDC_LCK_DIST_WEI: return put({7});
    default: return 0;
  }
}

// Gives the bit in a seed key's types that belongs to a spinner; the bit being set means the
// channel has no key there. The front/back and up/down bits trade places with the axis mode:
// up/down is 0x400 in mode 0 and 0x200 in any other.
int32_t SeedChannelBit(int32_t id, int32_t axisMode) {
  const bool yUp = axisMode != 0;
  switch (id) {
    case IDC_LCK_SEED_X: return 0x100;
    case IDC_LCK_SEED_Y: return yUp ? 0x400 : 0x200;
    case IDC_LCK_SEED_Z: return yUp ? 0x200 : 0x400;
    case IDC_LCK_SEED_TILT: return 0x800;
    case IDC_LCK_SEED_PAN: return 0x1000;
    case IDC_LCK_SEED_ROLL: return 0x2000;
    default: return 0;
  }
}

// ---------------------------------------------------------------- values

const LockSpinnerShown* LockControlsView::Spinner(int32_t id) const {
  // The result points into this view, so it lives no longer than the view does; an id that isn't a
  // spinner gives nullptr.
  const int32_t i = SpinnerIndex(id);
  return i >= 0 ? &spin[i] : nullptr;
}

// The active object is the starting choice, which GetExaminedObject may replace through the
// pointer. The range check comes last so that it covers either source, and -1 tells callers there
// is nothing to show or edit.
int32_t LockControlsObject(SceneDoc& doc) {
  int32_t o = doc.activeObject;
  GetExaminedObject(doc, &o);
  return IsObject(doc, o) ? o : -1;
}

void LockControlsValues(SceneDoc& doc, LockControlsView* out) {
  LockControlsView& v = *out;
  // Cleared before the object test, so a caller reusing a view sees defaults rather than the
  // previous object's values when there is no object.
  v = LockControlsView();
  const int32_t o = LockControlsObject(doc);
  if (o < 0) return;
  const int32_t c = CameraOf(doc, o), f = doc.currentFrame;
  v.object = o, v.camera = c;
  v.caption = "Hard and Soft Lock Controls - " + SlotText(doc, A_OBJECT, o, OBJ_NAME);
  // Two lock words are needed because the field-of-view lock is read from the camera and the other
  // locks from the object itself. For a camera both come from the same row.
  const int32_t w = GetObjAxisLockAt(doc, o, f), wc = GetObjAxisLockAt(doc, c, f);
  v.zwt = (w & AXL_ZWT) != 0;
  v.show = UiState(doc).TestViewFlag(kShowSeedPathFlag);
  v.fovEnabled = o == c && ObjectRow(doc, c).Int(OBJ_LENSMODE, 0) == 2;
  for (int32_t i = 0; i < kLockButtonCount; ++i) {
    const int32_t id = kLockButtons[i], mask = LockControlMask(id);
    // A group button lights as soon as one of its axes is locked: with 0x02 set, position and all
    // are lit while rotation stays dark.
    v.lit[i] = ((id == IDC_LCK_FOV ? wc : w) & mask) != 0;
  }

  LockSpinnerDef defs[kLockSpinnerCount];
  // Rebuilt on each call because the distance rows depend on the object's size; just the limits
  // are used here.
  LockSpinnerDefs(Num(doc, A_OBJECT, o, OBJ_WLDSZ), defs);
  double wv[OKA_COUNT];
  bool wk[OKA_COUNT];
  for (int32_t k = 0; k < OKA_COUNT; ++k) {
    // The field-of-view channel is looked up on the camera, the others on the object, matching
    // where the spinner writes them.
    const int32_t t = WeightOwner(doc, o, k);
    wv[k] = GetObjKeyedAttr(doc, k, t, f);
    wk[k] = FindObjKeyedAttrKey(doc, k, t, f) >= 0;
  }
  auto set = [&](int32_t id, double value, bool keyed) {
    const int32_t i = SpinnerIndex(id);
    // The clamp affects what is shown and not what is stored: a weight of 150 appears as 120.
    v.spin[i].value = std::clamp(value, defs[i].minimum, defs[i].maximum);
    v.spin[i].keyed = keyed ? 1 : 0;
  };
  // A group shows its largest weight and counts as keyed when each member has a key: weights 0, 60
  // and 20 show 60, unmarked if one of the three has no key.
  auto group = [&](int32_t id, int32_t a, int32_t b) {
    double m = 0;
    bool all = true;
    for (int32_t k = a; k <= b; ++k) m = std::max(m, wv[k]), all = all && wk[k];
    set(id, m, all);
  };
  // The closing 0 ends the loop below, so channel needs one entry for each id before it and none
  // for the 0.
  const int32_t single[9] = {IDC_LCK_LR_WEI,  IDC_LCK_FB_WEI,   IDC_LCK_UD_WEI,  IDC_LCK_TILT_WEI, IDC_LCK_PAN_WEI,
                             IDC_LCK_ROLL_WEI, IDC_LCK_FOV_WEI, IDC_LCK_DIST_WEI, 0};
  const int32_t channel[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int32_t i = 0; single[i]; ++i) set(single[i], wv[channel[i]], wk[channel[i]]);
  group(IDC_LCK_POS_WEI, 0, 2);
  group(IDC_LCK_ROT_WEI, 3, 5);
  group(IDC_LCK_ALL_WEI, 0, 5);
  set(IDC_LCK_DIST_VALUE, GetObjDistCns(doc, o, f), DistKeyAt(doc, o, f));

  double fov = 0;
  // Field of view and focal length are two readings of one stored seed value, hence one key state
  // for both spinners.
  const bool fovKey = GetObjFovSeedKey(doc, c, f, fov) == SAMPLE_KEY;
  set(IDC_LCK_SEED_FOV, fov, fovKey);
  set(IDC_LCK_SEED_FL, FovToFocal(doc, c, fov), fovKey);

  HexKey s;
  GetObjPathKey(doc, o, f, s, HEX_SEED);
  // When the sample isn't a key its types are ignored, and skipping each channel leaves the six
  // seed spinners unmarked though their values are still shown.
  const int32_t k = s.valid == SAMPLE_KEY ? s.keytypes : PATH_KEY_SKIP_ALL;
  const int32_t axes = SceneRow(doc).Int(SCENE_AXES, 0);
  const Vector u = ToUser(HandedXform(doc, o == c, -1), s);
  auto seed = [&](int32_t id, double value) { set(id, value, (k & SeedChannelBit(id, axes)) == 0); };
  seed(IDC_LCK_SEED_X, u.x);
  seed(IDC_LCK_SEED_Y, u.y);
  seed(IDC_LCK_SEED_Z, u.z);
  seed(IDC_LCK_SEED_TILT, s.tilt);
  seed(IDC_LCK_SEED_PAN, s.pan);
  seed(IDC_LCK_SEED_ROLL, s.roll);
}

// ---------------------------------------------------------------- commands

void ApplyLockGroup(SceneDoc& doc, int32_t o, int32_t mask, int32_t f, int32_t keys, int32_t code) {
  // Needs an object in the table and a frame of 0 or more; anything else changes nothing.
  if (!IsObject(doc, o) || f < 0) return;
  // The word packs two sets of flags: the lock values in the low bits and, AXL_KEY_SHIFT higher,
  // which of them are keyed. They are split here because SetObjAxisLockAt takes them separately.
  const int32_t w = GetObjAxisLockAt(doc, o, f);
  const int32_t locks = w & AXL_VALUE_BITS;
  const int32_t keyed = (w >> AXL_KEY_SHIFT) & AXL_VALUE_BITS;
  // Ctrl is tested before Shift and passes frame 0, Shift passes f. A plain click (code 0) treats
  // the group as one switch: locks 0x02 with mask 0x07 become 0, while locks 0x38 become 0x3f, and
  // the group is keyed both ways. Another code leaves the lock bits as read and drops the group's
  // keys.
  if (keys & LCKKEY_CTRL)
    PropagateObjAxisLocks(doc, o, 0, mask);
  else if (keys & LCKKEY_SHIFT)
    PropagateObjAxisLocks(doc, o, f, mask);
  else if (code == 0)
    SetObjAxisLockAt(doc, o, f, (locks & mask) == 0 ? (locks | mask) : (locks & ~mask), keyed | mask);
  else
    SetObjAxisLockAt(doc, o, f, locks, keyed & ~mask);
}

// Finds the nearest lock key strictly before or after the current frame, or the shot's first or
// last frame if there is none. In a shot of 0 to 100 with keys at 20 and 70, frame 50 steps to 20
// or 70, and from 70 the next step is 100. Without an object the current frame comes back, so
// nothing moves.
int32_t LockKeyStepTarget(SceneDoc& doc, int32_t dir) {
  const int32_t o = LockControlsObject(doc), f = doc.currentFrame;
  if (o < 0) return f;
  const int32_t start = ShotStart(doc, o), end = ShotEnd(doc, o);
  if (dir < 0) {
    for (int32_t g = f - 1; g >= start; --g)
      if (ObjHasLockKeyAt(doc, o, g)) return g;
    return start;
  }
  for (int32_t g = f + 1; g <= end; ++g)
    if (ObjHasLockKeyAt(doc, o, g)) return g;
  return end;
}

// Copies solved values into the seed path, seed field of view or distance constraint. what and
// range index the tables below, so each must be 0 to 2. False means nothing was copied: no object,
// an empty range or a declined question.
bool LockGet(SceneDoc& doc, int32_t what, int32_t range) {
  const int32_t o = LockControlsObject(doc);
  if (o < 0) return false;
  const int32_t c = CameraOf(doc, o), f = doc.currentFrame;
  int32_t a = ShotStart(doc, o), b = ShotEnd(doc, o);
  // The playback range is cut to the shot: shot 0 to 100 with playback 40 to 150 copies 40 to 100.
  if (range == LGET_PLAYBACK) a = std::max(a, doc.playFirst), b = std::min(b, doc.playLast);
  if (range == LGET_FRAME) a = b = f;
  if (a > b) return false;  // an empty playback intersection: nothing to copy, no step
  static const char* const kQuestions[3] = {"Get solved path and save as seed path?",
                                            "Get solved FOV and save as seed FOV?",
                                            "Get solved distance and save as constraint?"};
  const std::string name = SlotText(doc, A_OBJECT, what == LGET_FOV ? c : o, OBJ_NAME);
  // A single frame is copied without asking; the longer ranges need an OK first. The question
  // comes before the undo step opens, so declining leaves no step behind.
  if (range != LGET_FRAME && UiMessageBox(name.c_str(), kQuestions[what], UIB_OKCANCEL | UII_QUESTION) != UIA_OK)
    return false;
  static const int32_t kButtons[3][3] = {{IDC_LCK_GET, IDC_LCK_GET_PB, IDC_LCK_GET_1F},
                                         {IDC_LCK_FOV_GET, IDC_LCK_FOV_GET_PB, IDC_LCK_FOV_GET_1F},
                                         {IDC_LCK_DIST_GET, IDC_LCK_DIST_GET_PB, IDC_LCK_DIST_GET_1F}};
  RunRedrawnStep(doc, LockControlLabel(kButtons[what][range]), [&] {
    if (what == LGET_PATH) {
      for (int32_t g = a; g <= b; ++g) {
        HexKey k;
        // The whole key is stored, types included. Frames whose sample isn't a key are passed over
        // and keep the seed they had.
        if (GetObjPathKey(doc, o, g, k, HEX_SOLVE_ELSE_SEED) == SAMPLE_KEY) SetObjPathKey(doc, o, g, k, HEX_SEED);
      }
      // Runs once after the loop, not for each frame, since it works over the finished set of
      // keys.
      FillObjPathFromKeys(doc, o, true, true);
    } else if (what == LGET_FOV) {
      // Decided once for the camera: with no solved field of view the seed's own keys are the
      // source.
      const bool solved = ObjHasSolvedFov(doc, c);
      for (int32_t g = a; g <= b; ++g) {
        double fov = 0;
        const int32_t valid = solved ? GetObjFovHistKey(doc, c, g, fov) : GetObjFovSeedKey(doc, c, g, fov);
        if (valid == SAMPLE_KEY) SetObjFovSeed(doc, c, g, fov, SAMPLE_KEY);
      }
      FillObjFovFromKeys(doc, c, true, true);
    } else {
      for (int32_t g = a; g <= b; ++g) {
        HexKey p, q;
        if (GetObjPathKey(doc, o, g, p, HEX_SOLVE_ELSE_SEED) != SAMPLE_KEY) continue;
        // For a camera the distance is measured from the origin; for another object the camera's
        // position is subtracted first. Offsets of 3, 4 and 0 give 5.
        double dx = p.x, dy = p.y, dz = p.z;
        if (o != c) {
          GetObjPathKey(doc, c, g, q, HEX_SOLVE_ELSE_SEED);
          dx -= q.x, dy -= q.y, dz -= q.z;
        }
        KeyObjDistCns(doc, o, g, std::sqrt(dx * dx + dy * dy + dz * dz));
      }
    }
  });
  return true;
}

// True means the control was recognised, not that something changed: a get the user declined still
// returns true. False is for an unknown id or no object.
bool LockControlsCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys) {
  const int32_t o = LockControlsObject(doc);
  if (o < 0) return false;
  switch (id) {
    case IDC_LCK_LR:
    case IDC_LCK_FB:
    case IDC_LCK_UD:
    case IDC_LCK_TILT:
    case IDC_LCK_PAN:
    case IDC_LCK_ROLL:
    case IDC_LCK_DIST:
    case IDC_LCK_ZWT:
    case IDC_LCK_FOV:
      // The field-of-view lock lives on the camera (the rule finds it).
      LockButtonCommand(doc, o, LockControlMask(id), keys, code, LockControlLabel(id));
      return true;
    case IDC_LCK_POS:
    case IDC_LCK_ROT:
    case IDC_LCK_ALL:
      // The group goes through ApplyLockGroup inside one step, so a single undo restores each axis
      // it touched.
      RunRedrawnStep(doc, LockControlLabel(id),
           [&] { ApplyLockGroup(doc, o, LockControlMask(id), doc.currentFrame, keys, code); });
      return true;
    case IDC_LCK_SHOW:
      // This is view state, so it is flipped without an undo step and needs its own redraw.
      UiState(doc).SetViewFlag(kShowSeedPathFlag, !UiState(doc).TestViewFlag(kShowSeedPathFlag));
      Redraw(doc);
      return true;
    case IDC_LCK_PREV:
    case IDC_LCK_NEXT: {
      const int32_t g = LockKeyStepTarget(doc, id == IDC_LCK_PREV ? -1 : 1);
      // Already being on the target, for example at the end of the shot, skips the redraw.
      if (g != doc.currentFrame) {
        SetCurrentFrame(doc, g);
        CurrentMenuViewHooks().PanCamViewsToFollow(doc);
        Redraw(doc);
      }
      return true;
    }
    case IDC_LCK_GET: LockGet(doc, LGET_PATH, LGET_ALL); return true;
    case IDC_LCK_GET_PB: LockGet(doc, LGET_PATH, LGET_PLAYBACK); return true;
    case IDC_LCK_GET_1F: LockGet(doc, LGET_PATH, LGET_FRAME); return true;
    case IDC_LCK_FOV_GET: LockGet(doc, LGET_FOV, LGET_ALL); return true;
    case IDC_LCK_FOV_GET_PB: LockGet(doc, LGET_FOV, LGET_PLAYBACK); return true;
    case IDC_LCK_FOV_GET_1F: LockGet(doc, LGET_FOV, LGET_FRAME); return true;
    case IDC_LCK_DIST_GET: LockGet(doc, LGET_DIST, LGET_ALL); return true;
    case IDC_LCK_DIST_GET_PB: LockGet(doc, LGET_DIST, LGET_PLAYBACK); return true;
    case IDC_LCK_DIST_GET_1F: LockGet(doc, LGET_DIST, LGET_FRAME); return true;
    default: return false;
  }
}

int32_t LockDragControl() { return gDrag; }

// Takes the flags in the order begin, change, end or cancel, key click, so one call may carry
// several. Once begun, a drag keeps its undo step open between calls until its end or cancel
// arrives.
bool LockControlsSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys) {
  if (SpinnerIndex(id) < 0) {
    char text[120];
    std::snprintf(text, sizeof text, "Lock controls: a spinner notification from control %d was ignored.", id);
    LogError(text);
    return false;
  }
  const int32_t o = LockControlsObject(doc);
  if (o < 0) return false;
  const int32_t c = CameraOf(doc, o), f = doc.currentFrame;
  const bool fov = IsFovSpinner(id);
  if (flags & SPN_BEGIN) {
    // A nonzero holding means a change is already open, and starting here would mix the drag into
    // it.
    if (doc.holding != 0) {
      LogError("Lock controls: a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    gDrag = id;
    doc.BeginUndo();
    // The mark sits right after the step opens, before any edit, because each change rolls back to
    // it.
    doc.MarkSubUndo();
    if (fov) CurrentLockControlsHooks().SpinalBegin(doc, kLockFovSpinalKind);
  }
  // Change, end and cancel are accepted just from the spinner that began the drag; a stray one is
  // logged and leaves the open step alone.
  if ((flags & (SPN_CHANGE | SPN_END | SPN_CANCEL)) && (doc.holding != 1 || gDrag != id)) {
    LogError("Lock controls: a spinner notification arrived without its drag; it was ignored.");
    return false;
  }
  if (flags & SPN_CHANGE) {
    // Undoes the previous change first, so a drag through 10, 20 and 30 ends as one edit to 30 on
    // the original keys instead of three edits on top of each other.
    doc.RollbackSubUndo();
    int32_t ch[6];
    if (const int32_t n = LockWeightChannels(id, ch)) {
      for (int32_t i = 0; i < n; ++i) KeyObjKeyedAttr(doc, ch[i], WeightOwner(doc, o, ch[i]), f, value);
    } else if (id == IDC_LCK_DIST_VALUE) {
      KeyObjDistCns(doc, o, f, value);
    } else if (id == IDC_LCK_SEED_FOV) {
      SetSeedFov(doc, c, f, value);
      CurrentLockControlsHooks().SpinalDrag(doc);
    } else if (id == IDC_LCK_SEED_FL) {
      // The focal length is turned into a field of view before it is stored, so both spinners edit
      // the same camera key.
      SetSeedFov(doc, c, f, FocalToFov(doc, c, value));
      CurrentLockControlsHooks().SpinalDrag(doc);
    } else {
      EditSeed(doc, o, f, id, value);
    }
  }
  // End is tested before cancel, so a call with both keeps the change. Either way the hooks are
  // told before the undo step closes, and gDrag returns to 0 to let the next drag be matched.
  if (flags & SPN_END) {
    if (fov) CurrentLockControlsHooks().SpinalRelease(doc);
    doc.AcceptUndo(LockSpinnerLabel(id));
    gDrag = 0;
  } else if (flags & SPN_CANCEL) {
    if (fov) CurrentLockControlsHooks().SpinalAbort(doc);
    doc.AbandonUndo();
    gDrag = 0;
  }
  // Runs outside a drag, as a step of its own. With a drag still open the click is ignored, since
  // holding isn't 0.
  if ((flags & SPN_KEYCLICK) && doc.holding == 0) {
    doc.BeginUndo();
    DeleteKeys(doc, o, f, id, keys);
    doc.AcceptUndo(LockSpinnerDeleteLabel(id));
  }
  // Each accepted notification redraws, changes in mid-drag included, so the views follow the
  // spinner; the early returns above skip it.
  Redraw(doc);
  return true;
}

