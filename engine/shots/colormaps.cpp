#include "shots/colormaps.h"

#include "foundation/folders.h"
#include "foundation/uihooks.h"

std::vector<ColorMapFileEntry> ColorMapFileList;

ColorMapCache& ProgramColorMaps() {
  static ColorMapCache cache;
  return cache;
}

ColorMap* AcquireColorMap(const std::string& nameOrPath) { return ProgramColorMaps().Acquire(nameOrPath); }

void RescanColorMaps() {
  ColorMapFileList = ScanColorMapFiles(ScriptFolderList());
  ProgramColorMaps().Rescan(ColorMapFileList);
}

namespace {

// Reader messages may come from any thread: each is shown on the user-interface thread.
void ShowColorMapMessage(const std::string& text) {
  CurrentUiHooks().PostToUi([text] { UiMessageBox("Zentrovue", text.c_str(), UIB_OK | UII_WARNING); });
}

}  // namespace

void InstallColorMapSupport(bool install) {
  SetColorMapReport(install ? ShowColorMapMessage : nullptr);
}
