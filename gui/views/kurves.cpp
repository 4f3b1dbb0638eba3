/*
 * Runs the curve editor: an OpenGL plot of colour curves over histograms, inside a dialog of
 * channel and histogram buttons. The window procedure passes messages to the Kurves object bound
 * to the window; mouse and menu input goes on to the editing model ed, which answers through
 * KurveHostWindow with redraws, capture, scrubbing and button updates. OpenKurves makes or closes
 * the editor of a PrepUI and keeps at most one for each in g_open. While the window is being
 * created, g_pending carries the new object to it. The dialog host's closed hook deletes the
 * object, so it outlives the plot window. A small test host at the end stands in for the
 * preprocessor.
 */
#include "views/kurves.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/uievents.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dialog.h"
#include "controls/dpi.h"
#include "controls/execglue.h"
#include "controls/panelhost.h"
#include "controls/testdoors.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "controls/prefgdi.h"
#include "foundation/statreg.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/shotprep.h"
#include "viewports/glerror.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/viewhooks.h"
#include "viewports/glbuttons.h"
#include "viewports/glfont.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kContextMenus = 152;
constexpr int32_t kMenuIndex = 22;
// Handled as a one-shot: the first tick kills the timer and redraws.
constexpr UINT kTimerRedraw = 72;
constexpr UINT WM_RELEASE_GL_MESHES = 3849;

// Set only while OpenHostWindow runs. The first plot window to receive WM_NCCREATE without an
// object takes it and clears it.
Kurves* g_pending = nullptr;
// May be null, in which case the dialog gets no tips.
KurvesDialogTipsFn g_dialogTips = nullptr;

const TipEntry kKurveTips[] = {
    {2389, "Enable Y-channel luminance mapping."},
    {2390, "Enable R-channel red mapping."},
    {2391, "Enable G-channel green mapping."},
    {2392, "Enable B-channel blue mapping."},
    {2393, "Enable S-channel saturation mapping."},
    {2397, "Show the Y (luma) channel. Right-click to bring on top."},
    {2398, "Show the R (red) channel. Right-click to bring on top."},
    {2399, "Show the G (green) channel. Right-click to bring on top."},
    {2400, "Show the B (blue) channel. Right-click to bring on top."},
    {2401, "Show the S (saturation) channel. Right-click to bring on top."},
    {2405, "Show the histograms of the original raw image."},
    {2406, "Show the histograms of the final image-preprocessor output."},
    {0, nullptr},
};
TipTable kKurveTipTable = {"kurveui_ttips", kKurveTips, nullptr};
StaticRegistration<TipTable> kKurveTipReg(TipTableList, kKurveTipTable);  // the object the next "Kurves" window binds to

struct OpenEditor {
  PrepUI* prep;
  Kurves* kurves;
};
// The open editors, at most one for each PrepUI. The pointers do not own anything: an entry has to
// be erased before its window is destroyed, because that deletes the editor.
std::vector<OpenEditor> g_open;

VucWindow AsVuc(HWND h) { return reinterpret_cast<VucWindow>(h); }

// Test door of the view: wParam 0 writes the state
// line into the host window's title, 1 the mouse mode, 2 / 3 the Key button
// on / off, 4 whether the view has its OpenGL context, 5 the current frame.
UINT StateMessage() {
  static const UINT msg = TestDoorMessage("ZvKurvesState");
  return msg;
}


// An index past the end of the table leaves the current colour unchanged.
void SetColor(int32_t index, float alpha = 1.0f) {
  if (index < PrefColorsRGB.Count()) {
    const PrefRGB& c = PrefColorsRGB[index];
    glColor4f(c.r, c.g, c.b, alpha);
  }
}

// Pushes the modelview matrix and maps the data rectangle onto the plot.
void LoadPlotTransform(const KurvePlot& p, double x0, double y0, double x1, double y1) {
  // The transforms apply to a point in reverse order: subtract the data origin, scale to pixels
  // with y flipped, move to the plot's bottom left. With a plot from left 50 to right 250 and top
  // 0 to bottom 200, and data from 0 to 1 both ways, (0.5, 1) lands on (150, 0). Neither data
  // range may be empty, as both are divisors, and the caller must pop the matrix.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glTranslated(p.left, p.bottom, 0);
  glScaled((p.right - p.left) / (x1 - x0), -(p.bottom - p.top) / (y1 - y0), 1);
  glTranslated(-x0, -y0, 0);
}

const ModalAnchor kAnchors[] = {
    {2388, 3},  {2389, 5},   {2390, 5},   {2391, 5},  {2392, 5},  {2393, 5},  {2408, 5},  {2405, 165},
    {2406, 165}, {2407, 15}, {2397, 15}, {2398, 15}, {2399, 15}, {2400, 15}, {2401, 15}, {},
};

}  // namespace

Kurves::Kurves(PrepUI* p, SceneDoc* d, int32_t shot) : prep(p), doc(d), control(CurrentControlHooks()), ed(*d, shot) {
  LoadPrefColors();
  menuBar = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kContextMenus));
  menu = menuBar ? GetSubMenu(menuBar, kMenuIndex) : nullptr;
  // The preference is limited to 0 to 20, so 50 becomes 20 and -3 becomes 0.
  ed.lineTol = std::clamp(static_cast<double>(PrefInt(PREF_hitlineTOL, 4)), 0.0, 20.0);
}

