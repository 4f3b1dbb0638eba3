// Playback: the thread, Play, the play bar and the looks of its buttons.
#include "app/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/keys.h"
#include "app/mainhooks.h"
#include "app/mainwnd.h"
#include "app/tooltips.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/dib.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/textctl.h"
#include "foundation/statreg.h"
#include "foundation/threads.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "shell/strips.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "uikit/dibpixels.h"
#include "uitext/uitext.h"
#include "viewmodel/playback.h"

namespace {

constexpr int32_t kPlayBarDialog = 188;
constexpr int32_t kFrameField = 1067;
constexpr int32_t kKeySmoothSpinner = 1061;  // on the tracker panel
constexpr int32_t kPanelTracker = 0;
// The play bar's number in the remote event stream.
constexpr int32_t kPlayBarPanel = 112;

const TipEntry kPlayBarTipRows[] = {{CMD_REWIND, "Rewind"},
                                    {CMD_BACK_KEY, "Backwards to Key"},
                                    {CMD_BACK1, "Frame Backwards"},
                                    {CMD_PLAY, "Play/Stop"},
                                    {CMD_FORWARD1, "Frame Forward"},
                                    {CMD_FORWARD_KEY, "Forwards to Key"},
                                    {CMD_TO_END, "To End"},
                                    {CMD_DIRECTION, "Playback direction"},
                                    {CMD_FIT_TIME, "Reset timebar zoom"},
                                    {CMD_FILL,
                                     "Reset camera zooms. Shift: zoom 1:1 horiz. Ctl: center. Ctl-Shift: Fill All cam "
                                     "& 3D views [HOME key]"},
                                    {0, nullptr}};
TipTable kPlayBarTips = {"play_bar", kPlayBarTipRows, nullptr};
StaticRegistration<TipTable> kPlayBarTipsReg(TipTableList, kPlayBarTips);

// ---- icon sheets: drawn once, 16-pixel cells (32 at high DPI)

struct Shape {
  enum Kind { TRI, RECT } kind;
  double a[6];  // a triangle's three corners or a rectangle's left, top, right, bottom (cell units 0..16)
  uint32_t rgb;
};

bool Inside(const Shape& s, double x, double y) {
  if (s.kind == Shape::RECT) return x >= s.a[0] && x < s.a[2] && y >= s.a[1] && y < s.a[3];
  auto side = [&](int i, int j) {
    return (s.a[2 * j] - s.a[2 * i]) * (y - s.a[2 * i + 1]) - (s.a[2 * j + 1] - s.a[2 * i + 1]) * (x - s.a[2 * i]);
  };
  const double d0 = side(0, 1), d1 = side(1, 2), d2 = side(2, 0);
  return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

constexpr uint32_t kGrey = 0xD8D8D8, kGreen = 0x38C848, kRed = 0xE03838;

Shape Tri(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t c = kGrey) {
  return {Shape::TRI, {x0, y0, x1, y1, x2, y2}, c};
}
Shape Box(double l, double t, double r, double b, uint32_t c = kGrey) { return {Shape::RECT, {l, t, r, b, 0, 0}, c}; }

// The pictures of the transport sheet's cells (2 "<<", 3 ">>", 4 "<", 5 ">",
// 6 "|<", 7 ">|", 8 play, 9 play backwards, 10 stop) and of the tool sheet's
// (0 backwards, 1 forwards, 5 "RT", 6 "Fill").
std::vector<Shape> TransportCell(int32_t c) {
  switch (c) {
    case 2: return {Box(2, 3, 4, 13), Tri(9, 3, 9, 13, 4, 8), Tri(14, 3, 14, 13, 9, 8)};
    case 3: return {Tri(2, 3, 2, 13, 7, 8), Tri(7, 3, 7, 13, 12, 8), Box(12, 3, 14, 13)};
    case 4: return {Tri(11, 3, 11, 13, 5, 8)};
    case 5: return {Tri(5, 3, 5, 13, 11, 8)};
    case 6: return {Box(3, 3, 5, 13), Tri(12, 3, 12, 13, 5, 8)};
    case 7: return {Tri(4, 3, 4, 13, 11, 8), Box(11, 3, 13, 13)};
    case 8: return {Tri(3, 2, 3, 14, 14, 8, kGreen)};
    case 9: return {Tri(13, 2, 13, 14, 2, 8, kGreen)};
    case 10: return {Box(3, 3, 13, 13, kRed)};
    default: return {};
  }
}

std::vector<Shape> ToolCell(int32_t c) {
  switch (c) {
    case 0: return {Box(7, 7, 14, 9), Tri(8, 3, 8, 13, 2, 8)};
    case 1: return {Box(2, 7, 9, 9), Tri(8, 3, 8, 13, 14, 8)};
    case 5: return {Box(1, 10, 15, 12), Box(2, 5, 3, 10), Box(6, 7, 7, 10), Box(10, 7, 11, 10), Box(13, 5, 14, 10)};
    case 6:
      return {Box(2, 2, 14, 3), Box(2, 13, 14, 14), Box(2, 2, 3, 14), Box(13, 2, 14, 14), Box(5, 5, 11, 11)};
    default: return {};
  }
}

// A BMP image of cells pictures side by side, cell pixels square, 4 x 4 samples a pixel.
std::vector<uint8_t> SheetBmp(int32_t cells, std::vector<Shape> (*picture)(int32_t), int32_t cell) {
  const int32_t w = cells * cell, h = cell;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4, 0);
  const double unit = cell / 16.0;
  for (int32_t c = 0; c < cells; ++c) {
    const std::vector<Shape> shapes = picture(c);
    if (shapes.empty()) continue;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < cell; ++x) {
        double r = 0, g = 0, b = 0, a = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            const double px = (x + (sx + 0.5) / 4) / unit, py = (y + (sy + 0.5) / 4) / unit;
            for (const Shape& s : shapes)
              if (Inside(s, px, py)) {
                r += (s.rgb >> 16) & 255, g += (s.rgb >> 8) & 255, b += s.rgb & 255, a += 1;
                break;
              }
          }
        if (a == 0) continue;
        // Bottom-up rows, straight (not premultiplied) colour.
        uint8_t* p = &bgra[(static_cast<size_t>(h - 1 - y) * w + static_cast<size_t>(c) * cell + x) * 4];
        p[0] = static_cast<uint8_t>(b / a), p[1] = static_cast<uint8_t>(g / a), p[2] = static_cast<uint8_t>(r / a);
        p[3] = static_cast<uint8_t>(std::lround(a * 255 / 16));
      }
  }
  return MakeBmp32(w, h, bgra);
}

