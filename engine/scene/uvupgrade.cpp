/*
 * Rescales stored image coordinates, lens coefficients and fields of view in place, using a pair
 * of factors per shot. UpgradeUvCoordinates first collects the factors of all shots with
 * FindShotUvScale, asks the user when some are missing, and only then lets ConvertAll edit the
 * tables, so declining leaves the values as they were. ConvertAll traces each row to its shot,
 * directly or through its object or a row id, and skips the conversion when that shot has no known
 * size. List elements are edited in their own storage, single values through the document's
 * setters.
 */
#include "scene/uvupgrade.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// Gives null for any slot that is not a list, so callers can pass slots that may be absent or of
// another kind and test only the pointer.
ListHdr* ListAt(SceneDoc& doc, int32_t a0, int32_t a1, int32_t a2, int32_t a3 = -1) {
  if (doc.GetSafeType(a0, a1, a2, a3) != DT_LIS) return nullptr;
  return static_cast<ListHdr*>(doc.GetNode(a0, a1, a2, a3));
}

float F(double v) { return static_cast<float>(v); }

// Two floats at byte offset off of every element of the list.
void ScaleFloatPairs(ListHdr* l, int32_t minLen, int32_t off, const ShotUvScale& s) {
  // minLen must cover off plus 8 bytes, as the callers' pairs 12/4, 16/4 and 32/8 do; a list with
  // shorter elements is left untouched rather than read past its end.
  if (!l || l->Elem_Len() < minLen) return;
  for (int32_t i = 0; i < l->Count(); ++i) {
    char* e = static_cast<char*>(l->Elem(i));
    float v[2];
    // Copied out and back because the element is raw bytes with no promise of alignment for the
    // type read.
    std::memcpy(v, e + off, sizeof v);
    v[0] = F(v[0] * s.fx);
    v[1] = F(v[1] * s.fy);
    std::memcpy(e + off, v, sizeof v);
  }
}

// {double, int flag} elements: the double as a field of view when flagged.
void ConvertFovList(ListHdr* l, double fx) {
  if (!l || l->Elem_Len() < 12) return;
  for (int32_t i = 0; i < l->Count(); ++i) {
    char* e = static_cast<char*>(l->Elem(i));
    double v;
    int32_t flag;
    std::memcpy(&v, e, 8);
    std::memcpy(&flag, e + 8, 4);
    // An unflagged element is skipped, so its number stays exactly as stored.
    if (!flag) continue;
    v = ConvertFov(v, fx);
    std::memcpy(e, &v, 8);
  }
}

// A double datum (or every key's first value of a key list) divided by d.
void DivideValue(SceneDoc& doc, double d, int32_t a0, int32_t a1, int32_t a2, int32_t a3 = -1) {
  const int32_t t = doc.GetSafeType(a0, a1, a2, a3);
  if (t == DT_DBL && doc.GetLen(a0, a1, a2, a3) == 8) {
    doc.SetDouble(doc.GetDouble(a0, a1, a2, a3) / d, a0, a1, a2, a3);
  } else if (t == DT_LIS && a3 < 0) {
    // Only the three-index form can hold keys here. The second value of each key is multiplied by
    // 1 and so keeps its value.
    ScaleKeyPairs(doc, a0, a1, a2, 1.0 / d, 1.0);
  }
}

void ScalePoint(SceneDoc& doc, const ShotUvScale& s, bool single, int32_t a0, int32_t a1, int32_t a2,
                int32_t a3 = -1) {
  if (doc.GetSafeType(a0, a1, a2, a3) != DT_POINT || doc.GetLen(a0, a1, a2, a3) != 16) return;
  double p[2];
  doc.GetValue(DT_POINT, p, 16, a0, a1, a2, a3);
  p[0] *= s.fx;
  p[1] *= s.fy;
  // Rounds to float precision although the slot stores doubles; the phase lens centres ask for
  // this, the object ones do not.
  if (single) {
    p[0] = F(p[0]);
    p[1] = F(p[1]);
  }
  doc.SetValue(DT_POINT, p, 16, a0, a1, a2, a3);
}

