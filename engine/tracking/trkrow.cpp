/*
 * Turns the raw nodes of one tracker's row into a frame record, an on/off state or a world
 * position, checking type and element length before copying any bytes. Frame builds on the others:
 * Hist supplies the stored record, Switch tells whether an offset applies and whether the tracker
 * is on. SolvedWorld combines the stored point with a TrkObjPose prepared beforehand and hands the
 * remaining cases to TrkAxs.
 */
#include "tracking/trkrow.h"

#include <algorithm>
#include <cstring>

#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/binkeys.h"
#include "scenedb/node.h"
#include "tracking/trkaxs.h"

TrkObjPose::TrkObjPose(const SceneDoc& doc, int32_t o, int32_t n) : obj(o), frame(n), camera(IsCamera(doc, o)) {
  KeyedTransform k;
  GetObjTransform(doc, o, n, k, 2);
  pose = k.xf;
}

TrackerHist TrkRowRead::Hist(int32_t n) const {
  TrackerHist h{};
  const NodeHdr* a = Attr(TRACKER_HIST);
  if (!a) return h;
  const void* from = nullptr;
  if (a->Type() == DT_LIS) {
    const ListHdr* l = static_cast<const ListHdr*>(a);
    if (n < 0 || l->Elem_Type() != DT_TRKHIST || l->Elem_Len() != static_cast<int32_t>(sizeof h)) return h;
    // With 100 records, frame 99 reads the last one and frame 100 the list's default; a negative
    // frame has already left with zeros.
    from = n < l->Count() ? static_cast<const uint8_t*>(l->Data()) + static_cast<size_t>(n) * sizeof h : l->Default();
  } else if (a->Type() == DT_NOD) {
    // A table in the list's place: the path read goes on into its slot n.
    const NodeTab* tab = static_cast<const NodeTab*>(a);
    // Unlike the list above, a table has no default to fall back on, so a slot past its end gives
    // zeros.
    if (n < 0 || n >= tab->Count()) return h;
    const NodeHdr* d = tab->Get(n);
    if (!d || d->Type() == DT_NOD || d->Type() == DT_LIS) return h;
    const Datum* dm = static_cast<const Datum*>(d);
    if (dm->Elem_Len() != static_cast<int32_t>(sizeof h) || (dm->Type() != DT_TRKHIST && dm->Type() != DT_NUL))
      return h;
    from = dm->Bytes();
  }
  if (from) std::memcpy(&h, from, sizeof h);
  return h;
}

bool TrkRowRead::Switch(int32_t attr, int32_t n) const {
  const NodeHdr* a = Attr(attr);
  if (!a || a->Type() != DT_LIS) return false;
  const ListHdr* l = static_cast<const ListHdr*>(a);
  if (l->Elem_Type() != DT_ENAKEY || l->Elem_Len() != 4) return false;
  const int32_t count = l->Count();
  const int32_t* keys = static_cast<const int32_t*>(l->Data());
  if (count <= 0 || !keys) return false;
  return EnaKeysAt(keys, count, Backward(), n);
}

uint32_t TrkRowRead::Frame(TrkAxs& axs, int32_t n, Point& pos, double& fom, bool raw) const {
  const TrackerHist h = Hist(n);
  pos = Point(h.u, h.v);
  if (!raw && (h.flags & TRK_VALID) && OffsetActive(n)) pos = pos + axs.GetTrkOffset(t_, n);
  fom = h.fom;
  const bool locked = Locked();
  // Unlocked and disabled, stored flags 7 come back as 0x40 and stored 3 as 0; a locked tracker
  // skips the enable lookup.
  return TrkFrameFlags(h.flags, locked, !locked && Enabled(n));
}

bool TrkRowRead::SolvedWorld(TrkAxs& axs, const TrkObjPose& pose, Vector& out) const {
  const int32_t state = SolvedState();
  if (state == 0) return false;
  const int32_t o = Obj();
  // The pose belongs to one object, so it cannot place another object's tracker.
  if (state == 2 || o != pose.obj) return axs.GetTrkSolvedWorld(t_, pose.frame, out);
  Vector p;
  const NodeHdr* a = Attr(TRACKER_SOLVE);
  if (a && a->Type() != DT_NOD && a->Type() != DT_LIS) {
    const Datum* dm = static_cast<const Datum*>(a);
    if (dm->Elem_Len() == static_cast<int32_t>(sizeof(double) * 3) && (dm->Type() == DT_VEC || dm->Type() == DT_NUL)) {
      double v[3];
      std::memcpy(v, dm->Bytes(), sizeof v);
      p = Vector::FromArray(v);
    }
  }
  // Tested before the camera case, so such a point is shifted by row 3 of the pose even on a
  // camera.
  if (Int(TRACKER_GOTFAR, 0) != 0)
    out = p + pose.pose.Row(3);
  else if (pose.camera)
    out = p;
  else
    out = p * pose.pose;
  return true;
}

// Defined here because the header only forward-declares TrkAxs.
Point TrkRowPass::OffsetPos(TrkAxs& axs, int32_t t, Point pos) const { return pos + axs.GetTrkOffset(t, frame_); }