Kurves::~Kurves() {
  // Destroying the bar also destroys its submenus, so menu must not be destroyed separately.
  if (menuBar) DestroyMenu(menuBar);
  // Usually null by now: OnDestroy frees the font while the context is current. This covers a font
  // that was left over.
  delete font;
}

bool Kurves::TipText(HWND, int32_t x, int32_t y, std::string& text) {
  // view is set only between OnCreate and OnDestroy; without a window there is nothing to hit.
  if (!view) return false;
  return ed.TipText(x, y, text);
}

void Kurves::Redraw() {
  if (view) RedrawNow(view);
}

int32_t Kurves::GetFrame() { return Kurves::doc->currentFrame; }
void Kurves::SetFrame(int32_t frame) {
  if (prep) prep->SetFrame(frame);
}
void Kurves::Refresh() {
  if (prep) prep->Refresh();
}

int32_t Kurves::PickEditChannel() { return ::PickEditChannel(ed.shown); }

bool Kurves::SetupGL() {
  // The context lives on a hidden window with a framebuffer of the view's
  // size; the frame is copied into the view (child GL windows do not show).
  // The test doors' stand-in for a driver refusing one of the set-up calls:
  // ZENTROVUE_TEST_GL_FAIL=ChoosePixelFormat, SetPixelFormat or wglCreateContext.
  const char* refuse = TestDoorsOpen() ? std::getenv("ZENTROVUE_TEST_GL_FAIL") : nullptr;
  // A variable that is set but empty refuses nothing. When it does name a call, the real Attach is
  // not tried.
  const bool refused = refuse && *refuse;
  glReady = !refused && surface.Attach(view);
  if (!glReady) {
    const std::string why = refused ? std::string(refuse) + " refused" : surface.Why();
    std::fprintf(stderr, "Kurves: no OpenGL surface: %s\n", why.c_str());
    MessageBoxA(view, GLSetupFailure(why), "Zentrovue OpenGL Issue", MB_OK | MB_ICONWARNING);
    return false;
  }
  if (!surface.Begin()) {
    glReady = false;
    return false;
  }
  // A font that already exists is kept, so running the set-up again does not load a second one.
  if (!font) {
    font = new GLFont();
    font->Load(BuiltinFontBitmap(highDpi != 0));
  }
  const PrefRGB& bg = PrefColorsRGB[PREFCOLOR_KURVES_BACK];
  // Set once here; the glClear calls in Paint rely on it for the plot's background.
  glClearColor(bg.r, bg.g, bg.b, 1.0f);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  return true;
}

