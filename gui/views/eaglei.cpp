/*
 * Draws rows of image tiles for trackers with OpenGL and turns mouse, key, menu and timer messages
 * into edits on them. EagleIClassProc creates the view at WM_CREATE, hands later messages to
 * EagleIWndProc and takes the view apart at WM_DESTROY. The model m holds layout, settings and
 * scale, while edit holds the current drag mode, which decides how the mouse handlers read the
 * next event. A paint rebuilds the rows first, then draws images, rims, graphs, marks and labels
 * in layers. A tile whose frame is not cached asks prefetch for it and shows a placeholder until a
 * posted message brings a repaint.
 */
#include "views/eaglei.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/spinner.h"
#include "controls/execglue.h"
#include "controls/testdoors.h"
#include "controls/toolwin.h"
#include "foundation/crash.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "views/camvu.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/glwidgets.h"
#include "viewmodel/base/vucache.h"
#include "viewports/glerror.h"
#include "viewports/glfont.h"
#include "viewports/glbuttons.h"
#include "viewports/gliconsheet.h"

namespace {

constexpr int32_t kVucId = IDM_LAUNCH_EAGLEI;
// These are timer ids, not periods: the strobe timer runs every 50 ms, the ghost timer is set for
// 300 ms and the hover timer for 100 ms. OnTimer tells them apart by these values.
constexpr UINT_PTR kTimerStrobe = 50, kTimerGhost = 28, kTimerHover = 2;
constexpr int32_t kSmallIcon = 190;
constexpr int32_t kPictureSize = 96;

// Set when a floating view is created. It is cleared at destruction only if it still names that
// window, so a newer one's handle survives.
HWND g_floating = nullptr;

VucWindow AsVuc(HWND w) { return static_cast<VucWindow>(w); }

// An index past the end of the colour table leaves the current GL colour as it was. Only the upper
// end is tested, so a caller must rule out negative values first, as DrawTileRim does.
void SetColor(int32_t index, float alpha = 1.0f) {
  if (index < PrefColorsRGB.Count()) {
    const PrefRGB& c = PrefColorsRGB[index];
    glColor4f(c.r, c.g, c.b, alpha);
  }
}

// Undoes GLFont::Begin.
void EndFont() {
  // glPopMatrix works on the selected matrix stack, so texture mode must be chosen before the pop.
  // Modelview is selected again straight after, because the tile drawing relies on it.
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopClientAttrib();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Coordinates are client pixels with y growing downwards, as SetupViewport arranges.
void FillRectGL(double l, double t, double r, double b) {
  glBegin(GL_QUADS);
  glVertex2d(l, t);
  glVertex2d(r, t);
  glVertex2d(r, b);
  glVertex2d(l, b);
  glEnd();
}

// The three built-in pictures, drawn procedurally: a clock (waiting for the
// frame), a switch (no data) and an information glyph (unavailable).
EagleIBitmap Picture(int32_t kind) {
  EagleIBitmap b;
  b.width = b.height = kPictureSize;
  // Filling with 255 also sets the alpha bytes; the loop below writes only the three colour bytes
  // of each pixel.
  b.bgra.assign(kPictureSize * kPictureSize * 4, 255);
  const double c = kPictureSize / 2.0;
  for (int32_t y = 0; y < kPictureSize; ++y)
    for (int32_t x = 0; x < kPictureSize; ++x) {
      uint8_t* p = &b.bgra[(static_cast<size_t>(y) * kPictureSize + x) * 4];
      // Distances are taken from pixel centres to keep the shapes symmetric: with c = 48, column
      // 47 gives dx = -0.5 and column 48 gives 0.5.
      const double dx = x + 0.5 - c, dy = y + 0.5 - c, r = std::hypot(dx, dy);
      uint8_t v = 96;  // background grey
      if (kind == 0) {  // clock: a face, a rim and two hands
        // The tests run in painting order and a later one overwrites an earlier one, so the rim
        // and hands must follow the face. Negative dy is up.
        if (r < 34) v = 220;
        if (r >= 30 && r < 34) v = 40;
        if (std::fabs(dx) < 2 && dy < 0 && dy > -24) v = 40;
        if (std::fabs(dy) < 2 && dx > 0 && dx < 18) v = 40;
        if ((std::hypot(dx + 22, dy + 30) < 9) || (std::hypot(dx - 22, dy + 30) < 9)) v = 40;
      } else if (kind == 1) {  // switch: a slot and a lever
        if (std::fabs(dx) < 14 && std::fabs(dy) < 30) v = 40;
        if (std::fabs(dx) < 10 && dy > 2 && dy < 26) v = 220;
      } else {  // information: a disc with an "i"
        if (r < 34) v = 200;
        if (std::fabs(dx) < 4 && dy > -8 && dy < 22) v = 40;
        if (std::hypot(dx, dy + 18) < 5) v = 40;
      }
      p[0] = p[1] = p[2] = v;
    }
  return b;
}

// Prefetch calls this with the view it was constructed with as ctx, so the view must outlive the
// fetching. That is why Stop runs before the view is deleted.
bool FetchForView(void* ctx, int32_t frame) {
  auto* v = static_cast<EagleI*>(ctx);
  return EagleIFetchShotFrame(v->doc, v->m.shot.load(), frame);
}

void NotifyView(void* ctx) {
  auto* v = static_cast<EagleI*>(ctx);
  // Posting queues the message and returns at once, so the caller does not wait for a repaint.
  // OnWindowMessage answers it with Redraw.
  PostMessageA(v->wnd, WM_FRAME_FETCHED, 0, 0);
}

// The result is a shift count, not a factor: 12 << Scale gives 12 pixels normally and 24 at high
// DPI.
int32_t Scale(HWND w) { return IsHighDpi(w) ? 1 : 0; }

// The window's side of the edits.
class ViewHost final : public EagleIHost {
 public:
  // Holds a plain reference to the view. The handlers build a host on the stack for one call into
  // edit, so it never outlives the view.
  explicit ViewHost(EagleI& v) : v_(v) {}
  void RedrawAll() override { v_.RedrawAllViews(); }
  void RedrawView() override { v_.Redraw(); }
  // Sleep blocks the calling thread, so the window handles no messages until the pause is over.
  void Pause(int32_t ms) override { Sleep(static_cast<DWORD>(ms)); }
  void WrapCursor(int32_t x, int32_t y, int32_t* x0, int32_t* y0) override {
    v_.wrap.Wrap(v_.wnd, POINT{x, y}, x0, y0);
  }
  void FlashViews() override { ::FlashViews(v_.doc); }

 private:
  EagleI& v_;
};

struct CmdRow {
  int32_t id;
  EagleICmd cmd;
};
// Both the menu ticks and the execution of commands go through this table. A menu item without a
// row here maps to EIC_NONE, and DoCommand then ignores it.
const CmdRow kCommands[] = {
    {IDM_EAGLEI_TOHOME, EIC_HOME},
    {IDM_EAGLEI_TOEND, EIC_TO_END},
    {IDM_EAGLEI_SHOW_FOM, EIC_SHOW_FOM},
    {IDM_EAGLEI_SHOW_ERR, EIC_SHOW_ERR},
    {IDM_EAGLEI_SELVALI, EIC_SELECT_VALID},
    {IDM_EAGLEI_SELCOLR, EIC_SELECT_COLOR},
    {IDM_EAGLEI_SPOUSES, EIC_SPOUSES},
    {IDM_EAGLEI_LEFTS, EIC_LEFTS},
    {IDM_EAGLEI_RIGHTS, EIC_RIGHTS},
    {IDM_TRK_DONE, EIC_LOCKED},
    {IDM_EAGLEI_LOCKALL, EIC_LOCK_ALL},
    {IDM_EAGLEI_UNLOCKALL, EIC_UNLOCK_ALL},
    {IDM_EAGLEI_ISZWT, EIC_IS_ZWT},
    {IDM_EAGLEI_EXACTIFY, EIC_EXACTIFY},
    {IDM_EAGLEI_GENAUTO, EIC_GEN_AUTO},
    {IDM_EAGLEI_STROBE_THIS, EIC_STROBE_THIS},
    {IDM_EAGLEI_UNSTROBE_ALL, EIC_UNSTROBE_ALL},
    {IDM_EAGLEI_STROBE_ALL_FRAMES, EIC_STROBE_ALL_FRAMES},
    {IDM_EAGLEI_UNSTROBE_ALL_FRMS, EIC_UNSTROBE_ALL_FRAMES},
    {IDM_EAGLEI_STROBE_ALL_TRK, EIC_STROBE_ALL_ON_FRAME},
    {IDM_EAGLEI_UNSTROBE_ALL_TRK, EIC_UNSTROBE_ALL_ON_FRAME},
    {IDM_EAGLEI_EXPAND_THIS, EIC_EXPAND_THIS},
    {IDM_EAGLEI_CLOSE_ALL, EIC_CLOSE_ALL},
    {IDM_EAGLEI_EXPAND_ALL, EIC_EXPAND_ALL},
    {IDM_EAGLEI_EXPAND_ALL_FRMS, EIC_EXPAND_ALL_FRAMES},
    {IDM_EAGLEI_CLOSE_ALL_FRMS, EIC_CLOSE_ALL_FRAMES},
    {IDM_EAGLEI_EXPAND_ALL_TRK, EIC_EXPAND_ALL_ON_FRAME},
    {IDM_EAGLEI_CLOSE_ALL_TRK, EIC_CLOSE_ALL_ON_FRAME},
    {IDM_EAGLEI_BIGTILES, EIC_BIGGER_TILES},
    {IDM_EAGLEI_FORCEROW, EIC_FORCE_ROW},
    {IDM_GRH_KILLMENUGHOST, EIC_MENU_GHOSTS},
};

EagleICmd CommandOf(int32_t id) {
  for (const CmdRow& r : kCommands)
    if (r.id == id) return r.cmd;
  return EIC_NONE;
}

// Mouse key state with Alt read from the keyboard.
int32_t Keys(WPARAM wparam) {
  int32_t k = 0;
  if (wparam & MK_SHIFT) k |= EIK_SHIFT;
  if (wparam & MK_CONTROL) k |= EIK_CONTROL;
  // Mouse messages carry no Alt bit in wparam. GetAsyncKeyState sets the top bit of its SHORT
  // while the key is down, which makes the value negative.
  if (GetAsyncKeyState(VK_MENU) < 0) k |= EIK_ALT;
  return k;
}

// Gives where the cursor is now rather than where it was when the message was queued. This matters
// in drags, where WrapCursor may have moved the pointer in between.
POINT CursorIn(HWND w) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(w, &p);
  return p;
}

// These modes hide the cursor during the drag and put it back at the press point when they end.
// Pans, scrubs and the knob drag do not return it.
bool IsTileDrag(int32_t mode) {
  return mode == EAGLEI_DRAG_TRACKER || mode == EAGLEI_DRAG_OFFSET_POINT || mode == EAGLEI_DRAG_OFFSET;
}

}  // namespace


