// The typed rows and writers against the path calls they replace, in the
// shape of the tracking and phase loops: every tracker of a scene read (a
// checked and an unchecked integer, a double, a vector), the row count taken
// per step, and the selection written; a mesh's faces read and its vertices
// written, as the mesh loops do; every frame of every tracker's history read
// and written, an object's tracker list read, every frame of every
// tracker's per-frame path read and written, every frame of an object's
// solved path and field of view read and written and its axis-lock words
// written (one sample a frame as the path filters, unsolve and reset do); a
// mesh's texture frame read and written once a frame; a shot's per-frame
// cross index and blip settings read and written, its colour curves' corner
// flags read point by point and its areal maps written once a frame. Rounds
// alternate the two forms; the ratio is path time / typed time (above 1: the
// typed form is faster).
//
//   bench_scenedb_typedrows [rounds] [trackers]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "benchreport.h"
#include "numeric/xform.h"
#include "scenedb/meshrecs.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Passes over every tracker, so that one timing is well above the clock's step.
constexpr int kPasses = 200;
// Passes of the writes over an object's frames and a mesh's vertices.
constexpr int kWritePasses = 100;
// Frames of each tracker's history; passes over every frame of every tracker.
constexpr int32_t kFrames = 100;
constexpr int kHistPasses = 4;

void MakeScene(SceneDb& db, int32_t trackers) {
  db.BeginUndo();
  for (int32_t t = 0; t < A_NUM_TABLES; ++t) db.MakeNode(t);
  for (int32_t t = 0; t < trackers; ++t) {
    db.MakeNode(A_TRACKER, t);
    db.SetInt(t % 3, A_TRACKER, t, TRACKER_OBJ);
    db.SetInt(t % 2, A_TRACKER, t, TRACKER_ISSEL);
    db.SetInt(t % 5 == 0, A_TRACKER, t, TRACKER_ISSOLVED);
    db.SetDouble(0.01 * t, A_TRACKER, t, TRACKER_ERR);
    db.SetVector(Vector(t, -t, 0.5 * t), A_TRACKER, t, TRACKER_SOLVE);
    const TrackerHist blank{};
    db.MakeList(DT_TRKHIST, &blank, sizeof blank, A_TRACKER, t, TRACKER_HIST);
    const IndividKey none{};
    db.MakeList(DT_INDIVKEY, &none, sizeof none, A_TRACKER, t, TRACKER_INDPATH);
    for (int32_t n = 0; n < kFrames; ++n) {
      const TrackerHist h{7, 0.001f * n, -0.002f * t, 0.5f};
      db.SetValue(DT_TRKHIST, &h, sizeof h, A_TRACKER, t, TRACKER_HIST, n);
      const IndividKey k{n % 3, 0.5f * n, -0.25f * t, 1.0f};
      db.SetValue(DT_INDIVKEY, &k, sizeof k, A_TRACKER, t, TRACKER_INDPATH, n);
    }
  }
  db.MakeNode(A_OBJECT, 0);
  const int32_t none = -1;
  db.MakeList(DT_INT, &none, sizeof none, A_OBJECT, 0, OBJ_TRACKERS);
  for (int32_t t = 0; t < trackers; ++t) db.SetInt(t, A_OBJECT, 0, OBJ_TRACKERS, t);
  // Its solved path and field of view, a sample for each of as many frames.
  const HexKey noPose;
  db.MakeList(DT_HEXKEY, &noPose, sizeof noPose, A_OBJECT, 0, OBJ_PATHHIST);
  const FOVKey noFov;
  db.MakeList(DT_FOVKEY, &noFov, sizeof noFov, A_OBJECT, 0, OBJ_FOVHIST);
  const int32_t unlocked = 0;
  db.MakeList(DT_INT, &unlocked, sizeof unlocked, A_OBJECT, 0, OBJ_AXIS_LOCK);
  for (int32_t f = 0; f < trackers; ++f) {
    db.SetInt(f & 7, A_OBJECT, 0, OBJ_AXIS_LOCK, f);
    const HexKey k{0.1 * f, -0.2 * f, 1.5, 0.01 * f, 0.02, -0.03, SAMPLE_VALID, 0};
    db.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, 0, OBJ_PATHHIST, f);
    const FOVKey v{0.7 + 1e-4 * f, SAMPLE_VALID, 0};
    db.SetValue(DT_FOVKEY, &v, sizeof v, A_OBJECT, 0, OBJ_FOVHIST, f);
  }
  // One mesh of as many vertices and faces.
  db.MakeNode(A_MESH, 0);
  const Vector origin;
  db.MakeList(DT_VEC, &origin, sizeof origin, A_MESH, 0, MESH_VTX);
  const MeshFace noFace;
  db.MakeList(DT_FACE, &noFace, sizeof noFace, A_MESH, 0, MESH_FACE);
  for (int32_t i = 0; i < trackers; ++i) {
    const Vector p(i, 0.5 * i, -i);
    db.SetValue(DT_VEC, &p, sizeof p, A_MESH, 0, MESH_VTX, i);
    const MeshFace f{7, {i, (i + 1) % trackers, (i + 2) % trackers}};
    db.SetValue(DT_FACE, &f, sizeof f, A_MESH, 0, MESH_FACE, i);
  }
  db.SetInt(-1, A_MESH, 0, MESH_TXFRM);
  db.AcceptUndo("bench");
}

