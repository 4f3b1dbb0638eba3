// Fixture pieces for document tests: a temporary folder as the user folder,
// fresh preferences, scripted message boxes and file dialogs, a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "prefs/testkit.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

// File dialogs answered from a queue (cancel when it runs out); every request
// is recorded.
class ScriptedDocHooks : public DocHooks {
 public:
  struct Ask {
    bool save;
    std::string start, filter, title;
  };
  std::deque<std::string> files;
  std::vector<Ask> asked;
  std::vector<std::string> logged;

  ScriptedDocHooks() { prev_ = SetDocHooks(this); }
  ~ScriptedDocHooks() override { SetDocHooks(prev_); }

  bool AskFileName(SceneDoc&, bool save, Str& path, const char* filter, const char* title,
                   const char*) override {
    asked.push_back({save, path.Text(), filter ? filter : "", title ? title : ""});
    if (files.empty()) return false;
    path.Assign(files.front().c_str());
    files.pop_front();
    return true;
  }
  void ErrorLogAdd(const char* text) override { logged.push_back(text ? text : ""); }

 private:
  DocHooks* prev_;
};

// The documents' clock, set by the test.
inline double& FakeSeconds() {
  static double s = 1000.0;
  return s;
}
inline double FakeClock() { return FakeSeconds(); }

// A transform's four rows as a JSON array, every digit kept, for peer scripts.
inline std::string XfRowsJson(const Transform& t) {
  std::string s = "[";
  char b[96];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(b, sizeof b, "%s[%.17g,%.17g,%.17g]", i ? "," : "", t.m[i][0], t.m[i][1], t.m[i][2]);
    s += b;
  }
  return s + "]";
}

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.Path().empty());
    savedUser_ = UserFolder;
    user_ = tmp.Path() + "/user/";
    std::filesystem::create_directory(user_);
    UserFolder = user_.c_str();
    ForgetMachineToken();
    prevClock_ = SetDocClock(FakeClock);
    FakeSeconds() = 1000.0;
  }
  void TearDown() override {
    SetDocClock(prevClock_);
    ForgetMachineToken();
    UserFolder = savedUser_;
  }
  std::string File(const char* name) const { return tmp.File(name); }
  // A new scene in the document, with nothing to undo and nothing changed.
  void MakeScene(SceneDoc& doc) {
    int32_t cam = 0;
    NewScene(doc, &cam);
    doc.changed = 0;
  }
  static void SetPrefText(int32_t id, int32_t elem, const char* text) {
    ++AppPrefs->suppress;
    if (AppPrefs->GetSafeType(id) != DT_NOD) AppPrefs->MakeNode(id);
    AppPrefs->SetString(text, id, elem);
    --AppPrefs->suppress;
  }

  TempDir tmp;
  ScopedPrefs prefs;
  ScriptedUi ui;
  ScriptedDocHooks hooks;

 private:
  const char* savedUser_ = nullptr;
  std::string user_;
  DocClockFn prevClock_ = nullptr;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Fixtures for scene-editing tests: a new scene grown into one that holds a
// row of every kind and a reference in every place of RefSchema, and a
// check that references still name the rows they named before a change.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/geohobj.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scene/ruined.h"
#include "prefs/testkit.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/tempdir.h"
#include "support/undoforms.h"

