// The modal "Image Preprocessor" window over its portable half: the frame
// window (dialog 251), its controls (dialog 155) with the tab strip, pages,
// preview (class "PrepView"), frame navigation, OK, Cancel, Undo and Redo,
// and the Kurves panel below the "PrepGutter" strip.
#pragma once

#include "controls/gui.h"

#include <cstdint>

// The window's hooks, its "Save Sequence" run by saveSequence (false when
// nothing was written); menu command 40147.
class CarrierHooks;
class PrepUIHooks;
class SceneDoc;
using PrepSequenceWriter = bool (*)(SceneDoc& doc, int32_t shot, void* owner);
PrepUIHooks& ProgramPrepUIHooks(PrepSequenceWriter saveSequence, CarrierHooks& carrier);
void InstallPrepUIWindow();
void UninstallPrepUIWindow();

// The classes "PrepView" (the preview) and "PrepGutter" (the strip above Kurves).
LRESULT CALLBACK PrepViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK PrepGutterProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
