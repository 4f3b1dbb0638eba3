/*
 * Turns scene state into what a camera view shows: window coordinates, 24-bit frame bitmaps, and
 * vertex batches for trackers and mesh outlines. Positions start in normalised coordinates, with
 * the image spanning -1 to 1, and reach window pixels through CamNdcToWindowF. The bitmap builders
 * keep their pixels in a caller's DibBuffer and point a CamFrameDib at them, so the frame is
 * usable only while that buffer keeps its block. BuildCamTrkGL fills batches for one tracker;
 * MergeCamGLBatches turns strips and loops into separate primitives, which is the form
 * CamWideLinesAsQuads needs for lines.
 */
#include "viewmodel/camera/camview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "features/blipfilt.h"
#include "features/blipparm.h"
#include "features/grnscrnimg.h"
#include "imaging/dispgamma.h"
#include "imaging/edges.h"
#include "imaging/image.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "render/toon.h"
#include "roto/rotoalpha.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "viewmodel/base/uistate.h"

namespace {

// Bits of the tracker state's S: the first lets Q and P be drawn, the second adds the corner mark
// to a pattern box.
constexpr uint32_t kValid = 0x4, kKeyed = 0x8;

}  // namespace

// On false neither coordinate may be used: when x fails, the && skips y and leaves it unwritten.
bool CamNdcToWindow(const CamGeom& g, const Point& n, int32_t& x, int32_t& y) {
  const Point c = CamNdcToWindowF(g, n);
  return CamClientInt(c.x, x) && CamClientInt(c.y, y);
}

// The pan is added after scaling. With imgW 720, scaleX 2 and panX 10, x = -1 gives 10, x = 0
// gives 730 and x = 1 gives 1450. The y axis is not flipped here.
Point CamNdcToWindowF(const CamGeom& g, const Point& n) {
  return Point((n.x + 1.0) * 0.5 * g.imgW * g.scaleX + g.panX, (n.y + 1.0) * 0.5 * g.imgH * g.scaleY + g.panY);
}

// Splits the list at spaces and compares whole words, so a longer name that merely begins with
// this one does not count. A null list gives 0.
int32_t CamBgraInExtensions(const char* list) {
  if (!list) return 0;
  static const char kName[] = "GL_EXT_bgra";
  // sizeof counts the terminating zero, which the words in the list don't have.
  const size_t n = sizeof kName - 1;
  for (const char* p = list; *p;) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    if (static_cast<size_t>(p - start) == n && std::memcmp(start, kName, n) == 0) return 1;
  }
  return 0;
}

// Works out where and how to draw the visible part of the image. Both rectangles are left, top,
// right, bottom with the right and bottom edges exclusive; out stays cleared when the result is
// false.
bool CamImageDrawRect(const CamGeom& g, int32_t h, CamPixelRect& out) {
  out = CamPixelRect();
  if (!g.HasImage() || h <= 0) return false;
  const int32_t* p = g.visPix;
  const int32_t* r = g.visRect;
  const int32_t cols = p[2] - p[0], rows = p[3] - p[1];
  if (cols <= 0 || rows <= 0 || r[2] <= r[0] || r[3] <= r[1]) return false;
  // A bottom edge beyond the h rows would make skipRows negative.
  if (p[3] > h) return false;
  out.zoomX = static_cast<float>(r[2] - r[0]) / static_cast<float>(cols);
  out.zoomY = static_cast<float>(r[3] - r[1]) / static_cast<float>(rows);
  out.rasterX = r[0];
  // The bottom edge is exclusive, so the last row inside the rectangle is one less.
  out.rasterY = r[3] - 1;
  // Rows to skip are counted from the image's bottom: with h 480 and a visible bottom edge of 400,
  // 80 rows are skipped.
  out.skipRows = h - p[3];
  out.skipPixels = p[0];
  out.width = cols;
  out.height = rows;
  return true;
}

// An image can be kept only if each field of the key agrees. A wanted key without buffer or rows
// matches nothing, not even an equally empty one.
bool CamImageKeyReusable(const CamImageKey& have, const CamImageKey& want) {
  if (!want.buffer || !want.rows || have.buffer != want.buffer || have.rows != want.rows) return false;
  // Compares bits instead of values: a NaN matches the same NaN, where == would force a rebuild
  // each time, while 0.0 and -0.0 count as different.
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  return have.shot == want.shot && have.frame == want.frame && have.width == want.width &&
         have.height == want.height && have.bits == want.bits && have.source == want.source &&
         have.viewType == want.viewType && same(have.gamma, want.gamma) && same(have.exposure, want.exposure) &&
         have.channel == want.channel && have.rgbaRows == want.rgbaRows;
}

void HoldCamImage(ImgBuffer*& slot, ImgBuffer* image) {
  // The new reference is taken before the old one is dropped; if slot already holds this image,
  // the reverse order could destroy it. A null image just empties the slot.
  if (image) image->AddRef();
  if (slot) slot->Release();
  slot = image;
}

// Cuts the path into alternating white and non-white dashes that run on round corners. For length
// 4 and points (0,0), (6,0), (6,6): white to x = 4, dark to the corner, dark on to y = 2, then
// white to y = 6.
std::vector<CamDash> CamLassoDashes(const std::vector<Point>& pts, double length) {
  std::vector<CamDash> out;
  // Written as a negated test so that a NaN length is refused too.
  if (pts.size() < 2 || !(length > 0.0)) return out;
  bool white = true;
  double left = length;  // of the running dash
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const Point a = pts[i], b = pts[i + 1];
    const double seg = std::hypot(b.x - a.x, b.y - a.y);
    // An infinite segment would keep the loop below running for ever. A zero-length one needs no
    // test, since the loop is not entered and nothing is divided by seg.
    if (!std::isfinite(seg)) continue;
    double at = 0.0;
    while (at < seg) {
      const double step = std::min(left, seg - at);
      const double t0 = at / seg, t1 = (at + step) / seg;
      CamDash d;
      d.a = Point(a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0);
      d.b = Point(a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1);
      d.white = white;
      out.push_back(d);
      at += step;
      left -= step;
      // The tolerance absorbs rounding left over from the subtractions, which would otherwise
      // produce a sliver of a dash before the colour changes.
      if (left <= 1e-9) {
        white = !white;
        left = length;
      }
    }
  }
  return out;
}

