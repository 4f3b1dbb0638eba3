/*
 * Changes which eye of a stereo pair is dominant and can carry the link setup over to the other
 * eye. The flip works in a fixed order: the link states of both eyes are copied out, the trackers
 * are cleared, the copies are rewritten to name the counterpart trackers, and only then are they
 * stored. The cross links double as the map from a tracker to its counterpart.
 */
#include "tracking/stereodom.h"

#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

constexpr int32_t kXyzLocks = 0x7, kLockBits = 0xF, kPeggedBit = 0x10;

// Splits the dominance values by camera: going from 1 to 3 stays on the same side, going from 1 to
// 0 changes it.
bool RightFirst(int32_t dominance) { return dominance == 1 || dominance == 3; }

// The A entry's tracker whose link is t (its counterpart), -1 when none.
int32_t CounterpartOf(const std::vector<StereoLinkState>& a, int32_t t) {
  // If several trackers link to the same target, the first one collected wins.
  for (const StereoLinkState& e : a)
    if (e.link == t) return e.tracker;
  return -1;
}

void ClearTracker(SceneDoc& doc, int32_t t) {
  TrackerEdit(doc, t).SetSeedPos(Vector(0, 0, 0));
  TrackerEdit(doc, t).SetLinkDistance(0.0);
  Trk(doc).SetTrkAxisLock(t, 0);
  Trk(doc).SetTrkPegged(t, false);
  TrackerEdit(doc, t).SetPolar(0);
  TrackerEdit(doc, t).SetIsSeed(false);
  TrackerEdit(doc, t).SetLink(-1);
}

void FlipFlop(SceneDoc& doc, int32_t leftShot) {
  std::vector<StereoLinkState> a, b;
  std::vector<int32_t> c;
  const int32_t n = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < n; ++o) {
    // Starting from the left shot alone keeps a pair from being handled from both ends, which
    // would swap its solve modes back.
    if (ObjectRow(doc, o).Shot() != leftShot) continue;
    const int32_t p = StereoPartnerObject(doc, o);
    if (p < 0) continue;
    // Both modes are read before either is written, otherwise the second write would copy the
    // first.
    const SolveMode mo = ObjectRow(doc, o).SolveMode();
    const SolveMode mp = ObjectRow(doc, p).SolveMode();
    ObjectEdit(doc, o).SetSolveMode(mp);
    ObjectEdit(doc, p).SetSolveMode(mo);
    a.clear(), b.clear(), c.clear();
    CollectStereoLinks(doc, o, a, b, c);
    CollectStereoLinks(doc, p, a, b, c);
    // The states are already saved in a and b, so clearing is harmless here. A tracker that gets
    // no state back stays cleared.
    for (const int32_t t : c) ClearTracker(doc, t);
    // The other trackers' states move to their counterparts on the other eye.
    for (size_t i = b.size(); i-- > 0;) {
      // Must run before a is reversed, because the lookup needs the old link direction. With
      // tracker 12 linked to 5 on the other eye, the state of 5 moves to 12; a link from 5 to 7
      // becomes one to 7's counterpart. A state whose tracker or link target has no counterpart is
      // dropped. Walking backwards keeps the remaining indices valid across the erase.
      StereoLinkState& e = b[i];
      const int32_t oldLink = e.link;
      e.tracker = CounterpartOf(a, e.tracker);
      e.link = oldLink >= 0 ? CounterpartOf(a, oldLink) : -1;
      if (e.tracker < 0 || (oldLink >= 0 && e.link < 0)) b.erase(b.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Cross links now run from the former target to the former source.
    for (StereoLinkState& e : a) std::swap(e.tracker, e.link);
    ApplyStereoLinks(doc, a);
    ApplyStereoLinks(doc, b);
  }
}

}  // namespace

bool ChangeStereoDominance(SceneDoc& doc, const StereoAskFn& ask, int32_t leftShot, int32_t dominance) {
  const int32_t old = ShotRow(doc, leftShot).Int(SHOT_STDOMIN, 1);
  // Same dominant camera before and after: the value is stored without a question, as the links
  // still run the right way.
  if (RightFirst(old) == RightFirst(dominance)) {
    ShotEdit(doc, leftShot).SetStereoDominance(dominance);
    return true;
  }
  const char* title = "Stereo Dominance";
  const char* text = "Dominance is changing cameras, flip-flop the links?";
  const int32_t answer = ask ? ask(title, text) : UiMessageBox(title, text, UIB_YESNOCANCEL | UII_QUESTION);
  // Tested before the first write, so any answer but Yes or No leaves the document as it was.
  if (answer != UIA_YES && answer != UIA_NO) return false;
  ShotEdit(doc, leftShot).SetStereoDominance(dominance);
  if (answer == UIA_YES) FlipFlop(doc, leftShot);
  return true;
}

void CollectStereoLinks(SceneDoc& doc, int32_t object, std::vector<StereoLinkState>& a,
                        std::vector<StereoLinkState>& b, std::vector<int32_t>& c) {
  const int32_t n = ObjectRow(doc, object).TrackerCount();
  const int32_t trackers = TableRows(doc, A_TRACKER);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = ObjectRow(doc, object).Tracker(i);
    const TrackerRow row(doc, t);
    const int32_t axlock = row.AxisLocks(), link = row.Link();
    // A tracker with only bit 3 or the pegged bit set and no link is not collected, so a flip
    // leaves it alone.
    if ((axlock & kXyzLocks) == 0 && link == -1) continue;
    StereoLinkState s;
    s.seed = row.SeedPos();
    s.distance = row.LinkDistance();
    s.tracker = t;
    s.link = link;
    // The lock word is split for storage by two separate setters: 0x17 becomes lock 7 and pegged
    // 1.
    s.lock = axlock & kLockBits;
    s.pegged = (axlock & kPeggedBit) ? 1 : 0;
    s.polar = row.Polar();
    s.seedFlag = row.Int(TRACKER_ISSEED, 0);
    // The range test keeps a link beyond the tracker table from being looked up; such an entry
    // goes to b.
    const bool cross = link >= 0 && link < trackers && TrackerRow(doc, link).Obj() != object;
    (cross ? a : b).push_back(s);
    c.push_back(t);
  }
}

void ApplyStereoLinks(SceneDoc& doc, const std::vector<StereoLinkState>& list) {
  for (const StereoLinkState& s : list) {
    TrackerEdit(doc, s.tracker).SetSeedPos(s.seed);
    TrackerEdit(doc, s.tracker).SetLinkDistance(s.distance);
    Trk(doc).SetTrkAxisLock(s.tracker, s.lock);
    Trk(doc).SetTrkPegged(s.tracker, s.pegged != 0);
    TrackerEdit(doc, s.tracker).SetPolar(s.polar);
    TrackerEdit(doc, s.tracker).SetIsSeed(s.seedFlag != 0);
    TrackerEdit(doc, s.tracker).SetLink(s.link);
  }
}