IconSheet* MakeSheet(int32_t cells, std::vector<Shape> (*picture)(int32_t)) {
  auto* sheet = new IconSheet;
  sheet->cellWidth = sheet->cellHeight = 16;
  sheet->normal = new DibBitmap;
  const std::vector<uint8_t> one = SheetBmp(cells, picture, 16), two = SheetBmp(cells, picture, 32);
  sheet->normal->FromBitmap(one.data(), one.size());
  sheet->normal->InitFromBmp(two.data(), two.size());
  return sheet;
}

const IconSheet& TransportSheet() {
  static IconSheet* sheet = MakeSheet(11, TransportCell);
  return *sheet;
}

const IconSheet& ToolSheet() {
  static IconSheet* sheet = MakeSheet(7, ToolCell);
  return *sheet;
}

Butt* ButtOf(HWND window, int32_t id) {
  HWND b = window ? GetDlgItem(window, id) : nullptr;
  return b && IsClass(b, "Butt") ? ControlOf<Butt>(b) : nullptr;
}

void Icon(HWND window, int32_t id, const IconSheet& sheet, int32_t icon, std::initializer_list<int32_t> states = {}) {
  Butt* b = ButtOf(window, id);
  if (!b) return;
  b->SetIcon(sheet, icon);
  b->ClearStates();
  for (int32_t s : states) b->AddStateIcon(s);
  if (states.size()) b->state = 0;
  InvalidateRect(b->window, nullptr, FALSE);
}

// The command whose key a transport button's tip shows.
int32_t TipCommand(int32_t control) {
  if (control == CMD_REWIND) return IDM_VIEW_REWIND;
  if (control == CMD_TO_END) return IDM_VIEW_TOEND;
  return control;
}

// The key-smooth frames of the tracker panel, 0 without the panel.
int32_t KeySmoothFrames() {
  HWND panel = Panels().wnd[kPanelTracker];
  HWND spin = panel ? GetDlgItem(panel, kKeySmoothSpinner) : nullptr;
  if (!spin || !IsClass(spin, "Spinner")) return 0;
  const Spinner* s = ControlOf<Spinner>(spin);
  return s ? static_cast<int32_t>(std::lround(s->m.value)) : 0;
}