// The device context is not used; the calls here pass nullptr. The size goes to ed even without a
// context, so the model knows its layout when OpenGL is missing, and only the GL part is skipped.
void Kurves::SetupView(HDC) {
  ZV_ASSERT_TEXT(view != nullptr, "hwnd");
  if (!view) return;
  RECT r{};
  GetClientRect(view, &r);
  ed.highDpi = highDpi;
  ed.SetView(r.right - r.left, r.bottom - r.top);
  lineFactor = highDpi ? 2.0f : 1.0f;
  if (!glReady || !surface.Begin()) return;
  glViewport(0, 0, ed.width, ed.height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // One unit is one pixel with y growing downward, which lets the plot's pixel coordinates be used
  // directly as vertices.
  glOrtho(0, ed.width, ed.height - 1, -1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void Kurves::DrawHistogram(int32_t c) {
  // Only channels 0 to 3 have a histogram. Paint asks for channel 4 as well and depends on this
  // return.
  if (c < 0 || c > 3) return;
  const KurveHist& h = ed.hists[c];
  if (h.binCount <= 0 || h.largest <= 0) return;
  // The fullest bin reaches the top of the plot, since the largest count is the upper end of the y
  // range.
  LoadPlotTransform(ed.plot, h.low, 0, h.high, h.largest);
  const int32_t n = h.binCount;
  // Room for the larger use, the filled strip: two vertices of two floats per bin. The outline
  // then reuses the first half.
  vertices.resize(static_cast<size_t>(4 * n));
  // The first and last bins are pinned to the ends of the range so that the shape spans it fully;
  // the others sit at their centres. With low 0 and step 0.1, bin 3 is at 0.35 but bin 0 is at 0,
  // not 0.05.
  auto xOf = [&](int32_t i) {
    if (i == 0) return h.low;
    if (i == n - 1) return h.high;
    return h.low + (i + 0.5) * h.step;
  };
  glEnableClientState(GL_VERTEX_ARRAY);
  // The pointer is taken after the resize, which may have moved the storage. Later changes to the
  // values are seen, as the array is read when it is drawn.
  glVertexPointer(2, GL_FLOAT, 0, vertices.data());
  // Only the channel being edited is filled: each bin gives a vertex on the base line and one at
  // its count, joined into a translucent strip. The others get just the outline.
  if (c == ed.edit) {
    for (int32_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(xOf(i));
      vertices[4 * i] = x;
      vertices[4 * i + 1] = 0;
      vertices[4 * i + 2] = x;
      vertices[4 * i + 3] = static_cast<float>(h.bins[i]);
    }
    SetColor(PREFCOLOR_KURVES_Y_CHANNEL + c, 0.25f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * n);
  }
  for (int32_t i = 0; i < n; ++i) {
    vertices[2 * i] = static_cast<float>(xOf(i));
    vertices[2 * i + 1] = static_cast<float>(h.bins[i]);
  }
  glLineWidth(1.5f * lineFactor);
  glEnable(GL_LINE_SMOOTH);
  SetColor(PREFCOLOR_KURVES_Y_CHANNEL + c);
  glDrawArrays(GL_LINE_STRIP, 0, n);
  glDisableClientState(GL_VERTEX_ARRAY);
  // Balances the push in LoadPlotTransform.
  glPopMatrix();
}

// Draws in data coordinates, so the caller must have loaded the plot transform. The curve is
// worked out for the document's current frame, and the points are drawn after the line so that
// they cover it.
void Kurves::DrawCurve(int32_t c) {
  const int32_t shot = ed.shot;
  std::vector<CurvePoint> pts, samples;
  GetShotCurvePoints(*doc, shot, c, doc->currentFrame, pts);
  CurveKnots k;
  ShotCurveKnots(*doc, shot, c, pts, k.x, k.y);
  // Run after the knots are filled in and before the curve is sampled.
  k.Setup();
  SampleKurve(k, ed.plot, ed.plot.Samples(), samples);
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POINT_SMOOTH);
  SetColor(PREFCOLOR_KURVES_Y_CHANNEL + c);
  glLineWidth(c == ed.edit ? 3 * lineFactor : lineFactor);
  glBegin(GL_LINE_STRIP);
  for (const CurvePoint& s : samples) glVertex2d(s.x, s.y);
  glEnd();
  glPointSize(12 * lineFactor);
  glBegin(GL_POINTS);
  for (const CurvePoint& p : pts) glVertex2d(p.x, p.y);
  glEnd();
  glPointSize(6 * lineFactor);
  // A smaller dot in the background colour hollows out each point that has no key at the current
  // frame, so a solid dot means keyed and a ring means not keyed.
  SetColor(PREFCOLOR_KURVES_BACK);
  glBegin(GL_POINTS);
  for (size_t i = 0; i < pts.size(); ++i)
    if (FindShotCurveKey(*doc, shot, c, static_cast<int32_t>(i), doc->currentFrame) < 0)
      glVertex2d(pts[i].x, pts[i].y);
  glEnd();
}

void Kurves::Paint() {
  if (!glReady || !surface.Begin()) return;
  // While views are frozen the plot is only cleared: no curve or histogram is computed.
  if (UiState(*doc).views_frozen) {
    glClear(GL_COLOR_BUFFER_BIT);
    surface.Present();
    return;
  }
  // Repeated on each paint, so the size is current and the matrices start from identity.
  SetupView(nullptr);
  const KurvePlot& p = ed.plot;
  const float f = lineFactor;
  glClear(GL_COLOR_BUFFER_BIT);
  glLineWidth(f);
  glPointSize(f);
  SetColor(PREFCOLOR_KURVES_FRAME);
  glBegin(GL_LINE_LOOP);
  glVertex2i(p.left, p.top);
  glVertex2i(p.right, p.top);
  glVertex2i(p.right, p.bottom);
  glVertex2i(p.left, p.bottom);
  glEnd();
  // Needed for the translucent histogram fill as well as the smooth edges; it stays on until the
  // curves are drawn.
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  bool over = false, under = false;
  // If the histograms cannot be computed both flags stay false and the markers keep their normal
  // colour. Otherwise one channel with a value outside its histogram's range is enough to set a
  // flag.
  if (ed.histMode != 0 && ed.ComputeHistograms(ed.histMode)) {
    for (int32_t c = 0; c < 4; ++c) {
      const KurveHist& h = ed.hists[c];
      if (h.binCount <= 0) continue;
      over = over || h.highestSeen > h.high;
      under = under || h.lowestSeen < h.low;
    }
  }
  // Range markers.
  const double s = p.Scale();
  glEnable(GL_POLYGON_SMOOTH);
  const double ix = p.Px(1.0), iy = p.Py(0.0);
  // The marker below the plot points at 1.0 on the horizontal axis, the input side, and warns only
  // while the input histogram (mode 1) is shown. The marker left of the plot points at 1.0 on the
  // vertical axis and warns only in mode 2, the output.
  SetColor(ed.histMode == 1 && over ? PREFCOLOR_KURVES_OVERRANGE : PREFCOLOR_KURVES_RANGE_MARKS);
  glBegin(GL_TRIANGLES);
  glVertex2d(ix, iy);
  glVertex2d(ix - 8 * s, iy + 14 * s);
  glVertex2d(ix + 8 * s, iy + 14 * s);
  glEnd();
  const double ox = p.Px(0.0), oy = p.Py(1.0);
  SetColor(ed.histMode == 2 && over ? PREFCOLOR_KURVES_OVERRANGE : PREFCOLOR_KURVES_RANGE_MARKS);
  glBegin(GL_TRIANGLES);
  glVertex2d(ox, oy);
  glVertex2d(ox - 14 * s, oy - 8 * s);
  glVertex2d(ox - 14 * s, oy + 8 * s);
  glEnd();
  glDisable(GL_POLYGON_SMOOTH);
  // Values below the range in either mode show as a dot just outside the plot's lower left corner.
  if (ed.histMode != 0 && under) {
    glEnable(GL_POINT_SMOOTH);
    glPointSize(10 * f);
    SetColor(PREFCOLOR_KURVES_OVERRANGE);
    glBegin(GL_POINTS);
    glVertex2d(p.Px(0.0) - 10 * s, p.Py(0.0) + 10 * s);
    glEnd();
  }
  if (ed.histMode != 0) {
    // Counting down puts lower channel numbers on top, and the channel being edited is drawn last
    // over all of them. The curves further down follow the same order.
    for (int32_t c = 4; c >= 0; --c)
      if ((ed.shown & (1 << c)) && c != ed.edit) DrawHistogram(c);
    if (ed.edit >= 0) DrawHistogram(ed.edit);
  }
  // range holds x0, y0, x1, y1 in that order. This matrix stays loaded for all the curves and is
  // popped after the last.
  LoadPlotTransform(p, p.range[0], p.range[1], p.range[2], p.range[3]);
  glLineWidth(f);
  for (int32_t c = 4; c >= 0; --c)
    if ((ed.shown & (1 << c)) && c != ed.edit) DrawCurve(c);
  if (ed.edit >= 0) DrawCurve(ed.edit);
  glDisable(GL_BLEND);
  glPopMatrix();
  surface.Present();
  if (PrefInt(PREF_shoglerr, 1)) {
    const GLenum err = glGetError();
    if (err != GL_NO_ERROR) LogGLError(static_cast<uint32_t>(err), (std::string("at ") + __FILE__ + " line 2101").c_str());
  }
}

void Kurves::UpdateMenuChecks(HWND, POINT p) {
  rightClick = p;
  if (!menu) return;
  // The two arrays run in step: a kernel of 5 ticks the third item, and 0 ticks the one for no
  // filter. A kernel not in the list ticks none.
  const int32_t ids[4] = {IDM_KURVE_FILTNONE, IDM_KURVE_FILTLOW, IDM_KURVE_FILTMID, IDM_KURVE_FILTHIGH};
  const int32_t kernels[4] = {0, 3, 5, 9};
  for (int i = 0; i < 4; ++i)
    CheckMenuItem(menu, static_cast<UINT>(ids[i]), MF_BYCOMMAND | (ed.kernel == kernels[i] ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, IDM_KURVE_SATURATE, MF_BYCOMMAND | (ed.clip ? MF_CHECKED : MF_UNCHECKED));
}

void Kurves::OnMenuCommand(int32_t id) {
  if (id == IDM_KURVE_WRITEMAP) {
    // The cube export has its own command; nothing is written from here yet.
    return;
  }
  const bool known = ed.MenuCommand(id);
  ZV_ASSERT_TEXT(known, "unknown Kurves command");
  if (dialog) UpdateButtons(dialog);
  if (prep) prep->RedrawViews();
  Redraw();
}

void Kurves::OnButton(HWND dlg, int32_t id, int32_t code) {
  // The ids of each group are consecutive, so the distance from the first is the channel number:
  // IDC_KURVES_YENA + 2 is channel 2.
  if (id >= IDC_KURVES_YENA && id <= IDC_KURVES_SENA) {
    ed.ToggleEnable(id - IDC_KURVES_YENA);
    // Switching a channel on or off concerns the preprocessor too, so its panel and views are
    // refreshed. The show and histogram buttons below change only this editor's display.
    if (prep) {
      prep->RefreshPanel();
      prep->RedrawViews();
    }
    UpdateButtons(dlg);
    return;
  }
  if (id >= IDC_KURVES_YSHO && id <= IDC_KURVES_SSHO) {
    // A right click is passed on as a separate request, to bring the channel on top.
    ed.ClickShow(id - IDC_KURVES_YSHO, code == BUTT_RCLICK);
  } else if (id == IDC_KURVES_HIN) {
    ed.ClickHistogram(1);
  } else if (id == IDC_KURVES_HOUT) {
    ed.ClickHistogram(2);
  } else {
    return;
  }
  UpdateButtons(dlg);
}

void Kurves::UpdateButtons(HWND dlg) {
  // Without a shot there is nothing to read, so all the enable buttons show as off.
  const int32_t en = ed.shot >= 0 ? ed.Enables() : 0;
  // Touches a button only when its value differs from the last one set, or on the first pass, when
  // buttonState holds nothing valid yet. Slots 0 to 4 are the enables, 5 to 9 the show buttons,
  // and 10 and 11 the histograms.
  auto set = [&](int32_t id, int32_t on, int32_t slot) {
    if (stateKnown && buttonState[slot] == on) return;
    buttonState[slot] = on;
    if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, id))) b->SetCheck(on);
  };
  for (int32_t c = 0; c < 5; ++c) {
    set(IDC_KURVES_YENA + c, (en >> c) & 1, c);
    set(IDC_KURVES_YSHO + c, (ed.shown >> c) & 1, 5 + c);
  }
  set(IDC_KURVES_HIN, ed.histMode == 1, 10);
  set(IDC_KURVES_HOUT, ed.histMode == 2, 11);
  stateKnown = true;
  Redraw();
}

