/*
 * Turns an attribute name, a table kind and a row into a path in the scene database, then reads or
 * writes what is stored there for scripts. FindRow picks the descriptor, PathOf builds the path at
 * the script frame, and KeyList separates animated curves from plain values; for plain values the
 * stored type then selects the conversion. Reader and writer share these steps, so a change to
 * path building affects both. The rest keeps user-defined attributes as name and value pairs in
 * flat nodes: definitions per table kind under the scene, and a row's own values on the row.
 */
#include "scene/kdvattr.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// The modes other than kValue come from a name suffix and are consulted only where the path leads
// to a key list.
enum Mode { kValue, kIsKeyed, kKeyType, kAnimated };

// A name that is nothing but the suffix does not match, because n must exceed s. The stem is
// written only on a match, which lets FindRow try several suffixes in turn.
bool EndsWith(const char* name, size_t n, const char* suffix, size_t& stem) {
  const size_t s = std::strlen(suffix);
  if (n <= s || std::strcmp(name + n - s, suffix) != 0) return false;
  stem = n - s;
  return true;
}

// The descriptor row of name (with any suffix cut off) and the mode.
const AttrDesc* FindRow(const char* name, const AttrDesc* table, bool reading, Mode& mode) {
  if (!name || !table) return nullptr;
  const size_t n = std::strlen(name);
  size_t stem = n;
  mode = kValue;
  // For "fovKeyType" n is 10 and the suffix has 7 characters, so stem becomes 3 and the second
  // pass below looks for a row named "fov".
  if (EndsWith(name, n, "IsKeyed", stem))
    mode = kIsKeyed;
  else if (EndsWith(name, n, "KeyType", stem))
    mode = kKeyType;
  else if (reading && EndsWith(name, n, "Animated", stem))
    mode = kAnimated;
  // The whole name first: a plain attribute may itself end like a suffix.
  for (const AttrDesc* d = table; d->name; ++d)
    if (std::strcmp(d->name, name) == 0) {
      mode = kValue;
      return d;
    }
  if (mode == kValue) return nullptr;
  // The stem is not null-terminated inside name, so the length test is needed beside strncmp;
  // without it a row "fovea" would match the stem "fov".
  for (const AttrDesc* d = table; d->name; ++d)
    if (std::strlen(d->name) == stem && std::strncmp(d->name, name, stem) == 0) return d;
  return nullptr;
}

