/*
 * Hosts the graph editor's model, ed, in a Win32 window with an OpenGL surface. WndProc turns
 * messages into events or command ids, the model answers with a GreditAction, and the window
 * carries it out: capture, timers, cursor, menus, dialogs and redraws. Painting goes through a
 * draw list that OnPaint has filled and Play turns into GL calls. Create sets up the context and
 * Destroy takes it down; without one the window lives on with a plain background. Commands that
 * come without a window use g_lastActive.
 */
#include "grapheditor/gredwnd.h"

#include "controls/testdoors.h"
#include "grapheditor/approxdlg.h"
#include "grapheditor/keyvaldlg.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "foundation/errlog.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/vucache.h"
#include "viewports/builtinicons.h"
#include "viewports/glerror.h"
#include "viewports/glfont.h"
#include "viewports/gliconsheet.h"
#include "viewmodel/base/glwidgets.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr UINT kTimerMenuGhost = 26;
constexpr int32_t kSmallIcon = 195;

// Where the last destroyed floating editor stood. It is all zero before that, which
// OpenGraphEditor takes as no rectangle, since right is then not greater than left.
RECT g_lastFloatRect{};
// The editor the user pressed in last (or opened last): the one window
// commands without a window of their own work on.
GreditWnd* g_lastActive = nullptr;

VucWindow AsVuc(HWND h) { return reinterpret_cast<VucWindow>(h); }

// Test door, wParam = code * 100000 + argument:
// 1 sets graph (1) or tracks (0) mode; 2 opens the list row given and draws
// and includes all its channels; answers the root's row count. Read-only:
// 3 answers the frame at client x = argument, times 1000; 4 answers a view
// value (0 splitter x, 1 number-zone width, 2 current frame, 3 and 4 the
// canvas's left and right, 5 pixels per frame times 10^6 and 6 the time
// scroll in pixels of the editor's own time mapping).
UINT DoorMessage() {
  static const UINT msg = TestDoorMessage("ZvGreditDoor");
  return msg;
}


// Takes one byte of a packed colour as 0 to 1. Red is the lowest byte, so 0x0080FF gives red 1.0,
// green 128/255 and blue 0.
float Byte(int32_t c, int32_t shift) { return static_cast<float>((c >> shift) & 0xFF) / 255.0f; }

void GLColor(int32_t c, float alpha) { glColor4f(Byte(c, 0), Byte(c, 8), Byte(c, 16), alpha); }

