#include "controls/gui.h"

#include "app/prefsdlg.h"

#include <commctrl.h>
#include <shlobj.h>
#undef MessageBox

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/mainhooks.h"
#include "app/winutil.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/filedlg.h"
#include "controls/guiarea.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "controls/textctl.h"
#include "foundation/folders.h"
#include "foundation/threads.h"
#include "prefs/colors.h"
#include "prefs/prefdesc.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "shots/shotopen.h"
#include "uikit/areavals.h"
#include "commands/menucmd.h"
#include "viewmodel/panels/prefsdlg.h"
#include "viewmodel/panels/prefsteps.h"
#include "viewmodel/base/uistate.h"

namespace {

enum : int {
  IDC_PR_SAVE = 2332,
  IDC_PR_SEARCHTEXT = 2297,
  IDC_PR_SEARCH = 2298,
  IDC_PR_COLORS = 1117,
  IDC_PR_SWATCH = 1119,
  IDC_PR_PLATE = 1138,
  IDC_PR_UNITS = 1436,
  IDC_PR_SOUND = 1650,
  IDC_PR_EXPORT = 1189,
  IDC_PR_LANGUAGE = 2343,
  IDC_PR_TTMENUS = 2344,
  IDC_PR_TTSCRIPTS = 2347,
  IDC_PR_TTDIALOGS = 2350,
  IDC_PR_FOLDERTYPE = 1124,
  IDC_PR_FOLDERSET = 1292,
  IDC_PR_FOLDERCLEAR = 1758,
  IDC_PR_FOLDERNAME = 1293,
  IDC_PR_GROUPS = 2112,
  IDC_PR_PGUP = 2113,
  IDC_PR_PGDN = 2114,
};

PrefsDialogHooks g_defaultHooks;
PrefsDialogHooks* g_hooks = &g_defaultHooks;

// Kept between openings.
int g_left = 0, g_top = 0;
int32_t g_topRow = 0;
int32_t g_colorRow = 0;
int32_t g_matchAtOpen = 0;
bool g_calibrate = false;

const TipRow kPrefsTipTable[] = {
    {IDC_PR_GROUPS, "Jump to the selected group of preferences"},
    {IDC_PR_PGUP, "Page up (earlier) in the list of preferences"},
    {IDC_PR_PGDN, "Page down (later) in the list of preferences"},
    {IDC_PR_COLORS, "Select a user interface color to be changed with the swatch at right"},
    {IDC_PR_SWATCH,
     "Change the color of the item selected on the list at left. Right-click to reset that color to default, "
     "shift-right to reset all colors to defaults."},
    {IDC_PR_PLATE, "Used as a default when opening new shots. Override during shot setup."},
    {IDC_PR_UNITS, "Select inches or millimeters for the units of the sensor (back plate) width"},
    {IDC_PR_EXPORT, "Default export type."},
    {IDC_PR_FOLDERTYPE,
     "Different types of files which can go into a specific folder by default. Folder is named below if present"},
    {IDC_PR_FOLDERSET, "Set the folder for this type of file"},
    {IDC_PR_FOLDERCLEAR, "Clear the preset folder, don't force them somewhere"},
    {IDC_PR_FOLDERNAME, "Shows the preset folder for this type of file"},
    {IDC_PR_SOUND, "Name of the sound played on completion. Click to change sounds."},
    {IDC_PR_SEARCH,
     "Look for the given text in the names and descriptions of the preferences, positioning the next one "
     "containing this text at the top of the listing."},
    {IDC_PR_SAVE,
     "Start the 'Preferences as Scripts' exporter, so you can save a script to load matching preferences on a "
     "different machine. Copies of your other configuration files may also be placed into the exported script."},
    {IDC_PR_LANGUAGE,
     "Language of the machine-translated tooltips; English shows the original texts. Takes effect when Zentrovue "
     "starts."},
    {IDC_PR_TTMENUS, "Translate the menus into the tooltip language as well. Takes effect when Zentrovue starts."},
    {IDC_PR_TTSCRIPTS,
     "Translate the names of scripts in the menus into the tooltip language. Takes effect when Zentrovue starts."},
    {IDC_PR_TTDIALOGS,
     "Translate the texts of dialogs and panels into the tooltip language. Takes effect when Zentrovue starts."},
};

struct PrefsState {
  HWND dlg = nullptr;
  GUIArea* area = nullptr;
  std::vector<int32_t> groups;
  std::vector<int32_t> colorRows;  // list position -> colour table row
  HWND tip = nullptr;
};

void RedrawViews() {
  if (AppDoc) CurrentMenuHooks().RedrawAll(*AppDoc);
}

std::string WindowText(HWND w) {
  const int n = GetWindowTextLengthA(w);
  std::vector<char> buf(static_cast<size_t>(n) + 2);
  GetWindowTextA(w, buf.data(), n + 1);
  return buf.data();
}

std::string PrefText(int32_t id) {
  Str s;
  PrefString(id, s);
  return s.Text();
}

void ShowFolder(HWND dlg) {
  const LRESULT k = SendDlgItemMessageA(dlg, IDC_PR_FOLDERTYPE, CB_GETCURSEL, 0, 0);
  const std::string path = k >= 0 ? PrefFolderText(static_cast<int32_t>(k)) : "";
  SetDlgItemTextA(dlg, IDC_PR_FOLDERNAME, path.empty() ? "" : path.c_str());
}

int32_t SelectedColorRow(PrefsState& st) {
  const LRESULT pos = SendDlgItemMessageA(st.dlg, IDC_PR_COLORS, CB_GETCURSEL, 0, 0);
  if (pos < 0 || static_cast<size_t>(pos) >= st.colorRows.size()) return -1;
  return st.colorRows[static_cast<size_t>(pos)];
}

const PrefColorDef& ColorDef(int32_t row) {
  int32_t n = 0;
  return PrefColorDefs(n)[row];
}

void ShowSwatch(PrefsState& st) {
  const int32_t row = SelectedColorRow(st);
  if (row < 0) return;
  if (auto* sw = ControlOf<Swatch>(GetDlgItem(st.dlg, IDC_PR_SWATCH))) {
    sw->colour = static_cast<COLORREF>(PrefColor(ColorDef(row).index));
    RedrawNow(sw->window);
  }
}

void FillColors(PrefsState& st) {
  HWND box = GetDlgItem(st.dlg, IDC_PR_COLORS);
  SendMessageA(box, CB_RESETCONTENT, 0, 0);
  int32_t n = 0;
  const PrefColorDef* defs = PrefColorDefs(n);
  std::vector<int32_t> order(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return std::strcmp(defs[a].label, defs[b].label) < 0; });
  st.colorRows = order;
  for (int32_t row : order) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(defs[row].label));
  const auto it = std::find(order.begin(), order.end(), g_colorRow);
  SendMessageA(box, CB_SETCURSEL, it == order.end() ? 0 : static_cast<WPARAM>(it - order.begin()), 0);
}