namespace edittest {

struct VtxLink {
  int32_t shot, vertex, tracker;
};
struct TriLink {
  int32_t tracker, shot;
  int32_t rest[6];
};
struct BlipRec {
  int64_t ruid;
  double x, y;
  int16_t pad[3];
  int16_t object;
};
static_assert(sizeof(VtxLink) == 12 && sizeof(TriLink) == 32 && sizeof(BlipRec) == 32, "record sizes");

// A document with the user folder in a temporary folder and factory preferences.
class EditFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedUser = UserFolder;
    UserFolder = dir.Path().c_str();
    ForgetMachineToken();
    int32_t cam = -1;
    NewScene(doc, &cam);
  }
  void TearDown() override {
    ForgetMachineToken();
    UserFolder = savedUser;
  }

  void Fill(std::function<void()> f) { Unrecorded(doc, f); }

  int32_t AddTracker(int32_t obj, const char* name, int32_t link = -1) {
    int32_t t = -1;
    Fill([&] {
      t = doc.GetCount(A_TRACKER);
      doc.MakeNode(A_TRACKER, t);
      doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
      doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
      doc.SetInt(obj, A_TRACKER, t, TRACKER_OBJ);
      doc.SetLongId(NewRuid(), A_TRACKER, t, TRACKER_RUID);
      doc.SetInt(0, A_TRACKER, t, TRACKER_AXLOCK);
      doc.SetInt(link, A_TRACKER, t, TRACKER_LINK);
      doc.SetInt(-1, A_TRACKER, t, TRACKER_BLIP);
      doc.SetInt(t, A_OBJECT, obj, OBJ_TRACKERS, doc.GetCount(A_OBJECT, obj, OBJ_TRACKERS));
    });
    return t;
  }

  int32_t AddCamera() {
    int32_t o = -1;
    Fill([&] { o = NewCamera(doc); });
    return o;
  }

  int32_t AddMoving(int32_t camera) {
    int32_t o = -1;
    Fill([&] {
      o = NewObject(doc, true);
      doc.SetInt(camera, A_OBJECT, o, OBJ_PARENT);
      doc.SetInt(doc.GetInt(A_OBJECT, camera, OBJ_SHOT), A_OBJECT, o, OBJ_SHOT);
    });
    return o;
  }

  int32_t AddRow(int32_t table, int32_t ruidAttr) {
    const int32_t r = doc.GetCount(table);
    doc.MakeNode(table, r);
    if (ruidAttr >= 0) doc.SetLongId(NewRuid(), table, r, ruidAttr);
    return r;
  }

  int32_t AddMesh(int32_t parent, int32_t txobj, int32_t txshot, const char* name) {
    int32_t m = -1;
    Fill([&] {
      m = AddRow(A_MESH, MESH_RUID);
      doc.SetString(name, A_MESH, m, MESH_NAME);
      doc.SetInt(parent, A_MESH, m, MESH_PARENT);
      doc.SetInt(txobj, A_MESH, m, MESH_TXOBJ);
      doc.SetInt(txobj >= 0 ? 5 : -1, A_MESH, m, MESH_TXFRM);
      doc.SetInt(txshot, A_MESH, m, MESH_TXTR_SHOT);
      doc.SetInt(txshot >= 0 ? 1 : 0, A_MESH, m, MESH_TXTR_CREATE);
      const VtxLink vd{-1, -1, -1};
      doc.MakeList(DT_VTXTRKLINK, &vd, sizeof vd, A_MESH, m, MESH_TRACKER_LINK);
      const TriLink td{-1, -1, {}};
      doc.MakeList(DT_TRIPLELINK, &td, sizeof td, A_MESH, m, MESH_TRILINK);
    });
    return m;
  }

  void AddVtxLink(int32_t m, int32_t shot, int32_t tracker) {
    Fill([&] {
      const VtxLink v{shot, 0, tracker};
      doc.SetValue(DT_VTXTRKLINK, &v, sizeof v, A_MESH, m, MESH_TRACKER_LINK, doc.GetCount(A_MESH, m, MESH_TRACKER_LINK));
    });
  }
  void AddTriLink(int32_t m, int32_t tracker, int32_t shot) {
    Fill([&] {
      const TriLink v{tracker, shot, {}};
      doc.SetValue(DT_TRIPLELINK, &v, sizeof v, A_MESH, m, MESH_TRILINK, doc.GetCount(A_MESH, m, MESH_TRILINK));
    });
  }

  int32_t AddLight(const std::vector<int32_t>& src, const std::vector<int32_t>& dst, const char* name) {
    int32_t l = -1;
    Fill([&] {
      l = AddRow(A_LITE, RuidAttribute(A_LITE));
      doc.SetString(name, A_LITE, l, LITE_NAME);
      const int32_t none = -1;
      doc.MakeList(DT_INT, &none, 4, A_LITE, l, LITE_RAYSRC);
      doc.MakeList(DT_INT, &none, 4, A_LITE, l, LITE_RAYDST);
      for (size_t i = 0; i < src.size(); ++i) doc.SetInt(src[i], A_LITE, l, LITE_RAYSRC, static_cast<int32_t>(i));
      for (size_t i = 0; i < dst.size(); ++i) doc.SetInt(dst[i], A_LITE, l, LITE_RAYDST, static_cast<int32_t>(i));
    });
    return l;
  }

  int32_t AddSpline(int32_t obj, int32_t shot, const char* name) {
    int32_t s = -1;
    Fill([&] {
      s = AddRow(A_SPLINE, RuidAttribute(A_SPLINE));
      doc.SetInt(obj, A_SPLINE, s, SPLINE_OBJ);
      doc.SetInt(shot, A_SPLINE, s, SPLINE_SHOT);
      doc.SetString(name, A_SPLINE, s, SPLINE_NAME);
      doc.MakeNode(A_SPLINK, doc.GetCount(A_SPLINK));
      if (shot >= 0) {
        if (doc.GetSafeType(A_SHOT, shot, SHOT_SPLINES) != DT_LIS) {
          const int32_t none = -1;
          doc.MakeList(DT_INT, &none, 4, A_SHOT, shot, SHOT_SPLINES);
        }
        doc.SetInt(s, A_SHOT, shot, SHOT_SPLINES, doc.GetCount(A_SHOT, shot, SHOT_SPLINES));
      }
    });
    return s;
  }

  int32_t AddPreset(int32_t shot) {
    int32_t p = -1;
    Fill([&] {
      p = AddRow(A_PREPSET, RuidAttribute(A_PREPSET));
      doc.SetInt(shot, A_PREPSET, p, PREPSET_SHOT);
    });
    return p;
  }

  int32_t AddFlex(int32_t obj, const char* name) {
    int32_t f = -1;
    Fill([&] {
      f = AddRow(A_FLEX, RuidAttribute(A_FLEX));
      doc.SetString(name, A_FLEX, f, FLEX_NAME);
      doc.SetInt(obj, A_FLEX, f, FLEX_OBJ);
    });
    return f;
  }

  int32_t AddCurve(int32_t flex, int32_t camera, const char* name) {
    int32_t c = -1;
    Fill([&] {
      c = AddRow(A_CURVE, RuidAttribute(A_CURVE));
      doc.SetInt(flex, A_CURVE, c, CURVE_FLEX);
      doc.SetInt(camera, A_CURVE, c, CURVE_CAMERA);
      doc.SetString(name, A_CURVE, c, CURVE_NAME);
      doc.MakeNode(A_CURVEAUX, doc.GetCount(A_CURVEAUX));
    });
    return c;
  }

  void AddBlip(int32_t shot, int32_t frame, int32_t object) {
    Fill([&] {
      BlipRec b{};
      b.ruid = 0;
      b.object = static_cast<int16_t>(object);
      if (doc.GetSafeType(A_BLIP, shot, frame) != DT_LIS) {
        const BlipRec none{};
        doc.MakeList(DT_BLIP, &none, sizeof none, A_BLIP, shot, frame);
      }
      doc.SetValue(DT_BLIP, &b, sizeof b, A_BLIP, shot, frame, doc.GetCount(A_BLIP, shot, frame));
    });
  }

  // Two cameras with their shots; camera 1 has two moving objects, the second
  // with a hierarchy child; trackers on every object, linked across objects;
  // meshes, lights, splines, presets, flexes, curves and blips on both shots.
  void BuildRichScene() {
    // objects: 0 cam A (shot 0), 1 cam B (shot 1), 2 moving of B, 3 moving of B, 4 child of 3
    const int32_t camB = AddCamera();
    const int32_t m1 = AddMoving(camB);
    const int32_t m2 = AddMoving(camB);
    const int32_t kid = AddMoving(camB);
    Fill([&] { SetGeoHParent(doc, kid, m2); });
    Fill([&] {
      doc.SetInt(m1, A_OBJECT, 0, OBJ_OTHER);
      doc.SetInt(0, A_OBJECT, m2, OBJ_OTHER);
    });
    AddTracker(0, "T0");
    AddTracker(camB, "T1", 0);
    AddTracker(m1, "T2", 1);
    AddTracker(m2, "T3", 2);
    AddTracker(kid, "T4", 3);
    AddTracker(0, "T5", 4);
    AddTracker(camB, "T6", 5);
    AddTracker(0, "T7", 2);
    const int32_t meA = AddMesh(0, camB, 1, "MeshA");
    const int32_t meB = AddMesh(m1, 0, 0, "MeshB");
    AddMesh(m2, -1, -1, "MeshC");
    AddVtxLink(meA, 0, 0);
    AddVtxLink(meA, 1, 2);
    AddVtxLink(meA, 1, 6);
    AddTriLink(meB, 3, 1);
    AddTriLink(meB, 7, 0);
    AddLight({0, 2, 4}, {5, 6, 7}, "Light1");
    Fill([&] {
      // the new scene's camera got a spline; give camera B's shot one more
    });
    AddSpline(m1, 1, "SplB");
    AddSpline(0, 0, "SplA");
    AddPreset(0);
    AddPreset(1);
    const int32_t fA = AddFlex(0, "FlexA");
    const int32_t fB = AddFlex(m2, "FlexB");
    AddCurve(fA, 0, "CurveA");
    AddCurve(fB, camB, "CurveB");
    AddBlip(0, 0, 0);
    AddBlip(1, 2, m1);
    AddBlip(1, 3, kid);
    Fill([&] {
      doc.SetInt(m2, A_SCENE, SCENE_ACTOBJ);
      doc.SetInt(1, A_SCENE, SCENE_SELSPLINE);
      doc.SetInt(1, A_SCENE, SCENE_MEDIT);
      const int32_t none = -1;
      doc.MakeList(DT_INT, &none, 4, A_SCENE, SCENE_SELMESH);
      doc.SetInt(0, A_SCENE, SCENE_SELMESH, 0);
      doc.SetInt(2, A_SCENE, SCENE_SELMESH, 1);
      doc.SetInt(1, A_SCENE, SCENE_SELECTEDKIND);
      doc.SetInt(4, A_SCENE, SCENE_SELECTEDTHING);
    });
  }

  TempDir dir;
  const char* savedUser = nullptr;
  ScopedPrefs prefs;
  UndoRelay undo;  // the document's undo answers (a test may point it elsewhere)
  SceneDoc doc;
};

