/*
 * Lets the user set up, run and save texture extraction for the selected meshes from a modeless
 * window. RefreshTexturePanel has TexturePanelState fill a view and writes it into the controls.
 * Command sorts notifications by id into ListCommand and ButtonCommand, which call the view model;
 * RefreshAfter then redraws the main windows and fills the panel again. Spinner changes go through
 * Spinned, which redraws without that refill. Two flags hold refreshes back: g_typing protects a
 * half-typed resolution, and doc.holding protects the spinners during a drag.
 */
#include "tools/texpanel.h"

#include <shellapi.h>

#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/drawnicons.h"
#include "controls/execglue.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/panels.h"
#include "controls/panelset.h"
#include "controls/spinner.h"
#include "scene/doc.h"
#include "uikit/spinval.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/panels/texpanel.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kVucId = IDM_LAUNCH_TEXTURE;
constexpr const char* kCaption = "Zentrovue";

const TipRow kTips[] = {
    {IDC_TXTR_FNAME, "(Set) File name for texturing, read or creation"},
    {IDC_TXTR_CLEAR, "Clear the texture file name"},
    {IDC_TXTR_COMPRESS, "Set compression options for writing the texture"},
    {IDC_TXTR_SAVE, "Save the selected mesh's texture to disk"},
    {IDC_TXTR_SHOW,
     "Show the selected mesh's texture by opening them. Control-click to open the folder containing it."},
    {IDC_TXTR_CREATE, "When set, create the texture by extracting it from the shot"},
    {IDC_TXTR_ENABLE,
     "Enable texture creation from this particular frame (animated). Right-click, shift-right, control-right to "
     "delete keys."},
    {IDC_TXTR_FLIP, "Adjust the relative orientation of the texture on the mesh"},
    {IDC_TXTR_XRESOL, "Horizontal resolution to be created"},
    {IDC_TXTR_YRESOL, "Vertical resolution to be created"},
    {IDC_TXTR_FORMAT, "Image depth to be written when the created texture is stored"},
    {IDC_TXTR_FILTER, "Filter type to use during creation"},
    {IDC_TXTR_LITTEXTURE,
     "The texture will be lit in the perspective window. Typical for applied painted textures, but never for "
     "textures extracted from the scene."},
    {IDC_TXTR_RUN, "Run the texture extraction now on the selected mesh"},
    {IDC_TXTR_RUNALL, "Run texture extraction now for all suitable meshes"},
    {IDC_TXTR_RUNSOLVE, "Run texture extraction after each solve, automatically"},
    {IDC_TXTR_WANTALPHA,
     "Extraction mode: average pixels to reduce noise; average and create alpha channel based on pixel "
     "repeatability; or use best pixel"},
    {IDC_TXTR_TILTSPN,
     "Limit the triangles texture extraction is performed on; at 1.0, only triangles exactly facing the camera "
     "will be processed"},
    {IDC_TXTR_BMODE, "Control whether or not this mesh blocks the texture extraction of OTHER meshes"},
    {IDC_TXTR_GARMASK,
     "Select whether or not this mesh's texture extraction is blocked by all (potentially animated) garbage "
     "splines"},
    {IDC_TXTR_LOWSPN, "Set the RMS error level that corresponds to an alpha of 1.0 (opaque)"},
    {IDC_TXTR_HIGHSPN, "Set the RMS error level that corresponds to an alpha of 0.0 (transparent)"},
    {IDC_TXTR_MIDSPN, "Adjust what happens between the two RMS/alpha limits"},
    {IDC_TXTR_SHOALPHA,
     "When set, only the ALPHA channel will be shown as the texture on each mesh, facilitating painting"},
    {IDC_TXTR_HIDESELECT,
     "When set, selected meshes are no longer shown in red, facilitating painting and evaluating created "
     "textures"},
    {IDC_TXTR_MAKESHAD,
     "Create the shadow texture on a mesh caused by a light, along with corresponding UV coordinates. Select "
     "either light or mesh to start. Use filename controls above then 'Save' to write the result to disk."},
};