// The first window of the class in the refresh list (floating tool windows).
HWND FindRefreshWindowOfClass(const char* cls) {
  for (HWND w : AppControlWindows.refreshList)
    if (IsWindow(w) && IsClass(w, cls)) return w;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- object

GreditWnd::GreditWnd(HWND h, SceneDoc* d, int32_t instance)
    : hwnd(h), doc(d), ed(d, instance, IsHighDpi(h) ? 1 : 0, greditHooks) {
  colour = 73;
  // No layout has run yet; this size stands until Create puts the real client size in its place.
  SetViewSize(1280, 1024);
  VucEntry* e = VucAttach(kGreditVucId, instance, ed.floating ? 1 : 0, AsVuc(h));
  if (e) ed.LoadSettings(*e);
  ed.OpenSelectedGroups();
  LoadPrefColors();
}

GreditWnd::~GreditWnd() { delete font; }  // the sheets go with the context in Destroy

// Over the curve canvas: the curves under the cursor; over a handler: its tip.
void GreditWnd::BuildToolbars() {
  ButtonGridModel* ptrs[3] = {&bars[0], &bars[1], &bars[2]};
  for (GLButtonGrid& b : bars) b.owner = hwnd;
  ed.BuildToolbars(ptrs);
  ed.LayoutToolbars(ptrs);
}

// Finds the toolbar a mouse position belongs to, or null. A bar with a button held wins wherever
// the pointer is, so the release reaches the bar that got the press. Otherwise bars count only in
// toolbox mode 2 and while the editor has no drag of its own.
GLButtonGrid* GreditWnd::BarAt(int32_t x, int32_t y) {
  for (GLButtonGrid& b : bars)
    if (b.press) return &b;
  if (ed.dragMode || ed.toolbox_mode != 2) return nullptr;
  // Mouse y runs down from the top and the bars' y up from the bottom: in a client area 600 high,
  // 20 becomes 580.
  const int32_t gy = ed.clientH - y;
  for (GLButtonGrid& b : bars)
    if (b.HitTest(x, gy) >= 0) return &b;
  return nullptr;
}

bool GreditWnd::TipText(HWND, int32_t x, int32_t y, std::string& text) {
  if (ed.dragMode) return false;
  if (GLButtonGrid* bar = BarAt(x, y)) {
    Str tip;
    // The address of tip travels in wParam for the bar to write to; an answer other than 1 means
    // there is no text.
    if (bar->Message(hwnd, WM_TIP_TEXT, reinterpret_cast<WPARAM>(&tip), MAKELPARAM(x, ed.clientH - y)) != 1)
      return false;
    text = tip.Text();
    return true;
  }
  // The bottom pixel row, y = clientH - 1, must come out as row 0, hence the extra 1.
  if (ed.canvasRect.Contains(x, ed.clientH - y - 1))
    return ed.graff ? ed.CurveHoverText(x, y, text) : ed.TrackHoverText(x, y, text);
  GreditEvent e;
  e.kind = GRED_EV_TIP, e.x = x, e.y = y;
  const GreditAction a = ed.OnMouse(e);
  const bool builtIn = GetKeyState(VK_SHIFT) < 0;
  return a.result && GreditHandlerTip(a.tip, builtIn, text);
}
// RDW_UPDATENOW paints before the call returns, so ed has to be in a consistent state whenever
// this is called.
void GreditWnd::Redraw() { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }
int32_t GreditWnd::GetFrame() { return doc->currentFrame; }
void GreditWnd::SetFrame(int32_t frame) { ed.ScrubToFrame(frame); }
void GreditWnd::Refresh() { views.RedrawAll(*doc, 0); }

// Gives the window its GL surface and the fixed GL state. On failure glReady is false, which
// CreateResources, Layout, OnPaint and Destroy test before they touch GL.
bool GreditWnd::SetupGL() {
  // The test doors' stand-in for a driver refusing one of the set-up calls:
  // ZENTROVUE_TEST_GL_FAIL=ChoosePixelFormat, SetPixelFormat or wglCreateContext.
  const char* refuse = TestDoorsOpen() ? std::getenv("ZENTROVUE_TEST_GL_FAIL") : nullptr;
  const bool refused = refuse && *refuse;
  glReady = !refused && surface.Attach(hwnd);
  if (!glReady) {
    const std::string why = refused ? std::string(refuse) + " refused" : surface.Why();
    std::fprintf(stderr, "Gredit: no OpenGL surface: %s\n", why.c_str());
    // glRefused limits the message box to one per window object, while stderr gets the reason each
    // time.
    if (!glRefused) MessageBoxA(hwnd, GLSetupFailure(why), "Zentrovue OpenGL Issue", MB_OK | MB_ICONWARNING);
    glRefused = true;
    return false;
  }
  if (!surface.Begin()) {
    glReady = false;
    return false;
  }
  const int32_t bg = PrefColor(PREFCOLOR_GRED_BACK);
  glClearColor(Byte(bg, 0), Byte(bg, 8), Byte(bg, 16), 0.0f);
  // Chosen before GL_COLOR_MATERIAL is enabled, because enabling it at once copies the current
  // colour into the material then selected.
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  return true;
}

// Needs the window's context to be current; both callers see to that. The pointers are cleared
// because CreateResources may run again, and the bars drop the sheet they share with the sheets
// array.
void GreditWnd::FreeResources() {
  delete font;
  font = nullptr;
  for (GLIconSheet*& sh : sheets) {
    delete sh;
    sh = nullptr;
  }
  for (GLButtonGrid& b : bars) b.sheet = nullptr;
}

// Builds the font and icon sheets for the present scale in place of the earlier ones. Create calls
// it once, OnSize whenever dpiShift changes.
void GreditWnd::CreateResources() {
  if (!glReady || !surface.Begin()) return;
  FreeResources();
  const bool twoX = ed.dpiShift != 0;
  font = new GLFont();
  font->Load(BuiltinFontBitmap(twoX));
  SetFont(font);
  const BuiltinIcons kinds[3] = {BuiltinIcons::Gredit16, BuiltinIcons::Gredit32, BuiltinIcons::Gredit48};
  for (int32_t i = 0; i < 3; ++i) {
    const IconBitmapData bmp = BuiltinIconBitmap(kinds[i], twoX);
    const int32_t cell = ed.S(16 * (i + 1));
    sheets[i] = new GLIconSheet();
    sheets[i]->Load(bmp.data, bmp.size, cell, cell, false);
  }
  // Starts as 1, 1 so that maxPointSize is 1 if the query writes nothing.
  GLfloat range[2] = {1, 1};
  glGetFloatv(GL_POINT_SIZE_RANGE, range);
  maxPointSize = range[1];
  // Round caps too large for the driver's points come from the knob sheet.
  // ZENTROVUE_TEST_DOT_SHEET stands in for such a driver.
  const bool forced = TestDoorsOpen() && std::getenv("ZENTROVUE_TEST_DOT_SHEET");
  // The knob sheet is made when 9 pixels, doubled at high DPI, are more than half the largest
  // point: a limit under 18 at normal scale or under 36 at high. OnPaint passes its presence to
  // the painter as knobIcons.
  if (9.0 * (1 << ed.dpiShift) > maxPointSize / 2 || forced) {
    const IconBitmapData knob = BuiltinIconBitmap(BuiltinIcons::Knob, twoX);
    const std::vector<uint8_t> bmp = RecolorKnobBitmap(knob.data, knob.size, PrefColor(PREFCOLOR_SIMUL_SCROLL_HILT),
                                                       PrefColor(PREFCOLOR_SIMUL_SCROLL_KNOB));
    sheets[kGredKnobIcons] = new GLIconSheet();
    sheets[kGredKnobIcons]->Load(bmp.data(), bmp.size(), ed.S(12), ed.S(12), false);
    if (forced) maxPointSize = std::min(maxPointSize, 2.0f);
  }
  for (GLButtonGrid& b : bars) b.sheet = sheets[kGredIcons32];
}

// Fits the model, the toolbars and the GL projection to the client area. The first two are done
// without a context as well. In the projection one unit is one pixel, with the origin at the
// bottom left as in the model's rectangles.
void GreditWnd::Layout() {
  RECT r{};
  GetClientRect(hwnd, &r);
  ed.Layout(r.right - r.left, r.bottom - r.top);
  ButtonGridModel* ptrs[3] = {&bars[0], &bars[1], &bars[2]};
  ed.LayoutToolbars(ptrs);
  if (!glReady || !surface.Begin()) return;
  glViewport(0, 0, ed.clientW, ed.clientH);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, ed.clientW, 0, ed.clientH, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// The order matters: the context has to exist before the font and sheets that live in it, and
// Layout has to give the model its client size before SetViewSize passes that on.
void GreditWnd::Create() {
  ed.SetDpiShift(IsHighDpi(hwnd) ? 1 : 0);
  VucEntry* e = VucAttach(kGreditVucId, ed.instance, ed.floating ? 1 : 0, AsVuc(hwnd));
  // Finishes GDI calls still held in this thread's batch before OpenGL takes over the window.
  GdiFlush();
  SetupGL();
  CreateResources();
  Layout();
  BuildToolbars();
  ed.ApplyTimeZoom(e);
  SetViewSize(ed.clientW, ed.clientH);
  if (ed.floating) AddRefreshWindow(hwnd);
  g_lastActive = this;
  if (PrefInt(PREF_menughost, 0)) SetTimer(hwnd, kTimerMenuGhost, 300, nullptr);
}

void GreditWnd::SaveViewState() {
  if (VucEntry* e = VucSaveWindow(AsVuc(hwnd))) ed.SaveSettings(*e);
}

// Undoes Create. The font and sheets go before surface.Detach because they need the context, and
// g_lastActive is cleared so that no later command uses a destroyed editor. A floating editor also
// leaves its rectangle for the next one and gives back its instance number.
void GreditWnd::Destroy() {
  if (g_lastActive == this) g_lastActive = nullptr;
  if (GetCapture() == hwnd) ReleaseCapture();
  Hide();
  VucDetach(AsVuc(hwnd));
  ed.StoreModeScratch();
  if (glReady && surface.Begin()) FreeResources();
  surface.Detach();
  glReady = false;
  if (ed.floating) {
    GetWindowRect(hwnd, &g_lastFloatRect);
    RemoveRefreshWindow(hwnd);
    ReleaseFloatingInstance(ed.instance);
  }
}

void GreditWnd::OnSize() {
  const int32_t oldShift = ed.dpiShift;
  ed.SetDpiShift(IsHighDpi(hwnd) ? 1 : 0);
  if (ed.dpiShift != oldShift) CreateResources();
  // Keep the visible frames: zoom and scroll relative to the canvas width.
  const int32_t w0 = ed.CanvasWidth();
  // Read before Layout changes the width. At 500 pixels wide, 10 pixels per frame and a scroll of
  // 200 give z = 0.02 and o = 20 frames; at 1000 wide they become 20 pixels per frame and a scroll
  // of 400, so the same frames stay in view. A width or zoom of 0 gives z = 0, and nothing is
  // rescaled.
  const double z = w0 > 0 ? ed.pxPerFrame / w0 : 0, o = ed.pxPerFrame > 0 ? ed.timeScroll / ed.pxPerFrame : 0;
  Layout();
  const int32_t w1 = ed.CanvasWidth();
  if (z > 0 && w1 > 0) {
    ed.pxPerFrame = z * w1;
    ed.timeScroll = ed.pxPerFrame * o;
  }
  SetViewSize(ed.clientW, ed.clientH);
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Draws the items in list order, so later ones cover earlier ones. The items share one vertex
// array of float pairs, and first and count pick an item's part of it. Each item sets its own clip
// and colour, and the states switched on here are off again at the end.
void GreditWnd::Play(const GreditDrawList& l) {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, l.verts.data());
  for (const GreditDraw& d : l.items) {
    // An empty clip means the item is not clipped at all, not that it is hidden.
    if (d.clip.IsEmpty()) {
      glDisable(GL_SCISSOR_TEST);
    } else {
      // The region's rows and columns are inclusive.
      glScissor(d.clip.left, d.clip.bottom, std::max(d.clip.right - d.clip.left + 1, 0),
                std::max(d.clip.top - d.clip.bottom + 1, 0));
      glEnable(GL_SCISSOR_TEST);
    }
    GLColor(d.color, d.alpha);
    switch (d.kind) {
      case GreditDrawKind::Rect:
        glRectf(l.X(d, 0), l.Y(d, 0), l.X(d, 1), l.Y(d, 1));
        break;
      case GreditDrawKind::Lines:
      case GreditDrawKind::Strip:
        if (d.smooth) glEnable(GL_LINE_SMOOTH);
        glLineWidth(d.width);
        glDrawArrays(d.kind == GreditDrawKind::Lines ? GL_LINES : GL_LINE_STRIP, d.first, d.count);
        if (d.smooth) glDisable(GL_LINE_SMOOTH);
        break;
      case GreditDrawKind::Points:
        if (d.smooth) glEnable(GL_POINT_SMOOTH);
        glPointSize(d.width);
        glDrawArrays(GL_POINTS, d.first, d.count);
        if (d.smooth) glDisable(GL_POINT_SMOOTH);
        break;
      case GreditDrawKind::Text:
        if (font && font->Loaded()) {
          // The font sets up client state of its own, so the list's vertex array is put aside here
          // and set again after the text.
          glDisableClientState(GL_VERTEX_ARRAY);
          font->Begin();
          GLColor(d.color, d.alpha);
          double x = l.X(d, 0), y = l.Y(d, 0);
          // The width moves the start to the left. With x = 100 and a text 40 wide, align 1 starts
          // at 60 and ends at 100, align 2 starts at 80 and is centred, and other values start at
          // 100.
          const FontBox box = font->Measure(d.text.c_str());
          const double w = box.right - box.left;
          if (d.align == 1) x -= w;
          if (d.align == 2) x -= w / 2;
          const double x0 = x;
          font->DrawAlt(x, y, d.text.c_str());
          // What the font's Begin set up goes back.
          glPopClientAttrib();
          glMatrixMode(GL_TEXTURE);
          glPopMatrix();
          glMatrixMode(GL_MODELVIEW);
          glDisable(GL_TEXTURE_2D);
          if (d.underline) {
            // A key at the current frame: a line as wide as the text.
            GLColor(PrefColor(PREFCOLOR_GRED_KEY_UNDERLINE), 1.0f);
            const float uy = static_cast<float>(y - 2 * (ed.dpiShift + 1));
            glBegin(GL_LINES);
            glVertex2f(static_cast<float>(x0), uy);
            glVertex2f(static_cast<float>(x0 + w), uy);
            glEnd();
          }
          glMatrixMode(GL_MODELVIEW);
          glEnableClientState(GL_VERTEX_ARRAY);
          glVertexPointer(2, GL_FLOAT, 0, l.verts.data());
        }
        break;
      case GreditDrawKind::Icon:
        // A slot can be empty, as the knob sheet's is when the driver's points are large enough;
        // such an icon is skipped, and so is an index past the sheet's end.
        if (d.sheet >= 0 && d.sheet < 4 && sheets[d.sheet] && d.icon < sheets[d.sheet]->Count()) {
          sheets[d.sheet]->DrawIconAlone(l.X(d, 0), l.Y(d, 0), d.icon, d.sx, d.sy);
          // Blending is set again so that the next item does not depend on the state the icon
          // drawing leaves.
          glEnable(GL_BLEND);
          glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        break;
    }
  }
  glDisable(GL_SCISSOR_TEST);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisable(GL_BLEND);
  glLineWidth(ed.lineScale);
  glPointSize(ed.lineScale);
}

void GreditWnd::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!glReady || !surface.Begin()) {
    // No context: the window lives on and shows its background only.
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(PrefColor(PREFCOLOR_GRED_BACK)));
    FillRect(dc, &r, b);
    DeleteObject(b);
    // Needed on this way out too: until BeginPaint and EndPaint have run, Windows keeps sending
    // WM_PAINT.
    EndPaint(hwnd, &ps);
    return;
  }
  // Done on each paint, so the rectangles and the projection fit the model as it is now.
  Layout();
  ed.FollowActiveShot();
  glClear(GL_COLOR_BUFFER_BIT);
  // Frozen views are still cleared and presented, but show only the background.
  if (!UiState(*doc).views_frozen) {
    // The channel tree is built for this one paint and freed at the end of the block, so its nodes
    // must not be kept.
    std::unique_ptr<zv::ChannelRoot> root(ed.NewChannelRoot());
    list.Clear();
    paint.antiAlias = PrefInt(PREF_aagred, 1) != 0;
    // The preference is held within 0.5 to 10: a value of 20 draws as 10.
    paint.aaLineWidth = std::clamp(PrefDouble(PREF_aagrlinewidth, 1.5), 0.5, 10.0);
    if (font && font->Loaded()) paint.ascent = static_cast<int32_t>(std::lround(font->Ascent()));
    paint.rubberOn = ed.rubberOn;
    paint.listThumbHot = ed.listThumbHot;
    paint.roundScroll = PrefInt(PREF_roundScroll, 1) != 0;
    paint.knobIcons = sheets[kGredKnobIcons] != nullptr;
    paint.maxPointSize = maxPointSize;
    for (int32_t i = 0; i < 2; ++i) paint.dragStart[i] = ed.dragStart[i], paint.dragEnd[i] = ed.dragEnd[i];
    GreditPaint(ed, root.get(), paint, list);
    // paint carries values both ways: the settings above go in, and the rectangle of the list's
    // thumb comes back for the model.
    ed.listThumbRect = paint.listThumb;
    ButtonGridModel* ptrs[3] = {&bars[0], &bars[1], &bars[2]};
    ed.SyncToolbars(ptrs);
    GreditToolbox(ed, list);
    Play(list);
    // The bars draw straight into GL and not through the list, so they come after Play to lie on
    // top.
    if (ed.toolbox_mode == 2)
      for (GLButtonGrid& b : bars) b.Draw();
  }
  surface.Present(dc);
  CheckGLError((std::string("at ") + __FILE__ + " line 3269").c_str());
  EndPaint(hwnd, &ps);
}