// ---- references by identity ----

inline int64_t RowRuidOf(const SceneDb& db, int32_t table, int32_t row) {
  const int32_t a = RuidAttribute(table);
  if (row < 0) return 0;
  if (db.GetSafeType(table) != DT_NOD || row >= db.GetCount(table)) return -999;  // broken
  return DatumValueOr<int64_t>(SafeNodeAt(db, table, row, a), DT_LONGID, 0);
}

// The holder of a place: the scene, a row by identity, or a blip store by its
// shot's identity.
inline std::string HolderKey(const SceneDb& db, int32_t table, int32_t row) {
  if (table == A_SCENE) return "scene";
  if (table == A_BLIP) return "blip" + std::to_string(RowRuidOf(db, A_SHOT, row));
  return std::to_string(table) + ":" + std::to_string(RowRuidOf(db, table, row));
}

// One element: the identities it names (two for link records).
using RefElem = std::vector<int64_t>;
using RefMap = std::map<std::string, std::vector<RefElem>>;

inline void CollectValue(const SceneDb& db, const RefPlace& p, const int32_t* path, std::vector<RefElem>& out) {
  const int32_t ty = db.GetSafeType(path[0], path[1], path[2], path[3]);
  unsigned char buf[64] = {};
  if (ty == DT_INT) {
    const int32_t v = db.GetInt(path[0], path[1], path[2], path[3]);
    out.push_back({RowRuidOf(db, p.reftable, v)});
  } else if (ty == DT_VTXTRKLINK) {
    db.GetValue(ty, buf, 12, path[0], path[1], path[2], path[3]);
    VtxLink l;
    std::memcpy(&l, buf, 12);
    out.push_back({RowRuidOf(db, A_SHOT, l.shot), RowRuidOf(db, A_TRACKER, l.tracker)});
  } else if (ty == DT_TRIPLELINK) {
    db.GetValue(ty, buf, 32, path[0], path[1], path[2], path[3]);
    TriLink l;
    std::memcpy(&l, buf, 32);
    out.push_back({RowRuidOf(db, A_SHOT, l.shot), RowRuidOf(db, A_TRACKER, l.tracker)});
  } else if (ty == DT_BLIP) {
    db.GetValue(ty, buf, 32, path[0], path[1], path[2], path[3]);
    BlipRec b;
    std::memcpy(&b, buf, 32);
    out.push_back({RowRuidOf(db, A_OBJECT, b.object)});
  }
}

