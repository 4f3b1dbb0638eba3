/*
 * Supplies the upper levels of the channel tree, with nodes made when a parent is asked for a
 * child by index. The root turns an index into the stereo group, the active-trackers group or a
 * plain group, and a plain group maps its kind to a scene table and builds one node per row
 * through the maker table. The two tracker groups copy their list of tracker rows at construction,
 * and later calls index that copy. The active-trackers group also computes per-frame count curves
 * from the tracking history. The free functions at the end search a node's channels or children
 * and merge key frame lists.
 */
#include "channels/chtree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "channels/chitems.h"
#include "channels/chobject.h"
#include "channels/chphase.h"
#include "channels/chshot.h"
#include "channels/chstereo.h"
#include "channels/chtracker.h"
#include "channels/chtrksub.h"
#include "phases/phasenode.h"
#include "foundation/crash.h"
#include "phases/phaserows.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"

namespace zv {

namespace {
ChannelMakers DefaultMakers() {
  ChannelMakers m;
  m.object = &MakeChannelObject;
  m.shot = &MakeChannelShot;
  m.phase = &MakeChannelPhase;
  m.mesh = &MakeChannelMesh;
  m.light = &MakeChannelLight;
  m.stereo = &MakeStereoFork;
  m.crosshair = &MakeChannelCrosshair;
  m.corner = &MakeChannelCorner;
  m.pose = &MakeChannelPose;
  return m;
}
const ChannelMakers gMakers = DefaultMakers();

}  // namespace

// A context's own table replaces the library's as a whole. An entry left null in it is not filled
// from gMakers, so that group stays empty.
const ChannelMakers& ChannelMakersOf(const ChannelContext* ctx) {
  return ctx && ctx->makers ? *ctx->makers : gMakers;
}

// ---------------------------------------------------------------- root

ChannelRoot::ChannelRoot(ChannelContext* ctx)
    : ChannelNode(ctx), sortMode(ctx ? ctx->sortMode : -1), selectedOnly(ctx ? ctx->selectedOnly : 0) {}

void ChannelRoot::GetName(Str& out) { out.Assign("Scene"); }
int32_t ChannelRoot::Flags() { return CHF_GROUP; }
int32_t ChannelRoot::NumChildren() { return 7; }

// Outside the two special indices, i is passed on as the group kind, so the CHFORK_ constants must
// stay equal to the positions under the root. The result is null for stereo when no maker is set,
// and callers have to allow for that.
ChannelNode* ChannelRoot::MakeChild(int32_t i) {
  if (i == CHROOT_ACTTRACKERS) return new ActTrackerFork(context, sortMode, selectedOnly);
  if (i == CHROOT_STEREO) {
    if (!ChannelMakersOf(context).stereo) return nullptr;
    Tab<int32_t> left;
    const int32_t n = TableRows(*document, A_SHOT);
    // The second shot of a pair names another shot as its left one and fails the test, so a pair
    // gives one entry.
    for (int32_t s = 0; s < n; ++s)
      if (IsMatchedStereoPair(*document, s) && StereoLeftShot(*document, s) == s) left.Append(s);
    // The array belongs to this call and is gone once it returns, so a node that needs the list
    // later must hold its own copy.
    return ChannelMakersOf(context).stereo(context, left.Data(), left.Count());
  }
  return new ChannelFork(context, i);
}

// The root is open in any view, and requests to close it are ignored.
bool ChannelRoot::IsExpanded(int32_t) { return true; }
void ChannelRoot::SetExpanded(int32_t, bool) {}

// ---------------------------------------------------------------- groups

int32_t ChannelFork::Table() const {
  switch (kind) {
    case CHFORK_SHOTS: return A_SHOT;
    case CHFORK_OBJECTS: return A_OBJECT;
    case CHFORK_PHASES: return A_PHASE;
    case CHFORK_LIGHTS: return A_LITE;
    case CHFORK_MESHES: return A_MESH;
    default: return -1;
  }
}

void ChannelFork::GetName(Str& out) {
  switch (kind) {
    case CHFORK_SHOTS: out.Assign("Shots"); break;
    case CHFORK_OBJECTS: out.Assign("Cameras & Objects"); break;
    case CHFORK_PHASES: out.Assign("Phases"); break;
    case CHFORK_LIGHTS: out.Assign("Lights"); break;
    case CHFORK_MESHES: out.Assign("Meshes"); break;
    default: out.Assign("???"); break;
  }
}

int32_t ChannelFork::Flags() { return CHF_GROUP; }

// Writes the table alone. Code, row and attribute keep what the caller put there, so callers
// should preset them as FindChildByCode does.
bool ChannelFork::GetAddress(int32_t*, int32_t* table, int32_t*, int32_t*) {
  const int32_t t = Table();
  ZV_ASSERT_TEXT(t >= 0, "0");
  if (t < 0) return false;
  *table = t;
  return true;
}

// Reports zero rows when the kind's maker is null. MakeChild relies on this: its range test then
// fails before the null function pointer could be called.
int32_t ChannelFork::NumChildren() {
  const int32_t t = Table();
  if (t < 0) return 0;
  bool made = false;
  switch (kind) {
    case CHFORK_SHOTS: made = ChannelMakersOf(context).shot != nullptr; break;
    case CHFORK_OBJECTS: made = ChannelMakersOf(context).object != nullptr; break;
    case CHFORK_PHASES: made = ChannelMakersOf(context).phase != nullptr; break;
    case CHFORK_LIGHTS: made = ChannelMakersOf(context).light != nullptr; break;
    case CHFORK_MESHES: made = ChannelMakersOf(context).mesh != nullptr; break;
    default: break;
  }
  return made ? document->GetSafeCount(t) : 0;
}

ChannelNode* ChannelFork::MakeChild(int32_t i) {
  if (i < 0 || i >= NumChildren()) return nullptr;
  switch (kind) {
    case CHFORK_SHOTS: return ChannelMakersOf(context).shot(context, i, ShotCameraObject(*document, i));
    // An object that is its own parent is the one passed on as a camera.
    case CHFORK_OBJECTS: return ChannelMakersOf(context).object(context, i, ObjectRow(*document, i).Parent() == i);
    case CHFORK_PHASES: {
      std::vector<int32_t> params;
      // The parameter slots follow the row's first 256 attributes; a row of
      // a kind without a phase class still lists its animated ones.
      const int32_t np = std::max(0, document->GetSafeCount(A_PHASE, i) - 256);
      // The list holds slot numbers counted from 0, not attribute numbers. With 260 attributes np
      // is 4, attributes 256 to 259 are tested, and a list found at 258 is stored as 2. A row with
      // 256 or fewer gives an empty list.
      for (int32_t p = 0; p < np; ++p)
        if (document->GetSafeType(A_PHASE, i, 256 + p) == DT_LIS) params.push_back(p);
      // params lives until this call returns, so the pointer must not be kept by the new node.
      return ChannelMakersOf(context).phase(context, i, params.data(), static_cast<int32_t>(params.size()));
    }
    case CHFORK_LIGHTS: return ChannelMakersOf(context).light(context, i);
    case CHFORK_MESHES: return ChannelMakersOf(context).mesh(context, i);
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- tracker groups

int32_t FindTrackerInList(const Tab<int32_t>& list, int32_t tracker) {
  // Answers at once for a list where row numbers equal positions. It also decides between
  // duplicates: in {2, 1, 2} tracker 2 is found at position 2, not at 0.
  if (tracker >= 0 && tracker < list.Count() && list[tracker] == tracker) return tracker;
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list[i] == tracker) return i;
  return -1;
}

namespace {
// These four tables run in parallel and are indexed by channel 0 to 4. A channel added or moved
// must change in all of them, and in the literal 5 used by the methods below.
constexpr const char* kForkNames[5] = {"#Normal", "#Far", "#Solved", "RMS Error", "Max Error"};
constexpr const char* kForkKeys[5] = {"tfnrmc", "tffarc", "tfslvc", "tfrmse", "tfmaxe"};
constexpr int32_t kForkKinds[5] = {27, 27, 27, 4, 4};
constexpr int32_t kForkColors[5] = {182, 183, 370, 359, 360};
}  // namespace

// Object, order, selection and solve state are read once here. A later change in the document does
// not reach this node; a new one has to be built.
ActTrackerFork::ActTrackerFork(ChannelContext* ctx, int32_t sortMode, int32_t selectedOnly)
    : ChannelNode(ctx), sortMode(sortMode), selectedOnly(selectedOnly) {
  if (!document) return;
  object = document->activeObject;
  std::vector<int32_t> list;
  int32_t o = object;
  SortTrkList(*document, list, o, context->TrackerListOrder(sortMode), selectedOnly ? 1 : 0);
  const int32_t nt = TableRows(*document, A_TRACKER);
  // Rows beyond the tracker table are dropped, because MakeChild and GetCurves use the entries as
  // row numbers without testing them again.
  for (int32_t t : list)
    if (t >= 0 && t < nt) trackers.Append(t);
  hasSolve = ObjectRow(*document, object).PathCount() > 0 ? 1 : 0;
}

ActTrackerFork::~ActTrackerFork() = default;

void ActTrackerFork::GetName(Str& out) { out.Assign(selectedOnly ? "Selected Trackers" : "Active Trackers"); }
int32_t ActTrackerFork::Flags() { return CHF_GROUP; }

// The code is what lets FindChildByCode pick this group out among its siblings. Row and attribute
// are left as the caller set them.
bool ActTrackerFork::GetAddress(int32_t* code, int32_t* table, int32_t*, int32_t*) {
  *code = kChanCodeActTrackers;
  *table = A_TRACKER;
  return true;
}

int32_t ActTrackerFork::NumChildren() { return trackers.Count(); }

ChannelNode* ActTrackerFork::MakeChild(int32_t i) {
  if (i < 0 || i >= trackers.Count()) return nullptr;
  return new ChannelTracker(context, trackers[i], object);
}

int32_t ActTrackerFork::FindTrackerChild(int32_t tracker) { return FindTrackerInList(trackers, tracker); }
int32_t ActTrackerFork::NumChannels() { return 5; }

void ActTrackerFork::ChannelName(int32_t channel, Str& out) {
  if (channel >= 0 && channel < 5) out.Assign(kForkNames[channel]);
}

// The two plain counts need at least one tracker, while the solved count and both errors need an
// object with a solved path.
bool ActTrackerFork::IsChannelPresent(int32_t channel) {
  if (channel == 0 || channel == 1) return trackers.Count() > 0;
  if (channel >= 2 && channel <= 4) return hasSolve != 0;
  return true;
}

int32_t ActTrackerFork::DefaultDrawnMask() { return 0; }
int32_t ActTrackerFork::ChannelKind(int32_t channel) { return channel >= 0 && channel < 5 ? kForkKinds[channel] : 0; }
int32_t ActTrackerFork::ChannelId(int32_t channel) { return ChannelIdBase(11, 5, channel); }
int32_t ActTrackerFork::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < 5 ? kForkColors[channel] : 0;
}
int32_t ActTrackerFork::GetShot() { return document ? document->activeShot : -1; }
// The curves are counted or computed from other data, so there is no key to show or edit.
bool ActTrackerFork::ChannelHasKeys(int32_t) { return false; }

// Prepares a slot per channel, counts trackers into frame arrays, converts those to curves and
// lets CompactCurves finish the table on each way out.
int32_t ActTrackerFork::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(5);
  // Cleared before the first return, so a channel that gets no curve is null when CompactCurves
  // runs.
  for (int32_t c = 0; c < 5; ++c) out[c] = nullptr;
  const int32_t shot = GetShot();
  if (shot < 0 || shot >= TableRows(*document, A_SHOT)) return CompactCurves(out);
  for (int32_t c = 0; c < 5; ++c)
    if (c < 2 || hasSolve) out[c] = NewCurve(c, kForkKeys[c]);
  const int32_t sStart = ShotRow(*document, shot).Start();
  const int32_t sEnd = ShotRow(*document, shot).End();
  rangeFirst = sStart, rangeLast = sEnd;
  // Both ends are inclusive, and one frame past the request is added where the shot allows it.
  // Asking for 10 to 20 in a shot of 0 to 100 gives 10 to 21; asking for 90 to 100 stays 90 to
  // 100.
  const int32_t f0 = std::max(first, sStart), f1 = std::min(last + 1, sEnd);
  for (int32_t c = 0; c < 5; ++c)
    if (out[c]) out[c]->Resize(f0, f1);
  // A request wholly outside the shot stops here, before nf is used as an array size.
  if (f1 < f0 || sEnd < 0) return CompactCurves(out);

