// A generated scene for the channel-tree tests: a solved camera over 100
// frames and a set of trackers that covers what the tracker channels show
// (forward and backward, offsets, a locked one, far and zero-weighted ones,
// key lists, illumination, hand animation, a per-frame path, a tracker of a
// moving object and a hold region), plus helpers over the tree.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/chnode.h"
#include "channels/chtracker.h"
#include "channels/chtree.h"
#include "scene/objaxs.h"
#include "scenedb/binkeys.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "tracking/solvedkit.h"
#include "tracking/trkaxs.h"

namespace chtest {

using namespace zv;

struct GenScene {
  explicit GenScene(int32_t axes = 0) : S(100) {
    SceneDoc& doc = S.scene.doc;
    TrkAxs& axs = S.scene.axs();
    S.scene.Fill([&] { doc.SetInt(axes, A_SCENE, SCENE_AXES); });
    // 0: forward, solved, size and weight keys.
    fwd = S.Track(S.InFront(20, 1.0, 0.5), 0, 99, 0.5, 1);
    // 1: backward, enabled up to 70 only, search keys.
    bwd = S.Track(S.InFront(25, -1.5, 0.2), 0, 99, 0.5, 2);
    // 2: offset active from 20, offset keys at 20 and 40, illuminated.
    off = S.Track(S.InFront(18, 0.3, -0.8), 0, 99, 0.5, 3);
    // 3: locked, a disabled stretch 30..49 with a key inside it.
    lck = S.Track(S.InFront(30, -0.4, -0.4), 0, 99, 0.5, 4);
    // 4: far.
    far = S.Track(S.InFront(40, 0.8, 0.9), 0, 99, 0.5, 5);
    // 5: zero-weighted.
    zwt = S.Track(S.InFront(22, -0.9, 0.6), 0, 99, 0.5, 6);
    // 6: valid on 10..20 only, solved as a per-frame path, hand animated from 50.
    path = S.Track(S.InFront(15, 0.1, 0.1), 10, 20, 0.0, 7);
    // 7: unsolved, not tracked at all.
    bare = S.scene.AddTracker();
    S.scene.Fill([&] {
      GenKeyCurve(&doc, 2, A_TRACKER, fwd, TRACKER_SIZE).SetKey2(10, 0.03, 0.02);
      GenKeyCurve(&doc, 2, A_TRACKER, fwd, TRACKER_SIZE).SetKey2(50, 0.05, 0.01);
      GenKeyCurve(&doc, 2, A_TRACKER, fwd, TRACKER_SIZE).SetKey2(80, 0.04, 0.03);
      axs.SetTrkWeight(fwd, 5, 0.5);
      axs.SetTrkWeight(fwd, 60, 0.8);
      axs.SetTrkKey(fwd, 33, Point(0.1, -0.1), true);
      axs.SetTrkFrame(fwd, 33, TRK_FLAGS_KEY, Point(0.1, -0.1), 0, true);

      axs.SetTrkBackwardFlag(bwd, true);
      BinKeys(doc, A_TRACKER, bwd, TRACKER_ENA).RemoveKey(0, kEnaRemoveAll, true);
      BinKeys(doc, A_TRACKER, bwd, TRACKER_ENA).SetKey(70, true, true);
      axs.SetTrkSearch(bwd, 15, Point(0.03, 0.04));
      axs.SetTrkSearch(bwd, 45, Point(0.05, 0.02));

      axs.SetTrkOffsetActive(off, 20, true);
      axs.SetTrkOffset(off, 20, Point(0.01, -0.02));
      axs.SetTrkOffset(off, 40, Point(0.03, 0.01));
      GenKeyCurve(&doc, 1, A_TRACKER, off, TRACKER_ILLUM + 0).SetKey1(12, 0.5);
      GenKeyCurve(&doc, 1, A_TRACKER, off, TRACKER_ILLUM + 1).SetKey1(12, 0.25);
      GenKeyCurve(&doc, 1, A_TRACKER, off, TRACKER_ILLUM + 2).SetKey1(70, 0.75);

      axs.SetTrkEnabled(lck, 30, false);
      axs.SetTrkEnabled(lck, 50, true);
      axs.SetTrkKey(lck, 40, Point(0.2, 0.2), true);
      axs.SetTrkKey(lck, 60, Point(0.2, 0.25), true);
      doc.SetInt(1, A_TRACKER, lck, TRACKER_DONE);

      doc.SetInt(1, A_TRACKER, far, TRACKER_WANTFAR);
      doc.SetInt(1, A_TRACKER, far, TRACKER_GOTFAR);
      doc.SetInt(1, A_TRACKER, zwt, TRACKER_ISZWT);

      doc.SetInt(2, A_TRACKER, path, TRACKER_ISSOLVED);
      for (int32_t f = 10; f <= 20; ++f)
        axs.SetTrkIndPath(path, f, Vector(1 + 0.1 * f, 2 - 0.05 * f, 3 + 0.02 * f * f), f % 5 == 0 ? 2 : 1);
      axs.SetTrkHandAnimated(path, 50, true);
      doc.SetInt(5, A_TRACKER, path, TRACKER_AXLOCK);

      // A hold region over 60..75 of the camera.
      SetObjAxisLockAt(doc, S.scene.camera, 60, AXL_HOLD, AXL_HOLD);
      SetObjAxisLockAt(doc, S.scene.camera, 76, 0, AXL_HOLD);
    });
    // 8: a tracker of a moving object, solved in object coordinates.
    moving = S.scene.AddMoving();
    for (int32_t f = 0; f < 100; ++f) {
      S.SetSolvedPose(moving, f, Vector(0.05 * f, 1, -2), Vector(0.01 * f, 0, 0.002 * f));
    }
    movTrk = S.scene.AddTracker(moving);
    S.scene.Fill([&] {
      for (int32_t f = 0; f < 100; ++f) axs.SetTrkFrame(movTrk, f, TRK_FLAGS_TRACKED, Point(0.01 * f - 0.5, 0.2), 0.8, true);
      axs.SetTrkEnabled(movTrk, 0, true);
      axs.SetTrkSolved(movTrk, Vector(0.5, -0.5, 0.25), 1);
    });
    S.scene.Fill([&] { RebuildObjTrkLists(); });
  }
  void RebuildObjTrkLists() { S.scene.axs().RebuildObjTrkLists(); }

