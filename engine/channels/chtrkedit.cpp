// The editing side of the tracker channels: values and keys set, retyped and
// deleted, frames exactified, deglitched and split, and the tracker's key
// lists. Every change goes through the undoable setters and the tracker
// accessors inside the caller's undo group.
#include <algorithm>
#include <cmath>
#include <vector>

#include "channels/chtracker.h"
#include "foundation/crash.h"
#include "scene/doc.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"

namespace zv {

namespace {
// Bits 15, 16 and 17. Edits to these channels change single path keys, and EndEdit uses the mask
// to see that the path between them must be filled again.
constexpr uint32_t kWorldDirty = (1u << TKCH_X) | (1u << TKCH_Y) | (1u << TKCH_Z);
}  // namespace

// Run after edits to size, search area, position, offset and hand animation, so that the frame's
// result matches the new settings. Weight, 3-D position and illumination edits do not call it.
void ChannelTracker::Retrack(int32_t frame) { TrackTrkFrame(Axs(), tracker, frame, nullptr, nullptr); }

// Overwrites the frame's record with zeros, so that a result from before the edit is not left
// standing.
void ChannelTracker::ClearFrame(int32_t frame) { Axs().SetTrkFrame(tracker, frame, 0, Point(0, 0), 0.0, true); }

// Gives the attribute whose key list holds the channel's keys. Both axes of a pair share one list,
// while the colours have consecutive lists: blue, 20 - 18, is TRACKER_ILLUM + 2. The -1 for other
// channels makes GetKeyType and SetKeyType drop out.
int32_t ChannelTracker::KeyListAttribute(int32_t channel) {
  switch (channel) {
    case TKCH_USIZE: case TKCH_VSIZE: return TRACKER_SIZE;
    case TKCH_USEARCH: case TKCH_VSEARCH: return TRACKER_XSRCH;
    case TKCH_UOFFSET: case TKCH_VOFFSET: return TRACKER_OFFSET;
    case TKCH_RED: case TKCH_GREEN: case TKCH_BLUE: return TRACKER_ILLUM + (channel - TKCH_RED);
    default: return -1;
  }
}

// Needs keys in ascending frame order. With several keys on a frame it may return any of them: for
// frames {8, 8, 8} the first probe is index 1. DeleteKey therefore steps back to the first.
int32_t ChannelTracker::FindGenKeyAt(int32_t attribute, int32_t frame) {
  SceneDoc& doc = *document;
  // A binary search over the channel's keys in place.
  int32_t n = 0;
  const GenKey* keys = TrackerRow(doc, tracker).ChannelKeys(attribute, n);
  if (!keys) return -1;
  // An empty list gives hi = -1, so the loop is skipped and the answer is -1.
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (keys[mid].frame < frame)
      lo = mid + 1;
    else if (keys[mid].frame > frame)
      hi = mid - 1;
    else
      return mid;
  }
  return -1;
}

// Puts a key where the solved 3-D point projects on the frame and tracks the frame again from it.
void ChannelTracker::Exactify(int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  TrkAxs& axs = Axs();
  if (axs.IsTrkLocked(tracker)) return;
  Point p;
  // Tested before any change, so a frame without a projection keeps its enable state and keys.
  if (!axs.ProjectTrkSolved(tracker, frame, p)) return;
  axs.SetTrkEnabled(tracker, frame, true);
  axs.SetTrkKey(tracker, frame, p, false);
  Retrack(frame);
  // A zero-weighted tracker's solved point moves when it is tracked again.
  if (!axs.IsTrkZWT(tracker)) return;
  // Each round compares the new projection with the last key and moves the key there until the
  // shift is under 1e-6. A shift of 4e-7 stops it, one of 2e-6 goes on. The limit of 50 ends a
  // case that does not settle, and a failed projection uses up a round.
  for (int32_t k = 0; k < 50; ++k) {
    Point q;
    if (!axs.ProjectTrkSolved(tracker, frame, q)) continue;
    if (std::hypot(q.x - p.x, q.y - p.y) < 1e-6) break;
    p = q;
    axs.SetTrkKey(tracker, frame, p, false);
    Retrack(frame);
  }
}

