// The tracker panel apart from its window: what each control shows for the
// active object's selected trackers at the current frame, and what the
// spinners and buttons do to them (one undo step per edit or spinner drag).
// The window reads these models and passes the user's actions back in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SceneDoc;

// Control ids of the tracker panel (the dialog templates carry the same).
enum : int32_t {
  TPC_TRKVIEW = 1024,
  TPC_POSU = 1030,
  TPC_POSV = 1034,
  TPC_SIZE = 1038,
  TPC_ASPECT = 1042,
  TPC_SRCHU = 1045,
  TPC_SRCHV = 1047,
  TPC_GAIN = 1048,
  TPC_ENABLE = 1049,
  TPC_BACKWARDS = 1050,
  TPC_BRIGHT = 1051,
  TPC_CREATE = 1052,
  TPC_DONE = 1054,
  TPC_REWIND = 1055,
  TPC_PLAY = 1057,
  TPC_AUTOKEY = 1059,
  TPC_BACK1 = 1060,
  TPC_MIX = 1061,
  TPC_DELETE = 1062,
  TPC_FWD1 = 1063,
  TPC_TOEND = 1064,
  TPC_FRAME = 1067,
  TPC_NOW = 1070,
  TPC_BACKKEY = 1071,
  TPC_FWDKEY = 1075,
  TPC_SEEDX = 1107,
  TPC_SEEDY = 1108,
  TPC_SEEDZ = 1109,
  TPC_ISSEED = 1173,
  TPC_WANTFAR = 1177,
  TPC_PEGGED = 1422,
  TPC_TYPE = 1221,
  TPC_FIN = 1223,
  TPC_WEIGHT = 1349,
  TPC_ZWT = 1418,
  TPC_FERR = 1419,
  TPC_EXACT = 1420,
  TPC_TERR = 1421,
  TPC_COLOR = 1605,
  TPC_OFFU = 2054,
  TPC_OFFV = 2056,
  TPC_OFFSET = 2057,
  TPC_NEWPLUS = 2058,
  TPC_CHANNEL = 2148,
  TPC_PLN_ROTMAX = 2153,
  TPC_PLN_SCLMAX = 2154,
  TPC_PLN_AUTOMASK = 2158,
  TPC_PLN_AMDIFF = 2164,
  TPC_PLN_AMCOVER = 2165,
  TPC_PLN_AMSPREAD = 2166,
  TPC_PLN_ANGLE = 2167,
  TPC_PLN_MEASURE = 2168,
  TPC_CLIFF = 2192,
  TPC_BYHAND = 2264,
  TPC_EDITOFF = 2299,
};

// What one numeric control shows.
struct TrkValueShow {
  bool enabled = false;   // accepts edits
  bool mixed = true;      // the trackers differ (or none contributed)
  double value = 0;
  int32_t keyed = 0;      // contributing trackers keyed at the frame
  bool inactive = false;  // drawn inactive (weight: only zero-weighted trackers)
  int32_t contributors = 0;
};

// What one state button shows: the common state, -1 mixed.
struct TrkStateShow {
  int32_t state = -1;
  bool enabled = false;
};

// Numeric control id: the selection's common value at the current frame
// (1107-1109: the seed's X, Y, Z in the user's axes of SCENE_AXES, disabled
// with no selection).
// Any id the panels do not serve is an internal error.
TrkValueShow ShowSelTrkValue(SceneDoc& doc, int32_t id, bool readOnly);
// State button id (1049, 1050, 1054, 1221, 2148, 2158).
TrkStateShow ShowSelTrkState(SceneDoc& doc, int32_t id, bool readOnly);

// A toggle's common value over the selection (1173 seed, 1177 far, 1422
// pegged, 2057 offset active, 2192 cliffhanger, 2264 hand-animated at the
// frame): mixed and disabled with no selection, else enabled unless disable.
TrkStateShow ShowSelTrkToggle(SceneDoc& doc, int32_t id, bool disable);

// The numeric controls RefreshTrkPanel fills, in panel order.
extern const int32_t kTrkPanelValueIds[13];

