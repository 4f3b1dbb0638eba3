/*
 * Presents one tracker as a node of the channel tree and samples its tracking data into per-frame
 * curves for display. The constructor reads which optional data the tracker has, and those stored
 * answers later decide which channels exist, which report keys and which curves GetCurves fills.
 * GetCurves walks the frames once in ascending order with forward-moving cursors, then samples the
 * plain key lists. Solve errors come from ComputeTrkErrors, which also feeds the combined error
 * curve of an object. Edits made through the node generally go through FollowSelection, so they
 * reach the whole selection when this tracker is part of it.
 */
#include "channels/chtracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "channels/chtree.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"

namespace zv {

namespace {

// Static description of one channel; kInfo is indexed by channel number, so its row order must
// match the channel constants. A group is named by the index of its first channel: U. Search and
// V. Search both carry 3, the index of U. Search, and -1 means no group.
struct TrkChannelInfo {
  const char* name;
  const char* key;
  int32_t group;
  int32_t kind;
  int32_t color;
};

// The Z curve's key text follows the X and Y curves' pattern.
constexpr TrkChannelInfo kInfo[TKCH_COUNT] = {
    {"Enable", "trkena", -1, 0, 123},          {"U. Size", "trkusize", 1, 36, 302},
    {"V. Size", "trkvsize", 1, 36, 303},       {"U. Search", "trkusrch", 3, 35, 300},
    {"V. Search", "trkvsrch", 3, 35, 301},     {"U. Vel", "trkuvel", -1, 2, 124},
    {"V. Vel", "trkvvel", -1, 2, 125},         {"FOM", "trkfom", -1, 3, 126},
    {"U. Pos", "trkupos", 8, 1, 127},          {"V. Pos", "trkvpos", 8, 1, 128},
    {"Error", "trkerr", -1, 4, 129},           {"Weight", "trkwei", -1, 3, 209},
    {"Is Offset", "trkenoff", -1, 0, 299},     {"U. Offset", "trkuoff", 13, 32, 214},
    {"V. Offset", "trkvoff", 13, 32, 215},     {"X", "trkxpos", 15, 5, 130},
    {"Y", "trkypos", 15, 5, 131},              {"Z", "trkzpos", 15, 5, 132},
    {"Red Illum", "trkr", -1, 17, 333},        {"Green Illum", "trkg", -1, 17, 334},
    {"Blue Illum", "trkb", -1, 17, 335},       {"Hand Animated", "handanim", -1, 0, 343},
};

// Reads a transition list frame by frame in ascending frames, in a tracker's
// direction: forward, the state of the last transition at or before the
// frame; backward, of the first at or after it; off when there is none.
class TransitionCursor {
 public:
  // Example with transitions on at 10 and off at 20: forward, frame 15 is on and frame 25 is off;
  // backward, frame 15 takes the off at 20, frame 5 takes the on at 10, and frame 25 finds nothing
  // and is off.
  TransitionCursor(SceneDoc& doc, int32_t t, int32_t attr, bool backward) : backward_(backward) {
    keys_ = TrackerRow(doc, t).EnableKeys(attr, n_);
  }
  // The state at f (f ascending between calls); exact: a transition lies on f.
  bool At(int32_t f, bool& exact) {
    // The index moves forward only, which makes a whole sweep linear in frames plus keys. A call
    // with a smaller frame than the last one would not rewind and could return a later state.
    if (!backward_) {
      while (i_ < n_ && EnaFrame(keys_[i_]) <= f) ++i_;
      // Forward, i_ stands one past the last transition at or before f, hence the i_ - 1.
      // Backward, i_ is itself the first transition at or after f.
      exact = i_ > 0 && EnaFrame(keys_[i_ - 1]) == f;
      return i_ > 0 && EnaValue(keys_[i_ - 1]);
    }
    while (i_ < n_ && EnaFrame(keys_[i_]) < f) ++i_;
    exact = i_ < n_ && EnaFrame(keys_[i_]) == f;
    return i_ < n_ && EnaValue(keys_[i_]);
  }