// Left of gutterX the wheel goes to the node list, with Shift it zooms time at the pointer, and
// otherwise it steps the current frame. The x in lparam is used as a client coordinate, unlike the
// screen position in a WM_MOUSEWHEEL.
void GreditWnd::OnForwardedWheel(WPARAM wparam, LPARAM lparam) {
  const int32_t delta = static_cast<int16_t>(HIWORD(wparam));
  const int32_t x = static_cast<int16_t>(LOWORD(lparam));
  const int32_t notches = Gredit::WheelNotches(delta);
  if (notches == 0) return;
  if (x < ed.gutterX) {
    std::unique_ptr<zv::ChannelRoot> root(ed.NewChannelRoot());
    ed.WheelList(notches, root->endRow);
    Redraw();
    return;
  }
  if (LOWORD(wparam) & MK_SHIFT) {
    ed.ZoomTimeAt(x, notches);
  } else {
    int32_t first = 0, last = 0;
    ed.FrameRange(first, last, false);
    const int32_t cur = doc->currentFrame;
    // With frames 0 to 100, three notches at frame 99 stop at 100. At 100 the target equals the
    // current frame, so the view is moved by the notches and the frame stays.
    const int32_t target = std::clamp(cur + notches, first, last);
    if (target == cur) {
      ed.SetFrameAtX(ed.XToFrame(ed.canvasRect.left) + notches, ed.canvasRect.left);
    } else {
      // Places the new frame at the x where the old one was, so the current frame keeps its place
      // on screen and time moves beneath it.
      ed.SetFrameAtX(target, ed.FrameToX(cur));
      SetCurrentFrame(*doc, target);
    }
  }
  views.RedrawAll(*doc, 0);
}

