/*
 * Reads and writes scene-wide settings, copies some of them to and from the preferences, and
 * creates, duplicates, moves and deletes extra points. The settings are attributes under A_SCENE,
 * and each extra point is a row of A_EXTRA. Several groups of settings are addressed as a first
 * attribute plus k, so they depend on the schema and the preferences numbering them consecutively
 * in the same order. ChangeSceneInfo brackets its own write with BeginUndo and AcceptUndo; the
 * other functions here open no undo step themselves.
 */
#include "scene/scnattr.h"

#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/ezscene.h"
#include "prefs/prefs.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"

namespace {

// Preferences used here.

constexpr int32_t kPerspCount = SCENE_PORBDIS - SCENE_PNEAR + 1;

// A stored 0.0 means not set, and the size is then the relative preference times the world size:
// with a preference of 0.01 and a world size of 100 the answer is 1.0. k counts from SCENE_PNEAR
// and runs from 0 to 7 in the callers below.
double PerspSize(const SceneDb& db, int32_t k, double worldSize) {
  const double v = db.GetDouble(A_SCENE, SCENE_PNEAR + k);
  if (v != 0.0) return v;
  return worldSize * PrefDouble(PREF_relNearClip + k);
}

// The stored type is checked first, so a row whose name is missing or not a string answers an
// empty name.
std::string ExtraName(const SceneDb& db, int32_t row) {
  if (db.GetSafeType(A_EXTRA, row, EXTRA_NAME) != DT_STR) return std::string();
  Str s;
  db.GetString(s, A_EXTRA, row, EXTRA_NAME);
  return std::string(s.Text(), static_cast<size_t>(s.Len()));
}

// The name without a trailing underscore followed only by digits.
std::string BaseName(const std::string& name) {
  size_t end = name.size();
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  if (end > 0 && name[end - 1] == '_') return name.substr(0, end - 1);
  return name;
}

}  // namespace

int64_t GetSceneRuid(const SceneDb& db) { return db.GetLongId(A_SCENE, SCENE_RUID); }

// Skips the marker by length without comparing it. A stored text no longer than the marker,
// including an absent one that reads as empty, answers empty.
void GetSceneInfo(const SceneDb& db, Str& out) {
  Str all;
  db.GetString(all, A_SCENE, SCENE_FINFO);
  if (all.Len() <= kSceneInfoMarkerLen) {
    out.Clear();
    return;
  }
  out.AssignMid(all, kSceneInfoMarkerLen, -1);
}

void SetSceneInfo(SceneDb& db, const char* text) {
  Str s;
  s.Assign(kSceneInfoMarker);
  s.Append(text);
  db.SetString(s.Text(), A_SCENE, SCENE_FINFO);
}

// Answers false without opening an undo step when the text is the same, so an unchanged edit adds
// no entry to the undo history.
bool ChangeSceneInfo(SceneDb& db, const char* text) {
  Str old;
  GetSceneInfo(db, old);
  if (std::strcmp(text, old.Text()) == 0) return false;
  db.BeginUndo();
  SetSceneInfo(db, text);
  db.AcceptUndo("Set File/Scene Info");
  return true;
}

// Writes local time followed by GMT in parentheses. Time 0 in a zone one hour ahead gives
// "1970-01-01T01:00:00 (1970-01-01T00:00:00GMT)".
void FormatSceneTime(int64_t t, Str& out) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{}, utc{};
#ifdef _WIN32
  localtime_s(&local, &tt);
  gmtime_s(&utc, &tt);
#else
  localtime_r(&tt, &local);
  gmtime_r(&tt, &utc);
#endif
  char a[64], b[64];
  // When strftime answers 0 the buffer contents are unspecified, so it is made an empty string
  // before use.
  if (!std::strftime(a, sizeof a, "%Y-%m-%dT%H:%M:%S", &local)) a[0] = 0;
  if (!std::strftime(b, sizeof b, " (%Y-%m-%dT%H:%M:%SGMT)", &utc)) b[0] = 0;
  out.Assign(a);
  out.Append(b);
}

void StampSceneTime(SceneDb& db, bool creation) {
  Str s;
  FormatSceneTime(static_cast<int64_t>(std::time(nullptr)), s);
  db.SetString(s.Text(), A_SCENE, creation ? SCENE_CTIME : SCENE_WTIME);
}