// The playback thread's clock: the performance counter, and the tick sleep.
class CounterClock final : public PlayClock {
 public:
  CounterClock() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    freq_ = f.QuadPart > 0 ? static_cast<double>(f.QuadPart) : 1e6;
  }
  double Seconds() override {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / freq_;
  }
  void SleepMs(int32_t ms) override { Sleep(static_cast<DWORD>(std::max(ms, 0))); }

 private:
  double freq_;
};

// Steps go to the main window and are handled before the thread goes on.
class MainWindowSink final : public PlaySink {
 public:
  explicit MainWindowSink(SceneDoc& d) : doc(d) {}
  // Without the main window (it is gone) the loop stops.
  void Advance(int32_t frames) override {
    HWND main = AppMainWnd;
    if (!main || !IsWindow(main)) {
      doc.play_state.store(2);
      return;
    }
    SendMessageA(main, WM_PLAYBACK, 0, static_cast<LPARAM>(frames));
  }
  void Ended() override {
    HWND main = AppMainWnd;
    if (main && IsWindow(main)) SendMessageA(main, WM_PLAYBACK, 1, 0);
  }
  SceneDoc& doc;
};

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return f.QuadPart > 0 ? static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart) : 0.0;
}

}  // namespace

void PlaybackThread(SceneDoc* doc) {
  if (!doc) return;
  CounterClock clock;
  MainWindowSink sink(*doc);
  RunPlayback(*doc, clock, sink, PlaybackTickMs(PrefInt(PREF_tabletDelay) != 0));
  StripTestLog("playback ended at %.6f", Now());
}

int32_t StartPlayback(SceneDoc& doc) {
  const int32_t state = BeginPlayback(doc, doc.play_state.load() == 0 && doc.preroll ? KeySmoothFrames() : 0,
                                      [](SceneDoc& d) {
                                        SceneDoc* p = &d;
                                        // Detached: the thread ends by itself once the play state leaves 1.
                                        return StartThread([p] { PlaybackThread(p); }) != nullptr;
                                      });
  if (state != 0) return state;
  StripTestLog("playback start frame %d speed %g rate %g at %.6f", doc.currentFrame, doc.pbrate.load(),
               doc.play_rate.load(), Now());
  UpdatePlayButtons(doc);
  return 0;
}

void AfterPlaybackStep(SceneDoc& doc, int32_t frames) {
  NotePlayRate(doc);
  StripTestLog("playback step %d frame %d at %.6f", frames, doc.currentFrame, Now());
}

void UpdatePlayButtons(SceneDoc& doc) {
  HWND bar = AppControlWindows.playBar;
  if (Butt* play = ButtOf(bar, CMD_PLAY)) {
    const int32_t playing = doc.play_state.load() != 0 ? 1 : 0;
    if (!play->states.empty()) {
      const int32_t icon = doc.pbrate.load() < 0 ? 9 : 8;
      if (play->states[0].icon != icon) {
        play->states[0].icon = icon;
        if (play->state == 0 && playing == 0) InvalidateRect(play->window, nullptr, FALSE);
      }
    }
    if (play->state != playing) play->SetState(playing);
  }
  if (Butt* dir = ButtOf(bar, CMD_DIRECTION)) {
    const int32_t back = doc.pbrate.load() < 0 ? 1 : 0;
    if (dir->state != back) dir->SetState(back);
  }
}

void SetupPlayBar(SceneDoc& doc, HWND window, bool full) {
  (void)doc;
  if (!window) return;
  const IconSheet& t = TransportSheet();
  Icon(window, CMD_BACK1, t, 4);
  Icon(window, CMD_FORWARD1, t, 5);
  Icon(window, CMD_BACK_KEY, t, 6);
  Icon(window, CMD_FORWARD_KEY, t, 7);
  Icon(window, CMD_REWIND, t, 2);
  Icon(window, CMD_TO_END, t, 3);
  Icon(window, CMD_PLAY, t, 8, {8, 10});
  if (full) {
    const IconSheet& tool = ToolSheet();
    Icon(window, CMD_FIT_TIME, tool, 5);
    Icon(window, CMD_FILL, tool, 6);
    Icon(window, CMD_DIRECTION, tool, 1, {1, 0});
  }
  // Play tells of the press itself, so that a press while playing stops at once.
  if (Butt* play = ButtOf(window, CMD_PLAY)) play->notifyPress = 1;
  if (HWND field = GetDlgItem(window, kFrameField); field && IsClass(field, "REdit"))
    if (REdit* e = ControlOf<REdit>(field)) e->commitOnLeave = 1;
  for (const TipEntry* e = kPlayBarTipRows; e->control != 0; ++e) {
    HWND control = GetDlgItem(window, static_cast<int>(e->control));
    if (!control) continue;
    std::string text;
    if (LookupUiText(&kPlayBarTips, static_cast<int32_t>(e->control), text) == 0 || text.empty()) text = e->text;
    std::string alt = e->text;
    const std::string key = CommandKeyHint(TipCommand(static_cast<int32_t>(e->control)));
    text += key;
    alt += key;
    AttachTooltip(control, text.c_str(), alt.c_str());
  }
}