// Velocity is derived from position and has no case in SetChannelValue, so work on a velocity
// curve is directed to the position channel of the same axis.
bool ChannelTracker::ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut) {
  node = this;
  channelOut = channel == TKCH_UVEL ? TKCH_UPOS : channel == TKCH_VVEL ? TKCH_VPOS : channel;
  return true;
}

// Size, search area and image position keep one key for both axes.
int32_t ChannelTracker::LinkedChannel(int32_t channel) {
  switch (channel) {
    // The U channel stands for the pair, which is also the slot where GetKeyFrames stores the
    // shared frames. V position, 9, gives 8.
    case TKCH_USIZE: case TKCH_VSIZE: return TKCH_USIZE;
    case TKCH_USEARCH: case TKCH_VSEARCH: return TKCH_USEARCH;
    case TKCH_UPOS: case TKCH_VPOS: return TKCH_UPOS;
    default: return -1;
  }
}

// With Shift held the tracker is split at the frame; otherwise the glitch there is repaired.
// Channels outside 5 to 10, such as size or weight, are refused with false.
bool ChannelTracker::Deglitch(int32_t channel, int32_t frame) {
  if (channel < TKCH_UVEL || channel > TKCH_ERROR) return false;
  TrkAxs& axs = Axs();
  if (context->forms.keys.ShiftHeld()) {
    const bool wasLocked = axs.IsTrkLocked(tracker);
    // The lock is lifted for the split alone. No return may come between here and the relocking,
    // or the tracker would stay unlocked.
    if (wasLocked) TrackerEdit(*document, tracker).SetLocked(false);
    int32_t made = -1;
    SplitTrk(axs, made, tracker, frame);
    if (wasLocked) {
      TrackerEdit(*document, tracker).SetLocked(true);
      // The new tracker takes over the lock too; made is still -1 if the split gave none.
      if (made >= 0) TrackerEdit(*document, made).SetLocked(true);
    }
    return true;
  }
  // A velocity channel names the axis to repair, 0 for U and 1 for V. The other channels have no
  // single axis and go by frame alone.
  if (channel == TKCH_UVEL || channel == TKCH_VVEL)
    DeglitchTrk(axs, tracker, frame, channel == TKCH_UVEL ? 0 : 1);
  else
    DeglitchTrkAt(axs, tracker, frame);
  return true;
}

// Must run before X, Y or Z is set: SetChannelValue converts with these two transforms and does
// not refresh them itself.
void ChannelTracker::BeginEdit() { GetAxisXforms(*document, &internalFromUser, &userFromInternal, -1); }