// RefreshTexturePanel enables these together when v.n is above 0. Buttons such as Run and Save are
// not listed because the view has a separate flag for each.
const int kNeedSelection[] = {IDC_TXTR_CREATE,  IDC_TXTR_GARMASK, IDC_TXTR_LITTEXTURE, IDC_TXTR_FLIP,
                              IDC_TXTR_WANTALPHA, IDC_TXTR_BMODE, IDC_TXTR_FILTER,     IDC_TXTR_FORMAT,
                              IDC_TXTR_XRESOL,  IDC_TXTR_YRESOL,  IDC_TXTR_ENABLE};

HWND g_window = nullptr;
bool g_typing = false;  // a typed resolution is being applied: keep its text

void Redraw(SceneDoc& doc) { CurrentCarrierHooks().RedrawAll(doc); }
// GetKeyState reports the keys as of the message being handled, so a key let go just after the
// click still counts.
bool CtrlHeld() { return GetKeyState(VK_CONTROL) < 0; }
bool ShiftHeld() { return GetKeyState(VK_SHIFT) < 0; }

// 2 gives the grey state, any other nonzero state a check mark, and 0 an empty box.
void Check3(HWND dlg, int id, int32_t state) {
  const WPARAM want = state == 2 ? BST_INDETERMINATE : state ? BST_CHECKED : BST_UNCHECKED;
  if (static_cast<WPARAM>(SendDlgItemMessageA(dlg, id, BM_GETCHECK, 0, 0)) != want)
    SendDlgItemMessageA(dlg, id, BM_SETCHECK, want, 0);
}
void Row(HWND dlg, int id, int32_t row) {
  if (SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0) != row)
    SendDlgItemMessageA(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}
// A resolution box can show three things. A shared value that is in the list selects its row.
// Values that differ leave the box empty. A shared value outside the list comes with row -1 and is
// written as text: 1000 with row -1 shows "1000". That last case is skipped while g_typing is set,
// because the text in the field is then the user's own.
void ResRow(HWND dlg, int id, bool same, int32_t value, int32_t row) {
  if (row >= 0 || !same) {
    Row(dlg, id, row);
    // Comes after the selection, which would otherwise put a row's text back into the edit field.
    if (!same) PanelSetText(dlg, id, "");
    return;
  }
  if (g_typing) return;
  PanelSetText(dlg, id, std::to_string(value));
}
// When the value is not the same across the selection, the spinner is blanked through noValue and
// keeps the number it had.
void Spin(HWND dlg, int id, const TexSpin& v) {
  PanelSetEnabled(dlg, id, v.enabled);
  Spinner* s = PanelSpinner(dlg, id);
  if (!s) return;
  const int32_t blank = v.same ? 0 : 1;
  const bool mark = s->m.noValue != blank;
  s->m.noValue = blank;
  // Store has to stand first: with mark first, || would skip it whenever the blank state changed,
  // and the new value would be lost. Going from blank to 0.5 sets mark, stores 0.5 and redraws
  // once.
  if (s->m.Store(v.same ? v.value : s->m.value) || mark) RedrawNow(s->window);
}

void Fill(HWND dlg) {
  int32_t n = 0;
  const TexList* lists = TexPanelLists(n);
  for (int32_t i = 0; i < n; ++i) {
    SendDlgItemMessageA(dlg, lists[i].id, CB_RESETCONTENT, 0, 0);
    for (int32_t k = 0; k < lists[i].count; ++k)
      SendDlgItemMessageA(dlg, lists[i].id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lists[i].names[k]));
  }
  // n is used again and now counts the resolutions, which both size lists share.
  const int32_t* res = TexResolutions(n);
  for (int id : {IDC_TXTR_XRESOL, IDC_TXTR_YRESOL}) {
    SendDlgItemMessageA(dlg, id, CB_RESETCONTENT, 0, 0);
    for (int32_t k = 0; k < n; ++k)
      SendDlgItemMessageA(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_string(res[k]).c_str()));
  }
  // Each row gives the lower limit, the starting value and the upper limit: the middle spinner
  // runs from 0 to 10 and starts at 1. Four decimals leave room for the 0.001 step.
  const struct {
    int id;
    double lo, v, hi;
  } spins[] = {{IDC_TXTR_LOWSPN, 0, 0, 1},
               {IDC_TXTR_MIDSPN, 0, 1, 10},
               {IDC_TXTR_HIGHSPN, 0, 1, 100},
               {IDC_TXTR_TILTSPN, 0, 0, 1}};
  for (const auto& s : spins) {
    HWND w = GetDlgItem(dlg, s.id);
    SpinnerSetup(w, SPK_PLAIN, s.lo, s.v, s.hi, 0.001);
    SpinnerSetDecimals(w, 4);
  }
}