int32_t GetOnlySelected(const SceneDb& db) { return db.GetInt(A_SCENE, SCENE_ONLYSEL); }
void SetOnlySelected(SceneDb& db, int32_t value) { db.SetInt(value, A_SCENE, SCENE_ONLYSEL); }
int32_t GetRunTexture(const SceneDb& db) { return db.GetInt(A_SCENE, SCENE_RUNTEXTURE); }
void SetRunTexture(SceneDb& db, int32_t value) { db.SetInt(value, A_SCENE, SCENE_RUNTEXTURE); }
int32_t GetMeshEdit(const SceneDb& db) { return db.GetInt(A_SCENE, SCENE_MEDIT); }
void SetAmbientColor(SceneDb& db, int32_t color) { db.SetInt(color, A_SCENE, SCENE_AMBIENTCOLOR); }

double ScenePNear(const SceneDb& db, double worldSize) { return PerspSize(db, 0, worldSize); }
double ScenePFar(const SceneDb& db, double worldSize) { return PerspSize(db, 1, worldSize); }
double ScenePTrkSiz(const SceneDb& db, double worldSize) { return PerspSize(db, 2, worldSize); }
double ScenePKeySiz(const SceneDb& db, double worldSize) { return PerspSize(db, 3, worldSize); }
double ScenePCamSiz(const SceneDb& db, double worldSize) { return PerspSize(db, 4, worldSize); }
double ScenePObjSiz(const SceneDb& db, double worldSize) { return PerspSize(db, 5, worldSize); }
double ScenePLitSiz(const SceneDb& db, double worldSize) { return PerspSize(db, 6, worldSize); }
double ScenePOrbDis(const SceneDb& db, double worldSize) { return PerspSize(db, 7, worldSize); }

// Zeroing the viewing sizes hands them back to PerspSize, which then derives them from the world
// size. The vertex sizes come from the preferences, and the two stereo values are fixed here.
void ResetSceneSettings(SceneDb& db) {
  for (int32_t k = 0; k < kPerspCount; ++k) db.SetDouble(0.0, A_SCENE, SCENE_PNEAR + k);
  db.SetDouble(PrefDouble(PREF_bigVertexSize), A_SCENE, SCENE_BIGVTXSIZ);
  db.SetDouble(PrefDouble(PREF_smallVertexSize), A_SCENE, SCENE_SMALLVTXSIZ);
  db.SetDouble(0.2, A_SCENE, SCENE_INTER_OCULAR);
  db.SetDouble(10.0, A_SCENE, SCENE_VERGE_DIST);
}

// flags is a set of bits: 1 for the viewing sizes, 2 for the stereo pair, 4 for the small vertex
// size; 6 loads the last two groups. A nonzero viewing size loaded here is used as it stands by
// PerspSize and no longer follows the world size.
void LoadSceneSettingsFromPrefs(SceneDb& db, int32_t flags) {
  if (flags & 1) {
    for (int32_t k = 0; k <= kPerspCount; ++k)  // 14-22 from 34-42
      db.SetDouble(PrefDouble(PREF_nearClip + k), A_SCENE, SCENE_PNEAR + k);
  }
  if (flags & 2) {
    db.SetDouble(PrefDouble(PREF_perInterocular), A_SCENE, SCENE_INTER_OCULAR);
    db.SetDouble(PrefDouble(PREF_perVergence), A_SCENE, SCENE_VERGE_DIST);
  }
  if (flags & 4) db.SetDouble(PrefDouble(PREF_smallVertexSize), A_SCENE, SCENE_SMALLVTXSIZ);
}

void SaveSceneSettingsAsPrefs(const SceneDb& db) {
  for (int32_t k = 0; k < kPerspCount; ++k)
    SetPrefDouble(PREF_nearClip + k, db.GetDouble(A_SCENE, SCENE_PNEAR + k));
  const double big = db.GetDouble(A_SCENE, SCENE_BIGVTXSIZ);
  // A vertex size of 0 is not passed on; 5.0 and, below, 1.0 are saved in its place.
  SetPrefDouble(PREF_bigVertexSize, big != 0.0 ? big : 5.0);
  const double small = db.GetDouble(A_SCENE, SCENE_SMALLVTXSIZ);
  SetPrefDouble(PREF_smallVertexSize, small != 0.0 ? small : 1.0);
  SetPrefDouble(PREF_perInterocular, db.GetDouble(A_SCENE, SCENE_INTER_OCULAR));
  SetPrefDouble(PREF_perVergence, db.GetDouble(A_SCENE, SCENE_VERGE_DIST));
}

// These values are fixed here and do not come from the preferences.
void ResetHoldSettings(SceneDb& db) {
  db.SetInt(2, A_SCENE, SCENE_HOLD_MODE);
  db.SetInt(1, A_SCENE, SCENE_HOLD_ALL);
  db.SetInt(1, A_SCENE, SCENE_HOLD_EVERY);
  db.SetInt(6, A_SCENE, SCENE_HOLD_MINLEN);
  db.SetInt(3, A_SCENE, SCENE_HOLD_FARLAP);
  db.SetInt(0, A_SCENE, SCENE_HOLD_COMBINE);
  db.SetDouble(0.3, A_SCENE, SCENE_HOLD_FRAC);
}

