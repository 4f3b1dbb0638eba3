/*
 * Lays out magnified image tiles around the selected trackers and turns mouse, wheel and menu
 * input into tracker edits. RebuildRows reads the selection, shot range and image size and picks
 * one of three layouts; BuildFrameList, TilePos and HitTest work from that result, so it has to
 * run again once the selection, shot or window height changes. A tile is made by taking its
 * position, then its source rectangle, then its pixels. The edit half is a small state machine: a
 * press sets the mode and usually opens an undo step, each move redoes the edit from the press
 * state, and release or cancel closes it. Strobe and expansion marks live in scratch data on the
 * tracker rows, outside undo. A worker thread fetches frames asked for through a few slots.
 */
#include "viewmodel/camera/eaglei.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "imaging/imgbuf.h"
#include "imaging/upsample.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prep/prepplan.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "tracking/autokey.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "tracking/trktask.h"
#include "viewmodel/camera/trkplanar.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/trkcmds.h"

namespace {

// One bit per instance number, set while that instance is in use.
std::atomic<uint64_t> g_instances{0};

// Rounds halves to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives
// 4.
int32_t Rint(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// Instances 1 to 3 start in the spouse mode of the same number (1 the other eye, 2 left, 3 right);
// the rest start with the plain selection.
int32_t EagleIDefaultSpouses(int32_t instance) { return instance >= 1 && instance <= 3 ? instance : 0; }

void EagleIMarkInstance(int32_t instance, bool inUse) {
  // The mask has 64 bits, and a shift by a negative count or by 64 and more is undefined.
  if (instance < 0 || instance > 63) return;
  const uint64_t bit = uint64_t{1} << instance;
  if (inUse)
    g_instances |= bit;
  else
    g_instances &= ~bit;
}

uint64_t EagleIInstanceMask() { return g_instances.load(); }

// Finds the lowest free number from 4 to 8 without reserving it; the number counts as taken only
// after EagleIMarkInstance. With all five in use the answer is 9, whatever the state of bit 9.
int32_t EagleIFloatingInstance() {
  const uint64_t m = g_instances.load();
  for (int32_t n = 4; n <= 8; ++n)
    if (!(m & (uint64_t{1} << n))) return n;
  return 9;
}

EagleITileSizes GetSimulTileSizes(bool big, int32_t s) {
  EagleITileSizes z;
  const int32_t w = PrefInt(big ? PREF_stBigTileWidth : PREF_stTileWidth, big ? 144 : 96);
  const int32_t h = PrefInt(big ? PREF_stBigTileHeight : PREF_stTileHeight, big ? 144 : 96);
  const int32_t gw = PrefInt(big ? PREF_stBigGutterWidth : PREF_stGutterWidth, big ? 16 : 12);
  const int32_t gh = PrefInt(big ? PREF_stBigGutterHeight : PREF_stGutterHeight, big ? 16 : 12);
  // The limits apply before the shift, so they hold for the unscaled size. The defaults 96 and 12
  // give a tile of 96 and a pitch of 108, and with s = 1 a tile of 192 and a pitch of 216. The
  // lower limits also keep tw / 2 and the pitch above zero for the divisions made elsewhere.
  z.tw = std::clamp(w, 32, 1000) << s;
  z.th = std::clamp(h, 32, 1000) << s;
  z.px = z.tw + (std::clamp(gw, 2, 100) << s);
  z.py = z.th + (std::clamp(gh, 2, 100) << s);
  return z;
}

// Maps the box centred at (u, v) with half size (su, sv), in -1..1 image units, to pixels, then
// maps the centres of the first and last pixel back to tile coordinates. Where the box hangs over
// the image edge the pixels are cut off, so x0..x1 covers only part of the tile. For W = 101, h =
// 1, u = 0, su = 0.1 and tw = 96 the columns are 45 to 55, right is 56, x0 is 0 and x1 is 96.
EagleITileSource TileSourceRect(double u, double v, double su, double sv, int32_t W, int32_t H, int32_t h, int32_t tw,
                                int32_t th) {
  EagleITileSource r;
  if (W <= 0 || H <= 0 || su <= 0 || sv <= 0) return r;
  h = std::max(1, h);
  // Upsampling by h puts h steps between neighbouring pixels and adds nothing past the last one: 5
  // pixels at h = 4 make 17, not 20.
  const double Wn = h * (W - 1.0) + 1, Hn = h * (H - 1.0) + 1;
  r.left = std::max(0, Rint((u - su + 1) * 0.5 * Wn - 0.5));
  r.top = std::max(0, Rint((v - sv + 1) * 0.5 * Hn - 0.5));
  const int32_t lastCol = std::min(Rint((u + su + 1) * 0.5 * Wn - 0.5), h * (W - 1));
  const int32_t lastRow = std::min(Rint((v + sv + 1) * 0.5 * Hn - 0.5), h * (H - 1));
  // right and bottom are exclusive, one past the last pixel.
  r.right = lastCol + 1, r.bottom = lastRow + 1;
  const int32_t hw = tw / 2, hh = th / 2;
  r.x0 = Rint(((r.left + 0.5) * 2 / Wn - 1 - u) * hw / su + hw);
  r.x1 = Rint(((lastCol + 0.5) * 2 / Wn - 1 - u) * hw / su + hw);
  r.y0 = Rint(((r.top + 0.5) * 2 / Hn - 1 - v) * hh / sv + hh);
  r.y1 = Rint(((lastRow + 0.5) * 2 / Hn - 1 - v) * hh / sv + hh);
  return r;
}

// Brings brightness and gain to the 16-bit scale of the pixels, where a gain of 1 is 65535.
// EagleILevel divides by g, so g has to be at least 1.
void EagleILevels(double brite, double gain, int32_t& b, int32_t& g) {
  b = Rint(brite * 65535);
  g = Rint(gain * 65535);
  if (g < 1) g = 1;  // a gain of 0 read from a file
}

// Stretches the range b..b + g to 0..255 in integer arithmetic: k is 65535 / g with 14 fraction
// bits, and the shift by 22 drops those and the low 8 bits of the value. With b = 0 and a gain of
// 0.5, g is 32768 and k is 32767, so 16384 gives 127.
uint8_t EagleILevel(uint16_t value, int32_t b, int32_t g) {
  const int64_t k = 65535LL * 16384 / g;
  // At neutral brightness and gain the formula comes down to the high byte, so the multiplication
  // is skipped.
  if (b == 0 && k == 16384) return static_cast<uint8_t>(value >> 8);
  // Clamping to 0..g comes before the multiplication, so values under b turn black and those over
  // b + g turn white.
  const int64_t v = std::min<int64_t>(g, std::max<int64_t>(0, static_cast<int64_t>(value) - b));
  return static_cast<uint8_t>(std::min<int64_t>(255, (v * k) >> 22));
}

// Blends the planes over a checkerboard of 8-pixel squares. The first plane is the coverage; one
// more plane makes a grey tile, three more are red, green and blue. Any other count, or an empty
// size, is refused with out untouched.
bool ComposePlanarTile(const std::vector<const float*>& planes, int32_t w, int32_t h, double q, double brite,
                       double gain, int32_t c1, int32_t c2, EagleIBitmap& out) {
  if ((planes.size() != 2 && planes.size() != 4) || w <= 0 || h <= 0) return false;
  // Zero for q or the gain would divide by zero below; they are replaced by 1 and by the smallest
  // 16-bit gain step.
  if (q == 0) q = 1;
  if (gain == 0) gain = 1.0 / 65535;
  out.width = w, out.height = h;
  out.bgra.assign(static_cast<size_t>(w) * h * 4, 255);
  const bool gray = planes.size() == 2;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const double a = planes[0][i] * 255;
      const int32_t checker = ((x / 8 + y / 8) % 2 == 0) ? c2 : c1;
      uint8_t* o = &out.bgra[i * 4];
      for (int32_t c = 0; c < 3; ++c) {  // red, green, blue
        const float pv = planes[gray ? 1 : 1 + c][i];
        // The colour is already multiplied by the coverage here, so the background only has to be
        // added in proportion 255 - a. With coverage 0.5, a value of 1, neutral levels and a
        // background of 100 this gives 128 + 50 = 178.
        const double cv = std::clamp<double>(std::nearbyint((pv / q - brite) / gain * a), 0, 255);
        const int32_t bg = (checker >> (8 * c)) & 255;
        const double v = cv + (255 - a) * bg / 255;
        // The checker colours hold red in the low byte while the bitmap stores blue first, hence
        // the reversed index.
        o[2 - c] = static_cast<uint8_t>(std::clamp<double>(v, 0, 255));
      }
    }
  return true;
}

// Copies only the first length entries, the part in use; the caller gets a new object.
NodeScratch* EagleIScratch::Clone() const {
  auto* c = new EagleIScratch(id);
  c->values.assign(values.begin(), values.begin() + length);
  c->length = length;
  return c;
}

// Stores a mark, clamped to a signed byte; a negative index is ignored. Growth goes 512 entries
// past the index and fills with 0, so marking successive frames does not resize each time: writing
// entry 600 into an empty list makes the length 1112.
void EagleIScratch::Set(int32_t i, int32_t v) {
  if (i < 0) return;
  if (i >= length) {
    length = i + 512;
    values.resize(static_cast<size_t>(length), 0);
  }
  values[static_cast<size_t>(i)] = static_cast<int8_t>(std::clamp(v, -128, 127));
}

// Answers null for a tracker outside the table, for a row without the scratch, and for scratch
// data of another type under the same id.
EagleIScratch* FindEagleIScratch(SceneDoc& doc, int32_t t, int32_t id) {
  if (t < 0 || t >= Trk(doc).TNTracker()) return nullptr;
  // Raw: the annotations are scratch data on the row, never saved.
  return dynamic_cast<EagleIScratch*>(doc.FindScratch(id, A_TRACKER, t));
}

// A missing scratch reads as 0, so trackers never marked need no storage.
int32_t EagleIAnnotation(SceneDoc& doc, int32_t t, int32_t f, int32_t id) {
  const EagleIScratch* s = FindEagleIScratch(doc, t, id);
  return s ? s->Get(f) : 0;
}

EagleIModel::EagleIModel(SceneDoc& d, int32_t inst) : EagleIModel(d, inst, CurrentTrkTaskHooks()) {}

EagleIModel::EagleIModel(SceneDoc& d, int32_t inst, TrkTaskHooks& t) : doc(d), instance(inst), tasks(t) {
  set.spouses = EagleIDefaultSpouses(inst);
  ComputeTileSizes();
}

void EagleIModel::SetScale(int32_t scale) {
  s = scale ? 1 : 0;
  ComputeTileSizes();
}

void EagleIModel::SetClient(int32_t w, int32_t h) {
  W = w, H = h;
  // C, the tiles across, stays at least 1 even in a window narrower than one tile, because the
  // grid code divides by it.
  C = std::max(1, TileAreaWidth() / std::max(1, ts.px));
}

void EagleIModel::ComputeTileSizes() {
  ts = GetSimulTileSizes(set.bigTiles != 0, s);
  C = std::max(1, TileAreaWidth() / std::max(1, ts.px));
}

// Reads the selection, the shot and the image size anew and then chooses the layout. The later
// steps depend on the earlier ones: the rows are sorted before they are exchanged for the other
// eye's trackers, and the shot is settled before its range, aspect and size are read.
void EagleIModel::RebuildRows() {
  TrkAxs& axs = Trk(doc);
  rows.clear();
  const int32_t n = axs.NSelected();
  for (int32_t i = 0; i < n; ++i) rows.push_back(axs.NthSelected(i));
  if (rows.size() > 1) {
    int32_t o = doc.activeObject;
    SortTrkList(doc, rows, o, TrkListOrderOf(doc), TRKLIST_GIVEN);
  }
  int32_t sh = doc.activeShot;
  const int32_t act = doc.activeObject;
  if (set.spouses != 0 && StereoPartnerObject(doc, act) >= 0) {
    // Modes 2 and 3 exchange the rows only when the active object is not already the eye asked
    // for; mode 1 always does.
    const bool other = set.spouses == 1 || (set.spouses == 2 && LeftEyeObject(doc, act) != act) ||
                       (set.spouses == 3 && RightEyeObject(doc, act) != act);
    if (other) {
      std::vector<int32_t> partners;
      for (const int32_t t : rows) {
        const int32_t p = axs.GetTrkOpposite(t);
        // A tracker without a counterpart drops out, so there may be fewer rows than selected
        // trackers, even none. The partners keep the order of the trackers they stand for.
        if (p >= 0) partners.push_back(p);
      }
      rows.swap(partners);
      const int32_t os = StereoOtherShot(doc, sh);
      if (os >= 0) sh = os;
    }
  }
  shot = sh;
  first = ShotRow(doc, sh).Start();
  last = ShotRow(doc, sh).Int(SHOT_END, first);
  aspect = ShotRow(doc, sh).Aspect(1.0);
  if (aspect <= 0) aspect = 1.0;
  hirez = std::max(1, ShotRow(doc, sh).Int(SHOT_HIREZ, 1));
  ShotCacheTable& table = DocShotCacheTable(doc);
  ShotImageSizeAt(table, sh, imgW, imgH);
  firstNumber = ShotFirstFrameNumber(table, sh);
  const int32_t count = static_cast<int32_t>(rows.size());
  // A single tracker, or none, shows its frames in a grid. Several get one row each if they all
  // fit, else one tile each. With a height of 500 and a pitch of 108 four rows fit, so a fifth
  // tracker switches to the tracker grid. The forced row comes before these tests.
  if (set.forceRow)
    kind = EAGLEI_ROW;
  else if (count <= 1)
    kind = EAGLEI_FRAME_GRID;
  else if (count > H / std::max(1, ts.py))
    kind = EAGLEI_TRACKER_GRID;
  else
    kind = EAGLEI_ROW;
}

// Lists the frames that get a tile, ascending and without repeats: the valid keys, the frames an
// expanded key opens, and the current frame if it is valid. With keys at 10 and 20, an expansion
// of 3 at key 10 and the current frame at 16, the list is 10, 11, 12, 13, 16, 20. In the tracker
// grid it is just the current frame, valid or not.
void EagleIModel::BuildFrameList(int32_t t, std::vector<int32_t>& out) {
  out.clear();
  if (t < 0) return;
  if (kind == EAGLEI_TRACKER_GRID) {
    out.push_back(doc.currentFrame);
    return;
  }
  TrkAxs& axs = Trk(doc);
  const EagleIScratch* ex = FindEagleIScratch(doc, t, kEagleIExpandId);
  for (int32_t f = first; f <= last; ++f) {
    const uint32_t st = axs.GetTrkFlags(t, f);
    if (EagleIValidKey(st)) {
      out.push_back(f);
      const int32_t e = ex ? ex->Get(f) : 0;
      if (e == 0) continue;
      int32_t added = 0;
      for (int32_t g = f + 1; g <= last; ++g) {
        const uint32_t sg = axs.GetTrkFlags(t, g);
        // Invalid frames are passed over without ending the expansion or counting towards it, so
        // it can reach across a gap.
        if (!EagleIValid(sg)) continue;
        if (EagleIValidKey(sg)) {
          f = g - 1;  // the outer loop goes on at that key
          break;
        }
        out.push_back(g);
        // Moving the outer index along keeps an opened frame from being listed again when it is
        // also the current frame.
        f = g;
        if (e != kEagleIExpandAll && ++added >= e) break;
      }
    } else if (f == doc.currentFrame && EagleIValid(st)) {
      out.push_back(f);
    }
  }
}

// Finds the last entry at or before the current frame, or 0 if all come later. In a row layout
// tile columns count from this entry, so column 0 is the current tile and columns to its left are
// negative; the grids start at entry 0.
int32_t EagleIModel::CurrentColumn(int32_t t, const std::vector<int32_t>& list) const {
  if (kind != EAGLEI_ROW || t < 0 || list.empty()) return 0;
  int32_t c = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] <= doc.currentFrame) c = static_cast<int32_t>(i);
  return c;
}