// ---------------------------------------------------------------- menus

namespace {
constexpr int32_t kContextMenus = 152;
// The editor's submenus of the context-menu bar: node list and canvas, graph then tracks mode.
constexpr int32_t kMenuHierGraff = 5, kMenuCanvas = 6, kMenuHierTrax = 7, kMenuYard = 8;
constexpr int32_t kGreditKeyContext = -5;
}  // namespace

// Kind 0 opens the node list's menu, another kind the canvas's: submenus 5 and 6 in graph mode, 7
// and 8 in tracks mode. x and y are client coordinates. The choice arrives at hwnd as WM_COMMAND,
// and destroying the bar also destroys its submenus.
void GreditWnd::ShowContextMenu(int32_t kind, int32_t x, int32_t y) {
  HMENU bar = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kContextMenus));
  if (!bar) return;
  const int32_t index = ed.graff ? (kind ? kMenuCanvas : kMenuHierGraff) : (kind ? kMenuYard : kMenuHierTrax);
  HMENU menu = GetSubMenu(bar, index);
  if (menu) {
    ed.menuClick[0] = x, ed.menuClick[1] = y;
    menus.ShowMenuKeys(menu, kGreditKeyContext);
    for (const GreditMenuState& st : ed.MenuStates(kind)) {
      CheckMenuItem(menu, static_cast<UINT>(st.id), MF_BYCOMMAND | (st.checked ? MF_CHECKED : MF_UNCHECKED));
      EnableMenuItem(menu, static_cast<UINT>(st.id), MF_BYCOMMAND | (st.grayed ? MF_GRAYED : MF_ENABLED));
    }
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr);
  }
  DestroyMenu(bar);
}

