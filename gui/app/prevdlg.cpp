/*
 * Lets the user set up a preview movie for a perspective view in a modal dialog and renders it
 * through an off-screen copy of that view. RunPreviewMovieDialog loads the shot's options into
 * g_settings, makes the copy and runs the dialog; Init fills the controls from those options and
 * OK reads them back in Start. While the movie runs, each WM_PLAYBACK message takes one step of
 * the copy and shows its progress. WM_CLOSE ends the dialog through Finish once nothing is
 * running. Edits reach g_settings only in Start, so leaving without a Start stores the options as
 * they were loaded.
 */
#include "app/prevdlg.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mainwnd.h"
#include "app/winutil.h"
#include "commands/ctlcmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/execglue.h"
#include "controls/filedlg.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/testdoors.h"
#include "controls/guiarea.h"
#include "foundation/str.h"
#include "imageio/movout.h"
#include "commands/cmdids.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "tools/featpanel.h"
#include "uikit/spinval.h"
#include "viewmodel/persp/perburn.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/persp/prevmovie.h"
#include "viewmodel/base/vucache.h"
#include "views/perspect.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int kDialog = 153;
constexpr int kName = 1333, kBrowse = 1334, kClear = 2236, kCompress = 1340, kMode = 1339;
constexpr int kAllItems = 1335, kGrid = 1336, kSquare = 1337, kRgb = 1346, kAlpha = 1570, kDepth = 1347;
constexpr int kShutter = 2353, kPhase = 2354, kBurn = 2352, kBar = 1338, kMonitor = 1341;
constexpr int32_t kProgressBackground = 261, kProgressBar = 262;
constexpr char kCaption[] = "Previewer";

// Pairs of label and pattern, each ended by a NUL. The literal's own closing NUL follows the last
// one and makes the double NUL that ends the list.
constexpr char kFilter[] =
    "MP4 Movie\0*.mp4\0ASF Movie\0*.asf\0AVI Movie\0*.avi\0Bitmap Sequence\0*.bmp\0Cineon Sequence\0*.cin\0"
    "DPX Sequence\0*.dpx\0JPEG Sequence\0*.jpg\0OpenEXR Sequence\0*.exr\0PNG Sequence\0*.png\0"
    "ProRes Movie\0*.mov\0SGI Sequence\0*.sgi\0Targa Sequence\0*.tga\0TIFF Sequence\0*.tif\0WMV Movie\0*.wmv\0";

constexpr TipRow kTips[] = {
    {kBrowse, "Click this button to set the output filename and file type."},
    {kClear, "Clear the filename."},
    {kCompress,
     "Set the compression settings. You must have set the file name and type already, as the file type determines the "
     "applicable settings and their quirks."},
    {kAllItems, "Show all the items in the perspective view, pretty literal WYSIWYG."},
    {kGrid,
     "Include the main perspective-view grid, ie typically the ground plane. Irrelevant if Show All Viewport Items is "
     "checked."},
    {kSquare,
     "If off, the movie is produced with the resolution and pixel aspect of the original shot (as modified by the image "
     "preprocessor). When on, the resolution is adjusted to a 1:1 pixel aspect, which is better for normal preview "
     "playback."},
    {kRgb, "Include the RGB images, should be on normally."},
    {kAlpha,
     "Include the alpha of drawn items, for supported file types  EXR, PNG, SGI, TGA, TIF, ProRes. Turn off "
     "right-click/View/Show Image so the shot imagery doesn't cover the entire image and wipe out the alpha."},
    {kDepth, "Output depth map data for drawn items. OK to have RGB on for EXR, otherwise turn off RGB image data."},
    {kBurn,
     "Whether the frame#, timestamp, or timecode is burned into the preview movie, as configured by the View/Time "
     "Burn-in submenu."},
    {kMode, "Set the amount of anti-aliasing used for renders; more blur will increase render time, of course."},
    {kShutter, "Shutter angle in degrees. Saved in the scene for this specific shot/camera."},
    {kPhase,
     "Shutter phase (starting angle) in degrees. Saved in the scene for this specific shot/camera. Usually should be "
     "kept centered, ie minus half the shutter angle."},
};

// The settings of the run: the last movie's stay for shots without their own.
PreviewOptions g_settings;
// The compression text under edit, kept apart from g_settings so that a change made in Compression
// counts only once Start copies it. Init sets it afresh each time the dialog opens.
std::string g_compression;

