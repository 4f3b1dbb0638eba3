// Selection across linked objects and stereo partners, linking by name and
// cloning trackers.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

namespace {

// Follows tracker links in both directions: from the tracker that stores a link to its target, and
// back by scanning for trackers whose link names it. LinkInForce is the shared test for both, and
// it also proves that the target index is in range, so TRACKER_LINK is read as an index only after
// it succeeds. Selection transfer and marking work relative to doc.activeObject. Linking by name
// writes the link and axis lock that this test looks for, and cloning appends a row under a free
// name.
std::string TrkName(const SceneDb& db, int32_t t) { return TrackerRow(db, t).Name(); }

// The first character is ignored when both names have at least two, so "LTrk1" matches "RTrk1";
// shorter names must be equal. Only the first 255 characters count.
bool NamesMatch(const std::string& a, const std::string& b) {
  const std::string x = a.substr(0, 255), y = b.substr(0, 255);
  if (x.size() >= 2 && y.size() >= 2) return x.compare(1, std::string::npos, y, 1, std::string::npos) == 0;
  return x == y;
}

}  // namespace

// A stored link counts only while at least one of the low four axis-lock bits is set. A negative b
// accepts any target.
bool TrkAxs::LinkInForce(int32_t a, int32_t b) const {
  if (a < 0 || a >= TNTracker()) return false;
  const int32_t link = Int(a, TRACKER_LINK, -1);
  if (link < 0 || link >= TNTracker() || (Int(a, TRACKER_AXLOCK, 0) & 0xF) == 0) return false;
  return b < 0 || link == b;
}

// Mode 0 saves the selection into list; other modes carry a saved list over to the object that is
// active by then. The caller therefore saves before changing the active object and calls again
// afterwards.
void TrkAxs::TransferTrkSelection(std::vector<int32_t>& list, int32_t mode) {
  if (mode == 0) {
    list.clear();
    for (int32_t i = 0; i < NSelected(); ++i) list.push_back(NthSelected(i));
    return;
  }
  const int32_t N = TNTracker(), A = doc.activeObject;
  // The first entry stands for the list: if it already belongs to the active object, the selection
  // stays as it is.
  if (list.empty() || (list[0] >= 0 && list[0] < N && GetTrkObj(list[0]) == A)) return;
  std::vector<uint8_t> marked(static_cast<size_t>(N), 0);
  std::vector<int32_t> collect;
  for (int32_t s : list) {
    if (s < 0 || s >= N) continue;
    marked[static_cast<size_t>(s)] = 1;
    if (LinkInForce(s, -1)) {
      const int32_t x = Int(s, TRACKER_LINK, -1);
      if (GetTrkObj(x) == A) collect.push_back(x);
    }
  }
  for (int32_t i = 0; i < NTrkInObj(A); ++i) {
    const int32_t y = NthObjTrk(A, i);
    if (LinkInForce(y, -1) && marked[static_cast<size_t>(Int(y, TRACKER_LINK, -1))]) collect.push_back(y);
  }
  // Deselecting comes first, so a tracker that is both in list and a link target ends up selected.
  for (int32_t s : list)
    if (s >= 0 && s < N) SetTrkSelected(s, false);
  for (int32_t x : collect) SetTrkSelected(x, true);
}

// For the active object this is the plain selection. For its stereo partner it is the partner
// trackers linked to or from selected ones, and for other objects the result is empty.
void TrkAxs::GetObjSelTrk(int32_t o, std::vector<int32_t>& out) {
  out.clear();
  const int32_t A = doc.activeObject;
  if (o == A) {
    for (int32_t i = 0; i < NSelected(); ++i) out.push_back(NthSelected(i));
    return;
  }
  if (StereoPartnerObject(doc, o) != A) return;
  for (int32_t i = 0; i < NSelected(); ++i) {
    const int32_t s = NthSelected(i);
    if (LinkInForce(s, -1) && GetTrkObj(Int(s, TRACKER_LINK, -1)) == o) out.push_back(Int(s, TRACKER_LINK, -1));
  }
  for (int32_t i = 0; i < NTrkInObj(o); ++i) {
    const int32_t y = NthObjTrk(o, i);
    if (!LinkInForce(y, -1)) continue;
    const int32_t x = Int(y, TRACKER_LINK, -1);
    if (IsTrkSelected(x) && GetTrkObj(x) == A) out.push_back(y);
  }
}

// The result counts links, not marked trackers: two selected trackers linked to the same target
// add 2 but set one mark.
int32_t TrkAxs::MarkLinkedTrk(std::vector<uint8_t>& marks) {
  const int32_t N = TNTracker(), A = doc.activeObject;
  marks.assign(static_cast<size_t>(N), 0);
  // Links count only to and from selected trackers.
  if (NSelected() == 0) return 0;
  std::vector<uint8_t> remembered(static_cast<size_t>(N), 0);
  int32_t count = 0;
  for (int32_t i = 0; i < NSelected(); ++i) {
    const int32_t s = NthSelected(i);
    remembered[static_cast<size_t>(s)] = 1;
    if (!LinkInForce(s, -1)) continue;
    const int32_t x = Int(s, TRACKER_LINK, -1);
    if (GetTrkObj(x) != A) marks[static_cast<size_t>(x)] = 1, ++count;
  }
  for (int32_t y = 0; y < N; ++y) {
    if (GetTrkObj(y) == A || !LinkInForce(y, -1)) continue;
    if (remembered[static_cast<size_t>(Int(y, TRACKER_LINK, -1))]) marks[static_cast<size_t>(y)] = 1, ++count;
  }
  return count;
}

