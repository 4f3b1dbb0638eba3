// Scenes for the phase tests: a generated scene with every kind of row the
// phase queries read (two shots of one camera and a moving object, a stereo
// pair, a 360-degree shot, an anamorphic lens), and the writer that puts an
// in-memory solve scene into a real one, row for row.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bundle/genscene.h"
#include "bundle/memphase.h"
#include "lens/lensparms.h"
#include "phases/passthru.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/shotstereo.h"
#include "scenedb/genkey.h"
#include "scenedb/testkit.h"
#include "solver/solverun.h"
#include "support/trkscene.h"
#include "tracking/trkaxs.h"

namespace phtest {

// Builds the documents that the phase tests run on, in two ways. PhaseScene fills a new TrkScene
// with fixed rows and hand-picked values, and tests rely on those row numbers and values. For
// solve tests, BakeTruth copies the Crank's records of a generated scene into its in-memory phase,
// and WriteMemScene then writes that phase into a document; a test can disturb or clear the phase
// between the two calls. MakeAutoShot bakes a scene and then strips the answer from it. Both
// writers depend on rows being numbered in creation order, so reordering the creation calls
// changes what tests find.
constexpr int32_t kFrames = 12;

// Writes attributes of one row: pairs of attribute and value.
inline void SetInts(SceneDoc& doc, int32_t table, int32_t row,
                    std::initializer_list<std::pair<int32_t, int32_t>> values) {
  // The pairs name the attribute first, while SetInt takes the value first, so the two are swapped
  // here.
  for (const auto& [attr, v] : values) doc.SetInt(v, table, row, attr);
}
inline void SetDoubles(SceneDoc& doc, int32_t table, int32_t row,
                       std::initializer_list<std::pair<int32_t, double>> values) {
  for (const auto& [attr, v] : values) doc.SetDouble(v, table, row, attr);
}

// The generated scene. Rows: shot 0 with camera 0 (anamorphic model 3 with
// keyed parameters and anamorphic distance) and moving object 1; shots 1 and
// 2 a stereo pair with cameras 2 and 3 (plain lens values); shot 3 a
// 360-degree shot with camera 4. Trackers 0 and 1 on camera 0, 2 on the
// object, 3 and 4 a stereo pair of trackers, 5 on the 360-degree camera.
class PhaseScene {
 public:
  // Build runs in the constructor body, when the row numbers and trk below already have their
  // initial values.
  PhaseScene() : scene(kFrames) { Build(); }

  TrkScene scene;
  // Refers into scene, so it has to stay declared after it: members are initialised in declaration
  // order.
  SceneDoc& doc = scene.doc;
  TrkAxs& axs() { return scene.axs(); }
  std::string Bytes() { return scene.Bytes(); }

  int32_t cam = 0, obj = 1, left = 2, right = 3, vr = 4;
  std::vector<int32_t> trk;