int32_t EagleIModel::CurrentColumn(int32_t t) {
  std::vector<int32_t> list;
  BuildFrameList(t, list);
  return CurrentColumn(t, list);
}

// Gives the tile's top left corner and answers whether it can touch the tile area; x and y are set
// either way. In a row layout the offset pushes the tiles right, so with a pitch of 108 and an
// offset of 216, column -2 lands at x = 0.
bool EagleIModel::TilePos(int32_t r, int32_t c, int32_t& x, int32_t& y) const {
  int32_t gr = 0;
  if (kind == EAGLEI_FRAME_GRID) {
    gr = c / C;
    x = (c % C) * ts.px;
  } else if (kind == EAGLEI_ROW) {
    gr = r;
    x = set.xOffset + c * ts.px;
  } else {
    gr = r / C;
    x = (r % C) * ts.px;
  }
  y = gr * ts.py - set.yOffset;
  return !(x < -ts.px || x >= TileAreaWidth() || y < -ts.py || y >= H);
}

// The inverse of TilePos. inX and inY count from the tile's corner over the whole pitch, so they
// can exceed the tile size when the point lies in the gutter. They are filled even when the answer
// is -1.
int32_t EagleIModel::HitTest(int32_t x, int32_t y, int32_t& col, int32_t* inX, int32_t* inY) const {
  col = 0;
  const int32_t gx = x - (kind == EAGLEI_ROW ? set.xOffset : 0);
  // The floor matters left of column 0: at -5 the column is -1, where integer division would give
  // 0.
  const int32_t k = static_cast<int32_t>(std::floor(static_cast<double>(gx) / ts.px));
  const int32_t gy = set.yOffset + y;
  const int32_t q = static_cast<int32_t>(std::floor(static_cast<double>(gy) / ts.py));
  if (inX) *inX = gx - k * ts.px;
  if (inY) *inY = gy - q * ts.py;
  int32_t row = -1;
  if (kind == EAGLEI_ROW) {
    row = q, col = k;
  } else {
    if (k < 0 || k >= C || q < 0) return -1;  // past the last column is no tile
    if (kind == EAGLEI_FRAME_GRID)
      row = 0, col = k + q * C;
    else
      row = k + q * C, col = 0;
  }
  return row >= 0 && row < static_cast<int32_t>(rows.size()) ? row : -1;
}