// Reuses buf's block when it is large enough and replaces it otherwise. The pixels in out belong
// to buf, so out must not outlive the buffer's next change.
bool CamGray16ToDib24(const Gray16Image& img, DibBuffer& buf, CamFrameDib& out) {
  out = CamFrameDib();
  int64_t row = 0;
  size_t bytes = 0;
  if (!img.pixels || !DispBitsSize(img.width, img.height, 24, row, bytes)) return false;
  if (buf.bytes < bytes) {
    FreeDibBuffer(buf);
    buf.bits = static_cast<uint8_t*>(std::malloc(bytes));
    if (!buf.bits) return false;
    buf.bytes = bytes;
  }
  for (int32_t y = 0; y < img.height; ++y) {
    // The bitmap is stored bottom row first, so its row 0 comes from the image's last row. The
    // source stride counts 16-bit pixels, the destination row counts bytes.
    const uint16_t* s = img.pixels + int64_t(img.height - 1 - y) * img.stride;
    uint8_t* d = buf.bits + int64_t(y) * row;
    // Keeps the high byte, so 65535 becomes 255 and 255 becomes 0, and writes it to all three
    // channels.
    for (int32_t x = 0; x < img.width; ++x, d += 3) d[0] = d[1] = d[2] = static_cast<uint8_t>(s[x] >> 8);
  }
  out.header.size = 40;
  out.header.width = img.width;
  out.header.height = img.height;
  out.header.planes = 1;
  out.header.bitCount = 24;
  out.pixels = buf.bits;
  return true;
}

// Hands the overlay's pixel block over to buf instead of copying it; out then points at the same
// block.
bool CamScreenKeyDib(SceneDoc& doc, int32_t shot, int32_t frame, int32_t matte, DibBuffer& buf, CamFrameDib& out) {
  out = CamFrameDib();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  uint8_t* pixels = nullptr;
  if (!BuildScreenOverlay(doc, shot, frame, matte, UiState(doc).gscreen_alpha, out.header, pixels)) return false;
  // The old block goes only once the new one exists, so a failed build leaves buf as it was,
  // though out is already cleared.
  FreeDibBuffer(buf);
  buf.bits = pixels;
  buf.bytes = static_cast<size_t>(DibRowBytes24(out.header.width)) * static_cast<size_t>(out.header.height);
  out.pixels = pixels;
  return true;
}

// Here out is input as well as output: it must already hold a 24- or 32-bit frame, and on success
// that frame is replaced by the one with the overlay.
bool CamRotoOverlayDib(SceneDoc& doc, int32_t object, int32_t frame, double alpha, DibBuffer& buf, CamFrameDib& out) {
  // A reference into out, so out.header must not be overwritten until the render has used it.
  const DibHeader& h = out.header;
  if (!out.pixels || h.height <= 0 || h.width <= 0 || (h.bitCount != 24 && h.bitCount != 32)) return false;
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) return false;
  // Maps alpha to 0..256: 0.5 gives 128 and anything from 1.0 up gives 256.
  const int32_t strength = static_cast<int32_t>(std::lround(std::clamp(alpha, 0.0, 1.0) * 256));
  DibRecord r = RenderRotoOverlay(doc, object, frame, strength, h, out.pixels);
  if (!r.bits) return false;
  // The incoming frame was an input to the render, so it can be released only now. A failed render
  // returns before either release.
  FreeDibBuffer(buf);
  ReleaseCamFrameDib(out);
  buf.bits = r.bits;
  buf.bytes = static_cast<size_t>(r.rowBytes) * static_cast<size_t>(r.height);
  out.header = r.header;
  out.pixels = r.bits;
  return true;
}

// Draws the object's roto alpha into a temporary image at the shot's size, then copies that into
// buf as a bitmap.
bool CamRotoAlphaDib(SceneDoc& doc, int32_t shot, int32_t object, int32_t frame, DibBuffer& buf, CamFrameDib& out) {
  out = CamFrameDib();
  int32_t w = 0, h = 0;
  if (object < 0 || object >= TableRows(doc, A_OBJECT) || !CamShotImageSize(doc, shot, w, h)) return false;
  int64_t row = 0;
  size_t bytes = 0;
  if (!DispBitsSize(w, h, 24, row, bytes)) return false;
  ImgBuffer* img = NewGeneric24(w, h);
  if (!img) return false;
  RenderRotoAlpha(doc, object, frame, img, true);
  // A keyed shot also gets its green-screen alpha, which needs the frame's pixels. If the frame
  // can't be fetched, the roto alpha is used alone.
  if (ShotRow(doc, shot).Int(SHOT_SCNENA, 0) != 0)
    if (ImgBuffer* f = FetchShotFrameAt(DocShotCacheTable(doc), shot, frame)) {
      SetGreenScreenAlpha(doc, object, f, img, 1);
      f->Release();
    }
  if (buf.bytes < bytes) {
    FreeDibBuffer(buf);
    buf.bits = static_cast<uint8_t*>(std::malloc(bytes));
    // Recording 0 after a failed allocation keeps a later call from taking the buffer as large
    // enough.
    buf.bytes = buf.bits ? bytes : 0;
  }
  if (buf.bits) {
    for (int32_t y = 0; y < h; ++y) {
      // Image row 0 goes to the last bitmap row, because the bitmap runs bottom-up.
      uint8_t* d = buf.bits + int64_t(h - 1 - y) * row;
      img->GetRow8(0, y, w, d);
      // Exchanges the first and third byte of each pixel, since a 24-bit DIB stores blue first.
      for (int32_t x = 0; x < w; ++x) std::swap(d[3 * x], d[3 * x + 2]);
    }
    out.header.size = 40;
    out.header.width = w;
    out.header.height = h;
    out.header.planes = 1;
    out.header.bitCount = 24;
    out.pixels = buf.bits;
  }
  // An allocation failure also comes through here instead of returning early, so the temporary
  // image is released on both paths.
  img->Release();
  return out.pixels != nullptr;
}

