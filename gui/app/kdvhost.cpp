#include "app/kdvhost.h"

#include "foundation/uihooks.h"
#include "shell/kdvscene.h"

namespace {

class Win32KdvHost : public SceneKdvHost {
 public:
  int32_t ErrorBox(SceneDoc*, const char* title, const char* text) override {
    return UiMessageBox(title, text, UIB_OK | UII_WARNING);
  }
};

Win32KdvHost g_host;

}  // namespace

void InstallScriptHost() { SetKdvHost(&g_host); }