// On failure t may still be set: a point on a tracker's row but beyond its frames gives t with f =
// -1.
bool EagleIModel::HitTile(int32_t x, int32_t y, int32_t& t, int32_t& f, int32_t* inX, int32_t* inY) {
  t = -1, f = -1;
  int32_t col = 0;
  const int32_t r = HitTest(x, y, col, inX, inY);
  if (r < 0) return false;
  t = rows[static_cast<size_t>(r)];
  std::vector<int32_t> list;
  BuildFrameList(t, list);
  // HitTest counts columns from the current tile, so its entry is added to reach a list index; the
  // sum may fall outside the list at either end.
  const int32_t i = col + CurrentColumn(t, list);
  if (i < 0 || i >= static_cast<int32_t>(list.size())) return false;
  f = list[static_cast<size_t>(i)];
  return true;
}

int32_t EagleIModel::ContentRows() {
  const int32_t n = static_cast<int32_t>(rows.size());
  if (kind == EAGLEI_ROW) return n;
  // Rounds up, so a partly filled last row counts: 7 tiles at 3 across take 3 rows.
  if (kind == EAGLEI_TRACKER_GRID) return (n + C - 1) / C;
  if (n == 0) return 0;
  std::vector<int32_t> list;
  BuildFrameList(rows[0], list);
  return (static_cast<int32_t>(list.size()) + C - 1) / C;
}

void EagleIModel::ClampOffsets() {
  // An offset out of range goes back to 0, not to the nearest limit.
  if (set.xOffset < 0 || set.xOffset > MaxXOffset()) set.xOffset = 0;
  if (set.yOffset < 0 || set.yOffset > MaxYOffset()) set.yOffset = 0;
}

// Rounds the width to whole tiles beside the scroll bar: 700 with a pitch of 108 and s = 0 is 688
// / 108, about 6.4, so 6 tiles and 12 + 648 = 660.
int32_t EagleIModel::SnapClientWidth(int32_t w) const {
  const int32_t bar = 12 << s;
  return bar + Rint(static_cast<double>(w - bar) / ts.px) * ts.px;
}

// Rows may hold the other eye's trackers, while the selection belongs to the active object. Such a
// tracker is replaced by its counterpart, and nothing happens if it has none.
void EagleIModel::SelectRowTracker(int32_t t, bool on) {
  TrkAxs& axs = Trk(doc);
  if (t < 0) return;
  if (axs.GetTrkObj(t) != doc.activeObject) {
    t = axs.GetTrkOpposite(t);
    if (t < 0) return;
  }
  axs.SetTrkSelected(t, on);
}

void EagleIModel::SetAnnotation(int32_t t, int32_t f, int32_t v, int32_t id) {
  if (t < 0 || t >= Trk(doc).TNTracker()) return;
  EagleIScratch* s = FindEagleIScratch(doc, t, id);
  if (!s) {
    s = new EagleIScratch(id);
    doc.AddScratch(s, A_TRACKER, t);  // Raw: annotations are scratch data on the row, never saved.
  }
  s->Set(f, v);
}

void EagleIModel::FillAnnotation(int32_t t, int32_t v, int32_t id) {
  if (t < 0 || t >= Trk(doc).TNTracker()) return;
  EagleIScratch* s = FindEagleIScratch(doc, t, id);
  // Clearing marks that do not exist needs no scratch, since a missing one reads as 0.
  if (!s && v == 0) return;
  if (!s) {
    s = new EagleIScratch(id);
    doc.AddScratch(s, A_TRACKER, t);  // Raw: annotations are scratch data on the row, never saved.
  }
  // Writing at the last frame first makes the list reach the end of the shot, so the fill below
  // covers every frame.
  if (v != 0) s->Set(last, v);
  const int8_t b = static_cast<int8_t>(std::clamp(v, -128, 127));
  std::fill(s->values.begin(), s->values.begin() + s->length, b);
}

// Walks from f in direction dir (1 or -1) to the next key, or else to the last frame before the
// track breaks off or the shot ends. When the very next frame is invalid, that frame is the
// answer; at the shot's end it is f itself. f has to lie within first..last, as the walk checks
// for the end only by equality.
int32_t EagleIModel::StrobeNeighbour(int32_t t, int32_t f, int32_t dir) {
  const int32_t end = dir < 0 ? first : last;
  if (f == end) return f;
  TrkAxs& axs = Trk(doc);
  int32_t seen = f + dir;
  for (int32_t k = f + dir;; k += dir) {
    const uint32_t st = axs.GetTrkFlags(t, k);
    if (EagleIValidKey(st)) return k;
    if (!EagleIValid(st)) return seen;
    seen = k;
    if (k == end) return k;
  }
}

// Answers the frame a strobing tile shows now and moves its phase on, so each call is one step of
// the animation. The cycle is f, f, the next neighbour, the previous neighbour. Phase 0 means no
// strobe and leaves the mark alone.
int32_t EagleIModel::StrobeFrame(int32_t t, int32_t f) {
  const int32_t phase = Strobe(t, f);
  if (phase == 0) return f;
  switch (phase) {
    case 1:
      SetStrobe(t, f, 2);
      return f;
    case 2:
      SetStrobe(t, f, 3);
      return f;
    case 3: {
      const int32_t n = StrobeNeighbour(t, f, 1);
      if (n != f) {
        SetStrobe(t, f, 4);
        return n;
      }
      // At the end of the shot there is no next neighbour, so the previous one is shown in this
      // step.
      [[fallthrough]];
    }
    default: {
      const int32_t p = StrobeNeighbour(t, f, -1);
      if (p == f) {
        // With no previous neighbour f itself is shown; phase 2 follows because this step has
        // already done the work of phase 1.
        SetStrobe(t, f, 2);
        return f;
      }
      SetStrobe(t, f, 1);
      return p;
    }
  }
}

// Finds where the stretch of frames that tile f stands for ends: the next listed frame if there is
// one, else the next key, the last valid frame before a break, or the end of the shot.
int32_t EagleIModel::TileRangeEnd(int32_t t, int32_t f, const std::vector<int32_t>& list) {
  const auto it = std::find(list.begin(), list.end(), f);
  if (it != list.end() && it + 1 != list.end()) return *(it + 1);
  TrkAxs& axs = Trk(doc);
  int32_t g = f + 1;
  for (; g < last; ++g) {
    const uint32_t st = axs.GetTrkFlags(t, g);
    if (EagleIValidKey(st)) return g;
    if (!EagleIValid(st)) return g - 1;
  }
  return g;
}

// The distance in pixels between the tracked position, offset included, and the projection of the
// solved point. False if the frame is not valid or the point cannot be projected.
bool EagleIModel::FrameError(int32_t t, int32_t g, double& pixels) {
  TrkAxs& axs = Trk(doc);
  Point p, q;
  double fom = 0;
  if (!EagleIValid(axs.GetTrkFrame(t, g, p, fom, false))) return false;
  if (!axs.ProjectTrkSolved(t, g, q)) return false;
  const double w = imgW > 0 ? imgW : ShotImageWidth(DocShotCacheTable(doc), shot);
  // Both axes run from -1 to 1, and the height is the width over the aspect. At 1920 across and an
  // aspect of 16/9, a difference of 0.01 is 9.6 pixels sideways and 5.4 down.
  const double dx = (p.x - q.x) * 0.5 * w, dy = (p.y - q.y) / aspect * 0.5 * w;
  pixels = std::sqrt(dx * dx + dy * dy);
  return true;
}