 private:
  bool backward_;
  int32_t n_ = 0, i_ = 0;
  const int32_t* keys_ = nullptr;
};

// A key list read frame by frame in ascending frames: its value and whether
// a key lies on the frame.
class KeyCursor {
 public:
  // nc is the number of values per key: 2 for U/V pairs such as size or offset, 1 for single
  // values such as weight.
  KeyCursor(SceneDoc& doc, int32_t nc, int32_t t, int32_t attr) : curve_(&doc, nc, A_TRACKER, t, attr) {}
  bool KeyAt(int32_t f) {
    while (i_ < curve_.nkeys && curve_.keys[i_].frame < f) ++i_;
    return i_ < curve_.nkeys && curve_.keys[i_].frame == f;
  }
  GenKeyCurve& Curve() { return curve_; }

 private:
  GenKeyCurve curve_;
  int32_t i_ = 0;
};

Vector Mul(const Vector& p, const Transform& xf) { return p * xf; }

}  // namespace

// ---------------------------------------------------------------- error curves

void ComputeTrkErrors(SceneDoc& doc, int32_t t, int32_t first, int32_t last, ChannelCurve& curve) {
  // Sizing comes before the range checks, so a bad tracker, object or shot still yields a curve of
  // the requested length, with no values filled in.
  curve.Resize(first, last);
  if (t < 0 || t >= TableRows(doc, A_TRACKER)) return;
  TrkAxs& axs = Trk(doc);
  const int32_t o = axs.GetTrkObj(t);
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return;
  const int32_t shot = ObjectRow(doc, o).Shot();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return;
  const double aspect = ShotRow(doc, shot).Aspect(1.0);
  const double width = CurrentMap3DHooks().ShotImageWidth(doc, shot);
  for (int32_t f = first; f <= last; ++f) {
    const int32_t j = f - first;
    Point pos;
    double fom = 0;
    const uint32_t flags = axs.GetTrkFrame(t, f, pos, fom, false);
    // A frame gets an error only if it has both a valid tracked position and a solved world
    // position; a skipped frame keeps the state Resize gave it.
    if (!(flags & TRK_VALID)) continue;
    Vector w;
    if (!axs.GetTrkSolvedWorld(t, f, w)) continue;
    Map3DUV map(doc);
    int32_t cam = o;
    map.Prepare(Transform(), f, cam);
    double err = 0;
    // In a 360 image the error is the angle between the tracked and the solved direction, scaled
    // so that a full turn equals the image width. With a width of 3600, an angle of 1 degree
    // counts as 10 pixels. Measuring the angle avoids a false jump at the seam of the image.
    if (map.Is360()) {
      const Vector a = Equirect360Direction(pos.x, pos.y);
      Vector b = map.WorldToCam(w);
      const double len = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
      // A solved point exactly at the camera has no direction, and normalizing it would divide by
      // zero.
      if (len <= 0) continue;
      b = Vector(b.x / len, b.y / len, b.z / len);
      // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
      // return NaN.
      const double d = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0);
      err = std::acos(d) / (2 * std::numbers::pi) * map.Width360();
    } else {
      Point p;
      if (!map.ProjectNdc(w, p)) continue;
      // Image coordinates span 2 units across the width, so half the difference times the width
      // gives pixels. Dividing the vertical part by the aspect puts it on the same scale. With
      // width 1920 and aspect 16:9, a difference of 0.01 is 9.6 pixels in u and 5.4 in v, together
      // about 11.0.
      const double du = (pos.x - p.x) / 2 * width;
      const double dv = (pos.y - p.y) / aspect / 2 * width;
      err = std::sqrt(du * du + dv * dv);
    }
    curve.values[j] = static_cast<float>(err);
    curve.codes[j] = kCurveValue;
  }
}

void ChannelContext::FillTrkErrorCurve(int32_t tracker, int32_t first, int32_t last, ChannelCurve& curve) {
  ComputeTrkErrors(*doc, tracker, first, last, curve);
}