// ---------------------------------------------------------------- mouse

bool GreditWnd::OnScrubMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  // Ctrl + middle drag scrubs time (the frame stays in the middle of the canvas).
  if (Scrubbing()) {
    const int32_t sx = static_cast<int16_t>(LOWORD(lparam)), sy = static_cast<int16_t>(HIWORD(lparam));
    if (msg == WM_MOUSEMOVE) DragScrub(static_cast<int32_t>(wparam), sx, sy);
    if (msg == WM_MBUTTONUP) EndScrub();
    if (msg == WM_RBUTTONDOWN || (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lparam) != hwnd)) CancelScrub();
    // These messages are used up by a running scrub; others go on to the toolbars and the model.
    if (msg == WM_MOUSEMOVE || msg == WM_MBUTTONUP || msg == WM_RBUTTONDOWN || msg == WM_CAPTURECHANGED) {
      Redraw();
      return true;
    }
  }
  if (msg == WM_MBUTTONDOWN && (wparam & MK_CONTROL) && !ed.dragMode) {
    BeginScrub(doc, hwnd, doc->activeObject, MK_CONTROL, static_cast<int16_t>(LOWORD(lparam)),
               static_cast<int16_t>(HIWORD(lparam)), this);
    return true;
  }
  return false;
}

// Offers a mouse message to the toolbars before the model sees it. A move is taken only while a
// bar's button is held, so plain moves over a bar still reach the model.
bool GreditWnd::OnBarMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (!(msg == WM_MOUSEMOVE || msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_RBUTTONDOWN ||
        msg == WM_RBUTTONUP || (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lparam) != hwnd)))
    return false;
  const int32_t x = static_cast<int16_t>(LOWORD(lparam)), y = static_cast<int16_t>(HIWORD(lparam));
  GLButtonGrid* bar = nullptr;
  // Here lparam is the window that gains the capture, not a position. The bar is therefore found
  // by its held button, and lparam is passed on unchanged.
  if (msg == WM_CAPTURECHANGED) {
    for (GLButtonGrid& b : bars)
      if (b.press) bar = &b;
  } else {
    bar = BarAt(x, y);
  }
  if (!bar) return false;
  const bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN;
  if (!(down || msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || bar->press || msg == WM_CAPTURECHANGED)) return false;
  result = bar->Message(hwnd, msg, wparam, msg == WM_CAPTURECHANGED ? lparam : MAKELPARAM(x, ed.clientH - y));
  return true;
}

