// The Advanced Feature Control dialog (template 135) without its window: its
// two settings tables (classic detector, neural-net model) over the active
// shot, the camera view types, the linking spinners with their drag
// protocol, "Auto Re-blip" and what the dialog shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prefs/settingdef.h"

class SceneDoc;

enum : int32_t {
  IDD_ADVFEATURE = 135,
  IDC_ADVF_CAMVUTYPE = 1222,
  IDC_ADVF_REBLIP = 1233,
  IDC_ADVF_MINTRKLEN = 1262,
  IDC_ADVF_MAXTRKCNT = 1266,
  IDC_ADVF_MINTRKPERFRM = 1271,
  IDC_ADVF_NN_LIST = 2333,
  IDC_ADVF_AREA = 2109,
};
// The dialog's entry in the view-configuration cache.
constexpr int32_t kAdvFeatureVucId = 1238;

constexpr int32_t kAdvFeatureNNRows = 5, kAdvFeatureClassicRows = 16;
extern const SettingDef kAdvFeatureNNDefs[kAdvFeatureNNRows];
extern const SettingDef kAdvFeatureClassicDefs[kAdvFeatureClassicRows];

constexpr int32_t kCamViewTypes = 7;
extern const char* const kCamViewTypeNames[kCamViewTypes];

// One linking spinner: OBJ_LINKPAR element, range, right-click value, step.
struct AdvLinkSpinner {
  int32_t id, element;
  const char* label;
  double minimum, reset, maximum, step;
  const char* undoLabel;
  const char* tooltip;
};
extern const AdvLinkSpinner kAdvLinkSpinners[3];
// The spinner of a control id, or null.
const AdvLinkSpinner* FindAdvLinkSpinner(int32_t id);

// Tool-tips of the dialog's own controls, ended by id 0.
struct AdvFeatureTip {
  int32_t id;
  const char* text;
};
extern const AdvFeatureTip kAdvFeatureTips[];

// The settings table the active shot needs: the neural-net rows when its
// SHOT_NNMODEL names a model, else the classic rows.
bool AdvFeatureUsesNN(const SceneDoc& doc, int32_t shot);
const SettingDef* AdvFeatureDefs(const SceneDoc& doc, int32_t shot, int32_t* count);
// Gives every value of the table its row's type (a number stored as the
// other kind is converted, a missing one takes the row's default), without
// an undo step: the area reads and writes them by type.
void PrepareAdvFeatureValues(SceneDoc& doc, int32_t shot);

// What the dialog shows.
struct AdvFeatureView {
  int32_t camViewType = 0;
  int32_t linkPar[3] = {0, 0, 0};
  std::vector<std::string> nnModels;  // "(no neural net)", then the installed blip models
  int32_t nnSel = 0;
  bool nn = false;
};
void AdvFeatureRefresh(const SceneDoc& doc, AdvFeatureView& out);

// List 1222: SCENE_CAMVUTYPE := the selection, one step "Camera View Type".
void SetCamViewType(SceneDoc& doc, int32_t selection);
// "Auto Re-blip" clicked: true when the trail enforcement was switched off
// (trails shown with a minimum enforced and the box now checked).
bool AdvFeatureReblipClicked(bool checked);
// Detection and linking of the active shot at the current frame only.
void ReblipCurrentFrame(SceneDoc& doc);

// The linking spinners' drag: bits 0 begin, 1 set, 2 accept, 3 cancel (the
// spinner notification's flags). One undo step per drag under the spinner's
// label; every set rolls back the drag's earlier records and stores the
// rounded value, re-blipping the current frame when reblip is set. False
// for a control that is not one of the three.
struct AdvSpinDrag {
  int32_t id = 0;
};
bool AdvFeatureSpinner(SceneDoc& doc, AdvSpinDrag& drag, int32_t id, int32_t flags, double value, bool reblip);