std::string EagleIModel::TileName(int32_t t) {
  std::string s = SlotText(doc, A_TRACKER, t, TRACKER_NAME);
  if (Trk(doc).IsTrkLocked(t)) s = "(" + s + ")";
  return s;
}

// Answers -1 when the tracker has no colour of its own and the preference colour applies.
int32_t EagleIModel::NameColour(int32_t t) {
  TrkAxs& axs = Trk(doc);
  const int32_t c = TrkAttrInt(doc, t, axs.altColors ? TRACKER_ALTCOLOR : TRACKER_COLOR, kTrkPrefColor);
  return c == kTrkPrefColor ? -1 : c;
}

std::string EagleIModel::TipTextForTile(int32_t t, int32_t a) {
  TrkAxs& axs = Trk(doc);
  std::string s = SlotText(doc, A_TRACKER, t, TRACKER_NAME);
  if (axs.IsTrkLocked(t)) s += " locked";
  if (axs.IsTrkOffsetActive(t, a)) s += " offset";
  if (axs.IsTrkBackward(t)) s += " backwards";
  const bool supervised = TrackerRow(doc, t).Blip() < 0;
  s += supervised ? " supervised" : " auto";
  if (axs.IsTrkZWT(t)) s += " ZWT";
  // The tracker's own shot gives the numbers shown.
  const int32_t ts = axs.GetTrkShot(t);
  const int32_t tf = ShotRow(doc, ts).Int(SHOT_START, first), tl = ShotRow(doc, ts).Int(SHOT_END, last);
  // lo and hi start just outside the range, so the first valid frame replaces both.
  int32_t count = 0, keys = 0, lo = tl + 1, hi = tf - 1;
  double fomA = 0, fomMax = 0, errA = 0, errMax = 0;
  for (int32_t f = tf; f <= tl; ++f) {
    Point p;
    double fom = 0;
    const uint32_t st = axs.GetTrkFrame(t, f, p, fom, false);
    if (!EagleIValid(st)) continue;
    ++count;
    lo = std::min(lo, f), hi = std::max(hi, f);
    if (EagleIValidKey(st)) ++keys;
    if (f == a) fomA = fom;
    fomMax = std::max(fomMax, fom);
    double e = 0;
    if (FrameError(t, f, e)) {
      if (f == a) errA = e;
      errMax = std::max(errMax, e);
    }
  }
  const int32_t base = ShotFirstFrameNumber(DocShotCacheTable(doc), ts);
  char buf[256];
  std::snprintf(buf, sizeof buf, "\rValid %d-%d (%d frames, %d keys)", lo + base, hi + base, count, keys);
  s += buf;
  if (supervised) {
    std::snprintf(buf, sizeof buf, "\rKey every %d, smooth over %d", TrkAttrInt(doc, t, TRACKER_AUTOKEY, 0),
                  TrkAttrInt(doc, t, TRACKER_MIX, 0));
    s += buf;
  }
  if (fomMax != 0) {
    std::snprintf(buf, sizeof buf, "\rFOM: %g this frame, %g max", fomA, fomMax);
    s += buf;
  }
  // The stored error is in half image widths, so w / 2 turns it into pixels like those of
  // FrameError.
  if (TrackerRow(doc, t).SolvedState()) {
    const double w = imgW > 0 ? imgW : ShotImageWidth(DocShotCacheTable(doc), shot);
    std::snprintf(buf, sizeof buf, "\rError: %.2f this frame, %.2f RMS, %.2f max", errA,
                  TrackerRow(doc, t).Error() * w * 0.5, errMax);
    s += buf;
  }
  return s;
}

// An unlocked tracker's tile is centred on the raw image position, a locked one's on the position
// with its offset. An invalid frame gives the image centre, so callers have to check the returned
// flags.
uint32_t EagleIModel::TileFrame(int32_t t, int32_t g, Point& pos) {
  TrkAxs& axs = Trk(doc);
  double fom = 0;
  const uint32_t st = axs.GetTrkFrame(t, g, pos, fom, !axs.IsTrkLocked(t));
  if (!EagleIValid(st)) pos = Point(0, 0);
  return st;
}

// False when the tile's box covers no pixel or the image size is not known.
bool EagleIModel::TileSource(int32_t t, int32_t g, const Point& pos, EagleITileSource& src) {
  const Point sz = Trk(doc).GetTrkSizeUV(t, g);
  src = TileSourceRect(pos.x, pos.y, sz.x, sz.y, imgW, imgH, hirez, ts.tw, ts.th);
  return !src.Empty();
}

EagleIMarks EagleIModel::TileMarks(int32_t t, int32_t g) {
  EagleIMarks m;
  TrkAxs& axs = Trk(doc);
  const Point sz = axs.GetTrkSizeUV(t, g);
  if (sz.x <= 0 || sz.y <= 0) return m;
  const int32_t hw = ts.tw / 2, hh = ts.th / 2;
  const bool locked = axs.IsTrkLocked(t);
  if (!locked && axs.HasTrkOffset(t) && axs.IsTrkOffsetActive(t, g)) {
    const Point o = axs.GetTrkOffset(t, g);
    // The tile centre is the tracked position and half a tile is one tracker half size. With a
    // tile of 96, a half size of 0.05 and an offset of 0.025, the mark sits at 48 * 0.5 + 48 = 72.
    // Marks outside the tile are left out.
    m.offX = Rint(hw * o.x / sz.x + hw), m.offY = Rint(hh * o.y / sz.y + hh);
    m.offset = m.offX >= 0 && m.offX < ts.tw && m.offY >= 0 && m.offY < ts.th;
    m.offsetKey = axs.FindTrkOffsetKey(t, g) >= 0;
  }
  const int32_t type = axs.GetTrkType(t);
  Point raw;
  double fom = 0;
  // Refinement reads the frame: only from the cache, so that painting never waits.
  if (type != TRK_TYPE_MATCH && type != TRK_TYPE_PLANAR && EagleIValid(axs.GetTrkFrame(t, g, raw, fom, true)) &&
      FrameCached(g)) {
    // The refinement works on a copy, so the stored track stays as it is and only the difference
    // is shown.
    Point r = raw;
    const bool ok = tasks.RefineAt(axs, t, g, 3, r, fom);
    if (ok) {
      m.refX = Rint(hw * (r.x - raw.x) / sz.x + hw), m.refY = Rint(hh * (r.y - raw.y) / sz.y + hh);
      m.refined = m.refX >= 0 && m.refX < ts.tw && m.refY >= 0 && m.refY < ts.th;
    }
  }
  return m;
}

bool EagleIModel::FrameCached(int32_t g) {
  ShotCacheRef c = DocShotCacheTable(doc).At(shot);
  if (!c || !c->fetcher) return false;
  FetchRequest r;
  ShotFrameRequest(*c, g, EARLY_STAGE, LateStageActive(), r);
  return c->fetcher->Cache().Has(r);
}

// Cuts the source rectangle out of the frame and applies the tracker's brightness and gain. False
// without a source or a frame.
bool EagleIModel::MakeTileBitmap(int32_t t, int32_t g, const EagleITileSource& src, EagleIBitmap& out) {
  if (src.Empty()) return false;
  Rgba16Image* img = GetShotTrackingImage(DocShotCacheTable(doc), shot, g, src.left, src.top, src.right, src.bottom,
                                          imgW, imgH, nullptr, hirez, ShotRow(doc, shot).Int(SHOT_SUPVFILT, 0));
  if (!img) return false;
  int32_t b = 0, k = 1;
  EagleILevels(TrackerRow(doc, t).Brightness(), TrackerRow(doc, t).Gain(), b, k);
  out.width = img->width, out.height = img->height;
  out.bgra.assign(static_cast<size_t>(out.width) * out.height * 4, 255);
  for (int32_t y = 0; y < out.height; ++y) {
    const uint16_t* in = img->Pixel(0, y);
    uint8_t* o = &out.bgra[static_cast<size_t>(y) * out.width * 4];
    for (int32_t x = 0; x < out.width; ++x, in += 4, o += 4) {
      // The image holds red first and the bitmap blue first, so channels 0 and 2 change places;
      // alpha keeps the 255 it was filled with.
      o[0] = EagleILevel(in[2], b, k);
      o[1] = EagleILevel(in[1], b, k);
      o[2] = EagleILevel(in[0], b, k);
    }
  }
  FreeRgba16Image(img);
  return out.width > 0 && out.height > 0;
}