// For a paired channel it reads the whole point, replaces one axis and writes the point back,
// since both axes share a key. The dirty bits collected here are worked off in EndEdit.
void ChannelTracker::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  SceneDoc& doc = *document;
  TrkAxs& axs = Axs();
  const int32_t t = tracker;
  auto dirty = [&](int32_t c) { dirtyChannels |= 1u << c; };
  switch (channel) {
    case TKCH_ENABLE:
      // Switch channels are edited as numbers and split at one half: 0.5 turns the tracker on,
      // 0.49 off.
      axs.SetTrkEnabled(t, frame, value >= 0.5);
      ClearFrame(frame);
      dirty(channel);
      break;
    case TKCH_USIZE: case TKCH_VSIZE: {
      Point s = axs.GetTrkSizeUV(t, frame);
      (channel == TKCH_USIZE ? s.x : s.y) = value;
      axs.SetTrkSizeUV(t, frame, s);
      Retrack(frame);
      dirty(channel);
      break;
    }
    case TKCH_USEARCH: case TKCH_VSEARCH: {
      Point s = axs.GetTrkSearch(t, frame);
      (channel == TKCH_USEARCH ? s.x : s.y) = value;
      axs.SetTrkSearch(t, frame, s);
      Retrack(frame);
      dirty(channel);
      break;
    }
    case TKCH_UPOS: case TKCH_VPOS: {
      Point p;
      // The axis not being edited needs a starting value. An existing key comes first, then the
      // tracked position if the frame is valid, then a prediction, so that dragging U does not
      // throw V to zero.
      const int32_t k = axs.FindTrkKey(t, frame);
      if (k >= 0) {
        p = axs.GetTrkKeyPos(t, k, false);
      } else {
        double fom = 0;
        if (!(axs.GetTrkFrame(t, frame, p, fom, false) & TRK_VALID)) PredictTrkPos(axs, t, frame, p);
      }
      (channel == TKCH_UPOS ? p.x : p.y) = value;
      axs.SetTrkKey(t, frame, p, false);
      Retrack(frame);
      dirty(channel);
      break;
    }
    case TKCH_WEIGHT:
      axs.SetTrkWeight(t, frame, value);
      dirty(channel);
      break;
    case TKCH_ISOFFSET:
      axs.SetTrkOffsetActive(t, frame, value >= 0.5);
      Retrack(frame);
      dirty(channel);
      break;
    case TKCH_UOFFSET: case TKCH_VOFFSET: {
      Point o = axs.GetTrkOffset(t, frame);
      (channel == TKCH_UOFFSET ? o.x : o.y) = value;
      axs.SetTrkOffset(t, frame, o);
      Retrack(frame);
      dirty(channel);
      break;
    }
    case TKCH_X: case TKCH_Y: case TKCH_Z: {
      // Single positions can be set in solved state 2; in other states the edit is dropped without
      // marking the channel dirty.
      if (TrackerRow(doc, t).SolvedState() != 2) break;
      Vector w(0, 0, 0);
      // A frame without a path position starts from the origin, whatever the call left in w.
      if (axs.GetTrkIndPath(t, frame, &w) == 0) w = Vector(0, 0, 0);
      // The edited number is a coordinate in user axes, so the point is converted, changed there
      // and converted back. Changing w directly would move the wrong coordinate whenever the two
      // axis systems differ.
      Vector u = w * userFromInternal;
      (channel == TKCH_X ? u.x : channel == TKCH_Y ? u.y : u.z) = value;
      // The 2 marks the frame as a path key, which is the mark GetKeyFrames looks for.
      axs.SetTrkIndPath(t, frame, u * internalFromUser, 2);
      dirty(channel);
      break;
    }
    case TKCH_RED: case TKCH_GREEN: case TKCH_BLUE:
      GenKeyCurve(&doc, 1, A_TRACKER, t, TRACKER_ILLUM + (channel - TKCH_RED)).SetKey1(frame, value);
      break;
    case TKCH_HANDANIM:
      axs.SetTrkHandAnimated(t, frame, value >= 0.5);
      Retrack(frame);
      dirty(channel);
      break;
    default:
      break;  // velocities, figure of merit and error are derived
  }
}

// Returns -1 alike for a frame out of range, a channel without a key list here and a frame without
// a key.
int32_t ChannelTracker::GetKeyType(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return -1;
  const int32_t attr = KeyListAttribute(channel);
  if (attr < 0) return -1;
  const int32_t k = FindGenKeyAt(attr, frame);
  if (k < 0) return -1;
  return TrackerRow(*document, tracker).ChannelKey(attr, k).keytype;
}

void ChannelTracker::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame)) return;
  const int32_t attr = KeyListAttribute(channel);
  if (attr < 0) return;
  const int32_t k = FindGenKeyAt(attr, frame);
  if (k < 0) return;
  // Changes a copy and writes the whole key back, leaving its other fields as they were and
  // passing the change through the undoable setter.
  GenKey key = TrackerRow(*document, tracker).ChannelKey(attr, k);
  key.keytype = type;
  TrackerEdit(*document, tracker).SetChannelKey(attr, k, key);
}

