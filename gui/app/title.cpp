/*
 * Composes the title from the document and scene file and sets it on the main window.
 */
#include "controls/gui.h"

#include "app/title.h"

#include "app/winutil.h"
#include "shell/wintitle.h"

void UpdateWindowTitle(SceneDoc& doc, const char* sceneFile) {
  if (!AppMainWnd) return;
  Str title;
  DocWindowTitle(doc, sceneFile, title);
  SetWindowTextA(AppMainWnd, title.Text());
}