 private:
  // The angles come in the order tilt, pan, roll, which differs from the order of a call that
  // thinks pan first.
  static HexKey Key(double x, double y, double z, double t, double p, double r, int32_t valid, int32_t kt = 0) {
    HexKey k;
    k.x = x, k.y = y, k.z = z, k.tilt = t, k.pan = p, k.roll = r;
    k.valid = valid;
    k.keytypes = kt;
    return k;
  }
  void Range(int32_t s) {
    // SHOT_END is inclusive: 12 frames run from 0 to 11.
    SetInts(doc, A_SHOT, s, {{SHOT_START, 0}, {SHOT_END, kFrames - 1}, {SHOT_FRAMECNT, kFrames}});
  }
  // Writes the seed path and, if solved, a solved path with slightly different values, so a reader
  // that mixes up the two gets a wrong number. With phase 0.5, frame 4 has a = 0.7: the seed's x
  // is 0.7 and the solved x is 0.71.
  void Paths(int32_t o, bool solved, double phase) {
    for (int32_t f = 0; f < kFrames; ++f) {
      const double a = phase + 0.05 * f;
      // The last argument picks the path: 1 is the seed, 0 the solved one. The valid value is 2 on
      // frames 0, 4 and 8 and 1 elsewhere, so both kinds occur.
      SetObjPathKey(doc, o, f, Key(a, -8 + 0.1 * f, 1.5, 0.1 * std::sin(a), 0.02 * f, -0.03, f % 4 ? 1 : 2, 0x3f), 1);
      // Frame 9 gets no solved key. The stereo geometry test expects a result of 0 there, so
      // closing this gap breaks it. The field of view below is still written on that frame.
      if (solved && f != 9)
        SetObjPathKey(doc, o, f, Key(a + 0.01, -8, 1.4, 0.1, 0.02 * f + 0.01, 0.0, f % 3 ? 1 : 2, f & 7), 0);
      SetObjFovSeed(doc, o, f, 0.9 + 0.001 * f, 1);
      if (solved) SetObjFovHist(doc, o, f, 0.8 + 0.002 * f, f % 5 ? 1 : 2);
    }
    // Comes after the loop because it changes the key type of frame 3, which the loop has just
    // written.
    if (solved) SetObjFovHistKeyType(doc, o, 3, 0);
  }
  // Adds a tracker to object o and returns its row. Position depends on row and frame, so trackers
  // can be told apart: row 3 at frame 4 lies at u = 0.04 - 0.6 = -0.56 and v = 0.3 - 0.08 = 0.22.
  // Frame 5 is left without a position.
  int32_t Tracker(int32_t o, const Vector& seed) {
    int32_t t = -1;
    axs().CreateTrk(t, o);
    for (int32_t f = 0; f < kFrames; ++f)
      if (f != 5) axs().SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(0.01 * f - 0.2 * t, 0.3 - 0.02 * f), 0.8, true);
    axs().SetTrkEnabled(t, 0, true);
    doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED);
    trk.push_back(t);
    return t;
  }
  void Build() {
    scene.Fill([&] {
      // Shots and rows.
      Range(0);
      // Camera 0 and shot 0 are used without being created here. The rows made next must come in
      // this order to match the numbers 1 to 4 that the members start with.
      obj = NewObject(doc, true);
      doc.SetInt(cam, A_OBJECT, obj, OBJ_PARENT);
      doc.SetInt(0, A_OBJECT, obj, OBJ_SHOT);
      left = NewCamera(doc);
      right = NewCamera(doc);
      vr = NewCamera(doc);
      for (int32_t s = 1; s <= 3; ++s) Range(s);
      // 1 marks the left shot of the pair and 2 the right one. Dominance and the stereo channels
      // are set on the left shot alone.
      doc.SetInt(1, A_SHOT, 1, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, 2, SHOT_STEREO);
      doc.SetInt(1, A_SHOT, 1, SHOT_STDOMIN);
      doc.SetInt(1, A_SHOT, 3, SHOT_360VR);
      doc.SetInt(2, A_SHOT, 3, SHOT_FRAMESTEP);
      doc.SetInt(1, A_SHOT, 2, SHOT_SURVEY);
      doc.SetDouble(2.0, A_SHOT, 0, SHOT_SQEZ);
      doc.SetDouble(1.6, A_SHOT, 1, SHOT_ASPECT);
      doc.SetDouble(25.0, A_SHOT, 0, SHOT_RATE);
      doc.SetDouble(0.5, A_SHOT, 0, SHOT_BIASTIME);
      // Skip flags are one char per frame, indexed by frame number; this one skips frame 4.
      const char skip = 1;
      doc.SetValue(DT_CHAR, &skip, 1, A_SHOT, 0, SHOT_SKIPFRAME, 4);
      doc.SetInt(1, A_SHOT, 1, SHOT_ROLLENA);
      doc.SetDouble(0.25, A_SHOT, 1, SHOT_ROLLFRAC);
      // Stereo channels of the pair.
      for (int32_t k = 0; k < 6; ++k) {
        // The modes run 0, 1, 2, 0, 1, 2 over the six channels, and each channel has its own
        // numbers. Channel 2 gets 0.08 at frame 0, 0.22 at frame 6 and a weight of 42 at frame 2.
        doc.SetInt(k % 3, A_SHOT, 1, SHOT_STMODE0 + k);
        KeyStereoValue(doc, k, 1, 0, 0.06 + 0.01 * k);
        KeyStereoValue(doc, k, 1, 6, 0.2 + 0.01 * k);
        KeyStereoWeight(doc, k, 1, 2, 40.0 + k);
      }
      SetStereoAxisLock(doc, 1, 3, 0x5, 0x5);
      // Paths and fields of view.
      Paths(cam, true, 0.0);
      Paths(obj, true, 0.3);
      // The solved poses of left and right differ in x alone, by 0.6 - 0.5 = 0.1, so the pair's
      // distance is 0.1 on each frame that has a solved pose.
      Paths(left, true, 0.5);
      Paths(right, true, 0.6);
      // The 360-degree camera has only seeds, which gives the queries an unsolved object to read.
      Paths(vr, false, 0.8);
      // The anamorphic lens of camera 0.
      SetObjAdvLensType(doc, cam, 3);
      // The arguments after doc are parameter, object, frame and value: parameter 0 has keys at
      // frames 0 and 8, parameter 1 a single key at frame 3.
      KeyObjAdvParm(doc, 0, cam, 0, 0.02);
      KeyObjAdvParm(doc, 0, cam, 8, 0.05);
      KeyObjAdvParm(doc, 1, cam, 3, -0.01);
      const char modes[3] = {2, 1, 3};
      // Modes are stored as one char per parameter, with the parameter number as the index.
      for (int32_t i = 0; i < 3; ++i) doc.SetValue(DT_CHAR, &modes[i], 1, A_OBJECT, cam, OBJ_ADVPARMMODE, i);
      KeyObjAnaDist(doc, cam, 0, 5.0);
      KeyObjAnaDist(doc, cam, 6, 7.0);
      SetObjAnaDistMode(doc, cam, 2);
      doc.SetInt(FOV_ZOOM, A_OBJECT, cam, OBJ_LENSMODE);
      // Plain lens values of the left camera.
      SetDoubles(doc, A_OBJECT, left, {{OBJ_DISTORT, 0.03}, {OBJ_CUBIC, -0.01}, {OBJ_QUARTIC, 0.002}});
      const Point c(0.01, -0.02);
      doc.SetValue(DT_POINT, &c, sizeof c, A_OBJECT, left, OBJ_LENSCENTER);
      SetDoubles(doc, A_OBJECT, left,
                 {{OBJ_ECCENTRIC, 1.1}, {OBJ_SQUASHFOV, 0.9}, {OBJ_SQUASHSLOPE, 0.5}, {OBJ_ROLLSHUTTER, 0.3}});
      doc.SetInt(0x13, A_OBJECT, left, OBJ_CALCLD);
      // Solve settings, locks and curves of the moving object.
      SetInts(doc, A_OBJECT, obj,
              {{OBJ_SOLVEMD, SOLVE_REFINE}, {OBJ_AUTOMD, 2}, {OBJ_EFFORT, 3}, {OBJ_AUTOBEG, 2}, {OBJ_AUTOEND, 9}});
      doc.SetDouble(50.0, A_OBJECT, obj, OBJ_WLDSZ);
      doc.SetDouble(0.7, A_OBJECT, obj, OBJ_WEIGHT);
      SetInts(doc, A_OBJECT, obj,
              {{OBJ_NO_FAR_CONVERT, 2}, {OBJ_TRANSIT, 3}, {OBJ_INDEPENDENT, 1}, {OBJ_GLITCHMODE, 1}});
      doc.SetDouble(0.4, A_OBJECT, obj, OBJ_IDENTIWEI);
      SetInts(doc, A_OBJECT, obj, {{OBJ_FILTCTL, 0x81}, {OBJ_STARTF, 2}, {OBJ_ENDF, 9}});
      doc.SetDouble(0.37, A_OBJECT, obj, OBJ_SCNERR);
      KeyObjFiltFrq(doc, obj, 0, 2.0);
      KeyObjFiltFrq(doc, obj, 8, 4.0);
      KeyObjFiltStr(doc, obj, 3, 0.6);
      SetObjAxisLockAt(doc, obj, 3, 0x107, 0x1ff);
      SetObjAxisLockAt(doc, obj, 7, 0x001, 0x1ff);
      // Each of the eight curves has its own end values, so reading the wrong curve shows: curve 3
      // goes from 43 at frame 0 to 67 at frame 5.
      for (int32_t k = 0; k < 8; ++k) {
        KeyObjKeyedAttr(doc, k, obj, 0, 40.0 + k);
        KeyObjKeyedAttr(doc, k, obj, 5, 70.0 - k);
      }
      KeyObjDistCns(doc, obj, 0, 3.0);
      KeyObjDistCns(doc, obj, 7, -1.0);  // negative values read as 0
      doc.SetInt(1, A_SCENE, SCENE_CONSTRAIN);
      doc.SetInt(77, A_SCENE, SCENE_MAXITERS);
      doc.SetDouble(2.5, A_SCENE, SCENE_STOPONHPIX);
      // Trackers.
      const int32_t t0 = Tracker(cam, Vector(1, 2, 3));
      axs().SetTrkSolved(t0, Vector(1.1, 2.1, 3.1), 1);
      doc.SetDouble(0.2, A_TRACKER, t0, TRACKER_ERR);
      // The low four bits are the axis locks and 0x10 is the enable bit, the same packing
      // WriteMemScene uses: 0x13 is locks 0x3, enabled.
      doc.SetInt(0x13, A_TRACKER, t0, TRACKER_AXLOCK);
      doc.SetDouble(4.5, A_TRACKER, t0, TRACKER_DIST);
      doc.SetInt(7, A_TRACKER, t0, TRACKER_BLIP);
      doc.SetInt(1, A_TRACKER, t0, TRACKER_POLAR);
      axs().SetTrkWeight(t0, 0, 1.0);
      axs().SetTrkWeight(t0, 6, 0.5);
      doc.SetInt(1, A_TRACKER, t0, TRACKER_ISSEL);
      const int32_t t1 = Tracker(cam, Vector(-1, 4, 0));
      SetInts(doc, A_TRACKER, t1,
              {{TRACKER_ISZWT, 1}, {TRACKER_WANTFAR, 1}, {TRACKER_GOTFAR, 1}, {TRACKER_ISSEED, 1}, {TRACKER_BLIP, -1}});
      // Gives t1 a position of its own on frames 2, 3 and 4, leaving the frames around them
      // without one.
      for (int32_t f = 2; f <= 4; ++f) axs().SetTrkIndPath(t1, f, Vector(f, 0.5, -0.25), 2);
      axs().SetTrkSolved(t1, Vector(0, 10, 0), 2);
      const int32_t t2 = Tracker(obj, Vector(0.5, 0.5, 0.5));
      // Links the object's tracker to one on its parent camera, a link between objects that is not
      // a stereo link.
      doc.SetInt(t0, A_TRACKER, t2, TRACKER_LINK);
      doc.SetInt(1, A_TRACKER, t2, TRACKER_GOTFAR);
      const int32_t t3 = Tracker(left, Vector(0, 5, 1));
      const int32_t t4 = Tracker(right, Vector(0, 5, 1));
      // The link runs from the right eye to the left, and t3 holds none back. The dominance test
      // reverses exactly this link and expects the locks 7 and the seed (0, 5, 1) to end up on t3.
      doc.SetInt(t3, A_TRACKER, t4, TRACKER_LINK);
      doc.SetInt(7, A_TRACKER, t4, TRACKER_AXLOCK);
      doc.SetInt(1, A_TRACKER, t3, TRACKER_ISSEED);
      doc.SetInt(1, A_TRACKER, t4, TRACKER_ISZWT);
      const int32_t t5 = Tracker(vr, Vector(3, 3, 3));
      doc.SetInt(1, A_TRACKER, t5, TRACKER_WANTFAR);
      // The selection flag of t0 was written straight into its row, so TrkAxs has to be told that
      // its selection is out of date.
      axs().MarkSelectionStale();
    });
  }
};