// The tracker's own link wins over a link pointing back at it; among several pointing back, the
// first in the partner's list is taken.
int32_t TrkAxs::GetTrkOpposite(int32_t t) {
  const int32_t P = StereoPartnerObject(doc, GetTrkObj(t));
  if (P < 0) return -1;
  if (LinkInForce(t, -1) && GetTrkObj(Int(t, TRACKER_LINK, -1)) == P) return Int(t, TRACKER_LINK, -1);
  for (int32_t i = 0; i < NTrkInObj(P); ++i) {
    const int32_t y = NthObjTrk(P, i);
    if (LinkInForce(y, t)) return y;
  }
  return -1;
}

int32_t TrkAxs::LinkSelTrkByName() {
  const int32_t nsel = NSelected();
  if (nsel == 0) return 0;
  const int32_t A = doc.activeObject, N = TNTracker();
  const int32_t M = ObjAttrInt(doc, A, OBJ_SOLVEMD, 0);
  std::vector<int32_t> sel, missed;
  // The selection is copied first because it is rebuilt below from the trackers that found no
  // match.
  for (int32_t i = 0; i < nsel; ++i) sel.push_back(NthSelected(i));
  for (int32_t s : sel) {
    const std::string S = TrkName(doc, s);
    int32_t found = -1;
    for (int32_t j = 0; j < N && found < 0; ++j) {
      const int32_t o = GetTrkObj(j);
      if (o == A) continue;
      const int32_t mode = ObjAttrInt(doc, o, OBJ_SOLVEMD, 0);
      // Disabled objects offer no targets, and two indirectly solved objects are not linked to
      // each other.
      if (mode == SOLVE_DISABLED || (M == SOLVE_INDIRECT && mode == SOLVE_INDIRECT)) continue;
      if (NamesMatch(TrkName(doc, j), S)) found = j;
    }
    if (found < 0) {
      missed.push_back(s);
      continue;
    }
    TrackerEdit(doc, s).SetLink(found);
    // Without lock bits LinkInForce would ignore the new link.
    SetTrkAxisLock(s, 7);
  }
  // The failures are left selected for the user to see; when every name matched, the selection is
  // unchanged.
  if (!missed.empty()) {
    ClearTrkSelection();
    for (int32_t s : missed) SetTrkSelected(s, true);
  }
  return static_cast<int32_t>(missed.size());
}

void TrkAxs::CloneTrk(int32_t& clone, int32_t t, const char* suffix, bool add) {
  const int32_t c = TNTracker();
  // The whole row is copied; the writers then change what differs.
  TrackerEdit(doc, c).CopyFrom(t);
  // The copied row carries the source's identifier, so the clone gets its own, used for its planar
  // stack too.
  const int64_t ruid = NewRuid();
  TrackerEdit(doc, c).SetRuid(ruid);
  TrackerEdit(doc, c).SetPlanarStack(ruid);
  std::string S = suffix ? suffix : "";
  int32_t k = 0;
  // A trailing 1 in the suffix means that numbering starts at once: "_c1" gives "Trk5_c1", while
  // "_c" gives "Trk5_c" and adds a number only if that is taken.
  if (!S.empty() && S.back() == '1') S.pop_back(), k = 1;
  std::string B = TrkName(doc, t);
  if (!S.empty()) {
    size_t j = B.size();
    while (j > 0 && std::isdigit(static_cast<unsigned char>(B[j - 1]))) --j;
    const bool digits = j < B.size();
    // Cloning a clone replaces its suffix instead of stacking another: "Trk5_c2" with "_c" is cut
    // back to "Trk5" and numbered from 1.
    if (j >= S.size() && B.compare(j - S.size(), S.size(), S) == 0) {
      B.resize(j - S.size());
      if (digits) k = 1;
    }
  }
  auto candidate = [&] { return B + S + (k != 0 ? std::to_string(k) : std::string()); };
  std::string name = candidate();
  for (bool taken = true; taken;) {
    taken = false;
    // Stops before row c, which still holds the name copied from the source.
    for (int32_t r = 0; r < c && !taken; ++r) taken = TrkName(doc, r) == name;
    if (taken) ++k, name = candidate();
  }
  TrackerEdit(doc, c).SetName(name.c_str());
  clone = c;
  if (add) {
    const int32_t o = GetTrkObj(c);
    if (o >= 0 && ObjectRow(doc, o).Type(OBJ_TRACKERS) == DT_LIS) ObjectEdit(doc, o).AddTracker(c);
    RebuildTrkCache();
  }
}
