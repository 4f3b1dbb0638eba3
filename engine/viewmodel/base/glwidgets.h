// The portable half of the OpenGL view widgets: icon-sheet cells, the rule
// that finds OpenGL entry points, the hover-tooltip timing and placement, the
// tool-button grid's hit tests, presses and looks, and the frame a
// perspective view shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "foundation/tab.h"

// ---- icon sheets
struct IconCell {
  float x, y, w, h;    // top-left pixel and size
  float u, v, eu, ev;  // texture coordinates and extent
  float hx, hy;        // hot spot (the centre)
};
// The cells of a W x H sheet with cells of cw x ch, row by row from the top-left.
std::vector<IconCell> IconCells(int32_t W, int32_t H, int32_t cw, int32_t ch);

// A 32-bit icon bitmap's header: width at 18, height at 22, bits at 28, pixels at 54.
struct IconImage {
  int32_t w = 0, h = 0, bits = 0;
  std::vector<uint8_t> rgbaTopDown;  // rows top-down, blue and red exchanged
};
// False with the reason when the image is too short or not 32 bits.
bool ReadIconImage(const uint8_t* bmp, size_t size, IconImage& out, std::string* why);

// A copy of a 32-bit bitmap file image whose pixels in the left half of every
// row take colourLeft and in the right half colourRight (0x00BBGGRR), keeping
// the alpha; empty when the image is not a 32-bit bitmap.
std::vector<uint8_t> RecolorIconTemplate(const uint8_t* bmp, size_t size, int32_t colourRight, int32_t colourLeft);
// The scroll knob's sheet: a copy of a 32-bit bitmap of even width whose
// first width/2 pixels of every row take colour b and the rest colour a
// (0x00BBGGRR), keeping the alpha. Another depth or an odd width is an
// internal error.
std::vector<uint8_t> RecolorKnobBitmap(const uint8_t* bmp, size_t size, int32_t a, int32_t b);
// A 32-bit bitmap file image of w x h, bottom row first, its pixels (from
// byte 54, blue, green, red, alpha) zero.
std::vector<uint8_t> NewIconBitmap(int32_t w, int32_t h);
// The scroll knob's cap template: two round white dots of diameter d side by
// side (2d x d), their edges anti-aliased in the alpha, as a bitmap file image.
std::vector<uint8_t> DotPairTemplate(int32_t d);

// The corners of an icon drawn with its hot spot at (x, y): left, top, right, bottom.
struct IconQuad {
  double left, top, right, bottom;
};
IconQuad IconQuadAt(const IconCell& c, double x, double y, double sx, double sy);

// ---- OpenGL entry points
using GLProcLookup = std::function<void*(const char*)>;
// Answers of the driver's lookup from -1 to 9 mean "missing".
bool IsMissingGLProc(const void* p);
// Fills *slot unless it holds an address: the driver's lookup, then the
// library's export, for the name, the name + "ARB" and the name + "EXT".
// Calls missing(name) when all fail. Answers the number of lookups made.
int32_t ResolveGLProcWith(const char* name, void** slot, const GLProcLookup& driver, const GLProcLookup& library,
                          const std::function<void(const char*)>& missing);

// The preference: whether meshes may draw from vertex buffers.
bool MeshBuffersEnabled();

// The framebuffer and renderbuffer entry points, resolved once.
struct FramebufferProcTable {
  static constexpr int32_t kCount = 10;
  static const char* const kNames[kCount];
  void* slots[kCount] = {};
  bool loaded = false;
  // Resolves every slot on the first call; later calls do nothing (0 lookups).
  int32_t Load(const GLProcLookup& driver, const GLProcLookup& library, const std::function<void(const char*)>& missing);
  // True when the first nine were found (glGenerateMipmap is not needed).
  bool Present() const;
};

// The frame a perspective view shows: its locked frame when 0 or more, else the current one.
inline int32_t ViewFrame(int32_t lockedFrame, int32_t currentFrame) {
  return lockedFrame >= 0 ? lockedFrame : currentFrame;
}

// ---- hover tooltips
class TipTracker {
 public:
  static constexpr int32_t kTimerId = 24;
  static constexpr int32_t kTickMs = 100;
  static constexpr int32_t kTicks = 8;
  static constexpr int32_t kSlop = 4;
  enum { Idle = 0, Hovering = 1, Shown = 2 };
  enum class Do { Nothing, Hide, AskText };