bool EagleIModel::MakePlanarTileBitmap(int32_t t, int32_t g, EagleIBitmap& out) {
  out = EagleIBitmap();
  if (ts.tw <= 0 || ts.th <= 0) return false;
  return TrkPlanarTile(doc, t, g, ts.tw, ts.th, out);
}

// ---- prefetch ----

bool EagleIPrefetchQueue::Start(ThreadFactory* factory) {
  // A second start keeps the running thread. closing_ has to be cleared before the thread exists,
  // or the first fetch would be dropped as if closing.
  if (thread_) return true;
  closing_ = false;
  ThreadFactory& f = factory ? *factory : CurrentThreadFactory();
  thread_ = f.Create(&EagleIPrefetch, this);
  return thread_ != nullptr;
}

// A slot holds a frame number, -1 when free or -2 to stop the worker. True means the frame is
// waiting, whether put there now or before; false means it was negative, the queue is closing or
// every slot is taken, and the caller may ask again later.
bool EagleIPrefetchQueue::Request(int32_t frame) {
  if (frame < 0 || closing_) return false;
  bool filled = false;
  {
    std::lock_guard<std::mutex> l(lock_);
    for (int32_t& s : slots_)
      if (s == frame) return true;  // already asked for
    for (int32_t& s : slots_)
      if (s == -1) {
        s = frame;
        filled = true;
        break;
      }
  }
  // One release for each slot filled, outside the lock, so the woken worker does not run straight
  // into it.
  if (filled) request_.Release();
  return filled;
}

// Drops the waiting frames by overwriting every slot with -2, wakes the worker, waits for its
// answer and joins it. A fetch already under way runs to its end first. closing_ stays true, so
// requests are refused until the next Start.
void EagleIPrefetchQueue::Stop() {
  if (!thread_) return;
  closing_ = true;
  {
    std::lock_guard<std::mutex> l(lock_);
    for (int32_t& s : slots_) s = -2;
  }
  request_.Release();
  stopped_.Acquire();
  thread_->Join();
  thread_.reset();
  std::lock_guard<std::mutex> l(lock_);
  // The worker clears only the one stop mark it saw; the others would end the next thread at once.
  for (int32_t& s : slots_) s = -1;
}

// The worker takes one slot for each wake-up, in slot order rather than order of asking. The slot
// is freed before the fetch, and the fetch runs without the lock, so requests go on meanwhile,
// even for the same frame.
void EagleIPrefetch(void* arg) {
  auto* q = static_cast<EagleIPrefetchQueue*>(arg);
  for (;;) {
    q->request_.Acquire();
    int32_t frame = -1;
    bool stop = false;
    {
      std::lock_guard<std::mutex> l(q->lock_);
      for (int32_t& s : q->slots_) {
        if (s == -2) {
          s = -1;
          stop = true;
          break;
        }
        if (s >= 0) {
          frame = s;
          s = -1;
          break;
        }
      }
    }
    if (stop) {
      q->stopped_.Release();
      return;
    }
    // A wake-up can find no frame: the releases of requests that Stop threw away are still counted
    // when the queue starts again.
    if (frame < 0) continue;
    bool got = false;
    try {
      got = q->fetch_(q->ctx_, frame);
    } catch (...) {
      ReportThreadException("tile prefetch");
    }
    if (!got || q->closing_) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // closing_ may have changed during the pause, so it is read again before the owner is told.
    if (!q->closing_) q->notify_(q->ctx_);
  }
}

bool EagleIFetchShotFrame(SceneDoc& doc, int32_t shot, int32_t frame) {
  ShotCacheRef c = DocShotCacheTable(doc).At(shot);
  if (!c) return false;
  ImgBuffer* img = FetchShotFrame(*c, frame);
  if (!img) return false;
  // A placeholder buffer stands for a frame that could not be had, so it counts as a failure; its
  // use is given up all the same.
  const bool ok = dynamic_cast<EmptyImgBuffer*>(img) == nullptr;
  img->Release();
  return ok;
}

// ---- editing ----

namespace {

// The part of a wheel notch not yet used, shared by every instance.
int32_t g_wheelRest = 0;

// Keys t at n at p (offset-applied position), tracks that frame and re-tracks the mix zone.
void KeyAndTrack(TrkAxs& axs, int32_t t, int32_t n, const Point& p) {
  axs.SetTrkKey(t, n, p, false);
  TrackTrkFrame(axs, t, n, nullptr, nullptr);
  RetrackMixZone(axs, t, n, KeyFollowUpOf(axs.doc));
}

}  // namespace

bool& EagleIKillMenuGhost() {
  static bool flag = false;
  return flag;
}

// Turns wheel movement into whole notches of 120 and keeps the rest with its sign. Three movements
// of 50 give 0, 0 and 1, leaving 30.
int32_t EagleIWheelSteps(int32_t delta) {
  const int32_t total = delta + g_wheelRest;
  const int32_t steps = total / 120;
  g_wheelRest = total - steps * 120;
  return steps;
}

void ResetEagleIWheel() { g_wheelRest = 0; }

int32_t EagleIEdit::HitLabel(int32_t inX, int32_t inY, const EagleILabels& L) const {
  // HitTest measures over the whole pitch, so a point beyond the tile width lies in the gutter,
  // which opens and closes the expansion.
  if (inX > m.ts.tw) return EAGLEI_LABEL_EXPAND;
  static const int32_t kOrder[3][2] = {{0, EAGLEI_LABEL_FRAME}, {1, EAGLEI_LABEL_STROBE}, {2, EAGLEI_LABEL_NAME}};
  for (const auto& o : kOrder) {
    const int32_t i = o[0];
    if (inX >= L.l[i] && inX < L.r[i] && inY >= L.t[i] && inY < L.b[i]) return o[1];
  }
  return EAGLEI_LABEL_NONE;
}

// Tests the mark at the place TileMarks computes for it, within 3 pixels (6 when scaled) of one of
// its four arms. The arms run from b to 2b away from the centre, so the very centre, 4 pixels from
// the nearest arm, does not hit.
bool EagleIEdit::HitOffsetMark(int32_t tr, int32_t fr, int32_t inX, int32_t inY) {
  TrkAxs& axs = Trk(m.doc);
  if (!axs.HasTrkOffset(tr) || !axs.IsTrkOffsetActive(tr, fr)) return false;
  const Point sz = axs.GetTrkSizeUV(tr, fr), o = axs.GetTrkOffset(tr, fr);
  if (sz.x <= 0 || sz.y <= 0) return false;
  const int32_t hw = m.ts.tw / 2, hh = m.ts.th / 2;
  const int32_t O = Rint(hw * o.x / sz.x + hw), P = Rint(hh * o.y / sz.y + hh);
  if (O < 0 || O >= m.ts.tw || P < 0 || P >= m.ts.th) return false;
  const int32_t b = 4 << m.s;
  const double r = 3 << m.s;  // the pick distance of a segment
  const int32_t arms[4][4] = {{O + 2 * b, P, O + b, P}, {O - 2 * b, P, O - b, P}, {O, P + 2 * b, O, P + b},
                              {O, P - 2 * b, O, P - b}};
  for (const auto& a : arms)
    if (SegmentDistance(inX, inY, a[0], a[1], a[2], a[3]) <= r) return true;
  return false;
}

// True only when a drag has begun. Alt scrubs frames from anywhere; otherwise the labels come
// before the lock test, so they work on locked trackers too, and the offset mark comes before the
// tracker itself.
bool EagleIEdit::LeftPress(EagleIHost& host, int32_t keys, int32_t x, int32_t y, const EagleILabels& labels) {
  SceneDoc& doc = m.doc;
  if (keys & EIK_ALT) return BeginFrameScrub(x);
  m.RebuildRows();
  int32_t tr = -1, fr = -1, ix = 0, iy = 0;
  if (!m.HitTile(x, y, tr, fr, &ix, &iy)) return false;
  TrkAxs& axs = Trk(doc);
  switch (HitLabel(ix, iy, labels)) {
    case EAGLEI_LABEL_FRAME:
      SetCurrentFrame(doc, fr);
      host.RedrawAll();
      return false;
    case EAGLEI_LABEL_NAME:
      doc.BeginUndo();
      if (keys & EIK_SHIFT) {
        m.SelectRowTracker(tr, false);
        doc.AcceptUndo("Unselect tracker");
      } else {
        axs.ClearTrkSelection();
        m.SelectRowTracker(tr, true);
        doc.AcceptUndo("Select tracker");
        // With one tracker selected the rows and perhaps the layout change, so the old scroll
        // position no longer fits.
        m.set.yOffset = 0;
      }
      UiState(doc).flash_list = {tr};
      host.FlashViews();
      host.RedrawAll();
      return false;
    case EAGLEI_LABEL_STROBE:
      m.SetStrobe(tr, fr, m.Strobe(tr, fr) == 0 ? 1 : 0);
      host.RedrawAll();
      return false;
    case EAGLEI_LABEL_EXPAND:
      ExpansionToggle(host, tr, fr);
      return false;
    default:
      break;
  }
  if (mode != EAGLEI_IDLE || axs.IsTrkLocked(tr)) return false;
  x0 = x, y0 = y;
  if (HitOffsetMark(tr, fr, ix, iy)) {
    mode = EAGLEI_DRAG_OFFSET;
    t = tr, f = fr;
    // Each move computes the offset from this value rather than adding to the last one.
    pressOffset = axs.GetTrkOffset(tr, fr);
    doc.BeginUndo();
    return true;
  }
  return BeginTrackerDrag(host, tr, fr, x, y, (keys & EIK_SHIFT) != 0);
}

