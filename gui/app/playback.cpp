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
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/panelhost.h"
#include "controls/dib.h"
#include "controls/drawnicons.h"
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
#include "shell/strips.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "uikit/dibpixels.h"
#include "uitext/uitext.h"
#include "viewmodel/base/playback.h"
#include "viewmodel/base/trackrun.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kPlayBarDialog = 188;
constexpr int32_t kFrameField = 1067;
constexpr int32_t kKeySmoothSpinner = 1061;  // on the tracker panel
constexpr int32_t kPanelTracker = 0;
// The play bar's number in the remote event stream.
constexpr int32_t kPlayBarPanel = 112;

// SetupPlayBar walks these rows up to the one with control 0. The texts double as the fallback
// when the text lookup finds nothing.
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

// ---- icon sheets: drawn once

// The pictures of the transport sheet's cells (2 "<<", 3 ">>", 4 "<", 5 ">",
// 6 "|<", 7 ">|", 8 play, 9 play backwards, 10 stop) and of the tool sheet's
// (0 backwards, 1 forwards, 5 "RT", 6 "Fill").
std::vector<DrawnShape> TransportCell(int32_t c) {
  // Shapes are given in cell coordinates. Cell 8, for instance, is a triangle with corners (3,2),
  // (3,14) and (14,8), so it points right. Cells without a case stay blank.
  switch (c) {
    case 2: return {IconBox(2, 3, 4, 13), IconTri(9, 3, 9, 13, 4, 8), IconTri(14, 3, 14, 13, 9, 8)};
    case 3: return {IconTri(2, 3, 2, 13, 7, 8), IconTri(7, 3, 7, 13, 12, 8), IconBox(12, 3, 14, 13)};
    case 4: return {IconTri(11, 3, 11, 13, 5, 8)};
    case 5: return {IconTri(5, 3, 5, 13, 11, 8)};
    case 6: return {IconBox(3, 3, 5, 13), IconTri(12, 3, 12, 13, 5, 8)};
    case 7: return {IconTri(4, 3, 4, 13, 11, 8), IconBox(11, 3, 13, 13)};
    case 8: return {IconTri(3, 2, 3, 14, 14, 8, kIconGreen)};
    case 9: return {IconTri(13, 2, 13, 14, 2, 8, kIconGreen)};
    case 10: return {IconBox(3, 3, 13, 13, kIconRed)};
    default: return {};
  }
}

std::vector<DrawnShape> ToolCell(int32_t c) {
  switch (c) {
    case 0: return {IconBox(7, 7, 14, 9), IconTri(8, 3, 8, 13, 2, 8)};
    case 1: return {IconBox(2, 7, 9, 9), IconTri(8, 3, 8, 13, 14, 8)};
    case 5: return {IconBox(1, 10, 15, 12), IconBox(2, 5, 3, 10), IconBox(6, 7, 7, 10), IconBox(10, 7, 11, 10), IconBox(13, 5, 14, 10)};
    case 6:
      return {IconBox(2, 2, 14, 3), IconBox(2, 13, 14, 14), IconBox(2, 2, 3, 14), IconBox(13, 2, 14, 14), IconBox(5, 5, 11, 11)};
    default: return {};
  }
}

const IconSheet& TransportSheet() {
  // Built on first use and never freed, so references to the sheet stay good until the program
  // ends. The 11 cells are numbered 0 to 10.
  static IconSheet* sheet = MakeDrawnSheet(11, TransportCell);
  return *sheet;
}

const IconSheet& ToolSheet() {
  static IconSheet* sheet = MakeDrawnSheet(7, ToolCell);
  return *sheet;
}

Butt* ButtOf(HWND window, int32_t id) {
  HWND b = window ? GetDlgItem(window, id) : nullptr;
  // The class is checked before ControlOf, since another control's window would not hold a Butt.
  // Null means no window, no such control or the wrong class.
  return b && IsClass(b, "Butt") ? ControlOf<Butt>(b) : nullptr;
}


