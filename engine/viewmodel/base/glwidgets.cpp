/*
 * Holds the window-independent logic of the OpenGL widgets: it computes bitmaps, geometry and
 * state changes, and leaves drawing, timers and mouse capture to the owner. The bitmap functions
 * work on whole file images in memory, and the recolouring ones use ReadIconImage as their check.
 * TipTracker and ButtonGridModel are state machines fed with input events; each answers with what
 * the owner must do next, and their state stays correct only if the owner does it and reports
 * back.
 */
#include "viewmodel/base/glwidgets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/crash.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"

namespace {

// Builds the value from single bytes, so neither alignment nor the host's byte order matters. The
// unsigned casts keep the shift of the top byte out of the sign bit of an int.
int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<IconCell> IconCells(int32_t W, int32_t H, int32_t cw, int32_t ch) {
  std::vector<IconCell> cells;
  if (W <= 0 || H <= 0 || cw <= 0 || ch <= 0) return cells;
  // Partial cells at the right and bottom are dropped: a 100 x 64 sheet of 32 x 32 cells has 3
  // columns and 2 rows. Cell 4 then starts at (32, 32), with u 0.32 and v 0.5.
  const int32_t cols = W / cw, rows = H / ch;
  for (int32_t i = 0; i < cols * rows; ++i) {
    IconCell c;
    c.x = static_cast<float>((i % cols) * cw);
    c.y = static_cast<float>((i / cols) * ch);
    c.w = static_cast<float>(cw);
    c.h = static_cast<float>(ch);
    c.u = c.x / W;
    c.v = c.y / H;
    c.eu = c.w / W;
    c.ev = c.h / H;
    c.hx = c.w / 2;
    c.hy = c.h / 2;
    cells.push_back(c);
  }
  return cells;
}

// After a failure past the header check, out keeps the size and depth read, but its pixels stay
// empty.
bool ReadIconImage(const uint8_t* bmp, size_t size, IconImage& out, std::string* why) {
  out = IconImage();
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (!bmp || size < 54) return fail("is too short for a bitmap header");
  out.w = Le32(bmp + 18);
  out.h = Le32(bmp + 22);
  out.bits = bmp[28] | bmp[29] << 8;
  if (out.bits != 32) return fail("has " + std::to_string(out.bits) + " bits per pixel, not 32");
  // Negative heights are refused too. The upper limit keeps the pixel size at or below 65536 *
  // 16384 = 2^30 bytes, so the sums below cannot overflow.
  if (out.w <= 0 || out.h <= 0 || out.w > 16384 || out.h > 16384) return fail("has an unusable size");
  const size_t row = static_cast<size_t>(out.w) * 4;
  if (size < 54 + row * out.h) return fail("is shorter than its header says");
  out.rgbaTopDown.resize(row * out.h);
  for (int32_t r = 0; r < out.h; ++r) {
    // The file's last row is the top one: with a height of 3, output row 0 comes from file row 2.
    const uint8_t* src = bmp + 54 + static_cast<size_t>(out.h - 1 - r) * row;
    uint8_t* dst = out.rgbaTopDown.data() + static_cast<size_t>(r) * row;
    for (int32_t x = 0; x < out.w; ++x) {
      dst[4 * x] = src[4 * x + 2];
      dst[4 * x + 1] = src[4 * x + 1];
      dst[4 * x + 2] = src[4 * x];
      dst[4 * x + 3] = src[4 * x + 3];
    }
  }
  return true;
}

std::vector<uint8_t> RecolorIconTemplate(const uint8_t* bmp, size_t size, int32_t colourRight, int32_t colourLeft) {
  IconImage img;
  if (!ReadIconImage(bmp, size, img, nullptr)) return {};
  std::vector<uint8_t> out(bmp, bmp + size);
  const size_t row = static_cast<size_t>(img.w) * 4;
  // Rows stay in file order, since only the column decides the colour. With an odd width the
  // middle column counts as right: width 5 gives columns 0 and 1 to the left colour.
  for (int32_t r = 0; r < img.h; ++r)
    for (int32_t x = 0; x < img.w; ++x) {
      uint8_t* p = out.data() + 54 + static_cast<size_t>(r) * row + static_cast<size_t>(x) * 4;
      const int32_t c = x < img.w / 2 ? colourLeft : colourRight;
      p[0] = static_cast<uint8_t>((c >> 16) & 255);  // blue
      p[1] = static_cast<uint8_t>((c >> 8) & 255);
      p[2] = static_cast<uint8_t>(c & 255);
    }
  return out;
}

std::vector<uint8_t> RecolorKnobBitmap(const uint8_t* bmp, size_t size, int32_t a, int32_t b) {
  IconImage img;
  const bool ok = ReadIconImage(bmp, size, img, nullptr);
  ZV_ASSERT_TEXT(ok && img.bits == 32, "bicnt == 32");
  ZV_ASSERT_TEXT(img.w % 2 == 0, "(width & 1) == 0");
  // Repeats the asserted conditions, so a bad sheet yields an empty result wherever the assertions
  // let execution continue.
  if (!ok || img.w % 2) return {};
  return RecolorIconTemplate(bmp, size, a, b);
}

std::vector<uint8_t> NewIconBitmap(int32_t w, int32_t h) {
  std::vector<uint8_t> out(54 + static_cast<size_t>(w) * h * 4, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, static_cast<uint32_t>(out.size()));
  // Pixels start after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(w));
  put32(22, static_cast<uint32_t>(h));
  out[26] = 1;
  out[28] = 32;
  put32(34, static_cast<uint32_t>(w * h * 4));
  return out;
}

// The width 2d is always even, as RecolorKnobBitmap demands, and the colour split falls exactly
// between the dots.
std::vector<uint8_t> DotPairTemplate(int32_t d) {
  d = std::max(1, d);
  const int32_t w = 2 * d, h = d;
  std::vector<uint8_t> out = NewIconBitmap(w, h);
  const double r = d / 2.0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const double cx = (x < d ? r : d + r), dist = std::hypot(x + 0.5 - cx, y + 0.5 - r);
      // Coverage falls from 1 to 0 over one pixel around the radius, measured at pixel centres.
      // For d = 8, pixel (0, 3) is 3.54 from the centre and gets 0.96, stored as 246; the corner
      // (0, 0) at 4.95 clamps to 0.
      const double a = std::clamp(r - dist + 0.5, 0.0, 1.0);
      uint8_t* p = out.data() + 54 + (static_cast<size_t>(y) * w + x) * 4;
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(std::lround(a * 255));
    }
  return out;
}

