// The PrepSet manager without its window: the shot it shows and follows, the
// list rows with their colours and tooltips, the selection, the commands on
// the shot's prepsets, the prepset clipboard, and prepset files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/undo.h"
#include "prefs/colors.h"
#include "viewmodel/prep/prepsetdlg.h"

class SceneDb;
class DocHooks;
class SceneDoc;

// Brackets a change of a shot's settings: phase 0 put before the change
// (undoing ends with a flush of the stale frames), phase 1 after it.
class PSMValidateShot final : public IUndo {
 public:
  PSMValidateShot(SceneDoc* doc, int32_t shot, int32_t phase) : doc(doc), shot(shot), phase(phase) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("PSMgr Validate Shot"); }
  int64_t MemSize() const override { return 24; }
  void Act();

  SceneDoc* doc;
  int32_t shot;
  int32_t phase;
};

// The document's prepset clipboard: a database without undo whose prepset
// table holds the rows last copied.
SceneDb& PrepSetClipboard(const SceneDoc& doc);
void ForgetPrepSetClipboard(const SceneDoc& doc);

// A name free among the shot's other prepsets ("X Copy", "X Copy n").
std::string PrepSetCopyName(const SceneDoc& doc, int32_t shot, const std::string& name, int32_t skip);
// The tooltip of a prepset row: its description, then "Affects:" and the groups.
std::string PrepSetTooltip(const SceneDoc& doc, int32_t row);
// The shot drop-down's rows: each shot's camera name, with the shot index.
struct PrepSetShotRow {
  int32_t shot;
  std::string name;
};
std::vector<PrepSetShotRow> PrepSetShotRows(const SceneDoc& doc);
// The manager's closing: the shot's stale cached frames flushed with removal.
void PrepSetFlushShot(SceneDoc& doc, int32_t shot);
// The preference prepsets' file in the user folder.
std::string PrepSetPrefsPath();

class PrepSetManager {
 public:
  PrepSetManager(SceneDoc* doc, bool modal);
  virtual ~PrepSetManager() = default;

  // What the window supplies; the headless forms answer Cancel or No.
  virtual bool RunConfig(PrepSetConfig& c) {
    (void)c;
    return false;
  }
  // A message box (UIB_* | UII_*); answers UIA_*.
  virtual int32_t Box(const char* text, int32_t type);
  // After a command: the owner, main views and panels refreshed.
  virtual void RefreshAfterCommand() { ++refreshes; }
  // The menu command that opens the Image Preprocessor.
  virtual void OpenPreprocessor();

  // The shot shown: follows the document's active shot when that changed,
  // else keeps its own (found by its id); -1 when it is gone.
  int32_t Shot();
  void ChooseShot(int32_t shot);

  struct ListRow {
    int32_t row;  // the A_PREPSET row
    std::string text;
    int32_t color;
  };
  std::vector<ListRow> Rows();

  // A click on list entry i (Shift adds, Ctrl removes); a run is one step.
  void Click(int32_t entry, bool shift, bool ctrl);
  // A command of the window's controls; code as WM_COMMAND's notification.
  void OnCommand(int32_t control, int32_t code);
  // The row chosen in the "Label as" list when OnCommand(2383) comes.
  int32_t labelRow = 0;

  SceneDoc* doc;
  bool modal;
  // The file chooser, bound when the manager is made.
  DocHooks& docHooks;
  int64_t shotRuid = 0, activeRuidSeen = 0;
  int32_t writeMode = -1;  // -1 selected, 0 scene, 1 imported, 2 preference, -2 all
  int32_t allShots = 0;
  std::string lastFile;
  int32_t refreshes = 0;

 private:
  std::vector<int32_t> ShotRows();
  std::vector<int32_t> Selected();
  bool ExactlyOne(const char* words, int32_t& row);
  bool ActiveOrNothing(int32_t& active);
  void Validate(int32_t shot, int32_t phase);
  void Import(const std::string& path, int32_t kind, const char* undo);
  bool AppendCopies(const SceneDb& from, const std::vector<int32_t>& rows, const char* undo);
  void Activate();
  // OnCommand's steps.
  void DeleteSelected();
  void CopySelected(int32_t shot);
  void NewPrepSet(int32_t shot);
  void AlterPrepSet(int32_t shot);
  void ResetPreprocessor(int32_t shot);
  void Deactivate(int32_t shot);
  void SaveAsPreferences(int32_t shot);
  void SetKind(int32_t shot);
  bool FileCommand(bool save, int32_t shot);
};

// With an owner (the Image Preprocessor's PrepSet button) the manager runs
// modally; without one (the Shot menu) a floating manager opens or closes.
// False, with the reason shown, when the program cannot show it.
bool OpenPrepSetManager(SceneDoc& doc, void* owner);
// The Shot menu's "PrepSet Manager" command, for a program with the window.
void InstallPrepSetManagerCommand();
