// The common dialogs driven from a timer inside their own message loops:
// custom colours shared between swatches, the save filter chosen by the
// file's extension, a frame-numbered name kept whole, Cancel, and several
// images chosen in one folder.
#include "controls/gui.h"

#include <string>
#include <vector>

#include "controls/control.h"
#include "controls/filedlg.h"
#include "controls/swatch.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/scene.h"
#include "tests/controls/hostkit.h"

namespace {

void Click(HWND dlg, int id) { SendMessageA(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

// The file-name box of a file dialog (either layout).
HWND NameBox(HWND dlg) {
  HWND w = GetDlgItem(dlg, 0x47c);  // combo of the newer layout
  if (!w) w = GetDlgItem(dlg, 0x480);
  return w;
}
std::string TextOf(HWND w) {
  char buf[1024] = "";
  if (w) GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

const char kFolder[] = "/tmp/zvctlhost-dialogs";

void MakeFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    DWORD n;
    WriteFile(h, "x", 1, &n, nullptr);
    CloseHandle(h);
  }
}

}  // namespace

HOST_CASE(SwatchCustomColoursCarryOver) {
  HWND host = HostWindow(100, 100, Px(300), Px(200));
  HWND a = Child(host, "Swatch", "", 151, 0, Px(20), Px(20), Px(40), Px(20));
  HWND b = Child(host, "Swatch", "", 152, 0, Px(20), Px(60), Px(40), Px(20));
  ControlOf<Swatch>(a)->owner = host;
  ControlOf<Swatch>(b)->owner = host;
  for (COLORREF& c : CustomColors) c = 0;
  TakeNotes();
  // Set a colour, add it to the custom colours, OK.
  WhenDialog([](HWND dlg) {
    SetDlgItemTextA(dlg, 706, "10");
    SetDlgItemTextA(dlg, 707, "20");
    SetDlgItemTextA(dlg, 708, "30");
    Click(dlg, 712);
    Click(dlg, IDOK);
  });
  ClickAt(a, Px(10), Px(10));
  CHECK_EQ(gDriven, 1);
  CHECK_EQ(ControlOf<Swatch>(a)->colour, RGB(10, 20, 30));
  CHECK_EQ(CustomColors[0], RGB(10, 20, 30));
  // The next swatch's dialog offers it: its first custom cell, chosen, gives it.
  COLORREF seen = 0;
  WhenDialog([&seen](HWND dlg) {
    seen = CustomColors[0];
    Click(dlg, IDCANCEL);
  });
  ClickAt(b, Px(10), Px(10));
  CHECK_EQ(gDriven, 2);
  CHECK_EQ(seen, RGB(10, 20, 30));
  CHECK_EQ(ControlOf<Swatch>(b)->colour, RGB(128, 128, 224));  // cancelled: kept
  const std::vector<Note> notes = TakeNotes();
  CHECK_EQ(notes.size(), size_t{2});
  // Locked: left clicks ignored, right clicks reported.
  ControlOf<Swatch>(b)->locked = 1;
  ClickAt(b, Px(10), Px(10));
  MouseTo(b, Px(10), Px(10));
  RightDown();
  RightUp();
  CHECK_EQ(TakeNotes(), (std::vector<Note>{Note{WM_COMMAND, 152, 1}}));
  CHECK_EQ(gDriven, 2);
}

HOST_CASE(FileDialogsDriven) {
  HWND host = HostWindow(100, 100, Px(300), Px(200));
  CreateDirectoryA(kFolder, nullptr);
  for (const char* n : {"a.png", "b.png", "c.png"}) MakeFile(std::string(kFolder) + "/" + n);
  gDriven = 0;

  // Saving a.TIF preselects "*.tif" and shows the name without it.
  const char filter[] = "JPEG Files\0*.jpg\0TIFF Files\0*.tif\0PNG Files\0*.png\0";
  Str path;
  path.Assign((std::string(kFolder) + "/a.TIF").c_str());
  int filterSel = -1;
  std::string shownName;
  WhenDialog([&](HWND dlg) {
    filterSel = static_cast<int>(SendMessageA(GetDlgItem(dlg, 0x470), CB_GETCURSEL, 0, 0));
    shownName = TextOf(NameBox(dlg));
    Click(dlg, IDOK);
  });
  const char* ext = AskFileName(true, path, 260, filter, "Save", host, -1);
  CHECK_EQ(filterSel, 1);
  CHECK_EQ(shownName, std::string("a"));
  CHECK(ext != nullptr);
  CHECK_EQ(std::string(path.Text()), std::string(kFolder) + "/a.tif");
  if (ext) CHECK_EQ(std::string(ext), std::string("tif"));

  // A frame-numbered name keeps its whole name; it starts in the folder code's folder.
  Str name;
  name.Assign("render.0042");
  std::string offered;
  WhenDialog([&](HWND dlg) {
    offered = TextOf(NameBox(dlg));
    Click(dlg, IDCANCEL);
  });
  CHECK(AskFileName(false, name, 260, filter, "Open", host, -1) == nullptr);
  CHECK_EQ(offered, std::string("render.0042"));
  CHECK_EQ(std::string(name.Text()), std::string("render.0042"));  // Cancel keeps the path

  // Three images in one folder, in the dialog's order, as full Unix paths.
  WhenDialog([&](HWND dlg) {
    SetWindowTextA(NameBox(dlg), "\"a.png\" \"b.png\" \"c.png\"");
    Click(dlg, IDOK);
  });
  std::vector<std::string> paths;
  // The image folder of the preferences is where the dialog starts.
  Str folderBefore;
  AppPrefs->GetString(folderBefore, PREF_FOLDER, PREF_FOLDER_IMAGE);
  ++AppPrefs->suppress;
  AppPrefs->SetString(kFolder, PREF_FOLDER, PREF_FOLDER_IMAGE);
  --AppPrefs->suppress;
  const int32_t n = SelectImageFiles(host, paths);
  CHECK_EQ(n, 3);
  if (n == 3) {
    CHECK_EQ(paths[0], std::string(kFolder) + "/a.png");
    CHECK_EQ(paths[1], std::string(kFolder) + "/b.png");
    CHECK_EQ(paths[2], std::string(kFolder) + "/c.png");
  }
  CHECK_EQ(gDriven, 3);
  ++AppPrefs->suppress;
  AppPrefs->SetString(folderBefore.Text(), PREF_FOLDER, PREF_FOLDER_IMAGE);
  --AppPrefs->suppress;
}

HOST_CASE(BoxerNameFieldRenames) {
  HWND host = HostWindow(100, 100, Px(300), Px(200));
  const int32_t W = Px(160), H = Px(20);
  HWND b = Child(host, "Boxer", "", 161, CBS_DROPDOWN, Px(20), Px(20), W, H);
  SendMessageA(b, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Spline1"));
  SendMessageA(b, CB_SETCURSEL, 0, 0);
  SetPrefInt(PREF_req2clk, 0);
  TakeNotes();
  gDriven = 0;
  std::string offered;
  WhenDialog([&offered](HWND dlg) {
    offered = TextOf(GetDlgItem(dlg, 1354));
    SetDlgItemTextA(dlg, 1354, "Garden wall");
    Click(dlg, IDOK);
  });
  ClickAt(b, Px(8), H / 2);  // the text part
  CHECK_EQ(gDriven, 1);
  CHECK_EQ(offered, std::string("Spline1"));
  CHECK_EQ(TextOf(b), std::string("Garden wall"));
  char item[64] = "";
  SendMessageA(b, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(item));
  CHECK_EQ(std::string(item), std::string("Spline1"));  // the item keeps its text
  CHECK_EQ(TakeNotes(), (std::vector<Note>{Note{WM_COMMAND, 161, CBN_EDITCHANGE}}));
  // Cancel changes nothing; the arrow part opens the list instead.
  WhenDialog([](HWND dlg) { Click(dlg, IDCANCEL); });
  ClickAt(b, Px(8), H / 2);
  CHECK_EQ(TextOf(b), std::string("Garden wall"));
  CHECK_EQ(TakeNotes(), (std::vector<Note>{}));
  ClickAt(b, W - Px(5), H / 2);
  CHECK_EQ(SendMessageA(b, CB_GETDROPPEDSTATE, 0, 0), 1);
  KeyTap(VK_ESCAPE);
  SetPrefInt(PREF_req2clk, 1);
  // With two clicks required, a single click on the text opens nothing.
  gDriven = 0;
  ClickAt(b, Px(8), H / 2);
  Pump(300);
  CHECK_EQ(gDriven, 0);
  TakeNotes();
}

HOST_CASE(SwatchReleaseOutsideOpensNothing) {
  HWND host = HostWindow(100, 100, Px(300), Px(200));
  HWND s = Child(host, "Swatch", "", 171, 0, Px(20), Px(20), Px(40), Px(20));
  ControlOf<Swatch>(s)->owner = host;
  gDriven = 0;
  TakeNotes();
  MouseTo(s, Px(10), Px(10));
  LeftDown();
  MouseTo(host, Px(200), Px(150));
  LeftUp();
  Pump(300);
  CHECK_EQ(gDriven, 0);
  CHECK_EQ(TakeNotes(), (std::vector<Note>{}));
  CHECK(GetCapture() != s);
}
