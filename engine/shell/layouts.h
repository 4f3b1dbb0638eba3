// View layouts: named lists of panes, each a view kind and a rectangle in
// fractions of the view area. One program-wide table of layouts; the document
// holds the current index and the live (editing) copy of its panes. Layouts
// come from layout14.ini (user folder, else program folder) and are stored in
// every scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/base/layouts.h"
#include "viewmodel/base/viewhooks.h"

class SceneDoc;

struct ViewKindInfo {
  const char* key;      // in the file and the scene; also the pane window's name
  const char* display;  // the layout the maximise button looks for
  const char* window_class;
  int32_t variant;      // creation data {document, variant}; -1: the document alone
  bool border;
  int32_t command;      // item of the "Pane Types" menu; 0 none
};
const ViewKindInfo& KindInfo(int32_t kind);
// Key lookups: the file ignores case and gives VKIND_CAM for an unknown key, the
// scene compares exactly and gives VKIND_PERSPECT.
int32_t KindFromFileKey(const char* key);
int32_t KindFromSceneKey(const char* key);
// The kind of a "Pane Types" menu command; VKIND_CAM when none has it.
int32_t KindFromCommand(int32_t command);

// The program-wide table, in file or scene order, then creation order.
extern std::vector<ViewLayout> LayoutTable;

struct LivePane : LayoutPane {
  void* window = nullptr;
  PxRect raw;   // fractions times the client size
  PxRect work;  // while a drag step is tested
  PxRect win;   // raw less the gaps: where the window stands
  double sulfx = 0, sulfy = 0, slrfx = 1, slrfy = 1;  // at the start of a drag
};

// The document's view-area state.
struct ViewAreaState {
  std::vector<LivePane> live;
  int32_t live_layout = -1;  // the layout the live panes were made from; -1 none
  int32_t drag_mode = 0;  // 0 none, 1 vertical gap, 2 horizontal gap, 3 both
  int32_t last_x = 0, last_y = 0;
  int32_t menu_pane = -1;
};
ViewAreaState& ViewArea(SceneDoc& doc);
// Forgets the state kept for a document (its pane windows are not touched).
void ForgetViewArea(SceneDoc& doc);
// Gap unit: 3 pixels, 6 on high DPI.
int32_t GapUnit(const SceneDoc& doc);

// ---- the file ----
// Reads layouts from file text. A layout with an impossible pane count or a
// pane line that is not a key and four finite numbers is skipped with one
// line in log; fractions are clamped to 0..1. Answers the layouts read.
int32_t ReadLayoutText(const std::string& text, std::vector<ViewLayout>& out, std::vector<std::string>* log);
std::string WriteLayoutText(const std::vector<ViewLayout>& layouts);
// The factory file's text, compiled in (stands in when no file reads).
const char* FactoryLayoutText();
constexpr const char* kLayoutFileName = "layout14.ini";
constexpr int32_t kMaxLayoutPanes = 64;

// Replaces the table from the user's (unless factory only) or the program's
// file; 0 when neither opens (the table stays, or takes the compiled-in
// layouts when it is empty).
int32_t LoadLayoutFile(SceneDoc& doc, bool factory_only);
// Writes the table as layout14.ini at path; false on failure.
bool SaveLayoutFile(const std::string& path);

// ---- scene storage ----
void StoreLayoutsInScene(SceneDoc& doc, bool store_first);
void LoadLayoutsFromScene(SceneDoc& doc);

// ---- the live panes ----
void StoreCurrentPanes(SceneDoc& doc);
void SelectLayout(SceneDoc& doc, int32_t index, bool store_first);
// The tool strip's layout list chose index: the live panes are stored, the
// layout applied, and (unless keepRoom or noRoomOnLayout) the current room
// takes it. False for an index outside the table.
bool ChooseStripLayout(SceneDoc& doc, int32_t index, bool keepRoom);
int32_t FindLayout(const char* name);
bool GetLayoutName(int32_t index, std::string& out);
void SetPaneKind(SceneDoc& doc, int32_t pane, int32_t kind);
void PlacePanes(SceneDoc& doc, int32_t width, int32_t height);
void CreateLayoutViews(SceneDoc& doc);
// Start-up's splash: any "Splash" layout replaced by one of one splash pane,
// which becomes current.
void AddSplashLayout(SceneDoc& doc);