void Tell(HWND owner, const char* text, const char* title, UINT icon) {
  MessageBoxA(owner, text, title, MB_OK | icon);
}

// Lists and buttons send their codes in the same field, where one number can mean different
// things, so the id has to decide whether the code is read as a CBN_ or a BUTT_ one.
bool IsListControl(int id) {
  return id == IDC_TXTR_FLIP || id == IDC_TXTR_WANTALPHA || id == IDC_TXTR_BMODE || id == IDC_TXTR_FILTER ||
         id == IDC_TXTR_FORMAT || id == IDC_TXTR_XRESOL || id == IDC_TXTR_YRESOL;
}

void RefreshAfter(SceneDoc& doc, HWND dlg) {
  Redraw(doc);
  // A command may have shown a message box, which runs its own message loop, so the window can be
  // gone by now.
  if (IsWindow(dlg)) RefreshTexturePanel(doc, dlg);
}

// A drop-down list's choice or typed resolution.
void ListCommand(SceneDoc& doc, HWND dlg, int id, int code) {
  if (code == CBN_SELCHANGE) {
    TexListCommand(doc, id, static_cast<int32_t>(SendDlgItemMessageA(dlg, id, CB_GETCURSEL, 0, 0)));
    RefreshAfter(doc, dlg);
  } else if (code == CBN_EDITCHANGE && (id == IDC_TXTR_XRESOL || id == IDC_TXTR_YRESOL)) {
    // Longer text is cut to 63 characters and the closing zero; an empty field gives an empty
    // string.
    char text[64] = "";
    GetDlgItemTextA(dlg, id, text, sizeof text);
    // Stays set through both calls, so that a refresh on the way does not rewrite the field.
    // Typing 1500 passes through 1, 15 and 150, each applied as it stands, and a rewrite at 15
    // could disturb the caret before the number is complete.
    g_typing = true;
    TexResolutionTyped(doc, id, text);
    RefreshAfter(doc, dlg);
    g_typing = false;
  }
}

void CompressCommand(SceneDoc& doc, HWND dlg) {
  std::string ext;
  const TexOptions r = TexOptionsCommand(doc, dlg, ext);
  if (r == TexOptions::NoExtension)
    Tell(dlg,
         "You must set the file name and type to be able to set the compression options for the correct "
         "type.",
         "Texture Panel", 0);
  else if (r == TexOptions::NoSettings)
    Tell(dlg, ("No compression settings for this file type: " + ext).c_str(), "Texture Panel", MB_ICONWARNING);
}

void RunCommand(SceneDoc& doc, HWND dlg) {
  std::string names;
  const TexRun r = TexRunCommand(doc, names);
  // A refusal uses the returned names as the title of its box. After a failure the main windows
  // are redrawn first, since the box holds this code up until it is answered.
  if (r == TexRun::Refused)
    Tell(dlg,
         "Mesh(es) must be set to create a texture, and have texture coordinates for this operation, no "
         "action taken",
         names.c_str(), MB_ICONWARNING);
  else if (r == TexRun::Failed) {
    Redraw(doc);
    Tell(dlg, "One or more mesh texture calculations failed, all aborted", "", MB_ICONWARNING);
  }
}