IconQuad IconQuadAt(const IconCell& c, double x, double y, double sx, double sy) {
  // Scaling is about the hot spot, which stays at (x, y): a 32-pixel cell at x = 100 with scale
  // 0.5 spans 92 to 108.
  const double left = x - c.hx * sx, top = y - c.hy * sy;
  return IconQuad{left, top, left + c.w * sx, top + c.h * sy};
}

bool IsMissingGLProc(const void* p) {
  // The signed type lets an all-ones pointer compare as -1; wglGetProcAddress may return such
  // small values instead of null on failure.
  const auto v = reinterpret_cast<intptr_t>(p);
  return v >= -1 && v <= 9;
}

// Both sources are tried for one spelling before the next suffix. An absent lookup function still
// counts, so a hit at the driver's first try answers 1 and a total failure 6.
int32_t ResolveGLProcWith(const char* name, void** slot, const GLProcLookup& driver, const GLProcLookup& library,
                          const std::function<void(const char*)>& missing) {
  if (*slot) return 0;
  int32_t lookups = 0;
  for (const char* suffix : {"", "ARB", "EXT"}) {
    const std::string full = std::string(name) + suffix;
    void* p = driver ? driver(full.c_str()) : nullptr;
    ++lookups;
    if (IsMissingGLProc(p)) {
      p = library ? library(full.c_str()) : nullptr;
      ++lookups;
      if (IsMissingGLProc(p)) p = nullptr;
    }
    if (p) {
      *slot = p;
      return lookups;
    }
  }
  if (missing) missing(name);
  return lookups;
}

// glGenerateMipmap must stay last, because Present skips the final entry; its slot may be null
// even when Present is true.
const char* const FramebufferProcTable::kNames[kCount] = {
    "glBindFramebuffer",       "glBindRenderbuffer",        "glCheckFramebufferStatus", "glDeleteFramebuffers",
    "glDeleteRenderbuffers",   "glFramebufferRenderbuffer", "glGenFramebuffers",        "glGenRenderbuffers",
    "glRenderbufferStorage",   "glGenerateMipmap"};

int32_t FramebufferProcTable::Load(const GLProcLookup& driver, const GLProcLookup& library,
                                   const std::function<void(const char*)>& missing) {
  if (loaded) return 0;
  // Set before resolving, so entry points that were not found are not looked up or reported again.
  loaded = true;
  int32_t lookups = 0;
  for (int32_t i = 0; i < kCount; ++i) lookups += ResolveGLProcWith(kNames[i], &slots[i], driver, library, missing);
  return lookups;
}

bool FramebufferProcTable::Present() const {
  for (int32_t i = 0; i < kCount - 1; ++i)
    if (!slots[i]) return false;
  return true;
}

// ---- tooltips