// Instances from 4 up are floating windows. Prefetch receives the view's address here, while the
// view is still being built, so it is not started until OnCreate.
EagleI::EagleI(HWND window, SceneDoc& d, int32_t instance)
    : wnd(window), doc(d), m(d, instance), floating(instance >= 4), prefetch(&FetchForView, &NotifyView, this) {
  m.SetScale(Scale(window));
  EagleIMarkInstance(instance, true);
  // Without an entry the settings keep the values the model started with.
  if (VucEntry* e = VucAttach(kVucId, instance, floating ? 1 : 0, AsVuc(window))) {
    e->GetInt("xOffset", m.set.xOffset, m.set.xOffset);
    e->GetInt("yOffset", m.set.yOffset, m.set.yOffset);
    e->GetInt("spouses", m.set.spouses, m.set.spouses);
    e->GetInt("showFom", m.set.showFom, m.set.showFom);
    e->GetInt("showErr", m.set.showErr, m.set.showErr);
    e->GetInt("bigTiles", m.set.bigTiles, m.set.bigTiles);
    e->GetInt("forceRow", m.set.forceRow, m.set.forceRow);
  }
  // Offsets are stored without the DPI scale. A stored 120 becomes 240 when m.s is 1, and
  // SaveSettings shifts it back to 120, so a view can reopen on a screen of another scale.
  m.set.xOffset <<= m.s;
  m.set.yOffset <<= m.s;
  unit = m.s ? 2.0f : 1.0f;
  m.ComputeTileSizes();
  // The submenu is picked by position, so inserting or removing a menu ahead of it in the context
  // menu bar changes which one opens here.
  if (HMENU bar = menus.ContextMenuBar()) menu = GetSubMenu(bar, 11);
  // Each new view sets this flag afresh from the preference; OnCreate and DoCommand read it to
  // decide whether to start the ghost timer.
  EagleIKillMenuGhost() = PrefInt(PREF_menughost, 0) != 0;
  LoadPrefColors();
  waiting = Picture(0);
  noData = Picture(1);
  unavailable = Picture(2);
  ZV_ASSERT_TEXT(waiting.bgra.size() == kPictureSize * kPictureSize * 4, "img_bmih.biBitCount == 32");
}

EagleI::~EagleI() {
  // WM_DESTROY has normally stopped the fetching already. It must be stopped before any member
  // goes, since the callbacks use this object.
  prefetch.Stop();
  delete dots;
  EagleIMarkInstance(m.instance, false);
}

bool EagleI::TipText(HWND hwnd, int32_t x, int32_t y, std::string& text) {
  // The size matches OnTipText, which copies at most 4095 characters and a terminating zero.
  std::vector<char> buf(4096, 0);
  if (SendMessageA(hwnd, WM_TIP_TEXT, reinterpret_cast<WPARAM>(buf.data()), MAKELPARAM(x, y)) != 1) return false;
  text = buf.data();
  return !text.empty();
}

// RDW_UPDATENOW paints before the call returns, unlike the InvalidateRect in RedrawAllViews, which
// leaves the painting to a later WM_PAINT.
void EagleI::Redraw() { RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }
int32_t EagleI::GetFrame() { return doc.currentFrame; }
void EagleI::SetFrame(int32_t frame) { SetCurrentFrame(doc, frame); }
void EagleI::Refresh() { RedrawAllViews(); }

void EagleI::RedrawAllViews() {
  menus.RedrawAll(doc);
  InvalidateRect(wnd, nullptr, FALSE);
}

// Sets up the surface, font, colours, tile texture and knob caps, in that order, because
// everything after Begin needs a current context. On failure glReady stays false and OnPaint fills
// the window with the background colour instead.
void EagleI::InitGL(HWND window) {
  const char* refuse = std::getenv("ZENTROVUE_TEST_GL_FAIL");
  // The forced failure needs both a non-empty variable and open test doors, so the variable alone
  // has no effect.
  const bool refused = refuse && *refuse && TestDoorsOpen();
  glReady = !refused && surface.Attach(window);
  if (!glReady) {
    const std::string why = refused ? std::string(refuse) + " refused" : surface.Why();
    std::fprintf(stderr, "DozovEvidu: no OpenGL surface: %s\n", why.c_str());
    MessageBoxA(nullptr, GLSetupFailure(why), "Zentrovue OpenGL Issue", MB_OK);
    return;
  }
  if (!surface.Begin()) {
    glReady = false;
    return;
  }
  if (!font) {
    font = new GLFont();
    font->Load(BuiltinFontBitmap(m.s != 0));
  }
  const PrefRGB& bg = PrefColorsRGB[PREFCOLOR_SIMUL_BACK];
  glClearColor(bg.r, bg.g, bg.b, 1.0f);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  // Starting at 256 by 256 spares a reallocation for every bitmap up to that size.
  EnsureTileTexture(256, 256);
  // Preset to 1 so that maxPoint has a usable value even if the query writes nothing.
  GLfloat range[2] = {1, 1};
  glGetFloatv(GL_POINT_SIZE_RANGE, range);
  maxPoint = range[1];
  // Drivers whose points cannot make the knob's caps get them from a sheet of two dots.
  const int32_t cell = 12 << m.s;
  // The cell is 12 pixels, or 24 at high DPI, so the dot sheet is made when the driver's largest
  // point is below 11 or 23.
  if (maxPoint < cell - 1 || (TestDoorsOpen() && std::getenv("ZENTROVUE_TEST_DOT_SHEET"))) {
    const std::vector<uint8_t> tmpl = DotPairTemplate(cell);
    const std::vector<uint8_t> dotsBmp = RecolorKnobBitmap(
        tmpl.data(), tmpl.size(), PrefColor(PREFCOLOR_SIMUL_SCROLL_HILT), PrefColor(PREFCOLOR_SIMUL_SCROLL_KNOB));
    delete dots;
    dots = new GLIconSheet();
    dots->Load(dotsBmp.data(), dotsBmp.size(), cell, cell, false);
    // Lowering the limit steers DrawScrollBar to the sheet: with a cell of 12 maxPoint is at most
    // 10, so a bar 11 pixels wide takes its caps from dots even if the driver could draw them.
    maxPoint = std::min<float>(maxPoint, static_cast<float>(cell - 2));
  }
}