CamSourceInputs CamSourceInputsOf(const SceneDoc& doc, bool rotoView, uint32_t channel) {
  CamSourceInputs in;
  // The type is checked first, so a cell that holds no integer counts as view type 0.
  in.viewType = doc.GetSafeType(A_SCENE, SCENE_CAMVUTYPE) == DT_INT ? doc.GetInt(A_SCENE, SCENE_CAMVUTYPE) : 0;
  const int32_t s = doc.activeShot;
  // A negative index means no active shot, which counts as not keyed and keeps ShotRow from being
  // asked for it.
  in.activeShotKeyed = s >= 0 && ShotRow(doc, s).Int(SHOT_SCNENA, 0) != 0;
  in.greenDialogOpen = UiState(doc).keyingPanelOpen != 0;
  in.eyedropper = UiState(doc).pickMatteColor != 0;
  in.showMatte = UiState(doc).showGreenScreenMatte != 0;
  in.rotoView = rotoView;
  in.channel = channel;
  return in;
}

// Blurs the shot's grey frame with the blip size belonging to this view type and converts the
// result through CamGray16ToDib24.
bool CamBlurPreviewDib(SceneDoc& doc, int32_t shot, int32_t frame, int32_t viewType, DibBuffer& buf,
                       CamFrameDib& out) {
  out = CamFrameDib();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ShotCacheRef cache = DocShotCacheTable(doc).At(shot);
  if (!cache) return false;
  const int32_t m = BlipParmInt(doc, shot, viewType == CAMVU_TYPE_SMALL ? SHOT_BLIPAR_SMLSIZE : SHOT_BLIPAR_BIGSIZE,
                                viewType == CAMVU_TYPE_SMALL ? 3 : 7);
  const double a = ShotRow(doc, shot).Aspect(1.0);
  // Setting the low bit makes the size odd, so the filter has a centre: 6 becomes 7. Negative
  // sizes end up as 1 here and are raised to 3 below.
  const int32_t odd = std::max(m, 0) | 1;
  const int32_t nx = std::max(odd, 3);
  // The vertical size is divided by the aspect: 9 at aspect 1.5 gives 6, made odd as 7. An aspect
  // that is zero, negative or not finite leaves it undivided.
  const double down = a > 0.0 && std::isfinite(a) ? std::nearbyint(odd / a) : odd;
  // Clamped before the cast, because a tiny aspect could give a value no int32_t can hold.
  const int32_t ny = std::max(static_cast<int32_t>(std::clamp(down, 0.0, 4095.0)) | 1, 3);
  Gray16Image* grey = GetShotFrameGray16(*cache, frame, nullptr);
  if (!grey) return false;
  Gray16Image* soft = GaussBlur16(*grey, nx, ny, ShotProcessingDepth(DocShotCacheTable(doc), shot));
  // Released before soft is tested, so the grey frame is freed whether or not the blur succeeded.
  FreeGray16Image(grey);
  if (!soft) return false;
  const bool ok = CamGray16ToDib24(*soft, buf, out);
  FreeGray16Image(soft);
  return ok;
}

// ---------------------------------------------------------------- trackers

namespace {

// Working state for one BuildCamTrkGL call. It holds references only, so the inputs and the output
// must outlive it.
struct Builder {
  const CamTrkState& st;
  const CamTrkView& view;
  const CamGLPaint& paint;
  CamGLTracker& out;
  // Scale factor for pixel sizes: view.s 0 gives 1, and 1 gives 2.
  int32_t s1() const { return 1 << view.s; }