// Rounds in the current rounding mode, by default with ties to even, so 2.5 gives 2 and 3.5 gives
// 4. The range test is phrased so that NaN fails it too; NaN and values outside int32 become 0,
// because casting them would be undefined.
int32_t RoundInt(double v) {
  const double r = std::nearbyint(v);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

// A database path of n used indexes, the rest left at -1, together with the frame it was built
// for, after any halving for interlace.
struct Place {
  int32_t p[5] = {-1, -1, -1, -1, -1};
  int32_t n = 0;
  int32_t frame = 0;
};

// The path of a descriptor row at the script frame.
Place PathOf(KdvInterp& in, const AttrDesc* d, int32_t kind, int32_t row) {
  SceneDoc& doc = *in.doc;
  Place pl;
  int32_t f = in.ScriptFrame();
  // An A_SHOT row names the shot directly, an A_PREPSET row leads to it through PREPSET_SHOT. In
  // an interlaced shot two script frames share one stored frame, so 6 and 7 both become 3.
  if (d->flags & ATTR_SHOTFRAME) {
    int32_t shot = -1;
    if (kind == A_SHOT) shot = row;
    if (kind == A_PREPSET && row >= 0 && doc.GetSafeType(A_PREPSET, row, PREPSET_SHOT) == DT_INT)
      shot = doc.GetInt(A_PREPSET, row, PREPSET_SHOT);
    if (ShotRow(doc, shot).Interlaced()) f >>= 1;
  }
  pl.frame = f;
  // With a row the path is kind, row, attribute, element; without one the row drops out and
  // subElement fills the last place. For example row 4, attribute 7 and element kAttrFrame at
  // frame 12 give {kind, 4, 7, 12}, while element -1 ends the path at {kind, 4, 7}.
  const int32_t parts[4] = {row, d->attribute, d->element, row >= 0 ? -1 : d->subElement};
  pl.p[pl.n++] = kind;
  for (int32_t k = 0; k < 4; ++k) {
    if (k == 0 && row < 0) continue;
    int32_t v = parts[k];
    if (v == kAttrFrame) v = f;
    if (v == -1) break;
    pl.p[pl.n++] = v;
  }
  return pl;
}

// The stored type at the place, DT_NUL where nothing is: a negative index
// (a frame before the first), an empty slot on the way, an element past the
// end of a list, or a path that goes on below a value.
int32_t TypeAt(const SceneDoc& doc, const Place& pl) {
  int32_t q[5] = {-1, -1, -1, -1, -1};
  // Each round queries a path one index longer, so the type of a parent is known before its child
  // is asked for.
  for (int32_t k = 0; k < pl.n; ++k) {
    if (pl.p[k] < 0) return DT_NUL;
    q[k] = pl.p[k];
    const int32_t t = doc.GetSafeType(q[0], q[1], q[2], q[3], q[4]);
    if (k == pl.n - 1) return t;
    if (t == DT_LIS) {
      // Only an element may follow a list, and only one that exists.
      if (k != pl.n - 2) return DT_NUL;
      const NodeHdr* node = doc.GetNode(q[0], q[1], q[2], q[3]);
      // In a list of 12 elements the valid indexes are 0 to 11, so an index of 12 is answered here
      // with DT_NUL.
      if (!node || node->Type() != DT_LIS || pl.p[k + 1] >= static_cast<const ListHdr*>(node)->Count()) return DT_NUL;
    } else if (t != DT_NOD) {
      return DT_NUL;
    }
  }
  return DT_NUL;
}

// The key list at the place when it holds GenKeys: its curve's path (table,
// row, attribute); false otherwise or when the place is not three deep.
bool KeyList(const SceneDoc& doc, const Place& pl) {
  // The curve constructor takes exactly three indexes, so a list at another depth cannot be handed
  // to it. The element type then tells key lists from lists of plain values.
  if (pl.n != 3 || TypeAt(doc, pl) != DT_LIS) return false;
  const NodeHdr* node = doc.GetNode(pl.p[0], pl.p[1], pl.p[2]);
  return node && node->Type() == DT_LIS && static_cast<const ListHdr*>(node)->Elem_Type() == DT_GENKEY;
}

// Only an exact frame matches: between two keys the result is -1 although the curve still has a
// value there. The result also serves as the key's element index in the stored list, which the
// KeyType write relies on.
int32_t KeyAt(const GenKeyCurve& c, int32_t f) {
  for (int32_t k = 0; k < c.nkeys; ++k)
    if (c.keys[k].frame == f) return k;
  return -1;
}

// The component count handed to the curve. ATTR_VECTOR wins if both flags are set, and neither
// flag means a scalar curve.
int32_t Components(uint32_t flags) { return (flags & ATTR_VECTOR) ? 3 : (flags & ATTR_POINT) ? 2 : 1; }

void SetAt(SceneDoc& doc, int32_t ty, const void* src, int32_t len, const Place& pl) {
  doc.SetValue5(ty, src, len, pl.p[0], pl.p[1], pl.p[2], pl.p[3], pl.p[4]);
}

Vector ToUser(KdvInterp& in, const Vector& v) {
  Transform toUser;
  in.UserAxes(nullptr, &toUser);
  return v * toUser;
}

bool SameNoCase(const Str& a, const char* b) { return strcasecmp(a.Text(), b) == 0; }

// ---- user attribute storage: (path..., j) name, (path..., j+1) value

struct UTable {
  int32_t a0, a1, a2;  // the node's path
};

// Definitions are filed by table kind, so an attribute defined for one kind is unknown to the
// others.
UTable DefsOf(int32_t kind) { return {A_SCENE, SCENE_UATTR, kind}; }
UTable RowOf(int32_t kind, int32_t row, int32_t attr) { return {kind, row, attr}; }

// Counts slots, not attributes: three attributes give 6. A path without a node counts as empty, so
// lookups also work on rows that have no user attributes yet.
int32_t Entries(const SceneDoc& doc, const UTable& t) {
  if (doc.GetSafeType(t.a0, t.a1, t.a2) != DT_NOD) return 0;
  return doc.GetCount(t.a0, t.a1, t.a2);
}

int32_t FindIn(const SceneDoc& doc, const UTable& t, const char* name) {
  const int32_t n = Entries(doc, t);
  Str have;
  // Steps by two to visit name slots only, so a string value that happens to equal the name is not
  // taken for it. The j returned is the name slot; its value is at j + 1.
  for (int32_t j = 0; j < n; j += 2) {
    if (doc.GetSafeType(t.a0, t.a1, t.a2, j) != DT_STR) continue;
    doc.GetString(have, t.a0, t.a1, t.a2, j);
    if (SameNoCase(have, name)) return j;
  }
  return -1;
}

KdvRef* ValueAt(KdvInterp& in, const UTable& t, int32_t j, int32_t line) {
  const SceneDoc& doc = *in.doc;
  switch (doc.GetSafeType(t.a0, t.a1, t.a2, j)) {
    case DT_DBL:
      return NewDoubleThing(&in, doc.GetDouble(t.a0, t.a1, t.a2, j), line);
    case DT_STR: {
      Str s;
      doc.GetString(s, t.a0, t.a1, t.a2, j);
      return NewStringThing(&in, s.Text(), line);
    }
    default:
      return nullptr;
  }
}

// Stores a number or a string at slot j; false for another kind of value.
bool StoreAt(SceneDoc& doc, const UTable& t, int32_t j, KdvRef* value) {
  if (!value || (value->Kind() != VK_NUMBER && value->Kind() != VK_STRING)) return false;
  const int32_t want = value->Kind() == VK_NUMBER ? DT_DBL : DT_STR;
  const int32_t have = doc.GetSafeType(t.a0, t.a1, t.a2, j);
  // A slot that changes from number to string or back is emptied first, so the new value is not
  // written over one of the other type.
  if (have != DT_NUL && have != want) doc.SetValue(DT_NUL, nullptr, 0, t.a0, t.a1, t.a2, j);
  if (want == DT_DBL) {
    doc.SetDouble(value->ToDouble(), t.a0, t.a1, t.a2, j);
  } else {
    Str s;
    value->GetText(s);
    doc.SetString(s.Text(), t.a0, t.a1, t.a2, j);
  }
  return true;
}

bool EnsureNode(SceneDoc& doc, const UTable& t) {
  if (doc.GetSafeType(t.a0, t.a1, t.a2) == DT_NOD) return true;
  // Only the SCENE_UATTR level may be created on the way. In any other table the missing parent is
  // the row itself, and a user attribute must not bring a row into being.
  if (doc.GetSafeType(t.a0, t.a1) != DT_NOD) {
    if (t.a0 != A_SCENE) return false;
    doc.MakeNode(t.a0, t.a1);
  }
  // A slot already holding something other than a node is left alone, and the caller gets false.
  if (doc.GetSafeType(t.a0, t.a1, t.a2) != DT_NUL) return false;
  doc.MakeNode(t.a0, t.a1, t.a2);
  return true;
}

bool TextArg(KdvRef* v, Str& out) { return KdvStringOf(v, out); }

}  // namespace

