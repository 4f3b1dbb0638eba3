// The mesh file readers' messages and questions as message boxes owned by
// the main window.
#include "app/meshui.h"

#include "foundation/uihooks.h"
#include "mesh/lidar.h"
#include "mesh/meshfile.h"
#include "tools/lidardlg.h"
#include "foundation/hookform.h"

namespace {

class Win32MeshFileHooks final : public zv::MeshFileHooks {
 public:
  Win32MeshFileHooks(zv::MeshFileHooks& below, UiHooks& ui) : below_(below), ui_(ui) {}
  void Message(const char* text) override { UiMessageBox("Zentrovue", text, UIB_OK); }
  bool AskYesNo(const char* text) override {
    return UiMessageBox("Zentrovue", text, UIB_YESNO | UII_QUESTION) == UIA_YES;
  }
  int32_t AskDeDupeMode(const char* text) override {
    const int32_t a = UiMessageBox("Zentrovue File Save", text, UIB_YESNOCANCEL);
    return a == UIA_YES ? 1 : a == UIA_NO ? 0 : -1;
  }
  void SetCurrentMesh(SceneDoc& doc, int32_t mesh) override { below_.SetCurrentMesh(doc, mesh); }
  bool ImportFbxMesh(SceneDoc& doc, const char* path, int32_t& mesh) override {
    return below_.ImportFbxMesh(doc, path, mesh);
  }
  bool LoadMeshTextureFile(SceneDoc& doc, int32_t mesh) override { return below_.LoadMeshTextureFile(doc, mesh); }
  // The dialog on the user-interface thread; a listener connection's thread
  // reads with the settings of the preferences.
  bool RunLidarDialog(SceneDoc& doc, zv::LidarReader& reader) override {
    if (!ui_.IsUiThread()) return below_.RunLidarDialog(doc, reader);
    return RunLidarSettingsDialog(doc, reader);
  }

 private:
  zv::MeshFileHooks& below_;
  UiHooks& ui_;
};

}  // namespace

zv::MeshFileHooks& ProgramMeshFileHooks(zv::MeshFileHooks& below, UiHooks& ui) {
  return HookFormOver<Win32MeshFileHooks>(below, ui);
}