  // The returned reference points into out.batches and is good only until another batch is added,
  // as that may move the storage. Finish one batch before beginning the next.
  CamGLBatch& Begin(CamGLPrim prim, int32_t entry, int32_t colour, float width) {
    out.batches.emplace_back();
    CamGLBatch& b = out.batches.back();
    b.prim = prim;
    b.entry = entry;
    b.colour = colour;
    b.width = width;
    return b;
  }
  CamGLBatch& Begin(CamGLPrim prim, const CamPen& pen, float width) { return Begin(prim, pen.entry, pen.colour, width); }
  // The width of lines marked thick: thicker for own trackers.
  float Thick() const { return st.own && paint.thicker != 0 ? static_cast<float>(paint.thicker) : 0.0f; }
  bool Win(const Point& n, int32_t& x, int32_t& y) const { return CamNdcToWindow(view.geom, n, x, y); }
  // The first caller wins, so the order in which the parts are drawn decides where the name goes.
  void Anchor(int32_t x, int32_t y, bool& set) {
    if (set) return;
    set = true;
    out.ax = x, out.ay = y;
  }
  // A round dot at the window position of the normalised point (not rounded).
  void Dot(const Point& n, const CamPen& pen, bool big) {
    CamGLBatch& b = Begin(CAMGL_POINTS, pen, 0.0f);
    b.smooth = true;
    b.pointSize = big ? 3.0f : 0.0f;
    const Point w = CamNdcToWindowF(view.geom, n);
    b.Add(w.x, w.y);
  }
  // Four separate edges, two vertices each, so the batch must be CAMGL_LINES.
  static void Box(CamGLBatch& b, int32_t l, int32_t t, int32_t r, int32_t bo) {
    b.Add(l, t), b.Add(r, t);
    b.Add(r, t), b.Add(r, bo);
    b.Add(r, bo), b.Add(l, bo);
    b.Add(l, bo), b.Add(l, t);
  }
  // One quad of side 2h about the point.
  static void Square(CamGLBatch& b, int32_t x, int32_t y, int32_t h) {
    b.Add(x - h, y - h), b.Add(x + h, y - h), b.Add(x + h, y + h), b.Add(x - h, y + h);
  }
  // Set by Run: the state's validity, the window position of Q and whether a name anchor is set.
  bool valid = false, qOk = false, anchored = false;
  int32_t qx = 0, qy = 0;
  void Run();
  void Trails();
  void AxisMark();
  void LinkLine();
  void PlanarShape();
  void TrackerShape();
  void LockedBox();
  void SupervisedBoxes();
  void Handles(bool patternDrawn, int32_t pr, int32_t pb, bool searchDrawn, int32_t sr, int32_t sb);
  void Crosshairs();
  void Diamond();
  void Seed();
  void Solved();
  void Radar();
  void Name();
  void FlashRing();
};

// Validity and Q's window position are worked out first because the parts below read them. Name
// comes after the parts that can set an anchor. The seed, solved point and radar don't depend on
// inShot, so a tracker outside its shot can still show them.
void Builder::Run() {
  valid = (st.S & kValid) != 0;
  anchored = false;
  qOk = Win(st.Q, qx, qy);
  if (st.inShot) {
    if ((view.viewFlags & CAMVU_SHOW_TRAILS) && valid && qOk) Trails();
    if (view.viewFlags & CAMVU_SHOW_TRACKERS) {
      if (st.axisMark) AxisMark();
      if (st.linkLine) LinkLine();
      if (st.planar) PlanarShape();
      else TrackerShape();
    }
  }
  if (st.seedShown) Seed();
  if (st.solvedShown) Solved();
  if (st.radar) Radar();
  if (anchored) Name();
  if (st.inShot && st.flashing) FlashRing();
}

// 1. Trails.
void Builder::Trails() {
  // The zoom needed for dots grows with the display scale: above 4 at view.s 0, above 8 at 1.
  const bool dots = paint.zoom > (view.s + 1) * 4.0;
  for (int32_t dir = 0; dir < 2; ++dir) {
    const std::vector<Point>& pts = dir == 0 ? st.trailFwd : st.trailBack;
    CamGLBatch strip;
    strip.prim = CAMGL_LINE_STRIP;
    strip.entry = dir == 0 ? 48 : 49;
    strip.aa = true;
    // Both trails start at Q, so they meet at the tracker.
    strip.Add(qx, qy);
    for (const Point& p : pts) {
      int32_t x, y;
      // The trail ends at the first point that won't convert; skipping it would join its
      // neighbours with a false line.
      if (!Win(p, x, y)) break;
      strip.Add(x, y);
    }
    CamGLBatch pointsB;
    if (dots && strip.Count() > 1) {
      pointsB.prim = CAMGL_POINTS;
      pointsB.entry = strip.entry;
      pointsB.aa = true;
      pointsB.smooth = paint.aaWidth != 0.0f;
      pointsB.pointSize = 5.0f;
      // Leaves out the first x, y pair, which is Q, so that dots mark only the trail's own points.
      pointsB.xy.assign(strip.xy.begin() + 2, strip.xy.end());
    }
    out.batches.push_back(std::move(strip));
    if (!pointsB.xy.empty()) out.batches.push_back(std::move(pointsB));
  }
}

// 2. Coordinate-axis mark.
void Builder::AxisMark() {
  int32_t x, y;
  if (!Win(st.axisNdc, x, y)) return;
  const int32_t S = s1();
  CamGLBatch& b = Begin(CAMGL_LINES, 76, 0, Thick());
  const int32_t a = 8 * S, d = 6 * S;
  b.Add(x, y + a), b.Add(x, y - a);
  b.Add(x - a, y), b.Add(x + a, y);
  b.Add(x - d, y + d), b.Add(x + d, y - d);
}

// 3. Link line.
void Builder::LinkLine() {
  CamGLBatch& b = Begin(CAMGL_LINES, 77, 0, 0.0f);
  b.aa = true;
  // The ends are used without Win, so they must already be window coordinates.
  b.Add(st.linkA.x, st.linkA.y), b.Add(st.linkB.x, st.linkB.y);
}

// 4. The shape. A planar tracker's lines and handles are its geometry's
// shapes: the lines blended at the AA width, handles as quads of half-size h + thicker.
// A window row r spans y from r - 1 to r: the quad about y - 1 covers the rows
// y - s .. y + s - 1 as it covers the columns x - s .. x + s - 1, so it sits about
// the corner's pixel as the GDI painter's square does.
void Builder::PlanarShape() {
  for (const CamShape& c : st.planarShapes) {
    if (c.kind == CAMSH_LINE) {
      CamGLBatch& b = Begin(CAMGL_LINES, c.pen, static_cast<float>(c.pen.width));
      b.aa = true;
      b.Add(c.x0, c.y0), b.Add(c.x1, c.y1);
    } else if (c.kind == CAMSH_FILL) {
      CamGLBatch& q = Begin(CAMGL_QUADS, c.pen, 0.0f);
      Square(q, c.cx, c.cy - 1, view.h + paint.thicker);
    }
  }
}

void Builder::TrackerShape() {
  const CamGeom& g = view.geom;
  // The dots-only option affects locked trackers alone; unlocked ones keep their usual shape.
  const bool dotsOnly = (view.taffyFlags & CAMTAF_ONLY_DOTS) && st.locked;
  if (dotsOnly) {
    if (valid && qOk) {
      Dot(st.Q, CamTrackerPen(st, view, true), Thick() != 0.0f);
      Anchor(static_cast<int32_t>(std::nearbyint(CamNdcToWindowF(g, st.Q).x)),
             static_cast<int32_t>(std::nearbyint(CamNdcToWindowF(g, st.Q).y)), anchored);
    }
  } else if (st.supervised && st.locked) {
    LockedBox();
  } else if (st.supervised) {
    // Called without a test of valid, because the search box depends on the prediction and may be
    // shown while the tracker itself is invalid.
    SupervisedBoxes();
  } else if (valid && qOk) {
    Diamond();
  }
}

// A locked supervised tracker: its pattern box with ticks at the sides' middles.
void Builder::LockedBox() {
  const int32_t S = s1();
  int32_t l, t, r, b;
  if (!valid || !Win(st.Q - st.z, l, t) || !Win(st.Q + st.z, r, b)) return;
  const CamPen pen = CamTrackerPen(st, view, false);
  CamGLBatch& lines = Begin(CAMGL_LINES, pen, Thick());
  Box(lines, l, t, r, b);
  // floor rounds the same way on both sides of zero: -3 and 0 give -2, where integer division
  // would give -1 and shift the tick for a box across the window's edge.
  const int32_t mx = static_cast<int32_t>(std::floor((l + r) / 2.0));
  const int32_t my = static_cast<int32_t>(std::floor((t + b) / 2.0));
  const int32_t k = 4 * S;
  lines.Add(mx, t), lines.Add(mx, t - k);
  lines.Add(mx, b), lines.Add(mx, b + k);
  lines.Add(l, my), lines.Add(l - k, my);
  lines.Add(r, my), lines.Add(r + k, my);
  // Dot adds a batch, so the lines reference must not be used from here on.
  if ((view.taffyFlags & CAMTAF_CENTRAL_DOT) != 0) Dot(st.Q, pen, Thick() != 0.0f);
  Anchor(mx, b + 3 * S, anchored);
}

// A supervised tracker: search and pattern boxes, the offset cross, the dot and the handles.
void Builder::SupervisedBoxes() {
  const int32_t S = s1();
  const CamPen pen = CamTrackerPen(st, view, false);
  // Built as a local because any of its pieces may be absent; it is added only if something was
  // drawn.
  CamGLBatch lines;
  lines.prim = CAMGL_LINES;
  lines.entry = pen.entry, lines.colour = pen.colour, lines.width = Thick();
  bool searchDrawn = false, patternDrawn = false;
  int32_t sr = 0, sb = 0, pr = 0, pb = 0;
  if (st.predicted) {
    // The search box reaches the pattern's half-size plus the margin m to each side of the
    // predicted position.
    const Point e = st.z + st.m;
    int32_t l, t, r, b;
    if (Win(st.pred - e, l, t) && Win(st.pred + e, r, b)) {
      Box(lines, l, t, r, b);
      searchDrawn = true, sr = r, sb = b;
      Anchor(static_cast<int32_t>(std::floor((l + r) / 2.0)), b, anchored);
    }
  }
  if (valid) {
    int32_t l, t, r, b;
    if (!st.editOffset && Win(st.P - st.z, l, t) && Win(st.P + st.z, r, b)) {
      Box(lines, l, t, r, b);
      patternDrawn = true, pr = r, pb = b;
      Anchor(static_cast<int32_t>(std::floor((l + r) / 2.0)), b, anchored);
      // A short diagonal across the top left corner marks a keyed tracker.
      if (st.handles && (st.S & kKeyed)) lines.Add(l + 8 * S, t), lines.Add(l, t + 8 * S);
    }
    if (st.offsetOn && qOk) {
      // The arms leave a gap round Q: at S = 1 they run from 4 to 8 pixels out, or to 16 while the
      // offset is being edited.
      const int32_t gp = 4 * S, a = st.editOffset ? 16 * S : 8 * S;
      lines.Add(qx + gp, qy), lines.Add(qx + a, qy);
      lines.Add(qx - gp, qy), lines.Add(qx - a, qy);
      lines.Add(qx, qy + gp), lines.Add(qx, qy + a);
      lines.Add(qx, qy - gp), lines.Add(qx, qy - a);
      // Editing hides the pattern box, so the name hangs from the cross unless the search box has
      // already placed it.
      if (st.editOffset) Anchor(qx, qy + a, anchored);
      // Bars across the ends of the horizontal arms show an offset key on a selected tracker.
      if (st.selected && st.offsetKey) {
        lines.Add(qx + a, qy - gp), lines.Add(qx + a, qy + gp);
        lines.Add(qx - a, qy - gp), lines.Add(qx - a, qy + gp);
      }
    }
  }
  if (!lines.xy.empty()) out.batches.push_back(std::move(lines));
  if (valid && !st.editOffset) Dot(st.P, pen, Thick() != 0.0f);
  if (st.handles && valid && !st.editOffset) Handles(patternDrawn, pr, pb, searchDrawn, sr, sb);
}

// The handles at the boxes' corners and, when asked for, the crosshairs.
void Builder::Handles(bool patternDrawn, int32_t pr, int32_t pb, bool searchDrawn, int32_t sr, int32_t sb) {
  CamGLBatch& q = Begin(CAMGL_QUADS, 9, 0, 0.0f);
  if (patternDrawn) Square(q, pr, pb, view.h);
  if (searchDrawn) Square(q, sr, sb, view.h);
  // The unused batch is still the last one here; after Crosshairs has added its own, pop_back
  // would remove the wrong one.
  if (q.xy.empty()) out.batches.pop_back();
  if ((view.taffyFlags & CAMTAF_CROSSHAIRS) && qOk) Crosshairs();
}

void Builder::Crosshairs() {
  const int32_t S = s1(), h = view.h;
  CamGLBatch& cl = Begin(CAMGL_LINES, 9, 0, 0.0f);
  // Handle positions are collected first, since beginning the quad batch inside the loop could
  // invalidate cl.
  std::vector<std::pair<Point, int32_t>> ends;
  for (int32_t c = 0; c < 2; ++c) {
    int32_t x0, y0, x1, y1;
    // A direction is left out entirely if either of its ends won't convert.
    if (!Win(st.Q + st.crossExt[c], x0, y0) || !Win(st.Q - st.crossExt[c], x1, y1)) continue;
    cl.Add(qx, qy), cl.Add(x0, y0);
    cl.Add(qx, qy), cl.Add(x1, y1);
    const int32_t hh = h + (st.crossKeyed[c] ? 2 * S : 0);
    ends.push_back({Point(x0, y0), hh});
    ends.push_back({Point(x1, y1), hh});
  }
  if (cl.xy.empty()) out.batches.pop_back();
  if (ends.empty()) return;
  CamGLBatch& cq = Begin(CAMGL_QUADS, 9, 0, 0.0f);
  for (const auto& e : ends) Square(cq, static_cast<int32_t>(e.first.x), static_cast<int32_t>(e.first.y), e.second);
}

// An unsupervised tracker: a diamond of the pattern's half-size about Q.
void Builder::Diamond() {
  const CamGeom& g = view.geom;
  // The same scale as CamNdcToWindowF but without the pan, as z is a size and not a position. With
  // imgW 720 and scaleX 2, a half-width of 0.01 becomes 7.2 and rounds to 7.
  const double sx = 0.5 * g.imgW * g.scaleX, sy = 0.5 * g.imgH * g.scaleY;
  const double wx = st.z.x * sx, vy = st.z.y * sy;
  // Tested before the casts, because converting a NaN or an out-of-range value to int32_t is
  // undefined.
  if (!std::isfinite(wx) || !std::isfinite(vy) || std::fabs(wx) >= 32767.0 || std::fabs(vy) >= 32767.0) return;
  const int32_t w = static_cast<int32_t>(std::nearbyint(wx)), v = static_cast<int32_t>(std::nearbyint(vy));
  const CamPen pen = CamTrackerPen(st, view, true);
  CamGLBatch& b = Begin(CAMGL_LINE_LOOP, pen, Thick());
  b.Add(qx, qy + v), b.Add(qx - w, qy), b.Add(qx, qy - v), b.Add(qx + w, qy);
  if ((view.taffyFlags & CAMTAF_CENTRAL_DOT) != 0) Dot(st.Q, pen, Thick() != 0.0f);
  Anchor(qx, qy + v, anchored);
}

// 5. 3-D seed.
void Builder::Seed() {
  const int32_t x = st.seedPx.x, y = st.seedPx.y, P = 4 * s1();
  // Entry -1 means that the batch's own colour applies. The seed sets no anchor, so it cannot
  // bring up a name by itself.
  const int32_t entry = st.selected ? 23 : st.colour == CAM_PREF_COLOUR ? 22 : -1;
  CamGLBatch& b = Begin(CAMGL_LINES, entry, st.colour, paint.thicker != 0 ? static_cast<float>(paint.thicker) : 0.0f);
  b.Add(x - P, y), b.Add(x + P, y);
  b.Add(x, y - P), b.Add(x, y + P);
}

// 6. Solved 3-D position.
void Builder::Solved() {
  const int32_t x = st.solvedPx.x, y = st.solvedPx.y, P = 4 * s1();
  int32_t entry;
  // Selection outranks cross, and cross outranks own; the tracker's own colour can apply only in
  // the third case.
  if (st.selected) entry = 26;
  else if (st.cross) entry = 289;
  else if (st.own) entry = st.colour == CAM_PREF_COLOUR ? 25 : -1;
  else entry = 27;
  CamGLBatch& b = Begin(CAMGL_LINES, entry, st.colour, Thick());
  b.Add(x - P, y - P), b.Add(x + P, y + P);
  b.Add(x + P, y - P), b.Add(x - P, y + P);
  // Takes effect only if no shape has set the anchor, for instance when the tracker is outside its
  // shot.
  Anchor(x, y + P, anchored);
}

// 7. Error radar.
void Builder::Radar() {
  double r = 0;
  int32_t cx, cy;
  if (!CamRadarRadiusGL(st.radarError, view.s, view.geom.imgW, st.solveError, r) || !Win(st.radarNdc, cx, cy)) return;
  CamGLBatch& b = Begin(CAMGL_LINE_LOOP, 238, 0, paint.aaWidth != 0.0f ? paint.aaWidth + 1.0f : 2.0f);
  b.aa = true;
  for (const Point& p : CamRadarLoop(cx, cy, r)) b.Add(p.x, p.y);
}

// 8. Name.
void Builder::Name() {
  const uint32_t tf = view.taffyFlags;
  // The anchor and label colours are filled in even when the flags leave the label off.
  out.label = (tf & CAMTAF_ALL_NAMES) || ((tf & CAMTAF_SELECTED_NAMES) && (st.selected || st.cross)) ||
              ((tf & CAMTAF_SUPERVISED_NAMES) && st.supervised);
  out.labelEntry = CamLabelEntry(st);
  out.labelColour = st.colour;
}

// 9. Flash ring.
void Builder::FlashRing() {
  bool has = false;
  double cx = 0, cy = 0;
  // The ring goes round Q for a valid tracker and round the solved point for an invalid one. A
  // valid tracker whose Q won't convert gets none.
  if (valid && qOk) has = true, cx = qx, cy = qy;
  else if (!valid && st.solvedShown) has = true, cx = st.solvedPx.x, cy = st.solvedPx.y;
  if (!has) return;
  CamGLBatch& b = Begin(CAMGL_TRIANGLE_STRIP, 199, 0, 0.0f);
  b.aa = true;
  for (const Point& p : CamFlashRing(cx, cy, view.s)) b.Add(p.x, p.y);
}

}  // namespace