// Every reference of RefSchema as identities, keyed by place and holder.
inline RefMap CollectRefs(const SceneDb& db) {
  RefMap out;
  for (int32_t e = 0; e < kRefSchemaCount; ++e) {
    const RefPlace& p = RefSchema[e];
    const int32_t t = p.path[0];
    if (db.GetSafeType(t) != DT_NOD) continue;
    const int32_t rows = p.path[1] == -2 ? db.GetCount(t) : 1;
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t a1 = p.path[1] == -2 ? r : p.path[1];
      std::string key = std::to_string(e) + "@" + HolderKey(db, t, p.path[1] == -2 ? r : -1);
      std::vector<RefElem>& vals = out[key];
      int32_t path[4] = {t, a1, p.path[2], p.path[3]};
      if (path[2] == -1) {
        CollectValue(db, p, path, vals);
        continue;
      }
      if (path[2] == -2) {  // blip store: every frame, every blip
        if (db.GetSafeType(t, a1) != DT_NOD) continue;
        for (int32_t f = 0; f < db.GetCount(t, a1); ++f) {
          if (db.GetSafeType(t, a1, f) != DT_LIS) continue;
          for (int32_t b = 0; b < db.GetCount(t, a1, f); ++b) {
            int32_t q[4] = {t, a1, f, b};
            CollectValue(db, p, q, vals);
          }
        }
        continue;
      }
      if (path[3] == -2) {
        if (db.GetSafeType(t, a1, path[2]) != DT_LIS) continue;
        for (int32_t i = 0; i < db.GetCount(t, a1, path[2]); ++i) {
          path[3] = i;
          CollectValue(db, p, path, vals);
        }
      } else {
        CollectValue(db, p, path, vals);
      }
    }
  }
  return out;
}