void EagleI::SetupViewport() {
  ZV_ASSERT_TEXT(wnd != nullptr, "hwnd");
  RECT r{};
  GetClientRect(wnd, &r);
  // The model gets the client size before the GL check, so layout and hit testing work even when
  // there is no surface.
  m.SetClient(r.right - r.left, r.bottom - r.top);
  if (!glReady || !surface.Begin()) return;
  glViewport(0, 0, m.W, m.H);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Swapping bottom and top makes y grow downwards. With H = 600 the top edge of the window is y =
  // -1 and the bottom edge is 599, an offset of one that the knob's position also allows for.
  glOrtho(0, m.W, m.H - 1, -1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glLineWidth(unit);
  glPointSize(unit);
}

void EagleI::OnSize() {
  // An empty rectangle contains no point, so the knob cannot be hit at its old place.
  // DrawScrollBar fills it in again if the content still needs a bar.
  knob = RECT{};
  const int32_t s = Scale(wnd);
  // A DPI change shows up here through the resize OnDpiChanged makes. The font holds GL resources,
  // so it is replaced only while the context is current.
  if (s != m.s) {
    if (glReady && surface.Begin()) {
      delete font;
      font = new GLFont();
      font->Load(BuiltinFontBitmap(s != 0));
    }
    m.SetScale(s);
    unit = s ? 2.0f : 1.0f;
  }
  SetupViewport();
  // The old font may have just been deleted, so the pointer handed out in OnCreate has to be
  // renewed before the next drawing.
  SetFont(font);
  SetViewSize(m.W, m.H);
  InvalidateRect(wnd, nullptr, FALSE);
}

void EagleI::SaveSettings() {
  VucEntry* e = VucSaveWindow(AsVuc(wnd));
  if (!e) return;
  e->SetInt("xOffset", m.set.xOffset >> m.s);
  e->SetInt("yOffset", m.set.yOffset >> m.s);
  e->SetInt("spouses", m.set.spouses);
  e->SetInt("showFom", m.set.showFom);
  e->SetInt("showErr", m.set.showErr);
  e->SetInt("bigTiles", m.set.bigTiles);
  e->SetInt("forceRow", m.set.forceRow);
}

// Moves only the right edge, so that the client width is one the model accepts. The frame's share
// is measured on a 100-pixel probe: if that grows to 116, n is 16, and an 816-pixel window has 800
// client pixels to snap.
void EagleI::SnapWindowWidth(HWND window, RECT& r) {
  RECT probe{0, 0, 100, 100};
  const DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
  const DWORD ex = static_cast<DWORD>(GetWindowLongA(window, GWL_EXSTYLE));
  AdjustWindowRectEx(&probe, style, GetMenu(window) != nullptr, ex);
  const int32_t n = (probe.right - probe.left) - 100;
  const int32_t client = (r.right - r.left) - n;
  r.right = r.left + n + m.SnapClientWidth(client);
}

// Keeps one shared texture with power-of-two sides that only grow. A request for 300 by 100 on a
// 256 by 256 texture rounds to 512 by 128 and ends as 512 by 256, since neither side may shrink.
void EagleI::EnsureTileTexture(int32_t w, int32_t h) {
  int32_t tw = 64, th = 64;
  while (tw < w) tw <<= 1;
  while (th < h) th <<= 1;
  if (tileTex && tw <= texW && th <= texH) return;
  tw = std::max(tw, texW), th = std::max(th, texH);
  if (!tileTex) glGenTextures(1, &tileTex);
  glBindTexture(GL_TEXTURE_2D, tileTex);
  // New storage has no defined contents, so a caller must upload its pixels before drawing from
  // it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, tw, th, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  texW = tw, texH = th;
}

// Overwrites the top-left corner of the shared texture, so whatever the previous tile put there is
// gone. Each tile has to be drawn before the next one is uploaded.
void EagleI::Upload(const EagleIBitmap& b) {
  EnsureTileTexture(b.width, b.height);
  glBindTexture(GL_TEXTURE_2D, tileTex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, b.width, b.height, GL_BGRA, GL_UNSIGNED_BYTE, b.bgra.data());
}

void EagleI::PaintEntry() {
  if (!glReady) return;
  SetupViewport();
  if (!surface.Begin()) return;
  glClear(GL_COLOR_BUFFER_BIT);
  // While a background job runs the window is just cleared and presented, and neither the rows nor
  // the trackers are read.
  if (!doc.background_job) {
    glLineWidth(unit);
    glPointSize(unit);
    Paint();
  }
  surface.Present();
  if (!doc.background_job && PrefInt(PREF_shoglerr, 1)) {
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) LogGLError(static_cast<uint32_t>(err), "at Main/eaglei line 2141");
  }
}

void EagleI::Paint() {
  // The rows come first because everything below depends on them. The count of strobing tiles and
  // the list of underline ends are gathered anew by the drawing that follows.
  m.RebuildRows();
  strobing = 0;
  points.clear();
  m.ClampOffsets();
  const int32_t s = m.s, tw = m.ts.tw;
  if (m.kind == EAGLEI_ROW) {
    SetColor(PREFCOLOR_SIMUL_FRAME_BACK);
    // The band goes down before any row so that the tiles cover it.
    FillRectGL(m.set.xOffset - (16 << s), 0, m.set.xOffset + tw + (16 << s), m.H);
  }
  for (int32_t r = 0; r < static_cast<int32_t>(m.rows.size()); ++r) PaintRow(r);
  DrawEmptyHint();
  DrawScrollBar();
}

void EagleI::PaintRow(int32_t r) {
  const int32_t tw = m.ts.tw, th = m.ts.th;
  const int32_t t = m.rows[static_cast<size_t>(r)];
  if (m.kind != EAGLEI_FRAME_GRID) {
    const int32_t gr = m.kind == EAGLEI_ROW ? r : r / m.C;
    const int32_t y = gr * m.ts.py - m.set.yOffset;
    if (y < -m.ts.py || y >= m.H) return;
  }
  std::vector<int32_t> list;
  m.BuildFrameList(t, list);
  const int32_t cc = m.CurrentColumn(t, list);
  std::vector<Tile> tiles;
  for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i) {
    Tile at{0, 0, list[static_cast<size_t>(i)]};
    // Columns count from the current one: with cc = 3, the first frame in the list is at column
    // -3. Tiles for which TilePos returns false are dropped here, so no later layer has to test
    // them.
    if (m.TilePos(r, i - cc, at.x, at.y)) tiles.push_back(at);
  }
  if (tiles.empty()) return;
  if (m.kind == EAGLEI_FRAME_GRID && m.rows.size() == 1) {
    SetColor(PREFCOLOR_SIMUL_FRAME_BACK);
    // With a single tracker in the frame grid, the current frame's tile gets a border of 16
    // pixels, painted now so that the image covers its middle.
    for (const Tile& at : tiles)
      if (at.frame == doc.currentFrame) FillRectGL(at.x - 16, at.y - 16, at.x + tw + 16, at.y + th + 16);
  }
  // a. images
  glBindTexture(GL_TEXTURE_2D, tileTex);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_TEXTURE_2D);
  // With GL_REPLACE the texture's colours are used as they are, and the colour left by an earlier
  // SetColor does not tint the image.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  for (const Tile& at : tiles) DrawTileImage(t, at.frame, at);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  // b. rims
  glLineWidth(4 * unit);
  glPointSize(4 * unit);
  for (const Tile& at : tiles) DrawTileRim(t, at);
  glLineWidth(unit);
  glPointSize(unit);
  DrawRowGraphs(t, tiles, list);
  DrawRowOverlays(t, tiles);
}