void BuildCamTrkGL(const CamTrkState& st, const CamTrkView& view, const CamGLPaint& paint, CamGLTracker& out) {
  // Cleared before the shown test, so a hidden tracker leaves no batches from an earlier call.
  out = CamGLTracker();
  if (!st.shown) return;
  Builder b{st, view, paint, out};
  b.Run();
}

namespace {

// Strips, loops and triangle strips as independent primitives.
void Independent(CamGLBatch& b) {
  // A copy, since b.xy is cleared and rebuilt from it.
  const std::vector<float> v = b.xy;
  const size_t n = v.size() / 2;
  auto put = [&](size_t i) { b.xy.push_back(v[2 * i]), b.xy.push_back(v[2 * i + 1]); };
  if (b.prim == CAMGL_LINE_STRIP || b.prim == CAMGL_LINE_LOOP) {
    b.xy.clear();
    // Inner vertices are repeated: a strip of 4 becomes 3 lines with 6 vertices.
    for (size_t i = 0; i + 1 < n; ++i) put(i), put(i + 1);
    // With only two vertices the closing edge would draw the same line again.
    if (b.prim == CAMGL_LINE_LOOP && n > 2) put(n - 1), put(0);
    b.prim = CAMGL_LINES;
  } else if (b.prim == CAMGL_TRIANGLE_STRIP) {
    b.xy.clear();
    for (size_t i = 0; i + 2 < n; ++i) {
      // Every other triangle turned back so all wind alike.
      if (i % 2 == 0) put(i), put(i + 1), put(i + 2);
      else put(i + 1), put(i), put(i + 2);
    }
    b.prim = CAMGL_TRIANGLES;
  }
}

bool SameState(const CamGLBatch& a, const CamGLBatch& b) {
  // Colour matters only for a negative entry; otherwise the entry alone selects it.
  return a.prim == b.prim && a.entry == b.entry && (a.entry >= 0 || a.colour == b.colour) && a.width == b.width &&
         a.pointSize == b.pointSize && a.aa == b.aa && a.smooth == b.smooth;
}

}  // namespace