// The command whose key a transport button's tip shows.
int32_t TipCommand(int32_t control) {
  // These two buttons have ids that differ from the menu commands carrying the keys; for the
  // others the control id is the command.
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
  // Rounded to the nearest whole frame: 2.6 gives 3.
  return s ? static_cast<int32_t>(std::lround(s->m.value)) : 0;
}

// The playback thread's clock: the performance counter, and the tick sleep.
class CounterClock final : public PlayClock {
 public:
  CounterClock() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    // A frequency of zero is replaced, so Seconds never divides by zero.
    freq_ = f.QuadPart > 0 ? static_cast<double>(f.QuadPart) : 1e6;
  }
  double Seconds() override {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / freq_;
  }
  // Negative times become 0. Cast straight to DWORD, -1 would be INFINITE and the thread would
  // never wake.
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
      // Play state 2 asks for a stop, and the playback loop ends on it.
      MenuStateOf(doc).play_state.store(2);
      return;
    }
    // SendMessage returns only when the main window has handled the step, so steps cannot pile up,
    // and the scene is advanced on the main window's thread. The first parameter is 0 for a step
    // and 1 for the end.
    SendMessageA(main, WM_PLAYBACK, 0, static_cast<LPARAM>(frames));
  }
  void Ended() override {
    HWND main = AppMainWnd;
    if (main && IsWindow(main)) SendMessageA(main, WM_PLAYBACK, 1, 0);
  }
  SceneDoc& doc;
};

// Time stamps for the test log, in seconds of the performance counter.
double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return f.QuadPart > 0 ? static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart) : 0.0;
}

}  // namespace

// Body of the playback thread. The clock and the sink live on its stack for the length of the run;
// the document is only pointed to and must outlive the thread.
void PlaybackThread(SceneDoc* doc) {
  if (!doc) return;
  CounterClock clock;
  MainWindowSink sink(*doc);
  RunPlayback(*doc, clock, sink, PlaybackTickMs(PrefInt(PREF_tabletDelay) != 0));
  StripTestLog("playback ended at %.6f", Now());
}

// Returns 0 when playback has started or a planar tracking run has finished here, else the state
// that BeginPlayback reported. In that last case the buttons are left as they are.
int32_t StartPlayback(SceneDoc& doc) {
  // Planar trackers take long per frame: their run is a job with progress and
  // Cancel instead of steps on this thread.
  if (MenuStateOf(doc).play_state.load() == 0 && !doc.holding && TrackingRunHasPlanar(doc)) {
    if (UiState(doc).preroll) PrerollPlayback(doc, KeySmoothFrames());
    // The job is over when this returns. No playback thread was started, so the buttons, the frame
    // number and the views are brought up to date right here.
    const int32_t frames = RunTrackingJob(doc, AppMainWnd);
    StripTestLog("tracking run ended after %d frames at frame %d (play range %d to %d, rate %g)", frames,
                 doc.currentFrame, doc.playFirst, doc.playLast, MenuStateOf(doc).pbrate.load());
    UpdatePlayButtons(doc);
    ShowPlayBarFrame(doc);
    RedrawAll(doc, 0);
    return 0;
  }
  // The key-smooth frames are passed only when starting from a stop with preroll on; otherwise 0
  // is passed.
  const int32_t state = BeginPlayback(doc, MenuStateOf(doc).play_state.load() == 0 && UiState(doc).preroll ? KeySmoothFrames() : 0,
                                      [](SceneDoc& d) {
                                        // The pointer is captured by value, so the thread does not
                                        // refer to this callback's stack, which is gone by the
                                        // time it runs.
                                        SceneDoc* p = &d;
                                        // Detached: the thread ends by itself once the play state leaves 1.
                                        return StartThread([p] { PlaybackThread(p); }) != nullptr;
                                      });
  if (state != 0) return state;
  StripTestLog("playback start frame %d speed %g rate %g at %.6f", doc.currentFrame, MenuStateOf(doc).pbrate.load(),
               MenuStateOf(doc).play_rate.load(), Now());
  UpdatePlayButtons(doc);
  return 0;
}

void AfterPlaybackStep(SceneDoc& doc, int32_t frames) {
  NotePlayRate(doc);
  StripTestLog("playback step %d frame %d at %.6f", frames, doc.currentFrame, Now());
}