// c, d. graphs, each scaled to the row's largest value
void EagleI::DrawRowGraphs(int32_t t, const std::vector<Tile>& tiles, const std::vector<int32_t>& list) {
  // Two passes, the figure from GetTrkFrame first and the error second, each with its own maximum,
  // so one curve does not flatten the other.
  for (const bool fom : {true, false}) {
    if (fom ? !m.set.showFom : !m.set.showErr) continue;
    TrkAxs& axs = Trk(doc);
    double top = 0;
    for (const Tile& at : tiles) {
      const int32_t e = m.TileRangeEnd(t, at.frame, list);
      // A tile stands for all frames from its own up to e, and e may lie past the last frame,
      // hence both limits.
      for (int32_t g = at.frame; g <= e && g <= m.last; ++g) {
        Point p;
        double q = 0;
        if (fom) {
          if (!EagleIValid(axs.GetTrkFrame(t, g, p, q, false))) continue;
        } else if (!m.FrameError(t, g, q)) {
          continue;
        }
        top = std::max(top, q);
      }
    }
    // With no positive value there is nothing to scale to, and DrawGraph would divide by zero.
    if (top <= 0) continue;
    for (const Tile& at : tiles) DrawGraph(t, at, m.TileRangeEnd(t, at.frame, list), top, fom);
  }
}

void EagleI::DrawRowOverlays(int32_t t, const std::vector<Tile>& tiles) {
  // e. marks
  SetColor(PREFCOLOR_SIMUL_OVERLAY);
  // One glBegin covers all tiles of the row, so DrawTileMarks may issue nothing but vertices,
  // always in pairs.
  glBegin(GL_LINES);
  for (const Tile& at : tiles) DrawTileMarks(t, at);
  glEnd();
  // f. label boxes
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Black at 0.3 opacity leaves 70% of the picture, so a grey of 200 becomes 140 and the label
  // text stands out.
  glColor4f(0, 0, 0, 0.3f);
  for (const Tile& at : tiles) DrawLabelBoxes(t, at);
  glDisable(GL_BLEND);
  // g. name underlines
  glLineWidth(4 * unit);
  for (const Tile& at : tiles) DrawNameUnderline(t, at);
  glLineWidth(unit);
  if (!points.empty()) {
    glPointSize(2 * unit);
    glBegin(GL_POINTS);
    // The list is flat, five floats to a point: x, y, red, green, blue.
    for (size_t i = 0; i + 4 < points.size(); i += 5) {
      glColor3f(points[i + 2], points[i + 3], points[i + 4]);
      glVertex2f(points[i], points[i + 1]);
    }
    glEnd();
    glPointSize(unit);
  }
  // h. labels
  if (font && font->Loaded()) {
    font->Begin();
    glMatrixMode(GL_MODELVIEW);
    for (const Tile& at : tiles) DrawLabels(t, at);
    EndFont();
  }
}

// Without a selected tracker the view says what it shows.
void EagleI::DrawEmptyHint() {
  if (!m.rows.empty() || !font || !font->Loaded()) return;
  const char* hint = "Select trackers to see their tiles here";
  font->Begin();
  glMatrixMode(GL_MODELVIEW);
  SetColor(PREFCOLOR_SIMUL_TEXT);
  const FontBox b = font->Measure(hint);
  // Centres the text in the tile area but never starts left of the window: 240 pixels of text in
  // 400 starts at 80, in 200 at 0.
  double x = std::max(0.0, (m.TileAreaWidth() - (b.right - b.left)) / 2), y = m.H / 2.0;
  font->Draw(x, y, hint);
  EndFont();
}

void EagleI::DrawTileImage(int32_t t, int32_t f, const Tile& at) {
  // g is the frame whose picture is shown and f the frame the tile stands for. Strobing changes
  // only g, so rim, marks and labels stay with f.
  int32_t g = f;
  if (m.Strobe(t, f) != 0) {
    // OnTimer repaints only while this count is above zero.
    ++strobing;
    g = m.StrobeFrame(t, f);
  }
  Point pos;
  const uint32_t st = m.TileFrame(t, g, pos);
  TrkAxs& axs = Trk(doc);
  const bool planar = axs.GetTrkType(t) == TRK_TYPE_PLANAR;
  EagleITileSource src;
  // By default the picture fills the whole tile, which is how planar trackers use it. For others
  // TileSource sets the area to read and may cover only part of the tile.
  src.x0 = 0, src.y0 = 0, src.x1 = m.ts.tw - 1, src.y1 = m.ts.th - 1;
  if (!planar && !m.TileSource(t, g, pos, src)) return;
  EagleIBitmap made;
  const EagleIBitmap* b = &made;
  GLint maxTex = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
  // The order of these tests decides the picture: missing data wins over an invalid state, and a
  // frame is requested only if both checks pass.
  if (!(st & 2)) {
    b = &noData;
  } else if (!EagleIValid(st)) {
    b = &unavailable;
  } else if (m.FrameCached(g)) {
    // A source wider or higher than the driver's texture limit could not be uploaded, so it is
    // shown as unavailable before any bitmap is made.
    const bool tooBig = !planar && (src.right - src.left > maxTex || src.bottom - src.top > maxTex);
    const bool ok = !tooBig && (planar ? m.MakePlanarTileBitmap(t, g, made) : m.MakeTileBitmap(t, g, src, made));
    if (!ok) b = &unavailable;
  } else {
    // The clock stands in until NotifyView posts WM_FRAME_FETCHED. The repaint then finds the
    // frame cached and takes the branch above.
    prefetch.Request(g);
    b = &waiting;
  }
  Upload(*b);
  // Must follow Upload, which may have enlarged the texture. A 96-pixel picture in a 256-pixel
  // texture ends at 0.375.
  const double u1 = static_cast<double>(b->width) / texW, v1 = static_cast<double>(b->height) / texH;
  glBegin(GL_QUADS);
  glTexCoord2d(0, 0);
  glVertex2i(src.x0 + at.x, src.y0 + at.y);
  glTexCoord2d(u1, 0);
  glVertex2i(src.x1 + at.x, src.y0 + at.y);
  glTexCoord2d(u1, v1);
  glVertex2i(src.x1 + at.x, src.y1 + at.y);
  glTexCoord2d(0, v1);
  glVertex2i(src.x0 + at.x, src.y1 + at.y);
  glEnd();
}

void EagleI::DrawTileRim(int32_t t, const Tile& at) {
  const uint32_t st = Trk(doc).GetTrkFlags(t, at.frame);
  if (!EagleIValid(st)) return;
  int32_t c = -1;
  // Bit 8 outranks bit 16, and the special colour for the current frame applies only along with
  // bit 8. Valid tiles with neither bit get no rim.
  if (st & 8)
    c = at.frame == doc.currentFrame ? PREFCOLOR_SIMUL_FRAME_RIM : PREFCOLOR_SIMUL_KEY_RIM;
  else if (st & 16)
    c = PREFCOLOR_SIMUL_JUMP_RIM;
  if (c < 0) return;
  SetColor(c);
  const int32_t l = at.x - 2, tp = at.y - 2, r = at.x + m.ts.tw + 2, b = at.y + m.ts.th + 2;
  glBegin(GL_LINE_LOOP);
  glVertex2i(l, tp);
  glVertex2i(r, tp);
  glVertex2i(r, b);
  glVertex2i(l, b);
  glEnd();
  // Wide GL lines leave notches where they meet. Square points of the same width, set by PaintRow,
  // fill the four corners.
  glBegin(GL_POINTS);
  glVertex2i(l, tp);
  glVertex2i(r, tp);
  glVertex2i(r, b);
  glVertex2i(l, b);
  glEnd();
}