inline bool RowAlive(const SceneDb& db, int64_t id) {
  if (id <= 0) return true;
  for (int32_t t = 1; t < A_NUM_TABLES; ++t) {
    const int32_t a = RuidAttribute(t);
    if (a < 0) continue;
    if (FindRowByRuid(db, id, t, a) >= 0) return true;
  }
  return false;
}

// After a deletion every surviving holder's references name the rows they
// named before; a reference to a deleted row is gone or cleared (0 / -1).
inline void ExpectRefsKept(const RefMap& before, const SceneDb& after, const char* what) {
  const RefMap now = CollectRefs(after);
  for (const auto& [key, vals] : now) {
    SCOPED_TRACE(std::string(what) + " " + key);
    for (const RefElem& e : vals)
      for (int64_t id : e) EXPECT_NE(id, -999) << "reference past its table";
    auto it = before.find(key);
    if (it == before.end()) continue;  // a holder made by the change
    // The active object falls back to object 0.
    const int64_t fallback = key.rfind("0@", 0) == 0 ? RowRuidOf(after, A_OBJECT, 0) : 0;
    std::vector<RefElem> dropped, cleared;
    for (const RefElem& e : it->second) {
      bool dead = false;
      RefElem c = e;
      for (int64_t& id : c)
        if (!RowAlive(after, id)) {
          dead = true;
          id = fallback;
        }
      cleared.push_back(c);
      if (!dead) dropped.push_back(e);
    }
    EXPECT_TRUE(vals == dropped || vals == cleared);
  }
}

}  // namespace edittest