struct Pair {
  const char* what;
  double (*path)(SceneDb&);
  double (*typed)(SceneDb&);
};

double PathChecked(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t t = 0; t < db.GetSafeCount(A_TRACKER); ++t) {
      if (db.GetSafeType(A_TRACKER, t, TRACKER_ISSOLVED) == DT_INT) sum += db.GetInt(A_TRACKER, t, TRACKER_ISSOLVED);
      if (db.GetSafeType(A_TRACKER, t, TRACKER_ERR) == DT_DBL) sum += db.GetDouble(A_TRACKER, t, TRACKER_ERR);
    }
  return sum;
}
double TypedChecked(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t t = 0; t < TableRows(db, A_TRACKER); ++t) {
      const TrackerRow r(db, t);
      sum += r.SolvedState();
      sum += r.Error();
    }
  return sum;
}

double PathUnchecked(SceneDb& db) {
  double sum = 0;
  const int32_t n = db.GetSafeCount(A_TRACKER);
  for (int p = 0; p < kPasses; ++p)
    for (int32_t t = 0; t < n; ++t) sum += db.GetInt(A_TRACKER, t, TRACKER_OBJ);
  return sum;
}
double TypedUnchecked(SceneDb& db) {
  double sum = 0;
  const int32_t n = TableRows(db, A_TRACKER);
  for (int p = 0; p < kPasses; ++p)
    for (int32_t t = 0; t < n; ++t) sum += TrackerRow(db, t).Int(TRACKER_OBJ, 0);
  return sum;
}

double PathVector(SceneDb& db) {
  double sum = 0;
  const int32_t n = db.GetSafeCount(A_TRACKER);
  for (int p = 0; p < kPasses; ++p)
    for (int32_t t = 0; t < n; ++t) {
      Vector v;
      if (db.GetSafeType(A_TRACKER, t, TRACKER_SOLVE) == DT_VEC) db.GetValue(DT_VEC, &v, sizeof v, A_TRACKER, t, TRACKER_SOLVE);
      sum += v.x;
    }
  return sum;
}
double TypedVector(SceneDb& db) {
  double sum = 0;
  const int32_t n = TableRows(db, A_TRACKER);
  for (int p = 0; p < kPasses; ++p)
    for (int32_t t = 0; t < n; ++t) sum += TrackerRow(db, t).SolvedPos().x;
  return sum;
}

// Writes go through the undo record: each pass is one group, abandoned.
double PathSelect(SceneDb& db) {
  const int32_t n = db.GetSafeCount(A_TRACKER);
  for (int p = 0; p < kPasses / 20; ++p) {
    db.BeginUndo();
    for (int32_t t = 0; t < n; ++t) db.SetInt(t & 1 ? 0 : 1, A_TRACKER, t, TRACKER_ISSEL);
    db.AbandonUndo();
  }
  return 0;
}
double TypedSelect(SceneDb& db) {
  const int32_t n = TableRows(db, A_TRACKER);
  for (int p = 0; p < kPasses / 20; ++p) {
    db.BeginUndo();
    for (int32_t t = 0; t < n; ++t) TrackerEdit(db, t).SetSelected(!(t & 1));
    db.AbandonUndo();
  }
  return 0;
}

