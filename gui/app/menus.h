// The main menu: running its commands, bringing it up to date when it opens,
// key texts of menu items and the undo and redo drop-downs.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class FbxImportHooks;
class MainListenerHooks;
class MainViewHooks;
class MenuHooks;
class MenuToolHooks;
class MenuTrackHooks;
class MenuViewHooks;
class SceneDoc;
class UiHooks;
class ScriptRunHooks;
class ZvxSceneHooks;

// Runs a command of the main menu or of a context menu sent to the main window.
// Registers the menu commands (once).
void InstallMenuSupport();
// The menu hooks.
MenuHooks& ProgramMenuHooks();
MenuTrackHooks& ProgramMenuTrackHooks(MenuTrackHooks& tracking);
MenuViewHooks& ProgramMenuViewHooks(MainViewHooks& mainView);
MenuToolHooks& ProgramMenuToolHooks();
// The script runners' commands and the shell's folders.
void InstallScriptRunSupport();
// The script runners' program hooks: script commands posted to the main
// window, the clipboard, the monitors, the FBX import log.
ScriptRunHooks& ProgramScriptRunHooks(UiHooks& ui, MainListenerHooks& listener);
ZvxSceneHooks& ProgramZvxSceneHooks();
FbxImportHooks& ProgramFbxImportHooks();
void RunMenuCommand(SceneDoc& doc, int32_t id, int32_t code);
// WM_INITMENU of the main window: checks, greyed items, texts and the lists
// built at run time. Does nothing for other menus.
void InitMainMenu(SceneDoc& doc, HMENU menu);
// Writes the bound key of each item (or of the item at position, when 0 or
// more) of a menu and its submenus, for a key context.
void ShowMenuKeys(HMENU menu, int32_t context, int32_t position);
// The drop-down list of the Undo (redo 0) or Redo (redo 1) button.
void ShowUndoMenu(SceneDoc& doc, int32_t redo);