void SelectGroupOf(PrefsState& st, int32_t row) {
  SendDlgItemMessageA(st.dlg, IDC_PR_GROUPS, CB_SETCURSEL, static_cast<WPARAM>(PrefGroupOf(st.groups, row)), 0);
}

void ScrollArea(PrefsState& st, int32_t top) {
  if (!st.area) return;
  st.area->ScrollTo(std::clamp(top, 0, std::max(st.area->Count() - 1, 0)));
  SelectGroupOf(st, st.area->firstVisible);
}

double SpinnerValueOf(HWND spinner) {
  auto* s = ControlOf<Spinner>(spinner);
  return s ? s->m.value : 0;
}

void Search(PrefsState& st, bool backwards) {
  if (!st.area) return;
  const std::string text = WindowText(GetDlgItem(st.dlg, IDC_PR_SEARCHTEXT));
  const int32_t row = SearchPrefRows(*st.area, st.area->firstVisible, text, backwards);
  if (row >= 0) ScrollArea(st, row);
}

void FillExporters(HWND dlg, const std::string& current) {
  HWND exp = GetDlgItem(dlg, IDC_PR_EXPORT);
  for (const std::string& n : g_hooks->ExporterNames())
    SendMessageA(exp, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  SendMessageA(exp, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("None"));
  LRESULT pos =
      SendMessageA(exp, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(current.c_str()));
  if (pos < 0 || current.empty())
    pos = SendMessageA(exp, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("None"));
  SendMessageA(exp, CB_SETCURSEL, static_cast<WPARAM>(pos), 0);
}

void ShowLanguage(HWND dlg, const PrefsDialogValues& v) {
  HWND lang = GetDlgItem(dlg, IDC_PR_LANGUAGE);
  SendMessageA(lang, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("English"));
  const std::vector<std::string> langs = g_hooks->TooltipLanguages();
  for (const std::string& n : langs) SendMessageA(lang, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  int32_t langSel = 0;
  for (size_t i = 0; i < langs.size(); ++i)
    if (strcasecmp(langs[i].c_str(), v.language.c_str()) == 0) langSel = static_cast<int32_t>(i) + 1;
  SendMessageA(lang, CB_SETCURSEL, static_cast<WPARAM>(langSel), 0);
  CheckDlgButton(dlg, IDC_PR_TTMENUS, v.menus ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dlg, IDC_PR_TTSCRIPTS, v.scripts ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dlg, IDC_PR_TTDIALOGS, v.dialogs ? BST_CHECKED : BST_UNCHECKED);
}

// The settings rows, their group list, and the rows and buttons of
// subsystems that are not there disabled.
void SetUpArea(PrefsState& st) {
  HWND dlg = st.dlg;
  st.area = GetGUIArea(dlg);
  if (st.area) {
    st.area->doc = AppPrefs;
    st.area->SetIndexMap(nullptr, 0);
    st.area->AddDefs(prefsGUI, kPrefsGUIRows);
    st.area->CreateControls();
    st.area->Refresh(-1);
    st.groups = PrefGroupStarts(*st.area);
    HWND groups = GetDlgItem(dlg, IDC_PR_GROUPS);
    for (int32_t g : st.groups) {
      const std::string& cat = st.area->items[static_cast<size_t>(g)]->category;
      SendMessageA(groups, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(cat.c_str()));
    }
    ScrollArea(st, g_topRow);
  }
  EnableWindow(GetDlgItem(dlg, IDC_PR_SAVE), g_hooks->CanExportPrefs());
  if (st.area)
    for (GuiItem* it : st.area->items)
      if (it->code == DC_BUTTON || it->code == DC_BUTTON_TEXT) {
        const int32_t code = std::atoi(it->choices.c_str());
        if (!g_hooks->ServesButton(code) && it->controlWindow)
          EnableWindow(static_cast<HWND>(it->controlWindow), FALSE);
      }
}

void AddTips(PrefsState& st) {
  HWND dlg = st.dlg;
  st.tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, dlg, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!st.tip) return;
  SendMessageA(st.tip, TTM_SETMAXTIPWIDTH, 0, 400);
  for (const TipRow& t : kPrefsTipTable) {
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = dlg;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dlg, t.id));
    ti.lpszText = const_cast<char*>(t.text);
    if (ti.uId) SendMessageA(st.tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
  }
}

