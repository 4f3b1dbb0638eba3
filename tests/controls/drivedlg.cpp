// Drives the next modal dialog of the thread from a timer inside its own
// message loop.
#include "controls/gui.h"

#include <functional>
#include <string>

#include "tests/controls/hostkit.h"

int32_t gDriven = 0;

namespace {

std::function<void(HWND)> gDrive;

BOOL CALLBACK FindDialog(HWND w, LPARAM out) {
  char cls[64] = "";
  GetClassNameA(w, cls, sizeof cls);
  if (std::string(cls) == "#32770" && IsWindowVisible(w)) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK DriveTimer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dlg = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dlg));
  if (!dlg || !gDrive) return;
  KillTimer(nullptr, id);
  auto drive = gDrive;
  gDrive = nullptr;
  // What the dialog posted itself to finish its start is handled first.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  drive(dlg);
  ++gDriven;
}

}  // namespace

void WhenDialog(std::function<void(HWND)> f) {
  gDrive = std::move(f);
  SetTimer(nullptr, 0, 150, DriveTimer);
}