// Combines the errors of an object's solved trackers per frame: mode 1 takes the largest, other
// modes the root mean square. Errors of 3 and 4 pixels on a frame give 4 in mode 1, otherwise
// sqrt((9 + 16) / 2), about 3.54.
void ChannelContext::FillErrorCurve(int32_t object, int32_t first, int32_t last, bool selOnly, int32_t mode,
                                    ChannelCurve& curve) {
  curve.Resize(first, last);
  const int32_t m = curve.Count();
  if (m == 0) return;
  std::vector<int32_t> list;
  int32_t o = object;
  SortTrkList(*doc, list, o, TrackerListOrder(-1), selOnly ? 1 : 0);
  std::vector<double> acc(static_cast<size_t>(m), 0.0);
  std::vector<int32_t> cnt(static_cast<size_t>(m), 0);
  const int32_t nt = TableRows(*doc, A_TRACKER);
  // One scratch curve serves all trackers. ComputeTrkErrors resizes it on each call, and the loop
  // relies on that leaving no codes from the previous tracker.
  ChannelCurve one;
  for (int32_t t : list) {
    if (t < 0 || t >= nt || TrackerRow(*doc, t).SolvedState() == 0) continue;
    ComputeTrkErrors(*doc, t, first, last, one);
    for (int32_t j = 0; j < m; ++j) {
      if (one.codes[j] == kCurveNone) continue;
      const double e = one.values[j];
      const size_t k = static_cast<size_t>(j);
      // The accumulator holds a running maximum in mode 1 and a sum of squares otherwise, so the
      // final loop must branch on the same mode.
      acc[k] = mode == 1 ? std::max(acc[k], e) : acc[k] + e * e;
      ++cnt[k];
    }
  }
  for (int32_t j = 0; j < m; ++j) {
    const size_t k = static_cast<size_t>(j);
    // Frames on which no tracker had an error stay without a value, which also avoids a division
    // by zero.
    if (!cnt[k]) continue;
    curve.values[j] = static_cast<float>(mode == 1 ? acc[k] : std::sqrt(acc[k] / cnt[k]));
    curve.codes[j] = kCurveValue;
  }
}

// ---------------------------------------------------------------- node

ChannelTracker::ChannelTracker(ChannelContext* ctx, int32_t tracker, int32_t object)
    : ChannelNode(ctx), tracker(tracker), object(object) {
  SceneDoc& doc = *document;
  TrkAxs& axs = Axs();
  // These fields are a snapshot taken when the node is made. Later edits, such as adding the first
  // size key, do not change them, so a node must be remade to show a different set of channels.
  solved = TrackerRow(doc, tracker).SolvedState();
  const bool camera = ObjectRow(doc, object).Parent() == object;
  // World curves are kept for solve state 2, and for other solved trackers on an object that is
  // not its own parent. An ordinary solved tracker on a camera object gets none, as its point does
  // not move.
  worldVaries = solved == 2 || (solved != 0 && !camera);
  hasOffset = axs.HasTrkOffset(tracker);
  const TrackerRow r(doc, tracker);
  // A single weight key still counts as varying if the weight at frame 0 differs from 1, so a
  // constant weight of 0.5 is shown while the plain default is hidden.
  weightVaries = r.WeightKeyCount() > 1 || axs.GetTrkWeight(tracker, 0) != 1.0;
  sizeKeyed = r.SizeKeyCount() > 0;
  searchKeyed = r.SearchKeyCount() > 0;
  illuminated = axs.IsTrkIlluminated(tracker);
}

TrkAxs& ChannelTracker::Axs() { return Trk(*document); }
bool ChannelTracker::OnActiveObject() { return object == document->activeObject; }

// Applies an edit to the whole selection if this tracker belongs to it on the active object.
// Otherwise this tracker becomes the sole selection and alone receives the edit.
template <typename F>
void ChannelTracker::FollowSelection(F f) {
  TrkAxs& axs = Axs();
  if (OnActiveObject() && axs.IsTrkSelected(tracker)) {
    const int32_t n = axs.NSelected();
    // The selected trackers are copied out first, so an edit that disturbs the selection cannot
    // shift the NthSelected indices during the walk.
    std::vector<int32_t> sel;
    for (int32_t i = 0; i < n; ++i) sel.push_back(axs.NthSelected(i));
    for (int32_t t : sel) f(t);
    return;
  }
  axs.ClearTrkSelection();
  axs.SetTrkSelected(tracker, true);
  f(tracker);
}

void ChannelTracker::GetName(Str& out) { out.Assign(TrackerRow(*document, tracker).Name().c_str()); }

// A null text leaves the name alone, yet the call still returns 1.
int32_t ChannelTracker::SetName(const char* text) {
  if (text) TrackerEdit(*document, tracker).SetName(text);
  return 1;
}

