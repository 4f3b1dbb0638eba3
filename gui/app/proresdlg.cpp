/*
 * Shows the codec and colorimetry choice for the "prores" writer and turns it into the settings
 * text that the writer keeps. ProResWriterSettings::Show parses the text into a ProResSettings,
 * runs the dialog over it and writes the text anew on OK; other tags go to the form it wraps.
 */
#include "controls/gui.h"

#include <cstring>

#include "app/proresdlg.h"

#include "controls/panelhost.h"
#include "imageio/movout.h"
#include "movie/proreswr.h"
#include "movie/qtmovie.h"

namespace {

constexpr int kDialog = 245, kCodec = 2266, kColour = 2351;

// The list positions serve as the stored values, so the order of both tables must match the
// meaning of row and colorimetry.
void Fill(HWND hwnd, ProResSettings& s) {
  for (const ProResCodecRow& r : kProResCodecs)
    SendDlgItemMessageA(hwnd, kCodec, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.compressorName));
  for (const char* n : kColorimetryNames) SendDlgItemMessageA(hwnd, kColour, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n));
  SendDlgItemMessageA(hwnd, kCodec, CB_SETCURSEL, static_cast<WPARAM>(s.row), 0);
  SendDlgItemMessageA(hwnd, kColour, CB_SETCURSEL, static_cast<WPARAM>(s.colorimetry), 0);
}

bool Take(HWND hwnd, ProResSettings& s) {
  const LRESULT row = SendDlgItemMessageA(hwnd, kCodec, CB_GETCURSEL, 0, 0);
  const LRESULT colour = SendDlgItemMessageA(hwnd, kColour, CB_GETCURSEL, 0, 0);
  // With no selection CB_GETCURSEL answers -1, and the earlier value stays.
  if (row >= 0 && row < 6) s.row = static_cast<int32_t>(row);
  if (colour >= 0 && colour < 6) s.colorimetry = static_cast<int32_t>(colour);
  return true;
}

// The close box answers 0, Cancel IDCANCEL.
bool Closing(HWND hwnd, ProResSettings&, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  if (msg != WM_CLOSE) return false;
  // Ending with 0 lets Show leave the settings as they were, as after Cancel.
  EndModalDialog(hwnd, 0);
  *result = 1;
  return true;
}

const ModalHostDef kHost = {
    .name = "ProRes settings",
    .dialog = kDialog,
    .setup = ModalFn<Fill>,
    .ok = ModalFn<Take>,
    .message = ModalFn<Closing>,
};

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
  // A value outside the six colorimetry entries falls back to the first, so the list opens with a
  // selection.
  if (s.colorimetry < 0 || s.colorimetry > 5) s.colorimetry = 0;
  const INT_PTR r = RunModalDialog(kHost, static_cast<HWND>(window), &s);
  // The text is rewritten only on OK.
  if (r == IDOK) settings.Assign(ProResSettingsText(s).c_str());
  return static_cast<int>(r);
}

}  // namespace

void RegisterProResDialog() { RegisterQtMovies(); }

WriterSettingsHooks& ProResWriterSettingsForm(WriterSettingsHooks& others) {
  // Built at the first call and kept until the program ends; the form passed then is held by
  // reference and must live as long.
  static ProResWriterSettings form(others);
  return form;
}
