#include "views/cambars.h"

#include "controls/gui.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "foundation/folders.h"
#include "views/cammode.h"
#include "views/camvu.h"
#include "viewports/movbars.h"

namespace {

const char kCamBarsFile[] = "camtool14.xml";
const char kCamBarsCaption[] = "Zentrovue Camera View";

int Box(CamView& view, const std::string& text, UINT flags) {
  return MessageBoxA(AppMainWnd ? AppMainWnd : view.hwnd, text.c_str(), kCamBarsCaption, flags);
}

std::string UserBarsFile() { return UserFolder && *UserFolder ? FolderFile(UserFolder, kCamBarsFile) : std::string(); }

void SaveAsDefaults(CamView& view) {
  const std::string path = UserBarsFile();
  if (path.empty()) {
    Box(view, "Cannot save the camera toolbars: there is no user folder.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!view.bars || !view.bars->WriteXml("CameraViewToolbars", path.c_str()))
    Box(view, "Cannot write the camera toolbars to " + path, MB_OK | MB_ICONEXCLAMATION);
}

void RestoreToFactory(CamView& view) {
  if (Box(view,
          "Delete your personal camera toolbar preferences, and use the factory camera toolbars instead (which you "
          "can then customize and save if you desire)?",
          MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  const std::string path = UserBarsFile();
  if (!path.empty() && std::remove(path.c_str()) != 0 && errno != ENOENT) {
    Box(view, "Cannot delete " + path + ": " + std::strerror(errno), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  RebuildCamBars(view);
}

}  // namespace

void RebuildCamBars(CamView& view) {
  if (GetCapture() == view.hwnd) ReleaseCapture();
  DetachCamModes(view);
  view.barSettings.clear();
  view.CreateBars();
  AttachCamModes(view);
  view.RedrawNow();
}

bool CamBarsCommand(CamView& view, int32_t id) {
  switch (id) {
    case IDM_PERSP_SAVEBAR: SaveAsDefaults(view); return true;
    case IDM_PERSP_DEFAULTBAR: RebuildCamBars(view); return true;
    case IDM_PERSP_RESTOREBAR: RestoreToFactory(view); return true;
    default: return false;
  }
}