// Builds a short bracketed summary, or an empty string if nothing applies. A planar tracker with
// flag bit 0 set, a zero-distance link within its own object and axis locks 5 reads "[3lxz]" with
// Z up and "[3lxy]" with Y up.
void ChannelTracker::GetTags(Str& out) {
  SceneDoc& doc = *document;
  Str tags;
  if (TrackerRow(doc, tracker).Planar())
    tags.Append((TrackerRow(doc, tracker).PlanarFlags() & 1) ? "3" : "2");
  const int32_t link = TrackerRow(doc, tracker).Link();
  if (link >= 0) {
    const int32_t own = TrackerRow(doc, tracker).Obj();
    // A link past the end of the table gets -2 as its object, which an ordinary object index
    // cannot equal, so it is tagged "i" like a link to another object.
    const int32_t other = link < TableRows(doc, A_TRACKER) ? TrackerRow(doc, link).Int(TRACKER_OBJ, -2) : -2;
    const double dist =
        TrackerRow(doc, tracker).LinkDistance();
    if (other == own)
      tags.Append(dist != 0.0 ? "d" : "l");
    else
      tags.Append("i");
  }
  const int32_t ax = TrackerRow(doc, tracker).AxisLocks();
  // A mode outside 0..2 (from a file) reads as Z up.
  const int32_t axes = SceneRow(doc).Int(SCENE_AXES, 0);
  // Lock bits 2 and 4 keep their meaning in the stored axes; only the letters swap when the user
  // works with Y up.
  const bool yUp = axes == 1 || axes == 2;
  if (ax & 1) tags.Append("x");
  if (ax & 2) tags.Append(yUp ? "z" : "y");
  if (ax & 4) tags.Append(yUp ? "y" : "z");
  if (TrackerRow(doc, tracker).WantFar())
    tags.Append("F");
  else if (TrackerRow(doc, tracker).GotFar())
    tags.Append("f");
  if (TrackerRow(doc, tracker).Zwt()) tags.Append("0");
  if (ax & 0x10) tags.Append("p");
  out.Clear();
  if (tags.Len() == 0) return;
  out.AppendChar('[');
  out.AppendStr(tags);
  out.AppendChar(']');
}

int32_t ChannelTracker::Delete() {
  // Deleting a selected tracker removes the entire selection; an unselected one is deleted by its
  // own row and the selection is not consulted.
  if (OnActiveObject() && Axs().IsTrkSelected(tracker))
    DeleteTrackers(*document);
  else
    DeleteTrackers(*document, &tracker, 1);
  return 1;
}

// The two masks differ only in bit 0x2, which is set for trackers of the active object.
int32_t ChannelTracker::Flags() { return OnActiveObject() ? 0x1005F : 0x1005D; }
int32_t ChannelTracker::GetColor() { return Axs().GetTrkColor(tracker); }

void ChannelTracker::SetColor(int32_t color) {
  FollowSelection([&](int32_t t) { Axs().SetTrkColor(t, color); });
}

bool ChannelTracker::IsSelected() { return OnActiveObject() && Axs().IsTrkSelected(tracker); }

// Selection exists only on the active object, so elsewhere this does nothing. Without add the old
// selection is cleared first, which means Select(false, false) leaves nothing selected.
void ChannelTracker::Select(bool on, bool add) {
  if (!OnActiveObject()) return;
  TrkAxs& axs = Axs();
  if (!add) axs.ClearTrkSelection();
  axs.SetTrkSelected(tracker, on);
}

bool ChannelTracker::IsEnabledAt(int32_t frame) { return IsFrameInRange(frame) && Axs().IsTrkEnabled(tracker, frame); }

void ChannelTracker::SetEnabledAt(int32_t frame, bool on) {
  if (!IsFrameInRange(frame)) return;
  FollowSelection([&](int32_t t) { Axs().SetTrkEnabled(t, frame, on); });
}

bool ChannelTracker::IsShown() { return TrackerRow(*document, tracker).Int(TRACKER_SHOWN, 0) != 0; }

void ChannelTracker::SetShown(bool on) {
  FollowSelection([&](int32_t t) { TrackerEdit(*document, t).SetShown(on); });
}