// The mesh loops: every face read, every vertex written (as a brush does).
double PathFaces(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p) {
    const int32_t n = db.GetSafeType(A_MESH, 0, MESH_FACE) == DT_LIS ? db.GetCount(A_MESH, 0, MESH_FACE) : 0;
    for (int32_t f = 0; f < n; ++f) {
      MeshFace face;
      db.GetValue(DT_FACE, &face, sizeof face, A_MESH, 0, MESH_FACE, f);
      sum += face.v[1];
    }
  }
  return sum;
}
double TypedFaces(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p) {
    const int32_t n = MeshRow(db, 0).FaceCount();
    for (int32_t f = 0; f < n; ++f) sum += MeshRow(db, 0).Face(f).v[1];
  }
  return sum;
}

double PathVertices(SceneDb& db) {
  const int32_t n = db.GetSafeCount(A_MESH, 0, MESH_VTX);
  for (int p = 0; p < kWritePasses; ++p) {
    db.BeginUndo();
    for (int32_t i = 0; i < n; ++i) {
      const Vector q(i, p, 1);
      db.SetValue(DT_VEC, &q, sizeof q, A_MESH, 0, MESH_VTX, i);
    }
    db.AbandonUndo();
  }
  return 0;
}
double TypedVertices(SceneDb& db) {
  const int32_t n = MeshRow(db, 0).VertexCount();
  for (int p = 0; p < kWritePasses; ++p) {
    db.BeginUndo();
    for (int32_t i = 0; i < n; ++i) MeshEdit(db, 0).SetVertex(i, Vector(i, p, 1));
    db.AbandonUndo();
  }
  return 0;
}

// The history as the tracking loops read it: a row walk per frame.
double PathHistRead(SceneDb& db) {
  double sum = 0;
  const int32_t n = db.GetSafeCount(A_TRACKER);
  for (int p = 0; p < kHistPasses; ++p)
    for (int32_t t = 0; t < n; ++t)
      for (int32_t f = 0; f < kFrames; ++f) {
        TrackerHist h;
        db.GetValue(DT_TRKHIST, &h, sizeof h, A_TRACKER, t, TRACKER_HIST, f);
        sum += h.u + h.flags;
      }
  return sum;
}
double TypedHistRead(SceneDb& db) {
  double sum = 0;
  const int32_t n = TableRows(db, A_TRACKER);
  for (int p = 0; p < kHistPasses; ++p)
    for (int32_t t = 0; t < n; ++t)
      for (int32_t f = 0; f < kFrames; ++f) {
        const TrackerHist h = TrackerRow(db, t).Hist(f);
        sum += h.u + h.flags;
      }
  return sum;
}

// Every frame of every tracker written by write(db, t, f, pass), one undo
// group per pass, abandoned.
template <class Write>
double TrackerFramesWritten(SceneDb& db, Write write) {
  const int32_t n = TableRows(db, A_TRACKER);
  for (int p = 0; p < kHistPasses; ++p) {
    db.BeginUndo();
    for (int32_t t = 0; t < n; ++t)
      for (int32_t f = 0; f < kFrames; ++f) write(db, t, f, p);
    db.AbandonUndo();
  }
  return 0;
}

double PathHistWrite(SceneDb& db) {
  return TrackerFramesWritten(db, [](SceneDb& d, int32_t t, int32_t f, int p) {
    const TrackerHist h{3, 0.5f, 0.25f * p, 0};
    d.SetValue(DT_TRKHIST, &h, sizeof h, A_TRACKER, t, TRACKER_HIST, f);
  });
}
double TypedHistWrite(SceneDb& db) {
  return TrackerFramesWritten(db, [](SceneDb& d, int32_t t, int32_t f, int p) {
    TrackerEdit(d, t).SetHistory(f, TrackerHist{3, 0.5f, 0.25f * p, 0});
  });
}