KdvRef* KdvGetTableAttr(KdvInterp& in, const char* name, const AttrDesc* table, int32_t line, int32_t kind,
                        int32_t row) {
  if (!in.doc) return nullptr;
  Mode mode;
  const AttrDesc* d = FindRow(name, table, true, mode);
  if (!d) return nullptr;
  SceneDoc& doc = *in.doc;
  // Stored radians are multiplied on the way out: 1.5707963 comes back as about 90. Integers,
  // strings, ids and transforms are returned unscaled.
  const double scale = (d->flags & ATTR_ANGLE) ? kDegPerRad : 1.0;
  const Place pl = PathOf(in, d, kind, row);
  const int32_t f = pl.frame;
  const bool position = (d->flags & ATTR_POSITION) != 0;
  if (KeyList(doc, pl)) {
    GenKeyCurve c(&doc, Components(d->flags), pl.p[0], pl.p[1], pl.p[2]);
    // The index k answers the suffix questions about a key exactly at f. The value itself comes
    // from evaluating the curve, so it is also available between keys.
    const int32_t k = KeyAt(c, f);
    switch (mode) {
      case kIsKeyed:
        return NewDoubleThing(&in, k >= 0 ? 1 : 0, line);
      case kAnimated:
        return NewDoubleThing(&in, c.nkeys > 0 ? 1 : 0, line);
      case kKeyType:
        return NewDoubleThing(&in, k >= 0 ? c.keys[k].keytype : 0, line);
      default:
        break;
    }
    double v[3] = {0, 0, 0};
    if (c.nc == 3) {
      c.Eval3(f, v);
      Vector w = Vector::FromArray(v);
      if (position) w = ToUser(in, w);
      return new VectorThing(&in, w * scale, line);
    }
    if (c.nc == 2) {
      c.Eval2(f, v);
      return NewPointThing(&in, v[0] * scale, v[1] * scale, line);
    }
    return NewDoubleThing(&in, c.Eval1(f) * scale, line);
  }
  const int32_t* p = pl.p;
  // The stored type decides which C++ type is read, and the size passed has to fit it: 4 bytes for
  // DT_INT and DT_FLOAT, 8 for DT_DBL and DT_LONGID.
  switch (TypeAt(doc, pl)) {
    case DT_INT:
    case DT_CHAR: {
      int32_t v = 0;
      if (TypeAt(doc, pl) == DT_INT) {
        doc.GetValue5(DT_INT, &v, 4, p[0], p[1], p[2], p[3], p[4]);
      } else {
        // Read as unsigned so that a stored byte of 200 comes back as 200 and not as -56.
        unsigned char ch = 0;
        doc.GetValue5(DT_CHAR, &ch, 1, p[0], p[1], p[2], p[3], p[4]);
        v = ch;
      }
      return NewDoubleThing(&in, v, line);
    }
    case DT_DBL: {
      double v = 0;
      doc.GetValue5(DT_DBL, &v, 8, p[0], p[1], p[2], p[3], p[4]);
      return NewDoubleThing(&in, v * scale, line);
    }
    case DT_FLOAT: {
      float v = 0;
      doc.GetValue5(DT_FLOAT, &v, 4, p[0], p[1], p[2], p[3], p[4]);
      return NewDoubleThing(&in, v * scale, line);
    }
    case DT_STR: {
      Str s;
      doc.GetString(s, p[0], p[1], p[2], p[3]);
      return NewStringThing(&in, s.Text(), line);
    }
    case DT_LONGID: {
      int64_t v = 0;
      doc.GetValue5(DT_LONGID, &v, 8, p[0], p[1], p[2], p[3], p[4]);
      char text[32];
      // Ids go out as text because a double holds integers exactly only up to 2^53:
      // 9007199254740993 would come back as 9007199254740992.
      std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
      return NewStringThing(&in, text, line);
    }
    case DT_VEC:
    case DT_FVEC: {
      Vector w;
      if (TypeAt(doc, pl) == DT_VEC) {
        doc.GetValue5(DT_VEC, &w, sizeof w, p[0], p[1], p[2], p[3], p[4]);
      } else {
        // Single-precision vectors are widened here so that the axis conversion and scaling below
        // serve both types.
        float fv[3] = {0, 0, 0};
        doc.GetValue5(DT_FVEC, fv, sizeof fv, p[0], p[1], p[2], p[3], p[4]);
        w = Vector(fv[0], fv[1], fv[2]);
      }
      if (position) w = ToUser(in, w);
      return new VectorThing(&in, w * scale, line);
    }
    case DT_POINT: {
      Point q;
      doc.GetValue5(DT_POINT, &q, sizeof q, p[0], p[1], p[2], p[3], p[4]);
      return NewPointThing(&in, q.x * scale, q.y * scale, line);
    }
    case DT_XFORM: {
      Transform t;
      doc.GetValue5(DT_XFORM, &t, sizeof t, p[0], p[1], p[2], p[3], p[4]);
      if (position) {
        Transform toInternal, toUser;
        in.UserAxes(&toInternal, &toUser);
        // Vectors multiply from the left, so this reads left to right: from user axes to internal
        // ones, through the stored transform, and back. The result therefore acts on user
        // coordinates.
        t = toInternal * t * toUser;
      }
      return new TransformThing(&in, t, line);
    }
    default:
      return nullptr;
  }
}