  // Counters for f0 .. f1 + 1 only: the spans asked for reach one frame past f1.
  const int64_t nf = static_cast<int64_t>(f1) - f0 + 2;
  std::vector<int32_t> normal(static_cast<size_t>(nf), 0), far(normal), solvedCnt(normal);
  // Turns a scene frame into its counter, or null outside the window, so the loops below can skip
  // a frame instead of writing out of bounds.
  const auto at = [&](std::vector<int32_t>& cnt, int32_t k) -> int32_t* {
    const int64_t j = static_cast<int64_t>(k) - f0;
    return j >= 0 && j < nf ? &cnt[static_cast<size_t>(j)] : nullptr;
  };
  TrkAxs& axs = Trk(*document);
  std::vector<int32_t> spans;
  for (int32_t i = 0; i < trackers.Count(); ++i) {
    const int32_t t = trackers[i];
    // Zero-weighted trackers enter none of the three counts.
    if (axs.IsTrkZWT(t)) continue;
    const bool isFar = axs.IsTrkFar(t);
    const bool isSolved = TrackerRow(*document, t).SolvedState() != 0;
    const int32_t n = TrackerRow(*document, t).HistCount();
    if (n <= 0) continue;
    const TrackerHist* hist = TrackerRow(*document, t).HistRecords();
    if (!hist) continue;
    // A frame outside the history is invalid, which makes the k + 1 look-ahead below legal on the
    // last record.
    auto valid = [&](int32_t k) { return k >= 0 && k < n && (hist[k].flags & TRK_VALID) != 0; };
    // The counting loop stops one short of a span's end, so the span must reach f1 + 1 for frame
    // f1 itself to be counted.
    GetTrkEnabledSpans(axs, t, f0, std::min(n - 1, f1 + 1), spans);
    std::vector<int32_t>& cnt = isFar ? far : normal;
    for (size_t s = 0; s + 1 < spans.size(); s += 2) {
      const int32_t e = std::min(spans[s + 1], sEnd);
      // Frames before f0 count nowhere that is read.
      const int32_t a = std::max({spans[s], 0, f0});
      // A tracker counts as normal or far on k when k and k + 1 are both valid, that is, when it
      // carries on to the next frame. The solved count asks for k alone. With frames 10 to 12
      // valid in a span 10 to 12, the first kind counts on 10 and 11.
      for (int32_t k = a; k <= e - 1; ++k) {
        if (!valid(k)) continue;
        if (int32_t* c = valid(k + 1) ? at(cnt, k) : nullptr) ++*c;
        if (int32_t* c = isSolved ? at(solvedCnt, k) : nullptr) ++*c;
      }
      // Adds the span's end, which the loop leaves out, to the solved count. A span starting past
      // the shot adds nothing: with sEnd 100, the span 105 to 110 gets e = 100, which is below its
      // start.
      if (int32_t* c = e >= std::max(spans[s], 0) && isSolved ? at(solvedCnt, e) : nullptr) ++*c;
    }
  }
  // The hold flags of f0 .. f1 depend on the hold regions' edges up to the
  // transition length away.
  const int64_t margin = std::clamp<int64_t>(ObjAttrInt(*document, object, OBJ_TRANSIT, 3), 0, int64_t{sEnd} - sStart);
  // Computed in 64 bits and then cut to the shot. With f0 = 100, f1 = 120 and a margin of 12, the
  // hold flags are worked out from 88 to 132.
  const int32_t h0 = static_cast<int32_t>(std::max<int64_t>(sStart, f0 - margin));
  const int32_t h1 = static_cast<int32_t>(std::min<int64_t>(sEnd, int64_t{f1} + margin));
  Tab<int32_t> bounds, hold;
  ObjHoldFrames(*document, object, h0, h1, bounds, hold);
  for (int32_t f = f0; f <= f1; ++f) {
    const int32_t j = f - f0;
    // hold is indexed by scene frame, unlike the counters and curve arrays, which start at f0. A
    // frame past its end is taken as not held.
    const bool inHold = f < hold.Count() && hold[f] != 0;
    // Normal trackers show as zero inside a hold region; the far and solved counts are kept.
    out[0]->values[j] = inHold ? 0.0f : static_cast<float>(normal[static_cast<size_t>(j)]);
    out[0]->codes[j] = kCurveValue;
    out[1]->values[j] = static_cast<float>(far[static_cast<size_t>(j)]);
    out[1]->codes[j] = kCurveValue;
    if (out[2]) {
      out[2]->values[j] = static_cast<float>(solvedCnt[static_cast<size_t>(j)]);
      out[2]->codes[j] = kCurveValue;
    }
  }
  // No tracker continues past the shot's end: the last frame repeats the one before.
  const int32_t m = f1 - f0 + 1;
  // Needs m > 1, since a one-frame window has no earlier value to repeat.
  if (f1 == sEnd && m > 1)
    for (int32_t c = 0; c < 2; ++c) out[c]->values[m - 1] = out[c]->values[m - 2];
  // An error curve is filled when its channel is drawn in this view or the window is under ten
  // frames. Otherwise it keeps its size but gets no values here.
  if (hasSolve && context) {
    const int32_t view = context->view;
    for (int32_t c = 3; c <= 4; ++c)
      if (m < 10 || IsDrawn(view, c))
        context->FillErrorCurve(object, f0, f1, selectedOnly != 0, c - 3, *out[c]);
  }
  return CompactCurves(out);
}