// Writes an in-memory solve scene into the document row for row: its shots
// (one camera each), objects, paths, fields of view, lens values and
// parameters, locks, channels and trackers.
inline void WriteMemScene(MemPhase& p, TrkScene& ts) {
  SceneDoc& doc = ts.doc;
  TrkAxs& axs = ts.axs();
  ts.Fill([&] {
    std::vector<int32_t> row(p.objs.size(), -1);
    // A first pass creates the rows alone, so that the second can refer to a parent at a higher
    // index.
    for (size_t o = 0; o < p.objs.size(); ++o) {
      const MemObj& m = p.objs[o];
      // A camera is its own parent; a moving object names its camera.
      const bool camera = m.parent == static_cast<int32_t>(o);
      if (camera)
        row[o] = o == 0 ? 0 : NewCamera(doc);
      else
        row[o] = NewObject(doc, true);
      ASSERT_EQ(row[o], static_cast<int32_t>(o));
    }
    for (size_t o = 0; o < p.objs.size(); ++o) {
      const MemObj& m = p.objs[o];
      const int32_t r = row[o];
      // The shot comes from the parent camera's row, so a moving object lands in its camera's
      // shot. This is the document's shot row, while m.shot indexes the phase's own list.
      const int32_t s = ObjAttrInt(doc, row[m.parent], OBJ_SHOT, 0);
      doc.SetInt(row[m.parent], A_OBJECT, r, OBJ_PARENT);
      doc.SetInt(s, A_OBJECT, r, OBJ_SHOT);
      if (m.parent == static_cast<int32_t>(o)) {
        const MemShot& sh = p.shots[m.shot];
        // The frame count is taken from frame 0, not from the start: a shot from 3 to 11 gets 12.
        SetInts(doc, A_SHOT, s,
                {{SHOT_START, sh.start}, {SHOT_END, sh.end}, {SHOT_FRAMECNT, sh.end + 1}, {SHOT_FRAMESTEP, sh.step}});
        for (int32_t f : sh.skip) {
          const char one = 1;
          doc.SetValue(DT_CHAR, &one, 1, A_SHOT, s, SHOT_SKIPFRAME, f);
        }
        SetInts(
            doc, A_SHOT, s,
            {{SHOT_STEREO, sh.stereo}, {SHOT_STDOMIN, sh.dominance}, {SHOT_SURVEY, sh.survey}, {SHOT_360VR, sh.vr}});
        doc.SetDouble(sh.aspect, A_SHOT, s, SHOT_ASPECT);
        doc.SetDouble(sh.squeeze, A_SHOT, s, SHOT_SQEZ);
        doc.SetInt(sh.rsKnown, A_SHOT, s, SHOT_ROLLENA);
        doc.SetDouble(sh.rs, A_SHOT, s, SHOT_ROLLFRAC);
      }
      doc.SetString(m.name.c_str(), A_OBJECT, r, OBJ_NAME);
      doc.SetInt(m.mode, A_OBJECT, r, OBJ_SOLVEMD);
      doc.SetDouble(m.wldSize, A_OBJECT, r, OBJ_WLDSZ);
      doc.SetDouble(m.weight, A_OBJECT, r, OBJ_WEIGHT);
      SetInts(doc, A_OBJECT, r,
              {{OBJ_NO_FAR_CONVERT, m.farMode},
               {OBJ_TRANSIT, m.transit},
               {OBJ_INDEPENDENT, m.independent},
               {OBJ_GLITCHMODE, m.glitch},
               {OBJ_LENSMODE, m.lensMode},
               {OBJ_CALCLD, m.lensFlags}});
      doc.SetDouble(m.identi, A_OBJECT, r, OBJ_IDENTIWEI);
      if (m.lensModel != 1) SetObjAdvLensType(doc, r, m.lensModel);
      for (const auto& [a, keys] : m.parmKeys) {
        // A negative parameter index stands for the anamorphic distance, which has its own
        // setters; the modes below follow the same rule.
        if (a >= 0) {
          InitObjAdvParmKeys(doc, a, r);
          for (const auto& [f, v] : keys) KeyObjAdvParm(doc, a, r, f, v);
        } else {
          InitObjAnaDistKeys(doc, r);
          for (const auto& [f, v] : keys) KeyObjAnaDist(doc, r, f, v);
        }
      }
      for (const auto& [a, mode] : m.parmMode) {
        if (a < 0) {
          SetObjAnaDistMode(doc, r, mode);
        } else {
          const char c = static_cast<char>(mode);
          doc.SetValue(DT_CHAR, &c, 1, A_OBJECT, r, OBJ_ADVPARMMODE, a);
        }
      }
      SetDoubles(doc, A_OBJECT, r, {{OBJ_DISTORT, m.plain[0]}, {OBJ_CUBIC, m.plain[1]}, {OBJ_QUARTIC, m.plain[2]}});
      const Point c(m.plain[3], m.plain[4]);
      doc.SetValue(DT_POINT, &c, sizeof c, A_OBJECT, r, OBJ_LENSCENTER);
      SetDoubles(doc, A_OBJECT, r,
                 {{OBJ_ECCENTRIC, m.plain[5]},
                  {OBJ_SQUASHFOV, m.plain[6]},
                  {OBJ_SQUASHSLOPE, m.plain[7]},
                  {OBJ_ROLLSHUTTER, m.rs}});
      // Empties the paths and fields of view first, so a frame absent from the phase's maps is
      // absent from the row as well, rather than keeping a value the new row came with.
      for (int32_t a : {OBJ_PATHHIST, OBJ_PATHSEED, OBJ_FOVHIST, OBJ_FOVSEED})
        if (doc.GetSafeCount(A_OBJECT, r, a) > 0) doc.DeleteItems(doc.GetCount(A_OBJECT, r, a), A_OBJECT, r, a, 0);
      for (const auto& [f, smp] : m.seed)
        SetObjPathKey(doc, r, f, MakeHexKey(smp.pos, smp.ang, smp.valid, smp.keytypes), 1);
      for (const auto& [f, smp] : m.solved)
        SetObjPathKey(doc, r, f, MakeHexKey(smp.pos, smp.ang, smp.valid, smp.keytypes), 0);
      for (const auto& [f, v] : m.fov) SetObjFovHist(doc, r, f, v, SAMPLE_KEY);
      for (const auto& [f, v] : m.fovSeed) SetObjFovSeed(doc, r, f, v, SAMPLE_KEY);
      for (const auto& [f, w] : m.lock) doc.SetValue(DT_INT, &w, 4, A_OBJECT, r, OBJ_AXIS_LOCK, f);
      // Replaces a curve's keys with those of the map. An empty map leaves the row's curve as it
      // was created, and a key at a negative frame is put on frame 0.
      auto keyCurve = [&](int32_t attr, const std::map<int32_t, double>& ch) {
        if (ch.empty()) return;
        GenKeyCurve curve(&doc, 1, A_OBJECT, r, attr);
        curve.DeleteKeys(0, kDelKeysAll, false);
        for (const auto& [f, v] : ch) curve.SetKey1(f < 0 ? 0 : f, v);
      };
      for (int32_t i = 0; i < 8; ++i) keyCurve(ObjKeyedAttrId(i), m.softDb[i]);
      keyCurve(OBJ_DISTCNS, m.distCns);
    }
    for (size_t t = 0; t < p.trks.size(); ++t) {
      const MemTrk& m = p.trks[t];
      int32_t r = -1;
      axs.CreateTrk(r, row[m.obj]);
      // Links are written below as plain phase indices, without a lookup, so each tracker's row
      // has to equal its index. A link may therefore name a tracker created later in this loop.
      ASSERT_EQ(r, static_cast<int32_t>(t));
      doc.SetString(m.name.c_str(), A_TRACKER, r, TRACKER_NAME);
      SetInts(doc, A_TRACKER, r,
              {{TRACKER_ISZWT, m.zwt},
               {TRACKER_BLIP, m.blip ? -1 : 0},
               {TRACKER_WANTFAR, m.wantFar},
               {TRACKER_GOTFAR, m.isFar},
               {TRACKER_ISSEED, m.isSeed},
               {TRACKER_POLAR, m.polar}});
      doc.SetVector(m.seed, A_TRACKER, r, TRACKER_SEED);
      axs.SetTrkSolved(r, m.solvedPos, m.isSolved ? 1 : 0);
      // Packs the locks into the low four bits and the enable flag into 0x10: locks 3 enabled give
      // 0x13, locks 7 not enabled give 0x07.
      doc.SetInt((m.axlock & 0xf) | (m.lockEnabled ? 0x10 : 0), A_TRACKER, r, TRACKER_AXLOCK);
      doc.SetInt(m.link, A_TRACKER, r, TRACKER_LINK);
      doc.SetDouble(m.dist, A_TRACKER, r, TRACKER_DIST);
      GenKeyCurve w(&doc, 1, A_TRACKER, r, TRACKER_WEIGHT);
      w.DeleteKeys(0, kDelKeysAll, false);
      // Unlike keyCurve, the old keys are removed even when the phase has none, and a single key
      // of 1.0 at frame 0 takes their place.
      if (m.weight.empty()) w.SetKey1(0, 1.0);
      for (const auto& [f, v] : m.weight) w.SetKey1(f, v);
      for (const auto& [f, uv] : m.keys)
        axs.SetTrkFrame(r, f, TRK_FLAGS_TRACKED, Point(uv.first, uv.second), 0.9, true);
      axs.SetTrkEnabled(r, 0, true);
    }
  });
}