void Kurves::HideCrowdedControls() {
  if (!dialog) return;
  // Gives a control's rectangle in dialog coordinates; the 2 maps both corners in one call. It
  // works for a hidden control too, so one that was hidden can come back when the dialog is
  // widened.
  auto edge = [&](int32_t id, RECT& r) {
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  };
  RECT se, hi, ho, ys, sh, en;
  edge(IDC_KURVES_SENA, se);
  edge(IDC_KURVES_HIN, hi);
  edge(IDC_KURVES_HOUT, ho);
  edge(IDC_KURVES_YSHO, ys);
  edge(IDC_KURVES_SHOWMSG, sh);
  edge(IDC_KURVES_ENAMSG, en);
  // The members are filled by position, so this order has to match the struct's.
  KurveCrowd c{se.right, hi.left, hi.right, ho.left, ho.right, ys.left, sh.left, sh.right, en.left, en.right};
  c.gap = highDpi ? 8 : 4;
  // A bit mask of what fits: 5 shows the input histogram button and the SHOWMSG control and hides
  // the other two. SW_SHOWNA shows them without activating them.
  const int32_t v = KurveCrowdedVisible(c);
  ShowWindow(GetDlgItem(dialog, IDC_KURVES_HIN), (v & 1) ? SW_SHOWNA : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_KURVES_HOUT), (v & 2) ? SW_SHOWNA : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_KURVES_SHOWMSG), (v & 4) ? SW_SHOWNA : SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_KURVES_ENAMSG), (v & 8) ? SW_SHOWNA : SW_HIDE);
}