// Child positions refer to the filtered list. With ten tracker rows, an object list {4, 99, 7}
// becomes {4, 7}, so child 1 is tracker 7.
TrackerFork::TrackerFork(ChannelContext* ctx, int32_t object) : ChannelNode(ctx), object(object) {
  if (!document) return;
  const ObjectRow r(*document, object);
  const int32_t n = r.TrackerCount();
  const int32_t nt = TableRows(*document, A_TRACKER);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = r.Tracker(i);
    // A list from a file may name rows the table does not have.
    if (t >= 0 && t < nt) trackers.Append(t);
  }
}

TrackerFork::~TrackerFork() = default;

void TrackerFork::GetName(Str& out) {
  out.Assign(ObjectRow(*document, object).Name().c_str());
  out.Append(" Trackers");
}

int32_t TrackerFork::Flags() { return CHF_GROUP | CHF_NOEXPANDSEL; }

bool TrackerFork::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) {
  *code = kChanCodeNone;
  *table = A_OBJECT;
  *row = object;
  *attribute = OBJ_TRACKERS;
  return true;
}

int32_t TrackerFork::NumChildren() { return trackers.Count(); }

ChannelNode* TrackerFork::MakeChild(int32_t i) {
  if (i < 0 || i >= trackers.Count()) return nullptr;
  return new ChannelTracker(context, trackers[i], object);
}

