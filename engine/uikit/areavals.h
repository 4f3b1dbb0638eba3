// Values between the controls of a panel area and the database it is bound
// to: loading every row into its control, and writing what the user did as
// one undoable change named after the row's label, with the messages that
// tell the owner about it. The controls are reached through a port, so the
// moves run on any database without windows.
#pragma once

#include <cstdint>
#include <string>

#include "uikit/guiarea.h"

// Messages an area sends its owner.
enum : uint32_t {
  WM_GUIAREA_CHANGING = 2034,  // 0: about to accept; 1: a drag wrote a value; 2: a model was written
  WM_GUIAREA_CHANGED = 2035,   // item index
  WM_GUIAREA_BUTTON = 2036,    // the row's button number
  WM_GUIAREA_RBUTTON = 2037,
};

// Notification codes the moves read.
enum : int32_t { AREA_CBN_SELCHANGE = 1, AREA_CBN_DROPDOWN = 7, AREA_RIGHT_CLICK = 1 };

// What the moves ask of the controls and the program.
class AreaPort {
 public:
  virtual ~AreaPort() = default;
  // Sends a message to the area's owner.
  virtual void SendOwner(uint32_t msg, int64_t wparam) = 0;
  virtual void SetText(GuiItem& item, const std::string& text) = 0;
  virtual void SetLabelText(GuiItem& item, const std::string& text) = 0;
  virtual std::string GetText(GuiItem& item) = 0;
  // Stores a value by the spinner's own rule (clamp, round, repaint when changed).
  virtual void StoreSpinner(GuiItem& item, double v) = 0;
  virtual double SpinnerValue(GuiItem& item) = 0;
  // Sets the keyed flag; repaints when it changed.
  virtual void SetSpinnerKeyed(GuiItem& item, bool keyed) = 0;
  virtual void SetCheck(GuiItem& item, int32_t state) = 0;
  virtual bool IsChecked(GuiItem& item) = 0;
  // Checks one button of the controls with ids first .. last.
  virtual void CheckRadio(int32_t firstId, int32_t lastId, int32_t checkedId) = 0;
  virtual int32_t GetCurSel(GuiItem& item) = 0;
  virtual void SetCurSel(GuiItem& item, int32_t sel) = 0;
  virtual void ResetList(GuiItem& item) = 0;
  virtual void AddListString(GuiItem& item, const std::string& text) = 0;
  virtual bool CtrlDown() = 0;
  virtual bool ShiftDown() = 0;
  // The document's current frame and active object.
  virtual int32_t CurrentFrame() = 0;
  virtual int32_t ActiveObject() = 0;
  // The installed neural-net models of a kind, from the model-list hooks:
  // ModelName is what the scene stores, ModelTitle what the list shows.
  virtual int32_t ModelCount(int32_t mask);
  virtual std::string ModelName(int32_t index, int32_t mask);
  virtual std::string ModelTitle(int32_t index, int32_t mask);
  virtual int32_t FindModel(const std::string& name, int32_t mask);
};

// The installed neural-net models as the model lists see them; the headless
// form knows none.
class ModelListHooks {
 public:
  virtual ~ModelListHooks() = default;
  virtual int32_t ModelCount(int32_t /*mask*/) { return 0; }
  // The index-th model of a kind: its stored name and its shown title.
  virtual std::string ModelName(int32_t /*index*/, int32_t /*mask*/) { return std::string(); }
  virtual std::string ModelTitle(int32_t index, int32_t mask) { return ModelName(index, mask); }
  // Position of a stored name among the models of a kind, -1 when none.
  virtual int32_t FindModel(const std::string& /*name*/, int32_t /*mask*/) { return -1; }
};
// Installs hooks (null: the headless form); answers the previous ones (null for the headless form).
ModelListHooks* SetModelListHooks(ModelListHooks* hooks);
ModelListHooks& CurrentModelListHooks();

class AreaValues {
 public:
  AreaValues(GuiAreaModel& area, AreaPort& port) : area(area), port(port) {}

  // Loads the item (every item for a negative index); items without a
  // control window are skipped unless headless is set.
  void Refresh(int32_t index);
  // Answers 0 when the control is not the area's, and after a button row.
  int32_t OnCommand(uint32_t wparam);
  int32_t OnSpinnerNotify(uint32_t wparam);
  bool OnEditCommit(uint32_t wparam);

  void ChangeNotify(int32_t item);
  void AbandonChange();

  double GetItemDouble(GuiItem& item);
  void SetItemDouble(GuiItem& item, double v);
  bool IsItemAnimated(GuiItem& item);
  bool HasKeyAtFrame(GuiItem& item);
  void DeleteItemKeys(GuiItem& item, int32_t flags);

  void FillChoiceList(GuiItem& item);
  void FillModelList(GuiItem& item);
  void FillRefList(GuiItem& item);

  // The shown text of a file-name row: the label and the path's last part.
  static std::string FileNameText(const std::string& label, const std::string& path);
  // First and last item of the radio group of item i.
  void RadioGroup(int32_t i, int32_t& first, int32_t& last) const;

  GuiAreaModel& area;
  AreaPort& port;
  // Treat every item as having a control (tests without windows).
  bool headless = false;

 private:
  // The item of a control id, or null when not the area's; *index receives it.
  GuiItem* ItemOf(uint32_t wparam, int32_t* index);
  bool HasControl(const GuiItem& item) const { return headless || item.controlWindow; }
  void SelectRef(GuiItem& item);
};