// Brings the Play and direction buttons in line with the play state and the sign of the rate. Each
// is touched only when something differs, which avoids needless repainting.
void UpdatePlayButtons(SceneDoc& doc) {
  HWND bar = AppControlWindows.playBar;
  if (Butt* play = ButtOf(bar, CMD_PLAY)) {
    // Anything but 0 counts as playing, so the button keeps its stop picture while a stop is still
    // under way.
    const int32_t playing = MenuStateOf(doc).play_state.load() != 0 ? 1 : 0;
    if (!play->states.empty()) {
      const int32_t icon = MenuStateOf(doc).pbrate.load() < 0 ? 9 : 8;
      if (play->states[0].icon != icon) {
        play->states[0].icon = icon;
        // A new direction picture is repainted at once only if it is showing. During playback the
        // stop picture covers it, and it appears when the button returns to state 0.
        if (play->state == 0 && playing == 0) InvalidateRect(play->window, nullptr, FALSE);
      }
    }
    if (play->state != playing) play->SetState(playing);
  }
  if (Butt* dir = ButtOf(bar, CMD_DIRECTION)) {
    const int32_t back = MenuStateOf(doc).pbrate.load() < 0 ? 1 : 0;
    if (dir->state != back) dir->SetState(back);
  }
}

// Gives the transport buttons their pictures, behaviour and tips. With full set, the time-fit,
// fill and direction buttons get their pictures too. Controls missing from the window are passed
// over.
void SetupPlayBar(SceneDoc& doc, HWND window, bool full) {
  (void)doc;
  if (!window) return;
  const IconSheet& t = TransportSheet();
  SetButtIcon(window, CMD_BACK1, t, 4);
  SetButtIcon(window, CMD_FORWARD1, t, 5);
  SetButtIcon(window, CMD_BACK_KEY, t, 6);
  SetButtIcon(window, CMD_FORWARD_KEY, t, 7);
  SetButtIcon(window, CMD_REWIND, t, 2);
  SetButtIcon(window, CMD_TO_END, t, 3);
  // The list holds one picture per state: 8 (play) for state 0 and 10 (stop) for state 1.
  // UpdatePlayButtons later swaps the first one when the direction changes.
  SetButtIcon(window, CMD_PLAY, t, 8, {8, 10});
  if (full) {
    const IconSheet& tool = ToolSheet();
    SetButtIcon(window, CMD_FIT_TIME, tool, 5);
    SetButtIcon(window, CMD_FILL, tool, 6);
    // State 0 shows the forward arrow and state 1 the backward one, matching the state that
    // UpdatePlayButtons sets for a negative rate.
    SetButtIcon(window, CMD_DIRECTION, tool, 1, {1, 0});
  }
  // Play tells of the press itself, so that a press while playing stops at once.
  if (Butt* play = ButtOf(window, CMD_PLAY)) play->notifyPress = 1;
  if (HWND field = GetDlgItem(window, kFrameField); field && IsClass(field, "REdit"))
    if (REdit* e = ControlOf<REdit>(field)) e->commitOnLeave = 1;
  for (const TipEntry* e = kPlayBarTipRows; e->control != 0; ++e) {
    HWND control = GetDlgItem(window, static_cast<int>(e->control));
    if (!control) continue;
    std::string text;
    // A failed lookup or an empty text falls back to the built-in one. The second tip text is
    // always the built-in one, and the key hint is added to both.
    if (LookupUiText(&kPlayBarTips, static_cast<int32_t>(e->control), text) == 0 || text.empty()) text = e->text;
    std::string alt = e->text;
    const std::string key = CommandKeyHint(TipCommand(static_cast<int32_t>(e->control)));
    text += key;
    alt += key;
    AttachTooltip(control, text.c_str(), alt.c_str());
  }
}

