// The 3-D panel without its window: what every control shows for the current
// item and the selected meshes (mixed values for several), the primitive
// creation list, the buttons' commands and the live editing of the five
// spinners (one undo step per drag, applied to the state at its start).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/persp/panelhooks.h"

class SceneDoc;

// Template and control ids.
enum : int32_t {
  IDD_3D_PANEL = 110,
  IDC_3D_OTYPE = 1072,
  IDC_3D_CREATE = 1096,
  IDC_3D_DELETE = 1115,
  IDC_3D_LOCK = 1080,
  IDC_3D_COSYS = 1083,
  IDC_3D_FARMESH = 2059,
  IDC_3D_SWATCH = 1076,
  IDC_3D_SHOW = 1116,
  IDC_3D_SEG = 2071,
  IDC_3D_MOV = 1086,
  IDC_3D_ROT = 1089,
  IDC_3D_SCL = 1093,
  IDC_3D_SPNX = 1107,
  IDC_3D_SPNY = 1108,
  IDC_3D_SPNZ = 1109,
  IDC_3D_SPNU = 1110,
  IDC_3D_CAST = 1342,
  IDC_3D_RECV = 1343,
  IDC_3D_BACK = 1113,
  IDC_3D_INVERT = 1114,
  IDC_3D_WHOLE = 1120,
  IDC_3D_OPASPN = 2010,
  IDC_3D_EXPORTABLE = 2255,
  IDC_3D_RELOAD = 2008,
  IDC_TXTR_FNAME = 2015,
  IDC_TXTR_CREATE = 2018,
  IDC_TXTR_OPNTEX = 2029,
};
// IDC_3D_MAKEKEY, IDC_3D_RESET, IDC_3D_BLAST and IDC_3D_VTXCACHE are in commands/cmdids.h.

// ---- the creation list ----
// The 14 built-in rows' texts and creation types.
int32_t PrimitiveRowCount();
const char* PrimitiveRowText(int32_t row);
int32_t PrimitiveRowType(int32_t row);
// The creation list: the built-in rows, then each custom file's base name.
std::vector<std::string> CreationListTexts(const std::vector<std::string>& customFiles);
// The row showing create_type (-1 none); customCount the custom files listed.
int32_t CreationRowOf(int32_t createType, int32_t customCount);
// The creation type of a row (rows from 14 on are custom files as they are).
int32_t CreationTypeOfRow(int32_t row);

// ---- what the panel shows ----
// Spinner number kinds as the spinner control takes them.
enum : int32_t { TDK_PLAIN = 0, TDK_INTEGER = 1, TDK_NUMBER = 3, TDK_ANGLE = 4 };
struct TdSpin {
  int32_t kind = TDK_NUMBER, decimals = 3;
  double step = 0.005, value = 0;
  bool enabled = false, noValue = true, keyed = false;
};
struct TdCheck {
  int32_t state = 0;  // 0, 1, 2 indeterminate; -1 leave as it is
  int32_t enabled = 0;  // -1 leave as it is
};
struct ThreeDView {
  bool haveItem = false;
  bool playback = false;  // flags bit 0: the static controls are left alone
  TdSpin xyz[3], uniform, opacity;
  int32_t reloadEnabled = -1, makeKeyEnabled = -1, resetEnabled = -1, blastEnabled = -1;
  int32_t makeKeyIcon = -1;  // 6 plain, 7 at a key; -1 leave
  bool vtxEnabled = false, vtxChecked = false;
  std::string showText = "Show";
  bool showEnabled = false;
  TdCheck cast, recv, back, invert, farMesh;
  bool swatchEnabled = false;
  int32_t swatchEnabledLeave = 0;  // 1: leave the swatch's enabled state
  uint32_t swatchColor = 0x404040;
  TdCheck exportable;
  int32_t deleteEnabled = -1;
  // The tool buttons (left alone during playback).
  bool createOn = false, moveOn = false, rotOn = false, scaleOn = false, segOn = false;
  bool wholeOn = false, lockOn = false, cosysOn = false;
  std::string cosysText = "World";
  int32_t createRow = -1;
  bool textureEnabled = false, textureCreate = false;
  std::string textureName = "<none>";
};
// flags bit 0: a refresh during playback.
ThreeDView ThreeDPanelValues(SceneDoc& doc, int32_t flags);

// ---- commands ----
// What the window must do after a command.
enum : int32_t { TDA_NONE = 0, TDA_PUT_LIST_BACK = 1 };
// A control's command: code the notification (the list's 1 selection
// change), value the list row, the check box's new state (0, 1, 2) or the
// swatch's colour (0x00BBGGRR).
int32_t ThreeDPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t value);

// ---- spinners ----
// The five spinners' values at a notification; the editing writes back what
// they are to show.
struct TdSpinValues {
  double xyz[3] = {0, 0, 0};
  double uniform = 1, opacity = 1;
  bool setXyz = false, setUniform = false;
};
// One spinner notification: flags 1 begin, 2 change, 4 end, 8 cancel, 16
// delete keys, handled in that order.
void ThreeDPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, TdSpinValues& v);
// The spinner whose drag is under way, 0 when none.
int32_t ThreeDSpinnerDrag();
// The panel closes: a drag under way is rolled back and its group closed.
void ThreeDPanelClosed(SceneDoc& doc);