bool ChannelTracker::IsLocked() { return TrackerRow(*document, tracker).Locked(); }

void ChannelTracker::SetLocked(bool on) {
  FollowSelection([&](int32_t t) { SetTrkLocked(Axs(), t, on); });
}

// The attribute output is left untouched, as the address names a whole tracker row.
bool ChannelTracker::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kChanCodeNone;
  *table = A_TRACKER;
  *row = tracker;
  return true;
}

// The count must agree with the numbering in MakeChild: one child if either crosshair exists, then
// one for a planar tracker, or two if its flag bit 0 is set.
int32_t ChannelTracker::SubNodeCount() {
  TrkAxs& axs = Axs();
  int32_t n = (axs.HasTrkCrosshair(0, tracker) || axs.HasTrkCrosshair(1, tracker)) ? 1 : 0;
  if (TrackerRow(*document, tracker).Planar())
    n += 1 + ((TrackerRow(*document, tracker).PlanarFlags() & 1) ? 1 : 0);
  return n;
}

int32_t ChannelTracker::NumChildren() {
  const ChannelMakers& m = ChannelMakersOf(context);
  // Until the sub-node classes are installed the tracker lists no children.
  if (!m.crosshair || !m.corner || !m.pose) return 0;
  return SubNodeCount();
}

ChannelNode* ChannelTracker::MakeChild(int32_t i) {
  // NumChildren is 0 while a maker is null, so this test also guards the maker calls below.
  if (i < 0 || i >= NumChildren()) return nullptr;
  const ChannelMakers& m = ChannelMakersOf(context);
  TrkAxs& axs = Axs();
  const bool cross = axs.HasTrkCrosshair(0, tracker) || axs.HasTrkCrosshair(1, tracker);
  const int32_t own = TrackerRow(*document, tracker).Obj();
  const int32_t sh = ObjectRow(*document, own).Shot();
  // Without a crosshair the numbers shift by one: child 0 of a planar tracker then gives k = 1,
  // the corner node, and child 1 gives the pose node.
  const int32_t k = cross ? i : i + 1;  // 0 crosshair, 1 corner, 2 pose
  if (k == 0) return m.crosshair(context, tracker, sh);
  if (k == 1) return m.corner(context, tracker, sh);
  if (k == 2) return m.pose(context, tracker, sh);
  return nullptr;
}

int32_t ChannelTracker::GetTracker() { return tracker; }
int32_t ChannelTracker::NumChannels() { return TKCH_COUNT; }

void ChannelTracker::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < TKCH_COUNT ? kInfo[channel].name : "???");
}

// GetCurves allocates curves by these answers and later writes them under the same stored flags,
// so a condition changed here must be changed there too.
bool ChannelTracker::IsChannelPresent(int32_t channel) {
  switch (channel) {
    case TKCH_USIZE: case TKCH_VSIZE: return sizeKeyed;
    case TKCH_USEARCH: case TKCH_VSEARCH: return searchKeyed;
    case TKCH_ERROR: return solved != 0;
    case TKCH_WEIGHT: return weightVaries;
    case TKCH_ISOFFSET: case TKCH_UOFFSET: case TKCH_VOFFSET: return hasOffset;
    case TKCH_X: case TKCH_Y: case TKCH_Z: return worldVaries;
    case TKCH_RED: case TKCH_GREEN: case TKCH_BLUE: return illuminated;
    default: return true;
  }
}

int32_t ChannelTracker::ChannelGroup(int32_t channel) {
  return channel >= 0 && channel < TKCH_COUNT ? kInfo[channel].group : -1;
}

// With bit n standing for channel n, this sets bits 5, 6, 7, 10, 12, 13 and 14: both velocities,
// FOM, Error, Is Offset and both offsets.
int32_t ChannelTracker::DefaultDrawnMask() { return 0x74E0; }

int32_t ChannelTracker::ChannelKind(int32_t channel) {
  return channel >= 0 && channel < TKCH_COUNT ? kInfo[channel].kind : 0;
}
int32_t ChannelTracker::ChannelId(int32_t channel) { return ChannelIdBase(0, TKCH_COUNT, channel); }
int32_t ChannelTracker::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < TKCH_COUNT ? kInfo[channel].color : 0;
}