// Fixtures for object-table tests: a document with shots, cameras and moving
// objects made without recording undo.

#include <cstdint>

#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/schema.h"
#include "prefs/testkit.h"

namespace objtest {

// Counts the locked-item complaints while it lives.
class Complaints : public DocHooks {
 public:
  Complaints() { prev_ = SetDocHooks(this); }
  ~Complaints() override { SetDocHooks(prev_); }
  void ComplainLocked() override { ++count; }
  int count = 0;

 private:
  DocHooks* prev_;
};

constexpr int32_t kShotAspect = 1, kShotStart = 2, kShotEnd = 3, kShotIntlc = 6, kShotAlfLev = 10,
                  kShotPlateW = 14, kShotSqueeze = 15, kShotFrameCnt = 68;

// Appends a shot row with its frame count and range; answers its index.
inline int32_t AddShot(SceneDb& db, int32_t frames, int32_t start = 0, int32_t end = -1) {
  int32_t s = -1;
  Unrecorded(db, [&] {
    if (db.GetSafeType(A_SCENE) != DT_NOD) {
      db.MakeNode(A_SCENE);
      db.SetDouble(0.0, A_SCENE, SCENE_PNEAR);
    }
    if (db.GetSafeType(A_SHOT) != DT_NOD) db.MakeNode(A_SHOT);
    s = db.GetCount(A_SHOT);
    db.MakeNode(A_SHOT, s);
    db.SetInt(frames, A_SHOT, s, kShotFrameCnt);
    db.SetInt(start, A_SHOT, s, kShotStart);
    db.SetInt(end < 0 ? frames - 1 : end, A_SHOT, s, kShotEnd);
    db.SetInt(0, A_SHOT, s, kShotIntlc);
    db.SetDouble(1.5, A_SHOT, s, kShotAspect);
    db.SetDouble(36.0, A_SHOT, s, kShotPlateW);
    db.SetDouble(1.0, A_SHOT, s, kShotSqueeze);
  });
  return s;
}

// Appends an object row with every default on shot s; parent -1 makes a
// camera (its own parent). Answers its index.
inline int32_t AddObject(SceneDoc& doc, int32_t shot, int32_t parent = -1) {
  int32_t o = -1;
  Unrecorded(doc, [&] {
    if (doc.GetSafeType(A_OBJECT) != DT_NOD) doc.MakeNode(A_OBJECT);
    o = doc.GetCount(A_OBJECT);
    doc.MakeNode(A_OBJECT, o);
    WriteObjDefaults(doc, o);
    doc.SetInt(shot, A_OBJECT, o, OBJ_SHOT);
    doc.SetInt(parent < 0 ? o : parent, A_OBJECT, o, OBJ_PARENT);
  });
  return o;
}

}  // namespace objtest

