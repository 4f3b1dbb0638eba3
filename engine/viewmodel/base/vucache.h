// The view-configuration cache: for every window kind and instance, where the
// window was (its rectangle, the monitor and work area it was on, the DPI),
// whether it was open, and the named settings the window keeps. Stored in the
// scene and in the preferences as one text per entry; placements are mapped
// onto the current monitors and DPI when loaded. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "numeric/xform.h"

class SceneDb;
class SceneDoc;

// A window as the cache sees it: an opaque handle, null while none exists.
using VucWindow = void*;

// Window kinds with rules of their own (a top-level window's kind is the
// command that opens it).
constexpr int32_t VUC_MAIN = IDM_FILE_OPEN;
constexpr int32_t VUC_PANEL = IDM_WINDOW_SUMM;
constexpr int32_t VUC_SCRIPT_BAR = IDM_SCRIPT_SYSSCR;
constexpr int32_t VUC_SCRIPT_DIALOG = IDM_SCRIPT_RUNPYTHON;
constexpr int32_t VUC_ADV_FEATURE = IDC_FEAT_ADVANCED;
constexpr int32_t VUC_AXIS_VIEW = IDM_LAUNCH_AXISCTL;

// Message asking a window to store its state into its entry now.
constexpr uint32_t WM_SAVE_VIEW_STATE = 3867;

struct VucRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right == left && bottom == top; }
  bool operator==(const VucRect& o) const = default;
};

// What the cache asks of the window system. The base class is the form
// without a screen: no monitors (placements are kept as stored), no windows.
class VucScreenHooks {
 public:
  virtual ~VucScreenHooks() = default;
  // The monitor nearest the point (primary: the primary monitor when the
  // point is on none): its full rectangle, work area and DPI (0 unknown).
  virtual bool MonitorAt(int32_t x, int32_t y, bool primary, VucRect& full, VucRect& work, int32_t& dpi) {
    (void)x, (void)y, (void)primary, (void)full, (void)work, (void)dpi;
    return false;
  }
  // The desktop window's rectangle.
  virtual VucRect DesktopRect() { return {}; }
  // The window's screen rectangle; false when it has none.
  virtual bool WindowRect(VucWindow w, VucRect& out) {
    (void)w, (void)out;
    return false;
  }
  // The window's own DPI, 0 when it cannot be read.
  virtual int32_t WindowDpi(VucWindow w) {
    (void)w;
    return 0;
  }
  // Whether the window (null: the desktop) counts as high-DPI.
  virtual bool WindowIsHighDpi(VucWindow w) {
    (void)w;
    return false;
  }
  // Sends WM_SAVE_VIEW_STATE to the window (synchronously).
  virtual void SendSaveViewState(VucWindow w) { (void)w; }
  virtual void DestroyWindow(VucWindow w) { (void)w; }
  // Moves the main window there, with repaint.
  virtual void MoveMainWindow(SceneDoc& doc, const VucRect& r) { (void)doc, (void)r; }
};

// How stored windows are reopened. The base class opens nothing.
class VucOpenHooks {
 public:
  virtual ~VucOpenHooks() = default;
  // Sends the command to the main window, which opens the window.
  virtual void SendCommand(SceneDoc& doc, int32_t id) { (void)doc, (void)id; }
  // Shows a panel docked, or floating in a carrier (carrier index, or -99).
  virtual void ShowPanel(SceneDoc& doc, int32_t panel, int32_t carrier) { (void)doc, (void)panel, (void)carrier; }
  // Creates the "Advanced Feature Control" dialog modeless.
  virtual void OpenAdvancedFeatureControl(SceneDoc& doc) { (void)doc; }
  // Index of the tool script of that title, -1 when none; running it.
  virtual int32_t FindToolScript(const std::string& title) {
    (void)title;
    return -1;
  }
  virtual void RunScriptMenuCommand(SceneDoc& doc, int32_t id) { (void)doc, (void)id; }
  // Opens the script bar of that name; false when no bar has it.
  virtual bool OpenScriptBar(SceneDoc& doc, const std::string& name) {
    (void)doc, (void)name;
    return false;
  }
};

// Install the hooks (null: the headless forms); answer the previous ones.
VucScreenHooks* SetVucScreenHooks(VucScreenHooks* hooks);
VucScreenHooks& CurrentVucScreenHooks();
VucOpenHooks* SetVucOpenHooks(VucOpenHooks* hooks);
VucOpenHooks& CurrentVucOpenHooks();

// One named value; (name, type) identifies it.
struct VucValue {
  std::string name;
  std::string type;
  std::string text;
};

// True for "placement", "monitor", "usable", "dpi", "windowstate", "vuc_name".
bool IsPlacementKey(const std::string& name);

// The record of one window.
class VucEntry {
 public:
  int32_t id = 0;
  int32_t instance = 0;
  VucWindow window = nullptr;
  // 1 top-level, 0 a pane; right after a load, the stored state (0, 1 or 2).
  int32_t floating = 0;
  std::vector<VucValue> values;

  int32_t Find(const std::string& name, const char* type) const;
  int32_t FindOrAdd(const std::string& name, const char* type);
  void Remove(const std::string& name, const char* type);
  void Clear() { values.clear(); }
  // The stored text of the value, or null.
  const std::string* TextOf(const std::string& name, const char* type) const;