// A button's command; false when the panel needs no refresh after it.
bool ButtonCommand(SceneDoc& doc, HWND dlg, int id, int code) {
  switch (id) {
    case IDC_TXTR_FNAME:
      if (TexSetFileCommand(doc) == TexSetFile::ReadFailed)
        Tell(AppMainWnd, "Could not read texture file", kCaption, MB_ICONERROR);
      return true;
    case IDC_TXTR_CREATE:
    case IDC_TXTR_GARMASK:
    case IDC_TXTR_LITTEXTURE:
    case IDC_TXTR_RUNSOLVE:
    case IDC_TXTR_SHOALPHA:
    case IDC_TXTR_HIDESELECT: TexToggleCommand(doc, id); return true;
    case IDC_TXTR_ENABLE:
      if (code == BUTT_CLICK) {
        // The click has stepped the button to its new state: 1 enables the frame.
        const Butt* b = PanelButt(dlg, IDC_TXTR_ENABLE);
        TexEnableCommand(doc, b && b->state == 1);
      } else if (code == BUTT_RCLICK) {
        TexEnableDeleteCommand(doc, CtrlHeld(), ShiftHeld());
      }
      return true;
    case IDC_TXTR_CLEAR: TexClearCommand(doc); return true;
    case IDC_TXTR_SAVE: TexSaveCommand(doc); return false;
    case IDC_TXTR_SHOW: {
      const std::string target = TexShowTarget(doc, CtrlHeld());
      if (!target.empty()) ShellExecuteA(AppMainWnd, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
      return false;
    }
    case IDC_TXTR_COMPRESS: CompressCommand(doc, dlg); return true;
    case IDC_TXTR_RUN: RunCommand(doc, dlg); return true;
    case IDC_TXTR_RUNALL: TexRunAllCommand(doc); return true;
    case IDC_TXTR_MAKESHAD: CurrentSolverPanelHooks().PostRunScript(doc, "Shadow Map Maker"); return false;
    default: return false;
  }
}

void Command(SceneDoc& doc, HWND dlg, int id, int code) {
  if (IsListControl(id))
    ListCommand(doc, dlg, id, code);
  else if (ButtonCommand(doc, dlg, id, code))
    RefreshAfter(doc, dlg);
}

void Setup(HWND dlg, SceneDoc*) {
  Fill(dlg);
  // Icon 21 shows the frame off (state 0), icon 20 on (state 1).
  SetButtIcon(dlg, IDC_TXTR_ENABLE, ProgramIconSheet(), 20, {21, 20});
  AttachTipTable(dlg, kTips);
  SetTexturePanelOpen(true);
}

// The hide-selection flag lives in the document's UI state but is tied to this window: load
// restores it, save records it and the closed callback clears it. When GetInt returns false, load
// leaves the flag as it was.
const PanelWindowDef kWindow = {
    .window = &g_window,
    .place = kVucId,
    .load = [](HWND, VucEntry* e, SceneDoc* doc) {
      int32_t hide = 0;
      if (e && doc && e->GetInt("hideSel", hide, 0)) UiState(*doc).SetViewFlag(kViewHideMeshSelection, hide != 0);
    },
    .save = [](HWND, VucEntry* e, SceneDoc*) {
      if (e && AppDoc) e->SetInt("hideSel", UiState(*AppDoc).TestViewFlag(kViewHideMeshSelection) ? 1 : 0);
    },
};

const PanelCommandRow kCommands[] = {
    {0, PanelCommand<Command>},
};

// Just the main windows are redrawn. The spinner already holds the new value, so nothing is
// written back to the panel here.
bool Spinned(SceneDoc& doc, HWND dlg, int id, int flags) {
  Spinner* s = PanelSpinner(dlg, id);
  if (!s) return false;
  TexSpinnerNotify(doc, id, flags, s->m.value);
  Redraw(doc);
  return false;
}

// refreshAfterCommand is off because Command decides: lists refresh in ListCommand, and buttons do
// when ButtonCommand returns true.
const PanelHostDef kHost = {
    .name = "Texture Control",
    .dialog = IDD_TEXTURE,
    .window = &kWindow,
    .setup = Setup,
    .refresh = PanelRefresh<RefreshTexturePanel>,
    .commands = kCommands,
    .refreshAfterCommand = false,
    .keyContext = true,
    .spinner = Spinned,
    .closed = [](HWND, SceneDoc* doc) {
      // The save callback has to run before this, or hideSel would be stored as 0 each time.
      if (doc) UiState(*doc).SetViewFlag(kViewHideMeshSelection, false);
      SetTexturePanelOpen(false);
    },
};

}  // namespace