int32_t ChannelTracker::GetShot() {
  // The shot is looked up on first use and then kept for the life of the node.
  if (shot < 0) shot = ObjectRow(*document, object).Shot();
  return shot;
}

int32_t ChannelTracker::SummaryChannel() { return TKCH_ENABLE; }

// The tests run in order of priority, so the first match wins: flags 0x7 give 29 through bit 0x4
// although bits 0x3 are both set. Bit 0x1 alone gives -1, no status color.
int32_t ChannelTracker::FrameStatusColor(int32_t frame) {
  const uint32_t f = Axs().GetTrkFlags(tracker, frame);
  if (f & 0x10) return 31;
  if (f & 0x20) return 32;
  if (f & 0x4) return 29;
  if ((f & 0x3) == 0x3) return 30;
  if (f & 0x2) return 33;
  return -1;
}

int32_t ChannelTracker::TrackDirection() {
  // A blip tracker has no direction, whatever its backward setting, so this test comes first.
  if (TrackerRow(*document, tracker).Blip() >= 0) return 0;
  return TrackerRow(*document, tracker).Backward() ? -1 : 1;
}

// All bits but bit 0, which leaves out Enable.
int32_t ChannelTracker::DefaultIncludedMask() { return -2; }

void ChannelTracker::GroupName(int32_t channel, Str& out) {
  static const char* const kGroups[TKCH_COUNT] = {nullptr, "Size", "Size", "Search", "Search", nullptr,
                                                  nullptr, nullptr, "Image Pos", "Image Pos", nullptr, nullptr,
                                                  nullptr, "Offset", "Offset", "World Pos", "World Pos", "World Pos",
                                                  nullptr, nullptr, nullptr, nullptr};
  if (channel >= 0 && channel < TKCH_COUNT && kGroups[channel])
    out.Assign(kGroups[channel]);
  else
    ChannelName(channel, out);
}

// A key list shared by several channels is reported by the first of them only: U. Size answers for
// V. Size, U. Pos for V. Pos. X has keys only in solve state 2, the case in which GetCurves can
// mark position keys.
bool ChannelTracker::ChannelHasKeys(int32_t channel) {
  switch (channel) {
    case TKCH_ENABLE: case TKCH_UPOS: case TKCH_HANDANIM: return true;
    case TKCH_USIZE: return sizeKeyed;
    case TKCH_USEARCH: return searchKeyed;
    case TKCH_WEIGHT: return weightVaries;
    case TKCH_ISOFFSET: case TKCH_UOFFSET: return hasOffset;
    case TKCH_X: return solved == 2;
    case TKCH_RED: case TKCH_GREEN: case TKCH_BLUE: return illuminated;
    case TKCH_VSIZE: case TKCH_VSEARCH: case TKCH_UVEL: case TKCH_VVEL: case TKCH_FOM: case TKCH_VPOS:
    case TKCH_ERROR: case TKCH_VOFFSET: case TKCH_Y: case TKCH_Z:
      return false;
    default: return true;
  }
}

bool ChannelTracker::IsOnOffChannel(int32_t channel) { return channel == TKCH_ENABLE; }
bool ChannelTracker::IsOnAt(int32_t, int32_t frame) { return Axs().IsTrkEnabled(tracker, frame); }

// ---------------------------------------------------------------- sampling