// Called between the glBegin and glEnd of DrawRowOverlays, so no state may change here, colour and
// line width included.
void EagleI::DrawTileMarks(int32_t t, const Tile& at) {
  const int32_t tw = m.ts.tw, th = m.ts.th, X = at.x, Y = at.y;
  // At normal scale the centre cross stays 6 pixels clear of the middle, and the arms of the other
  // marks run from 4 to 8 pixels out.
  const int32_t cx = X + tw / 2, cy = Y + th / 2, a = 6 << m.s, b = 4 << m.s;
  auto line = [](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    glVertex2i(x0, y0);
    glVertex2i(x1, y1);
  };
  line(cx - a, cy, X, cy);
  line(cx + a, cy, X + tw, cy);
  line(cx, cy - a, cx, Y);
  line(cx, cy + a, cx, Y + th);
  line(cx, cy, cx, cy + 1);
  const EagleIMarks mk = m.TileMarks(t, at.frame);
  if (mk.offset) {
    const int32_t ox = X + mk.offX, oy = Y + mk.offY;
    line(ox + b, oy, ox + 2 * b, oy);
    line(ox - b, oy, ox - 2 * b, oy);
    line(ox, oy + b, ox, oy + 2 * b);
    line(ox, oy - b, ox, oy - 2 * b);
    // A key on the offset adds an upright bar at the outer end of the left and right arms. The
    // refined position uses diagonal arms instead, so the two marks stay distinct when they
    // coincide.
    if (mk.offsetKey) {
      line(ox - 2 * b, oy - b, ox - 2 * b, oy + b);
      line(ox + 2 * b, oy - b, ox + 2 * b, oy + b);
    }
  }
  if (mk.refined) {
    const int32_t rx = X + mk.refX, ry = Y + mk.refY;
    line(rx + b, ry + b, rx + 2 * b, ry + 2 * b);
    line(rx - b, ry - b, rx - 2 * b, ry - 2 * b);
    line(rx + b, ry - b, rx + 2 * b, ry - 2 * b);
    line(rx - b, ry + b, rx - 2 * b, ry + 2 * b);
  }
}

void EagleI::DrawGraph(int32_t t, const Tile& at, int32_t e, double scale, bool fom) {
  TrkAxs& axs = Trk(doc);
  const int32_t f = at.frame;
  std::vector<std::pair<double, double>> pts;
  // joined[i] tells whether point i directly follows a frame that also had a value. With values at
  // frames 10, 11 and 13, only 10 and 11 are linked and the gap stays open.
  std::vector<bool> joined;
  bool prev = false;
  for (int32_t g = f; g <= e; ++g) {
    double q = 0;
    bool has = false;
    if (g <= m.last) {
      Point p;
      if (fom)
        has = EagleIValid(axs.GetTrkFrame(t, g, p, q, false));
      else
        has = m.FrameError(t, g, q);
    }
    if (has) {
      const double fx = e > f ? static_cast<double>(g - f) / (e - f) : 0.5;  // one frame: the middle
      // Zero lies on the tile's bottom edge and the row's maximum 60% of the way up: in a tile 100
      // high, q = scale lands at 40 and half of it at 70.
      pts.emplace_back(at.x + m.ts.tw * fx, at.y + m.ts.th * (1 - 0.6 * q / scale));
      joined.push_back(prev);
    }
    prev = has;
  }
  SetColor(fom ? PREFCOLOR_SIMUL_FOM_CURVE : PREFCOLOR_SIMUL_ERR_CURVE);
  glBegin(GL_LINES);
  for (size_t i = 1; i < pts.size(); ++i)
    if (joined[i]) {
      glVertex2d(pts[i - 1].first, pts[i - 1].second);
      glVertex2d(pts[i].first, pts[i].second);
    }
  glEnd();
  // Short runs also get dots; a lone value would otherwise be invisible, since it has no line.
  if (!pts.empty() && pts.size() <= 12) {
    glPointSize(3 * unit);
    glBegin(GL_POINTS);
    for (const auto& p : pts) glVertex2d(p.first, p.second);
    glEnd();
    glPointSize(unit);
  }
}

// Gives the boxes of the frame number, the "S" and the name, in that order and relative to the
// tile's corner. Drawing and LabelsAt both use them, so the areas that react to a click match the
// boxes on screen.
void EagleI::LabelRects(int32_t t, int32_t f, RECT out[3]) {
  const int32_t s = m.s, tw = m.ts.tw, th = m.ts.th;
  // Fallback sizes, with 8 pixels per character below, keep hit testing possible when no font was
  // loaded.
  const double a = font ? font->Ascent() : 10, lh = font ? font->LineHeight() : 12, d = lh - a;
  const std::string num = std::to_string(f + m.firstNumber), name = m.TileName(t);
  auto width = [&](const std::string& txt) {
    if (!font) return 8.0 * txt.size();
    const FontBox b = font->Measure(txt.c_str());
    return b.right - b.left;
  };
  const int32_t g = 2 << s;
  const int32_t wn = static_cast<int32_t>(std::lround(width(num)));
  const int32_t ws = static_cast<int32_t>(std::lround(width("S")));
  const int32_t wm = static_cast<int32_t>(std::lround(width(name)));
  const int32_t hh = static_cast<int32_t>(std::lround(lh)), top = (2 << s);
  // This comes down to the ascent: digits and "S" have nothing below the baseline, while the name
  // keeps the full line height.
  const int32_t hNoDesc = static_cast<int32_t>(std::lround(lh - d));
  // At normal scale a number 20 wide with an ascent of 10 gives left 1, top 0, right 26, bottom
  // 14.
  out[0] = RECT{(4 << s) - g - 1, top - g, (4 << s) + wn + g, top + hNoDesc + g};
  const int32_t sx = tw - (4 << s) - ws;
  out[1] = RECT{sx - g - 1, top - g, sx + ws + g, top + hNoDesc + g};
  const int32_t nx = tw / 2 - wm / 2, ny = th - hh - (3 << s);
  out[2] = RECT{nx - g - 1, ny - g, nx + wm + g, ny + hh + g};
}

void EagleI::DrawLabelBoxes(int32_t t, const Tile& at) {
  RECT r[3];
  LabelRects(t, at.frame, r);
  for (const RECT& b : r) FillRectGL(at.x + b.left, at.y + b.top, at.x + b.right, at.y + b.bottom);
}

void EagleI::DrawNameUnderline(int32_t t, const Tile& at) {
  const int32_t c = m.NameColour(t);
  if (c < 0) return;
  RECT r[3];
  LabelRects(t, at.frame, r);
  const int32_t g = 2 << m.s;
  const double x0 = at.x + r[2].left + g + 1, x1 = at.x + r[2].right - g, y = at.y + r[2].bottom - g;
  // The colour is packed with red in the low byte, so 0x0000FF is pure red.
  const float cr = (c & 255) / 255.0f, cg = ((c >> 8) & 255) / 255.0f, cb = ((c >> 16) & 255) / 255.0f;
  glColor3f(cr, cg, cb);
  glBegin(GL_LINES);
  glVertex2d(x0, y);
  glVertex2d(x1, y);
  glEnd();
  // The ends are kept for DrawRowOverlays, which draws them as points once all the underlines of
  // the row are done.
  for (const double x : {x0, x1}) points.insert(points.end(), {static_cast<float>(x), static_cast<float>(y), cr, cg, cb});
}

void EagleI::DrawLabels(int32_t t, const Tile& at) {
  if (!font) return;
  const int32_t s = m.s, tw = m.ts.tw, th = m.ts.th;
  const double a = font->Ascent(), lh = font->LineHeight();
  SetColor(PREFCOLOR_SIMUL_TEXT);
  const std::string num = std::to_string(at.frame + m.firstNumber), name = m.TileName(t);
  // The y passed to Draw is the baseline, hence the added ascent. These margins repeat those in
  // LabelRects, so a change in one place needs the same change in the other.
  double x = at.x + (4 << s), y = at.y + (2 << s) + a;
  font->Draw(x, y, num.c_str());
  const FontBox bs = font->Measure("S");
  x = at.x + tw - (4 << s) - std::lround(bs.right - bs.left), y = at.y + (2 << s) + a;
  font->Draw(x, y, "S");
  const FontBox bn = font->Measure(name.c_str());
  x = at.x + tw / 2 - static_cast<int32_t>(std::lround(bn.right - bn.left)) / 2;
  y = at.y + th - std::lround(lh) + a - (3 << s);
  font->Draw(x, y, name.c_str());
}