// Removes the channel's key on one frame and then brings the frame's tracking up to date. For a
// paired channel the key goes for both axes.
void ChannelTracker::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  SceneDoc& doc = *document;
  TrkAxs& axs = Axs();
  const int32_t t = tracker;
  // A locked tracker refuses new keys of these channels: deleting them would
  // lose a key that a move (delete, then key again) cannot put back.
  const bool guarded = channel == TKCH_ENABLE || channel == TKCH_USIZE || channel == TKCH_VSIZE ||
                       channel == TKCH_USEARCH || channel == TKCH_VSEARCH || channel == TKCH_ISOFFSET ||
                       channel == TKCH_UOFFSET || channel == TKCH_VOFFSET;
  if (guarded && axs.IsTrkLocked(t)) {
    ComplainLocked();
    return;
  }
  auto dirty = [&](int32_t c) { dirtyChannels |= 1u << c; };
  switch (channel) {
    case TKCH_ENABLE:
      axs.DelTrkEnableKeys(t, frame, 0);
      ClearFrame(frame);
      dirty(channel);
      break;
    case TKCH_USIZE: case TKCH_VSIZE:
      axs.DelTrkSizeKeys(t, frame, 0);
      Retrack(frame);
      dirty(channel);
      break;
    case TKCH_USEARCH: case TKCH_VSEARCH:
      axs.DelTrkSearchKeys(t, frame, 0);
      Retrack(frame);
      dirty(channel);
      break;
    case TKCH_UVEL: case TKCH_VVEL: case TKCH_UPOS: case TKCH_VPOS: {
      // Velocity and position share the one position key, so deleting on any of these four
      // channels removes the same key.
      const int32_t k = axs.FindTrkKey(t, frame);
      if (k >= 0) {
        axs.DelTrkKey(t, k);
        // The stored result came from the deleted key, so it is wiped before the frame is tracked
        // again without it.
        ClearFrame(frame);
        Retrack(frame);
      }
      dirty(channel);
      break;
    }
    case TKCH_WEIGHT:
      axs.DelTrkWeightKeys(t, frame, 0);
      dirty(channel);
      break;
    case TKCH_ISOFFSET:
      axs.DelTrkOffsetActiveKeys(t, frame, 0);
      Retrack(frame);
      dirty(channel);
      break;
    case TKCH_UOFFSET: case TKCH_VOFFSET:
      axs.DelTrkOffsetKeys(t, frame, 0);
      Retrack(frame);
      dirty(channel);
      break;
    case TKCH_X: case TKCH_Y: case TKCH_Z:
      // A path may be shorter than the shot, and a frame past its end has no entry to change.
      if (TrackerRow(doc, t).SolvedState() == 2 && frame < TrackerRow(doc, t).PathCount()) {
        Vector w(0, 0, 0);
        axs.GetTrkIndPath(t, frame, &w);
        // Writes the same position back with 0 in place of 2. The frame stops being a key, and
        // EndEdit fills the path again from the keys that remain.
        axs.SetTrkIndPath(t, frame, w, 0);
      }
      dirty(channel);
      break;
    case TKCH_RED: case TKCH_GREEN: case TKCH_BLUE: {
      const int32_t attr = TRACKER_ILLUM + (channel - TKCH_RED);
      const int32_t k = FindGenKeyAt(attr, frame);
      if (k >= 0) {
        // The first key on the frame.
        int32_t first = k;
        while (first > 0 && TrackerRow(doc, t).ChannelKey(attr, first - 1).frame == frame) --first;
        // Takes away one key. Where several share the frame, the rest stay: for {8, 8, 8} the
        // search lands on 1, the walk goes back to 0 and two keys are left.
        TrackerEdit(doc, t).RemoveChannelKeys(attr, first, 1);
      }
      dirty(channel);
      break;
    }
    case TKCH_HANDANIM:
      axs.DelTrkHandAnimKeys(t, frame, 0);
      Retrack(frame);
      dirty(channel);
      break;
    default:
      break;
  }
}

// Fills the path once for the whole edit, however many X, Y or Z keys were changed. The three bits
// are cleared before the base class ends the edit, so it no longer sees them.
void ChannelTracker::EndEdit() {
  if (dirtyChannels & kWorldDirty) Axs().FillTrkIndPathFromKeys(tracker);
  dirtyChannels &= ~kWorldDirty;
  ChannelNode::EndEdit();
}