void ShowPlayBarFrame(SceneDoc& doc) {
  HWND bar = AppControlWindows.playBar;
  HWND field = bar ? GetDlgItem(bar, kFrameField) : nullptr;
  if (!field) return;
  int32_t first = 0;
  if (doc.activeShot >= 0 && doc.activeShot < doc.GetSafeCount(A_SHOT))
    first = ShotFirstFrameNumber(DocShotCacheTable(doc), doc.activeShot);
  char text[32];
  std::snprintf(text, sizeof text, "%d", doc.currentFrame + first);
  char shown[32] = "";
  GetWindowTextA(field, shown, sizeof shown);
  if (std::string(shown) != text) SetWindowTextA(field, text);
}

INT_PTR PlayBarMessage(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* doc = reinterpret_cast<SceneDoc*>(GetWindowLongPtrA(dlg, GWLP_USERDATA));
  MainHooks& hooks = CurrentMainHooks();
  switch (msg) {
    case WM_INITDIALOG: {
      doc = reinterpret_cast<SceneDoc*>(lparam);
      SetWindowLongPtrA(dlg, GWLP_USERDATA, static_cast<LONG_PTR>(lparam));
      AppControlWindows.playBar = dlg;
      PrepareDialog(dlg, kPlayBarDialog);
      if (doc) {
        SetupPlayBar(*doc, dlg, true);
        UpdatePlayButtons(*doc);
        ShowPlayBarFrame(*doc);
      }
      hooks.NotifyUiEvent(kPlayBarPanel, dlg, UIEV_DIALOG_OPEN);
      return TRUE;
    }
    case WM_DESTROY:
      hooks.NotifyUiEvent(kPlayBarPanel, dlg, UIEV_DIALOG_CLOSE);
      SetWindowLongPtrA(dlg, GWLP_USERDATA, 0);
      if (AppControlWindows.playBar == dlg) AppControlWindows.playBar = nullptr;
      return FALSE;
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam), code = HIWORD(wparam);
      if (!doc) return TRUE;
      hooks.NotifyUiEvent(id, dlg, UIEV_BEFORE_COMMAND);
      if (id == CMD_PLAY && code == BUTT_PRESS) {
        // Pressed while playing: stop now, and the release does nothing more.
        if (doc->play_state.load() == 1) {
          if (Butt* play = ButtOf(dlg, CMD_PLAY)) play->pressConsumed = 1;
          doc->play_state.store(2);
        }
        return TRUE;
      }
      DoControlCommand(*doc, id, 0);
      hooks.NotifyUiEvent(id, dlg, UIEV_AFTER_COMMAND);
      KeyContextOf(dlg, wparam);
      return TRUE;
    }
    case WM_REDIT_CHANGED: {
      if (!doc || static_cast<int32_t>(wparam) != kFrameField) return TRUE;
      char text[64] = "";
      GetWindowTextA(reinterpret_cast<HWND>(lparam), text, sizeof text);
      char* end = nullptr;
      const long typed = std::strtol(text, &end, 10);
      if (end != text) {
        int32_t first = 0;
        if (doc->activeShot >= 0 && doc->activeShot < doc->GetSafeCount(A_SHOT))
          first = ShotFirstFrameNumber(DocShotCacheTable(*doc), doc->activeShot);
        const long frame = std::clamp<long>(typed - first, INT32_MIN, INT32_MAX);
        SetCurrentFrame(*doc, static_cast<int32_t>(frame));
      }
      ShowPlayBarFrame(*doc);
      RedrawAll(*doc, 0);
      return TRUE;
    }
    default: {
      LRESULT result = 0;
      if (DialogColorMessage(msg, wparam, result)) return static_cast<INT_PTR>(result);
      return FALSE;
    }
  }
}

INT_PTR CALLBACK PlayBarProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return PlayBarMessage(dlg, msg, wparam, lparam);
  } catch (...) {
    return FALSE;
  }
}

void InstallPlayback() {
  SetPlaybackStarter([](SceneDoc& doc) { StartPlayback(doc); });
  SetPlayButtonsUpdater(UpdatePlayButtons);
}