// Fixtures for shot and camera tests: a document laid out as a new scene
// (sixteen empty tables) and helpers to read key lists.

#include <cstdint>

#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scene/newshot.h"
#include "prefs/testkit.h"
#include "scenedb/schema.h"

namespace shottest {

inline void MakeSceneTables(SceneDb& db) {
  Unrecorded(db, [&] {
    for (int32_t t = 0; t < A_NUM_TABLES; ++t) db.MakeNode(t);
  });
}

// A new shot made without recording undo; answers its row.
inline int32_t MakeShot(SceneDoc& doc) {
  int32_t s = -1;
  Unrecorded(doc, [&] { NewShot(doc, &s); });
  return s;
}

inline int32_t KeyCount(const SceneDb& db, int32_t tab, int32_t row, int32_t attr) {
  return db.GetCount(tab, row, attr);
}

inline GenKey KeyAt(const SceneDb& db, int32_t tab, int32_t row, int32_t attr, int32_t e) {
  GenKey k;
  db.GetValue(DT_GENKEY, &k, 32, tab, row, attr, e);
  return k;
}

inline GenKey KeyDefaultOf(const SceneDb& db, int32_t tab, int32_t row, int32_t attr) {
  GenKey k;
  db.GetListDefault(DT_GENKEY, &k, 32, tab, row, attr);
  return k;
}

}  // namespace shottest

// Fixtures for preprocessing tests: the database as file bytes and one
// attribute's node as comparable text.

#include <string>
#include <vector>

#include "scenedb/iosvc.h"
#include "support/readfile.h"

namespace preptest {

// The whole database as scene-file bytes (written through path).
inline std::string DbBytes(const SceneDb& db, const std::string& path) {
  if (!WriteScene(db, path.c_str())) return "write failed";
  return ReadBytes(path);
}

// Type, counts, lengths and bytes of the node at (t, r, a) and its lists.
inline std::string NodeText(const SceneDb& db, int32_t t, int32_t r, int32_t a) {
  std::string s;
  auto bytes = [&](const std::vector<char>& b) { s.append(b.data(), b.size()); };
  const int32_t ty = db.GetSafeType(t, r, a);
  s += "T" + std::to_string(ty);
  if (ty == DT_NUL) return s;
  if (ty == DT_LIS) {
    const int32_t n = db.GetCount(t, r, a), len = db.GetLen(t, r, a);
    s += " n" + std::to_string(n) + " l" + std::to_string(len) + ":";
    const int32_t et = db.GetSafeType(t, r, a, 0);
    std::vector<char> b(static_cast<size_t>(len));
    db.GetListDefault(et, b.data(), len, t, r, a);
    bytes(b);
    for (int32_t i = 0; i < n; ++i) db.GetValue(et, b.data(), len, t, r, a, i), bytes(b);
    return s;
  }
  if (ty == DT_NOD) {
    const int32_t n = db.GetCount(t, r, a);
    for (int32_t c = 0; c < n; ++c) {
      const int32_t cty = db.GetSafeType(t, r, a, c);
      s += " [" + std::to_string(cty);
      if (cty == DT_LIS) {
        const int32_t m = db.GetCount(t, r, a, c), len = db.GetLen(t, r, a, c);
        s += " n" + std::to_string(m) + ":";
        const int32_t et = db.GetSafeType(t, r, a, c, 0);
        std::vector<char> b(static_cast<size_t>(len));
        for (int32_t i = 0; i < m; ++i) db.GetValue5(et, b.data(), len, t, r, a, c, i), bytes(b);
      }
      s += "]";
    }
    return s;
  }
  const int32_t len = db.GetLen(t, r, a);
  std::vector<char> b(static_cast<size_t>(len));
  db.GetValue(ty, b.data(), len, t, r, a);
  s += ":";
  bytes(b);
  return s;
}

}  // namespace preptest
