#include "controls/gui.h"

#include "app/sceneinfo.h"

#include <cstring>
#include <string>

#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/dialog.h"
#include "controls/prefgdi.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "shell/meshhooks.h"
#include "viewmodel/panels/sceneinfo.h"
#include "viewmodel/base/docvalues.h"

namespace {

constexpr int kDialog = 183;
constexpr int kFileName = 1796, kCreated = 1797, kModified = 1798, kDescription = 1799, kFileList = 1800;

struct InfoState {
  SceneDoc* doc = nullptr;
  ResizeAnchor anchors[5];
};


INT_PTR Handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* st = reinterpret_cast<InfoState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<InfoState*>(lparam);
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, lparam);
      PrepareDialog(hwnd, kDialog);
      const int ids[5] = {IDOK, IDCANCEL, kFileName, kDescription, kFileList};
      const int flags[5] = {10, 10, 2, 2, 3};
      for (int i = 0; i < 5; ++i) {
        st->anchors[i].controlId = ids[i];
        st->anchors[i].flags = flags[i];
        st->anchors[i].Apply(hwnd);
      }
      SceneDoc& doc = *st->doc;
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
      CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_OPEN);
      return 0;  // the focus is set
    }
    case WM_SIZE:
      if (st) {
        for (ResizeAnchor& a : st->anchors) a.Apply(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case WM_COMMAND: {
      if (!st) return 0;
      const int id = LOWORD(wparam);
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_BEFORE_COMMAND);
      if (id == IDOK) {
        const int n = GetWindowTextLengthA(GetDlgItem(hwnd, kDescription));
        std::string text(static_cast<size_t>(n) + 1, '\0');
        GetDlgItemTextA(hwnd, kDescription, text.data(), n + 1);
        text.resize(std::strlen(text.c_str()));
        ChangeSceneInfo(*st->doc, text.c_str());
        EndDialog(hwnd, IDOK);
      } else if (id == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
      }
      CurrentControlHooks().NotifyUiEvent(id, hwnd, UIEV_AFTER_COMMAND);
      return 1;
    }
    case WM_DESTROY: CurrentControlHooks().NotifyUiEvent(kDialog, hwnd, UIEV_DIALOG_CLOSE); return 0;
    default: {
      LRESULT colour = 0;
      return DialogColorMessage(msg, wparam, colour) ? static_cast<INT_PTR>(colour) : 0;
    }
  }
}

INT_PTR CALLBACK SceneInfoDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  try {
    return Handle(hwnd, msg, wparam, lparam);
  } catch (...) {
    return 0;
  }
}

}  // namespace

void OpenSceneInfo(SceneDoc& doc) {
  InfoState st;
  st.doc = &doc;
  DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialog), AppMainWnd, SceneInfoDlgProc,
                  reinterpret_cast<LPARAM>(&st));
}

void RegisterSceneInfo() {
  RegisterMenuCommand(IDM_FILE_SCNINFO, [](SceneDoc& doc, int32_t) { OpenSceneInfo(doc); });
  LoadSafeAreas();
}
