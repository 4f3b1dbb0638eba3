// Movable toolbars over a view, portable half: the bars and buttons read from
// a description file, their rectangles and hit tests, the edge rules applied
// when the view changes size or DPI, the per-view placement text, and the
// oracle through which a view reports which buttons are on, and the mouse
// and Escape handling (button presses, bar drags, the close box, turning a
// bar, value drags out of tool buttons) over a small window interface.
// Drawing and measuring through a window stay in the user interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class XmlNode;

// Element ids answered by hit tests (a button answers its command id).
constexpr int32_t kMovHandle = -100;
constexpr int32_t kMovClose = -101;
constexpr int32_t kMovNothing = -1;

// Bounds on what a description or a placement text may bring in.
constexpr int32_t kMovMaxBars = 100;  // menu ids 51300..51399 number them
constexpr int32_t kMovMaxButtons = 256;
constexpr size_t kMovMaxText = 255;  // names, labels, tips, ids
constexpr int32_t kMovMaxCoord = 1 << 20;
constexpr int32_t kMovMaxNominal = 1 << 16;
constexpr int32_t kMovDefaultCell = 32;

// Preference colour 0, "Button checked middle": the colour of an on button.
constexpr uint32_t kMovOnColour = 0x00C08040;

struct MovRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // Left and top inclusive, right and bottom exclusive.
  bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const MovRect&) const = default;
};

// What a view implements so the bars can ask for button states.
class OGLMovableOracle {
 public:
  virtual ~OGLMovableOracle() = default;
  // Bit mask of the outputs filled: 1 state, 2 colour, 4 alpha; 0 when the
  // view does not know the command.
  virtual int32_t Query(int32_t id, uint32_t& state, uint32_t& colour, float& alpha) = 0;
};

// A value dragged out of a tool button (gamma, exposure, roto alpha).
class MovableTool {
 public:
  virtual ~MovableTool() = default;
  // 0 refuses the press.
  virtual int32_t Begin(void* view, int32_t x, int32_t y, uint32_t keys) = 0;
  // -1 leave the press, 0 nothing, 1 put the cursor back where it began.
  virtual int32_t End(void* view, int32_t x, int32_t y, uint32_t keys) = 0;
  // 0 nothing, 1 redraw the view, 2 redraw every view.
  virtual int32_t Drag(void* view, int32_t x, int32_t y, uint32_t keys) = 0;
  virtual void Cancel(void* view) = 0;
  virtual bool HidesCursor(void* view) = 0;
};

// A perspective-view mode a tool button drives while it is pressed.
class MovablePerspMode {
 public:
  virtual ~MovablePerspMode() = default;
  // The press on the item under the pointer (null for none); 0 refuses.
  virtual int32_t ButtonDown(void* view, void* item, int32_t x, int32_t y, uint32_t keys) = 0;
  // -1 leave the press, 0 nothing, 1 put the cursor back where it began.
  virtual int32_t ButtonUp(void* view, int32_t x, int32_t y, uint32_t keys) = 0;
  // 0 nothing, 1 redraw the view, 2 redraw every view.
  virtual int32_t Drag(void* view, int32_t x, int32_t y, uint32_t keys) = 0;
  virtual void Cancel(void* view) = 0;
  virtual bool HidesCursor(void* view) = 0;
};

// Text extents of the bars' titles and labels, in whole pixels.
class MovMeasurer {
 public:
  virtual ~MovMeasurer() = default;
  // True when the text is measured with the view's OpenGL font (a horizontal
  // title is then prefixed by character 15, the font's second glyph half).
  virtual bool UsesFont() const = 0;
  virtual void Measure(const std::string& text, int32_t& w, int32_t& h) = 0;
};

struct OGLMovableButton {
  int32_t id = 0;  // command sent; 0 when the id text named nothing
  std::string label, key, tip, extra, idText;
  MovRect rect;
  int32_t pressed = 0, hot = 0;
  uint32_t state = 0;
  uint32_t colour = kMovOnColour;
  float alpha = 1.0f;
  MovableTool* camTool = nullptr;
  MovablePerspMode* perspTool = nullptr;
  int32_t perspToolFlags = 0;  // the view's mode flags while driven; negative keeps them
};

