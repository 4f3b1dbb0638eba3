// What the main window asks of subsystems that plug into it, by concern:
// commands and playback, views and rooms, the scene's shots and meshes,
// scripts and language, the remote-control listener. Each base class is the
// headless form: it does nothing, or the least that keeps the window working.
// Each subsystem installs its own form when it arrives.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "app/timebar.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"

class SceneDoc;

// Commands, timers and playback.
class MainHooks {
 public:
  virtual ~MainHooks() = default;

  // Main-menu commands (ids from ID_MENU_FIRST), run by the menu dispatcher.
  virtual void DoMenuCommand(SceneDoc& doc, int32_t id, int32_t code);
  // Dialog and panel commands (ids below the menu range).
  virtual void DoControlCommand(SceneDoc& doc, int32_t id, int32_t flag) { (void)doc, (void)id, (void)flag; }
  // Brings the menu bar's item states up to date.
  virtual void InitMainMenu(SceneDoc& doc, HMENU menu);

  virtual void PrefetchAroundCurrentFrame(SceneDoc& doc) { (void)doc; }
  // Tracks the selected trackers one step; non-zero when an auto-key stop is due.
  virtual int32_t TrackTrackers(SceneDoc& doc, bool backwards) {
    (void)doc, (void)backwards;
    return 0;
  }
  virtual void UpdatePlayButtons(SceneDoc& doc) { (void)doc; }
  // The time bar's pixels per frame and offset.
  virtual void TimeBarScale(SceneDoc& doc, double& ppf, double& offset) {
    ppf = MenuStateOf(doc).tbarScale;
    offset = MenuStateOf(doc).tbarOffset;
  }
};

// Views, panels and rooms.
class MainViewHooks {
 public:
  virtual ~MainViewHooks() = default;
  // The headless form fits the time bar to the new scene's shot and brings the
  // strips in line with the document.
  virtual void SetupWindowsFromState(SceneDoc& doc, int32_t flag);
  virtual void SaveViewState(SceneDoc& doc) { (void)doc; }
  virtual void UpdateObjectSelector(SceneDoc& doc);
  virtual void SelectRoom(SceneDoc& doc, int32_t tab, int32_t flag);
  // The views of the current view layout and whether the one view is a camera view.
  virtual int32_t LayoutViewCount(SceneDoc& doc) {
    (void)doc;
    return 0;
  }
  virtual bool SingleViewIsCamera(SceneDoc& doc) {
    (void)doc;
    return false;
  }
  virtual void ZoomCamViews(SceneDoc& doc) { (void)doc; }
  virtual void CloseViewWindows(SceneDoc& doc) { (void)doc; }
  virtual void RescaleChildWindows(HWND window, int32_t high_dpi);
  // The room bar's natural width (its tabs' widths); -1 when unknown.
  virtual int32_t RoomBarWidth(HWND room_bar);
};

// The scene and its shots.
class MainSceneHooks {
 public:
  virtual ~MainSceneHooks() = default;
  virtual void ResetTrkCache(SceneDoc& doc) { (void)doc; }
  // Opens images or a movie as the shot; false when they cannot be opened.
  virtual bool OpenShot(SceneDoc& doc, int32_t shot, HWND owner, const char* path) {
    (void)doc, (void)shot, (void)owner, (void)path;
    return false;
  }
  virtual void AddShot(SceneDoc& doc, int32_t shot) { (void)doc, (void)shot; }
  virtual void FillObjectFromKeys(SceneDoc& doc, int32_t object) { (void)doc, (void)object; }
  // Reads a mesh file into the scene; false on failure.
  virtual bool ImportMesh(SceneDoc& doc, const char* path) {
    (void)doc, (void)path;
    return false;
  }
};

// Scripts and language.
class MainScriptHooks {
 public:
  virtual ~MainScriptHooks() = default;
  virtual void RunScriptFile(SceneDoc& doc, const char* path);
  // Runs the script named by a preference (the new-scene script).
  virtual void RunScriptSetting(SceneDoc& doc, int32_t pref);
  // Posts the tool script of that title (the -run option).
  virtual void PostRunScript(const char* name);
  // The start-up translation of the main and context menus.
  virtual void TranslateMenus(HWND main);
  // Runs the language dialog modally.
  virtual void LanguageDialog(HWND owner);
  // The translation of a named user-interface text ("" when none).
  virtual const char* LookupUiText(const char* key) {
    (void)key;
    return "";
  }
};

// The remote-control listener and the assistant.
class MainListenerHooks {
 public:
  virtual ~MainListenerHooks() = default;
  virtual void LaunchAssistant(SceneDoc& doc, bool minimised) { (void)doc, (void)minimised; }
  virtual int32_t CountAssistantClients() { return 0; }
  virtual void NotifyUiEvent(int64_t id, HWND window, UiEventKind kind) { (void)id, (void)window, (void)kind; }
  // A connection's verb run on the interface thread (conn: its ListenerConn).
  virtual int32_t ListenerExecute(void* conn, SceneDoc& doc, int32_t verb) {
    (void)conn, (void)doc, (void)verb;
    return 0;
  }
};

// Each installs its hooks (null: the headless form) and answers the previous ones.
MainHooks* SetMainHooks(MainHooks* hooks);
MainHooks& CurrentMainHooks();
MainViewHooks* SetMainViewHooks(MainViewHooks* hooks);
MainViewHooks& CurrentMainViewHooks();
MainSceneHooks* SetMainSceneHooks(MainSceneHooks* hooks);
MainSceneHooks& CurrentMainSceneHooks();
MainScriptHooks* SetMainScriptHooks(MainScriptHooks* hooks);
MainScriptHooks& CurrentMainScriptHooks();
MainListenerHooks* SetMainListenerHooks(MainListenerHooks* hooks);
MainListenerHooks& CurrentMainListenerHooks();