  // A key or mouse-button message to the view.
  Do Press();
  // A mouse move to (x, y); buttonHeld: left, right or middle is down.
  Do Move(int32_t x, int32_t y, bool buttonHeld);
  // The poll timer, with the cursor in client coordinates and the program's key-press count.
  Do Tick(int32_t cx, int32_t cy, int32_t keyPressCount);
  // After AskText: the view gave a text (the tip opens at the cursor) or none.
  void Opened(int32_t cx, int32_t cy, int32_t keyPressCount);
  void NoText() { state = Idle; }
  // The tip was hidden for another reason (the view's destruction).
  void Reset() { state = Idle; }

  int32_t lastX = 0, lastY = 0, anchorX = 0, anchorY = 0;
  int32_t state = Idle, ticks = 0, keyCount = 0;

 private:
  bool Near(int32_t x, int32_t y) const;
};

// The widest tip text in pixels: the preference, doubled at high DPI (scale 1).
int32_t TipTextWidth(int32_t scale);
// Screen position of a tip of w x h opened at the cursor on a monitor
// (left, top, right, bottom); s is the high-DPI shift.
struct TipSpot {
  int32_t x, y;
};
TipSpot PlaceTip(int32_t cursorX, int32_t cursorY, int32_t w, int32_t h, int32_t monLeft, int32_t monTop,
                 int32_t monRight, int32_t monBottom, int32_t s);

// ---- tool-button grid
struct GLGridButton {
  int32_t pressedIcon = -1, toggledIcon = -1, normalIcon = -1, disabledIcon = -1;
  Str tip, altTip;
  int32_t command = 0;
  std::vector<int32_t> overlays;
  int32_t overlay = 0;
  int32_t pressed = 0, toggled = 0;
  int32_t state = 1;  // negative hidden, 0 disabled, positive enabled
};

class ButtonGridModel {
 public:
  ButtonGridModel() = default;
  ButtonGridModel(const ButtonGridModel&) = delete;
  ButtonGridModel& operator=(const ButtonGridModel&) = delete;
  ~ButtonGridModel() { Clear(); }

  void Clear();
  void AddButton(int32_t command, int32_t toggledIcon, int32_t pressedIcon, int32_t disabledIcon, int32_t normalIcon);
  void AddOverlayIcon(int32_t command, int32_t icon);
  void SetTexts(int32_t command, const char* text, const char* alt);
  int32_t Find(int32_t command) const;
  GLGridButton* Button(int32_t i) { return i >= 0 && i < buttons.Count() ? buttons[i] : nullptr; }

  // The button under a point, -1 when none.
  int32_t HitTest(int32_t x, int32_t y) const;

  // What the owner window must do after a mouse event.
  struct Effect {
    bool capture = false, release = false, redraw = false, send = false;
    int32_t command = 0, high = 0;  // WM_COMMAND: command in the low word, high word
  };
  Effect ButtonDown(int32_t x, int32_t y, bool right);
  Effect MouseMove(int32_t x, int32_t y);
  Effect ButtonUp(int32_t x, int32_t y);
  Effect CaptureLost();
  // The tip of the button under the point (the alternate one with Shift or
  // Ctrl when it has one); false with out empty off the buttons or for an empty text.
  bool TipTextAt(int32_t x, int32_t y, bool shiftOrCtrl, Str& out) const;

  // The icons to draw, base then overlay, at their hot-spot positions.
  struct IconAt {
    double x, y;
    int32_t icon;
  };
  std::vector<IconAt> DrawList() const;
  static int32_t BaseIcon(const GLGridButton& b);
  static int32_t OverlayIcon(const GLGridButton& b);

  int32_t originX = 0, originY = 0;
  Tab<GLGridButton*> buttons;
  int32_t cellW = 1, cellH = 1, offsetX = 0, offsetY = 0, rows = 0, columns = 0;
  double scaleX = 1, scaleY = 1;
  int32_t press = 0, pressCommand = 0, pressIndex = -1;

 private:
  GLGridButton* ByCommand(int32_t command);
};