bool EagleIEdit::BeginTrackerDrag(EagleIHost& host, int32_t tr, int32_t fr, int32_t x, int32_t y, bool shift) {
  SceneDoc& doc = m.doc;
  TrkAxs& axs = Trk(doc);
  // Only one undo step can be open, so the drag is refused while the document holds another.
  if (mode != EAGLEI_IDLE || doc.holding || axs.IsTrkLocked(tr)) return false;
  Point s;
  double fom = 0;
  if (!EagleIValid(axs.GetTrkFrame(tr, fr, s, fom, false)) && !PredictTrkPos(axs, tr, fr, s))
    return false;  // neither tracked nor predictable: no drag
  // Shift keeps the final point and moves the tracked point under it; without an active offset it
  // makes no difference.
  mode = shift && axs.IsTrkOffsetActive(tr, fr) ? EAGLEI_DRAG_OFFSET_POINT : EAGLEI_DRAG_TRACKER;
  t = tr, f = fr, x0 = x, y0 = y;
  start = s;
  const Point sz = axs.GetTrkSizeUV(tr, fr);
  // Image units for one tile pixel: half a tile is one tracker half size.
  kx = sz.x / (m.ts.tw / 2), ky = sz.y / (m.ts.th / 2);
  au = av = 0, speed = 1.0;
  doc.BeginUndo();
  axs.SetTrkEnabled(tr, fr, true);
  // The mark comes after the enabling and before the key, so each move can take back the key and
  // its tracking while the tracker stays enabled.
  doc.MarkSubUndo();
  KeyAndTrack(axs, tr, fr, start);
  host.RedrawAll();
  return true;
}

void EagleIEdit::Move(EagleIHost& host, int32_t keys, int32_t x, int32_t y) {
  SceneDoc& doc = m.doc;
  TrkAxs& axs = Trk(doc);
  if (mode == EAGLEI_DRAG_TRACKER || mode == EAGLEI_DRAG_OFFSET_POINT) {
    if (!doc.holding) return;
    // Back to the state at the press, so the keys and tracking of earlier moves do not pile up.
    doc.RollbackSubUndo();
    Point D;
    if (mode == EAGLEI_DRAG_OFFSET_POINT) {
      // The final point before this move's change, which the offset drag has to hold fixed.
      D = axs.GetTrkPos(t, f, false);
      CarryTrkOffset(axs, t, f);
    }
    const double du = (x - x0) * kx, dv = (y - y0) * ky;
    const double sp = (keys & EIK_CONTROL) ? 0.05 : 1.0;
    if (sp != speed) {
      // Control slows the drag to a twentieth. The distance so far is banked at the change so that
      // the point does not jump: going from 1 to 0.05 banks 0.95 du, and 0.95 du + 0.05 du is
      // still du.
      au += du * (speed - sp), av += dv * (speed - sp);
      speed = sp;
    }
    // The distances are taken above because this call can shift the start point x0, y0.
    host.WrapCursor(x, y, &x0, &y0);
    // The picture moves with the pointer and the tracker the other way, hence the minus: half a
    // tile to the right moves the tracker left by its half size.
    Point p(start.x - (au + du * speed), start.y - (av + dv * speed));
    const int32_t type = axs.GetTrkType(t);
    if (!(keys & EIK_ALT) && type != TRK_TYPE_MATCH && type != TRK_TYPE_PLANAR) {
      int32_t w = 0, h = 0;
      ShotImageSizeAt(DocShotCacheTable(doc), axs.GetTrkShot(t), w, h);
      // Refinement works on the image position, without the active offset.
      const Point off = axs.IsTrkOffsetActive(t, f) ? axs.GetTrkOffset(t, f) : Point(0, 0);
      Point r(p.x - off.x, p.y - off.y);
      double fom = 0;
      if (w > 0 && h > 0 && m.tasks.RefineAt(axs, t, f, 3, r, fom)) {
        r = Point(r.x + off.x, r.y + off.y);
        // Snaps only to a refined point within 2 pixels on each axis: the image spans 2 units, so
        // 4 / w is two pixels. Alt turns the snapping off.
        if (std::fabs(r.x - p.x) < 4.0 / w && std::fabs(r.y - p.y) < 4.0 / h) p = r;
      }
    }
    if (mode == EAGLEI_DRAG_OFFSET_POINT) {
      const Point o = axs.GetTrkOffset(t, f);
      // The tracked point is the final point less the offset, so with this offset and the key at D
      // it lands at p - o while the final point stays at D.
      axs.SetTrkOffset(t, f, Point(D.x - p.x + o.x, D.y - p.y + o.y));
      p = D;
    }
    KeyAndTrack(axs, t, f, p);
    host.RedrawAll();
  } else if (mode == EAGLEI_DRAG_OFFSET) {
    if (!doc.holding) return;
    // Abandoning and reopening the step puts the old offset back before the new one is set, so the
    // whole drag remains one undo step.
    doc.AbandonUndo();
    doc.BeginUndo();
    const Point sz = axs.GetTrkSizeUV(t, f);
    // The mark follows the pointer at a third of its speed: half a tile changes the offset by a
    // third of the tracker's half size.
    const Point o((x - x0) * sz.x / (m.ts.tw / 2) / 3 + pressOffset.x, (y - y0) * sz.y / (m.ts.th / 2) / 3 + pressOffset.y);
    axs.SetTrkOffset(t, f, o);
    host.WrapCursor(x, y, &x0, &y0);
    host.RedrawAll();
  } else if (mode == EAGLEI_PAN) {
    m.RebuildRows();
    if (m.kind == EAGLEI_ROW)
      m.set.xOffset = std::clamp(savedX + (x - x0), 0, m.MaxXOffset());
    else
      m.set.yOffset = std::clamp(savedY + (y0 - y), 0, m.MaxYOffset());
    host.RedrawView();
    host.WrapCursor(x, y, &x0, &y0);
  } else if (mode == EAGLEI_FRAME_SCRUB) {
    m.RebuildRows();
    // Four pixels make one frame, kept within the shot.
    SetCurrentFrame(doc, std::clamp(Rint((x - x0) * 0.25) + scrubStart, m.first, m.last));
    host.RedrawAll();
    host.WrapCursor(x, y, &x0, nullptr);  // sideways only: the frame follows x
  } else if (mode == EAGLEI_DRAG_KNOB) {
    KnobMove(y);
    host.RedrawAll();
  }
}

const char* EagleIEdit::Release(EagleIHost& host) {
  // The label also tells which modes own an undo step; the others release without one and answer
  // null.
  const char* label = mode == EAGLEI_DRAG_TRACKER          ? "Move Tracker"
                      : mode == EAGLEI_DRAG_OFFSET_POINT ? "Drag tracker, not offset"
                      : mode == EAGLEI_DRAG_OFFSET       ? "Change Offset"
                                                         : nullptr;
  if (label && m.doc.holding) m.doc.AcceptUndo(label);
  if (label) host.RedrawAll();
  mode = EAGLEI_IDLE;
  return label;
}

void EagleIEdit::Cancel(EagleIHost& host) {
  switch (mode) {
    case EAGLEI_DRAG_TRACKER:
    case EAGLEI_DRAG_OFFSET_POINT:
    case EAGLEI_DRAG_OFFSET:
      // Abandoning the step undoes the whole drag, including the enabling and the key made at the
      // press.
      if (m.doc.holding) m.doc.AbandonUndo();
      host.RedrawAll();
      break;
    case EAGLEI_PAN:
      m.set.xOffset = savedX, m.set.yOffset = savedY;
      host.RedrawView();
      break;
    case EAGLEI_FRAME_SCRUB:
      SetCurrentFrame(m.doc, scrubStart);
      host.RedrawAll();
      break;
    case EAGLEI_DRAG_KNOB:
      // Passing true puts the scroll position back; false could send it to the top if no knob drag
      // were on.
      BarRightPress(true);
      host.RedrawAll();
      break;
    default:
      break;
  }
  mode = EAGLEI_IDLE;
}