int32_t ChannelTracker::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(TKCH_COUNT);
  // Cleared up front because the early returns below pass the list on before it is filled.
  for (int32_t c = 0; c < TKCH_COUNT; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  const int32_t sh = GetShot();
  if (sh < 0 || sh >= TableRows(doc, A_SHOT) || tracker < 0 || tracker >= TableRows(doc, A_TRACKER))
    return CompactCurves(out);
  for (int32_t c = 0; c < TKCH_COUNT; ++c)
    if (IsChannelPresent(c)) out[c] = NewCurve(c, kInfo[c].key);
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  // The request is cut to the shot's frames: 0 to 100 on a shot of 20 to 80 gives 20 to 80, or 61
  // samples. Without overlap the curves are still resized to the empty range before returning.
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last, sEnd);
  for (int32_t c = 0; c < TKCH_COUNT; ++c)
    if (out[c]) out[c]->Resize(f0, f1);
  if (f1 < f0) return CompactCurves(out);
  const int32_t m = f1 - f0 + 1;

  TrkAxs& axs = Axs();
  const bool bwd = TrackerRow(doc, tracker).Backward();
  const bool locked = TrackerRow(doc, tracker).Locked();
  Transform toUser;
  GetAxisXforms(doc, nullptr, &toUser, -1);

  // The error curve: the graph editor's cache for the active object, else
  // computed here.
  bool fillError = false;
  // Errors need a camera projection per frame, so a long range is computed only if the channel is
  // drawn. Ranges of up to 9 frames are filled regardless.
  if (out[TKCH_ERROR] && (m <= 9 || (context && IsDrawn(context->view, TKCH_ERROR)))) {
    if (OnActiveObject() && context)
      context->FillTrkErrorCurve(tracker, f0, f1, *out[TKCH_ERROR]);
    else
      fillError = true;
  }

  // The three cursors follow the tracker's direction, and each must be asked at most in ascending
  // frames, which the single loop below ensures.
  TransitionCursor ena(doc, tracker, TRACKER_ENA, bwd);
  TransitionCursor hand(doc, tracker, TRACKER_HANDANIM, bwd);
  TransitionCursor offOn(doc, tracker, TRACKER_HASOFF, bwd);
  std::unique_ptr<KeyCursor> offKeys;
  if (hasOffset) offKeys = std::make_unique<KeyCursor>(doc, 2, tracker, TRACKER_OFFSET);

  const TrackerRow trk(doc, tracker);
  const int32_t nh = trk.ListCount(TRACKER_HIST);
  const TrackerHist* hist = trk.HistRecords();
  const TrackerHist dflt = trk.HistDefault();

  // Raw rows of the curves made above (the loop runs once per frame of every tracker).
  struct Row {
    float* v = nullptr;
    uint8_t* c = nullptr;
  };
  // Absent channels keep null pointers here, so each optional write must stay behind the flag that
  // made its curve. The pointers are taken after Resize, which may move the storage.
  Row r[TKCH_COUNT];
  for (int32_t c = 0; c < TKCH_COUNT; ++c)
    if (out[c]) r[c] = Row{out[c]->values.Data(), out[c]->codes.Data()};
  double pu = 0, pv = 0;
  bool pvalid = false;
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t j = f - f0;
    // Offset.
    bool offExact = false;
    const bool active = hasOffset && offOn.At(f, offExact);
    double off[2] = {0, 0};
    if (hasOffset) {
      offKeys->Curve().Eval2(f, off);
      const uint8_t kc = offKeys->KeyAt(f) ? kCurveKey : kCurveValue;
      r[TKCH_ISOFFSET].v[j] = active ? 1.0f : 0.0f;
      r[TKCH_ISOFFSET].c[j] = offExact ? kCurveKey : kCurveValue;
      r[TKCH_UOFFSET].v[j] = static_cast<float>(off[0]);
      r[TKCH_VOFFSET].v[j] = static_cast<float>(off[1]);
      r[TKCH_UOFFSET].c[j] = r[TKCH_VOFFSET].c[j] = kc;
    }
    // Tracked frame.
    bool enaExact = false;
    const bool enabled = ena.At(f, enaExact);
    // Frames outside the stored history read the default record, so the rest of the loop needs no
    // bounds checks.
    const TrackerHist& h = (hist && f >= 0 && f < nh) ? hist[f] : dflt;
    uint32_t flags = h.flags;
    // For an unlocked tracker the enable list overrules the recorded flags: enabled frames gain
    // the enabled bit, while on disabled ones the whole word is replaced. A locked tracker keeps
    // its flags as recorded.
    if (!locked) flags = enabled ? (flags | TRK_ENABLED) : ((flags & TRK_VALID) ? TRK_VALID_DISABLED : 0u);
    const bool valid = (flags & TRK_VALID) != 0;
    double u = h.u, v = h.v;
    // The offset is added before velocities and positions are taken, so both follow the offset
    // point. Switching on an offset of 0.05 therefore appears as a velocity step of 0.05 on that
    // frame.
    if (active && valid) u += off[0], v += off[1];
    // Velocities.
    const bool both = valid && pvalid && f > f0;
    r[TKCH_UVEL].v[j] = static_cast<float>(u - pu);
    r[TKCH_VVEL].v[j] = static_cast<float>(v - pv);
    r[TKCH_UVEL].c[j] = r[TKCH_VVEL].c[j] = both ? kCurveValue : kCurveNone;
    // The previous position is replaced even on an invalid frame; pvalid then blocks the velocity
    // of the next frame, so a gap is never bridged.
    pu = u, pv = v, pvalid = valid;
    // Position and figure of merit.
    r[TKCH_UPOS].v[j] = static_cast<float>(u);
    r[TKCH_VPOS].v[j] = static_cast<float>(v);
    r[TKCH_UPOS].c[j] = r[TKCH_VPOS].c[j] = !valid ? kCurveNone : ((flags & TRK_KEY) ? kCurveKey : kCurveValue);
    r[TKCH_FOM].v[j] = h.fom;
    r[TKCH_FOM].c[j] = valid ? kCurveValue : kCurveNone;
    // Enable and hand animation.
    r[TKCH_ENABLE].v[j] = enabled ? 1.0f : 0.0f;
    r[TKCH_ENABLE].c[j] = enaExact ? kCurveKey : kCurveValue;
    bool handExact = false;
    const bool handOn = hand.At(f, handExact);
    r[TKCH_HANDANIM].v[j] = handOn ? 1.0f : 0.0f;
    r[TKCH_HANDANIM].c[j] = handExact ? kCurveKey : kCurveValue;
    // Solved 3-D position.
    if (worldVaries) {
      Vector w;
      uint8_t code = kCurveNone;
      // In state 2 the point has a path of its own, where flag 0 means no position and 2 a key.
      // Other solved trackers have positions but no keys.
      if (solved == 2) {
        const int32_t flag = axs.GetTrkIndPath(tracker, f, &w);
        if (flag != 0) code = flag == 2 ? kCurveKey : kCurveValue;
      } else if (axs.GetTrkSolvedWorld(tracker, f, w)) {
        code = kCurveValue;
      }
      if (code != kCurveNone) {
        // Solved positions are turned into the user's axis setting before storage, so the curves
        // agree with the axes the user sees.
        const Vector p = Mul(w, toUser);
        r[TKCH_X].v[j] = static_cast<float>(p.x);
        r[TKCH_Y].v[j] = static_cast<float>(p.y);
        r[TKCH_Z].v[j] = static_cast<float>(p.z);
      }
      r[TKCH_X].c[j] = r[TKCH_Y].c[j] = r[TKCH_Z].c[j] = code;
    }
  }
  if (fillError) ComputeTrkErrors(doc, tracker, f0, f1, *out[TKCH_ERROR]);

  // Key lists.
  auto sample = [&](int32_t channel, int32_t nc, int32_t attr, int32_t channel2) {
    // Both channels of a U/V list are filled from one key, so they share its key mark. A channel2
    // of -1 means a single-value list.
    KeyCursor k(doc, nc, tracker, attr);
    for (int32_t f = f0; f <= f1; ++f) {
      const int32_t j = f - f0;
      double val[2] = {0, 0};
      if (nc == 2)
        k.Curve().Eval2(f, val);
      else
        val[0] = k.Curve().Eval1(f);
      const uint8_t code = k.KeyAt(f) ? kCurveKey : kCurveValue;
      out[channel]->values[j] = static_cast<float>(val[0]);
      out[channel]->codes[j] = code;
      if (channel2 >= 0) {
        out[channel2]->values[j] = static_cast<float>(val[1]);
        out[channel2]->codes[j] = code;
      }
    }
  };
  if (sizeKeyed) sample(TKCH_USIZE, 2, TRACKER_SIZE, TKCH_VSIZE);
  if (searchKeyed) sample(TKCH_USEARCH, 2, TRACKER_XSRCH, TKCH_VSEARCH);
  if (weightVaries) sample(TKCH_WEIGHT, 1, TRACKER_WEIGHT, -1);
  if (illuminated)
    for (int32_t c = 0; c < 3; ++c) sample(TKCH_RED + c, 1, TRACKER_ILLUM + c, -1);
  // The illumination lists and the three color channels are each numbered consecutively, so one
  // offset c selects matching pairs.
  return CompactCurves(out);
}

}  // namespace zv