struct OGLMovableBar {
  std::string name, key;
  uint32_t stacked = 0, text = 0, visible = 0;
  int32_t x = 0, y = 0;
  int32_t dpiShift = 0;
  int32_t cellW = kMovDefaultCell, cellH = kMovDefaultCell;
  int32_t cellHalfW = kMovDefaultCell / 2, cellHalfH = kMovDefaultCell / 2;
  std::vector<std::unique_ptr<OGLMovableButton>> buttons;
  MovRect rect, handleRect, closeRect;
  // Interaction state of the mouse handling.
  int32_t pressKind = 0;  // 0 none, 1 left (or middle), 2 right
  int32_t pressedId = 0, hotId = 0;
  uint32_t handleState = 0, closeState = 0;  // bit 0 pressed, bit 1 hot
  uint32_t dragging = 0;
  int32_t downX = 0, downY = 0;
  int32_t savedX = 0, savedY = 0;
  MovablePerspMode* savedMode = nullptr;  // the perspective view's mode before a tool press
  int32_t savedModeFlags = 0;
  uint32_t savedState = 0;
  int32_t number = 0;  // position in the created order

  // Recomputes the rectangles from the texts or the cells.
  void Relayout(MovMeasurer& m);
  // kMovHandle, kMovClose, a button's id, else kMovNothing.
  int32_t HitTest(int32_t px, int32_t py) const;
  // Index of the first button with that id, -1 when none.
  int32_t FindButton(int32_t id) const;
  int32_t Width() const { return rect.Width(); }
  int32_t Height() const { return rect.Height(); }
};

// A value dragged out of a tool button from the press (xs, ys) with the value
// start there: right or up raises it by 0.002 a pixel (five times with Shift,
// a tenth with Ctrl), held to lo..hi.
double MovDragValue(double start, int32_t xs, int32_t ys, int32_t x, int32_t y, bool shift, bool ctrl, double lo,
                    double hi);

// The resource symbol a description's "id" may name; 0 when none.
int32_t MovSymbolValue(const char* name);
// A description's "id" text as a command: decimal when it starts with a
// digit, else a symbol's value, else 0.
int32_t MovCommandOfIdText(const std::string& idText);
// (h * 257 + byte) mod 2147483647 in double arithmetic, from 0.
int32_t MovKeyHash(const std::string& key);

// What the bars need of the view that owns them.
class OGLMovableBarsOwner {
 public:
  virtual ~OGLMovableBarsOwner() = default;
  // The view handed to the buttons' tools.
  virtual void* ToolView() = 0;
  // Button texts and states after a tool started.
  virtual void RefreshBars() {}
  // Every view of the scene, after a tool changed a value they all show.
  virtual void RedrawAll() {}
  // After a cancelled tool drag.
  virtual void RefreshActiveObject() {}
  // The perspective view's active mode and mode flags, which a tool button
  // replaces while it is pressed (the view marked as driving a temporary
  // mode meanwhile).
  virtual MovablePerspMode* ActiveMode() { return nullptr; }
  virtual void SetActiveMode(MovablePerspMode*) {}
  virtual int32_t ModeFlags() { return 0; }
  virtual void SetModeFlags(int32_t) {}
  virtual void SetTemporaryMode(bool) {}
  // The item under a client point at the view's frame, kept by the view
  // until the next call; null for none.
  virtual void* ItemAt(int32_t, int32_t) { return nullptr; }
};

// A mouse or key message as the bars take it.
enum MovEventKind : int32_t {
  MOV_LEFT_DOWN,
  MOV_MIDDLE_DOWN,
  MOV_MOVE,
  MOV_LEFT_UP,
  MOV_MIDDLE_UP,
  MOV_LEFT_DOUBLE,
  MOV_KEY_DOWN,
  MOV_RIGHT_DOWN,
  MOV_RIGHT_UP,
  MOV_CAPTURE_CHANGED,
};
struct MovEvent {
  MovEventKind kind = MOV_MOVE;
  int32_t x = 0, y = 0;  // client point
  uint32_t keys = 0;     // the message's key state (MK_ bits)
  bool escape = false;   // MOV_KEY_DOWN: the Escape key
  bool toSelf = false;   // MOV_CAPTURE_CHANGED: the view took the capture itself
};

// The window the bars sit on, as their mouse handling uses it.
class MovBarsWindow {
 public:
  virtual ~MovBarsWindow() = default;
  // The keyboard focus to the view unless it has it (Escape reaches the
  // view only with the focus).
  virtual void Focus() = 0;
  virtual void Capture() = 0;
  virtual void Release() = 0;
  // The view holds the mouse capture.
  virtual bool Captured() = 0;
  virtual void ShowCursor(bool on) = 0;
  // The cursor put back at a client point.
  virtual void CursorTo(int32_t x, int32_t y) = 0;
  // A command word to the view now, and one after the current message.
  virtual void Send(uint32_t word) = 0;
  virtual void Post(uint32_t word) = 0;
  virtual void Redraw() = 0;
};