// Removes the key at the tile's frame or sets one at the present position. A frame without a valid
// position gets no key, since there is nothing to place it on.
void EagleIEdit::KeyToggle(EagleIHost& host, int32_t x, int32_t y) {
  SceneDoc& doc = m.doc;
  m.RebuildRows();
  int32_t tr = -1, fr = -1;
  if (!m.HitTile(x, y, tr, fr) || doc.holding) return;
  TrkAxs& axs = Trk(doc);
  const int32_t k = axs.FindTrkKey(tr, fr);
  if (k >= 0) {
    doc.BeginUndo();
    axs.DelTrkKey(tr, k);
    // With the key gone, the frame is tracked again.
    TrackTrkFrame(axs, tr, fr, nullptr, nullptr);
    doc.AcceptUndo("Remove Key");
  } else {
    Point p;
    double fom = 0;
    if (EagleIValid(axs.GetTrkFrame(tr, fr, p, fom, false))) {
      doc.BeginUndo();
      KeyAndTrack(axs, tr, fr, p);
      doc.AcceptUndo("Set Key");
    }
  }
  host.RedrawAll();
}

// The last frame an expansion of fr can reach: the next key, or the last valid frame before a
// break or the shot's end. If the next frame is already invalid the answer is fr + 1, so the span
// is 0 only at the end or without a tracker.
int32_t EagleIEdit::SpanEnd(int32_t tr, int32_t fr) {
  if (tr < 0 || fr >= m.last) return fr;
  TrkAxs& axs = Trk(m.doc);
  int32_t g = fr;
  for (int32_t k = fr + 1; k <= m.last; ++k) {
    const uint32_t st = axs.GetTrkFlags(tr, k);
    if (EagleIValidKey(st)) return k;
    if (!EagleIValid(st)) return k == fr + 1 ? k : g;
    g = k;
  }
  return g;
}

void EagleIEdit::ExpansionToggle(EagleIHost& host, int32_t tr, int32_t fr) {
  // A mark is a signed byte and holds at most 127, so the animated length stops at 120.
  const int32_t n = std::min(SpanEnd(tr, fr) - fr, 120);
  const bool open = m.Expansion(tr, fr) != 0;
  for (int32_t i = 1; i <= 3; ++i) {
    // Three steps at a quarter, a half and three quarters of the span, backwards when closing,
    // before the final mark. A span of 20 opens through 5, 10 and 15.
    const double q = open ? 1 - 0.25 * i : 0.25 * i;
    m.SetExpansion(tr, fr, Rint(q * n));
    host.RedrawView();
    host.Pause(20);
  }
  m.SetExpansion(tr, fr, open ? 0 : kEagleIExpandAll);
  host.RedrawAll();
}

void EagleIEdit::RowExpansion(EagleIHost& host, int32_t tr, int32_t fr, bool open) {
  const int32_t e = SpanEnd(tr, fr);
  int32_t n = open ? std::min(e - fr, 120) : e - fr;
  if (!open && n < 4) n = 1;
  // A copy keeps the loops steady if a redraw rebuilds the model's rows. All rows follow the span
  // of the one tracker that was pointed at.
  const std::vector<int32_t> rows = m.rows;
  for (int32_t i = 1; i <= 3; ++i) {
    const int32_t k = open ? i : 4 - i;
    for (const int32_t r : rows) m.SetExpansion(r, fr, Rint(k * 0.25 * n));
    host.RedrawView();
    host.Pause(20);
  }
  for (const int32_t r : rows) m.SetExpansion(r, fr, open ? kEagleIExpandAll : 0);
}

void EagleIEdit::BeginPan(int32_t x, int32_t y) {
  mode = EAGLEI_PAN;
  x0 = x, y0 = y;
  savedX = m.set.xOffset, savedY = m.set.yOffset;
}

bool EagleIEdit::BeginFrameScrub(int32_t x) {
  if (mode != EAGLEI_IDLE) return false;
  mode = EAGLEI_FRAME_SCRUB;
  scrubStart = m.doc.currentFrame;
  x0 = x;
  return true;
}

// Puts a key on the projection of the solved point. The caller opens the undo step. False, with
// nothing changed, for a locked tracker or a point that does not project.
bool EagleIEdit::Exactify(int32_t tr, int32_t fr) {
  TrkAxs& axs = Trk(m.doc);
  if (tr < 0 || fr < 0 || axs.IsTrkLocked(tr)) return false;
  Point q;
  if (!axs.ProjectTrkSolved(tr, fr, q)) return false;  // behind the camera, or not solved
  axs.SetTrkEnabled(tr, fr, true);
  KeyAndTrack(axs, tr, fr, q);
  if (!axs.IsTrkZWT(tr)) return true;
  // A zero-weighted tracker's point follows its own track: repeat until it settles.
  Point prev = q;
  for (int32_t i = 0; i < 50; ++i) {
    Point r;
    if (!axs.ProjectTrkSolved(tr, fr, r)) continue;
    // Settled means a move under a millionth of an image unit; the limit of 50 rounds ends the
    // loop for a point that keeps moving.
    if (std::hypot(r.x - prev.x, r.y - prev.y) < 1e-6) break;
    KeyAndTrack(axs, tr, fr, r);
    prev = r;
  }
  return true;
}

// Finds the target from the point where the menu was opened, with the rows read afresh. A point
// past a tracker's last tile gives the tracker with fr = -1, so commands for a whole tracker still
// work there.
void EagleIEdit::MenuTarget(int32_t& tr, int32_t& fr) {
  m.RebuildRows();
  tr = fr = -1;
  int32_t col = 0;
  const int32_t row = m.HitTest(menuX, menuY, col);
  if (row < 0) return;
  tr = m.rows[static_cast<size_t>(row)];
  int32_t same = -1;
  if (!m.HitTile(menuX, menuY, same, fr)) fr = -1;
}

bool EagleIEdit::MenuState(EagleICmd c, bool& checked, bool& greyed) {
  checked = greyed = false;
  int32_t tr = -1, fr = -1;
  MenuTarget(tr, fr);
  TrkAxs& axs = Trk(m.doc);
  switch (c) {
    case EIC_SHOW_FOM: checked = m.set.showFom != 0; return true;
    case EIC_SHOW_ERR: checked = m.set.showErr != 0; return true;
    case EIC_BIGGER_TILES: checked = m.set.bigTiles != 0; return true;
    case EIC_FORCE_ROW: checked = m.set.forceRow != 0; return true;
    case EIC_MENU_GHOSTS: checked = EagleIKillMenuGhost(); return true;
    case EIC_SPOUSES:
    case EIC_LEFTS:
    case EIC_RIGHTS:
      // The stereo choices need a matched pair of shots.
      greyed = !IsMatchedStereoPair(m.doc, m.shot.load());
      checked = m.set.spouses == (c == EIC_SPOUSES ? 1 : c == EIC_LEFTS ? 2 : 3);
      return true;
    case EIC_STROBE_THIS: checked = tr >= 0 && fr >= 0 && m.Strobe(tr, fr) != 0; return true;
    case EIC_EXPAND_THIS: checked = tr >= 0 && fr >= 0 && m.Expansion(tr, fr) != 0; return true;
    case EIC_LOCKED: checked = tr >= 0 && axs.IsTrkLocked(tr); return true;
    case EIC_IS_ZWT: checked = tr >= 0 && axs.IsTrkZWT(tr); return true;
    default: return false;
  }
}

