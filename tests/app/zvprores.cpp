// Helper of the ProRes dialog test: shows dialog 245 through the ProRes writer's
// EditSettings over a window of its own and prints what came back.
//   zvprores.exe "<settings text>"
#include "controls/gui.h"
#include "controls/winexit.h"

#include <cstdio>

#include "app/proresdlg.h"
#include "imageio/movout.h"
#include "movie/proreswr.h"

int HelperMain(int argc, char** argv) {
  RegisterProResDialog();
  // The program's row: the dialog for "prores" over the headless form.
  static WriterSettingsHooks others;
  SetWriterSettingsHooks(&ProResWriterSettingsForm(others));
  HWND owner = CreateWindowExA(0, "STATIC", "ProRes dialog owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                               nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  Str text;
  text.Assign(argc > 1 ? argv[1] : "");
  ProResWr w;
  const int r = w.EditSettings(owner, text);
  std::printf("answer %d\ntext %s\ndefault %s\n", r, text.Text(), ProResSettingsText(ParseProResSettings("")).c_str());
  std::fflush(stdout);
  DestroyWindow(owner);
  return 0;
}

int main(int argc, char** argv) { QuitBeforeWine(HelperMain(argc, argv)); }
