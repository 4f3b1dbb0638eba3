/*
 * Holds the one colour map cache of the process and feeds it the LUT files found by the
 * script-folder scan. RescanColorMaps copies the current file list and passes it to the cache, so
 * it has to run after a scan for new files to be seen. InstallColorMapSupport switches the
 * reader's messages to the user on or off.
 */
#include "shots/colormaps.h"

#include "foundation/scriptscan.h"
#include "foundation/uihooks.h"


ColorMapCache& ProgramColorMaps() {
  static ColorMapCache cache;
  return cache;
}

ColorMap* AcquireColorMap(const std::string& nameOrPath) { return ProgramColorMaps().Acquire(nameOrPath); }

std::vector<ColorMapFileEntry> ColorMapFiles() {
  std::vector<ColorMapFileEntry> out;
  for (int32_t i = 0; i < ColorMapFileList.Count(); ++i)
    out.push_back({ColorMapFileList[i]->title, ColorMapFileList[i]->path.Text()});
  return out;
}

void RescanColorMaps() { ProgramColorMaps().Rescan(ColorMapFiles()); }

namespace {

// Reader messages may come from any thread: each is shown on the user-interface thread.
void ShowColorMapMessage(const std::string& text) {
  // The lambda captures the text by value, since it may run after the caller's string is gone.
  CurrentUiHooks().PostToUi([text] { UiMessageBox("Zentrovue", text.c_str(), UIB_OK | UII_WARNING); });
}

}  // namespace

void InstallColorMapSupport(bool install) {
  SetColorMapReport(install ? ShowColorMapMessage : nullptr);
}