  // Getters: true when the value exists (out is dflt otherwise).
  bool GetInt(const std::string& name, int32_t& out, int32_t dflt) const;
  bool GetInt64(const std::string& name, int64_t& out, int64_t dflt) const;
  bool GetDouble(const std::string& name, double& out, double dflt) const;
  bool GetPoint(const std::string& name, Point& out, const Point& dflt) const;
  bool GetString(const std::string& name, Str& out, const char* dflt) const;
  bool GetString(const std::string& name, std::string& out, const char* dflt) const;
  bool GetMatrix(const std::string& name, Transform& out, const Transform& dflt) const;
  bool GetRect(const std::string& name, VucRect& out) const;
  // "pan" of type "ip", whatever the caller's intent.
  bool GetPan(int32_t out[2], const int32_t dflt[2]) const;

  void SetInt(const std::string& name, int32_t v);
  void SetInt64(const std::string& name, int64_t v);
  void SetDouble(const std::string& name, double v);
  // The same, in a text that reads back bit for bit.
  void SetDoubleExact(const std::string& name, double v);
  void SetPoint(const std::string& name, const Point& v);
  void SetString(const std::string& name, const char* text);
  void SetMatrix(const std::string& name, const Transform& v);
  void SetRect(const std::string& name, const VucRect& r);
  void SetPan(const int32_t v[2]);

  // The "placement" corrected for a change between normal and high DPI.
  bool GetPlacement(VucRect& out) const;

  // The stored form: "id instance state" and " type name text" per value;
  // placementOnly writes the placement keys only.
  void Format(std::string& out, bool placementOnly) const;
  // Reads the stored form; placementsOnly 0 keeps every value, 1 only the
  // placement keys, 2 all others (-1: the preference). False when the text
  // lacks the three leading fields.
  bool Parse(const char* text, int32_t placementsOnly = -1);

  // Scene-node annotations: SaveScratch stores those of the node at path and
  // below whose id, without the ignore bits, equals type; answers the next
  // counter. LoadScratch puts them back where the paths still exist.
  int32_t SaveScratch(const SceneDb& db, int32_t type, int32_t ignore, int32_t counter, const int32_t path[4]);
  void LoadScratch(SceneDb& db) const;

 private:
  const std::string* Text(const std::string& name, const char* type) const;
  void SetText(const std::string& name, const char* type, const std::string& text);
};

class VucTable {
 public:
  std::vector<std::unique_ptr<VucEntry>> entries;
  std::vector<VucRect> monitors, savedMonitors, assigned;

  int32_t Count() const { return static_cast<int32_t>(entries.size()); }
  VucEntry& At(int32_t i) { return *entries[static_cast<size_t>(i)]; }
  void Clear() { entries.clear(); }
  VucEntry* Append(std::unique_ptr<VucEntry> e);
  // The first entry of that kind and instance, or null.
  VucEntry* FindEntry(int32_t id, int32_t instance);

  // Rebuilds the table from the scene or the preferences as vucacheMode
  // says, then maps the placements onto the current monitors.
  void VucLoad(SceneDoc& doc, bool usePrefs);
  // 0: every entry in full into the scene; 1: in full into the preferences;
  // 2: placements only into the preferences.
  void VucStore(SceneDoc& doc, int32_t mode);
  // Every entry's stored form, in table order.
  std::vector<std::string> FormatAll(bool placementOnly) const;

  void EnumMonitors(bool force);
  void AddMonitorAt(int32_t x, int32_t y);
  int32_t FindMonitor(const VucRect& r) const;
  void RemapMonitors();

 private:
  // RemapMonitors's steps.
  void CollectSavedMonitors();
  bool AssignMonitors();
  void RemapEntry(VucEntry& e);
};

// The program's cache.
VucTable& AppVucTable();

// Entry life: attach (null before creating the window, then with it), save
// on WM_SAVE_VIEW_STATE, detach when destroyed.
VucEntry* VucAttach(int32_t id, int32_t instance, int32_t floating, VucWindow window);
VucEntry* VucAttachNamed(const std::string& name, int32_t id, VucWindow window);
int32_t VucFindWindow(VucWindow window);
VucEntry* VucSaveWindow(VucWindow window);
void VucDetach(VucWindow window);
void VucSaveAll();
void VucCloseWindows(SceneDoc& doc);
void VucRestoreWindows(SceneDoc& doc);

// Drops or fixes the entry's "placement" (too small, off the monitors).
void VucValidatePlacement(VucEntry& entry);
// The rectangle's area in logical pixels (halved sides on a high-DPI monitor).
int64_t VucMonitorArea(const VucRect& r);
// Where the main window goes for its entry; false when it is not moved.
bool VucMainPlacement(VucEntry& entry, bool highDpi, VucRect& out);

// Scratch records of scenes saved by version 2206 or earlier (version is
// round((SCENE_VERSION - 2000) * 100)): the node-kind byte of the graph
// editor's and the main window's shot records is one lower than today's.
// Each answers the number of records rewritten.
int32_t UpgradeGraphScratch(VucEntry& entry, int32_t version);
int32_t UpgradeMainScratch(VucEntry& entry, int32_t version);
// Runs both over the scene's stored entries and stores the changed ones back;
// answers the number of records rewritten.
int32_t UpgradeViewScratches(SceneDb& db, int32_t version);

// Kinds that VucRestoreWindows may reopen by sending their id as a command:
// the known top-level kinds whose window has registered itself.
void VucAddReopenKind(int32_t id);
bool VucIsReopenKind(int32_t id);

// Writing the preference buttons' lists: 0 full, 1 placements only.
void VucStorePrefs(SceneDoc& doc, bool placementOnly);
void VucRemovePrefs();