// Lives on the stack of RunPreviewMovieDialog for as long as the modal dialog runs. The render
// pointer stays null for a view that is no PerspectWindow or has no GL context, so its users test
// it first.
struct DialogState {
  Perspect* view = nullptr;
  PerspectWindow* render = nullptr;  // the off-screen copy that renders the movie
  int32_t shot = -1;
  HWND tips = nullptr;
  HCURSOR savedCursor = nullptr;
};

// Without a render copy nothing can be running, so Stop and WM_CLOSE then end the dialog at once.
bool Running(const DialogState& st) { return st.render && st.render->previewRunning.load() != 0; }

// Every control but Cancel on or off; the progress bar the other way.
void EnableControls(HWND dlg, bool on) {
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(c);
    // The monitor text is left alone too, since it carries the progress while the rest is
    // disabled.
    if (id == IDCANCEL || id == kMonitor) continue;
    // The comparison flips the sense for the bar: with on false, the bar gives true != false and
    // is enabled, while another control gives false != false and is disabled.
    EnableWindow(c, (id == kBar) != on ? TRUE : FALSE);
  }
}

// Needs a view with a document, which RunPreviewMovieDialog checks before it opens the dialog.
SceneDoc& DocOf(const DialogState& st) { return *st.view->doc; }

// A name longer than 1023 characters is cut to fit the buffer.
std::string NameField(HWND dlg) {
  char text[1024] = "";
  GetDlgItemTextA(dlg, kName, text, sizeof text);
  return text;
}
bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }
void Check(HWND dlg, int id, bool on) { CheckDlgButton(dlg, id, on ? BST_CHECKED : BST_UNCHECKED); }
// Answers 0 when the control has no Spinner behind it.
double SpinnerValue(HWND dlg, int id) {
  Spinner* s = ControlOf<Spinner>(GetDlgItem(dlg, id));
  return s ? s->m.value : 0.0;
}
int Box(HWND dlg, const char* text, const char* caption) {
  return MessageBoxA(dlg, text, caption, MB_OK | MB_ICONEXCLAMATION);
}