bool GreditWnd::MouseEventOf(UINT msg, WPARAM wparam, LPARAM lparam, GreditEvent& e) {
  switch (msg) {
    case WM_MOUSEMOVE: e.kind = GRED_EV_MOVE; break;
    case WM_LBUTTONDOWN: e.kind = GRED_EV_LEFT_DOWN; break;
    case WM_LBUTTONUP: e.kind = GRED_EV_LEFT_UP; break;
    case WM_LBUTTONDBLCLK: e.kind = GRED_EV_LEFT_DOUBLE; break;
    case WM_RBUTTONDOWN: e.kind = GRED_EV_RIGHT_DOWN; break;
    case WM_RBUTTONUP: e.kind = GRED_EV_RIGHT_UP; break;
    case WM_MBUTTONDOWN: e.kind = GRED_EV_MIDDLE_DOWN; break;
    case WM_MBUTTONUP: e.kind = GRED_EV_MIDDLE_UP; break;
    case WM_CAPTURECHANGED:
      // Our own capture taken again is no loss.
      if (reinterpret_cast<HWND>(lparam) == hwnd) return false;
      e.kind = GRED_EV_CAPTURE_LOST;
      break;
    case WM_SETCURSOR:
      // Borders and caption are left to DefWindowProcA, which sets their cursors.
      if (LOWORD(lparam) != HTCLIENT) return false;
      e.kind = GRED_EV_SET_CURSOR;
      break;
    default:
      return false;
  }
  // Neither message carries a pointer position, so the cursor is asked for it.
  if (msg == WM_SETCURSOR || msg == WM_CAPTURECHANGED) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(hwnd, &p);
    e.x = p.x, e.y = p.y;
  } else {
    // The cast keeps the sign: with the capture held, a pointer left of the window can give
    // 0xFFFB, which must read as -5 and not 65531.
    e.x = static_cast<int16_t>(LOWORD(lparam)), e.y = static_cast<int16_t>(HIWORD(lparam));
    e.keys = static_cast<int32_t>(wparam & (MK_SHIFT | MK_CONTROL));
  }
  e.alt = GetKeyState(VK_MENU) < 0;
  return true;
}

void GreditWnd::ApplyMouseAction(const GreditAction& a, const GreditEvent& e) {
  if (a.capture) SetCapture(hwnd);
  // ShowCursor works by a count, so hides are counted in hiddenCursor and a show undoes exactly
  // that many.
  if (a.hideCursor) ShowCursor(FALSE), ++hiddenCursor;
  if (a.showCursor)
    for (; hiddenCursor > 0; --hiddenCursor) ShowCursor(TRUE);
  // Releasing sends WM_CAPTURECHANGED through WndProc before the call returns, so the handlers
  // hear of the loss at this point. The test leaves another window's capture alone.
  if (a.release && GetCapture() == hwnd) ReleaseCapture();
  if (a.startTimer) SetTimer(hwnd, a.startTimer, 100, nullptr);
  if (a.stopTimer) KillTimer(hwnd, a.stopTimer);
  // Bit 1 hands over the drag's start x and bit 2 its start y; 3 hands over both.
  if (a.wrap)
    greditHooks.WrapCursor(hwnd, e.x, e.y, a.wrap & 1 ? &ed.dragStart[0] : nullptr,
                           a.wrap & 2 ? &ed.dragStart[1] : nullptr);
  if (a.warpCursor) {
    POINT home{a.warp[0], a.warp[1]};
    ClientToScreen(hwnd, &home);
    SetCursorPos(home.x, home.y);
  }
  if (a.redrawAll) views.RedrawAll(*doc, 0);
  if (a.redrawAll || a.redraw) Redraw();
}

