// The colour-curve editor: dialog 250 with its enable, show and histogram
// buttons and the OpenGL view of class "Kurves" in which the curves of the
// image preprocessor's shot are drawn and edited with the mouse.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/prep/kurves.h"
#include "viewports/glsurface.h"
#include "viewports/ogltip.h"

class ControlHooks;
class GLFont;
class SceneDoc;

constexpr int32_t IDD_KURVES = 250;
constexpr int32_t IDC_PREP_KURVES = 2387;
constexpr int32_t IDC_KURVES_VIEW = 2388;
constexpr int32_t IDC_KURVES_YENA = 2389;
constexpr int32_t IDC_KURVES_SENA = 2393;
constexpr int32_t IDC_KURVES_YSHO = 2397;
constexpr int32_t IDC_KURVES_SSHO = 2401;
constexpr int32_t IDC_KURVES_HIN = 2405;
constexpr int32_t IDC_KURVES_HOUT = 2406;
constexpr int32_t IDC_KURVES_SHOWMSG = 2407;
constexpr int32_t IDC_KURVES_ENAMSG = 2408;

class Kurves : public OGLTip, public TimeScrub {
 public:
  Kurves(PrepUI* prep, SceneDoc* doc, int32_t shot);
  ~Kurves() override;

  bool TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) override;
  void Redraw() override;
  int32_t GetFrame() override;
  void SetFrame(int32_t frame) override;
  void Refresh() override;

  LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
  // The tests' state message: which 0 writes the state into the host's
  // title; the others answer or set one value.
  LRESULT StateReply(HWND hwnd, WPARAM which);
  void OnCreate(HWND hwnd);
  void OnDestroy(HWND hwnd);
  // WM_SIZE (not minimised), WM_PAINT and WM_COMMAND.
  void OnSize(HWND hwnd);
  void OnPaint(HWND hwnd);
  void OnCommand(HWND hwnd, WPARAM wparam);
  // A mouse message for the editor's own handling.
  void Mouse(HWND hwnd, UINT msg, WPARAM wparam, int32_t x, int32_t y);
  void OnMenuCommand(int32_t id);
  void OnButton(HWND dlg, int32_t id, int32_t code);
  void UpdateButtons(HWND dlg);
  int32_t PickEditChannel();
  void HideCrowdedControls();
  void UpdateMenuChecks(HWND view, POINT p);

  bool SetupGL();
  void SetupView(HDC dc);
  void Paint();
  void DrawHistogram(int32_t c);
  void DrawCurve(int32_t c);

  PrepUI* prep;
  SceneDoc* doc;
  // The command events' listener, bound when the window is made.
  ControlHooks& control;
  HWND view = nullptr;
  GLSurface surface;
  bool glReady = false;
  int32_t highDpi = 0;
  float lineFactor = 1.0f;
  KurveEditor ed;
  std::vector<float> vertices;
  GLFont* font = nullptr;
  HMENU menuBar = nullptr, menu = nullptr;
  POINT rightClick{};
  HWND dialog = nullptr, gutter = nullptr;
  int32_t buttonState[20] = {};
  bool stateKnown = false;
};

// mode 1 opens and shows the editor, 2 creates it hidden, 0 closes it;
// answers the dialog (null when closed).
HWND OpenKurves(PrepUI* prep, int32_t mode);

LRESULT CALLBACK KurvesWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The program's dialog tool-tip attacher (null: the dialog has no tips).
struct TipTable;
using KurvesDialogTipsFn = void (*)(SceneDoc* doc, const TipTable* table, HWND dialog, bool withKeys);
void SetKurvesDialogTips(KurvesDialogTipsFn fn);

// A stand-in for the image-preprocessor window that holds the editor, for the
// user-interface tests (opened through the main window's test doors).
HWND OpenKurvesTestHost(HWND owner, SceneDoc& doc);
