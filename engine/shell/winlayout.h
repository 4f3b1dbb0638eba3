// The main window's layout file (winlayout14.xml): candidate layouts with
// conditions, a tree of splits and windows per layout, size expressions, and
// the file set (user's, program's, built-in) with reload on change. Works on
// rectangles only; the program moves and hides the windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class XmlNode;

struct LayRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const LayRect&) const = default;
};

struct LaySize {
  int32_t w = 0, h = 0;
  bool operator==(const LaySize&) const = default;
};

// The panes of the main window, in the order of the layout file's names.
enum Pane : int32_t {
  PANE_TOPTAB,
  PANE_TIMEBAR,
  PANE_CONTENT,
  PANE_PANEL,
  PANE_PLAYBAR,
  PANE_TOOLBAR,
  PANE_SUPPORT,
  PANE_SELECTOR,
  PANE_UNREDO,
  PANE_STATUS,
  PANE_ERROR,
  PANE_COUNT
};

// The pane of a layout-file name (exact), -1 for any other name.
int32_t PaneIndex(const char* name);
const char* PaneName(int32_t pane);

// What the conditions and expressions read of the program.
struct LayoutState {
  int32_t high_dpi = 0;        // every length is shifted left by it
  bool panel_docked = false;   // panels dock (float_panel 0) and one is docked
  bool playbar = true;         // the play bar exists
  bool timebar = true;         // the time bar exists
  bool unredo = true;          // showUndoRedo
  bool right_pan = false;      // rightPan
  bool top_time = false;       // topTime
  std::string room;            // current room's name
  LaySize natural[PANE_COUNT]; // natural sizes; 0 by 0 for a missing pane
};

// One step of a layout pass, applied in order.
struct LayoutOp {
  enum Kind { HIDE, PLACE } kind = HIDE;
  int32_t pane = 0;
  LayRect rect;     // PLACE: the placement
  LaySize natural;  // PLACE: the pane's natural size (dialogs keep it)
};

// The leading decimal integer of a value (0 when none).
int32_t LayoutNumber(const char* text);
// The leading decimal fraction of a value (0 when none).
double LayoutFraction(const char* text);

// Width and height of a size expression against an area.
LaySize EvalLayoutSize(const LayoutState& st, const char* expr, const LayRect& area);

// The condition attributes of a Layout or ifelse element against an area.
bool LayoutApplies(const LayoutState& st, const XmlNode& el, const LayRect& area);

// A layout tree's structural fault ("" when sound): a split or ifelse without
// two children, a Layout without a child, a tagged reference that leads back
// into itself.
std::string CheckLayoutTree(XmlNode& root);

// One layout pass over a sound tree: the first applicable Layout is placed in
// the area. Ops get the hides and (unless measuring) the placements; content
// gets the view area's placement. False when no Layout applies.
bool PlanLayout(XmlNode& root, const LayoutState& st, const LayRect& area, bool measure,
                std::vector<LayoutOp>& ops, LayRect* content);

// The program's layout file as built in, for when no file can be read.
const char* BuiltinWindowLayout();

// The layout trees: the user's file, the program's file and the built-in copy.
// Each file is parsed again only when its modification time changes; a file
// that does not read or is unsound is warned about once per version.
class WindowLayoutFiles {
 public:
  using WarnFn = std::function<void(const char* text)>;
  WindowLayoutFiles();
  ~WindowLayoutFiles();
  WindowLayoutFiles(const WindowLayoutFiles&) = delete;
  WindowLayoutFiles& operator=(const WindowLayoutFiles&) = delete;

  // Folders with or without a trailing separator ("" for none).
  void SetFolders(const std::string& user_folder, const std::string& program_folder);
  // Reads the files that changed since the last call.
  void Load(const WarnFn& warn);
  // A layout pass with the first tree that has an applicable layout: the
  // user's, the program's, then the built-in one. Warns (once per version)
  // when the user's file has none for this state.
  void Plan(const LayoutState& st, const LayRect& area, bool measure, std::vector<LayoutOp>& ops,
            LayRect* content, const WarnFn& warn);

  // Which tree the last Plan used: 0 user, 1 program, 2 built-in.
  int32_t LastSource() const { return last_source_; }
  std::string UserPath() const;
  std::string ProgramPath() const;

 private:
  struct File {
    XmlNode* tree = nullptr;
    bool have_time = false;
    int64_t time = 0;
    bool warned = false;  // about this version
  };
  enum { RELOAD_MISSING, RELOAD_SAME, RELOAD_NEW, RELOAD_FAILED };
  int32_t Reload(File& f, const std::string& path);

  std::string user_folder_, program_folder_;
  File user_, program_;
  XmlNode* builtin_ = nullptr;
  int32_t last_source_ = 2;
  bool program_warned_ = false;
};
