#include "controls/gui.h"

#include "app/saveseqdlg.h"
#include "app/winutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/filedlg.h"
#include "foundation/threads.h"
#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/verbs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/prepset.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "controls/panelhost.h"
#include "shots/saveseq.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/prep/prepui.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/heldstep.h"

namespace {

constexpr int kDialog = 172;
constexpr int kStart = 1, kClose = 2, kFile = 1333, kBrowse = 1334, kClear = 2236, kCompr = 1340;
constexpr int kRgb = 1346, kAlpha = 1570, kMeshes = 2250, kBurn = 2352, kPrepsets = 1400, kBar = 1338, kStatus = 1341;
constexpr UINT_PTR kTimer = 1;
const char kTitle[] = "Save Sequence";
const char kNoFile[] = "Click ... to set filename->";
const char kFilter[] =
    "MP4 Movie|*.mp4|ASF Movie|*.asf|AVI Movie|*.avi|Bitmap Sequence|*.bmp|Cineon Sequence|*.cin|DPX "
    "Sequence|*.dpx|JPEG Sequence|*.jpg|OpenEXR Sequence|*.exr|PNG Sequence|*.png|ProRes Movie|*.mov|SGI "
    "Sequence|*.sgi|Targa Sequence|*.tga|TIFF Sequence|*.tif|WMV Movie|*.wmv";

struct SaveDlg {
  ShotCacheTable* t = nullptr;
  OutputSettings s;
  bool autoStart = false;
  bool running = false;
  bool ok = false;
  // The run's group: an output prepset applies for the run only.
  WorkerStep step{nullptr};
  int32_t prepWindowWas = 0;
  std::unique_ptr<ThreadHandle> thread;
};

BaseMovieOutput* WriterFor(const char* path) { return CreateMovieOutput(OutputExtensionOf(path).Text()); }

void Message(HWND hwnd, const char* text) { MessageBoxA(hwnd, text, kTitle, MB_OK | MB_ICONWARNING); }

bool Checked(HWND hwnd, int id) { return IsDlgButtonChecked(hwnd, id) == BST_CHECKED; }

void UpdateControls(HWND hwnd, SaveDlg& st) {
  std::unique_ptr<BaseMovieOutput> w(WriterFor(st.s.path.Text()));
  if (w) {
    const bool noAlpha = w->AlphaSupport() == ALPHA_NONE && st.s.color;
    if (noAlpha) st.s.alpha = 0;
    EnableWindow(GetDlgItem(hwnd, kAlpha), !noAlpha);
    EnableWindow(GetDlgItem(hwnd, kCompr), w->HasSettings() != 0);
  } else {
    EnableWindow(GetDlgItem(hwnd, kCompr), FALSE);
  }
  CheckDlgButton(hwnd, kRgb, st.s.color ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hwnd, kAlpha, st.s.alpha ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hwnd, kMeshes, st.s.meshes ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hwnd, kBurn, SaveSeqProgress().burnSaveSeq.load() ? BST_CHECKED : BST_UNCHECKED);
}

void ReadBoxes(HWND hwnd, SaveDlg& st) {
  st.s.color = Checked(hwnd, kRgb);
  st.s.alpha = Checked(hwnd, kAlpha);
  st.s.meshes = Checked(hwnd, kMeshes);
  SaveSeqProgress().burnSaveSeq = Checked(hwnd, kBurn);
}

// The chosen list entry as a prepset name: cut before "(" and ">", at most 80 characters.
void ReadPrepset(HWND hwnd, SaveDlg& st) {
  char text[300] = "";
  const LRESULT sel = SendDlgItemMessageA(hwnd, kPrepsets, CB_GETCURSEL, 0, 0);
  if (sel >= 0) SendDlgItemMessageA(hwnd, kPrepsets, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
  std::string name(text);
  name = name.substr(0, name.find('('));
  if (name.size() > 80) name.resize(80);
  name = name.substr(0, name.find('>'));
  st.s.prepset.Assign(name.c_str());
}

void ShowFile(HWND hwnd, SaveDlg& st) {
  SetDlgItemTextA(hwnd, kFile, st.s.path.Len() ? st.s.path.Text() : kNoFile);
}

void SetIdle(HWND hwnd, bool idle) {
  for (int id : {kBrowse, kClear, kRgb, kAlpha, kMeshes, kBurn, kCompr, kPrepsets}) EnableWindow(GetDlgItem(hwnd, id), idle);
  EnableWindow(GetDlgItem(hwnd, kStart), idle);
  SetDlgItemTextA(hwnd, kClose, idle ? "Close" : "Cancel");
}

void Browse(HWND hwnd, SaveDlg& st) {
  Str path(st.s.path);
  if (path.Len() == 0) {
    std::string base = st.s.doc ? st.s.doc->file_name.Text() : "";
    base = base.substr(base.find_last_of("/\\") == std::string::npos ? 0 : base.find_last_of("/\\") + 1);
    base = base.substr(0, base.rfind('.'));
    if (base.empty()) base = "Unnamed";
    Str ext;
    PrefString(PREF_defaultImageOutExt, ext, "");
    if (ext.Len()) base += std::string(".") + ext.Text();
    path.Assign(base.c_str());
  }
  if (!AskFileName(true, path, kMaxOutputPath, kFilter, "Select Save Sequence Output File Name", hwnd,
                   PREF_FOLDER_PREVIEW))
    return;
  st.s.path = path;
  ShowFile(hwnd, st);
  UpdateControls(hwnd, st);
  std::unique_ptr<BaseMovieOutput> w(WriterFor(path.Text()));
  const Str ext = OutputExtensionOf(path.Text());
  if (w && !w->IsSingleFile()) {
    std::string stem = path.Text();
    stem = stem.substr(0, stem.size() - (ext.Len() ? ext.Len() + 1 : 0));
    if (stem.empty() || !std::isdigit(static_cast<unsigned char>(stem.back())))
      Message(hwnd,
              "Note: sequence file names should end with \rthe starting sequence number, including the\rdesired "
              "number of zeroes.");
  }
  if (PrefInt(PREF_ssKeepLast, 1) && ext.Len()) SetPrefString(PREF_defaultImageOutExt, ext.Text());
}

void Start(HWND hwnd, SaveDlg& st) {
  SaveSeqProgress().openAfterSave = 0;
  EnableWindow(GetDlgItem(hwnd, kStart), FALSE);
  ReadBoxes(hwnd, st);
  ReadPrepset(hwnd, st);
  std::unique_ptr<BaseMovieOutput> w(WriterFor(st.s.path.Text()));
  auto refuse = [&](const char* text) {
    Message(hwnd, text);
    EnableWindow(GetDlgItem(hwnd, kStart), TRUE);
  };
  if (!w) return refuse("Bad filename or extension");
  OutputSettings probe = st.s;
  if (probe.alpha && !probe.color && w->AlphaSupport() != ALPHA_ALONE) probe.color = 1, probe.alpha = 0;
  if (!st.s.color && !st.s.alpha && !st.s.meshes) return refuse("Nothing selected for output!");
  if (!w->CanWriteChannels(probe)) return refuse("Invalid channel selections for selected output file type");
  StoreSaveSettings(st.s);
  SetIdle(hwnd, false);
  SceneDoc& doc = *st.s.doc;
  if (!st.step.IsOpen()) st.step.Open(doc);
  const int32_t row = st.s.prepset.Len() ? FindPrepSetByName(doc, st.s.shot, st.s.prepset.Text(), -1) : -1;
  if (row >= 0 && row != FindActivePrepSet(doc, st.s.shot)) {
    ApplyPrepSet(doc, st.s.shot, row);
    SetActivePrepSet(doc, st.s.shot, row);
    UpdateShotAspects(*st.t, st.s.shot, 0);
    st.t->ReloadShot(st.s.shot);
    ShotImageSizeAt(*st.t, st.s.shot, st.s.width, st.s.height);
    st.s.pixelAspect = ShotPixelAspect(*st.t, st.s.shot);
  }
  ResetSaveSeqProgress();
  st.running = true;
  st.s.runningWindow = hwnd;
  SaveDlg* p = &st;
  st.thread = StartThread([p, hwnd] {
    p->ok = p->step.Run([p] { return WriteProcessedSequence(*p->t, p->s) ? 1 : 0; }) != 0;
    p->s.runningWindow = nullptr;
    PostMessageA(hwnd, WM_APP + 172, 0, 0);
  });
  if (!st.thread) {
    st.running = false;
    SetIdle(hwnd, true);
  }
}

void Finish(HWND hwnd, SaveDlg& st) {
  if (st.thread) st.thread->Join();
  st.running = false;
  KillTimer(hwnd, kTimer);
  if (st.step.IsOpen()) {
    st.step.Close();
    st.t->ReloadShot(st.s.shot);
  }
  if (SaveSeqProgress().openAfterSave.load()) {
    const std::string dos = WindowsPathOf(st.s.path.Text());
    ShellExecuteA(AppMainWnd, "open", dos.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  EndModalDialog(hwnd, st.ok ? 1 : 0);
}

void OnInit(HWND hwnd, SaveDlg& st) {
  ResetSaveSeqProgress();
  char status[120];
  SceneDoc& doc = *st.s.doc;
  std::snprintf(status, sizeof status, "Output size: %dx%d, %d frames", st.s.width, st.s.height,
                ShotEndFrame(doc, st.s.shot) - ShotStartFrame(doc, st.s.shot) + 1);
  SetDlgItemTextA(hwnd, kStatus, status);
  ShowFile(hwnd, st);
  UpdateControls(hwnd, st);
  SendDlgItemMessageA(hwnd, kBar, PBM_SETRANGE32, 0, 100);
  SendDlgItemMessageA(hwnd, kPrepsets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("(Set an output prepset)"));
  LRESULT pick = 0;
  for (const std::string& name : ShotPrepSetNames(doc, st.s.shot)) {
    const LRESULT at = SendDlgItemMessageA(hwnd, kPrepsets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    if (st.s.prepset.Len() && std::strcmp(name.c_str(), st.s.prepset.Text()) == 0) pick = at;
  }
  SendDlgItemMessageA(hwnd, kPrepsets, CB_SETCURSEL, static_cast<WPARAM>(pick), 0);
  SetTimer(hwnd, kTimer, 1000, nullptr);
  if (st.autoStart) PostMessageA(hwnd, WM_COMMAND, kStart, 0);
}

// Start is the dialog's OK.
bool StartSaving(HWND hwnd, SaveDlg& st) {
  if (!st.running) Start(hwnd, st);
  return false;
}

// Close (Cancel) stops a run, else keeps the settings and ends the dialog.
bool Close(HWND hwnd, SaveDlg& st) {
  if (st.running) {
    SaveSeqProgress().cancelRequested = 1;
    return false;
  }
  ReadBoxes(hwnd, st);
  ReadPrepset(hwnd, st);
  StoreSaveSettings(st.s);
  Finish(hwnd, st);
  return false;
}

void BrowseFile(HWND hwnd, SaveDlg& st, const PanelEvent&) { Browse(hwnd, st); }

void ClearFile(HWND hwnd, SaveDlg& st, const PanelEvent&) {
  st.s.path.Clear();
  ShowFile(hwnd, st);
}

void Compression(HWND hwnd, SaveDlg& st, const PanelEvent&) {
  const Str ext = OutputExtensionOf(st.s.path.Text());
  std::unique_ptr<BaseMovieOutput> w(ext.Len() ? CreateMovieOutput(ext.Text()) : nullptr);
  if (!w)
    Message(hwnd,
            "You must set the file name and type to be able to set the compression options for the correct "
            "type.");
  else
    w->EditSettings(hwnd, st.s.settings);
}

// The RGB, alpha, meshes and burn-in boxes.
void Boxes(HWND hwnd, SaveDlg& st, const PanelEvent&) {
  ReadBoxes(hwnd, st);
  UpdateControls(hwnd, st);
}

void Prepset(HWND hwnd, SaveDlg& st, const PanelEvent&) { ReadPrepset(hwnd, st); }

bool OnMessage(HWND hwnd, SaveDlg& st, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  *result = 1;
  switch (msg) {
    case WM_TIMER: {
      if (!st.running) return true;
      SaveSeqState& p = SaveSeqProgress();
      char text[80];
      std::snprintf(text, sizeof text, "Frame %d (%.1f%%)", p.firstFrameNumber.load() + p.currentFrame.load(),
                    p.percentDone.load());
      SetDlgItemTextA(hwnd, kStatus, text);
      SendDlgItemMessageA(hwnd, kBar, PBM_SETPOS, static_cast<WPARAM>(p.percentDone.load() + 0.5), 0);
      return true;
    }
    case WM_APP + 172: Finish(hwnd, st); return true;  // the writer ended
    case WM_CLOSE:
      if (!st.running) Finish(hwnd, st);
      return true;
    default: return false;
  }
}

constexpr ModalCommandRow kCommands[] = {
    {kBrowse, ModalFn<BrowseFile>},
    {kClear, ModalFn<ClearFile>},
    {kCompr, ModalFn<Compression>},
    {kRgb, ModalFn<Boxes>},
    {kAlpha, ModalFn<Boxes>},
    {kMeshes, ModalFn<Boxes>},
    {kBurn, ModalFn<Boxes>},
    {kPrepsets, ModalFn<Prepset>, CBN_SELCHANGE},
    {0, nullptr},
};

const ModalHostDef kHost = {
    .name = "Save Sequence",
    .dialog = kDialog,
    .setup = ModalFn<OnInit>,
    .commands = kCommands,
    .ok = ModalFn<StartSaving>,
    .cancel = ModalFn<Close>,
    .message = ModalFn<OnMessage>,
};

}  // namespace

bool SaveSequenceDialog(ShotCacheTable& t, int32_t shot, void* parent, bool autoStart) {
  SaveDlg st;
  st.t = &t;
  st.autoStart = autoStart;
  LoadSaveSettings(t, shot, st.s);
  HWND owner = static_cast<HWND>(parent);
  // The writer's own workers share the pool: the fetchers run single while it is up.
  const int32_t wasActive = SwapPrepUIActive(0);
  RunModalDialog(kHost, owner ? owner : AppMainWnd, &st);
  SwapPrepUIActive(wasActive);
  return st.ok;
}

bool SavePrepSequence(SceneDoc& doc, int32_t shot, void* owner) {
  return SaveSequenceDialog(DocShotCacheTable(doc), shot, owner, false);
}

void RegisterSaveSequenceCommands() {
  // "Save Sequence" of the shot menu.
  RegisterMenuCommand(IDM_SHOT_SAVESEQ, [](SceneDoc& doc, int32_t) {
    SaveSequenceDialog(DocShotCacheTable(doc), doc.activeShot, AppMainWnd, false);
  });
  // "RENDERSHOT1": the dialog started at once; 0 when the user stopped it
  // or the writing failed.
  RegisterListenerVerb(LVERB_RENDERSHOT1, [](ListenerConn& c, SceneDoc* doc) {
    const int32_t shot = c.ArgInt(1);
    c.Pop(1);
    if (!doc || !ShotRowExists(*doc, shot)) {
      c.SendWord("BADARG");
      return c.SendInt(0);
    }
    c.SendInt(SaveSequenceDialog(DocShotCacheTable(*doc), shot, AppMainWnd, true) ? 1 : 0);
  }, false);
}