void EagleIEdit::DoCommand(EagleIHost& host, EagleICmd c) {
  SceneDoc& doc = m.doc;
  TrkAxs& axs = Trk(doc);
  int32_t tr = -1, fr = -1;
  MenuTarget(tr, fr);
  const std::vector<int32_t> rows = m.rows;
  // Runs the change as one named undo step, or not at all while another step is open.
  auto edit = [&](const char* label, const auto& fn) {
    if (doc.holding) return;
    doc.BeginUndo();
    fn();
    doc.AcceptUndo(label);
  };
  switch (c) {
    case EIC_HOME: m.set.yOffset = 0; break;
    case EIC_TO_END: m.set.yOffset = std::max(0, m.ContentRows() * m.ts.py - m.H); break;
    case EIC_SHOW_FOM: m.set.showFom = !m.set.showFom; break;
    case EIC_SHOW_ERR: m.set.showErr = !m.set.showErr; break;
    case EIC_SELECT_VALID: {
      // Away from a tile the current frame decides.
      const int32_t g = fr >= 0 ? fr : doc.currentFrame;
      edit("Select only valid", [&] {
        axs.ClearTrkSelection();
        for (const int32_t r : rows)
          if (EagleIValid(axs.GetTrkFlags(r, g))) m.SelectRowTracker(r, true);
      });
      break;
    }
    case EIC_SELECT_COLOR:
      if (tr < 0) break;
      edit("Select by color", [&] {
        // The colour is read first, before the selection changes.
        const int32_t colour = axs.GetTrkColor(tr);
        axs.ClearTrkSelection();
        for (const int32_t r : rows)
          if (axs.GetTrkColor(r) == colour) m.SelectRowTracker(r, true);
      });
      break;
    // Choosing the mode that is already on goes back to the plain selection.
    case EIC_SPOUSES: m.set.spouses = m.set.spouses == 1 ? 0 : 1; break;
    case EIC_LEFTS: m.set.spouses = m.set.spouses == 2 ? 0 : 2; break;
    case EIC_RIGHTS: m.set.spouses = m.set.spouses == 3 ? 0 : 3; break;
    case EIC_LOCKED:
      if (tr >= 0) edit("Toggle lock", [&] { SetTrkLocked(axs, tr, !axs.IsTrkLocked(tr)); });
      break;
    case EIC_LOCK_ALL:
    case EIC_UNLOCK_ALL:
      edit(c == EIC_LOCK_ALL ? "Lock all" : "Unlock all", [&] {
        for (const int32_t r : rows) SetTrkLocked(axs, r, c == EIC_LOCK_ALL);
      });
      break;
    case EIC_IS_ZWT:
      if (tr >= 0)
        edit("Toggle is ZWT", [&] { TrackerEdit(doc, tr).SetZwt(!TrkAttrInt(doc, tr, TRACKER_ISZWT, 0)); });
      break;
    case EIC_EXACTIFY:
      if (tr >= 0 && fr >= 0) edit("Set exact key", [&] { Exactify(tr, fr); });
      break;
    case EIC_GEN_AUTO:
      if (tr >= 0 && fr >= 0) edit("Generate autokeys", [&] { GenerateTrkAutoKeys(axs, tr); });
      break;
    case EIC_BIGGER_TILES:
      m.set.bigTiles = !m.set.bigTiles;
      // The pitch and the tiles across follow the size setting, so they are recomputed before the
      // redraw.
      m.ComputeTileSizes();
      break;
    case EIC_FORCE_ROW: m.set.forceRow = !m.set.forceRow; break;
    case EIC_MENU_GHOSTS:
      EagleIKillMenuGhost() = !EagleIKillMenuGhost();
      ++doc.suppress;
      SetPrefInt(PREF_menughost, EagleIKillMenuGhost() ? 1 : 0);
      --doc.suppress;
      break;
    default:
      // A command unknown here as well changes nothing, so the redraw is skipped.
      if (!MarkCommand(host, c, tr, fr, rows)) return;
  }
  host.RedrawAll();
}

// Handles the strobe and expansion marks, which are scratch data and open no undo step. False
// means the command is not one of these.
bool EagleIEdit::MarkCommand(EagleIHost& host, EagleICmd c, int32_t tr, int32_t fr, const std::vector<int32_t>& rows) {
  switch (c) {
    case EIC_STROBE_THIS:
      if (tr >= 0 && fr >= 0) m.SetStrobe(tr, fr, m.Strobe(tr, fr) == 0 ? 1 : 0);
      return true;
    case EIC_UNSTROBE_ALL:
      for (const int32_t r : rows) m.FillStrobe(r, 0);
      return true;
    case EIC_STROBE_ALL_FRAMES:
      if (tr >= 0) m.FillStrobe(tr, 1);
      return true;
    case EIC_UNSTROBE_ALL_FRAMES:
      if (tr >= 0) m.FillStrobe(tr, 0);
      return true;
    case EIC_STROBE_ALL_ON_FRAME:
    case EIC_UNSTROBE_ALL_ON_FRAME:
      if (fr >= 0)
        for (const int32_t r : rows) m.SetStrobe(r, fr, c == EIC_STROBE_ALL_ON_FRAME ? 1 : 0);
      return true;
    case EIC_EXPAND_THIS:
      if (tr >= 0 && fr >= 0) ExpansionToggle(host, tr, fr);
      return true;
    case EIC_CLOSE_ALL:
      for (const int32_t r : rows) m.FillExpansion(r, 0);
      return true;
    case EIC_EXPAND_ALL:
      for (const int32_t r : rows) m.FillExpansion(r, kEagleIExpandAll);
      return true;
    case EIC_EXPAND_ALL_FRAMES:
      if (tr >= 0) m.FillExpansion(tr, kEagleIExpandAll);
      return true;
    case EIC_CLOSE_ALL_FRAMES:
      if (tr >= 0) m.FillExpansion(tr, 0);
      return true;
    case EIC_EXPAND_ALL_ON_FRAME:
    case EIC_CLOSE_ALL_ON_FRAME:
      // fr is only set together with tr, so testing the frame is enough.
      if (fr >= 0) RowExpansion(host, tr, fr, c == EIC_EXPAND_ALL_ON_FRAME);
      return true;
    default: return false;
  }
}

// True when the press grabs the knob. The knob covers the visible share of the content: for a
// content of 1000, a height of 250 and an offset of 500 it runs from 125 to 188.5. A press above
// or below it pages instead.
bool EagleIEdit::BarPress(int32_t y) {
  m.RebuildRows();
  const int32_t T = ContentHeight(), H = m.H;
  if (T <= 0 || H <= 0) return false;
  const double top = static_cast<double>(m.set.yOffset) * H / T;
  const double bottom = static_cast<double>(m.set.yOffset + H) * H / T + 1;
  if (y < top) {
    // A page is one row less than the height, so a row stays in view.
    m.set.yOffset -= H - m.ts.py;
  } else if (y > bottom) {
    m.set.yOffset += H - m.ts.py;
  } else {
    mode = EAGLEI_DRAG_KNOB;
    savedY = m.set.yOffset, knobPressY = y;
    return true;
  }
  ClampY();
  return false;
}

void EagleIEdit::KnobMove(int32_t y) {
  m.RebuildRows();
  const int32_t T = ContentHeight(), H = std::max(1, m.H);
  // Measured from the press, not from the last move, so clamping at an end loses nothing. With the
  // content four times the height, 10 pixels of knob scroll 40.
  m.set.yOffset = Rint(static_cast<double>(y - knobPressY) * T / H) + savedY;
  ClampY();
}

void EagleIEdit::BarDoubleClick(int32_t y) {
  m.RebuildRows();
  const int32_t T = ContentHeight(), H = std::max(1, m.H);
  // Brings the place clicked to the middle of the view: with a content of 1000 and a height of
  // 250, a click at 125 gives 500 - 125 = 375.
  m.set.yOffset = Rint(static_cast<double>(T) / H * y - H * 0.5);
  ClampY();
}

// During a knob drag this takes the drag back; otherwise a real right press goes to the top, while
// a lost capture leaves the position alone.
void EagleIEdit::BarRightPress(bool captureLoss) {
  if (mode == EAGLEI_DRAG_KNOB) {
    m.set.yOffset = savedY;
    mode = EAGLEI_IDLE;
  } else if (!captureLoss) {
    m.set.yOffset = 0;
  }
}

void EagleIEdit::Wheel(EagleIHost& host, int32_t delta, int32_t x, bool shift) {
  // Taken once before the cases split, so a partial notch carries over between scrolling and
  // stepping frames.
  const int32_t steps = EagleIWheelSteps(delta);
  m.RebuildRows();
  // Shift, or the pointer over the scroll bar, scrolls the tiles; elsewhere the wheel steps
  // through frames.
  if (shift || x >= m.TileAreaWidth()) {
    if (m.kind == EAGLEI_ROW)
      m.set.xOffset = std::clamp(m.set.xOffset + steps * m.ts.px, 0, m.MaxXOffset());
    else
      m.set.yOffset = std::clamp(m.set.yOffset - steps * m.ts.py, 0, m.MaxYOffset());
    host.RedrawView();
    return;
  }
  SceneDoc& doc = m.doc;
  const int32_t s = doc.activeShot;
  // The range is that of the active shot, since the model's own range may belong to the other
  // eye's shot.
  const int32_t a = ShotRow(doc, s).Start(), b = ShotRow(doc, s).Int(SHOT_END, a);
  SetCurrentFrame(doc, std::clamp(doc.currentFrame + steps, a, b));
  host.RedrawAll();
}