// Comes after ApplyMouseAction because menus and modal dialogs run message loops of their own; any
// capture or timer the model wanted ended is gone by then.
void GreditWnd::OpenAfterMouse(const GreditAction& a, const GreditEvent& e) {
  if (a.menu >= 0) ShowContextMenu(a.menu, e.x, e.y);
  if (a.keyValues == 1) {
    RunKeyValuesDialog(hwnd, ed, nullptr, -1);
  } else if (a.keyValues == 2) {
    // The model names the node by a tag, which is looked up in a fresh tree. The tree has to live
    // until the dialog returns, as the dialog works on one of its nodes. An unknown tag opens
    // nothing.
    std::unique_ptr<zv::ChannelRoot> root(ed.NewChannelRoot());
    if (zv::ChannelNode* n = ed.FindNodeByTag(root.get(), a.keyNodeTag)) RunKeyValuesDialog(hwnd, ed, n, a.keyChannel);
  }
  if (a.keyValues) Redraw();
}

// The order sets who goes first: a running scrub, then a toolbar, then the model. False leaves the
// message to the switch in WndProc.
bool GreditWnd::OnMouseMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  if (OnScrubMessage(msg, wparam, lparam)) return true;
  if (OnBarMessage(msg, wparam, lparam, result)) return true;
  GreditEvent e;
  if (!MouseEventOf(msg, wparam, lparam, e)) return false;
  const GreditAction a = ed.OnMouse(e);
  ApplyMouseAction(a, e);
  result = a.result;
  OpenAfterMouse(a, e);
  if (msg == WM_SETCURSOR) {
    SetCursor(GetCursorById(a.cursor ? a.cursor : kGredCursorArrow, ed.dpiShift));
    // Tells Windows the cursor is set; DefWindowProcA would put the class cursor back.
    result = 1;
  }
  return true;
}

// ---------------------------------------------------------------- procedure

LRESULT GreditWnd::OnDoorMessage(WPARAM wparam) {
  // A wparam of 200005 is code 2 with argument 5.
  const int32_t code = static_cast<int32_t>(wparam / 100000), arg = static_cast<int32_t>(wparam % 100000);
  if (code == 3) return std::lround(ed.XToFrame(arg) * 1000);
  if (code == 4) {
    const double values[] = {double(ed.gutterX),        double(ed.numZoneWid),        double(doc->currentFrame),
                             double(ed.canvasRect.left), double(ed.canvasRect.right), ed.pxPerFrame * 1e6,
                             ed.timeScroll};
    return arg < 7 ? std::lround(values[arg]) : -1;
  }
  if (code == 1) ed.graff = arg ? 1 : 0;
  std::unique_ptr<zv::ChannelRoot> root(ed.NewChannelRoot());
  if (code == 2) {
    // Searches depth first for the node whose first row is arg and opens it. Closed nodes are not
    // entered, so a row is found only under open parents. The lambda is passed to itself as self
    // because it cannot use its own name while its type is being deduced.
    auto open = [&](auto&& self, zv::ChannelNode* n) -> bool {
      if (n->firstRow == arg) {
        n->SetExpanded(ed.instance, true);
        n->SetDrawnAll(ed.instance, true);
        n->SetIncludedAll(ed.instance, true);
        return true;
      }
      if (!n->IsExpanded(ed.instance)) return false;
      for (int32_t i = 0; i < n->NumChildren(); ++i)
        if (zv::ChannelNode* c = n->Child(i); c && self(self, c)) return true;
      return false;
    };
    open(open, root.get());
    // Opening a node changes the rows, so the tree is built again before endRow is read.
    root.reset(ed.NewChannelRoot());
  }
  Layout();
  Redraw();
  return root->endRow;
}

// The two events enclose the whole command. The key reduction's dialog is modal, so its second
// event waits until the dialog has closed; other ids go to the model.
void GreditWnd::OnCommand(WPARAM wparam) {
  control.NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_BEFORE_COMMAND);
  if (LOWORD(wparam) == IDM_GRED_APPROXIMATE_KEYS) {
    RunApproxKeysDialog(ed);
  } else {
    const GreditAction a = ed.OnCommand(LOWORD(wparam), HIWORD(wparam));
    if (a.rebuildBars) BuildToolbars();
    if (a.redrawAll) views.RedrawAll(*doc, 0);
    if (a.redrawAll || a.redraw) Redraw();
  }
  control.NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_AFTER_COMMAND);
  if (PrefInt(PREF_menughost, 0)) SetTimer(hwnd, kTimerMenuGhost, 300, nullptr);
}