int32_t KdvSetTableAttr(KdvInterp& in, KdvRef* value, const char* name, const AttrDesc* table, int32_t kind,
                        int32_t row) {
  if (!in.doc) return 0;
  Mode mode;
  // Passing false for reading keeps "Animated" from being split off, so a name with that ending is
  // found only if the table lists it whole.
  const AttrDesc* d = FindRow(name, table, false, mode);
  if (!d || (d->flags & ATTR_READONLY)) return 0;
  SceneDoc& doc = *in.doc;
  // Placed before the null check on value, so a write to a locked tracker reports success whatever
  // was passed. Read-only attributes have already been refused above, locked or not.
  if ((d->flags & ATTR_TRKDONE) && kind == A_TRACKER && row >= 0 &&
      TrackerRow(doc, row).Locked())
    return 1;
  if (!value) return 0;
  const double scale = (d->flags & ATTR_ANGLE) ? kRadPerDeg : 1.0;
  const Place pl = PathOf(in, d, kind, row);
  const int32_t f = pl.frame;
  const bool position = (d->flags & ATTR_POSITION) != 0;
  const int32_t vk = value->Kind();
  if (KeyList(doc, pl)) {
    // A key list takes per-frame writes only at frames that exist.
    if (f < 0) return 0;
    GenKeyCurve c(&doc, Components(d->flags), pl.p[0], pl.p[1], pl.p[2]);
    const int32_t k = KeyAt(c, f);
    if (mode == kIsKeyed) {
      if (vk != VK_NUMBER) return 0;
      // The rounded number picks the action: 0 removes the key at f, a negative number deletes
      // with kDelKeysFromFrame, and a positive one adds a key if none is there. A value of 0.4
      // therefore counts as 0.
      const int32_t v = RoundInt(value->ToDouble());
      if (v == 0) {
        if (k >= 0) c.DeleteKeys(f, 0, false);
      } else if (v < 0) {
        c.DeleteKeys(f, kDelKeysFromFrame, false);
      } else if (k < 0) {
        // The curve is evaluated before the key is set, so the new key takes the value the curve
        // already had at f.
        double cur[3] = {0, 0, 0};
        if (c.nc == 3) c.Eval3(f, cur);
        else if (c.nc == 2) c.Eval2(f, cur);
        else cur[0] = c.Eval1(f);
        if (c.nc == 3) c.SetKey3(f, cur[0], cur[1], cur[2]);
        else if (c.nc == 2) c.SetKey2(f, cur[0], cur[1]);
        else c.SetKey1(f, cur[0]);
      }
      return 1;
    }
    if (mode == kKeyType) {
      if (vk != VK_NUMBER) return 0;
      // A frame without a key has no type to change; the write then does nothing and still returns
      // 1.
      if (k >= 0) {
        // The whole key record is copied, changed and written back through the document, so its
        // other fields keep their values.
        GenKey key = c.keys[k];
        key.keytype = RoundInt(value->ToDouble());
        doc.SetValue(DT_GENKEY, &key, sizeof key, pl.p[0], pl.p[1], pl.p[2], k);
      }
      return 1;
    }
    if (c.nc == 3) {
      if (vk != VK_VECTOR) return 0;
      // Twelve doubles because GetVector also serves transforms, which need that many (see
      // DT_XFORM below); a vector uses the first three.
      double v[12];
      value->GetVector(v);
      Vector w = Vector::FromArray(v);
      if (position) in.VectorFromUser(w, 0);
      w = w * scale;
      c.SetKey3(f, w.x, w.y, w.z);
      return 1;
    }
    if (c.nc == 2) {
      double u, v;
      if (!KdvPointOf(value, u, v)) return 0;
      c.SetKey2(f, u * scale, v * scale);
      return 1;
    }
    if (vk != VK_NUMBER) return 0;
    c.SetKey1(f, value->ToDouble() * scale);
    return 1;
  }
  // A place below a frame that does not exist takes nothing.
  for (int32_t k = 0; k < pl.n; ++k)
    if (pl.p[k] < 0) return 0;
  // The type already stored decides what is accepted, so a plain write replaces a value but does
  // not create one: an empty place gives DT_NUL and ends in the default case.
  switch (TypeAt(doc, pl)) {
    case DT_INT: {
      if (vk != VK_NUMBER) return 0;
      const int32_t v = RoundInt(value->ToDouble());
      SetAt(doc, DT_INT, &v, 4, pl);
      return 1;
    }
    case DT_CHAR: {
      if (vk != VK_NUMBER) return 0;
      const unsigned char v = static_cast<unsigned char>(RoundInt(value->ToDouble()));
      SetAt(doc, DT_CHAR, &v, 1, pl);
      return 1;
    }
    case DT_DBL: {
      if (vk != VK_NUMBER) return 0;
      const double v = value->ToDouble() * scale;
      SetAt(doc, DT_DBL, &v, 8, pl);
      return 1;
    }
    case DT_FLOAT: {
      if (vk != VK_NUMBER) return 0;
      const float v = static_cast<float>(value->ToDouble() * scale);
      SetAt(doc, DT_FLOAT, &v, 4, pl);
      return 1;
    }
    case DT_STR: {
      Str s;
      value->GetText(s);
      // The length includes the terminating zero.
      SetAt(doc, DT_STR, s.Text(), s.Len() + 1, pl);
      return 1;
    }
    case DT_LONGID: {
      Str s;
      value->GetText(s);
      // Counterpart of the reader's text form: the id is parsed from its digits and does not pass
      // through a double.
      const int64_t v = ParseInt64(s.Text());
      SetAt(doc, DT_LONGID, &v, 8, pl);
      return 1;
    }
    case DT_VEC:
    case DT_FVEC: {
      if (vk != VK_VECTOR) return 0;
      double v[12];
      value->GetVector(v);
      Vector w = Vector::FromArray(v);
      if (position) in.VectorFromUser(w, 0);
      w = w * scale;
      if (TypeAt(doc, pl) == DT_VEC) {
        SetAt(doc, DT_VEC, &w, sizeof w, pl);
      } else {
        const float fv[3] = {static_cast<float>(w.x), static_cast<float>(w.y), static_cast<float>(w.z)};
        SetAt(doc, DT_FVEC, fv, sizeof fv, pl);
      }
      return 1;
    }
    case DT_POINT: {
      double u, v;
      if (!KdvPointOf(value, u, v)) return 0;
      const Point q(u * scale, v * scale);
      SetAt(doc, DT_POINT, &q, sizeof q, pl);
      return 1;
    }
    case DT_XFORM: {
      if (vk != VK_TRANSFORM) return 0;
      double m[12];
      value->GetVector(m);
      Transform t;
      // Copies 12 doubles, 96 bytes, so Transform::m has to keep the element order that GetVector
      // delivers.
      std::memcpy(t.m, m, sizeof m);
      if (position) in.TransformFromUser(t, 0);
      SetAt(doc, DT_XFORM, &t, sizeof t, pl);
      return 1;
    }
    default:
      return 0;
  }
}