// A term k * r^n must give the same result after r is multiplied by fx, so k is divided by fx^n,
// with n being 2, 3 and 4 for the three attributes.
void ConvertLensKeys(SceneDoc& doc, int32_t table, int32_t row, double fx) {
  ScaleKeyPairs(doc, table, row, SHOT_PREDISTORT, 1.0 / (fx * fx), 1.0);
  ScaleKeyPairs(doc, table, row, SHOT_PRECUBIC, 1.0 / (fx * fx * fx), 1.0);
  ScaleKeyPairs(doc, table, row, SHOT_PREQUARTIC, 1.0 / (fx * fx * fx * fx), 1.0);
}

// Null covers both a row that leads to no shot and a shot of unknown size, so callers need one
// test for "leave this alone".
const ShotUvScale* ScaleOf(const std::vector<ShotUvScale>& s, int32_t shot) {
  if (shot < 0 || shot >= static_cast<int32_t>(s.size()) || !s[shot].known) return nullptr;
  return &s[shot];
}

void ConvertAll(SceneDoc& doc, const std::vector<ShotUvScale>& sc) {
  const int32_t n = static_cast<int32_t>(sc.size());
  const int32_t objects = TableRows(doc, A_OBJECT);
  // The -1 for an object index out of range is turned into null by ScaleOf, which makes rows with
  // a dangling object skip conversion.
  auto objShot = [&](int32_t o) {
    if (o < 0 || o >= objects) return -1;
    return ObjectRow(doc, o).Shot();
  };

  for (int32_t i = 0; i < n; ++i) {
    if (!sc[i].known) continue;
    ConvertLensKeys(doc, A_SHOT, i, sc[i].fx);
    if (ListHdr* l = ListAt(doc, A_SHOT, i, SHOT_GYRO_FIXFOV); l && l->Elem_Len() == 32) {
      for (int32_t k = 0; k < l->Count(); ++k) {
        double v;
        std::memcpy(&v, l->Elem(k), 8);
        v = ConvertFov(v, sc[i].fx);
        std::memcpy(l->Elem(k), &v, 8);
      }
    }
  }

  const int32_t trackers = TableRows(doc, A_TRACKER);
  for (int32_t t = 0; t < trackers; ++t) {
    // Planar trackers keep their stored values; none of the lists below are touched for them.
    if (TrackerRow(doc, t).Planar()) continue;
    const ShotUvScale* s = ScaleOf(sc, objShot(TrackerRow(doc, t).Obj()));
    if (!s) continue;
    ScaleFloatPairs(ListAt(doc, A_TRACKER, t, TRACKER_KEY), 12, 4, *s);
    ScaleFloatPairs(ListAt(doc, A_TRACKER, t, TRACKER_HIST), 16, 4, *s);
    for (int32_t attr : {TRACKER_SIZE, TRACKER_XSRCH, TRACKER_OFFSET})
      ScaleKeyPairs(doc, A_TRACKER, t, attr, s->fx, s->fy);
  }

  for (int32_t o = 0; o < objects; ++o) {
    const ShotUvScale* s = ScaleOf(sc, objShot(o));
    if (!s) continue;
    ConvertFovList(ListAt(doc, A_OBJECT, o, OBJ_FOVSEED), s->fx);
    ConvertFovList(ListAt(doc, A_OBJECT, o, OBJ_FOVHIST), s->fx);
    DivideValue(doc, s->fx * s->fx, A_OBJECT, o, OBJ_DISTORT);
    DivideValue(doc, s->fx * s->fx * s->fx, A_OBJECT, o, OBJ_CUBIC);
    DivideValue(doc, s->fx * s->fx * s->fx * s->fx, A_OBJECT, o, OBJ_QUARTIC);
    ScalePoint(doc, *s, false, A_OBJECT, o, OBJ_LENSCENTER);
  }

  const int32_t meshes = TableRows(doc, A_MESH);
  for (int32_t m = 0; m < meshes; ++m) {
    ListHdr* uv = ListAt(doc, A_MESH, m, MESH_PINUV);
    // The mesh names its shot by row id, so the id must be of the right type before it is looked
    // up.
    if (!uv || uv->Elem_Len() != 16 || MeshRow(doc, m).Type(MESH_PINSHOT) != DT_LONGID) continue;
    const int32_t shot = FindRowByRuid(doc, MeshRow(doc, m).PinShot(), A_SHOT, SHOT_RUID);
    const ShotUvScale* s = ScaleOf(sc, shot);
    if (!s) continue;
    for (int32_t k = 0; k < uv->Count(); ++k) {
      double p[2];
      std::memcpy(p, uv->Elem(k), 16);
      p[0] *= s->fx;
      p[1] *= s->fy;
      std::memcpy(uv->Elem(k), p, 16);
    }
  }
  (void)MESH_RUID;

  // No test of known is needed: an unknown shot has factors of 1, which leave the floats
  // unchanged.
  for (int32_t i = 0; i < n && i < doc.GetSafeCount(A_BLIP); ++i) {
    if (doc.GetSafeType(A_BLIP, i) != DT_NOD) continue;
    const int32_t frames = doc.GetCount(A_BLIP, i);
    for (int32_t f = 0; f < frames; ++f) ScaleFloatPairs(ListAt(doc, A_BLIP, i, f), 32, 8, sc[i]);
  }

  for (int32_t p = 0; p < doc.GetSafeCount(A_PREPSET);) {
    const int32_t shot = TableRow(doc, A_PREPSET, p).Int(PREPSET_SHOT, -1);
    if (shot < 0 || shot >= n) {
      // p is not advanced after a deletion, because the following row now has this index; the loop
      // condition rereads the count for the same reason.
      doc.DeleteItems(1, A_PREPSET, p);
      continue;
    }
    // A preset whose shot exists but has no known size is kept unconverted.
    if (sc[shot].known) ConvertLensKeys(doc, A_PREPSET, p, sc[shot].fx);
    ++p;
  }

  const int32_t curves = doc.GetSafeCount(A_CURVE);
  for (int32_t c = 0; c < curves; ++c) {
    const ShotUvScale* s = ScaleOf(sc, objShot(TableRow(doc, A_CURVE, c).Int(CURVE_CAMERA, -1)));
    if (!s || doc.GetSafeType(A_CURVEAUX, c) != DT_NOD) continue;
    const int32_t lists = doc.GetCount(A_CURVEAUX, c);
    for (int32_t j = 0; j < lists; ++j) ScaleFloatPairs(ListAt(doc, A_CURVEAUX, c, j), 12, 4, *s);
  }

  const int32_t phases = doc.GetSafeCount(A_PHASE);
  for (int32_t p = 0; p < phases; ++p) {
    const int32_t t = doc.GetSafeType(A_PHASE, p, A_PHASE_OBJ_LENSCTR);
    if (t != DT_NOD && t != DT_LIS) continue;
    // The per-object arrays of a phase may differ in length from the object table, so only indexes
    // present in both are visited.
    const int32_t covered = std::min(doc.GetCount(A_PHASE, p, A_PHASE_OBJ_LENSCTR), objects);
    for (int32_t k = 0; k < covered; ++k) {
      const ShotUvScale* s = ScaleOf(sc, objShot(k));
      if (!s) continue;
      for (int32_t j = 0; j < 3; ++j) {
        // j runs over three consecutive attributes, and the divisor's power is j + 2: fx^2, fx^3,
        // fx^4, matching the object's own coefficients.
        const int32_t a = A_PHASE_OBJ_DISTORT + j;
        const int32_t ta = doc.GetSafeType(A_PHASE, p, a);
        if ((ta == DT_NOD || ta == DT_LIS) && doc.GetSafeType(A_PHASE, p, a, k) == DT_DBL)
          doc.SetDouble(doc.GetDouble(A_PHASE, p, a, k) / std::pow(s->fx, j + 2), A_PHASE, p, a, k);
      }
      if (doc.GetSafeType(A_PHASE, p, A_PHASE_OBJ_FOV) == DT_NOD) {
        ListHdr* l = ListAt(doc, A_PHASE, p, A_PHASE_OBJ_FOV, k);
        if (l && l->Elem_Type() == DT_FOVKEY) ConvertFovList(l, s->fx);
      }
      if (t == DT_NOD) ScalePoint(doc, *s, true, A_PHASE, p, A_PHASE_OBJ_LENSCTR, k);
    }
  }
}

}  // namespace