// The per-frame path as the solve's store and the path edits read it: the
// count checked, then each frame.
double PathIndPathRead(SceneDb& db) {
  double sum = 0;
  const int32_t n = db.GetSafeCount(A_TRACKER);
  for (int p = 0; p < kHistPasses; ++p)
    for (int32_t t = 0; t < n; ++t)
      for (int32_t f = 0; f < kFrames; ++f) {
        if (f >= db.GetSafeCount(A_TRACKER, t, TRACKER_INDPATH)) continue;
        IndividKey k;
        db.GetValue(DT_INDIVKEY, &k, sizeof k, A_TRACKER, t, TRACKER_INDPATH, f);
        sum += k.x + k.flag;
      }
  return sum;
}
double TypedIndPathRead(SceneDb& db) {
  double sum = 0;
  const int32_t n = TableRows(db, A_TRACKER);
  for (int p = 0; p < kHistPasses; ++p)
    for (int32_t t = 0; t < n; ++t)
      for (int32_t f = 0; f < kFrames; ++f) {
        const TrackerRow r(db, t);
        if (f >= r.PathCount()) continue;
        const IndividKey k = r.PathKey(f);
        sum += k.x + k.flag;
      }
  return sum;
}

// Every frame of the path written.
double PathIndPathWrite(SceneDb& db) {
  return TrackerFramesWritten(db, [](SceneDb& d, int32_t t, int32_t f, int p) {
    const IndividKey k{2, 0.5f, 0.25f * p, 1.0f};
    d.SetValue(DT_INDIVKEY, &k, sizeof k, A_TRACKER, t, TRACKER_INDPATH, f);
  });
}
double TypedIndPathWrite(SceneDb& db) {
  return TrackerFramesWritten(db, [](SceneDb& d, int32_t t, int32_t f, int p) {
    TrackerEdit(d, t).SetPathKey(f, IndividKey{2, 0.5f, 0.25f * p, 1.0f});
  });
}

// An object's tracker list read element by element.
double PathObjTrackers(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p) {
    const int32_t n = db.GetCount(A_OBJECT, 0, OBJ_TRACKERS);
    for (int32_t i = 0; i < n; ++i) sum += db.GetInt(A_OBJECT, 0, OBJ_TRACKERS, i);
  }
  return sum;
}
double TypedObjTrackers(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p) {
    const int32_t n = ObjectRow(db, 0).TrackerCount();
    for (int32_t i = 0; i < n; ++i) sum += ObjectRow(db, 0).Tracker(i);
  }
  return sum;
}

// An object's solved path and field of view, a frame at a time: the list,
// its sample type, the typed reader and writer, and a sample of a pass.
struct PathList {
  using Key = HexKey;
  static constexpr int32_t kAttr = OBJ_PATHHIST, kType = DT_HEXKEY;
  static Key Read(const ObjectRow& r, int32_t f) { return r.PathSample(f); }
  static bool Write(ObjectEdit e, int32_t f, const Key& k) { return e.SetPathSample(f, k); }
  static Key Sample(int32_t f, int p) { return HexKey{0.5 * f, 1.0 * p, 0, 0, 0, 0, SAMPLE_KEY, 0}; }
  static double Sum(const Key& k) { return k.x + k.valid; }
};
struct FovList {
  using Key = FOVKey;
  static constexpr int32_t kAttr = OBJ_FOVHIST, kType = DT_FOVKEY;
  static Key Read(const ObjectRow& r, int32_t f) { return r.FovSample(f); }
  static bool Write(ObjectEdit e, int32_t f, const Key& k) { return e.SetFovSample(f, k); }
  static Key Sample(int32_t, int p) { return FOVKey{0.5 + 1e-4 * p, SAMPLE_KEY, 0}; }
  static double Sum(const Key& k) { return k.fov + k.valid; }
};
// The axis-lock words, written only.
struct LockList {
  using Key = int32_t;
  static constexpr int32_t kAttr = OBJ_AXIS_LOCK, kType = DT_INT;
  static bool Write(ObjectEdit e, int32_t f, const Key& k) { return e.SetAxisLockWord(f, k); }
  static Key Sample(int32_t f, int p) { return (f + p) & 15; }
};
template <class L>
double PathFrameRead(SceneDb& db) {
  double sum = 0;
  const int32_t n = db.GetSafeCount(A_OBJECT, 0, L::kAttr);
  for (int p = 0; p < kPasses / 4; ++p)
    for (int32_t f = 0; f < n; ++f) {
      typename L::Key k;
      db.GetValue(L::kType, &k, sizeof k, A_OBJECT, 0, L::kAttr, f);
      sum += L::Sum(k);
    }
  return sum;
}
template <class L>
double TypedFrameRead(SceneDb& db) {
  double sum = 0;
  const int32_t n = ObjectRow(db, 0).ListCount(L::kAttr);
  for (int p = 0; p < kPasses / 4; ++p)
    for (int32_t f = 0; f < n; ++f) sum += L::Sum(L::Read(ObjectRow(db, 0), f));
  return sum;
}
template <class L>
double PathFrameWrite(SceneDb& db) {
  const int32_t n = db.GetSafeCount(A_OBJECT, 0, L::kAttr);
  for (int p = 0; p < kWritePasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < n; ++f) {
      const typename L::Key k = L::Sample(f, p);
      db.SetValue(L::kType, &k, sizeof k, A_OBJECT, 0, L::kAttr, f);
    }
    db.AbandonUndo();
  }
  return 0;
}
template <class L>
double TypedFrameWrite(SceneDb& db) {
  const int32_t n = ObjectRow(db, 0).ListCount(L::kAttr);
  for (int p = 0; p < kWritePasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < n; ++f) L::Write(ObjectEdit(db, 0), f, L::Sample(f, p));
    db.AbandonUndo();
  }
  return 0;
}