// Everything RefreshTrkPanel decides.
struct TrkPanelView {
  int32_t create = 0, del = 0;
  int32_t playing = 0, playBackwards = 0;
  std::string frameText;
  TrkStateShow done, enable, backwards, type, channel;
  bool locked = false;
  int32_t selected = 0;
  TrkStateShow offset, byHand, cliff;
  int32_t nowCheck = 0;
  bool nowEnabled = false, finEnabled = false, newPlusEnabled = false;
  TrkValueShow values[13];  // kTrkPanelValueIds
  std::string enableTip, backwardsTip, doneTip;
  std::string zwtText = "ZWT";
  int32_t zwtCheck = 0;  // 0, 1, 2 (mixed)
  bool zwtEnabled = false;
  bool exactEnabled = false, editOffEnabled = false;
  int32_t editOffCheck = 0;
  bool swatchEnabled = false;
  int32_t swatchColor = 0x818283;
  std::string frameErrText, solveErrText;  // 1419, 1421
};
TrkPanelView RefreshTrkPanel(SceneDoc& doc);

// The tooltip of Enable, Backwards or Done for a state (-1 mixed, 0, 1).
const char* TrkStateTip(int32_t id, int32_t state);

// The tracking image's black level and range for the tracker's gain and
// brightness; a gain of 0 reads as the smallest one, 1/65535.
void TrkViewLevels(double gain, double brite, int32_t& black, int32_t& range);

// ---------------------------------------------------------------- edits

// Key-deletion scope of a right-click: 8 every key (Ctrl), 4 from the frame
// on (Shift), 0 the key at the frame.
int32_t TrkDeleteScope(bool shift, bool ctrl);

// What the caller must do after an edit.
enum : int32_t {
  TPA_NONE = 0,
  TPA_TRUNCATE = 1,  // run the executor's "Truncate Keys"
  TPA_WARN_SMOOTH = 2,  // show the key-smooth warning (once per run)
};

extern const char* const kTrkSmoothWarning;

// One panel's spinner drags: a drag is one undo step.
class TrkPanelSpinner {
 public:
  // A spinner notification (flags: 1 begin, 2 change, 4 end, 7 one step, 8
  // cancel, 0x10 right-click); shift and ctrl are the modifier keys at the
  // moment. Answers a TPA_ action.
  int32_t Notify(SceneDoc& doc, int32_t id, int32_t flags, double value, bool shift, bool ctrl);
  // Applies one value to every selected tracker; answers the undo name.
  static const char* Apply(SceneDoc& doc, int32_t id, double value);
  // Deletes keys on a right-click; answers the undo name, null when nothing
  // is deleted here.
  static const char* RightClick(SceneDoc& doc, int32_t id, int32_t scope);

  bool open = false;  // the drag's undo group is open
  std::string name;
};

// The key-smooth warning has been shown in this run.
extern bool TrkSmoothWarned;

// The button edits of the panel that belong to it (the others go to the
// executor). Each is one undo step named as in the comment.
// "Tracker Type"; for the neural type chooseModel runs first, inside the group.
void TrkSetType(SceneDoc& doc, int32_t type, const std::function<void()>& chooseModel = {});
int32_t TrkSwappedType(int32_t type);                      // right-click swap
void TrkSetChannel(SceneDoc& doc, int32_t channel);        // "Tracker Channel"
void TrkSetColor(SceneDoc& doc, int32_t color);            // "Tracker Color"
void TrkSetCliff(SceneDoc& doc, bool on);                  // "Cliffhanger"
// Right-clicks of Enable, Offset and By Hand with the scope.
void TrkDelEnableKeys(SceneDoc& doc, int32_t scope);       // "Delete tracker enable keys"
void TrkDelOffsetActiveKeys(SceneDoc& doc, int32_t scope); // "Delete offset active keys"
void TrkDelHandAnimKeys(SceneDoc& doc, int32_t scope);     // "Delete hand-animation keys"
// New+: asks through the user-interface hooks; answers the copies (empty
// when cancelled). "Clone trackers".
std::vector<int32_t> TrkCloneSelection(SceneDoc& doc);
// The frame edit: the typed number less the shot's first-frame number.
void TrkPanelSetFrame(SceneDoc& doc, int32_t shown);