bool TipTracker::Near(int32_t x, int32_t y) const {
  return std::abs(x - anchorX) <= kSlop && std::abs(y - anchorY) <= kSlop;
}

TipTracker::Do TipTracker::Press() {
  // From Idle, the next move without a button starts a new hover, even at the same place.
  if (state == Hovering) state = Idle;
  if (state == Shown) {
    state = Idle;
    return Do::Hide;
  }
  return Do::Nothing;
}

TipTracker::Do TipTracker::Move(int32_t x, int32_t y, bool buttonHeld) {
  lastX = x;
  lastY = y;
  // Small moves neither restart the count nor hide the tip. The distance is taken from the anchor,
  // not the last position, so slow drift past 4 pixels on either axis still counts as leaving.
  if (state != Idle && Near(x, y)) return Do::Nothing;
  const Do result = state == Shown ? Do::Hide : Do::Nothing;
  state = Idle;
  if (!buttonHeld) {
    anchorX = x;
    anchorY = y;
    state = Hovering;
    ticks = 0;
  }
  return result;
}

// With a 100 ms timer the text is asked for after about 800 ms. The state stays Hovering after
// AskText, so the owner must answer with Opened or NoText; otherwise the next tick asks again.
TipTracker::Do TipTracker::Tick(int32_t cx, int32_t cy, int32_t keyPressCount) {
  if (state == Hovering) {
    if (++ticks < kTicks) return Do::Nothing;
    if (!Near(cx, cy)) {
      state = Idle;
      return Do::Nothing;
    }
    return Do::AskText;
  }
  // Any change in the key count since Opened hides the tip, so keys that never reach the view's
  // Press count as well.
  if (state == Shown && (!Near(cx, cy) || keyPressCount != keyCount)) {
    state = Idle;
    return Do::Hide;
  }
  return Do::Nothing;
}

void TipTracker::Opened(int32_t cx, int32_t cy, int32_t keyPressCount) {
  anchorX = cx;
  anchorY = cy;
  keyCount = keyPressCount;
  state = Shown;
}

TipSpot PlaceTip(int32_t cursorX, int32_t cursorY, int32_t w, int32_t h, int32_t monLeft, int32_t monTop,
                 int32_t monRight, int32_t monBottom, int32_t s) {
  TipSpot t;
  // The tip opens towards the middle of the monitor. On 1920 x 1080 with s = 0, a 200 x 40 tip for
  // a cursor at (1500, 900) goes to (1292, 856).
  t.x = cursorX > (monLeft + monRight) / 2 ? cursorX - (8 << s) - w : cursorX + (8 << s);
  t.y = cursorY < (monTop + monBottom) / 2 ? cursorY + (4 << s) : cursorY - (4 << s) - h;
  if (t.y + (24 << s) >= monBottom || t.y < 0) t.y = 1 << s;
  return t;
}

// ---- button grid

void ButtonGridModel::Clear() {
  // The grid owns its buttons through raw pointers, which is why the class cannot be copied.
  for (int32_t i = 0; i < buttons.Count(); ++i) delete buttons[i];
  buttons.Clear();
}

// The icon order here differs from the field order in GLGridButton; -1 means no such icon.
void ButtonGridModel::AddButton(int32_t command, int32_t toggledIcon, int32_t pressedIcon, int32_t disabledIcon,
                                int32_t normalIcon) {
  auto* b = new GLGridButton;
  b->command = command;
  b->toggledIcon = toggledIcon;
  b->pressedIcon = pressedIcon;
  b->disabledIcon = disabledIcon;
  b->normalIcon = normalIcon;
  buttons.Append(b);
}

GLGridButton* ButtonGridModel::ByCommand(int32_t command) { return Button(Find(command)); }

void ButtonGridModel::AddOverlayIcon(int32_t command, int32_t icon) {
  if (GLGridButton* b = ByCommand(command)) b->overlays.push_back(icon);
}

void ButtonGridModel::SetTexts(int32_t command, const char* text, const char* alt) {
  GLGridButton* b = ByCommand(command);
  if (!b) return;
  b->tip.Assign(text ? text : "");
  if (alt)
    b->altTip.Assign(alt);
  else
    b->altTip.Clear();
}

int32_t ButtonGridModel::Find(int32_t command) const {
  for (int32_t i = 0; i < buttons.Count(); ++i)
    if (buttons[i]->command == command) return i;
  return -1;
}

int32_t ButtonGridModel::HitTest(int32_t x, int32_t y) const {
  if (cellW <= 0 || cellH <= 0) return -1;
  const int32_t row = (y - originY) / cellH, col = (x - originX) / cellW;  // truncates toward zero
  if (row < 0 || row >= rows || col < 0 || col >= columns) return -1;
  const int32_t i = col + row * columns;
  return i < buttons.Count() ? i : -1;
}

