// Fixtures for object-table tests: a document with shots, cameras and moving
// objects made without recording undo.
#pragma once

#include <cstdint>

#include "scene/doc.h"
#include "scene/objtab.h"
#include "scene/schema.h"
#include "scene/scene_testutil.h"

namespace objtest {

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