namespace {

// The editor's window as its mouse handling uses it.
class KurveHostWindow final : public KurveWindow {
 public:
  KurveHostWindow(Kurves& k, HWND hwnd) : k_(k), hwnd_(hwnd) {}
  void Capture() override { SetCapture(hwnd_); }
  void Release() override {
    // Releases only a capture this window holds, never another window's. ReleaseCapture sends
    // WM_CAPTURECHANGED at once, so the model's Mouse can be entered again before this call
    // returns.
    if (GetCapture() == hwnd_) ReleaseCapture();
  }
  void Redraw() override { k_.Redraw(); }
  void RedrawViews() override {
    if (k_.prep) k_.prep->RedrawViews();
  }
  void RefreshPanel() override {
    if (k_.prep) k_.prep->RefreshPanel();
  }
  void UpdateButtons() override {
    if (k_.dialog) k_.UpdateButtons(k_.dialog);
  }
  void Status(const std::string& text) override { scrub_.SetStatusText(text.c_str()); }
  void BeginScrub(uint32_t keys, int32_t x, int32_t y) override {
    k_.BeginScrub(k_.doc, hwnd_, k_.doc->activeObject, static_cast<int32_t>(keys), x, y, &k_);
  }
  void DragScrub(uint32_t keys, int32_t x, int32_t y) override { k_.DragScrub(static_cast<int32_t>(keys), x, y); }
  void EndScrub(bool cancelled) override {
    if (cancelled)
      k_.CancelScrub();
    else
      k_.EndScrub();
  }
  void Menu(int32_t x, int32_t y) override {
    POINT p{x, y};
    // Sent before the menu opens so that its check marks match the current settings. The message
    // takes client coordinates, while TrackPopupMenu below needs screen ones.
    SendMessageA(hwnd_, WM_REBUILD_MENUS, 0, MAKELPARAM(x, y));
    ClientToScreen(hwnd_, &p);
    if (k_.menu) TrackPopupMenu(k_.menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd_, nullptr);
  }

 private:
  Kurves& k_;
  HWND hwnd_;
  ScrubHooks& scrub_ = CurrentScrubHooks();  // bound when the window is made
};

KurveEventKind KurveEventOf(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: return KURVE_EV_LEFT_DOWN;
    case WM_LBUTTONUP: return KURVE_EV_LEFT_UP;
    case WM_LBUTTONDBLCLK: return KURVE_EV_DOUBLE;
    case WM_RBUTTONDOWN: return KURVE_EV_RIGHT_DOWN;
    case WM_MBUTTONDOWN: return KURVE_EV_MIDDLE_DOWN;
    case WM_MBUTTONUP: return KURVE_EV_MIDDLE_UP;
    case WM_CAPTURECHANGED: return KURVE_EV_CAPTURE_LOST;
    // Anything not listed counts as a move, so OnMessage must send only mouse messages here.
    default: return KURVE_EV_MOVE;
  }
}

}  // namespace

void Kurves::Mouse(HWND hwnd, UINT msg, WPARAM wparam, int32_t x, int32_t y) {
  KurveEvent e;
  e.kind = KurveEventOf(msg);
  e.x = x, e.y = y;
  e.keys = static_cast<uint32_t>(wparam);
  KurveHostWindow w(*this, hwnd);
  ed.Mouse(e, w);
}