void MergeCamGLBatches(std::vector<CamGLBatch>& batches) {
  std::vector<CamGLBatch> out;
  for (CamGLBatch& b : batches) {
    if (b.xy.empty()) continue;
    // Must precede the joining below: two strips put end to end would gain a line between them.
    Independent(b);
    // Looks through all earlier batches, so A, B, A comes out as AA, B. Primitives can therefore
    // move ahead of ones with a different state.
    auto it = std::find_if(out.begin(), out.end(), [&](const CamGLBatch& o) { return SameState(o, b); });
    if (it == out.end()) {
      out.push_back(std::move(b));
    } else {
      it->xy.insert(it->xy.end(), b.xy.begin(), b.xy.end());
    }
  }
  batches.swap(out);
}

void CamWideLinesAsQuads(CamGLBatch& b, float width) {
  if (b.prim != CAMGL_LINES || !(width > 1.0f)) return;
  const std::vector<float> v = std::move(b.xy);
  b.xy.clear();
  b.xy.reserve(v.size() * 2);
  const float h = width / 2.0f;
  for (size_t i = 0; i + 3 < v.size(); i += 4) {
    const float x0 = v[i], y0 = v[i + 1], x1 = v[i + 2], y1 = v[i + 3];
    // Widens along y for flatter lines and along x for steeper ones. At width 4, the line (0,0) to
    // (10,2) becomes (0,-2), (10,0), (10,4), (0,2).
    if (std::fabs(x1 - x0) >= std::fabs(y1 - y0)) {
      b.xy.insert(b.xy.end(), {x0, y0 - h, x1, y1 - h, x1, y1 + h, x0, y0 + h});
    } else {
      b.xy.insert(b.xy.end(), {x0 - h, y0, x1 - h, y1, x1 + h, y1, x0 + h, y0});
    }
  }
  b.prim = CAMGL_QUADS;
  b.width = 0.0f;
}