ButtonGridModel::Effect ButtonGridModel::ButtonDown(int32_t x, int32_t y, bool right) {
  Effect e;
  const int32_t i = HitTest(x, y);
  // Hidden and disabled buttons take no press, so no capture is requested for them.
  if (i < 0 || buttons[i]->state <= 0) return e;
  pressIndex = i;
  pressCommand = buttons[i]->command;
  press = right ? 2 : 1;
  buttons[i]->pressed = 1;
  e.capture = e.redraw = true;
  return e;
}

ButtonGridModel::Effect ButtonGridModel::MouseMove(int32_t x, int32_t y) {
  Effect e;
  if (!press) return e;
  GLGridButton* b = Button(pressIndex);
  if (!b) return e;
  const int32_t i = HitTest(x, y);
  // The button pops up while the pointer is off it and goes down again on return; the press itself
  // lasts until release or loss of capture.
  const int32_t on = i == pressIndex && b->command == pressCommand ? 1 : 0;
  if (b->pressed != on) {
    b->pressed = on;
    e.redraw = true;
  }
  return e;
}

ButtonGridModel::Effect ButtonGridModel::ButtonUp(int32_t x, int32_t y) {
  Effect e;
  if (!press) return e;
  const int32_t state = press;
  // Cleared before the owner acts on release: giving up the capture makes Windows report a capture
  // change, and CaptureLost must then find no press to cancel.
  press = 0;
  GLGridButton* b = Button(pressIndex);
  const int32_t i = HitTest(x, y);
  if (b) b->pressed = 0;
  // The command comparison drops the click if another button took this index during the press.
  if (b && i == pressIndex && b->command == pressCommand) {
    e.send = true;
    e.command = pressCommand;
    // The high word is 0 for a left click and 1 for a right click.
    e.high = state - 1;
  } else {
    e.redraw = true;
  }
  e.release = true;
  return e;
}

ButtonGridModel::Effect ButtonGridModel::CaptureLost() {
  Effect e;
  if (!press) return e;
  press = 0;
  if (GLGridButton* b = Button(pressIndex)) b->pressed = 0;
  e.redraw = true;
  return e;
}

bool ButtonGridModel::TipTextAt(int32_t x, int32_t y, bool shiftOrCtrl, Str& out) const {
  const int32_t i = HitTest(x, y);
  if (i < 0) {
    out.Clear();
    return false;
  }
  const GLGridButton& b = *buttons[i];
  out.AssignStr(shiftOrCtrl && b.altTip.Len() > 0 ? b.altTip : b.tip);
  return out.Len() > 0;
}

// Disabled wins over pressed, and pressed over toggled. A missing disabled or pressed icon falls
// through to the next rule, while a missing toggled or normal icon gives -1 and draws nothing.
int32_t ButtonGridModel::BaseIcon(const GLGridButton& b) {
  if (b.state == 0 && b.disabledIcon != -1) return b.disabledIcon;
  if (b.pressed && b.pressedIcon != -1) return b.pressedIcon;
  return b.toggled ? b.toggledIcon : b.normalIcon;
}

int32_t ButtonGridModel::OverlayIcon(const GLGridButton& b) {
  if (b.overlays.empty() || b.overlay < 0 || b.overlay >= static_cast<int32_t>(b.overlays.size())) return -1;
  // A lone overlay is left out when the disabled look has its own icon; with several overlays the
  // chosen one is still drawn.
  if (b.state == 0 && b.overlays.size() == 1 && b.disabledIcon != -1) return -1;
  return b.overlays[static_cast<size_t>(b.overlay)];
}

std::vector<ButtonGridModel::IconAt> ButtonGridModel::DrawList() const {
  std::vector<IconAt> out;
  for (int32_t i = 0; i < buttons.Count(); ++i) {
    const GLGridButton& b = *buttons[i];
    // A hidden button keeps its cell, since positions come from the index, so the others do not
    // move up.
    if (b.state < 0 || columns <= 0) continue;
    // The offset moves only the drawing, not HitTest. With 4 columns, 32-pixel cells, offset 16
    // and origin 0, button 5 is drawn at (48, 48).
    const double x = (i % columns) * cellW + offsetX + originX;
    const double y = (i / columns) * cellH + offsetY + originY;
    const int32_t base = BaseIcon(b);
    if (base != -1) out.push_back(IconAt{x, y, base});
    const int32_t over = OverlayIcon(b);
    if (over != -1) out.push_back(IconAt{x, y, over});
  }
  return out;
}

bool MeshBuffersEnabled() { return EnableVbo.load() != 0; }

int32_t TipTextWidth(int32_t scale) { return PrefInt(PREF_maxTooltipWidth, 400) << scale; }