// Shows the current frame counted from the active shot's first frame number: frame 9 of a shot
// that starts at 1001 reads 1010. Without a valid active shot the plain frame index is shown.
void ShowPlayBarFrame(SceneDoc& doc) {
  HWND bar = AppControlWindows.playBar;
  HWND field = bar ? GetDlgItem(bar, kFrameField) : nullptr;
  if (!field) return;
  int32_t first = 0;
  if (IsShotRow(doc, doc.activeShot))
    first = ShotFirstFrameNumber(DocShotCacheTable(doc), doc.activeShot);
  char text[32];
  std::snprintf(text, sizeof text, "%d", doc.currentFrame + first);
  char shown[32] = "";
  GetWindowTextA(field, shown, sizeof shown);
  // Written only when the text differs, so an unchanged number causes no flicker and does not
  // disturb the field.
  if (std::string(shown) != text) SetWindowTextA(field, text);
}

// Play pressed while playing stops now, and its release does nothing more
// (announced before only, as it stands).
bool PlayBarOwn(HWND dlg, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  SceneDoc* doc = PanelDoc(dlg);
  // Only the press of Play is taken here; other messages return false and go the host's usual way.
  if (msg != WM_COMMAND || !doc || LOWORD(wparam) != CMD_PLAY || HIWORD(wparam) != BUTT_PRESS) return false;
  CurrentMainListenerHooks().NotifyUiEvent(CMD_PLAY, dlg, UIEV_BEFORE_COMMAND);
  if (MenuStateOf(*doc).play_state.load() == 1) {
    // Marked before the stop is requested, so that the release of this same press does not start
    // playback again. When nothing is playing, the press is left unmarked and the release acts as
    // usual.
    if (Butt* play = ButtOf(dlg, CMD_PLAY)) play->pressConsumed = 1;
    MenuStateOf(*doc).play_state.store(2);
  }
  *result = TRUE;
  return true;
}

// The frame typed in the field.
void FrameTyped(SceneDoc& doc, HWND dlg, int id) {
  if (id != kFrameField) return;
  char text[64] = "";
  GetDlgItemTextA(dlg, id, text, sizeof text);
  char* end = nullptr;
  const long typed = std::strtol(text, &end, 10);
  // If no digits could be read, end still equals text and the current frame stays.
  if (end != text) {
    int32_t first = 0;
    if (IsShotRow(doc, doc.activeShot)) first = ShotFirstFrameNumber(DocShotCacheTable(doc), doc.activeShot);
    // The reverse of ShowPlayBarFrame: 1010 typed in a shot starting at 1001 gives frame 9.
    const long frame = std::clamp<long>(typed - first, INT32_MIN, INT32_MAX);
    SetCurrentFrame(doc, static_cast<int32_t>(frame));
  }
  // Rewrites the field from the document, so an unreadable entry is replaced by the number of the
  // real frame.
  ShowPlayBarFrame(doc);
  RedrawAll(doc, 0);
}

// One row serves the buttons: the control's id is passed on as the command number.
const PanelCommandRow kPlayBarCommands[] = {
    {0, [](SceneDoc& doc, const PanelEvent& e) { DoControlCommand(doc, e.id, 0); }},
};

const PanelHostDef kPlayBarHost = {
    .name = "Play bar",
    .dialog = kPlayBarDialog,
    .announced = kPlayBarPanel,
    .setup =
        [](HWND dlg, SceneDoc* doc) {
          // Must come first, because UpdatePlayButtons and ShowPlayBarFrame find the bar through
          // this shared handle. It is set even without a document.
          AppControlWindows.playBar = dlg;
          if (!doc) return;
          SetupPlayBar(*doc, dlg, true);
          UpdatePlayButtons(*doc);
          ShowPlayBarFrame(*doc);
        },
    .commands = kPlayBarCommands,
    .refreshAfterCommand = false,
    .keyContext = true,
    .edited = FrameTyped,
    .message = PlayBarOwn,
    .closed =
        [](HWND dlg, SceneDoc*) {
          SetWindowLongPtrA(dlg, GWLP_USERDATA, 0);
          // The shared handle is cleared only if it still names this window, so closing an old bar
          // does not unhook a newer one.
          if (AppControlWindows.playBar == dlg) AppControlWindows.playBar = nullptr;
        },
};

INT_PTR CALLBACK PlayBarProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kPlayBarHost, dlg, msg, wparam, lparam);
}