// The tangent of the half angle is proportional to image width, so it is divided, not the angle.
// With f = 1919/1920, a view of 1.04720 radians (60 degrees) becomes about 1.04765. f must not be
// 0.
double ConvertFov(double v, double f) { return 2.0 * std::atan(std::tan(v / 2.0) / f); }

void ScaleKeyPairs(SceneDoc& doc, int32_t table, int32_t row, int32_t attr, double a, double b) {
  ListHdr* l = ListAt(doc, table, row, attr);
  // Lists with another element size are left alone; in a matching one, the last 16 bytes of each
  // key are not touched.
  if (!l || l->Elem_Len() != 32) return;
  for (int32_t i = 0; i < l->Count(); ++i) {
    double v[2];
    std::memcpy(v, l->Elem(i), sizeof v);
    v[0] *= a;
    v[1] *= b;
    std::memcpy(l->Elem(i), v, sizeof v);
  }
}

ShotUvScale FindShotUvScale(SceneDoc& doc, int32_t shot) {
  ShotUvScale s;
  const int32_t frame = ShotRow(doc, shot).Start();
  if (!CurrentDocHooks().ShotImageSize(doc, shot, frame, s.w, s.h)) {
    s.w = ShotRow(doc, shot).Int(SHOT_IMGWIDTH, 0);
    s.h = ShotRow(doc, shot).Int(SHOT_IMGHEIGHT, 0);
  }
  // A size below 2 pixels would make a factor of 0 or less.
  s.known = s.w >= 2 && s.h >= 2;
  // For a 1920 by 1080 image, fx is 1919/1920, about 0.99948, and fy is 1079/1080, about 0.99907.
  if (s.known) {
    s.fx = (s.w - 1.0) / s.w;
    s.fy = (s.h - 1.0) / s.h;
  }
  return s;
}