int32_t KdvFindUserAttrDef(KdvInterp& in, int32_t kind, const char* name) {
  if (!in.doc || !name) return -1;
  return FindIn(*in.doc, DefsOf(kind), name);
}

int32_t KdvFindUserAttr(KdvInterp& in, int32_t kind, int32_t row, int32_t attr, const char* name) {
  if (!in.doc || !name) return -1;
  return FindIn(*in.doc, RowOf(kind, row, attr), name);
}

int32_t KdvGetUserAttr(KdvInterp& in, const char* name, int32_t kind, int32_t row, int32_t attr, KdvHold& out) {
  const int32_t j = KdvFindUserAttr(in, kind, row, attr, name);
  if (j >= 0) {
    // The row's own entry settles the lookup: if its value slot holds neither a number nor a
    // string, the result is 0 and the default is not consulted.
    out = KdvHold(ValueAt(in, RowOf(kind, row, attr), j + 1, 0));
    return out ? 1 : 0;
  }
  const int32_t d = KdvFindUserAttrDef(in, kind, name);
  if (d < 0) return 0;
  out = KdvHold(ValueAt(in, DefsOf(kind), d + 1, 0));
  return out ? 1 : 0;
}

int32_t KdvSetUserAttr(KdvInterp& in, const char* name, KdvRef* value, int32_t kind, int32_t row, int32_t attr) {
  if (!in.doc || !name) return 0;
  // Tested before anything is written, since a value refused only by StoreAt would leave a new
  // name slot with no value behind it.
  if (!value || (value->Kind() != VK_NUMBER && value->Kind() != VK_STRING)) return 0;
  SceneDoc& doc = *in.doc;
  const UTable t = RowOf(kind, row, attr);
  int32_t j = KdvFindUserAttr(in, kind, row, attr, name);
  if (j < 0) {
    // A row takes a new attribute only if its kind defines it; an entry the row already has is
    // updated without that test.
    if (KdvFindUserAttrDef(in, kind, name) < 0) return 0;
    if (!EnsureNode(doc, t)) return 0;
    // Appends a pair at the end: with 4 slots in use the name goes to slot 4 and the value to slot
    // 5.
    j = Entries(doc, t);
    doc.SetString(name, t.a0, t.a1, t.a2, j);
  }
  return StoreAt(doc, t, j + 1, value) ? 1 : 0;
}

