/*
 * Adds keys to a tracker at regular frame steps around and between its existing ones. The tracker
 * is solved first, then each candidate frame gets a key at the projected solved position and is
 * retracked at once.
 */
#include "tracking/autokey.h"

#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkdir.h"
#include "tracking/zwt.h"

// Anchors must be ascending, and are never returned themselves. With anchors 10 and 25, d = 6 and
// range 0 .. 40, forward order is 4, 16, 22, 31, 37; backward, stepping down from the later
// anchor, it is 31, 37, 19, 13, 4.
std::vector<int32_t> AutoKeyCandidates(const std::vector<int32_t>& anchors, int32_t d, int32_t first, int32_t last,
                                       bool backward) {
  std::vector<int32_t> out;
  if (d <= 0 || anchors.empty()) return out;
  const int32_t a0 = anchors.front(), L = anchors.back();
  const auto below = [&] {
    // The 64-bit counter cannot wrap when a step passes the int32_t limits.
    for (int64_t n = static_cast<int64_t>(a0) - d; n >= first; n -= d) out.push_back(static_cast<int32_t>(n));
  };
  const auto above = [&] {
    for (int64_t n = static_cast<int64_t>(L) + d; n <= last; n += d) out.push_back(static_cast<int32_t>(n));
  };
  if (!backward) {
    below();
    for (size_t i = 0; i + 1 < anchors.size(); ++i)
      for (int64_t n = static_cast<int64_t>(anchors[i]) + d; n < anchors[i + 1] && n <= last; n += d)
        out.push_back(static_cast<int32_t>(n));
    above();
  } else {
    above();
    for (size_t i = anchors.size() - 1; i > 0; --i)
      for (int64_t n = static_cast<int64_t>(anchors[i]) - d; n > anchors[i - 1] && n >= first; n -= d)
        out.push_back(static_cast<int32_t>(n));
    below();
  }
  return out;
}

void GenerateTrkAutoKeys(TrkAxs& axs, int32_t t) {
  SceneDoc& doc = axs.doc;
  const int32_t d = TrackerRow(doc, t).Int(TRACKER_AUTOKEY, 0);
  // A negative interval is off, like 0.
  if (d <= 0 || axs.TrkKeyCount(t) < 2) return;
  const bool wasZwt = axs.IsTrkZWT(t);
  // Switched on only for the solve and the projections; code added below must still reach the
  // restoring line at the end.
  if (!wasZwt) TrackerEdit(doc, t).SetZwt(true);
  RunTrkZWT(axs, t);
  const int32_t shot = axs.GetTrkShot(t);
  if (shot >= 0 && TrackerRow(doc, t).SolvedState() == 1) {
    // Frames are copied out first, because the loop below adds keys to the same tracker.
    std::vector<int32_t> anchors;
    for (int32_t i = 0; i < axs.TrkKeyCount(t); ++i) {
      const int32_t n = axs.GetTrkKey(t, i).frame;
      if (n >= 0 && axs.IsTrkEnabled(t, n)) anchors.push_back(n);
    }
    if (anchors.size() >= 2) {
      const int32_t first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
      for (int32_t n : AutoKeyCandidates(anchors, d, first, last, axs.IsTrkBackward(t))) {
        if (n < 0 || !axs.IsTrkEnabled(t, n)) continue;
        Point p;
        if (!axs.ProjectTrkSolved(t, n, p)) continue;
        axs.SetTrkKey(t, n, p, false);
        RetrackTrkFrame(axs, t, n);
      }
    }
  }
  if (!wasZwt) TrackerEdit(doc, t).SetZwt(false);
}