void GreditWnd::OnTimer(WPARAM wparam) {
  if (wparam == kTimerMenuGhost) {
    // Makes the timer fire once: 300 ms after Create or a command, one redraw and no more.
    KillTimer(hwnd, kTimerMenuGhost);
    Redraw();
  }
  if (wparam != kGredTimerAutoScroll && wparam != kGredTimerKnobHover) return;
  // The edge scrolling of the current-frame drag, or the knob's hover, at the pointer now.
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(hwnd, &p);
  GreditEvent e;
  e.kind = GRED_EV_TIMER, e.x = p.x, e.y = p.y, e.timer = static_cast<int32_t>(wparam);
  const GreditAction a = ed.OnMouse(e);
  // The hover timer stops only when the model asks. The scroll timer also stops when no drag is
  // left, so it cannot outlive the drag it serves.
  if (wparam == kGredTimerKnobHover) {
    if (a.stopTimer) KillTimer(hwnd, kGredTimerKnobHover);
  } else if (a.stopTimer || !ed.dragMode) {
    KillTimer(hwnd, kGredTimerAutoScroll);
  }
  if (a.redrawAll) views.RedrawAll(*doc, 0);
  if (a.redrawAll || a.redraw) Redraw();
}

LRESULT GreditWnd::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  TipMessage(hwnd, msg, wparam, lparam);
  if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
    g_lastActive = this;
    // A press takes the keyboard, so keys typed after it (also after one of
    // our menus) reach the editor, not the control that had the focus.
    SetFocus(hwnd);
  }
  // Keeps message 0, WM_NULL, from being taken for the test door should its id be 0.
  if (msg != 0 && msg == DoorMessage()) return OnDoorMessage(wparam);
  if (LRESULT r = 0; OnMouseMessage(msg, wparam, lparam, r)) return r;
  switch (msg) {
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) return 0;
      OnSize();
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased, since OnPaint covers the whole client area and an erase
      // before it would flicker.
      return 1;
    case WM_KEYDOWN:
      // Escape ends a drag by giving up the capture; the WM_CAPTURECHANGED this sends informs
      // whichever of scrub, toolbar or model was dragging.
      if (wparam == VK_ESCAPE && GetCapture() == hwnd) {
        ReleaseCapture();
        return 0;
      }
      // After a press the focus is here, so other keys are handed to the main window and its
      // answer is returned.
      if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_COMMAND:
      OnCommand(wparam);
      return 0;
    case WM_TIMER:
      OnTimer(wparam);
      return 0;
    case WM_MOUSEWHEEL:
      if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_FWD_MOUSEWHEEL:
      OnForwardedWheel(wparam, lparam);
      return 1;
    case WM_GREDIT_RELEASE_GL_MESHES:
      return 1;
    case kWmDpiChanged:
      MoveToSuggestedRect(hwnd, lparam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_TIP_TEXT:
      return 0;
    case WM_SAVE_VIEW_STATE:
      SaveViewState();
      return 0;
    case WM_REFRESH:
      Redraw();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

// make builds the object for a new window from the GreditCreate that OpenGraphEditor passes;
// without a document there is no object.
LRESULT CALLBACK GreditClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto make = [](HWND h, void* params) -> GreditWnd* {
    auto* p = static_cast<GreditCreate*>(params);
    return p && p->doc ? new GreditWnd(h, p->doc, p->instance) : nullptr;
  };
  return ViewWindowProc<GreditWnd>("Graph editor", make, hwnd, msg, wparam, lparam);
}

void OpenGraphEditor(SceneDoc& doc) {
  if (PrefInt(PREF_only1Misc, 1)) {
    // With this preference on, the command works as a switch: an open editor is closed and no new
    // one is made.
    if (HWND open = FindRefreshWindowOfClass("Gredit")) {
      SendMessageA(open, WM_CLOSE, 0, 0);
      return;
    }
  }
  const int32_t instance = TakeFloatingInstance();
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  VucRect r;
  // The placement saved for this instance comes first, then the last floating editor's rectangle,
  // then the system default. A rectangle without width counts as absent.
  if (VucEntry* e = VucAttach(kGreditVucId, instance, 1, nullptr); e && e->GetRect("placement", r) && r.right > r.left) {
    x = r.left, y = r.top, w = r.right - r.left, h = r.bottom - r.top;
  } else if (g_lastFloatRect.right > g_lastFloatRect.left) {
    x = g_lastFloatRect.left, y = g_lastFloatRect.top;
    w = g_lastFloatRect.right - g_lastFloatRect.left, h = g_lastFloatRect.bottom - g_lastFloatRect.top;
  }
  GreditCreate param{&doc, instance};
  HWND view = CreateWindowExA(0, "Gredit", "Graph Editor", WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                                               WS_MAXIMIZEBOX,
                              x, y, w, h, AppMainWnd, nullptr, GetModuleHandleA(nullptr), &param);
  if (!view) {
    // No window holds the number taken above, so it is given back here.
    ReleaseFloatingInstance(instance);
    return;
  }
  if (HICON icon = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kSmallIcon), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0)))
    SendMessageA(view, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// Null before an editor is opened and after the last active one is destroyed, until another is
// opened or pressed in.
GreditWnd* LastActiveGredit() { return g_lastActive; }

void ApproximateKeysCommand(SceneDoc& doc) {
  GreditWnd* w = LastActiveGredit();
  // An editor showing another document is refused with a beep, so the command cannot change keys
  // outside doc.
  if (!w || w->doc != &doc) {
    MessageBeep(static_cast<UINT>(-1));
    return;
  }
  RunApproxKeysDialog(w->ed);
}