void EagleI::DrawScrollBar() {
  const int32_t T = m.ContentRows() * m.ts.py, H = m.H, W = m.W, A = m.TileAreaWidth();
  if (T <= H || H <= 0) return;
  SetColor(PREFCOLOR_SIMUL_SCROLL_BACK);
  FillRectGL(A, 0, W, H - 2);
  // The knob shows the visible share of the content. With T = 2000, H = 500 and yOffset = 500, it
  // runs from 124 to 248.
  const double top = static_cast<double>(m.set.yOffset) * H / T - 1;
  const double bottom = static_cast<double>(m.set.yOffset + H) * H / T - 2;
  const int32_t colour = knobHover ? PREFCOLOR_SIMUL_SCROLL_HILT : PREFCOLOR_SIMUL_SCROLL_KNOB;
  SetColor(colour);
  // ScrollBarMouse tests against this rectangle, so hits always follow what was last painted.
  knob = RECT{A, static_cast<LONG>(std::lround(top)), W - 1, static_cast<LONG>(std::lround(bottom))};
  if (!PrefInt(PREF_roundScroll, 1)) {
    FillRectGL(A, top, W - 1, bottom);
    return;
  }
  const double d = (W - 1) - A, r = d / 2, cx = (A + W - 1) / 2.0;
  std::vector<double> caps;
  // A knob longer than its width gets a body between two round caps. A shorter one shrinks to a
  // single dot at its middle.
  if (bottom - top + 1 > d) {
    FillRectGL(A, top + r, W - 1, bottom - r);
    caps = {top + r, bottom - r};
  } else {
    caps = {(top + bottom) / 2};
  }
  // Smooth points serve as caps as long as they can be as wide as the bar; beyond maxPoint the
  // caps come from the sheet InitGL prepared.
  if (d <= maxPoint) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glPointSize(static_cast<float>(d));
    glBegin(GL_POINTS);
    for (const double y : caps) glVertex2d(cx, y);
    glEnd();
    glDisable(GL_POINT_SMOOTH);
    glDisable(GL_BLEND);
    glPointSize(unit);
  } else if (dots) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, dots->Texture());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const double y : caps) dots->DrawIcon(cx + (unit > 1 ? 0.5 : 0), y, knobHover ? 1 : 0, 1.0, 1.0);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
  }
}

void EagleI::HideCursor() {
  // ShowCursor keeps a counter, not a state. The flag makes each hide match exactly one show, or
  // the pointer could stay hidden.
  if (cursorHidden) return;
  ShowCursor(FALSE);
  cursorHidden = true;
}

void EagleI::ShowCursorAgain(bool restorePoint) {
  // The pointer is moved before it is shown, so it does not flash up where the drag left it.
  // restore is in client coordinates and is set by OnLeftDown.
  if (restorePoint) {
    POINT p = restore;
    ClientToScreen(wnd, &p);
    SetCursorPos(p.x, p.y);
  }
  if (!cursorHidden) return;
  ShowCursor(TRUE);
  cursorHidden = false;
}

EagleILabels EagleI::LabelsAt(int32_t x, int32_t y) {
  EagleILabels L{};
  int32_t t = -1, f = -1;
  // A click may arrive before the next paint, so the rows are brought up to date first. When no
  // tile is hit, all rectangles stay zero.
  m.RebuildRows();
  if (!m.HitTile(x, y, t, f)) return L;
  RECT r[3];
  LabelRects(t, f, r);
  for (int32_t i = 0; i < 3; ++i) L.l[i] = r[i].left, L.t[i] = r[i].top, L.r[i] = r[i].right, L.b[i] = r[i].bottom;
  return L;
}

void EagleI::EndDrag(bool captureLoss) {
  ViewHost host(*this);
  // The mode is saved because the code below resets it, while the choice of restoring the pointer
  // still depends on it.
  const int32_t mode = edit.mode;
  if (mode == EAGLEI_IDLE) return;
  if (mode == EAGLEI_TIME_SCRUB) {
    edit.mode = EAGLEI_IDLE;
    CancelScrub();
  } else {
    edit.Cancel(host);
  }
  ShowCursorAgain(IsTileDrag(mode));
  // When the capture is already lost there is nothing to release. Otherwise this comes last, since
  // ReleaseCapture sends WM_CAPTURECHANGED straight back to this window.
  if (!captureLoss && GetCapture() == wnd) ReleaseCapture();
}

void EagleI::ShowContextMenu(HWND window, POINT client) {
  if (!menu) return;
  // The chosen command arrives later as WM_COMMAND without a position, so the click point is kept
  // here.
  edit.menuX = client.x, edit.menuY = client.y;
  POINT screen = client;
  ClientToScreen(window, &screen);
  menus.ShowMenuKeys(menu, -6);
  // This list hides the member of the same name, so ShowMenuKeys has to be called before it. It
  // grows while the loop walks it, which brings in submenus of any depth; the index stays valid
  // when push_back moves the storage.
  std::vector<HMENU> menus{menu};
  for (size_t k = 0; k < menus.size(); ++k) {
    const int32_t n = GetMenuItemCount(menus[k]);
    for (int32_t i = 0; i < n; ++i) {
      if (HMENU sub = GetSubMenu(menus[k], i)) {
        menus.push_back(sub);
        continue;
      }
      const UINT id = GetMenuItemID(menus[k], i);
      bool checked = false, greyed = false;
      // When MenuState returns false the item keeps its present look.
      if (!edit.MenuState(CommandOf(static_cast<int32_t>(id)), checked, greyed)) continue;
      CheckMenuItem(menus[k], i, MF_BYPOSITION | (checked ? MF_CHECKED : MF_UNCHECKED));
      EnableMenuItem(menus[k], i, MF_BYPOSITION | (greyed ? MF_GRAYED : MF_ENABLED));
    }
  }
  TrackPopupMenuEx(menu, TPM_RIGHTBUTTON, screen.x, screen.y, window, nullptr);
}

void EagleI::DoCommand(int32_t command, int32_t code) {
  (void)code;
  const EagleICmd c = CommandOf(command);
  if (c == EIC_NONE) return;
  ViewHost host(*this);
  edit.DoCommand(host, c);
  // Asks for one more repaint 300 ms after the command; OnTimer stops the timer at its first tick.
  if (EagleIKillMenuGhost()) SetTimer(wnd, kTimerGhost, 300, nullptr);
}

LRESULT EagleI::ScrollBarMouse(HWND window, UINT msg, WPARAM wparam, int32_t x, int32_t y) {
  (void)wparam;
  // The right and bottom edges are excluded, so an empty knob rectangle is never hit.
  const bool inKnob = x >= knob.left && x < knob.right && y >= knob.top && y < knob.bottom;
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!knobHover && inKnob) {
        knobHover = true;
        // Once the pointer moves onto the tiles or out of the window, no more moves reach this
        // method. The timer polls the cursor so that the highlight still goes out.
        SetTimer(window, kTimerHover, 100, nullptr);
        RedrawAllViews();
      } else if (knobHover && !inKnob && edit.mode != EAGLEI_DRAG_KNOB) {
        knobHover = false;
        RedrawAllViews();
      }
      if (edit.mode == EAGLEI_DRAG_KNOB) {
        edit.KnobMove(y);
        RedrawAllViews();
      }
      break;
    case WM_TIMER:
      if (!inKnob && edit.mode != EAGLEI_DRAG_KNOB) {
        KillTimer(window, kTimerHover);
        knobHover = false;
        RedrawAllViews();
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // BarPress returns true when a drag has begun, and only then is the mouse captured.
      if (edit.BarPress(y))
        SetCapture(window);
      else
        RedrawAllViews();
      break;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
      if (edit.mode == EAGLEI_DRAG_KNOB) {
        // The mode must be idle before ReleaseCapture: the WM_CAPTURECHANGED it sends would
        // otherwise count as an aborted drag and reach BarRightPress.
        edit.mode = EAGLEI_IDLE;
        ReleaseCapture();
      }
      break;
    case WM_LBUTTONDBLCLK:
      edit.BarDoubleClick(y);
      RedrawAllViews();
      break;
    case WM_RBUTTONDOWN:
    case WM_CAPTURECHANGED: {
      const bool dragging = edit.mode == EAGLEI_DRAG_KNOB;
      if (msg == WM_CAPTURECHANGED && !dragging) break;
      edit.BarRightPress(msg == WM_CAPTURECHANGED);
      RedrawAllViews();
      if (msg == WM_RBUTTONDOWN && GetCapture() == window) ReleaseCapture();
      break;
    }
    default:
      break;
  }
  return 0;
}

