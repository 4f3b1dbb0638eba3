// The Features panel (panel 7, template 134) without its window: what its
// controls show, what its commands change and in which undo step, the
// question before linking, the skip-frame toggle with its relinking, the
// neural-net choice and the blip display settings over the preferences.
// Detection over a frame range goes through the blip run (bliprun.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "prefs/settingdef.h"

class SceneDb;
class SceneDoc;
class BlipFrameSource;

constexpr int32_t kFeaturesPanel = 7;
// Control ids of the panel; its buttons' are in commands/cmdids.h.
enum : int32_t {
  IDD_FEATURES = 134,
  IDC_FEAT_SKIP_FRAME = 1408,
  IDC_FEAT_MOTION_LIST = 1325,
  IDC_FEAT_NN_LIST = 2333,
  IDC_FEAT_DISPLAY_AREA = 2109,
};

// The five rows of the display settings area (over the preference store).
constexpr int32_t kFeatureDisplayRows = 5;
extern const SettingDef kFeatureDisplayDefs[kFeatureDisplayRows];

// Tool-tips of the panel's controls, ended by id 0.
struct FeatureTip {
  int32_t id;
  const char* text;
};
extern const FeatureTip kFeaturePanelTips[];

// The object motion configurations: the sections of the configuration table
// that hold the key "ccft", in table order, with the text of their "name".
struct MotionConfigs {
  std::vector<uint32_t> tags;
  std::vector<std::string> names;
};
MotionConfigs FeatureMotionConfigs();

// What the panel shows.
struct FeaturePanelView {
  int32_t motionSel = -1;  // entry of the active object's OBJ_COCO; -1 none
  std::vector<std::string> nnModels;  // "(no neural net)", then the installed blip models
  int32_t nnSel = 0;  // the shot's model; 0 for none or one not installed
  bool skipFrame = false;  // the current frame is skipped
};
void FeaturePanelRefresh(const SceneDoc& doc, const MotionConfigs& configs, FeaturePanelView& out);

// What the panel's commands need of the user interface. The base is the
// headless form: frames from the document's shot caches, the blip run on
// the calling thread, nothing shown.
class FeatureHooks {
 public:
  virtual ~FeatureHooks() = default;
  // The frames detection reads.
  virtual std::shared_ptr<BlipFrameSource> Frames(SceneDoc& doc);
  // Detection and linking of the active shot over first .. last, under the
  // "Computing Blips" dialog; 1 when it ran to its end.
  virtual int32_t RunBlipDialog(SceneDoc& doc, int32_t first, int32_t last);
  virtual void SetWaitCursor(bool on) { (void)on; }
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  virtual void RestoreMainWindow() {}
  virtual bool ShiftDown() { return false; }
  // The display settings area loads the preferences again.
  virtual void RefreshDisplayArea() {}
  // The Peel button shows the state.
  virtual void SetPeelButton(bool on) { (void)on; }
  // Opens the Advanced Feature Control dialog, or closes it when open.
  virtual void ToggleAdvancedDialog(SceneDoc& doc) { (void)doc; }
};
FeatureHooks* SetFeatureHooks(FeatureHooks* hooks);
FeatureHooks& CurrentFeatureHooks();

// The question before Peel and Peel All link: 1 link, 0 do not, -1 cancel.
// Nothing to link (0) while the splines did not change; without asking
// (askAboutLink off) 1; else Yes 1, No 0, Cancel -1.
int32_t FeatureLinkDecision(SceneDoc& doc);

// The panel's commands. value: the list's selection (1325, 2333) or the
// Peel button's new state (1234); code: the notification code.
void FeaturePanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t value);

// Flips one frame's skip flag and repairs the blip links around it.
void ToggleSkipFrame(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t frame);

// The neural-net list's choice (Features panel, Advanced dialog and summary
// panel): SetShotNNModel of the summary panel, then a redraw when it changed.
bool ChooseShotNNModel(SceneDoc& doc, int32_t selection);

// The preference store the display settings area edits.
SceneDb* FeatureDisplayDb();

// SCENE_SPLCHG := v when it differs.
void MarkSplinesChanged(SceneDoc& doc, int32_t v);
