/*
 * Keeps the state and arithmetic behind a camera view, from fetching a shot frame to placing it in
 * the window. FitImage derives scale and visible range from the zoom, pan and sizes held in
 * CamGeom; the coordinate conversions read that result, so a fit has to come first. CentreOn,
 * KeepWholeImage and PanToNorm change only the pan, which leaves the visible range out of date
 * until the next fit. The free functions save and restore view settings, choose the image and its
 * conversion, and find the point that pan-to-follow centres on.
 */
#include "viewmodel/camera/camgeom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "imaging/imgbuf.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/vucache.h"

namespace {

// Clamps a double to the 32-bit range before converting (NaN to 0).
int32_t ClampInt(double v) {
  if (!(v == v)) return 0;
  // Both bounds are inclusive, so the final cast only sees values inside the 32-bit range;
  // converting a double outside it is undefined behaviour.
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Under the default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundInt(double v) { return ClampInt(std::nearbyint(v)); }

bool Finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// ---------------------------------------------------------------- geometry

int32_t CamGeom::FitImage(int32_t width, int32_t height, double aspect, int32_t clientW, int32_t clientH) {
  cliW = std::max(clientW, 0);
  cliH = std::max(clientH, 0);
  imgW = std::max(width, 0);
  imgH = std::max(height, 0);
  if (!std::isfinite(zoom) || zoom <= 0.0) zoom = 1.0;
  // Cleared before the early returns, so a fit that shows nothing cannot leave the previous range
  // behind.
  for (int32_t i = 0; i < 4; ++i) visPix[i] = visRect[i] = 0;
  if (!std::isfinite(panX)) panX = 0.0;
  if (!std::isfinite(panY)) panY = 0.0;
  // Nothing to fit: the scale stays as it was, so no zoom or pan runs away.
  if (!HasImage()) return 0;
  // An unusable aspect falls back to the pixel ratio, which means square pixels.
  const double a = (std::isfinite(aspect) && aspect > 0.0) ? aspect : static_cast<double>(imgW) / imgH;
  const double imgAspect = static_cast<double>(imgW) / imgH;
  // The image is limited by the window's height when the window is relatively wider, otherwise by
  // its width. Example: 1920x1080 at aspect 16/9 in a 960x600 client at zoom 1 compares 1.78 with
  // 1.6, takes the width branch and gets 0.5 for both scales. The image then covers 960x540.
  if (a <= static_cast<double>(cliW) / cliH) {
    scaleY = zoom * cliH / imgH;
    // Keeps displayed width over displayed height equal to a, even for non-square pixels. Example:
    // a 1000x1000 image with aspect 2 in an 800x300 client gets scaleY 0.3 and scaleX 0.6, so it
    // shows as 600x300.
    scaleX = scaleY / imgAspect * a;
  } else {
    scaleX = zoom * cliW / imgW;
    scaleY = imgAspect * scaleX / a;
  }
  // Rounding up here and down for the far edge counts only pixels that are wholly inside the
  // client. Example: panX -10 at scale 4 gives 2.5, so column 3 is the first one and visRect
  // starts at 3 * 4 - 10 = 2.
  const double x0 = std::max(0.0, std::ceil((0 - panX) / scaleX));
  const double y0 = std::max(0.0, std::ceil((0 - panY) / scaleY));
  const double x1 = std::min(static_cast<double>(imgW), std::floor((cliW - panX) / scaleX));
  const double y1 = std::min(static_cast<double>(imgH), std::floor((cliH - panY) / scaleY));
  if (x1 <= x0 || y1 <= y0) return 0;  // panned off the image, or one pixel wider than the window
  visPix[0] = ClampInt(x0), visPix[1] = ClampInt(y0), visPix[2] = ClampInt(x1), visPix[3] = ClampInt(y1);
  visRect[0] = RoundInt(x0 * scaleX + panX);
  visRect[1] = RoundInt(y0 * scaleY + panY);
  visRect[2] = RoundInt(x1 * scaleX + panX);
  visRect[3] = RoundInt(y1 * scaleY + panY);
  return visRect[3];
}

Point CamGeom::ClientToPixel(const Point& c) const {
  // Whole numbers are pixel centres, hence the half: the image's left edge maps to -0.5 and the
  // middle of the first column to 0. The scales must not be zero.
  return Point((c.x - panX) / scaleX - 0.5, (c.y - panY) / scaleY - 0.5);
}

Point CamGeom::PixelToNorm(const Point& p) const {
  // Adding the half back puts the outer edges, -0.5 and imgW - 0.5, at exactly -1 and 1. Divides
  // by the image size, so an image is required.
  return Point((p.x + 0.5) * 2.0 / imgW - 1.0, (p.y + 0.5) * 2.0 / imgH - 1.0);
}

Point CamGeom::NormToClient(const Point& n) const {
  // Inverse of ClientToPixel followed by PixelToNorm; -1 lands on panX and 1 on panX + imgW *
  // scaleX.
  return Point((1.0 + n.x) * 0.5 * imgW * scaleX + panX, (1.0 + n.y) * 0.5 * imgH * scaleY + panY);
}

Point CamGeom::ClientToClientNorm(const Point& c) const {
  // Takes the client position as a pixel index and uses its centre: in a client 100 wide, 0 gives
  // -0.99 and 99 gives 0.99.
  return Point((c.x + 0.5) * 2.0 / cliW - 1.0, (c.y + 0.5) * 2.0 / cliH - 1.0);
}

Point CamGeom::CentreFraction() const {
  if (!HasImage()) return Point(0.5, 0.5);
  // Exact counterpart of CentreOn, including the half pixel, so storing the fraction and applying
  // it again at the same sizes and scale returns the same pan.
  const Point c(((cliW * 0.5 - panX) / scaleX - 0.5) / imgW, ((cliH * 0.5 - panY) / scaleY - 0.5) / imgH);
  return Finite(c) ? c : Point(0.5, 0.5);
}

void CamGeom::CentreOn(const Point& f) {
  if (!HasImage()) return;
  const Point c = Finite(f) ? f : Point(0.5, 0.5);
  // Solves CentreFraction for the pan. Example: fraction 0.5 of a 100-pixel image at scale 2 in a
  // 200-wide client gives 100 - 50.5 * 2 = -1. That exceeds the slack in KeepWholeImage, which
  // would return a fitted view to 0.
  panX = cliW * 0.5 - (imgW * c.x + 0.5) * scaleX;
  panY = cliH * 0.5 - (imgH * c.y + 0.5) * scaleY;
}

bool CamGeom::KeepWholeImage() {
  // Zoomed in beyond the fit, part of the image is expected to lie outside, so the pan is left
  // alone. The small tolerance lets a zoom of 1 with rounding error still count as fitted.
  if (!HasImage() || zoom > 1.0 + 1e-9) return false;
  constexpr double kSlack = 0.5;  // pixels: rounding of a fitted edge
  const bool inside = panX >= -kSlack && panY >= -kSlack && panX + imgW * scaleX <= cliW + kSlack &&
                      panY + imgH * scaleY <= cliH + kSlack;
  if (inside) return false;
  panX = panY = 0.0;
  return true;
}

void CamGeom::PanToNorm(const Point& n) {
  if (!HasImage() || !Finite(n)) return;
  const Point c = NormToClient(n);
  // NormToClient already includes the current pan, so only the remaining distance is added and a
  // repeated call with the same point changes nothing.
  panX += cliW / 2 - c.x;
  panY += cliH / 2 - c.y;
}

Point CamGeom::DragStart(int32_t x, int32_t y, int32_t panToFollow) {
  const Point n = HasImage() ? PixelToNorm(ClientToPixel(Point(x, y))) : Point();
  dragBase = n;
  // Keys held at the press are not looked at here; the first DragPoint call notices them and
  // changes gear.
  dragGain = panToFollow == 1 ? -CAMDRAG_GAIN : CAMDRAG_GAIN;
  return n;
}

Point CamGeom::DragPoint(int32_t x, int32_t y, int32_t keys, bool mirror, int32_t panToFollow, int32_t& lastX,
                         int32_t& lastY) {
  // With no usable displayed size the point stays at the base instead of dividing by zero.
  Point out = dragBase;
  const double sx = imgW * scaleX, sy = imgH * scaleY;
  if (sx != 0.0 && sy != 0.0 && std::isfinite(sx) && std::isfinite(sy)) {
    const double dx = static_cast<double>(x) - lastX, dy = static_cast<double>(y) - lastY;
    // Twice the motion over the displayed size is the motion in normalised units. Example: 10
    // client pixels over an image shown 1000 wide at gain 0.25 move the point by 0.005, which is
    // 2.5 client pixels.
    out = Point(dragBase.x + 2.0 * dx / sx * dragGain, dragBase.y + 2.0 * dy / sy * dragGain);
  }
  // Control wins when both keys are down.
  double want = (keys & CAMDRAG_CONTROL) ? CAMDRAG_FINE : (keys & CAMDRAG_SHIFT) ? CAMDRAG_COARSE : CAMDRAG_GAIN;
  if (panToFollow == 1 && mirror) want = -want;
  // The point was computed with the old gain before this test, so the motion so far is kept and
  // only later motion uses the new one. While the gear stays the same, lastX and lastY are not
  // advanced: motion is measured from the start of the gear, and the caller must hand the same
  // pair back on each move.
  if (want != dragGain) {
    dragBase = out;
    lastX = x;
    lastY = y;
    dragGain = want;
  }
  return out;
}

// ---------------------------------------------------------------- saved state

void SaveCamViewState(VucEntry& e, const CamViewSaved& s, bool hasImage) {
  // The cast keeps all 64 bits, and loading reverses it, so an identity with the top bit set
  // survives as a negative number.
  e.SetInt64("vu_ruid", static_cast<int64_t>(s.ruid));
  e.SetDouble("zoom", s.zoom);
  e.SetDouble("camvu_gamma", s.gamma);
  e.SetDouble("camvu_expose", s.exposure);
  e.SetInt("camvu_channel", static_cast<int32_t>(s.channel));
  e.SetInt("camvu_roto", s.rotoView);
  e.SetDouble("camvu_roto_alpha", s.rotoAlpha);
  // Without an image the centre would only be a fallback value, so what the entry already holds
  // for it is left in place.
  if (!hasImage) return;
  e.SetPoint("sicenter", s.centre);
  e.SetString("movableSettings", s.barSettings.c_str());
}

bool LoadCamViewState(const VucEntry& e, CamViewSaved& s) {
  int64_t ruid = 0;
  // Tested before s is touched, so a failed load leaves it unchanged.
  if (!e.GetInt64("vu_ruid", ruid, 0) || ruid == 0) return false;
  s.ruid = static_cast<uint64_t>(ruid);
  double d = 0.0;
  if (e.GetDouble("zoom", d, s.zoom)) s.zoom = (std::isfinite(d) && d > 0.0) ? d : 1.0;
  // Unlike the zoom, a missing or malformed centre does not keep the caller's value.
  s.centre = Point(0.5, 0.5);
  if (const std::string* t = e.TextOf("sicenter", "p")) {
    // Both coordinates finite, or the middle of the image.
    const char* p = t->c_str();
    char* end = nullptr;
    // The text has the form "0.25,0.75": the first number must end right at the comma. strtod also
    // accepts "nan" and "inf", which is why both results are checked for being finite.
    const double x = std::strtod(p, &end);
    if (end != p && *end == ',') {
      p = end + 1;
      const double y = std::strtod(p, &end);
      if (end != p && std::isfinite(x) && std::isfinite(y)) s.centre = Point(x, y);
    }
  }
  if (e.GetDouble("camvu_gamma", d, s.gamma)) s.gamma = (std::isfinite(d) && d > 0.0) ? d : 1.0;
  if (e.GetDouble("camvu_expose", d, s.exposure)) s.exposure = std::isfinite(d) ? d : 0.0;
  int32_t i = 0;
  if (e.GetInt("camvu_channel", i, 0)) s.channel = static_cast<uint32_t>(i);
  if (e.GetInt("camvu_roto", i, 0)) s.rotoView = i;
  const double alphaDefault = s.rotoAlpha;
  // NaN fails both comparisons and so also falls back to the value s came in with.
  if (e.GetDouble("camvu_roto_alpha", d, alphaDefault)) s.rotoAlpha = (d >= 0.0 && d <= 1.0) ? d : alphaDefault;
  e.GetString("movableSettings", s.barSettings, "");
  return true;
}

int32_t RestoredCamViewObject(const SceneDoc& doc, const VucEntry& e, CamViewSaved& s) {
  // Reads into a copy, so s keeps its values when the stored object can no longer be found.
  CamViewSaved read = s;
  if (!LoadCamViewState(e, read)) return -1;
  const int32_t o = FindRowByRuid(doc, static_cast<RUID>(read.ruid), A_OBJECT, OBJ_RUID);
  if (o < 0) return -1;
  s = read;
  return o;
}

// ---------------------------------------------------------------- image source

CamSourceChoice ChooseCamImageSource(const CamSourceInputs& in) {
  CamSourceChoice c;
  c.viewType = in.viewType;
  // The promoted type is returned even when an earlier rule below picks the source. Example: a
  // normal view with the dialog open, a keyed shot and the alpha channel reports the screen type
  // but shows CAMSRC_ALPHA.
  if (c.viewType == CAMVU_TYPE_NORMAL && in.greenDialogOpen && !in.eyedropper && in.activeShotKeyed)
    c.viewType = CAMVU_TYPE_SCREEN;
  const int32_t t = c.viewType;
  if (in.showMatte && in.activeShotKeyed)
    c.source = CAMSRC_GREEN_MATTE;
  else if (in.rotoView && in.channel == CAMVU_CHANNEL_ALPHA)
    c.source = CAMSRC_ROTO_ALPHA;
  else if (t == CAMVU_TYPE_ALPHA || in.channel == CAMVU_CHANNEL_ALPHA)
    c.source = CAMSRC_ALPHA;
  else if (t == CAMVU_TYPE_SCREEN)
    c.source = CAMSRC_GREEN_SCREEN;
  else if (t == CAMVU_TYPE_EDGES || t == CAMVU_TYPE_CORNERS)
    c.source = CAMSRC_FEATURES;
  else if (t == CAMVU_TYPE_SMALL || t == CAMVU_TYPE_BIG)
    c.source = CAMSRC_BLUR;
  else
    c.source = CAMSRC_NORMAL;
  return c;
}

CamNormalPath ChooseCamNormalPath(int32_t depth, double gamma, double exposure, uint32_t channel) {
  const bool adjusted = gamma != 1.0 || exposure != 0.0;
  // The deeper frame is read directly only when gamma or exposure needs its precision and no
  // single channel is asked for. Example: depth 1 with gamma 2 takes CAMNORM_DIRECT_16, but with
  // channel 3 it takes CAMNORM_DIB24_CHANNEL.
  if (depth != 0 && adjusted && channel == 0) return depth == 1 ? CAMNORM_DIRECT_16 : CAMNORM_DIRECT_FLOAT;
  if (channel != 0) return CAMNORM_DIB24_CHANNEL;
  return adjusted ? CAMNORM_DIB24_ADJUST : CAMNORM_DIB24;
}

bool DispBitsSize(int32_t width, int32_t height, int32_t bitCount, int64_t& rowBytes, size_t& bytes) {
  rowBytes = 0;
  bytes = 0;
  if (width <= 0 || height <= 0) return false;
  const int64_t w = width;
  // Adding 3 and clearing the low two bits rounds up to a multiple of 4: width 5 needs 15 bytes
  // and gets 16. The 64-bit width keeps the product from overflowing.
  rowBytes = bitCount < 30 ? (3 * w + 3) & ~int64_t{3} : 4 * w;
  // Both factors are below 2^34 and 2^31; their product may still exceed
  // what an allocation can hold.
  const uint64_t limit = std::min<uint64_t>(std::numeric_limits<size_t>::max(),
                                            static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  // Dividing the limit avoids forming a product that could wrap around.
  if (static_cast<uint64_t>(rowBytes) > limit / static_cast<uint64_t>(height)) {
    rowBytes = 0;
    return false;
  }
  bytes = static_cast<size_t>(static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height));
  return true;
}

// ---------------------------------------------------------------- pan-to-follow

namespace {

bool ProjectedSolved(TrkAxs& axs, int32_t t, int32_t frame, Map3DCamera& m, Point& out) {
  Vector w;
  if (!axs.GetTrkSolvedWorld(t, frame, w)) return false;
  return m.ProjectNdc(w, out);
}

}  // namespace

bool PanToFollowPoint(SceneDoc& doc, int32_t obj, int32_t frame, int32_t mode, Map3DCamera& mapper,
                      const Vector* itemWorld, Point& out) {
  if (mode == 0) return false;
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> sel;
  axs.GetObjSelTrk(obj, sel);
  // The item is a fallback for an empty selection only; selected trackers that yield no position
  // do not lead to it.
  if (sel.empty()) {
    if (mode != 2 || !itemWorld) return false;
    return mapper.ProjectNdc(*itemWorld, out);
  }
  double su = 0.0, sv = 0.0;
  int32_t n = 0;
  for (const int32_t t : sel) {
    Point p;
    bool got = false;
    if (mode == 2) {
      if (TrackerRow(doc, t).SolvedState()) {
        got = ProjectedSolved(axs, t, frame, mapper, p);
      } else if (TrackerRow(doc, t).IsSeed()) {
        Vector w;
        axs.GetTrkSeedWorld(t, frame, w);
        got = mapper.ProjectNdc(w, p);
      }
      if (got) {
        su += p.x, sv += p.y, ++n;
        continue;
      }
      // A solved or seed tracker that could not be projected is left out of the mean rather than
      // replaced by its 2-D position. Other trackers go on to the 2-D lookup.
      if (TrackerRow(doc, t).SolvedState() || TrackerRow(doc, t).IsSeed()) continue;
    }
    double fom = 0.0;
    // Bit 0x4 of the result decides whether the position counts; the searches below stop on the
    // same bit.
    if (axs.GetTrkFrame(t, frame, p, fom, false) & 0x4) {
      got = true;
    } else if (!TrackerRow(doc, t).Locked()) {
      const int32_t shot = axs.GetTrkShot(t);
      if (!TrackerRow(doc, t).Backward()) {
        const int32_t first = ShotRow(doc, shot).Start();
        // Walks away from the current frame, so p ends with the nearest usable position. Example:
        // at frame 50 with tracking valid up to 47, it tries 49 and 48 and stops at 47.
        for (int32_t f = frame - 1; f >= first && !got; --f) got = (axs.GetTrkFrame(t, f, p, fom, false) & 0x4) != 0;
      } else {
        const int32_t last = ShotRow(doc, shot).Int(SHOT_END, frame);
        for (int32_t f = frame + 1; f <= last && !got; ++f) got = (axs.GetTrkFrame(t, f, p, fom, false) & 0x4) != 0;
      }
    } else if (TrackerRow(doc, t).SolvedState()) {
      // Reached only outside mode 2, since there a solved tracker has already been counted or
      // skipped.
      got = ProjectedSolved(axs, t, frame, mapper, p);
    }
    if (got) su += p.x, sv += p.y, ++n;
  }
  if (n == 0) return false;
  out = Point(su / n, sv / n);
  return true;
}

bool CurrentItemFollowPoint(SceneDoc& doc, int32_t frame, Vector& out) {
  // The smart pointer takes ownership of the returned object and deletes it on every way out.
  std::unique_ptr<Thing> t(CurrentThing(doc));
  if (!t) return false;
  const ThingKind k = t->Kind();
  if (k != TK_MOVOBJ && k != TK_EXTRA && k != TK_MESH) return false;
  Transform w;
  t->GetWorldTransform(frame, w);
  out = w.Origin();
  // out has been overwritten by now, so its value must not be used when the answer is false.
  return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// ---------------------------------------------------------------- the frame

bool GetCamFrameDib(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, CamFrameDib& out) {
  // Resets without releasing, so a bitmap still held from an earlier call has to go through
  // ReleaseCamFrameDib first or its reference is lost.
  out = CamFrameDib();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  bool missing = true;
  uint8_t* pixels = nullptr;
  DibHeader h{};
  ImgBuffer* held = GetShotFrameDib24(DocShotCacheTable(doc), shot, frame, h, &pixels, buf, &missing);
  if (missing || !pixels || h.width <= 0 || h.height <= 0) {
    // An image may be held even though the frame cannot be shown; the reference is dropped here
    // because out never receives it.
    if (held) held->Release();
    return false;
  }
  out.header = h;
  out.pixels = pixels;
  out.held = held;
  return true;
}

bool GetCamFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, DibHeader& header) {
  header = DibHeader{};
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ShotCacheRef cache = DocShotCacheTable(doc).At(shot);
  return cache && GetShotFrameDib32(*cache, frame, header, buf, 0) && buf.bits;
}

void ReleaseCamFrameDib(CamFrameDib& d) {
  if (d.held) d.held->Release();
  // Clearing the pointers makes a second release of the same bitmap do nothing.
  d = CamFrameDib();
}

bool CamShotImageSize(SceneDoc& doc, int32_t shot, int32_t& width, int32_t& height) {
  width = height = 0;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ShotImageSizeAt(DocShotCacheTable(doc), shot, width, height);
  return width > 0 && height > 0;
}

namespace {

// The frames' size when the shot has a reader, else false.
bool ReadShotSize(const SceneDoc& doc, int32_t shot, int32_t& w, int32_t& h) {
  auto& d = const_cast<SceneDoc&>(doc);  // the cache table is made on first use
  // The range check comes first because the later calls use shot as an index into the cache table.
  if (shot < 0 || shot >= TableRows(d, A_SHOT) || ShotReaderWidth(DocShotCacheTable(d), shot) <= 0) return false;
  return CamShotImageSize(d, shot, w, h);
}

}  // namespace

int32_t ShotCacheMap3DHooks::ShotImageWidth(const SceneDoc& doc, int32_t shot) {
  int32_t w = 0, h = 0;
  // A shot without a reader takes the base class's size. Width and height go through the same
  // test, so both follow the same rule for choosing their source.
  return ReadShotSize(doc, shot, w, h) ? w : Map3DHooks::ShotImageWidth(doc, shot);
}

int32_t ShotCacheMap3DHooks::ShotImageHeight(const SceneDoc& doc, int32_t shot) {
  int32_t w = 0, h = 0;
  return ReadShotSize(doc, shot, w, h) ? h : Map3DHooks::ShotImageHeight(doc, shot);
}