// A mesh's texture frame read once a frame (the drawing and hit tests' loop
// over frames), and written once a frame, one undo group per pass.
double PathTexFrameRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t f = 0; f < kFrames * 10; ++f) sum += db.GetInt(A_MESH, 0, MESH_TXFRM) + f;
  return sum;
}
double TypedTexFrameRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t f = 0; f < kFrames * 10; ++f) sum += MeshRow(db, 0).TextureFrame() + f;
  return sum;
}
double PathTexFrameWrite(SceneDb& db) {
  for (int p = 0; p < kHistPasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < kFrames * 10; ++f) db.SetInt(f, A_MESH, 0, MESH_TXFRM);
    db.AbandonUndo();
  }
  return 0;
}
double TypedTexFrameWrite(SceneDb& db) {
  for (int p = 0; p < kHistPasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < kFrames * 10; ++f) MeshEdit(db, 0).SetTextureFrame(f);
    db.AbandonUndo();
  }
  return 0;
}

// The shots' per-frame stereo cross index (SHOT_XBINDEX) read and written
// frame by frame as the stereo peel and the linker do, and the blip settings
// (SHOT_BLIPAR) read and written element by element.
constexpr int32_t kXbBlips = 400;
constexpr int32_t kBlipParms = 21;
// Control points of each colour curve; bytes of an areal map.
constexpr int32_t kCurvePoints = 16;
constexpr int32_t kArealBytes = 1572;

void MakeShot(SceneDb& db) {
  db.BeginUndo();
  db.MakeNode(A_SHOT, 0);
  db.MakeNode(A_SHOT, 0, SHOT_XBINDEX);
  std::vector<int32_t> xb(kXbBlips);
  for (int32_t f = 0; f < kFrames; ++f) {
    for (int32_t i = 0; i < kXbBlips; ++i) xb[static_cast<size_t>(i)] = (i * 7 + f) % kXbBlips;
    db.SetValue(DT_INTARR, xb.data(), 4 * kXbBlips, A_SHOT, 0, SHOT_XBINDEX, f);
  }
  db.MakeNode(A_SHOT, 0, SHOT_BLIPAR);
  for (int32_t e = 0; e < kBlipParms; ++e) {
    if (e % 3 == 0) db.SetInt(e, A_SHOT, 0, SHOT_BLIPAR, e);
    else db.SetDouble(0.5 * e, A_SHOT, 0, SHOT_BLIPAR, e);
  }
  for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c) {
    const char smooth = 0;
    db.MakeList(DT_CHAR, &smooth, 1, A_SHOT, 0, SHOT_CORNER0 + c);
    for (int32_t i = 0; i < kCurvePoints; ++i) {
      const char flag = (i + c) % 3 == 0;
      db.SetValue(DT_CHAR, &flag, 1, A_SHOT, 0, SHOT_CORNER0 + c, i);
    }
  }
  const std::vector<unsigned char> map(kArealBytes, 0);
  db.MakeList(DT_AREALMAP, map.data(), kArealBytes, A_SHOT, 0, SHOT_AREALMAP);
  for (int32_t f = 0; f < kFrames; ++f) db.SetValue(DT_AREALMAP, map.data(), kArealBytes, A_SHOT, 0, SHOT_AREALMAP, f);
  db.AcceptUndo("bench");
}

double PathXbRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t f = 0; f < kFrames; ++f) {
      if (db.GetSafeType(A_SHOT, 0, SHOT_XBINDEX) != DT_NOD || f >= db.GetCount(A_SHOT, 0, SHOT_XBINDEX)) continue;
      if (db.GetSafeType(A_SHOT, 0, SHOT_XBINDEX, f) != DT_INTARR) continue;
      const int32_t len = db.GetLen(A_SHOT, 0, SHOT_XBINDEX, f) / 4;
      std::vector<int32_t> xb(static_cast<size_t>(len));
      db.GetValue(DT_INTARR, xb.data(), 4 * len, A_SHOT, 0, SHOT_XBINDEX, f);
      sum += xb[static_cast<size_t>(f % len)];
    }
  return sum;
}
double TypedXbRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t f = 0; f < kFrames; ++f) {
      int32_t len = 0;
      const int32_t* xb = ShotRow(db, 0).XbIndex(f, &len);
      if (len > 0) sum += xb[f % len];
    }
  return sum;
}

double PathXbWrite(SceneDb& db) {
  std::vector<int32_t> xb(kXbBlips, 3);
  for (int p = 0; p < kHistPasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < kFrames; ++f) {
      if (db.GetSafeType(A_SHOT, 0, SHOT_XBINDEX) != DT_NOD) db.MakeNode(A_SHOT, 0, SHOT_XBINDEX);
      db.SetValue(DT_INTARR, xb.data(), 4 * kXbBlips, A_SHOT, 0, SHOT_XBINDEX, f);
    }
    db.AbandonUndo();
  }
  return 0;
}
double TypedXbWrite(SceneDb& db) {
  std::vector<int32_t> xb(kXbBlips, 3);
  for (int p = 0; p < kHistPasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < kFrames; ++f) ShotEdit(db, 0).SetXbIndex(f, xb.data(), kXbBlips);
    db.AbandonUndo();
  }
  return 0;
}

double PathBlipParmRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses * 10; ++p)
    for (int32_t e = 0; e < kBlipParms; ++e) {
      if (db.GetSafeType(A_SHOT, 0, SHOT_BLIPAR) != DT_NOD) continue;
      const int32_t ty = db.GetSafeType(A_SHOT, 0, SHOT_BLIPAR, e);
      if (ty == DT_INT) sum += db.GetInt(A_SHOT, 0, SHOT_BLIPAR, e);
      else if (ty == DT_DBL) sum += db.GetDouble(A_SHOT, 0, SHOT_BLIPAR, e);
    }
  return sum;
}
double TypedBlipParmRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses * 10; ++p)
    for (int32_t e = 0; e < kBlipParms; ++e) sum += ShotRow(db, 0).BlipParm(e, 0.0);
  return sum;
}

double PathBlipParmWrite(SceneDb& db) {
  for (int p = 0; p < kPasses / 4; ++p) {
    db.BeginUndo();
    for (int32_t e = 0; e < kBlipParms; ++e) {
      if (db.GetSafeType(A_SHOT, 0, SHOT_BLIPAR) != DT_NOD) db.MakeNode(A_SHOT, 0, SHOT_BLIPAR);
      if (e % 3 == 0) db.SetInt(e + p, A_SHOT, 0, SHOT_BLIPAR, e);
      else db.SetDouble(0.25 * e, A_SHOT, 0, SHOT_BLIPAR, e);
    }
    db.AbandonUndo();
  }
  return 0;
}
double TypedBlipParmWrite(SceneDb& db) {
  for (int p = 0; p < kPasses / 4; ++p) {
    db.BeginUndo();
    for (int32_t e = 0; e < kBlipParms; ++e) {
      if (e % 3 == 0) ShotEdit(db, 0).SetBlipParm(e, e + p);
      else ShotEdit(db, 0).SetBlipParm(e, 0.25 * e);
    }
    db.AbandonUndo();
  }
  return 0;
}

