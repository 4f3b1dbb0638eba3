#include "controls/gui.h"

#include <cstring>

#include "app/proresdlg.h"

#include "controls/dialog.h"
#include "controls/prefgdi.h"
#include "imageio/movout.h"
#include "movie/proreswr.h"
#include "movie/qtmovie.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"

namespace {

constexpr int kDialog = 245, kCodec = 2266, kColour = 2351;

INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  ProResSettings* s = reinterpret_cast<ProResSettings*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      s = reinterpret_cast<ProResSettings*>(lparam);
      PrepareDialog(hwnd, kDialog);
      for (const ProResCodecRow& r : kProResCodecs)
        SendDlgItemMessageA(hwnd, kCodec, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.compressorName));
      for (const char* n : kColorimetryNames)
        SendDlgItemMessageA(hwnd, kColour, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
      SendDlgItemMessageA(hwnd, kCodec, CB_SETCURSEL, static_cast<WPARAM>(s->row), 0);
      SendDlgItemMessageA(hwnd, kColour, CB_SETCURSEL, static_cast<WPARAM>(s->colorimetry), 0);
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
      return 1;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      if (id == IDOK && s) {
        const LRESULT row = SendDlgItemMessageA(hwnd, kCodec, CB_GETCURSEL, 0, 0);
        const LRESULT colour = SendDlgItemMessageA(hwnd, kColour, CB_GETCURSEL, 0, 0);
        if (row >= 0 && row < 6) s->row = static_cast<int32_t>(row);
        if (colour >= 0 && colour < 6) s->colorimetry = static_cast<int32_t>(colour);
      }
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      if (id == IDOK || id == IDCANCEL) EndDialog(hwnd, id);
      return 1;
    }
    case WM_CLOSE: EndDialog(hwnd, 0); return 1;
    case WM_DESTROY: CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE); return 0;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK ProResDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

// The dialog for "prores", the form below for the other tags.
class ProResWriterSettings final : public WriterSettingsHooks {
 public:
  explicit ProResWriterSettings(WriterSettingsHooks& others) : others_(others) {}
  int Show(void* window, const char* tag, Str& settings) override;

 private:
  WriterSettingsHooks& others_;
};

int ProResWriterSettings::Show(void* window, const char* tag, Str& settings) {
  if (!tag || std::strcmp(tag, "prores") != 0) return others_.Show(window, tag, settings);
  ProResSettings s = ParseProResSettings(settings.Text());
  if (s.colorimetry < 0 || s.colorimetry > 5) s.colorimetry = 0;
  const INT_PTR r = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), static_cast<HWND>(window),
                                    ProResDlgProc, reinterpret_cast<LPARAM>(&s));
  if (r == IDOK) settings.Assign(ProResSettingsText(s).c_str());
  return static_cast<int>(r);
}

}  // namespace

void RegisterProResDialog() { RegisterQtMovies(); }

WriterSettingsHooks& ProResWriterSettingsForm(WriterSettingsHooks& others) {
  static ProResWriterSettings form(others);
  return form;
}