int32_t TrackerFork::FindTrackerChild(int32_t tracker) { return FindTrackerInList(trackers, tracker); }

// ---------------------------------------------------------------- operations on any node

int32_t FindChannelByName(ChannelNode* node, const char* name) {
  if (!node || !name) return -1;
  const int32_t n = node->NumChannels();
  Str s;
  for (int32_t c = 0; c < n; ++c) {
    if (!node->IsChannelPresent(c)) continue;
    // ChannelName may write nothing, and without clearing, the previous channel's name would then
    // be compared again.
    s.Clear();
    node->ChannelName(c, s);
    if (std::strcmp(s.Text(), name) == 0) return c;
  }
  return -1;
}

ChannelNode* FindChildByCode(ChannelNode* node, int32_t code) {
  if (!node) return nullptr;
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i) {
    ChannelNode* ch = node->Child(i);
    if (!ch) continue;
    // Preset because GetAddress may leave some of them unwritten, as ChannelFork does with the
    // code; otherwise a value from no child could match.
    int32_t c = -1, table = -1, row = -1, attr = -1;
    ch->GetAddress(&c, &table, &row, &attr);
    if (c == code) return ch;
  }
  return nullptr;
}

// Walks both lists in step, so both must already be ascending. {1, 5, 9} and {5, 7} give {1, 5, 7,
// 9}. A frame repeated inside one list is not reduced.
void MergeFrameLists(Tab<int32_t>& into, const Tab<int32_t>& from) {
  Tab<int32_t> out;
  int32_t i = 0, j = 0;
  while (i < into.Count() && j < from.Count()) {
    if (into[i] < from[j]) {
      out.Append(into[i++]);
    } else if (from[j] < into[i]) {
      out.Append(from[j++]);
    } else {
      out.Append(into[i++]);
      ++j;
    }
  }
  while (i < into.Count()) out.Append(into[i++]);
  while (j < from.Count()) out.Append(from[j++]);
  // The result is built apart because into is still being read during the merge; the cast hands it
  // over as a move.
  into = static_cast<Tab<int32_t>&&>(out);
}

}  // namespace zv
