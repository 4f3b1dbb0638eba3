#include "controls/gui.h"

#include "app/sceneinfo.h"

#include <cstring>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/panelhost.h"
#include "controls/prefgdi.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "commands/menucmd.h"
#include "shell/meshhooks.h"
#include "viewmodel/panels/sceneinfo.h"
#include "viewmodel/base/docvalues.h"

namespace {

constexpr int kDialog = 183;
constexpr int kFileName = 1796, kCreated = 1797, kModified = 1798, kDescription = 1799, kFileList = 1800;

constexpr ModalAnchor kAnchors[] = {
    {IDOK, 10}, {IDCANCEL, 10}, {kFileName, 2}, {kDescription, 2}, {kFileList, 3}, {0, 0},
};

void Fill(HWND hwnd, SceneDoc& doc) {
  SetDlgItemTextA(hwnd, kFileName, doc.file_name.Text());
  SetDlgItemTextA(hwnd, kCreated, SceneCreatedText(doc).c_str());
  SetDlgItemTextA(hwnd, kModified, SceneModifiedText(doc).c_str());
  Str info;
  GetSceneInfo(doc, info);
  SetDlgItemTextA(hwnd, kDescription, info.Text());
  MeshSceneFileHooks files;  // readers and phases answer once they are there
  Str list;
  BuildSceneFileList(doc, files, list);
  SetDlgItemTextA(hwnd, kFileList, list.Text());
  SetFocus(GetDlgItem(hwnd, kDescription));
}

bool Take(HWND hwnd, SceneDoc& doc) {
  const int n = GetWindowTextLengthA(GetDlgItem(hwnd, kDescription));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  GetDlgItemTextA(hwnd, kDescription, text.data(), n + 1);
  text.resize(std::strlen(text.c_str()));
  ChangeSceneInfo(doc, text.c_str());
  return true;
}

const ModalHostDef kHost = {
    .name = "Scene information",
    .dialog = kDialog,
    .setup = ModalFn<Fill>,
    .setsFocus = true,
    .ok = ModalFn<Take>,
    .anchors = kAnchors,
};

}  // namespace

void OpenSceneInfo(SceneDoc& doc) { RunModalDialog(kHost, AppMainWnd, &doc); }

void RegisterSceneInfo() {
  RegisterMenuCommand(IDM_FILE_SCNINFO, [](SceneDoc& doc, int32_t) { OpenSceneInfo(doc); });
  LoadSafeAreas();
}
