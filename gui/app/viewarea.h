// The view area window (class QuadView) with its pane windows, and the
// program's side of panels, rooms and view layouts: the hooks the engine's
// room and layout code and the panel carriers call, and the menu commands
// that show panels and switch float modes.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class CarrierHooks;
class DocHooks;
class MainHooks;
class MainListenerHooks;
class MainSceneHooks;
class MainViewHooks;
class PaneHooks;
class SceneDoc;
class ViewHooks;

LRESULT CALLBACK QuadViewProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// The procedure of pane windows whose views have not come yet.
LRESULT CALLBACK ViewPanePlaceholderProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// A view class that is a real view (until then its panes show a placeholder).
void MarkViewClassReady(const char* window_class);

// Registers the pane class and the menu commands; once, before the main window.
void InstallPanelsAndViews(HINSTANCE instance);
// The views', panes' and carrier's hooks.
ViewHooks& ProgramViewHooks(DocHooks& doc);
PaneHooks& ProgramPaneHooks();
CarrierHooks& ProgramCarrierHooks(DocHooks& doc);
// The main window's forms of its commands, views, shots and listener hooks
// (its script hooks keep their one form); they stay until the program ends.
MainHooks& ProgramMainHooks();
MainViewHooks& ProgramMainViewHooks(ViewHooks& views);
MainSceneHooks& ProgramMainSceneHooks();
MainListenerHooks& ProgramMainListenerHooks();
// The room tab a room-bar context menu was opened on (the current room when
// nothing was set).
void SetRoomMenuTab(int32_t tab);
// Has every view window free its OpenGL mesh textures and vertex buffers.
void ReleaseGLMeshesInViews();

// The "Edit Room Tab" dialog (209): the room's index on OK, -1 on cancel.
int32_t RunRoomDialog(SceneDoc& doc, int32_t index, bool adding);
