// The ViewShift phase: one set of re-projection settings on a phase row, run
// when the graph is solved or from its "Run Now!" button; and the hook through
// which it starts the renderer and opens its settings window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "phases/phbase.h"
#include "scene/vssettings.h"
#include "scenedb/rowattr.h"

class SceneDoc;

// One ViewShift run over the document: renders the output frames and writes
// the movie or sequence. Destroying it frees what it holds.
class ViewShiftJob {
 public:
  virtual ~ViewShiftJob() = default;
  // Non-zero on success, 0 on failure or cancellation. The headless form logs
  // "ViewShift is not available" and answers 0; nothing is written.
  virtual int32_t Run();

  // Sets what the job runs over.
  void Set(SceneDoc& over, const VSSettings& s, const std::string& file, const std::string& compress);

  SceneDoc* doc = nullptr;
  VSSettings settings;
  std::string fileName, compression;
};

class ViewShiftHooks {
 public:
  virtual ~ViewShiftHooks() = default;
  // A job over the document with the settings, the output file name and the
  // compression text; headless: the job that only logs.
  virtual std::unique_ptr<ViewShiftJob> NewJob(SceneDoc& doc, const VSSettings& s, const std::string& fileName,
                                               const std::string& compression);
  // Opens a new settings window for the document; headless: nothing.
  virtual void OpenSettingsWindow(SceneDoc& doc) { (void)doc; }
  // Plays a finished movie with the user's viewer (user-interface thread); headless: nothing.
  virtual void PlayOutput(const char* path) { (void)path; }
};

// Installs the hooks (null restores the headless form); answers the previous ones.
ViewShiftHooks* SetViewShiftHooks(ViewShiftHooks* hooks);
ViewShiftHooks& CurrentViewShiftHooks();

// The phase's parameters (p + PHASE_PARAM0).
constexpr int32_t VSP_FILE = 0;
constexpr int32_t VSP_LIMITOUT = 1;
constexpr int32_t VSP_VSTART = 2;
constexpr int32_t VSP_VSTOP = 3;
constexpr int32_t VSP_OUTMODE = 4;
constexpr int32_t VSP_COMPRESS = 5;
constexpr int32_t VSP_TEXWID = 6;
constexpr int32_t VSP_TEXHEI = 7;
constexpr int32_t VSP_CLIPMAP = 8;
constexpr int32_t VSP_SRCCAM = 9;
constexpr int32_t VSP_TIMEMODE = 10;
constexpr int32_t VSP_LIMITSRC = 11;
constexpr int32_t VSP_SSTART = 12;
constexpr int32_t VSP_SSTOP = 13;
constexpr int32_t VSP_DISTANCE = 14;
constexpr int32_t VSP_FRAME = 15;
constexpr int32_t VSP_HONORSRC = 16;
constexpr int32_t VSP_HONORVIEW = 17;
constexpr int32_t VSP_HONORGARBAGE = 18;
constexpr int32_t VSP_REMMESH = 19;
constexpr int32_t VSP_IGNMESH = 20;
constexpr int32_t VSP_INTERP = 21;
constexpr int32_t VSP_EDGEAA = 22;
constexpr int32_t VSP_PULLIN = 23;
constexpr int32_t VSP_PUSHOUT = 24;
constexpr int32_t VSP_PLAY = 25;
constexpr int32_t VSP_HONORILLUM = 26;

// Button numbers of the phase panel and the settings window.
enum : int32_t {
  VSB_DETAILS = 0,
  VSB_SETF0 = 1,
  VSB_SETF1 = 2,
  VSB_SETF2 = 3,
  VSB_SETF3 = 4,
  VSB_SETREMOVE = 5,
  VSB_SETIGNORE = 6,
  VSB_SETFILE = 7,
  VSB_RUNNOW = 8,
  VSB_LOCK = 9,
  VSB_COMPRESS = 10,
  VSB_DUPLICATE = 11,
  VSB_PREVIOUS = 12,
  VSB_NEXT = 13,
  VSB_DELETE = 14,
};


class ViewShiftPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return PHASE_KIND_VIEWSHIFT; }
  void KindName(std::string& out) override { out = "ViewShift"; }
  void Category(std::string& out) override { out = "ViewShift"; }
  void Describe(std::string& out) override { out = "Run the ViewShifter to produce a new movie or image sequence"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  bool FindParmDef(int32_t p, SettingDef& out) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  void OnButton(int32_t button) override;
  void OnPanelCommand(int32_t code) override;
  bool Run() override;

  // The settings of a run from the row, in the record's field order.
  void FillSettings(VSSettings& s);
};

// The settings window's two panels (20 and 21 entries).
int32_t ViewShiftLeftPanel(const SettingDef** table);
int32_t ViewShiftRightPanel(const SettingDef** table);