void EagleI::MouseWheel(WPARAM wparam, LPARAM lparam) {
  // The high word is signed, so the cast to SHORT is needed to keep backward turns negative.
  const int32_t delta = static_cast<SHORT>(HIWORD(wparam));
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ViewHost host(*this);
  edit.Wheel(host, delta, p.x, (LOWORD(wparam) & MK_SHIFT) != 0 || GetKeyState(VK_SHIFT) < 0);
}

// The test doors' question: the state bits GetMenuState gives for a command of
// the view's context menu as the last right click left it (-1: no such item).
UINT MenuStateMessage() {
  static const UINT msg = TestDoorMessage("ZvEagleIMenuState");
  return msg;
}

namespace {

LRESULT OnCreate(EagleI& v, HWND hwnd) {
  // InitGL goes first, because the viewport needs the surface and SetFont needs the font it loads.
  v.InitGL(hwnd);
  v.SetupViewport();
  v.SetFont(v.font);
  v.SetViewSize(v.m.W, v.m.H);
  if (v.floating) AddRefreshWindow(hwnd);
  SetTimer(hwnd, kTimerStrobe, 50, nullptr);
  if (EagleIKillMenuGhost()) SetTimer(hwnd, kTimerGhost, 300, nullptr);
  // Started last, when the view is complete and its window can receive the posted messages.
  v.prefetch.Start();
  return 0;
}

LRESULT OnPaint(EagleI& v, HWND hwnd) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run on both branches, since they mark the window as painted. Without
  // them Windows would go on sending WM_PAINT.
  HDC dc = BeginPaint(hwnd, &ps);
  if (v.glReady) {
    v.PaintEntry();
  } else {
    RECT r{};
    GetClientRect(hwnd, &r);
    const PrefRGB& c = PrefColorsRGB[PREFCOLOR_SIMUL_BACK];
    HBRUSH b = CreateSolidBrush(RGB(std::lround(c.r * 255), std::lround(c.g * 255), std::lround(c.b * 255)));
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  EndPaint(hwnd, &ps);
  return 0;
}

LRESULT OnDpiChanged(EagleI& v, HWND hwnd, LPARAM lparam) {
  RECT r = *reinterpret_cast<RECT*>(lparam);
  v.SnapWindowWidth(hwnd, r);
  // The resize sends WM_SIZE, and OnSize then takes over the new scale and font.
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(hwnd, nullptr, FALSE);
  return 0;
}

LRESULT OnKeyDown(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (wparam == VK_ESCAPE && GetCapture() == hwnd && v.edit.mode != EAGLEI_IDLE) {
    ReleaseCapture();  // the capture loss cancels the drag
    return 0;
  }
  // Other keys go to the main window, so its shortcuts work while this view has the focus.
  if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
  return 0;
}

LRESULT OnTimer(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam) {
  if (wparam == kTimerGhost) {
    KillTimer(hwnd, kTimerGhost);
    v.Redraw();
  } else if (wparam == kTimerStrobe) {
    if (v.strobing > 0) InvalidateRect(hwnd, nullptr, FALSE);
  } else if (wparam == kTimerHover) {
    const POINT p = CursorIn(hwnd);
    v.ScrollBarMouse(hwnd, msg, wparam, p.x, p.y);
  }
  return 0;
}

LRESULT OnLeftDown(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam) {
  const POINT p = CursorIn(hwnd);
  if (p.x >= v.m.TileAreaWidth()) return v.ScrollBarMouse(hwnd, msg, wparam, p.x, p.y);
  ViewHost host(v);
  // Recorded before the press is handled, so a tile drag can return the pointer to where it
  // started.
  v.restore = p;
  if (v.edit.LeftPress(host, Keys(wparam), p.x, p.y, v.LabelsAt(p.x, p.y))) {
    SetCapture(hwnd);
    v.HideCursor();
  }
  return 0;
}

LRESULT OnMouseMove(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const POINT p = CursorIn(hwnd);
  const int32_t mode = v.edit.mode;
  if (mode == EAGLEI_IDLE || mode == EAGLEI_DRAG_KNOB) {
    // A knob drag goes on wherever the pointer is, while plain moves count only over the bar.
    if (p.x >= v.m.TileAreaWidth() || mode == EAGLEI_DRAG_KNOB) v.ScrollBarMouse(hwnd, msg, wparam, p.x, p.y);
  } else if (mode == EAGLEI_TIME_SCRUB) {
    v.DragScrub(static_cast<int32_t>(wparam), GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
  } else {
    ViewHost host(v);
    v.edit.Move(host, Keys(wparam), p.x, p.y);
  }
  return 0;
}

LRESULT OnLeftUp(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam) {
  const int32_t mode = v.edit.mode;
  if (IsTileDrag(mode)) {
    ViewHost host(v);
    // The edit is finished before the capture is given up, because OnRightOrCaptureLost takes a
    // capture loss in an active mode as a cancelled drag.
    v.edit.Release(host);
    ReleaseCapture();
    v.ShowCursorAgain(true);
  } else if (mode == EAGLEI_DRAG_KNOB) {
    const POINT p = CursorIn(hwnd);
    v.ScrollBarMouse(hwnd, msg, wparam, p.x, p.y);
  } else if (mode == EAGLEI_FRAME_SCRUB) {
    v.edit.mode = EAGLEI_IDLE;
    ReleaseCapture();
    // After a frame scrub the pointer simply reappears where it is.
    v.ShowCursorAgain(false);
  }
  return 0;
}

// A right press, or the capture lost: the knob drag goes on, a drag ends, or
// the press toggles a key (Shift) or opens the menu.
LRESULT OnRightOrCaptureLost(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const POINT p = CursorIn(hwnd);
  const int32_t mode = v.edit.mode;
  // For WM_CAPTURECHANGED lparam is the window gaining the capture. If that is this window,
  // nothing was lost.
  if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lparam) == hwnd) return 0;
  if (mode == EAGLEI_DRAG_KNOB || (msg == WM_RBUTTONDOWN && mode == EAGLEI_IDLE && p.x >= v.m.TileAreaWidth()))
    return v.ScrollBarMouse(hwnd, msg, wparam, p.x, p.y);
  if (mode != EAGLEI_IDLE) {
    v.EndDrag(msg == WM_CAPTURECHANGED);
    return 0;
  }
  if (msg == WM_RBUTTONDOWN) {
    if (wparam & MK_SHIFT) {
      ViewHost host(v);
      v.edit.KeyToggle(host, p.x, p.y);
    } else {
      v.ShowContextMenu(hwnd, p);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  return 0;
}

LRESULT OnMiddleDown(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const int32_t x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  if (v.edit.mode != EAGLEI_IDLE) return 0;
  if (wparam & MK_CONTROL) {
    const POINT p = CursorIn(hwnd);
    // Set before BeginScrub so that moves are already routed to DragScrub. Over the bar too, Ctrl
    // with the middle button starts a scrub.
    v.edit.mode = EAGLEI_TIME_SCRUB;
    v.BeginScrub(&v.doc, hwnd, v.doc.activeObject, static_cast<int32_t>(wparam), p.x, p.y, &v);
    return 0;
  }
  if (x >= v.m.TileAreaWidth()) return v.ScrollBarMouse(hwnd, msg, wparam, x, y);
  v.edit.BeginPan(x, y);
  SetCapture(hwnd);
  return 0;
}

LRESULT OnMiddleUp(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam) {
  if (v.edit.mode == EAGLEI_PAN) {
    v.edit.mode = EAGLEI_IDLE;
    ReleaseCapture();
  } else if (v.edit.mode == EAGLEI_TIME_SCRUB) {
    v.edit.mode = EAGLEI_IDLE;
    v.EndScrub();
  } else if (v.edit.mode == EAGLEI_DRAG_KNOB) {
    const POINT p = CursorIn(hwnd);
    v.ScrollBarMouse(hwnd, msg, wparam, p.x, p.y);
  }
  return 0;
}

// The tests' question: the tip text of the tile under the cursor, copied to
// the buffer wparam points at (1 when there is one).
LRESULT OnTipText(EagleI& v, HWND hwnd, WPARAM wparam) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  int32_t t = -1, f = -1, ix = 0, iy = 0;
  if (p.x >= v.m.TileAreaWidth()) return 0;
  v.m.RebuildRows();
  // HitTile also matches the gaps between tiles; a position at or past the tile's width or height
  // belongs to a gap and has no tip.
  if (!v.m.HitTile(p.x, p.y, t, f, &ix, &iy) || ix >= v.m.ts.tw || iy >= v.m.ts.th) return 0;
  const std::string text = v.m.TipTextForTile(t, f);
  char* out = reinterpret_cast<char*>(wparam);
  if (!out) return 0;
  // The buffer behind wparam must hold 4096 bytes: up to 4095 characters and the zero.
  const size_t n = std::min<size_t>(text.size(), 4095);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
  return 1;
}

// The window's own messages, beside the mouse: none when msg is none of them.
std::optional<LRESULT> OnWindowMessage(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE: return OnCreate(v, hwnd);
    case WM_SIZE:
      // A minimised window has no client area worth laying out, so the old layout is kept.
      if (wparam != SIZE_MINIMIZED) v.OnSize();
      return 0;
    // Claims the background is already erased, which avoids flicker, as WM_PAINT covers the whole
    // client area.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: return OnPaint(v, hwnd);
    case WM_SIZING:
      // Snapping moves the right edge, so it is done only when the user drags that edge or the
      // lower right corner.
      if (wparam == WMSZ_RIGHT || wparam == WMSZ_BOTTOMRIGHT) {
        v.SnapWindowWidth(hwnd, *reinterpret_cast<RECT*>(lparam));
        return 1;
      }
      return 0;
    case WM_DPICHANGED: return OnDpiChanged(v, hwnd, lparam);
    case WM_KEYDOWN: return OnKeyDown(v, hwnd, msg, wparam, lparam);
    case WM_TIMER: return OnTimer(v, hwnd, msg, wparam);
    case WM_COMMAND:
      v.control.NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_BEFORE_COMMAND);
      v.DoCommand(LOWORD(wparam), HIWORD(wparam));
      v.control.NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_AFTER_COMMAND);
      return 0;
    case WM_RELEASE_GL_MESHES: return 1;
    case WM_TIP_TEXT: return OnTipText(v, hwnd, wparam);
    case WM_FRAME_FETCHED:
    case WM_REFRESH: v.Redraw(); return 0;
    case WM_SAVE_VIEW_STATE: v.SaveSettings(); return 0;
    default: return std::nullopt;
  }
}

}  // namespace