// Puts the generated truth of the Crank's records into its in-memory phase:
// solved paths (through the Crank's own writers, from the solver form the
// records are in), fields of view, tracker positions, keys and weights.
inline void BakeTruth(GenScene& s) {
  Crank& c = *s.crank;
  MemPhase& p = s.phase;
  const Transform I;
  // Camera paths are written in a pass of their own before the object paths, so the order of the
  // records does not decide whether a camera's path is there when its object is written.
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    if (o.is_object == POSE_CAMERA) c.WriteCameraPath(o.objIdx, I);
  }
  for (auto& op : c.obj) {
    CrankObj& o = *op;
    if (o.is_object == OBJ_IN_WLD) c.WriteWorldPath(o.objIdx, I, I);
    if (o.is_object == OBJ_IN_CAM) c.WriteCamRelativePath(o.objIdx, I);
  }
  for (auto& lp : c.lens) {
    const CrankLens& L = *lp;
    for (int32_t i = 0; i < L.nframe; ++i)
      p.objs[L.camObj].fov[L.frames[i]] = 2.0 * std::atan(1.0 / (L.invTanHalfFov[i] * L.fovScale));
  }
  for (auto& op : c.obj)
    for (auto& tp : op->trks) {
      const CrankTrk& t = *tp;
      MemTrk& m = p.trks[t.trkRow];
      m.solvedPos = t.trkPos;
      m.isSolved = true;
      m.isFar = t.isFar;
      // Cleared first, so that keys left out below do not survive from the generated phase.
      m.keys.clear();
      m.weight.clear();
      for (int32_t i = 0; i < t.nkeys; ++i) {
        const TrkKey& k = t.keys[i];
        // A key of weight zero counts as not seen and leaves neither position nor weight. If that
        // holds for all keys of a tracker, WriteMemScene later gives it weight 1.0 but no
        // positions.
        if (k.w == 0.0f) continue;
        m.keys[op->frames[i]] = {k.u, k.v};
        // The Crank's key weight includes the object's weight, which the phase holds separately;
        // dividing keeps it from counting twice. With an object weight of 2, a key of 0.5 is
        // stored as 0.25.
        m.weight[op->frames[i]] = k.w / op->objWeight;
      }
    }
  // Tripod solves stay tripod solves when refined; the other modes, stereo and automatic among
  // them, become a plain refine.
  for (MemObj& o : p.objs) o.mode = o.mode == SOLVE_TRIPOD ? SOLVE_REFINE_TRIPOD : SOLVE_REFINE;
}

// A generated fixed-lens shot of 50 trackers seen on every frame, left for an
// automatic solve from nothing: no path, no tracker positions, a 50-degree
// field of view to start from.
inline GenScene MakeAutoShot(uint32_t seed, int32_t frames) {
  GenOptions opt;
  opt.frames = frames;
  opt.trackers = 50;
  opt.gapRate = 0.0;
  opt.lensMode = FOV_FIXED;
  GenScene g = MakeScene(seed, opt);
  // Baking supplies the keys and weights the solve needs, and has to come before the stripping
  // below, since it would fill in the path and set the mode to refine again.
  BakeTruth(g);
  MemPhase& p = g.phase;
  p.objs[0].mode = SOLVE_AUTO;
  p.objs[0].solved.clear();
  // Overwrites the values but keeps the frames, so each baked frame starts at 50 degrees, about
  // 0.873 radians.
  for (auto& [f, v] : p.objs[0].fov) v = 50.0 * M_PI / 180.0;
  for (MemTrk& t : p.trks) t.isSolved = false, t.solvedPos = Vector();
  // Only the phase was stripped: the Crank in the returned scene still holds the truth to compare
  // a solve with.
  return g;
}

}  // namespace phtest