// The command words the bars send: a button's id, with the middle button
// (perspective views) 0x20000 added, the right button 0x10000, a double
// click 0xAA0000.
constexpr uint32_t kMovMiddleWord = 0x20000, kMovRightWord = 0x10000, kMovDoubleWord = 0xAA0000;

class MovableBarSet {
 public:
  MovableBarSet() = default;
  virtual ~MovableBarSet() = default;
  MovableBarSet(const MovableBarSet&) = delete;
  MovableBarSet& operator=(const MovableBarSet&) = delete;

  // Reads a description file; false (set unchanged) when it cannot be read
  // whole. Bars get the prefix's keys ("Cam", "Per").
  bool ReadXml(const char* path, const char* prefix, MovMeasurer& m);
  bool ReadXmlText(const std::string& text, const char* prefix, MovMeasurer& m);
  // Writes the bars in the created order under that top tag; the save result.
  bool WriteXml(const char* topTag, const char* path) const;

  // The placement text: nominal size, then one line per bar, front first.
  void Serialize(std::string& out) const;
  void Deserialize(const std::string& text, MovMeasurer& m);

  // The edge rules for a new client size and DPI shift; nothing when both
  // sizes are 0.
  void Layout(int32_t w, int32_t h, int32_t newDpiShift, MovMeasurer& m);

  void RefreshFromOracle(OGLMovableOracle& oracle);
  void SetButtonState(int32_t id, uint32_t state);
  void SetButtonText(int32_t id, const std::string& text, MovMeasurer& m);
  void BindCamTool(int32_t id, MovableTool* tool);
  void BindPerspTool(int32_t id, MovablePerspMode* mode, int32_t flags);
  bool IsCommandShown(int32_t id) const;
  // The bar at position n of the created order, null when none.
  OGLMovableBar* BarByNumber(int32_t n) const;
  void BringToFront(OGLMovableBar* bar);
  // A bar dragged to (x, y), held inside 0 .. nominal size - bar size (no
  // margin); false when it did not move.
  bool DragTo(OGLMovableBar& bar, int32_t x, int32_t y, MovMeasurer& m);
  // The first visible bar of the shown order whose rect holds the point.
  OGLMovableBar* BarAt(int32_t x, int32_t y) const;
  // The button of that bar under the point, or null.
  const OGLMovableButton* ButtonAt(const OGLMovableBar& bar, int32_t x, int32_t y) const;
  // Drops every bar.
  void Clear();

  // One mouse or key event for a bar; true when the bar took it. persp: the
  // perspective view's variant (the middle button presses too, and closing
  // a bar returns the view to navigation).
  bool Mouse(OGLMovableBar& bar, const MovEvent& e, bool persp, MovBarsWindow& w, MovMeasurer& m);

 private:
  bool ReadTree(const XmlNode& doc, const char* prefix, MovMeasurer& m);
  // A perspective tool's press: the view's mode replaced by the tool, then
  // its ButtonDown; false (mode put back) when it refused.
  bool BeginPerspTool(OGLMovableBar& bar, OGLMovableButton& b, int32_t x, int32_t y, uint32_t keys, MovBarsWindow& w);
  void RestorePerspMode(OGLMovableBar& bar, MovBarsWindow& w);
  void ShowCursorAgain(MovBarsWindow& w);

 public:

  int32_t dpiShift = 0;
  int32_t nominalW = 0, nominalH = 0;
  OGLMovableBarsOwner* owner = nullptr;
  bool cursorHidden = false;  // a tool press hid the cursor
  std::vector<OGLMovableBar*> shown;                   // front first
  std::vector<std::unique_ptr<OGLMovableBar>> created;  // reading order, owns
};

// The fixed tooltips of the bar's handle and close box.
extern const char* const kMovHandleTip;
extern const char* const kMovCloseTip;
// The registry table of the factory toolbars' tips and the key of the
// toolbar submenu's title.
extern const char* const kMovTipTable;  // "xmltools"
extern const char* const kMovToolbarsKey;  // "oglmovable.Toolbars"
// The built-in tip of a button key ("Cam::View::Gamma"), null when the table
// has no entry.
const char* MovBuiltInTip(const std::string& key);
// The tip of a button: the built-in text when builtInOnly (Shift or Ctrl),
// else the loaded translation, else the built-in text; the button's own tip,
// else its label, when the table has nothing.
std::string MovButtonTip(const OGLMovableButton& b, bool builtInOnly);
// The toolbar submenu's title: the translation of "oglmovable.Toolbars", else
// "Toolbars".
std::string MovToolbarsTitle();
// Number of entries of the tip table.
int32_t MovTipCount();