LRESULT Kurves::StateReply(HWND hwnd, WPARAM which) {
  switch (which) {
    case 0: {
      char buf[2048];
      Str u0, u1;
      const bool h0 = doc->GetUndoText(u0, 0), h1 = doc->GetUndoText(u1, 1);
      int n = std::snprintf(buf, sizeof buf, "mode=%d edit=%d shown=%d ena=%d hist=%d kernel=%d clip=%d range=%.4f,%.4f frame=%d undo=%s|%s",
                            ed.mode, ed.edit, ed.shown, ed.Enables(), ed.histMode, ed.kernel, ed.clip, ed.plot.range[2],
                            ed.plot.range[3], doc->currentFrame, h0 ? u0.Text() : "-", h1 ? u1.Text() : "-");
      // snprintf returns the length it wanted to write, so n could pass the end of the buffer. A
      // channel is started only below 1848 of the 2048 bytes and a point only below 1988, which
      // leaves room for the text still to come.
      for (int32_t c = 0; c < 4 && n > 0 && n < static_cast<int>(sizeof buf) - 200; ++c) {
        std::vector<CurvePoint> pts;
        GetShotCurvePoints(*doc, ed.shot, c, doc->currentFrame, pts);
        n += std::snprintf(buf + n, sizeof buf - n, " %c=", KurveChannelLetter(c));
        for (size_t i = 0; i < pts.size() && n < static_cast<int>(sizeof buf) - 60; ++i) {
          const int32_t at = static_cast<int32_t>(i);
          n += std::snprintf(buf + n, sizeof buf - n, "%s%.4f,%.4f,%d,%d", i ? ";" : "", pts[i].x, pts[i].y,
                             ShotCurvePointKeyCount(*doc, ed.shot, c, at), ShotCurvePointCorner(*doc, ed.shot, c, at));
        }
      }
      HWND host = GetAncestor(hwnd, GA_ROOT);
      SetWindowTextA(host, buf);
      return 1;
    }
    case 1: return ed.mode;
    case 2: ed.keyAtCurrent = true; return 1;
    case 3: ed.keyAtCurrent = false; return 1;
    case 4: return glReady ? 1 : 0;
    case 5: return doc->currentFrame;
    default: return 0;
  }
}

void Kurves::OnCreate(HWND hwnd) {
  // Set first because SetupGL attaches to this window and SetupView asserts that it exists;
  // highDpi follows because the font is chosen by it.
  view = hwnd;
  highDpi = IsHighDpi(hwnd) ? 1 : 0;
  VucAttach(IDC_PREP_KURVES, 0, 0, AsVuc(hwnd));
  lineFactor = highDpi ? 2.0f : 1.0f;
  SetupGL();
  SetupView(nullptr);
  SetFont(font);
  SetViewSize(ed.width, ed.height);
  // The saved settings can be looked up only after VucAttach has entered the window; a negative
  // index means there is no entry to load from.
  const int32_t i = VucFindWindow(AsVuc(hwnd));
  if (i >= 0) ed.LoadViewSettings(AppVucTable().At(i));
}

void Kurves::OnDestroy(HWND hwnd) {
  // An edit in progress is cancelled while the window and its GL surface still exist.
  ed.Cancel();
  VucDetach(AsVuc(hwnd));
  // The font is freed while the context is current, hence before Detach. If Begin fails, the
  // destructor frees it.
  if (glReady && surface.Begin()) {
    delete font;
    font = nullptr;
  }
  surface.Detach();
  glReady = false;
  Hide();
  view = nullptr;
  // Unbinds the object, so messages that arrive after this one go to DefWindowProc.
  SetControlObject(hwnd, nullptr);
}

void Kurves::OnSize(HWND hwnd) {
  highDpi = IsHighDpi(hwnd) ? 1 : 0;
  lineFactor = highDpi ? 2.0f : 1.0f;
  SetupView(nullptr);
  SetFont(font);
  SetViewSize(ed.width, ed.height);
  // FALSE skips erasing, since the paint covers the whole client area.
  InvalidateRect(hwnd, nullptr, FALSE);
}

void Kurves::OnPaint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  // Without OpenGL the window is filled with the plot's background colour through GDI instead.
  if (glReady) {
    Paint();
  } else {
    RECT r{};
    GetClientRect(hwnd, &r);
    HBRUSH b = CreateSolidBrush(PrefColorRef(PREFCOLOR_KURVES_BACK));
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  EndPaint(hwnd, &ps);
}

void Kurves::OnCommand(HWND hwnd, WPARAM wparam) {
  // Observers are told before and after, with the model changed in between, so the order of these
  // three calls matters.
  control.NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_BEFORE_COMMAND);
  OnMenuCommand(LOWORD(wparam));
  control.NotifyUiEvent(LOWORD(wparam), hwnd, UIEV_AFTER_COMMAND);
}