void KdvDefineUserAttr(KdvInterp& in, int32_t kind, const char* name, KdvRef* value) {
  if (!in.doc || !name) return;
  SceneDoc& doc = *in.doc;
  const UTable t = DefsOf(kind);
  if (!value || (value->Kind() != VK_NUMBER && value->Kind() != VK_STRING)) return;
  if (!EnsureNode(doc, t)) return;
  // Defining an existing name again replaces just its default; rows holding their own value keep
  // it.
  int32_t j = FindIn(doc, t, name);
  if (j < 0) {
    j = Entries(doc, t);
    doc.SetString(name, t.a0, t.a1, t.a2, j);
  }
  StoreAt(doc, t, j + 1, value);
}

int32_t KdvUserAttrMethod(KdvInterp& in, const char* method, int32_t kind, int32_t attr, Tab<KdvRef*>& args,
                          KdvHold& out, int32_t line) {
  if (!in.doc || !method) return 0;
  SceneDoc& doc = *in.doc;
  Str name;
  if (std::strcmp(method, "AddAttr") == 0) {
    if (args.Count() != 2 || !TextArg(args[0], name) || !args[1] ||
        (args[1]->Kind() != VK_NUMBER && args[1]->Kind() != VK_STRING))
      return 0;
    KdvDefineUserAttr(in, kind, name.Text(), args[1]);
    out = KdvHold();
    return 1;
  }
  if (std::strcmp(method, "RemAttr") == 0) {
    if (args.Count() != 1 || !TextArg(args[0], name)) return 0;
    const UTable defs = DefsOf(kind);
    const int32_t d = FindIn(doc, defs, name.Text());
    // Name and value go together, 2 slots from d on. Removing one alone would shift the later
    // entries and put values where FindIn expects names.
    if (d >= 0) doc.DeleteItems(2, defs.a0, defs.a1, defs.a2, d);
    // The rows are swept even when no definition was found, so values still held by rows go as
    // well. Only slots inside a row are deleted, so the row count stays valid throughout the loop.
    const int32_t rows = doc.GetSafeCount(kind);
    for (int32_t r = 0; r < rows; ++r) {
      const UTable t = RowOf(kind, r, attr);
      const int32_t j = FindIn(doc, t, name.Text());
      if (j >= 0) doc.DeleteItems(2, t.a0, t.a1, t.a2, j);
    }
    out = KdvHold();
    return 1;
  }
  if (std::strcmp(method, "DefAttr") == 0) {
    if (args.Count() != 1 || !TextArg(args[0], name)) return 0;
    const int32_t d = FindIn(doc, DefsOf(kind), name.Text());
    // An unknown name still counts as a handled call and gives an empty result.
    out = d >= 0 ? KdvHold(ValueAt(in, DefsOf(kind), d + 1, line)) : KdvHold();
    return 1;
  }
  return 0;
}