  SceneDoc& doc() { return S.scene.doc; }
  TrkAxs& axs() { return S.scene.axs(); }

  trktest::SolvedScene S;
  int32_t fwd, bwd, off, lck, far, zwt, path, bare, moving, movTrk;
};

// Runs the edit in an undo group of the document and undoes it: the scene's
// bytes must come back. Answers the bytes the edit left.
inline std::string EditThenUndo(SceneDoc& doc, const std::function<std::string()>& bytes,
                                const std::function<void()>& edit) {
  const std::string before = bytes();
  doc.BeginUndo();
  edit();
  doc.AcceptUndo("edit");
  const std::string after = bytes();
  doc.UndoStep();
  EXPECT_TRUE(bytes() == before) << "undo left other bytes";
  return after;
}

// Frees what GetCurves handed out.
struct Curves {
  ~Curves() { FreeCurves(tab); }
  ChannelCurve* Find(int32_t channel) const {
    for (int32_t i = 0; i < tab.Count(); ++i)
      if (tab[i]->channel == channel) return tab[i];
    return nullptr;
  }
  Tab<ChannelCurve*> tab;
};

struct Lists {
  ~Lists() { FreeFrameLists(tab); }
  Tab<FrameList*> tab;
};

inline std::vector<int32_t> Frames(const FrameList* l) {
  std::vector<int32_t> v;
  if (l)
    for (int32_t i = 0; i < l->frames.Count(); ++i) v.push_back(l->frames[i]);
  return v;
}

// Every curve of the phase-side node equals the twin's: same frames, same
// values, code 1 where the twin shows a key. Answers the curves compared.
inline int32_t ExpectSameCurves(ChannelNode* phaseSide, ChannelNode* twin, const std::string& where) {
  Curves a, b;
  phaseSide->GetCurves(-5, 200, a.tab);
  twin->GetCurves(-5, 200, b.tab);
  int32_t compared = 0;
  for (int32_t i = 0; i < a.tab.Count(); ++i) {
    const ChannelCurve* pc = a.tab[i];
    const ChannelCurve* tc = b.Find(pc->channel);
    if (!tc) continue;
    ++compared;
    EXPECT_STREQ(pc->keyText, tc->keyText) << where << " " << pc->channel;
    if (pc->firstFrame != tc->firstFrame || pc->Count() != tc->Count()) {
      ADD_FAILURE() << where << " channel " << pc->channel << ": frames " << pc->firstFrame << "+" << pc->Count()
                    << " against " << tc->firstFrame << "+" << tc->Count();
      continue;
    }
    for (int32_t j = 0; j < pc->Count(); ++j) {
      const uint8_t want = tc->codes[j] == kCurveKey ? kCurveValue : tc->codes[j];
      const bool same = pc->codes[j] == want && (want == kCurveNone || pc->values[j] == tc->values[j]);
      if (!same) {
        ADD_FAILURE() << where << " channel " << pc->channel << " frame " << pc->firstFrame + j << ": code "
                      << int(pc->codes[j]) << " value " << pc->values[j] << " against code " << int(tc->codes[j])
                      << " value " << tc->values[j];
        break;
      }
    }
  }
  return compared;
}

}  // namespace chtest