void OnInit(PrefsState& st) {
  HWND dlg = st.dlg;
  g_calibrate = false;

  FillColors(st);
  if (auto* sw = ControlOf<Swatch>(GetDlgItem(dlg, IDC_PR_SWATCH))) sw->owner = AppMainWnd;
  ShowSwatch(st);

  const PrefsDialogValues values = PrefsDialogValuesOf();
  FillExporters(dlg, values.exporter);
  SpinnerSetup(GetDlgItem(dlg, IDC_PR_PLATE), 0, 0.01, values.plate, 5000, 0.01);
  if (auto* units = ControlOf<Butt>(GetDlgItem(dlg, IDC_PR_UNITS))) {
    units->ClearStates();
    units->AddStateText("mm");
    units->AddStateText("in");
    units->SetState(SensorUnitIsInches(PrefDouble(PREF_MMorIN, 1.0)) ? 1 : 0);
  }

  HWND folders = GetDlgItem(dlg, IDC_PR_FOLDERTYPE);
  for (const std::string& n : FolderPresetNames)
    SendMessageA(folders, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
  SendMessageA(folders, CB_SETCURSEL, 2, 0);
  ShowFolder(dlg);

  SetDlgItemTextA(dlg, IDC_PR_SOUND, SoundButtonText(PrefText(PREF_doneSound)).c_str());
  ShowLanguage(dlg, values);
  SetUpArea(st);

  if (g_left != 0 || g_top != 0) SetWindowPos(dlg, nullptr, g_left, g_top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  BeginPrefsDialog(*AppPrefs);
  AddTips(st);
}

void OnOk(PrefsState& st) {
  HWND dlg = st.dlg;
  if (GetFocus() == GetDlgItem(dlg, IDC_PR_SEARCHTEXT)) {
    Search(st, false);
    return;
  }
  ZV_ASSERT_TEXT(AppPrefs->holding == 0, "no open unit at OK");
  const int32_t row = SelectedColorRow(st);
  if (row >= 0) g_colorRow = row;

  PrefsDialogValues values;
  values.plate = SpinnerValueOf(GetDlgItem(dlg, IDC_PR_PLATE));
  values.exporter = ComboSelText(dlg, IDC_PR_EXPORT);
  values.language = LanguagePrefText(ComboSelText(dlg, IDC_PR_LANGUAGE));
  values.menus = IsDlgButtonChecked(dlg, IDC_PR_TTMENUS) == BST_CHECKED;
  values.scripts = IsDlgButtonChecked(dlg, IDC_PR_TTSCRIPTS) == BST_CHECKED;
  values.dialogs = IsDlgButtonChecked(dlg, IDC_PR_TTDIALOGS) == BST_CHECKED;
  if (AcceptPrefsDialog(*AppPrefs, values))
    MessageBoxA(dlg, "Language changes will not take effect until the next time Zentrovue starts. ", "Zentrovue",
                MB_OK | MB_ICONINFORMATION);

  if (SceneDoc* doc = AppDoc) {
    UiState(*doc).gl_camera_view = PrefInt(PREF_oglcam);
    UiState(*doc).gl_viewport = PrefInt(PREF_OGLVPT);
    UiState(*doc).sw_mesh_render = PrefInt(PREF_swRender);
    UiState(*doc).SetViewFlag(VIEW_SHADOWS, PrefInt(PREF_shadowena) != 0);
    UiState(*doc).SetViewFlag(VIEW_TRAILS, PrefInt(PREF_showtrails) != 0);
    if ((PrefInt(PREF_diskCacheIs8Bit) != 0) != (DiskCacheIs8Bit.load() != 0)) {
      DiskCacheIs8Bit = PrefInt(PREF_diskCacheIs8Bit);
      g_hooks->ReloadShotCaches();
      RedrawViews();
    }
    const int32_t match = PrefInt(PREF_matchFNO);
    const int32_t shot = doc->activeShot;
    if (match != g_matchAtOpen && ShotMatchFramesDiffer(*doc, shot, match) &&
        MessageBoxA(AppMainWnd ? AppMainWnd : dlg,
                    "The Match Frame Numbers setting is different than this shot's setting. Update the scene to "
                    "match?",
                    "Update the current scene's Match Frames setting?", MB_YESNO | MB_ICONQUESTION) == IDYES) {
      SetShotMatchFrames(*doc, shot, match);
      RedrawViews();
    }
  }

  const int32_t dpiBefore = HighDpiMode.load();
  MemoryPrefDefaults();
  if (HighDpiMode.load() != dpiBefore)
    MessageBoxA(dlg, "Restart Zentrovue for full effect. Note that all monitors will have the same DPI mode setting.",
                "Zentrovue", MB_OK | MB_ICONINFORMATION);
  if (!SavePrefsFile()) {
    const std::string text = "The preferences could not be written to " + PrefsFilePath +
                             ". They stay in effect until Zentrovue closes.";
    MessageBoxA(dlg, text.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING);
  }
  if (g_calibrate && AppDoc) g_hooks->RunSolverCalibration();
  EndModalDialog(dlg, IDOK);
}

void BlinkColor(PrefsState& st) {
  const int32_t row = SelectedColorRow(st);
  if (row < 0) return;
  if (AppDoc) {
    const int32_t index = ColorDef(row).index;
    for (int32_t c : {0xFFFFFF, 0x000000, 0xFFFFFF}) {
      ShowPrefColorTrial(*AppPrefs, index, c, RedrawViews);
      Sleep(250);
    }
    ResetPrefColor(index);
    Sleep(250);
    RedrawViews();
  }
  ShowSwatch(st);
}

void OnSwatch(PrefsState& st, int code) {
  const int32_t row = SelectedColorRow(st);
  if (row < 0) return;
  const PrefColorDef& def = ColorDef(row);
  if (code == 0) {
    auto* sw = ControlOf<Swatch>(GetDlgItem(st.dlg, IDC_PR_SWATCH));
    if (!sw) return;
    SetPrefColorStep(*AppPrefs, def.index, static_cast<int32_t>(sw->colour));
  } else if (GetKeyState(VK_SHIFT) < 0) {
    ResetAllPrefColorsStep(*AppPrefs);
    ShowSwatch(st);
  } else {
    ResetPrefColorStep(*AppPrefs, def);
    ShowSwatch(st);
  }
  RedrawWindow(st.dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  if (AppDoc)
    RedrawViews();
  else if (AppMainWnd)
    RedrawWindow(AppMainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void SetFolder(PrefsState& st, bool clear) {
  const LRESULT k = SendDlgItemMessageA(st.dlg, IDC_PR_FOLDERTYPE, CB_GETCURSEL, 0, 0);
  if (k < 0) return;
  std::string folder;
  if (!clear && !BrowseForFolder(st.dlg, folder)) return;
  if (clear)
    ClearPrefFolderStep(*AppPrefs, static_cast<int32_t>(k));
  else
    SetPrefFolderStep(*AppPrefs, static_cast<int32_t>(k), folder);
  ShowFolder(st.dlg);
}

void OnUnits(PrefsState& st) {
  auto* units = ControlOf<Butt>(GetDlgItem(st.dlg, IDC_PR_UNITS));
  if (!units) return;
  const double oldScale = PrefDouble(PREF_MMorIN, 1.0);
  const double newScale = SensorUnitScale(units->state == 1);
  SetSensorUnitScaleStep(*AppPrefs, newScale);
  HWND spin = GetDlgItem(st.dlg, IDC_PR_PLATE);
  SpinnerStore(spin, RescaleSpinnerValue(SpinnerValueOf(spin), oldScale, newScale, 0.01, 5000, false));
  RedrawNow(spin);
}

void OnSound(PrefsState& st) {
  const std::string stored = PrefText(PREF_doneSound);
  Str path;
  path.Assign(SoundDialogStart(stored, ProgramFolder ? ProgramFolder : "").c_str());
  if (!AskFileName(false, path, 32768, "Sound Files|*.wav", "Calculation-complete sound file", st.dlg, -1)) return;
  SetPrefString(PREF_doneSound, path.Text());  // kept by Cancel
  SetDlgItemTextA(st.dlg, IDC_PR_SOUND, SoundButtonText(path.Text()).c_str());
}

void OnAreaButton(PrefsState& st, int32_t code) {
  if (code == 4) {
    if (!AppDoc || !g_hooks->ServesButton(4)) return;
    const char* text =
        AppDoc->changed
            ? "Calibration will begin as soon as you close the overall Preferences Settings dialog. You'll be asked "
              "to save your file before then; we recommend doing that."
            : "Calibration will begin as soon as you close the overall Preferences Settings dialog. ";
    if (MessageBoxA(st.dlg, text, "Zentrovue", MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) g_calibrate = true;
    return;
  }
  if (g_hooks->ServesButton(code)) {
    g_hooks->AreaButton(st.dlg, code);
    if (st.area) st.area->Refresh(-1);
  }
}

// The settings area's commands first, then the dialog's own.
void OnCommand(HWND dlg, PrefsState& st, const PanelEvent& e) {
  const int id = e.id, code = e.code;
  if (st.area && st.area->OnCommand(MAKEWPARAM(id, code))) {
    RedrawViews();
    return;
  }
  switch (id) {
    case IDOK:
      OnOk(st);
      break;
    case IDCANCEL:
      CancelPrefsDialog(*AppPrefs);
      EndModalDialog(dlg, IDCANCEL);
      break;
    case IDC_PR_COLORS:
      if (code == CBN_SELCHANGE) BlinkColor(st);
      break;
    case IDC_PR_SWATCH:
      OnSwatch(st, code);
      break;
    case IDC_PR_FOLDERTYPE:
      if (code == CBN_SELCHANGE) ShowFolder(dlg);
      break;
    case IDC_PR_FOLDERSET:
      SetFolder(st, false);
      break;
    case IDC_PR_FOLDERCLEAR:
      SetFolder(st, true);
      break;
    case IDC_PR_UNITS:
      OnUnits(st);
      break;
    case IDC_PR_SOUND:
      OnSound(st);
      break;
    case IDC_PR_GROUPS:
      if (code == CBN_SELCHANGE) {
        const LRESULT g = SendDlgItemMessageA(dlg, IDC_PR_GROUPS, CB_GETCURSEL, 0, 0);
        if (g >= 0 && static_cast<size_t>(g) < st.groups.size() && st.area)
          st.area->ScrollTo(st.groups[static_cast<size_t>(g)]);
      }
      break;
    case IDC_PR_PGUP:
    case IDC_PR_PGDN:
      if (st.area)
        ScrollArea(st, PagedTopRow(st.area->firstVisible, st.area->VisibleRows(), st.area->Count(),
                                   id == IDC_PR_PGDN));
      break;
    case IDC_PR_SEARCH:
      Search(st, code == BUTT_RCLICK);
      break;
    case IDC_PR_SAVE:
      if (AppDoc && g_hooks->CanExportPrefs()) {
        EnableWindow(dlg, FALSE);
        g_hooks->ExportPrefs(dlg);
        EnableWindow(dlg, TRUE);
      }
      break;
    default:
      break;
  }
}

void Wheel(PrefsState& st, int delta, bool checkReverse) {
  if (!st.area) return;
  if (checkReverse && PrefInt(PREF_reverseWheel)) delta = -delta;
  ScrollArea(st, st.area->firstVisible + (delta > 0 ? -1 : 1));
}

void SetUp(HWND dlg, PrefsState& st) {
  st.dlg = dlg;
  OnInit(st);
}

bool PrefsMessage(HWND dlg, PrefsState& st, UINT msg, WPARAM wparam, LPARAM, INT_PTR* result) {
  switch (msg) {
    case WM_REDIT_CHANGED:
      if (st.area) st.area->OnEditCommit(wparam);
      break;
    case WM_SPINNER_NOTIFY:
      if (st.area) {
        st.area->OnSpinnerNotify(wparam);
        RedrawViews();
      }
      break;
    case WM_GUIAREA_BUTTON: OnAreaButton(st, static_cast<int32_t>(wparam)); break;
    case WM_MOUSEWHEEL: Wheel(st, GET_WHEEL_DELTA_WPARAM(wparam), true); break;
    case WM_FWD_MOUSEWHEEL: Wheel(st, GET_WHEEL_DELTA_WPARAM(wparam), false); break;
    case WM_CLOSE: SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0); break;
    default: return false;
  }
  *result = TRUE;
  return true;
}

// Its place and the area's first row, for the next opening.
void Closed(HWND dlg, PrefsState& st) {
  RECT r{};
  if (GetWindowRect(dlg, &r)) {
    g_left = r.left;
    g_top = r.top;
  }
  if (st.area) g_topRow = st.area->firstVisible;
}

const ModalCommandRow kPrefsCommands[] = {{0, ModalFn<OnCommand>}};

const ModalHostDef kPrefsHost = {
    .name = "preferences",
    .dialog = kPrefsDialogId,
    .setup = ModalFn<SetUp>,
    .commands = kPrefsCommands,
    .message = ModalFn<PrefsMessage>,
    .closed = ModalFn<Closed>,
    .okCancel = false,
};

}  // namespace

PrefsDialogHooks* SetPrefsDialogHooks(PrefsDialogHooks* hooks) {
  PrefsDialogHooks* prev = g_hooks == &g_defaultHooks ? nullptr : g_hooks;
  g_hooks = hooks ? hooks : &g_defaultHooks;
  return prev;
}
PrefsDialogHooks& CurrentPrefsDialogHooks() { return *g_hooks; }

INT_PTR OpenPrefsDialog(HWND parent) {
  ApplyProcessorChoices(prefsGUI, kPrefsGUIRows, ProcessorCount());
  g_matchAtOpen = PrefInt(PREF_matchFNO);
  PrefsState st;
  return RunModalDialog(kPrefsHost, parent, &st);
}