// Radius in pixels, in proportion to the error over the solve's error: 0.01 against 1.0 at s 0 and
// imgW 720 gives 28.8. On false, r may hold an unusable value.
bool CamRadarRadiusGL(double e, int32_t s, int32_t imgW, double solveError, double& r) {
  r = 0.0;
  if (!std::isfinite(solveError) || solveError <= 0.0 || !std::isfinite(e) || e < 0.0) return false;
  r = e * (s + 1) * 8.0 * imgW / 2.0 / solveError;
  return std::isfinite(r) && r < 1e6;
}

std::vector<Point> CamRadarLoop(double cx, double cy, double r) {
  int32_t d = static_cast<int32_t>(std::nearbyint(2.0 * r));
  // The vertex count follows the diameter within 8 to 60: radius 3 gives 8, radius 10 gives 20,
  // radius 50 gives 60.
  if (d < 9) d = 8;
  d = std::min(d, 60);
  const double step = 2.0 * std::numbers::pi / d;
  std::vector<Point> v;
  v.reserve(static_cast<size_t>(d));
  for (int32_t i = 0; i < d; ++i) {
    // Starts half a step round, so with 8 vertices the loop has an upright side at the right
    // instead of a corner.
    const double a = step / 2.0 + i * step;
    v.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return v;
}

std::vector<Point> CamFlashRing(double cx, double cy, int32_t highDpiShift) {
  // The band runs from 17.5 to 22.5 pixels at shift 0 and from 35 to 45 at shift 1.
  const double s = 1 << highDpiShift, r0 = 20.0 * s - 2.5 * s, r1 = 20.0 * s + 2.5 * s;
  std::vector<Point> v;
  // 360 is included so that the strip closes on its first pair of vertices, giving 31 pairs.
  for (int32_t deg = 0; deg <= 360; deg += 12) {
    const double a = deg * std::numbers::pi / 180.0;
    v.emplace_back(cx + r0 * std::cos(a), cy + r0 * std::sin(a));
    v.emplace_back(cx + r1 * std::cos(a), cy + r1 * std::sin(a));
  }
  return v;
}

// ---------------------------------------------------------------- meshes

int32_t CompareMeshDistance(const CamMeshDistance& a, const CamMeshDistance& b) {
  const bool an = std::isnan(a.distance), bn = std::isnan(b.distance);
  // NaN distances go last and equal one another. Without this they would break the strict ordering
  // that std::sort requires.
  if (an || bn) return an == bn ? 0 : an ? 1 : -1;
  if (a.distance < b.distance) return 1;
  if (a.distance > b.distance) return -1;
  return 0;
}

void SortMeshesFarFirst(std::vector<CamMeshDistance>& list) {
  // std::sort is not stable, so meshes at equal distance may come out in either order.
  std::sort(list.begin(), list.end(),
            [](const CamMeshDistance& a, const CamMeshDistance& b) { return CompareMeshDistance(a, b) < 0; });
}

bool CamToonVertex(const CamToonCamera& cam, const CamGeom& g, float x, float y, float z, float& wx, float& wy) {
  // The camera looks along negative z. At z = -2 with tanHalf 0.5, x = 1 projects to 1, the
  // image's right edge.
  const double q = z != 0.0f ? -1.0 / z : 0.0;
  const double t = cam.tanHalf;
  // y changes sign because window y grows downwards.
  Point n(x * q / t, -cam.aspect * y * q / t);
  bool ok = z < 0.0f && std::isfinite(n.x) && std::isfinite(n.y);
  if (ok && cam.lens && !cam.lens->noDistortion) {
    int32_t valid = 1;
    n = cam.lens->Distort(n, t != 0.0 ? 1.0 / t : 0.0, &valid);
    ok = valid != 0 && std::isfinite(n.x) && std::isfinite(n.y);
  }
  // The position is written even for a rejected point, so callers must go by the result.
  const Point w = CamNdcToWindowF(g, n);
  wx = static_cast<float>(w.x);
  wy = static_cast<float>(w.y);
  return ok;
}

int32_t MapCamToonOutline(const CamToonCamera& cam, const CamGeom& g, const CamToonOutline& o,
                          std::vector<float>& xy, std::vector<uint8_t>& invalid) {
  const size_t n = o.xyz.size() / 3;
  // Rejected points keep their slot, so the outline's pair indices still fit the arrays.
  xy.assign(2 * n, 0.0f);
  invalid.assign(n, 0);
  int32_t bad = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!CamToonVertex(cam, g, o.xyz[3 * i], o.xyz[3 * i + 1], o.xyz[3 * i + 2], xy[2 * i], xy[2 * i + 1])) {
      invalid[i] = 1;
      ++bad;
    }
  }
  return bad;
}

