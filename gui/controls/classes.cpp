/*
 * Registers the window classes of the program's own controls from one table of name, class style,
 * background brush and window procedure. It has to run before a window or dialog template names
 * one of these classes, since creating a window of an unknown class fails.
 */
#include "controls/gui.h"

#include "controls/classes.h"

#include "controls/butt.h"
#include "controls/chekr.h"
#include "controls/guiarea.h"
#include "controls/areaport.h"
#include "controls/boxer.h"
#include "controls/spinner.h"
#include "controls/swatch.h"
#include "controls/textctl.h"

bool RegisterControlClasses(HINSTANCE instance) {
  struct Row {
    const char* name;
    UINT style;
    HBRUSH brush;
    WNDPROC proc;
  };
  // With this stock brush the default erase paints nothing, while a null brush handle leaves
  // erasing to the window procedure.
  HBRUSH null = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  const Row rows[] = {
      {"Groupr", 0, nullptr, GrouprWndProc},
      {"Textr", 0, nullptr, TextrWndProc},
      {"Chekr", CS_DBLCLKS, nullptr, ChekrWndProc},
      {"REdit", 0, static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH)), REditWndProc},
      {"Butt", CS_DBLCLKS, null, ButtWndProc},
      {"Flyout", 0, null, FlyoutWndProc},
      {"GUIArea", 0, nullptr, GUIAreaProc},
      {"Spinner", 0, null, SpinnerWndProc},
      {"Boxer", CS_DBLCLKS, nullptr, BoxerWndProc},
      {"BoxerUp", CS_DBLCLKS, nullptr, BoxerUpWndProc},
      {"Swatch", 0, nullptr, SwatchWndProc},
  };
  InstallAreaValueServices();
  bool ok = true;
  // A failed row does not end the loop, so the remaining classes are still registered when the
  // answer is false.
  for (const Row& r : rows) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = r.style;
    wc.lpfnWndProc = r.proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.hbrBackground = r.brush;
    wc.lpszClassName = r.name;
    if (!RegisterClassExA(&wc)) ok = false;
  }
  return ok;
}