// Expects st.shot to be set and g_settings to be loaded for that shot already.
void Init(HWND dlg, DialogState& st) {
  SceneDoc& doc = DocOf(st);
  g_compression = g_settings.compression;
  // A shot without a compression text of its own starts from the one kept in the preferences,
  // which Start writes.
  if (g_compression.empty()) {
    Str c;
    PrefString(PREF_defaultRenderCompression, c, "");
    g_compression = c.Text();
  }
  HWND bar = GetDlgItem(dlg, kBar);
  PlainProgressBar(bar);
  SendMessageA(bar, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(PrefColorRef(kProgressBackground)));
  SendMessageA(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(PrefColorRef(kProgressBar)));
  SendMessageA(bar, PBM_SETRANGE32, 0, 100);
  EnableWindow(bar, FALSE);
  // An empty name is shown as the placeholder text. Browse and Compression recognise that text by
  // its prefix and treat it as no name.
  SetDlgItemTextA(dlg, kName, g_settings.file.empty() ? kPreviewNoName : g_settings.file.c_str());
  // The position in this list is the mode number: the selection below and the CB_GETCURSEL in
  // Start both rely on the order of the labels.
  for (const char* label : kPreviewModeLabels) SendDlgItemMessageA(dlg, kMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
  SendDlgItemMessageA(dlg, kMode, CB_SETCURSEL, static_cast<WPARAM>(g_settings.mode), 0);
  Check(dlg, kAllItems, g_settings.allItems != 0);
  Check(dlg, kGrid, g_settings.grid != 0);
  Check(dlg, kSquare, g_settings.squarePixels != 0);
  Check(dlg, kRgb, g_settings.rgb != 0);
  Check(dlg, kDepth, g_settings.depth != 0);
  Check(dlg, kAlpha, g_settings.alpha != 0);
  // The burn-in choice is a bit of the document's UI state and not one of the preview options, so
  // Start writes it back separately.
  Check(dlg, kBurn, (UiState(doc).burnin_when & BURN_PREVIEW) != 0);
  SpinnerSetup(GetDlgItem(dlg, kShutter), SPK_PLAIN, 0, ShotShutterAngle(doc, st.shot), 360, 1);
  SpinnerSetup(GetDlgItem(dlg, kPhase), SPK_PLAIN, -360, ShotShutterPhase(doc, st.shot), 360, 1);
  st.tips = AttachToolTipRows(dlg, kTips);
  PlaceDialogFromEntry(dlg, VucAttach(IDM_PERSP_PREVIEW_MOVIE, 0, 1, dlg));
}

// Works in a fixed order: read the controls, check them, keep the settings, store the shutter
// values, and only then start the renderer. Where it stops decides what is kept.
void Start(HWND dlg, DialogState& st) {
  SceneDoc& doc = DocOf(st);
  HWND start = GetDlgItem(dlg, IDOK);
  // Disabled first so that a second press cannot start again. Each early return enables it again,
  // and a failed start does so through EnableControls.
  EnableWindow(start, FALSE);
  const std::string name = NameField(dlg);
  // Starting from a copy of the loaded options keeps the value of any field not set below.
  PreviewOptions o = g_settings;
  o.file = name;
  o.mode = static_cast<int32_t>(SendDlgItemMessageA(dlg, kMode, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL answers -1 when nothing is selected, which becomes mode 0 here.
  if (o.mode < 0 || o.mode > 7) o.mode = 0;
  o.allItems = Checked(dlg, kAllItems), o.grid = Checked(dlg, kGrid), o.squarePixels = Checked(dlg, kSquare);
  o.rgb = Checked(dlg, kRgb), o.depth = Checked(dlg, kDepth), o.alpha = Checked(dlg, kAlpha);
  o.compression = g_compression;
  st.view->RefreshClientSize();
  const PreviewStartCheck check =
      CheckPreviewStart(name, o, &doc, st.view->width, st.view->height, st.view->pixelAspect);
  // A missing name is the one failure that leaves g_settings, the burn-in bit and the preference
  // untouched.
  if (check == PREVIEW_START_NO_NAME) {
    Box(dlg, PreviewStartMessage(check), kCaption);
    EnableWindow(start, TRUE);
    return;
  }
  // From here on the choices last even if the movie does not start, because RunPreviewMovieDialog
  // stores g_settings whatever way the dialog ends.
  g_settings = o;
  if (Checked(dlg, kBurn))
    UiState(doc).burnin_when |= BURN_PREVIEW;
  else
    UiState(doc).burnin_when &= ~BURN_PREVIEW;
  // An empty text is not written, so it cannot wipe out the default kept from an earlier movie.
  if (PrefInt(PREF_perKeepLast) != 0 && !o.compression.empty())
    SetPrefString(PREF_defaultRenderCompression, o.compression.c_str());
  if (check != PREVIEW_START_OK) {
    Box(dlg, PreviewStartMessage(check), kCaption);
    EnableWindow(start, TRUE);
    return;
  }
  // The shutter values belong to the shot and may show elsewhere, so the views, panels and lists
  // are refreshed when the store reports true.
  if (StorePreviewShutter(doc, st.shot, SpinnerValue(dlg, kShutter), SpinnerValue(dlg, kPhase))) {
    CurrentCarrierHooks().RedrawAll(doc);
    CurrentControlHooks().RefreshPanels(doc);
    CurrentControlHooks().RefreshListWindows(doc);
  }
  // Tested after the stores above, so the settings and shutter values are kept even for a view
  // that cannot render.
  if (!st.render) {
    Box(dlg, "This view has no OpenGL context to render the movie with.", kCaption);
    EnableWindow(start, TRUE);
    return;
  }
  // The settings must not change under a running movie. Cancel stays enabled as the way to stop
  // it.
  EnableControls(dlg, false);
  // The earlier cursor is held in the state because a successful start returns with the movie
  // still running; Closed puts it back at the end.
  st.savedCursor = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  SetDlgItemTextA(dlg, kMonitor, "");
  std::string why;
  if (!st.render->StartPreviewMovie(o, dlg, why)) {
    EnableControls(dlg, true);
    if (st.savedCursor) SetCursor(st.savedCursor);
    // Cleared so that Closed does not set the cursor a second time.
    st.savedCursor = nullptr;
    const std::string text = "The preview movie did not start: " + why;
    SetDlgItemTextA(dlg, kMonitor, text.c_str());
    Box(dlg, text.c_str(), kCaption);
  }
}

// "Frame N (P%)" of the frame being written; the bar at the rounded percent.
void ShowProgress(HWND dlg, const PerspectWindow& r) {
  char text[96];
  // With outFrame 4, outFrameBase 1 and outPercent 12.5 the text is "Frame 5 (12.5%)", and the bar
  // goes to 13.
  std::snprintf(text, sizeof text, "Frame %d (%.1f%%)", r.outFrame + r.outFrameBase, r.outPercent);
  SetDlgItemTextA(dlg, kMonitor, text);
  SendDlgItemMessageA(dlg, kBar, PBM_SETPOS, static_cast<WPARAM>(std::lround(r.outPercent)), 0);
}

// The movie ended (or never ran): its writer closed, a movie file opened.
void Finish(HWND dlg, DialogState& st) {
  PerspectWindow* r = st.render;
  // No open writer means there is nothing to end, report or play, and the dialog just closes.
  if (r && r->movieOut) {
    // Comes before the two tests below, which read the error and the file name as they stand once
    // the movie has ended.
    r->EndPreviewMovie();
    if (!r->movieError.empty()) Box(dlg, ("Preview movie: " + r->movieError).c_str(), kCaption);
    // The shell opening is left out only when the test doors are open and the variable is set; the
    // variable alone changes nothing.
    if (!r->finishedMovie.empty() && !(TestDoorsOpen() && std::getenv("ZENTROVUE_TEST_NO_SHELL_OPEN"))) {
      const std::string dos = WindowsPathOf(r->finishedMovie.c_str());
      ShellExecuteA(AppMainWnd, "open", dos.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  }
  // IDOK is given for a failed or stopped movie as well; RunPreviewMovieDialog does not look at
  // the answer.
  EndModalDialog(dlg, IDOK);
}

// Offers a name made from the scene's when the field holds the placeholder, otherwise the name
// already there. The writer for the chosen extension then decides whether the sequence note is
// shown.
void Browse(HWND dlg) {
  std::string name = NameField(dlg);
  Str path;
  if (name.rfind(kPreviewNoName, 0) == 0) {
    // Relies on the window's user data holding the DialogState of this dialog.
    const SceneDoc* doc = reinterpret_cast<DialogState*>(GetWindowLongPtrA(dlg, GWLP_USERDATA))->view->doc;
    std::string base = doc && doc->file_name.Len() ? doc->file_name.Text() : "Unnamed";
    const size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    const Str ext = OutputExtensionOf(base.c_str());
    // The extra 1 takes off the dot: "beach.sni" has 9 characters and an extension of 3, so 5
    // remain, "beach". With a default extension of "mp4" the suggestion becomes "beach.mp4".
    if (ext.Len() > 0) base.resize(base.size() - static_cast<size_t>(ext.Len()) - 1);
    Str def;
    PrefString(PREF_defaultRenderExt, def, "");
    if (def.Len() > 0) base += std::string(".") + def.Text();
    path.Assign(base.c_str());
  } else {
    path.Assign(name.c_str());
  }
  // Leaving the file dialog without a name keeps the field and the preferences as they were.
  if (!AskFileName(true, path, 260, kFilter, "Select Preview Output File Name", dlg, 6)) return;
  SetDlgItemTextA(dlg, kName, path.Text());
  const Str ext = OutputExtensionOf(path.Text());
  // The writer is created only to ask whether it writes a single file, and is deleted below. An
  // extension without a writer skips the note.
  if (BaseMovieOutput* w = CreateMovieOutput(ext.Text())) {
    std::string stem = path.Text();
    if (ext.Len() > 0) stem.resize(stem.size() - static_cast<size_t>(ext.Len()) - 1);
    // For a sequence type, "shot.dpx" brings up the note and "shot0001.dpx" does not. The name is
    // kept either way. The cast matters because isdigit is undefined for negative char values.
    if (!w->IsSingleFile() && (stem.empty() || !std::isdigit(static_cast<unsigned char>(stem.back()))))
      MessageBoxA(dlg,
                  "Note: sequence file names should end with \rthe starting sequence number, including the\rdesired "
                  "number of zeroes.",
                  "Save Sequence", MB_OK | MB_ICONINFORMATION);
    delete w;
  }
  // The extension kept here is the one Browse adds to its next suggested name.
  if (PrefInt(PREF_perKeepLast) != 0 && ext.Len() > 0) SetPrefString(PREF_defaultRenderExt, ext.Text());
}

// The extension of the name picks the writer, and the writer brings its own settings dialog, hence
// the need for a name first.
void Compression(HWND dlg) {
  const std::string name = NameField(dlg);
  if (name.rfind(kPreviewNoName, 0) == 0) {
    Box(dlg, "You must set the file name and type to be able to set the compression options for the correct type.",
        "Preview Movie");
    return;
  }
  BaseMovieOutput* w = CreateMovieOutput(OutputExtensionOf(name.c_str()).Text());
  if (!w) return;
  if (w->HasSettings()) {
    Str s;
    s.Assign(g_compression.c_str());
    // The writer edits the copy in s, so g_compression changes only when EditSettings reports
    // true.
    if (w->EditSettings(dlg, s)) g_compression = s.Text();
  } else {
    Box(dlg, "This file type does not have any compression settings.", "Preview Movie");
  }
  delete w;
}

// OK starts the movie.
bool StartMovie(HWND hwnd, DialogState& st) {
  Start(hwnd, st);
  // False keeps the dialog open while the movie renders; a later WM_CLOSE closes it through
  // Finish.
  return false;
}

// The movie stops at the next frame and closes the dialog.
bool Stop(HWND, DialogState& st) {
  // With no movie under way, true lets the dialog close at once.
  if (!Running(st)) return true;
  // Only raises a flag for the renderer. The dialog has to stay, as the render copy is still at
  // work and reports to this window.
  st.render->outCancel.store(1);
  return false;
}

bool Message(HWND hwnd, DialogState& st, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  *result = TRUE;
  switch (msg) {
    case WM_COMMAND: {
      // A button's right click, press and double click are no commands.
      const int code = HIWORD(wparam);
      // Answering true takes these notifications as handled, so they do not reach the command
      // table; a plain click goes on to it.
      return code == BUTT_RCLICK || code == BUTT_PRESS || code == BUTT_DBLCLICK;
    }
    case WM_SPINNER_NOTIFY: return true;  // the values are read at Start
    case WM_PLAYBACK:
      if (st.render && st.render->PreviewMovieStep()) ShowProgress(hwnd, *st.render);
      return true;
    case WM_CLOSE:
      // A close request during a movie is swallowed. Finish may run only when previewRunning is
      // back at zero, since it ends the movie's writer.
      if (!Running(st)) Finish(hwnd, st);
      return true;
    case WM_SAVE_VIEW_STATE: VucSaveWindow(hwnd); return true;
    default: return false;
  }
}

// Runs for every way out of the dialog, so the tooltip window and the cursor are put right here
// and not in Finish.
void Closed(HWND hwnd, DialogState& st) {
  VucDetach(hwnd);
  if (st.tips) DestroyWindow(st.tips);
  st.tips = nullptr;
  if (st.savedCursor) SetCursor(st.savedCursor);
  st.savedCursor = nullptr;
}

void BrowseName(HWND hwnd, DialogState&, const PanelEvent&) { Browse(hwnd); }
// Writes the placeholder rather than an empty text, so that Browse and Compression see that no
// name is set.
void ClearName(HWND hwnd, DialogState&, const PanelEvent&) { SetDlgItemTextA(hwnd, kName, kPreviewNoName); }
void CompressionSettings(HWND hwnd, DialogState&, const PanelEvent&) { Compression(hwnd); }

// The row with id 0 ends the table.
constexpr ModalCommandRow kCommands[] = {
    {kBrowse, ModalFn<BrowseName>}, {kClear, ModalFn<ClearName>}, {kCompress, ModalFn<CompressionSettings>}, {0, nullptr}};

const ModalHostDef kHost = {
    .name = "Preview Movie Settings",
    .dialog = kDialog,
    .setup = ModalFn<Init>,
    .commands = kCommands,
    .ok = ModalFn<StartMovie>,
    .cancel = ModalFn<Stop>,
    .message = ModalFn<Message>,
    .closed = ModalFn<Closed>,
};

}  // namespace

bool RunPreviewMovieDialog(Perspect& view) {
  if (!view.doc) return false;
  SceneDoc& doc = *view.doc;
  DialogState st;
  st.view = &view;
  st.shot = PreviewShotOf(doc, view.lockObj);
  LoadPreviewOptions(doc, st.shot, g_settings);
  if (view.hwnd) SendMessageA(static_cast<HWND>(view.hwnd), WM_SAVE_VIEW_STATE, 0, 0);
  auto* window = dynamic_cast<PerspectWindow*>(&view);
  // A view without a GL context leaves st.render null; the dialog still opens, and Start reports
  // it after keeping the settings.
  if (window && window->glContext) st.render = PerspectWindow::MakePreviewCopy(*window);
  RunModalDialog(kHost, AppMainWnd, &st);
  // Must follow the modal run, because the dialog's handlers use the copy until it closes. It is
  // called with null too when no copy was made.
  PerspectWindow::DiscardPreviewCopy(st.render);
  if (window) window->surface.Begin();
  if (StorePreviewOptions(doc, st.shot, g_settings)) CurrentCarrierHooks().RedrawAll(doc);
  // True says that the view had a document, not that a movie was written.
  return true;
}
