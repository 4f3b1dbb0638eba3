// The phase graph editor's model: the view's pan and zoom, the geometry of
// boxes, pins, wires, run tabs and rims in pixels, hit testing, the mouse
// modes and the commands, all over the scene, each scene change one named
// undo step. The window draws what this answers and forwards its input here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// Hit parts: input pins are 1..n (pin index + 1).
constexpr int32_t PartOutputPin = 0, PartBody = -1, PartResize = -2, PartRunTab = -3;

enum PhaMode : int32_t {
  ModeIdle = 0,
  ModeRightDown = -1,
  ModePan = 1,
  ModeDragBody = 3,
  ModeResize = 6,
  ModeLasso = 8,
  ModeDragInput = 10,
  ModeDragOutput = 11,
  ModeScrub = 55,
};

// The view's commands (the window maps its menu and key commands onto them);
// creating a phase of kind k is kPhaCmdKindFirst + k.
enum PhaCmd : int32_t {
  kPhaCmdSetColor = 1,
  kPhaCmdToggleRoot,
  kPhaCmdConnect,
  kPhaCmdDisconnect,
  kPhaCmdDelete,
  kPhaCmdResetView,
  kPhaCmdFillView,
  kPhaCmdAlignWidth,
  kPhaCmdAlignHeight,
  kPhaCmdRunThis,
  kPhaCmdRunAll,
  kPhaCmdRetrieve,
  kPhaCmdUnsolveThis,
  kPhaCmdUnsolve,
  kPhaCmdSelectAll,
  kPhaCmdInvert,
  kPhaCmdCopy,
  kPhaCmdPaste,
  kPhaCmdJogLeft,
  kPhaCmdJogRight,
  kPhaCmdJogUp,
  kPhaCmdJogDown,
  kPhaCmdReadFile,
  kPhaCmdSaveFile,
  kPhaCmdKindFirst = 1000,
  kPhaCmdKindLast = 1499,
};

struct PixPoint {
  int32_t x = 0, y = 0;
};
struct PixRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What the view asks of the user interface; the base is the headless form.
class PhaViewUi {
 public:
  virtual ~PhaViewUi() = default;
  virtual void RedrawView() {}
  // Redraws every window and panel (the phase hooks' RedrawAll by default).
  virtual void RedrawAll(SceneDoc& doc);
  virtual void Beep() {}
  // The colour chooser; false on Cancel.
  virtual bool PickColor(int32_t& color) { (void)color; return false; }
  // The phase-file dialog; false on Cancel.
  virtual bool ChoosePhaseFile(bool save, std::string& path) { (void)save, (void)path; return false; }
  // "Phase has not been solved, solve it now?"; true for OK.
  virtual bool AskSolveFirst() { return false; }
  // Runs the solve with doc.solveClearMode and doc.solvePhase set (the
  // headless form runs it without a window).
  virtual void RunSolve(SceneDoc& doc);
};

class PhaViewModel {
 public:
  explicit PhaViewModel(SceneDoc& d, PhaViewUi* ui = nullptr);

  SceneDoc& doc;
  PhaViewUi* ui;
  int32_t hiDpi = 0, vertical = 0, manhattan = 1, phzwidrim = 1;
  double scale = 72, panX = 0, panY = 0;
  int32_t clientW = 800, clientH = 600;

  // Mouse state.
  int32_t mode = ModeIdle, moved = 0, downX = 0, downY = 0, rightX = 0, rightY = 0;
  double savedPanX = 0, savedPanY = 0;
  std::vector<Point> lasso;
  int32_t hitRow = -1, srcRow = -1, pinIndex = 0, cursorX = 0, cursorY = 0;
  PixPoint menuPoint;

  // ---- geometry (pixels) ----
  int32_t Rows() const;
  PixPoint ToPixel(double x, double y) const;
  Point ToWorld(int32_t x, int32_t y) const;
  PixRect PhaseRect(int32_t row) const;
  PixPoint InputPinPoint(int32_t row, int32_t i) const;
  PixPoint OutputPinPoint(int32_t row) const;
  int32_t PickTol() const { return 7 << hiDpi; }
  int32_t RimWidth(int32_t row) const;
  int32_t RootStripe() const;
  // Right edge of the run tab and its three corners.
  int32_t RunTabRight(int32_t row) const;
  void RunTab(int32_t row, PixPoint out[3]) const;
  // The wire's polyline from output O to input I.
  std::vector<PixPoint> WirePoints(PixPoint o, PixPoint i) const;
  // Rows in drawing order: unselected, then selected.
  std::vector<int32_t> DrawOrder() const;
  double Snap(double v) const;

  int32_t HitTestPhase(int32_t row, int32_t x, int32_t y, int32_t& part) const;
  int32_t HitTest(int32_t x, int32_t y, int32_t* part = nullptr) const;

  void ResetView();
  void FillView();
  void ZoomAt(int32_t delta, int32_t x, int32_t y);
  void Resize(int32_t w, int32_t h);

  // ---- mouse ----
  void LeftDown(int32_t x, int32_t y);
  void Move(int32_t x, int32_t y);
  void LeftUp(int32_t x, int32_t y, bool shift);
  // The double click on a run tab re-runs the phase.
  void DoubleClick(int32_t x, int32_t y);
  void RightDown(int32_t x, int32_t y);
  // True when the context menu is to open (hitRow and menuPoint are set).
  bool RightUp(int32_t x, int32_t y);
  // With Ctrl held the press starts a time scrub (ModeScrub; the window runs
  // the scrub itself), else a pan.
  void MiddleDown(int32_t x, int32_t y, bool ctrl = false);
  void MiddleUp();
  // Right button, Escape or a lost capture during a mode.
  void Cancel();

  // ---- commands ----
  // Answers false for an id that is not the view's.
  bool Command(int32_t id);
  bool AcceptGraphEdit(const char* name);
  int32_t RerouteInputs(int64_t from, int64_t to);
  void JogSelected(double dx, double dy);
  int32_t CreatePhase(int32_t kind);
  // The paste offset: the client centre in layout units, snapped.
  Point PasteOffset() const;
  // Tip text at a point; false over empty space.
  bool TipText(int32_t x, int32_t y, std::string& out) const;

 private:
  void EndMode();
  void Align(bool horizontal);
  // Command's groups; each answers false for an id not its own.
  bool EditCommand(int32_t id, int32_t h);
  bool SolveCommand(int32_t id, int32_t h);
  bool ListCommand(int32_t id);
  void ConnectSelectedTo(int32_t h);
  void DisconnectSelectedFrom(int32_t h);
  void RetrieveSolve(int32_t h);
  std::vector<Point> startPos_;
  PhaViewUi ownUi_;
};