LRESULT Kurves::OnMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TipMessage(hwnd, msg, wparam, lparam);
  GrabFocusOnMouse(hwnd, msg);
  // The casts keep the sign: during a captured drag the cursor can be left of or above the window,
  // and 0xFFFB must read as -5, not 65531.
  const int32_t x = static_cast<int16_t>(LOWORD(lparam)), y = static_cast<int16_t>(HIWORD(lparam));
  // The test for 0 keeps WM_NULL from matching if the message id is 0.
  if (msg != 0 && msg == StateMessage()) return StateReply(hwnd, wparam);
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_DESTROY:
      OnDestroy(hwnd);
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) OnSize(hwnd);
      return 0;
    case WM_SAVE_VIEW_STATE: {
      const int32_t i = VucFindWindow(AsVuc(hwnd));
      if (i >= 0) ed.SaveViewSettings(AppVucTable().At(i));
      return 0;
    }
    case WM_SETCURSOR:
      // Only the client area gets the editor's cursor; elsewhere Windows chooses.
      if (LOWORD(lparam) == HTCLIENT) {
        SetCursor(GetCursorById(32512, highDpi));
        return 1;
      }
      break;
    case WM_PAINT:
      OnPaint(hwnd);
      return 0;
    // Claims the background as erased, which avoids a flash before each repaint.
    case WM_ERASEBKGND: return 1;
    case WM_TIMER:
      if (wparam == kTimerRedraw) {
        KillTimer(hwnd, kTimerRedraw);
        Redraw();
      }
      return 0;
    case WM_REFRESH: RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); return 0;
    case WM_MOUSEWHEEL:
      if (AppMainWnd) return SendMessageA(AppMainWnd, msg, wparam, lparam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      Mouse(hwnd, msg, wparam, x, y);
      return 0;
    case WM_CAPTURECHANGED:
      // Here lparam is the window gaining the capture, not a position, so x and y mean nothing for
      // this event. A change to this same window is no loss and is ignored.
      if (reinterpret_cast<HWND>(lparam) != hwnd) Mouse(hwnd, msg, wparam, x, y);
      return 0;
    case WM_REBUILD_MENUS: {
      POINT p{static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
      UpdateMenuChecks(hwnd, p);
      // The sender gets the handle but not ownership; the menu still goes with menuBar in the
      // destructor.
      return reinterpret_cast<LRESULT>(menu);
    }
    case WM_RELEASE_GL_MESHES: return 1;
    case WM_COMMAND:
      OnCommand(hwnd, wparam);
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

LRESULT CALLBACK KurvesWndProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Exceptions must not pass out through Windows' own message dispatch, so they are logged here
  // and the message is answered with 0.
  try {
    Kurves* k = ControlOf<Kurves>(hwnd);
    // WM_NCCREATE comes before WM_CREATE, so binding here means OnCreate already runs on the
    // object. Clearing g_pending at once stops a second window from taking the same editor.
    if (msg == WM_NCCREATE && !k && g_pending) {
      k = g_pending;
      g_pending = nullptr;
      SetControlObject(hwnd, k);
    }
    if (k) return k->OnMessage(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Kurves: message %u failed: %s\n", msg, e.what());
    return 0;
  } catch (...) {
    std::fprintf(stderr, "Kurves: message %u failed\n", msg);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

namespace {

void SetUpDialog(HWND dlg, Kurves& k) {
  k.dialog = dlg;
  VucAttach(IDD_KURVES, 0, 0, AsVuc(dlg));
  // Ids in this range that have no Butt control are passed over.
  for (int32_t id = IDC_KURVES_YENA; id <= IDC_KURVES_HOUT; ++id)
    if (Butt* b = ControlOf<Butt>(GetDlgItem(dlg, id))) b->toggle = 1;
  k.UpdateButtons(dlg);
  if (g_dialogTips) g_dialogTips(k.doc, &kKurveTipTable, dlg, true);
}

void DialogCommand(HWND dlg, Kurves& k, const PanelEvent& e) { k.OnButton(dlg, e.id, e.code); }

void DialogSized(HWND, Kurves& k) { k.HideCrowdedControls(); }

// Its place with the preprocessor's, and the refresh its window asks for.
bool DialogMessage(HWND dlg, Kurves& k, UINT msg, WPARAM, LPARAM, INT_PTR* result) {
  switch (msg) {
    case WM_SAVE_VIEW_STATE: VucSaveWindow(AsVuc(dlg)); break;
    case WM_REFRESH:
      k.UpdateButtons(dlg);
      // A dialog procedure's own return value only says that the message was handled; the answer
      // for the sender has to be stored here.
      SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 1);
      break;
    // Returning false leaves the message to the host as well, which has its own closing work to
    // do.
    case WM_DESTROY: VucDetach(AsVuc(dlg)); return false;
    default: return false;
  }
  *result = 1;
  return true;
}

const ModalCommandRow kDialogCommands[] = {{0, ModalFn<DialogCommand>}};

// A child of the preprocessor's window, shown and laid out by it; the editor
// goes with the window once its plot (which uses it) is gone.
const ModalHostDef kKurvesHost = {
    .name = "Kurves",
    .dialog = IDD_KURVES,
    .setup = ModalFn<SetUpDialog>,
    .commands = kDialogCommands,
    .anchors = kAnchors,
    .sized = ModalFn<DialogSized>,
    .message = ModalFn<DialogMessage>,
    .closed = [](HWND, void* k) { delete static_cast<Kurves*>(k); },
    .refreshAfterCommand = false,
    .showCommand = SW_HIDE,
    .okCancel = false,
    .listed = false,
    .freesLate = true,
};

}  // namespace

void SetKurvesDialogTips(KurvesDialogTipsFn fn) { g_dialogTips = fn; }

namespace {

void RegisterKurvesClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  // The program registers the class with its others; this serves hosts without it.
  WNDCLASSA wc{};
  // A class the program has already registered is used as it is.
  if (!GetClassInfoA(GetModuleHandleA(nullptr), "Kurves", &wc)) {
    // CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK. CS_OWNDC gives each window a device
    // context of its own that keeps its settings between uses.
    wc.style = CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = KurvesWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = "Kurves";
    RegisterClassA(&wc);
  }
  WNDCLASSA gc{};
  if (!GetClassInfoA(GetModuleHandleA(nullptr), "PrepGutter", &gc)) {
    gc.lpfnWndProc = DefWindowProcA;
    gc.hInstance = GetModuleHandleA(nullptr);
    // The colour is read once, at registration; the class then owns the brush.
    gc.hbrBackground = CreateSolidBrush(PrefColorRef(PREFCOLOR_KURVES_GUTTER));
    gc.lpszClassName = "PrepGutter";
    RegisterClassA(&gc);
  }
}

}  // namespace

// Mode 0 closes the editor, 1 opens and shows it, and any other value opens it hidden. Returns the
// dialog, or null after closing or when it could not be made. An editor that is already open is
// returned as it stands, neither laid out nor shown again.
HWND OpenKurves(PrepUI* prep, int32_t mode) {
  auto it = std::find_if(g_open.begin(), g_open.end(), [&](const OpenEditor& e) { return e.prep == prep; });
  if (mode == 0) {
    if (it == g_open.end()) return nullptr;
    Kurves* k = it->kurves;
    // The gutter's handle is copied out and the entry erased first, because destroying the dialog
    // deletes k. The Relayout at the end then finds no trace of the closed editor.
    HWND gutter = k->gutter;
    g_open.erase(it);
    DestroyWindow(k->dialog);  // deletes k
    if (gutter) DestroyWindow(gutter);
    prep->Relayout();
    return nullptr;
  }
  if (it != g_open.end()) return it->kurves->dialog;
  RegisterKurvesClasses();
  HWND parent = static_cast<HWND>(prep->PrepWindow());
  SceneDoc* doc = prep->PrepDocument();
  if (!doc) return nullptr;
  auto* k = new Kurves(prep, doc, prep->PrepShot());
  g_pending = k;
  HWND dlg = OpenHostWindow(kKurvesHost, parent, k);  // frees the editor when not made
  // Cleared even when creation failed, since the object it points to has then been freed.
  g_pending = nullptr;
  if (!dlg) return nullptr;
  SetWindowTextA(dlg, "Kurves");
  k->gutter = CreateWindowExA(0, "PrepGutter", "", WS_CHILD, 0, 0, 200, 20, parent, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  // Entered before Relayout, because a layout may look the editor up in g_open, as the test host's
  // does. The gutter's first size is only provisional for the same reason.
  g_open.push_back({prep, k});
  if (mode == 1) {
    prep->Relayout();
    ShowWindow(dlg, SW_SHOW);
    ShowWindow(k->gutter, SW_SHOW);
  }
  return dlg;
}

// ---------------------------------------------------------------- test host

namespace {

class KurvesTestHost final : public PrepUI {
 public:
  KurvesTestHost(HWND w, SceneDoc& d) : wnd(w), scene(d), views(CurrentViewHooks()) { doc = &d; }
  SceneDoc* PrepDocument() override { return &scene; }
  int32_t PrepShot() override { return GetObjShot(scene, scene.activeObject); }
  bool KeyButtonOn() override { return false; }
  void* PrepWindow() override { return wnd; }
  void RedrawViews() override {
    // Other views are redrawn first, then the editor's dialog is told to bring its buttons and
    // plot up to date.
    views.RedrawAll(scene, 0);
    for (const OpenEditor& e : g_open)
      if (e.prep == this && e.kurves->dialog) SendMessageA(e.kurves->dialog, WM_REFRESH, 0, 0);
  }
  void RefreshPanel() override { RedrawViews(); }
  void Relayout() override {
    RECT r{};
    GetClientRect(wnd, &r);
    // The gutter takes the top 20 pixels and the dialog the rest: a client height of 460 leaves it
    // 440.
    for (const OpenEditor& e : g_open)
      if (e.prep == this) {
        if (e.kurves->gutter) MoveWindow(e.kurves->gutter, 0, 0, r.right, 20, TRUE);
        MoveWindow(e.kurves->dialog, 0, 20, r.right, r.bottom - 20, TRUE);
      }
  }
  HWND wnd;
  SceneDoc& scene;
  ViewHooks& views;
};

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Null until OpenKurvesTestHost stores it, so the messages sent during creation find no host.
  auto* host = reinterpret_cast<KurvesTestHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_SIZE:
      if (host) host->Relayout();
      return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY:
      if (host) {
        // The editor is closed while the host is still alive, because OpenKurves calls back into
        // its Relayout. Then the pointer is cleared, so that no later message reaches the deleted
        // host.
        OpenKurves(host, 0);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        delete host;
      }
      return 0;
    default: break;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

}  // namespace

HWND OpenKurvesTestHost(HWND owner, SceneDoc& doc) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "ZvPrepHost";
    // Stays false if registration fails, so the next call tries again.
    registered = RegisterClassA(&wc) != 0;
  }
  HWND w = CreateWindowExA(0, "ZvPrepHost", "Kurves host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40, 900, 460,
                           owner, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!w) return nullptr;
  // From here on the window owns the host, and HostProc deletes it on WM_DESTROY.
  auto* host = new KurvesTestHost(w, doc);
  SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  ShowWindow(w, SW_SHOW);
  // If the editor cannot be opened, the empty host window is still returned.
  if (!OpenKurves(host, 1)) return w;
  host->Relayout();
  return w;
}