// Each run multiplies the stored values again, so a scene must pass through here only once.
int32_t UpgradeUvCoordinates(SceneDoc& doc) {
  DocHooks& hooks = CurrentDocHooks();
  hooks.ClearShotCaches(doc);
  const int32_t n = TableRows(doc, A_SHOT);
  if (n == 0) return 0;
  const int64_t ruid = GetSceneRuid(doc);
  // A scene declined earlier returns before any size is looked up or any question is asked.
  if (std::find(doc.uv_declined.begin(), doc.uv_declined.end(), ruid) != doc.uv_declined.end()) return 0;

  std::vector<ShotUvScale> sc(n);
  int32_t unknown = 0;
  for (int32_t i = 0; i < n; ++i) {
    // A missing row keeps the default entry, whose known is false, and so counts as unknown.
    if (RowExists(doc, A_SHOT, i)) sc[i] = FindShotUvScale(doc, i);
    if (!sc[i].known) ++unknown;
  }
  Str text;
  if (unknown == n) {
    text.Format(
        "There are %d of %d shots where the shot's prior resolution cannot be determined, so the UV values "
        "cannot be updated. Non-updated shots will have tiny subpixel shifts versus how they were originally "
        "written.",
        unknown, n);
    UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_WARNING);
    // Nothing is remembered here, so a later call looks for the sizes again, unlike after a
    // refusal below.
    return 0;
  }
  if (unknown > 0) {
    text.Format(
        "There are %d of %d shots where the shot's prior resolution cannot be determined, so the UV values "
        "cannot be updated. Update the shots that can be determined, or skip them all? (Non-updated shots "
        "will have tiny subpixel shifts versus how they were originally written.)",
        unknown, n);
    // Any answer other than yes counts as a refusal and skips the known shots too.
    if (UiMessageBox("Zentrovue", text.Text(), UIB_YESNO | UII_WARNING) != UIA_YES) {
      doc.uv_declined.push_back(ruid);
      return 0;
    }
  }

  UiHooks& ui = CurrentUiHooks();
  ui.PostStatusText("Updating UV coordinates, may take a little.");
  const auto t0 = std::chrono::steady_clock::now();
  // A counter, not a flag, so it nests inside a caller's own suppression; the decrement must be
  // reached on every path.
  ++doc.suppress;
  ConvertAll(doc, sc);
  --doc.suppress;
  const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  text.Format("Upgrade complete, %.3f sec", sec);
  ui.PostStatusText(text.Text());
  return n - unknown;
}
