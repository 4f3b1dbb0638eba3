// The 3-D panel (panel 5, template 110): primitive creation, the current
// item's settings and the live spinners.
#pragma once

#include "controls/gui.h"

class CreateUiHooks;
class MenuHooks;
class SceneDoc;
class ThreeDHooks;

INT_PTR CALLBACK ThreeDPanelProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Brings every control up to date (flags bit 0: during playback).
void ThreeDPanelRefresh(SceneDoc& doc, HWND panel, int32_t flags);

// Registers the panel with the panel table.
void RegisterThreeDPanel();
// Its questions, boxes and modifier keys.
ThreeDHooks& ProgramThreeDHooks();
CreateUiHooks& ProgramCreateUiHooks(MenuHooks& menu);