LRESULT EagleIWndProc(EagleI& v, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The check for 0 keeps WM_NULL from matching if the message id is 0.
  if (msg != 0 && msg == MenuStateMessage())
    return v.menu ? static_cast<LRESULT>(GetMenuState(v.menu, static_cast<UINT>(wparam), MF_BYCOMMAND)) : -1;
  v.TipMessage(hwnd, msg, wparam, lparam);
  GrabFocusOnMouse(hwnd, msg);
  switch (msg) {
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT) {
        SetCursor(GetCursorById(32512, v.m.s));
        return 1;
      }
      return DefWindowProcA(hwnd, msg, wparam, lparam);
    case WM_MOUSEWHEEL:
      // The wheel goes to the main window first, and the view scrolls only on WM_FWD_MOUSEWHEEL.
      if (AppMainWnd) SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_FWD_MOUSEWHEEL: v.MouseWheel(wparam, lparam); return 1;
    case WM_LBUTTONDOWN: return OnLeftDown(v, hwnd, msg, wparam);
    case WM_LBUTTONDBLCLK: {
      const int32_t x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
      // A double click matters only over the scroll bar; over the tiles it is swallowed.
      return x >= v.m.TileAreaWidth() ? v.ScrollBarMouse(hwnd, msg, wparam, x, y) : 0;
    }
    case WM_MOUSEMOVE: return OnMouseMove(v, hwnd, msg, wparam, lparam);
    case WM_LBUTTONUP: return OnLeftUp(v, hwnd, msg, wparam);
    case WM_RBUTTONDOWN:
    case WM_CAPTURECHANGED: return OnRightOrCaptureLost(v, hwnd, msg, wparam, lparam);
    case WM_MBUTTONDOWN: return OnMiddleDown(v, hwnd, msg, wparam, lparam);
    case WM_MBUTTONUP: return OnMiddleUp(v, hwnd, msg, wparam);
    default: break;
  }
  if (const std::optional<LRESULT> r = OnWindowMessage(v, hwnd, msg, wparam, lparam)) return *r;
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK EagleIClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("DozovEvidu", [&]() -> LRESULT {
    // Messages sent before WM_CREATE and after WM_DESTROY find no object and go to the default
    // procedure.
    auto* v = ControlOf<EagleI>(hwnd);
    if (msg == WM_CREATE) {
      const auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      const auto* data = static_cast<const EagleICreate*>(cs->lpCreateParams);
      // Returning -1 from WM_CREATE makes CreateWindowExA fail and return null, which
      // LaunchDozovEvidu tests for.
      if (!data || !data->doc) return -1;
      v = new EagleI(hwnd, *data->doc, data->instance);
      // Stored before the message is handled, so messages sent while the view sets itself up
      // already find it.
      SetControlObject(hwnd, v);
      if (v->floating) g_floating = hwnd;
      return EagleIWndProc(*v, hwnd, msg, wparam, lparam);
    }
    if (!v) return DefWindowProcA(hwnd, msg, wparam, lparam);
    if (msg == WM_DESTROY) {
      v->EndDrag(false);  // a drag ends, and the cursor shows again, with the window
      KillTimer(hwnd, kTimerHover);
      VucDetach(AsVuc(hwnd));
      KillTimer(hwnd, kTimerStrobe);
      // Fetching ends before anything it could touch is released.
      v->prefetch.Stop();
      // Textures can be deleted only while their context is current, so this has to come before
      // Detach.
      if (v->glReady && v->surface.Begin()) {
        if (v->tileTex) glDeleteTextures(1, &v->tileTex);
        delete v->font;
        v->font = nullptr;
        delete v->dots;
        v->dots = nullptr;
      }
      v->surface.Detach();
      v->glReady = false;
      v->Hide();
      if (v->floating) RemoveRefreshWindow(hwnd);
      if (g_floating == hwnd) g_floating = nullptr;
      // Cleared before the delete, since WM_NCDESTROY still follows and must not reach a dead
      // object.
      SetControlObject(hwnd, nullptr);
      delete v;
      return 0;
    }
    return EagleIWndProc(*v, hwnd, msg, wparam, lparam);
  });
}

bool HasEagleIWindow() { return HasToolWindow("Simul"); }
bool CloseEagleIWindow() { return CloseToolWindow("Simul"); }

void LaunchDozovEvidu(SceneDoc& doc) {
  // With this preference on, the command works as a switch: an open window is closed and no new
  // one is made.
  if (PrefInt(PREF_only1Misc, 1) && CloseToolWindow("Simul")) return;
  const int32_t instance = EagleIFloatingInstance();
  int32_t big = 0;
  // Attached without a window, just to read the saved tile size and placement before the window
  // exists.
  VucEntry* e = VucAttach(kVucId, instance, 1, nullptr);
  if (e) e->GetInt("bigTiles", big, 0);
  const int32_t s = (AppMainWnd && IsHighDpi(AppMainWnd)) ? 1 : 0;
  const EagleITileSizes ts = GetSimulTileSizes(big != 0, s);
  // The default client area is eight tile steps wide, plus 12 pixels (24 at high DPI), and six
  // tile steps high.
  RECT r{0, 0, (12 << s) + 8 * ts.px, 6 * ts.py};
  const DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX;
  AdjustWindowRectEx(&r, style, TRUE, 0);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = r.right - r.left, h = r.bottom - r.top;
  VucRect p;
  // A saved placement replaces position and size together, and only if its width is positive.
  if (e && e->GetPlacement(p) && p.right > p.left) x = p.left, y = p.top, w = p.right - p.left, h = p.bottom - p.top;
  static EagleICreate data;
  // EagleIClassProc reads this while CreateWindowExA is still running, so the next launch may
  // overwrite it.
  data = {&doc, instance};
  HWND view = CreateWindowExA(0, "Simul", "DozovEvidu", style, x, y, w, h, AppMainWnd, nullptr,
                              GetModuleHandleA(nullptr), &data);
  if (!view) return;
  if (HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kSmallIcon), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)))
    SendMessageA(view, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}