std::vector<uint32_t> CamToonDrawnPairs(const CamToonOutline& o, const std::vector<uint8_t>& invalid) {
  std::vector<uint32_t> out;
  const size_t n = invalid.size();
  out.reserve(o.pairs.size());
  for (size_t i = 0; i + 1 < o.pairs.size(); i += 2) {
    const uint32_t a = o.pairs[i], b = o.pairs[i + 1];
    // A segment goes if either end is out of range or invalid: with vertex 2 invalid, pairs 0-1
    // and 1-2 leave only 0-1.
    if (a >= n || b >= n || invalid[a] || invalid[b]) continue;
    out.push_back(a);
    out.push_back(b);
  }
  return out;
}

bool CamToonFromMesh(SceneDoc& doc, const Transform& camInverse, int32_t mesh, int32_t frame, CamToonOutline& out) {
  Tab<FVector> points;
  Tab<int32_t> segments;
  if (!BuildToonSegments(doc, camInverse, &mesh, frame, points, segments)) return false;
  out.xyz.resize(size_t(points.Count()) * 3);
  for (int32_t i = 0; i < points.Count(); ++i) {
    out.xyz[3 * size_t(i)] = points[i].x;
    out.xyz[3 * size_t(i) + 1] = points[i].y;
    out.xyz[3 * size_t(i) + 2] = points[i].z;
  }
  out.pairs.resize(size_t(segments.Count()));
  // A negative index turns into a huge unsigned one, which the range test in CamToonDrawnPairs
  // drops.
  for (int32_t i = 0; i < segments.Count(); ++i) out.pairs[size_t(i)] = static_cast<uint32_t>(segments[i]);
  return true;
}

bool CamToonOutlineForView(SceneDoc& doc, int32_t obj, int32_t mesh, int32_t frame, const CamGeom& g,
                           std::vector<float>& xy, std::vector<uint32_t>& pairs, CamToonOutlineSource source) {
  // Emptied first, so a false result leaves nothing to draw.
  xy.clear();
  pairs.clear();
  if (!source || obj < 0 || obj >= TableRows(doc, A_OBJECT)) return false;
  // Pose, lens and field of view are all taken from the object's root.
  const int32_t cam = GetObjRoot(doc, obj);
  KeyedTransform pose;
  GetObjTransform(doc, cam, frame, pose, 2);
  CamToonOutline outline;
  // The inverse pose takes points into camera space, where CamToonVertex expects visible ones at
  // negative z.
  if (!source(doc, Transform::Inverse(pose.xf), mesh, frame, outline)) return false;
  SolverLensParms lens;
  GetObjLensModel(doc, cam, frame, lens);
  double fov = 0.0;
  GetObjFov(doc, cam, frame, fov);
  const int32_t shot = ObjectRow(doc, cam).Int(OBJ_SHOT, -1);
  const double aspect =
      shot >= 0 ? ShotRow(doc, shot).Aspect(1.0) : 1.0;
  SolverLensEng eng(lens, aspect);
  CamToonCamera tc;
  tc.tanHalf = std::tan(fov / 2.0);
  tc.aspect = aspect;
  // Borrowed from this stack frame, so tc must not be kept beyond the call.
  tc.lens = &eng;
  std::vector<uint8_t> invalid;
  MapCamToonOutline(tc, g, outline, xy, invalid);
  pairs = CamToonDrawnPairs(outline, invalid);
  // True even if no segment survived, so pairs may be empty.
  return true;
}