// Fills one slot per channel and returns how many hold at least one frame. A null slot means the
// channel was not listed; an empty list means it has no key in the range. The lists are allocated
// here and handed over in perChannel.
int32_t ChannelTracker::GetKeyFrames(int32_t first, int32_t last, Tab<FrameList*>& perChannel) {
  // A table handed in full is emptied rather than trusted.
  perChannel.DeleteAll();
  perChannel.SetCount(TKCH_COUNT);
  for (int32_t c = 0; c < TKCH_COUNT; ++c) perChannel[c] = nullptr;
  SceneDoc& doc = *document;
  int32_t sStart, sEnd;
  GetFrameRange(sStart, sEnd);
  // If the request misses the shot, a exceeds b and the range tests below accept no key.
  const int32_t a = std::max(first, sStart), b = std::min(last, sEnd);
  const int32_t t = tracker;
  auto make = [&](int32_t channel) {
    FrameList* l = new FrameList;
    l->channel = channel;
    perChannel[channel] = l;
    return l;
  };
  auto transitions = [&](int32_t channel, int32_t attr) {
    FrameList* l = make(channel);
    // An attribute that is not a list has no keys to read, so the channel keeps an empty list.
    if (TrackerRow(doc, t).Type(attr) != DT_LIS) return;
    const BinKeys k(doc, A_TRACKER, t, attr);
    for (int32_t i = 0; i < k.count; ++i)
      if (k.Frame(i) >= a && k.Frame(i) <= b) l->frames.Append(k.Frame(i));
  };
  auto genKeys = [&](int32_t channel, int32_t attr) {
    FrameList* l = make(channel);
    GenKeyCurve c(&doc, 1, A_TRACKER, t, attr);
    for (int32_t i = 0; i < c.nkeys; ++i)
      if (c.keys[i].frame >= a && c.keys[i].frame <= b) l->frames.Append(c.keys[i].frame);
  };
  transitions(TKCH_ENABLE, TRACKER_ENA);
  {
    FrameList* l = make(TKCH_UPOS);
    TrkAxs& axs = Axs();
    std::vector<int32_t> spans;
    // spans comes back as start and end pairs, and stays empty for an empty range, which then
    // rejects all position keys.
    if (a <= b) GetTrkEnabledSpans(axs, t, a, b, spans);
    const int32_t nk = axs.TrkKeyCount(t);
    for (int32_t i = 0; i < nk; ++i) {
      const int32_t f = axs.GetTrkKey(t, i).frame;
      if (f < a || f > b) continue;
      // Position keys count where the tracker is enabled, ends included. With spans 10 to 20 and
      // 30 to 40, a key on 25 is left out and one on 30 is kept. The break stops a key from being
      // listed twice.
      for (size_t s = 0; s + 1 < spans.size(); s += 2)
        if (spans[s] <= f && f <= spans[s + 1]) {
          l->frames.Append(f);
          break;
        }
    }
  }
  if (weightVaries) genKeys(TKCH_WEIGHT, TRACKER_WEIGHT);
  transitions(TKCH_HANDANIM, TRACKER_HANDANIM);
  // Keys common to two axes are listed under the U channel and the V slot stays null, as with size
  // and search below.
  if (hasOffset) {
    transitions(TKCH_ISOFFSET, TRACKER_HASOFF);
    genKeys(TKCH_UOFFSET, TRACKER_OFFSET);
  }
  if (sizeKeyed) genKeys(TKCH_USIZE, TRACKER_SIZE);
  if (searchKeyed) genKeys(TKCH_USEARCH, TRACKER_XSRCH);
  if (illuminated)
    for (int32_t c = 0; c < 3; ++c) genKeys(TKCH_RED + c, TRACKER_ILLUM + c);
  if (solved == 2) {
    // One list under X serves all three coordinates, because a path key holds the whole point.
    FrameList* l = make(TKCH_X);
    // The end is exclusive and cut to the path: with b = 100 and 60 path entries, the last frame
    // looked at is 59.
    const int32_t n = std::min(b + 1, TrackerRow(doc, t).PathCount());
    for (int32_t f = std::max(a, 0); f < n; ++f)
      if (Axs().GetTrkIndPath(t, f, nullptr) == 2) l->frames.Append(f);
  }
  int32_t counted = 0;
  for (int32_t c = 0; c < TKCH_COUNT; ++c)
    if (perChannel[c] && perChannel[c]->frames.Count() > 0) ++counted;
  return counted;
}

}  // namespace zv