void CopyFineTunePrefsToScene(SceneDb& db) {
  db.SetInt(PrefInt(PREF_ft_auto), A_SCENE, SCENE_FTUNE_AUTO);
  db.SetInt(PrefInt(PREF_ft_kspace), A_SCENE, SCENE_FTUNE_KSPACE);
  for (int32_t k = 0; k < 4; ++k)
    db.SetDouble(PrefDouble(PREF_ft_size + k), A_SCENE, SCENE_FTUNE_TSIZE + k);
}

void CopyFineTuneSceneToPrefs(const SceneDb& db) {
  SetPrefInt(PREF_ft_auto, db.GetInt(A_SCENE, SCENE_FTUNE_AUTO));
  SetPrefInt(PREF_ft_kspace, db.GetInt(A_SCENE, SCENE_FTUNE_KSPACE));
  for (int32_t k = 0; k < 4; ++k)
    SetPrefDouble(PREF_ft_size + k, db.GetDouble(A_SCENE, SCENE_FTUNE_TSIZE + k));
}

// Does nothing when the direction already matches, so the transitions of each object are flipped
// only on a real change. Calling the flip without this test would reverse transitions that are
// already right.
void SetGeoHDirection(SceneDoc& doc, bool backwards) {
  if ((doc.GetInt(A_SCENE, SCENE_GEOHBWD) != 0) == backwards) return;
  doc.SetInt(backwards ? 1 : 0, A_SCENE, SCENE_GEOHBWD);
  const int32_t n = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < n; ++o) FlipGeoHTransitions(doc, o, backwards);
}

int32_t NewExtraPoint(SceneDb& db) {
  // The row count before the insertion is the index of the new row.
  const int32_t n = db.GetCount(A_EXTRA);
  db.MakeNode(A_EXTRA, n);
  // Each row needs an identity of its own, since scene merging matches rows by it. No name is
  // stored here.
  db.SetLongId(NewRuid(), A_EXTRA, n, EXTRA_RUID);
  db.SetVector(Vector(), A_EXTRA, n, EXTRA_POS);
  db.MakeNode(A_EXTRA, n, EXTRA_UATTR);
  db.SetInt(PrefColor(PREFCOLOR_EXTRA_POINTS), A_EXTRA, n, EXTRA_COLOR);
  db.SetInt(1, A_EXTRA, n, EXTRA_SHOW);
  db.SetInt(0, A_EXTRA, n, EXTRA_LOCK);
  db.SetInt(1, A_EXTRA, n, EXTRA_EXPORT);
  return n;
}

// Clones the row to the end of the table, then replaces what must differ: the identity and the
// name. Answers the new row, or -1 when the source row is missing or not a table.
int32_t DuplicateExtraPoint(SceneDb& db, int32_t row) {
  const NodeHdr* src = db.GetNode(A_EXTRA, row);
  ZV_ASSERT_TEXT(src && src->Type() == DT_NOD, "src->Type() == DT_NOD");
  if (!src || src->Type() != DT_NOD) return -1;
  const int32_t n = db.GetCount(A_EXTRA);
  db.PutNode(src->Clone(), A_EXTRA, n);
  db.SetLongId(NewRuid(), A_EXTRA, n, EXTRA_RUID);

  std::unordered_set<std::string> names;
  // Includes the copy, which still carries the source's name at this point.
  for (int32_t r = 0; r <= n; ++r) names.insert(ExtraName(db, r));
  const std::string base = BaseName(ExtraName(db, row));
  std::string candidate;
  // Numbering starts at 1 whatever number the source had: copying "Point_7" tries "Point_1" first
  // and takes the lowest free number. An unnamed source yields "_1", "_2" and so on.
  for (int64_t k = 1;; ++k) {  // at most n + 1 candidates can be taken
    candidate = base + "_" + std::to_string(k);
    if (!names.count(candidate)) break;
  }
  db.SetString(candidate.c_str(), A_EXTRA, n, EXTRA_NAME);
  return n;
}

void DeleteExtraPoint(SceneDb& db, int32_t row) { db.DeleteItems(1, A_EXTRA, row); }

void SetExtraPointPos(SceneDb& db, int32_t row, const Vector& pos) {
  // A locked point stays where it is, and the user is told instead.
  if (db.GetInt(A_EXTRA, row, EXTRA_LOCK) != 0) {
    ComplainLocked();
    return;
  }
  db.SetVector(pos, A_EXTRA, row, EXTRA_POS);
}