// Every point's corner flag of every channel, once a frame (as the curves'
// knots are laid out for each frame's image).
double PathCornerRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c)
      for (int32_t i = 0; i < kCurvePoints; ++i) {
        char flag = 0;
        db.GetValue(DT_CHAR, &flag, 1, A_SHOT, 0, SHOT_CORNER0 + c, i);
        sum += flag;
      }
  return sum;
}
double TypedCornerRead(SceneDb& db) {
  double sum = 0;
  for (int p = 0; p < kPasses; ++p)
    for (int32_t c = 0; c < SHOT_CURVE_CHANNELS; ++c)
      for (int32_t i = 0; i < kCurvePoints; ++i) sum += ShotRow(db, 0).CurveCorner(c, i);
  return sum;
}

double PathArealWrite(SceneDb& db) {
  std::vector<unsigned char> map(kArealBytes, 5);
  for (int p = 0; p < kHistPasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < kFrames; ++f) db.SetValue(DT_AREALMAP, map.data(), kArealBytes, A_SHOT, 0, SHOT_AREALMAP, f);
    db.AbandonUndo();
  }
  return 0;
}
double TypedArealWrite(SceneDb& db) {
  std::vector<unsigned char> map(kArealBytes, 5);
  for (int p = 0; p < kHistPasses; ++p) {
    db.BeginUndo();
    for (int32_t f = 0; f < kFrames; ++f) ShotEdit(db, 0).SetArealMap(SHOT_AREALMAP, f, map.data(), kArealBytes);
    db.AbandonUndo();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  const int32_t trackers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  SceneDb db;
  MakeScene(db, trackers);
  MakeShot(db);
  const Pair pairs[] = {
      {"checked int and double, count per step", PathChecked, TypedChecked},
      {"unchecked int", PathUnchecked, TypedUnchecked},
      {"checked vector", PathVector, TypedVector},
      {"selection written", PathSelect, TypedSelect},
      {"mesh faces read", PathFaces, TypedFaces},
      {"mesh vertices written", PathVertices, TypedVertices},
      {"history read per frame", PathHistRead, TypedHistRead},
      {"history written per frame", PathHistWrite, TypedHistWrite},
      {"object's tracker list read", PathObjTrackers, TypedObjTrackers},
      {"per-frame path read", PathIndPathRead, TypedIndPathRead},
      {"per-frame path written", PathIndPathWrite, TypedIndPathWrite},
      {"object path read per frame", PathFrameRead<PathList>, TypedFrameRead<PathList>},
      {"object path written per frame", PathFrameWrite<PathList>, TypedFrameWrite<PathList>},
      {"field of view read per frame", PathFrameRead<FovList>, TypedFrameRead<FovList>},
      {"field of view written per frame", PathFrameWrite<FovList>, TypedFrameWrite<FovList>},
      {"axis-lock word written per frame", PathFrameWrite<LockList>, TypedFrameWrite<LockList>},
      {"mesh texture frame read per frame", PathTexFrameRead, TypedTexFrameRead},
      {"mesh texture frame written per frame", PathTexFrameWrite, TypedTexFrameWrite},
      {"shot's cross index read per frame", PathXbRead, TypedXbRead},
      {"shot's cross index written per frame", PathXbWrite, TypedXbWrite},
      {"shot's blip settings read", PathBlipParmRead, TypedBlipParmRead},
      {"shot's blip settings written", PathBlipParmWrite, TypedBlipParmWrite},
      {"shot's curve corners read per point", PathCornerRead, TypedCornerRead},
      {"shot's areal map written per frame", PathArealWrite, TypedArealWrite},
  };
  std::printf("%d trackers, %d rounds\n", trackers, rounds);
  for (const Pair& p : pairs) {
    if (p.path(db) != p.typed(db)) std::printf("  %s: the two forms disagree\n", p.what);
    std::vector<double> ratio;
    double best[2] = {1e30, 1e30};
    for (int r = 0; r < rounds; ++r) {
      const bool typedFirst = r & 1;
      double took[2];
      for (int k = 0; k < 2; ++k) {
        const bool typed = (k == 0) == typedFirst;
        const auto t0 = Clock::now();
        (typed ? p.typed : p.path)(db);
        took[typed] = Seconds(t0);
      }
      best[0] = std::min(best[0], took[0]);
      best[1] = std::min(best[1], took[1]);
      ratio.push_back(took[0] / took[1]);
    }
    std::printf("%s: best path %.3f ms, typed %.3f ms\n", p.what, best[0] * 1e3, best[1] * 1e3);
    ReportRatios("  path / typed", ratio);
  }
  return 0;
}