INT_PTR CALLBACK TexturePanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return PanelHostMessage(kHost, hwnd, msg, wparam, lparam);
}

void RefreshTexturePanel(SceneDoc& doc, HWND dlg) {
  // Null and dead handles are turned away, so a caller need not check first whether the window is
  // open.
  if (!dlg || !IsWindow(dlg)) return;
  TexturePanelView v;
  TexturePanelState(doc, v);
  for (int id : kNeedSelection) PanelSetEnabled(dlg, id, v.n > 0);
  Check3(dlg, IDC_TXTR_CREATE, v.create);
  Check3(dlg, IDC_TXTR_GARMASK, v.garmask);
  Check3(dlg, IDC_TXTR_LITTEXTURE, v.lit);
  Row(dlg, IDC_TXTR_FLIP, v.flip);
  Row(dlg, IDC_TXTR_WANTALPHA, v.mode);
  Row(dlg, IDC_TXTR_BMODE, v.bmode);
  Row(dlg, IDC_TXTR_FILTER, v.filter);
  Row(dlg, IDC_TXTR_FORMAT, v.format);
  ResRow(dlg, IDC_TXTR_XRESOL, v.xresSame, v.xres, v.xresRow);
  ResRow(dlg, IDC_TXTR_YRESOL, v.yresSame, v.yres, v.yresRow);
  // Any negative value becomes -1, while 0 and 1 are the off and on icon states given in Setup.
  if (Butt* b = PanelButt(dlg, IDC_TXTR_ENABLE)) b->SetState(v.enable < 0 ? -1 : v.enable);
  PanelSetEnabled(dlg, IDC_TXTR_RUN, v.runEnabled);
  PanelSetEnabled(dlg, IDC_TXTR_CLEAR, v.clearEnabled);
  PanelSetEnabled(dlg, IDC_TXTR_FNAME, v.setFileEnabled);
  PanelSetEnabled(dlg, IDC_TXTR_COMPRESS, v.optionsEnabled);
  PanelSetEnabled(dlg, IDC_TXTR_SAVE, v.saveEnabled);
  PanelSetEnabled(dlg, IDC_TXTR_SHOW, v.showEnabled);
  PanelSetText(dlg, IDC_TXTR_FNAME, v.fileCaption);
  Check3(dlg, IDC_TXTR_RUNSOLVE, v.runAfterSolve ? 1 : 0);
  Check3(dlg, IDC_TXTR_SHOALPHA, v.alphaOnly ? 1 : 0);
  Check3(dlg, IDC_TXTR_HIDESELECT, v.hideSelection ? 1 : 0);
  // During a drag all four spinners keep their numbers, since the view could overwrite the one
  // being moved. They catch up at the first refresh after holding is back to 0.
  if (!doc.holding) {
    Spin(dlg, IDC_TXTR_TILTSPN, v.tilt);
    Spin(dlg, IDC_TXTR_LOWSPN, v.low);
    Spin(dlg, IDC_TXTR_HIGHSPN, v.high);
    Spin(dlg, IDC_TXTR_MIDSPN, v.mid);
  }
}

HWND TexturePanelWindow() { return g_window && IsWindow(g_window) ? g_window : nullptr; }

void ToggleTexturePanel(SceneDoc& doc) {
  if (HWND w = TexturePanelWindow()) {
    // Sent and not posted, so the close has been handled by the time this returns.
    SendMessageA(w, WM_CLOSE, 0, 0);
    return;
  }
  // WM_INITDIALOG gets doc as its lparam and is handled before CreateDialogParamA returns, so code
  // run from there can't count on this assignment. If creation fails, g_window becomes null and
  // the next toggle tries again.
  g_window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_TEXTURE), AppMainWnd,
                                TexturePanelProc, reinterpret_cast<LPARAM>(&doc));
}

void RegisterTexturePanel() {
  RegisterMenuCommand(IDM_LAUNCH_TEXTURE, [](SceneDoc& doc, int32_t) { ToggleTexturePanel(doc); });
}
