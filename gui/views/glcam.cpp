// The camera view painted with OpenGL: the context on the view's surface,
// one frame in its fixed order (image, meshes, trackers, lasso, title,
// toolbars), the display bitmap drawn at the view's zoom with only its
// visible part uploaded, the tracker overlay from the same per-tracker state
// as the GDI painter, and the meshes (solid, wire and cartoon outlines).
#include "views/camvu.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "controls/dpi.h"
#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "render/drawcsolid.h"
#include "render/meshvtx.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/cammesh.h"
#include "viewmodel/camera/camview.h"
#include "viewmodel/base/sceneface.h"
#include "viewports/glerror.h"
#include "viewports/glfont.h"
#include "viewports/gliconsheet.h"
#include "viewports/glsurface.h"
#include "viewports/movbars.h"
#include "viewports/ogltip.h"
#include "views/cammode.h"
#include "views/glnames.h"
#include "views/glstate.h"
#include "views/meshdraw.h"

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

int32_t BgraAvailable = -1;

namespace {

void Colour(int32_t entry, int32_t own = 0) { GlColour(entry, own); }

PrefRGB Entry(int32_t entry) {
  if (entry >= 0 && entry < PrefColorsRGB.Count()) return PrefColorsRGB[entry];
  return ColorToRGB(PrefColor(entry, 0));
}

GLenum Prim(CamGLPrim p) {
  switch (p) {
    case CAMGL_LINES: return GL_LINES;
    case CAMGL_LINE_STRIP: return GL_LINE_STRIP;
    case CAMGL_LINE_LOOP: return GL_LINE_LOOP;
    case CAMGL_POINTS: return GL_POINTS;
    case CAMGL_QUADS: return GL_QUADS;
    case CAMGL_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
    case CAMGL_TRIANGLES: return GL_TRIANGLES;
  }
  return GL_LINES;
}

std::string Where(int32_t line) { return std::string("at glcam line ") + std::to_string(line); }

// The camera view's hover tip on the OpenGL font.
class CamGLttipHolder final : public OGLTip {
 public:
  explicit CamGLttipHolder(CamView& view) : view_(view) {}
  bool TipText(HWND, int32_t x, int32_t y, std::string& text) override { return view_.TipText(x, y, text); }
  void Redraw() override { RedrawWindow(view_.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

 private:
  CamView& view_;
};

}  // namespace

// ---------------------------------------------------------------- context

void CamView::CreateGLContext() {
  GdiFlush();
  auto* s = new GLSurface();
  if (!s->Attach(hwnd) || !s->Begin()) {
    // The view stays with GDI.
    const std::string why = s->Why();
    delete s;
    MessageBoxA(nullptr, why.empty() ? "wglCreateContext failed" : why.c_str(), "Zentrovue OpenGL Issue", MB_OK);
    return;
  }
  gl = s;
  if (BgraAvailable == -1) BgraAvailable = CamBgraInExtensions(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
  LoadPrefColors();
  const PrefRGB bg = Entry(41);
  glClearColor(bg.r, bg.g, bg.b, 0.0f);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glFont = new GLFont();
  glFont->Load(BuiltinFontBitmap(highDpi != 0));
  // The hover tip on the OpenGL font replaces the GDI one.
  delete tip;
  auto* holder = new CamGLttipHolder(*this);
  holder->SetFont(glFont);
  RECT r{};
  GetClientRect(hwnd, &r);
  holder->SetViewSize(r.right - r.left, r.bottom - r.top);
  holder->colour = 73;
  tip = holder;
}

BOOL CamView::ReleaseGL() {
  if (!gl) return FALSE;
  delete tip;
  tip = MakeCamViewTip(*this);
  const bool current = gl->Begin();
  DropImageTexture();
  if (nameAtlas) nameAtlas->Drop();
  delete nameAtlas;
  nameAtlas = nullptr;
  delete glFont;  // frees its texture with the context current
  glFont = nullptr;
  delete burnSheet;
  burnSheet = nullptr;
  if (current) gl->End();
  gl->Detach();
  delete gl;
  gl = nullptr;
  return TRUE;
}

// ---------------------------------------------------------------- state helpers

void CamView::AaLinesOn() { GlAaLinesOn(aaWidth, lineScale); }

void CamView::AaLinesOff() { GlAaLinesOff(aaWidth, lineScale); }

void CamView::EndGLText() { GlEndText(); }

void CamView::DrawDotGL(const Point& n, bool big) {
  glEnable(GL_BLEND);
  glEnable(GL_POINT_SMOOTH);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  if (big) glPointSize(3.0f * lineScale);
  const Point w = CamNdcToWindowF(geom, n);
  glBegin(GL_POINTS);
  glVertex2d(w.x, w.y);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_POINT_SMOOTH);
  if (big) glPointSize(lineScale);
}

// ---------------------------------------------------------------- the frame

// Trackers: others, the shown object's unmarked ones, then the highlight
// list on top, each layer drawn whole before the next.
void CamView::DrawTrackerLayersGL(int32_t frame, Map3DCamView& mapper) {
  if (!(UiState(*doc).view_flags & CAMVU_ANY_TRACKER_LAYER)) return;
  const CamTrkView view = TrackerView();
  TrkAxs& axs = Trk(*doc);
  const bool onlySel = ViewFlag2(CAMVU_ONLY_SELECTED);
  auto marked = [&](int32_t t) { return t >= 0 && t < static_cast<int32_t>(selFlags.size()) && selFlags[size_t(t)]; };
  // Each layer drawn whole before the next, so highlighted trackers lie on top.
  if (!onlySel && !ViewFlag(CAMVU_ONLY_THIS_OBJECT))
    for (int32_t t = 0; t < axs.TNTracker(); ++t)
      if (axs.GetTrkObj(t) != object) DrawTrackerOverlayGL(t, frame, mapper, view);
  FlushTrackersGL();
  if (!onlySel)
    for (int32_t i = 0; i < axs.NTrkInObj(object); ++i) {
      const int32_t t = axs.NthObjTrk(object, i);
      if (!marked(t)) DrawTrackerOverlayGL(t, frame, mapper, view);
    }
  FlushTrackersGL();
  for (const int32_t t : shownSel) DrawTrackerOverlayGL(t, frame, mapper, view);
  FlushTrackersGL();
}

// The lasso being drawn, dashed black and white.
void CamView::DrawLassoGL() {
  if (object != doc->activeObject || UiState(*doc).lassoPts.size() < 2) return;
  std::vector<Point> pts;
  for (const Point& p : UiState(*doc).lassoPts) {
    int32_t x, y;
    if (CamNdcToWindow(geom, p, x, y)) pts.emplace_back(x, y);
  }
  if (pts.size() >= 2) {
    pts.push_back(pts.front());
    AaLinesOn();
    GlLassoDashes(pts);
    AaLinesOff();
  }
}

// The title: its shadow nine times, then the text.
void CamView::DrawTitleGL() {
  if (!glFont || !glFont->Loaded()) return;
  Str name;
  GetObjName(*doc, object, name);
  std::string text = name.Text();
  if (object == doc->activeObject) text += "*";
  const int32_t s = highDpi ? 1 : 0, m = 1 << s;
  auto drawAt = [&](int32_t entry, double x, double y) {
    const PrefRGB c = Entry(entry);
    glColor3f(c.r, c.g, c.b);
    glFont->Begin();
    glFont->Draw(x, y, text.c_str());
    EndGLText();
  };
  for (int32_t dy = -m; dy <= m; dy += m)
    for (int32_t dx = -m; dx <= m; dx += m) drawAt(287, (4 << s) + dx, (12 << s) + dy);
  drawAt(shot == doc->activeShot ? 6 : 369, 4 << s, 12 << s);
}

void CamView::PaintSuspendedGL() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (gl->Begin()) {
    const PrefRGB bg = Entry(UiState(*doc).draw_suspended ? 41 : 81);
    glClearColor(bg.r, bg.g, bg.b, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    gl->Present(dc);
  }
  EndPaint(hwnd, &ps);
}

void CamView::DrawSceneGL(int32_t frame) {
  // 7. Meshes.
  if (ViewFlag(CAMVU_SHOW_MESHES)) {
    AaLinesOn();
    if (aaWidth != 0.0f) glLineWidth(static_cast<float>(PrefDouble(PREF_aawirewidth, 1.0)) * lineScale);
    try {
      DrawMeshesGL(frame);
    } catch (const std::bad_alloc&) {
    }
    AaLinesOff();
    glLineWidth(lineScale);
  }
  // 8. The projection of every 3-D overlay.
  Map3DCamView mapper(mapState);
  int32_t cam = object;
  mapper.Prepare(Transform(), MAP3D_CURRENT_FRAME, cam);
  // 9-11. Lens and feature panel overlays, safe areas, extra points, lights.
  DrawPanelOverlaysGL(mapper);
  // 12. Trackers.
  DrawTrackerLayersGL(frame, mapper);
  // Roto splines, curves, flexes and notes (glcamnotes.cpp).
  if (ViewFlag(CAMVU_SHOW_SPLINES)) DrawSplinesGL(shot, frame);
  DrawCurvesGL(object, frame);
  DrawFlexesGL(*doc, frame, mapper, highDpi ? 1 : 0);
  if (ViewFlag(CAMVU_SHOW_NOTES)) DrawNotesGL(frame);
  // 13. The lasso.
  DrawLassoGL();
}

void CamView::PaintGL() {
  // 1. Drawing suspended: the background only (frozen views: their own colour).
  if (UiState(*doc).draw_suspended || UiState(*doc).views_frozen) {
    PaintSuspendedGL();
    return;
  }
  // 2. Anti-aliasing.
  aaWidth = PrefInt(PREF_aacamvu) != 0 ? static_cast<float>(PrefDouble(PREF_aalinewidth, 1.0)) : 0.0f;
  // 3. Draw lists and pan-to-follow.
  RefreshBars();
  GatherShownSelection();
  if (UiState(*doc).panToFollow != 0) PanToFollow();
  // 4.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT cr{};
  GetClientRect(hwnd, &cr);
  vpW = cr.right - cr.left;
  vpH = cr.bottom - cr.top;
  if (vpW <= 0 || vpH <= 0 || !gl->Begin()) {
    EndPaint(hwnd, &ps);
    return;
  }
  glViewport(0, 0, vpW, vpH);
  lineScale = highDpi ? 2.0f : 1.0f;
  // 5. Window coordinates, y down from -1.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, vpW, vpH - 1, -1, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const PrefRGB bg = Entry(41);
  glClearColor(bg.r, bg.g, bg.b, 0.0f);
  // Depth is cleared by the solid meshes, its only users.
  glClear(GL_COLOR_BUFFER_BIT);
  glLineWidth(lineScale);
  glPointSize(lineScale);
  const int32_t frame = doc->currentFrame;
  // 6. The image.
  if (ViewFlag(CAMVU_SHOW_IMAGE))
    DrawImageGL(frame);
  else
    FitImage();
  const bool hasObject = object >= 0 && object < SceneObjectCount(*doc);
  // 7-13. Meshes, overlays, trackers, splines, curves, flexes, notes, lasso.
  if (hasObject && geom.HasImage()) DrawSceneGL(frame);
  // 14. The time burn-in.
  DrawBurnIn(frame);
  // 16. The title.
  if (hasObject) DrawTitleGL();
  // 17. Toolbars.
  if (bars) {
    RefreshBars();
    bars->DrawGL(static_cast<int32_t>(lineScale));
  }
  // 18.
  gl->Present(dc);
  EndPaint(hwnd, &ps);
  // 19.
  CheckGLError(Where(549).c_str());
}

// ---------------------------------------------------------------- the image

void CamView::DrawImageGL(int32_t frame) {
  const CamSourceChoice choice = ChooseCamImageSource(CamSourceInputsOf(*doc, rotoView != 0, channel));
  // The blip-size previews and the screen key have their images (not kept
  // between paints); the roto, edge and corner images show the plain frame
  // until theirs come.
  CamFrameDib dib;
  DibBuffer blurBits;
  if (!CamSourceDib(*this, choice, frame, blurBits, dib)) {
    FreeDibBuffer(blurBits);
    FitImage();
    return;
  }
  struct FreeBlur {
    DibBuffer& b;
    ~FreeBlur() { FreeDibBuffer(b); }
  } freeBlur{blurBits};
  FitImage(dib.header.width, dib.header.height);
  const int32_t w = dib.header.width, h = dib.header.height;
  CamPixelRect pr;
  if (!dib.pixels || !CamImageDrawRect(geom, h, pr)) {
    ReleaseCamFrameDib(dib);
    return;
  }
  const CamDisplay d = CamViewDisplay(*this);
  CamImageKey key;
  key.buffer = dib.held;
  key.rows = dib.pixels;
  key.shot = shot;
  key.frame = frame;
  key.width = w;
  key.height = h;
  key.bits = dib.header.bitCount;
  key.source = static_cast<int32_t>(choice.source);
  key.viewType = choice.viewType;
  key.gamma = d.gamma;
  key.exposure = d.exposure;
  key.channel = d.channel;
  key.rgbaRows = BgraAvailable != 1 ? 1 : 0;
  if (!DrawImageTextureGL(dib, key, pr)) DrawImagePixelsGL(dib, pr);
  ReleaseCamFrameDib(dib);
}

namespace {

// Bytes per pixel, row bytes and the upload format of a 24- or 32-bit bitmap.
struct DibRows {
  GLenum format = GL_BGR_EXT;
  int32_t bpp = 3;
  int64_t rowBytes = 0;
};
DibRows RowsOf(const DibHeader& h) {
  DibRows r;
  r.rowBytes = (int64_t(h.width) * 3 + 3) & ~int64_t(3);
  if (h.bitCount == 32) r.format = GL_BGRA_EXT, r.bpp = 4, r.rowBytes = int64_t(h.width) * 4;
  return r;
}

// RGBA rows (w x h, no padding) for a driver without the BGR orders.
const uint8_t* ToRgba(const uint8_t* pixels, int32_t w, int32_t h, const DibRows& r, std::vector<uint8_t>& out) {
  out.resize(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = pixels + y * r.rowBytes;
    uint8_t* d = out.data() + size_t(y) * size_t(w) * 4;
    for (int32_t x = 0; x < w; ++x, s += r.bpp, d += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = r.bpp == 4 ? s[3] : 255;
  }
  return out.data();
}

}  // namespace

void CamView::DropImageTexture() {
  if (imgTex) {
    const GLuint t = imgTex;
    glDeleteTextures(1, &t);
  }
  imgTex = 0;
  imgTexW = imgTexH = 0;
  imgKey = CamImageKey();
  HoldCamImage(imgHeld, nullptr);
}

bool CamView::DrawImageTextureGL(const CamFrameDib& dib, const CamImageKey& key, const CamPixelRect& pr) {
  const int32_t w = dib.header.width, h = dib.header.height;
  if (imgTexUsable < 0) {
    // Whole frames of any size as textures: OpenGL 2 or the extension.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    imgTexUsable = (version && version[0] >= '2' && version[0] <= '9') ||
                           (ext && std::strstr(ext, "GL_ARB_texture_non_power_of_two"))
                       ? 1
                       : 0;
  }
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (imgTexUsable != 1 || w > maxSize || h > maxSize) return false;
  const bool reuse = imgTex != 0 && imgTexW == w && imgTexH == h && CamImageKeyReusable(imgKey, key);
  if (!imgTex) {
    GLuint t = 0;
    glGenTextures(1, &t);
    if (!t) return false;
    imgTex = t;
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, imgTex);
  if (!reuse) {
    DibRows r = RowsOf(dib.header);
    const uint8_t* pixels = dib.pixels;
    // A bitmap kept for later paints goes up whole; one of this paint only, its visible part.
    const bool whole = key.buffer != nullptr;
    int32_t x0 = 0, y0 = 0, cols = w, rows = h;
    if (!whole) x0 = pr.skipPixels, y0 = pr.skipRows, cols = pr.width, rows = pr.height;
    const uint8_t* first = pixels + int64_t(y0) * r.rowBytes + int64_t(x0) * r.bpp;
    if (BgraAvailable != 1) {
      // Only the rows uploaded are converted.
      r.format = GL_RGBA;
      first = ToRgba(pixels + int64_t(y0) * r.rowBytes, w, rows, r, rgbaRows) + int64_t(x0) * 4;
      r.bpp = 4, r.rowBytes = int64_t(w) * 4;
    }
    if (imgTexW != w || imgTexH != h) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      imgTexW = w, imgTexH = h;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, r.bpp == 3 ? 4 : 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, cols, rows, r.format, GL_UNSIGNED_BYTE, first);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    ++imgUploads;
    // The buffer stays alive while the texture shows it, so its address
    // names no other rows meanwhile.
    HoldCamImage(imgHeld, whole ? dib.held : nullptr);
    imgKey = whole ? key : CamImageKey();
  }
  // The visible part at the view's zoom: the window rectangle's left, right,
  // top and bottom edges in the paint's coordinates (y down from -1), each
  // window pixel showing the bitmap pixel under its centre as the pixel zoom does.
  const double left = pr.rasterX, right = pr.rasterX + double(pr.zoomX) * pr.width;
  const double bottom = pr.rasterY, top = pr.rasterY - double(pr.zoomY) * pr.height;
  const double u0 = double(pr.skipPixels) / w, u1 = double(pr.skipPixels + pr.width) / w;
  const double v0 = double(pr.skipRows) / h, v1 = double(pr.skipRows + pr.height) / h;
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  glTexCoord2d(u0, v0);
  glVertex2d(left, bottom);
  glTexCoord2d(u1, v0);
  glVertex2d(right, bottom);
  glTexCoord2d(u1, v1);
  glVertex2d(right, top);
  glTexCoord2d(u0, v1);
  glVertex2d(left, top);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

void CamView::DrawImagePixelsGL(const CamFrameDib& dib, const CamPixelRect& pr) {
  const int32_t w = dib.header.width, h = dib.header.height;
  DibRows r = RowsOf(dib.header);
  const uint8_t* pixels = dib.pixels;
  if (BgraAvailable != 1) {
    pixels = ToRgba(pixels, w, h, r, rgbaRows);
    r.format = GL_RGBA, r.bpp = 4, r.rowBytes = int64_t(w) * 4;
  }
  glPixelZoom(pr.zoomX, pr.zoomY);
  // A raster position on the bottom edge can fall outside the clip volume.
  const double tries[] = {1.0, 1.0001, 1.001, 1.01};
  for (int32_t i = 0; i < 4; ++i) {
    glRasterPos2d(pr.rasterX, pr.rasterY + 1 - tries[i]);
    GLboolean valid = GL_FALSE;
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    if (valid) break;
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, r.bpp == 3 ? 4 : 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
  const uint8_t* first = pixels + int64_t(pr.skipRows) * r.rowBytes + int64_t(pr.skipPixels) * r.bpp;
  glDrawPixels(pr.width, pr.height, r.format, GL_UNSIGNED_BYTE, first);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelZoom(1.0f, 1.0f);
}

// ---------------------------------------------------------------- trackers

void CamView::DrawTrackerOverlayGL(int32_t t, int32_t frame, Map3DCamView& mapper, const CamTrkView& view) {
  CamTrkState st;
  GatherCamTrkState(*doc, view, t, frame, mapper, st);
  if (!st.shown) return;
  CamGLPaint paint;
  paint.aaWidth = aaWidth;
  paint.thicker = view.w;
  paint.zoom = geom.zoom;
  CamGLTracker gt;
  BuildCamTrkGL(st, view, paint, gt);
  for (CamGLBatch& b : gt.batches) glBatches.push_back(std::move(b));
  if (gt.label && !st.name.empty()) glNames.push_back({st.name, gt.ax, gt.ay, gt.labelEntry, gt.labelColour});
}

void CamView::FlushTrackersGL() {
  // One draw per state: the layer's trackers share a handful of colours and widths.
  MergeCamGLBatches(glBatches);
  glEnableClientState(GL_VERTEX_ARRAY);
  for (CamGLBatch& b : glBatches) {
    // Wide lines as quads of the same pixels: the software rasteriser fills
    // those far faster.
    if (!b.aa && b.width * lineScale > 1.0f) CamWideLinesAsQuads(b, b.width * lineScale);
    if (b.aa) AaLinesOn();
    if (b.width > 0.0f) glLineWidth(b.width * lineScale);
    const bool dot = b.prim == CAMGL_POINTS && b.smooth && !b.aa;
    if (b.pointSize > 0.0f) glPointSize(b.pointSize * lineScale);
    if (dot || (b.aa && b.smooth)) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glEnable(GL_POINT_SMOOTH);
    }
    Colour(b.entry, b.colour);
    glVertexPointer(2, GL_FLOAT, 0, b.xy.data());
    glDrawArrays(Prim(b.prim), 0, b.Count());
    if (dot || (b.aa && b.smooth)) {
      glDisable(GL_POINT_SMOOTH);
      if (!b.aa || aaWidth == 0.0f) glDisable(GL_BLEND);
    }
    if (b.pointSize > 0.0f) glPointSize(lineScale);
    if (b.width > 0.0f) glLineWidth(b.aa && aaWidth != 0.0f ? aaWidth * lineScale : lineScale);
    if (b.aa) AaLinesOff();
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glBatches.clear();
  if (glFont && glFont->Loaded() && !glNames.empty()) {
    // The layer's names in their order under one text set-up, each with its
    // colour (the textures give only the coverage): one quad each from the
    // name atlas, or its glyph quads from the font where the atlas has none.
    const int32_t s = highDpi ? 1 : 0;
    const FontGrid& grid = glFont->Grid();
    glFont->Begin();
    GLint fontTex = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &fontTex);
    if (!nameAtlas) nameAtlas = new GLNameAtlas();
    const bool atlas = nameAtlas->Begin(grid, static_cast<GLuint>(fontTex), 2 << s);
    nameXy.clear();
    nameUv.clear();
    nameRgb.clear();
    for (const GLName& n : glNames) {
      const std::string codes = FontCodesOf(n.text.c_str());
      const size_t before = nameXy.size();
      const bool fromAtlas = atlas && nameAtlas->Append(codes, n.x, n.y, nameXy, nameUv);
      if (!fromAtlas) {
        const FontBox m = grid.Measure(codes);
        double x = n.x - (m.left + m.right) / 2.0, y = n.y + (2 << s) - m.top;
        const size_t uvFrom = nameUv.size();
        grid.Layout(x, y, codes, true, &nameXy, &nameUv);
        if (atlas) nameAtlas->FontRows(nameUv, uvFrom);
      }
      const size_t count = (nameXy.size() - before) / 2;
      float c[3];
      if (n.entry >= 0 && n.entry < PrefColorsRGB.Count()) {
        const PrefRGB& e = PrefColorsRGB[n.entry];
        c[0] = e.r, c[1] = e.g, c[2] = e.b;
      } else {
        const uint32_t u = static_cast<uint32_t>(n.colour);
        c[0] = float(u & 0xFF) / 255.0f, c[1] = float((u >> 8) & 0xFF) / 255.0f, c[2] = float((u >> 16) & 0xFF) / 255.0f;
      }
      for (size_t v = 0; v < count; ++v) nameRgb.insert(nameRgb.end(), c, c + 3);
    }
    if (!nameXy.empty()) {
      glEnableClientState(GL_COLOR_ARRAY);
      glVertexPointer(2, GL_FLOAT, 0, nameXy.data());
      glTexCoordPointer(2, GL_FLOAT, 0, nameUv.data());
      glColorPointer(3, GL_FLOAT, 0, nameRgb.data());
      if (atlas) glBindTexture(GL_TEXTURE_2D, nameAtlas->Texture());
      glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(nameXy.size() / 2));
      glDisableClientState(GL_COLOR_ARRAY);
    }
    EndGLText();
  }
  glNames.clear();
}

// ---------------------------------------------------------------- meshes

void CamView::DrawMeshesGL(int32_t frame) {
  const int32_t n = std::max(0, zv::NMesh(*doc));
  Map3DCamView mapper(mapState);
  if (n > 0 && ViewFlag(CAMVU_SOLID_MESHES)) {
    glClear(GL_DEPTH_BUFFER_BIT);
    const int32_t cam = GetObjRoot(*doc, object);
    KeyedTransform pose;
    GetObjTransform(*doc, cam, frame, pose, 2);
    const Vector camPos = pose.xf.Origin();
    std::vector<CamMeshDistance> translucent;
    for (int32_t m = 0; m < n; ++m) {
      if (!MeshShowIsOne(*doc, m)) continue;
      if (MeshOpacityOf(*doc, m) == 1.0) {
        DrawSolidMeshGL(m, frame, mapper);
      } else {
        const Vector o = zv::GetMeshWTrans(*doc, m, frame).Origin();
        translucent.push_back({m, (o - camPos).Length()});
      }
    }
    SortMeshesFarFirst(translucent);
    for (const CamMeshDistance& d : translucent) DrawSolidMeshGL(d.mesh, frame, mapper);
  } else {
    for (int32_t m = 0; m < n; ++m) {
      if (!MeshShowIsOne(*doc, m)) continue;
      if (ViewFlag(CAMVU_CARTOON_MESHES))
        DrawCartoonMeshGL(m, frame, mapper);
      else
        DrawWireMeshGL(m, frame, mapper);
    }
  }
  // The shown moving objects' markers.
  int32_t cam = object;
  mapper.Prepare(Transform(), frame, cam);
  for (int32_t o = 0; o < SceneObjectCount(*doc); ++o)
    if (ObjectShown(*doc, o, false))
      DrawObjectMarkerGL(*doc, mapper, o, frame);
}

void CamView::DrawWireMeshGL(int32_t mesh, int32_t frame, Map3DCamView& mapper) {
  CamMeshPass p;
  if (!p.Begin(*doc, mesh, frame, mapper, MVOUT_FLOAT2)) return;
  Colour(-1, p.color);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, p.vtx.arrays.Floats());
  BatchMeshEdges(p, [](const void* idx, int32_t count, bool wide) {
    glDrawElements(GL_LINES, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, idx);
  });
  if (p.showVertices) {
    glPointSize(static_cast<float>(p.dotSize + 1) * lineScale);
    const bool own = !p.selected && p.vtxColors;
    const float* xy = p.vtx.arrays.Floats();
    ForEachVisibleRun(p.vtx.arrays, [&](int32_t first, int32_t count) {
      if (!own) {
        glDrawArrays(GL_POINTS, first, count);
        return;
      }
      glBegin(GL_POINTS);
      for (int32_t i = first; i < first + count; ++i) {
        Colour(-1, p.vtxColors[i]);
        glVertex2f(xy[2 * i], xy[2 * i + 1]);
      }
      glEnd();
    });
    glPointSize(lineScale);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
}

void CamView::DrawSolidMeshGL(int32_t mesh, int32_t frame, Map3DCamView& mapper) {
  CamMeshPass p;
  if (!p.Begin(*doc, mesh, frame, mapper, MVOUT_FLOAT3, nullptr, false)) return;
  CamMeshLights lights;
  if (!lights.Gather(*doc, p.vtx.camera, p.frame)) return;
  if (p.faceCount <= 0) return;
  std::vector<int32_t> hue(size_t(p.faceCount) + 64);
  ParallelCSFaceCheck fc;
  const uint32_t mc = static_cast<uint32_t>(p.color);
  fc.base[0] = static_cast<float>((mc >> 16) & 0xFF) * 0.003921569f;
  fc.base[1] = static_cast<float>((mc >> 8) & 0xFF) * 0.003921569f;
  fc.base[2] = static_cast<float>(mc & 0xFF) * 0.003921569f;
  fc.faces = p.faces;
  fc.vis = p.vtx.arrays.vis;
  fc.lightCount = lights.count;
  fc.lights = lights.vectors;
  fc.kinds = lights.kinds;
  fc.inverted = p.inverted;
  fc.faceBits = p.faceBits;
  fc.cam = p.vtx.arrays.cam;
  fc.facehue = hue.data();
  fc.vertices = p.vertices;
  RunMeshPass(fc, p.faceCount, MeshPassQuantum(p.faceCount, 8, MeshPassWorkers(nullptr), false), nullptr);
  const float* v = p.vtx.arrays.Floats();
  const SolidMeshBlend blend = SolidMeshBlendFor(MeshOpacityOf(*doc, mesh));
  // Depth d / (d + 1) of the vertex distance d: one scale for every mesh of
  // the paint (the projection's near 0 and far 1), finer near the camera.
  auto depth = [](float d) { return std::isfinite(d) && d > 0.0f ? -d / (d + 1.0f) : 0.0f; };
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  if (blend.blend) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  if (!blend.depthWrite) glDepthMask(GL_FALSE);
  glBegin(GL_TRIANGLES);
  for (int32_t f = 0; f < p.faceCount; ++f) {
    const MeshFace& e = p.faces[f];
    if (!MeshFaceUsable(e, p.vertices) || !p.FaceDrawn(f)) continue;
    const uint32_t c = static_cast<uint32_t>(hue[size_t(f)]);
    glColor4ub(static_cast<GLubyte>((c >> 16) & 0xFF), static_cast<GLubyte>((c >> 8) & 0xFF),
               static_cast<GLubyte>(c & 0xFF), static_cast<GLubyte>(std::clamp(blend.alpha, 0.0f, 1.0f) * 255.0f + 0.5f));
    for (int32_t k = 0; k < 3; ++k) {
      const float* q = v + 3 * e.v[k];
      glVertex3f(q[0], q[1], depth(q[2]));
    }
  }
  glEnd();
  if (!blend.depthWrite) glDepthMask(GL_TRUE);
  if (blend.blend) glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
}

void CamView::DrawCartoonMeshGL(int32_t mesh, int32_t frame, Map3DCamView& mapper) {
  std::vector<float> xy;
  std::vector<uint32_t> pairs;
  if (!CamToonOutlineForView(*doc, object, mesh, frame, geom, xy, pairs)) {
    // Without outlines the mesh shows as its wireframe.
    DrawWireMeshGL(mesh, frame, mapper);
    return;
  }
  Colour(zv::IsMeshSelected(*doc, mesh) ? 21 : -1, zv::GetMeshColorRGB(*doc, mesh, frame));
  glLineWidth(aaWidth != 0.0f ? (aaWidth + 1.0f) * lineScale
                              : static_cast<float>(std::max(0, PrefInt(PREF_thicker))) * lineScale);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, xy.data());
  if (!pairs.empty()) glDrawElements(GL_LINES, static_cast<GLsizei>(pairs.size()), GL_UNSIGNED_INT, pairs.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  glLineWidth(lineScale);
}
