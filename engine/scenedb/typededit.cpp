/*
 * Writes typed values into the tracker, object, shot and mesh rows of the scene database and
 * refuses those that do not fit. A typical setter checks its value, then its slot, and writes
 * last; false means that it refused, after AssertFailed was given the writer's name. Many setters
 * end in shared RowEdit helpers, where plain numbers and list elements go straight to the row's
 * node with an undo record, while other values go through SceneDb calls. Several calls that fill
 * more than one slot check them all before the first write, so that a refusal leaves no
 * half-written group.
 */
#include "scenedb/typededit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/crash.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/sceneundo.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// True when the row is there and attr holds nothing or a value of type; else
// the internal error, naming the writer.
bool SlotWritable(const SceneDb& db, int32_t table, int32_t row, int32_t attr, int32_t type, const char* writer,
                  const char* missing) {
  const RowRead r(db, table, row);
  if (!r.Valid()) {
    ::AssertFailed((std::string(writer) + ": " + missing).c_str(), __FILE__, __LINE__);
    return false;
  }
  // An empty slot reads as DT_NUL and passes for any wanted type. So the first write settles what
  // a slot holds, and a later write of another type is refused: where a DT_DBL is held, asking for
  // DT_INT fails.
  const int32_t held = r.Type(attr);
  if (held != type && held != DT_NUL) {
    ::AssertFailed((std::string(writer) + ": the slot holds another type").c_str(), __FILE__, __LINE__);
    return false;
  }
  return true;
}

// The internal error for a value out of its range; false.
bool OutOfRange(const char* writer) {
  ::AssertFailed((std::string(writer) + ": the value is out of range").c_str(), __FILE__, __LINE__);
  // The result lets a setter refuse in one statement, as in return OutOfRange(writer).
  return false;
}

// Child i of a table node; null where n is no table or slot i is empty.
NodeHdr* ChildOf(const NodeHdr* n, int32_t i) {
  // The type is tested before the cast because only a DT_NOD node can be treated as a NodeTab. A
  // bad index gives null just as an empty slot does, so calls can be nested without a test in
  // between.
  if (!n || n->Type() != DT_NOD) return nullptr;
  const NodeTab* tab = static_cast<const NodeTab*>(n);
  return i >= 0 && i < tab->Count() ? tab->Get(i) : nullptr;
}
// Row r of a table, reached for writing; null where it is no table.
NodeTab* RowToWrite(SceneDb& db, int32_t table, int32_t r) {
  // The inner call fetches the table's node from the root, the outer one its row. A missing table
  // makes the inner result null, which the outer call passes on as null.
  NodeHdr* n = ChildOf(ChildOf(db.Root(), table), r);
  return n && n->Type() == DT_NOD ? static_cast<NodeTab*>(n) : nullptr;
}

}  // namespace

bool TrackerEdit::SetSolvedPos(const Vector& v) {
  // The slot is checked before the write because SetVector is not asked whether it succeeded: the
  // true returned below rests on this check alone. The other setters that end in a SceneDb call
  // are built the same way.
  if (!Writable(TRACKER_SOLVE, DT_VEC, "TrackerEdit::SetSolvedPos")) return false;
  db_.SetVector(v, A_TRACKER, row_, TRACKER_SOLVE);
  return true;
}

bool TrackerEdit::SetSeedPos(const Vector& v) {
  if (!Writable(TRACKER_SEED, DT_VEC, "TrackerEdit::SetSeedPos")) return false;
  db_.SetVector(v, A_TRACKER, row_, TRACKER_SEED);
  return true;
}

bool RowEdit::Writable(int32_t attr, int32_t type, const char* writer) const {
  // Supplies the edit object's own table, row and missing-row text. The writer's name is handed
  // through from the outermost setter, so that the error names the call that was made and not this
  // helper.
  return SlotWritable(db_, table_, row_, attr, type, writer, missing_);
}

// Flags have no type of their own: on is stored as the DT_INT 1 and off as 0. Switching a flag off
// therefore leaves a 0 in the slot and does not empty it.
bool RowEdit::SetFlag(int32_t attr, bool on, const char* writer) { return SetWhole(attr, on ? 1 : 0, writer); }

// No Writable call comes first, since PutDatum checks the type itself on its way to the slot. The
// 4 is the byte length of the int32 and has to match DT_INT, as the 8 in SetReal matches DT_DBL.
bool RowEdit::SetWhole(int32_t attr, int32_t v, const char* writer) { return PutDatum(attr, DT_INT, &v, 4, writer); }

bool RowEdit::SetReal(int32_t attr, double v, const char* writer) { return PutDatum(attr, DT_DBL, &v, 8, writer); }

bool TrackerEdit::SetLocked(bool on) { return SetFlag(TRACKER_DONE, on, "TrackerEdit::SetLocked"); }
bool TrackerEdit::SetIsSeed(bool on) { return SetFlag(TRACKER_ISSEED, on, "TrackerEdit::SetIsSeed"); }
bool TrackerEdit::SetZwt(bool on) { return SetFlag(TRACKER_ISZWT, on, "TrackerEdit::SetZwt"); }
bool TrackerEdit::SetLate(bool on) { return SetFlag(TRACKER_LATE, on, "TrackerEdit::SetLate"); }
bool TrackerEdit::SetWantFar(bool on) { return SetFlag(TRACKER_WANTFAR, on, "TrackerEdit::SetWantFar"); }
bool TrackerEdit::SetSolvedState(int32_t state) {
  return SetWhole(TRACKER_ISSOLVED, state, "TrackerEdit::SetSolvedState");
}
bool TrackerEdit::SetError(double err) { return SetReal(TRACKER_ERR, err, "TrackerEdit::SetError"); }
bool TrackerEdit::SetName(const char* name) { return SetText(TRACKER_NAME, name, "TrackerEdit::SetName"); }
// GeoH
int32_t ObjectEdit::GeoHTarget(GeoHList l, int32_t c, bool make, const char* writer) {
  // Finds the attribute number of one of the object's GeoH lists and makes sure that the slot can
  // be used; -1 means that the refusal has already been reported. With make set, an empty slot is
  // given its list, so the caller can insert at once.
  const GeoHListSlot s = GeoHListOf(l, c);
  // The comma runs OutOfRange for its report and then yields -1, because this function returns a
  // number and not a bool.
  if (s.attr < 0) return OutOfRange(writer), -1;
  if (!Writable(s.attr, DT_LIS, writer)) return -1;
  const ObjectRow r(db_, row_);
  if (r.GeoHListed(l, c)) return s.attr;
  // Writable compares only the slot's type and so passes every DT_LIS. A list that is there but
  // was not accepted by GeoHListed is turned away here, before a caller can write elements of the
  // wrong kind into it.
  if (r.Type(s.attr) == DT_LIS) {
    ::AssertFailed((std::string(writer) + ": the slot holds another type").c_str(), __FILE__, __LINE__);
    return -1;
  }
  // Without make an empty slot is no error: its number is returned and the caller's own test
  // against the element count decides. That is how the removing calls avoid creating a list just
  // to remove from it.
  if (make && !NewGeoHList(l, c)) return -1;
  return s.attr;
}
bool ObjectEdit::NewGeoHList(GeoHList l, int32_t c) {
  const char* w = "ObjectEdit::NewGeoHList";
  const GeoHListSlot s = GeoHListOf(l, c);
  if (s.attr < 0) return OutOfRange(w);
  if (!Writable(s.attr, DT_LIS, w)) return false;
  // The default key of a channel list: its first value is 0.0 for channels below
  // kGeoHBoundedChannels and 100.0 from there on. The other list kinds do not use it.
  const GenKey rest{{c < kGeoHBoundedChannels ? 0.0 : 100.0, 0.0, 0.0}, -1, kBreakKey};
  const int32_t none = -1;
  const float one = 1.0f, untracked = -1.0f;
  const int64_t noId = 0;
  // dflt has to point at a variable of the element's own type, since it is handed to MakeList
  // together with elemLen. Int lists keep -1; the tests below swap in the key, 1.0, -1.0 or a
  // 64-bit 0. The DT_LONGID test comes last and so wins over the others.
  const void* dflt = &none;
  if (l == GeoHList::ChannelKeys) dflt = &rest;
  if (l == GeoHList::Weights) dflt = &one;
  if (l == GeoHList::Errors) dflt = &untracked;
  if (s.elemType == DT_LONGID) dflt = &noId;
  db_.MakeList(s.elemType, dflt, s.elemLen, A_OBJECT, row_, s.attr);
  return true;
}
bool ObjectEdit::SetGeoHInt(GeoHList l, int32_t i, int32_t v) {
  const char* w = "ObjectEdit::SetGeoHInt";
  // -1 is the default element of the int lists and may be written; anything lower is refused. The
  // element type is tested as well, so that this call cannot reach the float, key or identity
  // lists.
  if (GeoHListOf(l).elemType != DT_INT || i < 0 || v < -1) return OutOfRange(w);
  const int32_t a = GeoHTarget(l, 0, true, w);
  if (a < 0) return false;
  const int32_t n = ObjectRow(db_, row_).GeoHCount(l);
  // Grows the list up to and including i with default elements: with n = 3 and i = 5, three items
  // go in at 3 and the count becomes 6. SetInt then fills the last of them.
  if (i >= n) db_.InsertItems(i + 1 - n, A_OBJECT, row_, a, n);
  db_.SetInt(v, A_OBJECT, row_, a, i);
  return true;
}
bool ObjectEdit::InsertGeoHElems(GeoHList l, int32_t at, int32_t n, int32_t c) {
  const char* w = "ObjectEdit::InsertGeoHElems";
  const int32_t a = GeoHTarget(l, c, true, w);
  if (a < 0) return false;
  // at may equal the count, which appends. The test comes after GeoHTarget because that call may
  // just have made the list, and then the count is 0 and only at = 0 passes.
  if (at < 0 || n < 0 || at > ObjectRow(db_, row_).GeoHCount(l, c)) return OutOfRange(w);
  if (n > 0) db_.InsertItems(n, A_OBJECT, row_, a, at);
  return true;
}
bool ObjectEdit::RemoveGeoHElems(GeoHList l, int32_t at, int32_t n, int32_t c) {
  const char* w = "ObjectEdit::RemoveGeoHElems";
  const int32_t a = GeoHTarget(l, c, false, w);
  if (a < 0) return false;
  if (at < 0 || n < 0 || at + n > ObjectRow(db_, row_).GeoHCount(l, c)) return OutOfRange(w);
  // Asking for 0 elements succeeds without a write, so it makes no change that would have to be
  // undone.
  if (n > 0) db_.DeleteItems(n, A_OBJECT, row_, a, at);
  return true;
}
bool ObjectEdit::PutGeoHInts(GeoHList l, const std::vector<int32_t>& v) {
  const char* w = "ObjectEdit::PutGeoHInts";
  const GeoHListSlot s = GeoHListOf(l);
  if (s.elemType != DT_INT || std::any_of(v.begin(), v.end(), [](int32_t x) { return x < -1; })) return OutOfRange(w);
  // Every refusal comes before the list is allocated, so that none of them has anything to free.
  if (!Writable(s.attr, DT_LIS, w)) return false;
  const int32_t none = -1;
  auto* list = new ListHdr(DT_INT, &none, 4);
  // The list is filled while it is still outside the tree, and PutNode then puts it in whole. The
  // object thus changes over in one step, where writing element by element would make one change
  // for each value.
  list->AssignElems(v.data(), static_cast<int32_t>(v.size()));
  db_.PutNode(list, A_OBJECT, row_, s.attr);
  return true;
}
bool ObjectEdit::PutGeoHWeights(const std::vector<float>& wts) {
  const char* w = "ObjectEdit::PutGeoHWeights";
  // One infinite or NaN weight refuses the whole set. The limits of 0 to 1 that SetGeoHWeight
  // keeps are not applied here, so a caller who needs them has to test first.
  if (std::any_of(wts.begin(), wts.end(), [](float x) { return !std::isfinite(x); })) return OutOfRange(w);
  if (!Writable(OBJ_GEOHWEIGHTS, DT_LIS, w)) return false;
  const float none = 0.0f;
  auto* list = new ListHdr(DT_FLOAT, &none, 4);
  list->AssignElems(wts.data(), static_cast<int32_t>(wts.size()));
  db_.PutNode(list, A_OBJECT, row_, OBJ_GEOHWEIGHTS);
  return true;
}
bool ObjectEdit::SetGeoHWeight(int32_t i, float wt) {
  const char* w = "ObjectEdit::SetGeoHWeight";
  // The range is written as a negated test so that NaN, for which both comparisons are false, is
  // refused too.
  if (i < 0 || !(wt >= 0.0f && wt <= 1.0f)) return OutOfRange(w);
  const int32_t a = GeoHTarget(GeoHList::Weights, 0, true, w);
  if (a < 0) return false;
  db_.SetValue(DT_FLOAT, &wt, sizeof wt, A_OBJECT, row_, a, i);
  return true;
}
bool ObjectEdit::AddGeoHRuid(GeoHList l, int64_t id) {
  const char* w = "ObjectEdit::AddGeoHRuid";
  if (GeoHListOf(l).elemType != DT_LONGID) return OutOfRange(w);
  const int32_t a = GeoHTarget(l, 0, true, w);
  if (a < 0) return false;
  const ObjectRow r(db_, row_);
  const int32_t n = r.GeoHCount(l);
  // The identities stay in ascending order without duplicates. The scan stops at the first one
  // that is not below id: with 4, 9 and 12 held, adding 10 gives at = 2 and inserts there, while
  // adding 9 finds it at 1 and changes nothing.
  int32_t at = 0;
  while (at < n && r.GeoHRuid(l, at) < id) ++at;
  if (at < n && r.GeoHRuid(l, at) == id) return true;
  db_.InsertItems(1, A_OBJECT, row_, a, at);
  db_.SetLongId(id, A_OBJECT, row_, a, at);
  return true;
}
bool ObjectEdit::RemoveGeoHRuid(GeoHList l, int64_t id) {
  const char* w = "ObjectEdit::RemoveGeoHRuid";
  if (GeoHListOf(l).elemType != DT_LONGID) return OutOfRange(w);
  // make is false here, because removing from a slot without a list should not leave a new list
  // behind.
  const int32_t a = GeoHTarget(l, 0, false, w);
  if (a < 0) return false;
  const ObjectRow r(db_, row_);
  const int32_t n = r.GeoHCount(l);
  // Since AddGeoHRuid keeps the entries unique, the search can end at the first match. An identity
  // that is not in the list counts as removed, and the call still returns true.
  for (int32_t at = 0; at < n; ++at)
    if (r.GeoHRuid(l, at) == id) {
      db_.DeleteItems(1, A_OBJECT, row_, a, at);
      break;
    }
  return true;
}
bool ObjectEdit::SetGeoHChannelKey(int32_t c, int32_t i, const GenKey& k) {
  const char* w = "ObjectEdit::SetGeoHChannelKey";
  const ObjectRow r(db_, row_);
  // Where the row holds no such list, the target's check names the fault.
  if (!r.GeoHListed(GeoHList::ChannelKeys, c) && GeoHTarget(GeoHList::ChannelKeys, c, false, w) < 0) return false;
  // The new key has to carry the frame already held at i. This call can therefore change a key's
  // values and type but cannot move it to another frame, which leaves the order of the keys as it
  // was.
  if (i < 0 || i >= r.GeoHCount(GeoHList::ChannelKeys, c) || r.GeoHChannelKey(c, i).frame != k.frame)
    return OutOfRange(w);
  db_.SetValue(DT_GENKEY, &k, sizeof k, A_OBJECT, row_, GeoHListOf(GeoHList::ChannelKeys, c).attr, i);
  return true;
}
bool ObjectEdit::SetGeoHBound(GeoHBound b, int32_t c, double v) {
  const int32_t a = GeoHBoundSlot(b, c);
  // GeoHBoundSlot answers with a negative number when the bound and channel name no slot. It is
  // tested before use, so that such a number never serves as an attribute.
  if (a < 0) return OutOfRange("ObjectEdit::SetGeoHBound");
  return SetFiniteReal(a, v, "ObjectEdit::SetGeoHBound");
}
bool ObjectEdit::SetGeoHSetting(GeoHSetting s, int32_t v) {
  const int32_t a = GeoHSettingSlot(s);
  // As for the bounds, a negative slot number means a setting without a slot. The value itself has
  // a floor of 0, tested in SetAtLeast.
  if (a < 0) return OutOfRange("ObjectEdit::SetGeoHSetting");
  return SetAtLeast(a, v, 0, "ObjectEdit::SetGeoHSetting");
}
bool ObjectEdit::SetGeoHOverscan(double v) { return SetFiniteReal(OBJ_GEOHOVERSCAN, v, "ObjectEdit::SetGeoHOverscan"); }
bool ObjectEdit::SetGeoHCareFilter(double v) {
  return SetFiniteReal(OBJ_GEOHCAREFILTER, v, "ObjectEdit::SetGeoHCareFilter");
}

bool ObjectEdit::SetName(const char* name) { return SetText(OBJ_NAME, name, "ObjectEdit::SetName"); }
bool TrackerEdit::SetGotFar(bool on) { return SetFlag(TRACKER_GOTFAR, on, "TrackerEdit::SetGotFar"); }
bool TrackerEdit::SetLinkDistance(double d) { return SetReal(TRACKER_DIST, d, "TrackerEdit::SetLinkDistance"); }
bool TrackerEdit::SetPolar(int32_t bits) { return SetWhole(TRACKER_POLAR, bits, "TrackerEdit::SetPolar"); }

bool TrackerEdit::SetLink(int32_t row) {
  // -1 passes as a number that names no row. Only this lower limit is tested; that a row from 0 up
  // exists in the tracker table is up to the caller.
  if (row < -1) {
    ::AssertFailed("TrackerEdit::SetLink: no such tracker row", __FILE__, __LINE__);
    return false;
  }
  if (!Writable(TRACKER_LINK, DT_INT, "TrackerEdit::SetLink")) return false;
  db_.SetInt(row, A_TRACKER, row_, TRACKER_LINK);
  return true;
}

bool ObjectEdit::SetSolveMode(SolveMode m) {
  // Relies on the solve modes being numbered in one run from SOLVE_AUTO to SOLVE_GEOHTRACK. A mode
  // added outside that run would be refused here until the limits are moved.
  if (m < SOLVE_AUTO || m > SOLVE_GEOHTRACK) {
    ::AssertFailed("ObjectEdit::SetSolveMode: no such solve mode", __FILE__, __LINE__);
    return false;
  }
  if (!Writable(OBJ_SOLVEMD, DT_INT, "ObjectEdit::SetSolveMode")) return false;
  db_.SetInt(m, A_OBJECT, row_, OBJ_SOLVEMD);
  return true;
}

bool ObjectEdit::SetLensMode(int32_t mode) { return SetWhole(OBJ_LENSMODE, mode, "ObjectEdit::SetLensMode"); }

bool RowEdit::SetText(int32_t attr, const char* text, const char* writer) {
  // Null is refused as out of range before the slot is looked at. An empty text is a proper value
  // and is stored like any other.
  if (!text) return OutOfRange(writer);
  if (!Writable(attr, DT_STR, writer)) return false;
  db_.SetString(text, table_, row_, attr);
  return true;
}

bool RowEdit::SetAtLeast(int32_t attr, int32_t v, int32_t least, const char* writer) {
  // The floor is chosen by each caller: for example 0 for counts and bit sets, -1 for row or frame
  // numbers that may name nothing, and -4 for a mesh's texture frame code. The floor itself is
  // allowed.
  if (v < least) return OutOfRange(writer);
  return SetWhole(attr, v, writer);
}

bool RowEdit::SetElem(int32_t attr, int32_t i, int32_t type, const void* v, int32_t len, const char* writer) {
  // The list has to be there already, with elements of exactly this type and length; this helper
  // does not make one. An index past the end is allowed and grows the list with default elements,
  // as ListChgUndo does it.
  if (i < 0) return OutOfRange(writer);
  ListHdr* l = ListOf(attr, type, len, writer);
  return l && PutElem(l, i, v, writer);
}

bool RowEdit::SetBytes(int32_t attr, int32_t type, const void* data, int32_t bytes, const char* writer) {
  // Null data goes only with a length of 0. A null pointer with a length would have the write read
  // from nowhere, and a negative length has no meaning.
  if (bytes < 0 || (!data && bytes != 0)) return OutOfRange(writer);
  if (!Writable(attr, type, writer)) return false;
  db_.SetValue(type, data, bytes, table_, row_, attr);
  return true;
}

bool ShotEdit::SetName(const char* name) { return SetText(SHOT_NAME, name, "ShotEdit::SetName"); }

// The limits differ by one on purpose of the values allowed: a start frame begins at 0, while
// SetEnd also takes -1. The two are not compared with each other, so a caller may set them in
// either order.
bool ShotEdit::SetStart(int32_t frame) { return SetAtLeast(SHOT_START, frame, 0, "ShotEdit::SetStart"); }
bool ShotEdit::SetEnd(int32_t frame) { return SetAtLeast(SHOT_END, frame, -1, "ShotEdit::SetEnd"); }
bool ShotEdit::SetFrameCount(int32_t n) { return SetAtLeast(SHOT_FRAMECNT, n, 0, "ShotEdit::SetFrameCount"); }

const char* ShotEdit::RateRefusal(double fps) {
  // The refusal functions answer null for a good value and a text for a bad one, so a caller can
  // show the reason without trying the write. The setters ask the same functions, which keeps each
  // limit in one place. The finiteness test also refuses NaN.
  return std::isfinite(fps) && fps > 0 ? nullptr : "a frame rate is a finite number above 0";
}
const char* ShotEdit::AspectRefusal(double aspect) {
  // An aspect of 0 passes, unlike a frame rate of 0. Aspects of the source, the reference, the
  // image and the stabiliser's output are all held to this one rule.
  return std::isfinite(aspect) && aspect >= 0 ? nullptr : "an aspect is a finite number, 0 or more";
}
const char* ShotEdit::PlateWidthRefusal(double width) {
  return std::isfinite(width) && width >= 0 ? nullptr : "a plate width is a finite number, 0 or more";
}
const char* ShotEdit::SqueezeRefusal(double squeeze) {
  return std::isfinite(squeeze) && squeeze > 0 ? nullptr : "a squeeze is a finite number above 0";
}

const char* ShotEdit::InterlaceRefusal(int32_t mode) {
  return mode >= 0 && mode <= 4 ? nullptr : "an interlace mode is 0 to 4";
}
const char* ShotEdit::RollFractionRefusal(double fraction) {
  return std::isfinite(fraction) ? nullptr : "a rolling-shutter fraction is a finite number";
}

bool ShotEdit::SetInterlace(int32_t mode) {
  // The refusal is only tested for null at this point. Its text is not passed on, and the error
  // raised is the general out-of-range one with the writer's name.
  if (InterlaceRefusal(mode)) return OutOfRange("ShotEdit::SetInterlace");
  if (!Writable(SHOT_INTLC, DT_INT, "ShotEdit::SetInterlace")) return false;
  db_.SetInt(mode, A_SHOT, row_, SHOT_INTLC);
  return true;
}
bool ShotEdit::SetStereoDominance(int32_t code) {
  // The codes 0 to 3 are tested here and not in SetWhole, which stores any int32 it is given. A
  // setter with no test of its own in front of SetWhole therefore puts no limit on its number.
  if (code < 0 || code > 3) return OutOfRange("ShotEdit::SetStereoDominance");
  return SetWhole(SHOT_STDOMIN, code, "ShotEdit::SetStereoDominance");
}
bool ShotEdit::SetRollingShutter(bool on) { return SetFlag(SHOT_ROLLENA, on, "ShotEdit::SetRollingShutter"); }
bool ShotEdit::SetRollFraction(double fraction) {
  if (RollFractionRefusal(fraction)) return OutOfRange("ShotEdit::SetRollFraction");
  if (!Writable(SHOT_ROLLFRAC, DT_DBL, "ShotEdit::SetRollFraction")) return false;
  db_.SetDouble(fraction, A_SHOT, row_, SHOT_ROLLFRAC);
  return true;
}

// One body serves measures with different limits. The caller works out refusal with the function
// that fits its measure before the call: null lets v through to the slot check, and any text
// refuses it.
bool ShotEdit::SetMeasure(int32_t attr, double v, const char* refusal, const char* writer) {
  if (refusal) return OutOfRange(writer);
  if (!Writable(attr, DT_DBL, writer)) return false;
  db_.SetDouble(v, A_SHOT, row_, attr);
  return true;
}

bool ShotEdit::SetAlphaName(const char* name) { return SetText(SHOT_ALPHANAME, name, "ShotEdit::SetAlphaName"); }

bool ShotEdit::SetRate(double fps) { return SetMeasure(SHOT_RATE, fps, RateRefusal(fps), "ShotEdit::SetRate"); }
bool ShotEdit::SetRefAspect(double aspect) {
  return SetMeasure(SHOT_REFASP, aspect, AspectRefusal(aspect), "ShotEdit::SetRefAspect");
}
bool ShotEdit::SetSrcAspect(double aspect) {
  return SetMeasure(SHOT_SRCASP, aspect, AspectRefusal(aspect), "ShotEdit::SetSrcAspect");
}
bool ShotEdit::SetPlateWidth(double width) {
  return SetMeasure(SHOT_PLATEW, width, PlateWidthRefusal(width), "ShotEdit::SetPlateWidth");
}
bool ShotEdit::SetSqueeze(double squeeze) {
  return SetMeasure(SHOT_SQEZ, squeeze, SqueezeRefusal(squeeze), "ShotEdit::SetSqueeze");
}

bool MeshEdit::SetName(const char* name) { return SetText(MESH_NAME, name, "MeshEdit::SetName"); }
bool MeshEdit::SetType(const char* type) { return SetText(MESH_TYPE, type, "MeshEdit::SetType"); }
bool MeshEdit::SetTextureFile(const char* file) {
  return SetText(MESH_TXTR_FNAME, file, "MeshEdit::SetTextureFile");
}
bool ShotEdit::SetPreColorName(const char* name) {
  return SetText(SHOT_PRECOLORNAME, name, "ShotEdit::SetPreColorName");
}
bool MeshEdit::SetFileName(const char* file) { return SetText(MESH_FILENAME, file, "MeshEdit::SetFileName"); }
bool MeshEdit::SetFileDate(const char* date) { return SetText(MESH_FILEDATE, date, "MeshEdit::SetFileDate"); }
bool MeshEdit::SetVertexCacheFile(const char* file) {
  return SetText(MESH_VCFILE, file, "MeshEdit::SetVertexCacheFile");
}
bool ShotEdit::SetPreLensName(const char* name) {
  return SetText(SHOT_PRELENSNAME, name, "ShotEdit::SetPreLensName");
}

// -1 passes as a mesh without an object. Whether a number from 0 up names a row of the object
// table is not looked up here.
bool MeshEdit::SetParent(int32_t object) { return SetAtLeast(MESH_PARENT, object, -1, "MeshEdit::SetParent"); }
bool MeshEdit::SetTextureObject(int32_t object) {
  return SetAtLeast(MESH_TXOBJ, object, -1, "MeshEdit::SetTextureObject");
}
bool MeshEdit::SetTextureShot(int32_t shot) { return SetAtLeast(MESH_TXTR_SHOT, shot, -1, "MeshEdit::SetTextureShot"); }

bool MeshEdit::SetShown(bool on) { return SetFlag(MESH_SHOW, on, "MeshEdit::SetShown"); }
bool MeshEdit::SetLocked(bool on) { return SetFlag(MESH_LOCK, on, "MeshEdit::SetLocked"); }
bool MeshEdit::SetBackFaces(bool on) { return SetFlag(MESH_BACKF, on, "MeshEdit::SetBackFaces"); }

bool MeshEdit::SetShadow(int32_t bits) {
  // Two bits give the values 0 to 3; a number with a higher bit set is refused and not masked.
  if (bits < 0 || bits > 3) return OutOfRange("MeshEdit::SetShadow");
  if (!Writable(MESH_SHADOW, DT_INT, "MeshEdit::SetShadow")) return false;
  db_.SetInt(bits, A_MESH, row_, MESH_SHADOW);
  return true;
}

const char* MeshEdit::ColorRefusal(int32_t rgb) {
  // A colour has 24 bits, eight for each part with red lowest: 0x0000FF is pure red and 0xFF0000
  // pure blue, whatever the parameter's name suggests. Negative numbers and anything above
  // 0xFFFFFF are refused.
  return rgb >= 0 && rgb <= 0xFFFFFF ? nullptr : "a mesh colour is a 0xBBGGRR value";
}

bool MeshEdit::SetColor(int32_t rgb) {
  if (ColorRefusal(rgb)) return OutOfRange("MeshEdit::SetColor");
  if (!Writable(MESH_COLOR, DT_INT, "MeshEdit::SetColor")) return false;
  db_.SetInt(rgb, A_MESH, row_, MESH_COLOR);
  return true;
}

bool MeshEdit::SetScale(const Vector& s) {
  // The scale only has to be finite in all three parts; zero and negative scales are passed on as
  // they are.
  if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return OutOfRange("MeshEdit::SetScale");
  if (!Writable(MESH_SCALE, DT_VEC, "MeshEdit::SetScale")) return false;
  db_.SetVector(s, A_MESH, row_, MESH_SCALE);
  return true;
}

bool MeshEdit::SetTransform(const Transform& t) {
  if (!Writable(MESH_TRANSFORM, DT_XFORM, "MeshEdit::SetTransform")) return false;
  // The transform is stored as the bytes of the struct, sizeof t of them. A change to the layout
  // of Transform would change what this slot holds and what its readers have to expect.
  db_.SetValue(DT_XFORM, &t, sizeof t, A_MESH, row_, MESH_TRANSFORM);
  return true;
}

bool TrackerEdit::SetSelected(bool on) { return SetFlag(TRACKER_ISSEL, on, "TrackerEdit::SetSelected"); }
bool TrackerEdit::SetObject(int32_t object) { return SetAtLeast(TRACKER_OBJ, object, -1, "TrackerEdit::SetObject"); }
bool TrackerEdit::SetKind(TrackerKind kind) {
  // A TrackerKind made from an int by a cast can lie outside the enumeration, so both ends are
  // tested. As with the solve modes, this relies on the kinds being numbered without a gap.
  if (kind < TRK_TYPE_MATCH || kind > TRK_TYPE_NEURAL) return OutOfRange("TrackerEdit::SetKind");
  return SetWhole(TRACKER_TYPE, kind, "TrackerEdit::SetKind");
}

bool ObjectEdit::SetPivot(const Transform& pivot) {
  if (!Writable(OBJ_PIVOT, DT_XFORM, "ObjectEdit::SetPivot")) return false;
  db_.SetValue(DT_XFORM, &pivot, sizeof pivot, A_OBJECT, row_, OBJ_PIVOT);
  return true;
}

bool ObjectEdit::SetCheckLineEnd(int32_t line, int32_t end, const Point& p) {
  if (line < 0 || end < 0 || end > 1) return OutOfRange("ObjectEdit::SetCheckLineEnd");
  return SetElem(OBJ_CKLINE, 2 * line + end, DT_POINT, &p, sizeof p, "ObjectEdit::SetCheckLineEnd");
}
bool ObjectEdit::SetCheckLineEnds(int32_t line, const Point& a, const Point& b) {
  // If the first end is refused the second is not tried, so one bad call raises one error.
  return SetCheckLineEnd(line, 0, a) && SetCheckLineEnd(line, 1, b);
}
bool ObjectEdit::SetCheckType(int32_t line, int32_t bits) {
  return SetElem(OBJ_CKLTYPE, line, DT_INT, &bits, sizeof bits, "ObjectEdit::SetCheckType");
}

bool ObjectEdit::RemoveCheckLine(int32_t line) {
  if (line < 0) return OutOfRange("ObjectEdit::RemoveCheckLine");
  // Both slots are checked before either list is cut, because a line's points and its type have to
  // go together; a refusal in between would leave later lines with the wrong types.
  if (!Writable(OBJ_CKLINE, DT_LIS, "ObjectEdit::RemoveCheckLine") ||
      !Writable(OBJ_CKLTYPE, DT_LIS, "ObjectEdit::RemoveCheckLine"))
    return false;
  if (2 * line < db_.GetSafeCount(A_OBJECT, row_, OBJ_CKLINE)) db_.DeleteItems(2, A_OBJECT, row_, OBJ_CKLINE, 2 * line);
  if (line < db_.GetSafeCount(A_OBJECT, row_, OBJ_CKLTYPE)) db_.DeleteItems(1, A_OBJECT, row_, OBJ_CKLTYPE, line);
  return true;
}

bool ObjectEdit::SetCheckFrame(int32_t frame) { return SetAtLeast(OBJ_CKLFRM, frame, -1, "ObjectEdit::SetCheckFrame"); }
bool ObjectEdit::SetCheckLength(double length) {
  if (!std::isfinite(length)) return OutOfRange("ObjectEdit::SetCheckLength");
  return SetReal(OBJ_CKLLENGTH, length, "ObjectEdit::SetCheckLength");
}

bool ShotEdit::SetGyroMode(int32_t bits) { return SetAtLeast(SHOT_GYRO_MODE, bits, 0, "ShotEdit::SetGyroMode"); }
bool ShotEdit::SetGyroOutWidth(int32_t pixels) {
  return SetAtLeast(SHOT_GYRO_OUTHRES, pixels, 0, "ShotEdit::SetGyroOutWidth");
}
bool ShotEdit::SetGyroOutHeight(int32_t pixels) {
  return SetAtLeast(SHOT_GYRO_OUTVRES, pixels, 0, "ShotEdit::SetGyroOutHeight");
}
bool ShotEdit::SetGyroOutAspect(double aspect) {
  return SetMeasure(SHOT_GYRO_OUTASP, aspect, AspectRefusal(aspect), "ShotEdit::SetGyroOutAspect");
}
bool ShotEdit::SetGyroMaxScale(double scale) {
  // A scale of 0 is refused here, unlike the output width, height and aspect above, which accept
  // 0.
  if (!std::isfinite(scale) || scale <= 0) return OutOfRange("ShotEdit::SetGyroMaxScale");
  return SetReal(SHOT_GYRO_MAXSCL, scale, "ShotEdit::SetGyroMaxScale");
}

bool ShotEdit::SetCurveEnables(int32_t bits) { return SetAtLeast(SHOT_CURVEENA, bits, 0, "ShotEdit::SetCurveEnables"); }
bool ShotEdit::SetCurveRange(int32_t i, double v) {
  // Only the upper limit and finiteness are tested at this point; a negative i goes on to SetElem
  // and is refused there.
  if (i > 3 || !std::isfinite(v)) return OutOfRange("ShotEdit::SetCurveRange");
  return SetElem(SHOT_CURVERANGE, i, DT_DBL, &v, sizeof v, "ShotEdit::SetCurveRange");
}
bool ShotEdit::SetCurveCorner(int32_t channel, int32_t point, bool corner) {
  // The corner lists of the channels sit in consecutive slots from SHOT_CORNER0. The test keeps
  // the sum inside that family, so that a wrong channel cannot reach the slot behind it.
  if (channel < 0 || channel >= SHOT_CURVE_CHANNELS) return OutOfRange("ShotEdit::SetCurveCorner");
  const char flag = corner ? 1 : 0;
  return SetElem(SHOT_CORNER0 + channel, point, DT_CHAR, &flag, 1, "ShotEdit::SetCurveCorner");
}

bool MeshEdit::SetTextureData(const void* texels, int32_t bytes) {
  // The length has to be a whole number of four-byte groups. A negative multiple such as -8 passes
  // this test, but SetBytes refuses it, as it does null data with a length.
  if (bytes % 4 != 0) return OutOfRange("MeshEdit::SetTextureData");
  return SetBytes(MESH_TXTR_DATA, DT_TEXTURE, texels, bytes, "MeshEdit::SetTextureData");
}
bool MeshEdit::SetCompactTexture(const void* data, int32_t bytes) {
  // Unlike the plain texels, compact data may have any length from 0 up, so the test for groups of
  // four is left out.
  return SetBytes(MESH_TXTR_COMPACT, DT_TEXTURE, data, bytes, "MeshEdit::SetCompactTexture");
}
bool MeshEdit::SetTextureSize(int32_t xres, int32_t yres) {
  if (xres < 0 || yres < 0) return OutOfRange("MeshEdit::SetTextureSize");
  // Width and height describe one texture. Were the second slot refused after the first had been
  // written, the stored size would be half old and half new.
  if (!Writable(MESH_TXTR_XRES, DT_INT, "MeshEdit::SetTextureSize") ||
      !Writable(MESH_TXTR_YRES, DT_INT, "MeshEdit::SetTextureSize"))
    return false;
  db_.SetInt(xres, A_MESH, row_, MESH_TXTR_XRES);
  db_.SetInt(yres, A_MESH, row_, MESH_TXTR_YRES);
  return true;
}
bool MeshEdit::SetTextureCompression(const char* text) {
  return SetText(MESH_TXTR_CMPRS, text, "MeshEdit::SetTextureCompression");
}

bool MeshEdit::SetTextureFrame(int32_t code) {
  return SetAtLeast(MESH_TXFRM, code, -4, "MeshEdit::SetTextureFrame");
}
bool MeshEdit::SetTypeNumber(int32_t type) { return SetAtLeast(MESH_TYPENO, type, -1, "MeshEdit::SetTypeNumber"); }
bool MeshEdit::SetSegments(const Vector& s) {
  const char* writer = "MeshEdit::SetSegments";
  if (!std::isfinite(s.x) || !std::isfinite(s.y) || !std::isfinite(s.z)) return OutOfRange(writer);
  if (!Writable(MESH_SEGMENTS, DT_VEC, writer)) return false;
  db_.SetVector(s, A_MESH, row_, MESH_SEGMENTS);
  return true;
}

bool MeshEdit::SetBounds(const Vector& lo, const Vector& hi) {
  const char* writer = "MeshEdit::SetBounds";
  // Both corners are checked for a writable slot and then stored as given. That lo lies below hi
  // is not tested, so the caller has to pass them in order.
  if (!Writable(MESH_BBLO, DT_VEC, writer) || !Writable(MESH_BBHI, DT_VEC, writer)) return false;
  db_.SetVector(lo, A_MESH, row_, MESH_BBLO);
  db_.SetVector(hi, A_MESH, row_, MESH_BBHI);
  return true;
}
bool MeshEdit::SetUvBounds(const Point& lo, const Point& hi) {
  const char* writer = "MeshEdit::SetUvBounds";
  // Each corner is a Point in a slot of its own. As with the box in space, both slots are checked
  // before the first is written, so that the pair cannot end up mixed.
  if (!Writable(MESH_UVLO, DT_POINT, writer) || !Writable(MESH_UVHI, DT_POINT, writer)) return false;
  db_.SetValue(DT_POINT, &lo, sizeof lo, A_MESH, row_, MESH_UVLO);
  db_.SetValue(DT_POINT, &hi, sizeof hi, A_MESH, row_, MESH_UVHI);
  return true;
}

bool MeshEdit::SetRuid(int64_t ruid) {
  if (!Writable(MESH_RUID, DT_LONGID, "MeshEdit::SetRuid")) return false;
  db_.SetLongId(ruid, A_MESH, row_, MESH_RUID);
  return true;
}
bool MeshEdit::SetIllumShot(int64_t shot) {
  if (!Writable(MESH_ILLUMSHOT, DT_LONGID, "MeshEdit::SetIllumShot")) return false;
  db_.SetLongId(shot, A_MESH, row_, MESH_ILLUMSHOT);
  return true;
}

bool MeshEdit::SetTextureCreate(bool on) { return SetFlag(MESH_TXTR_CREATE, on, "MeshEdit::SetTextureCreate"); }
bool MeshEdit::SetFar(bool on) { return SetFlag(MESH_ISFAR, on, "MeshEdit::SetFar"); }
bool MeshEdit::SetExported(bool on) { return SetFlag(MESH_ISEXPORTED, on, "MeshEdit::SetExported"); }
bool MeshEdit::SetShowVertices(bool on) { return SetFlag(MESH_SHOWVTX, on, "MeshEdit::SetShowVertices"); }
bool MeshEdit::SetTextureLit(bool on) { return SetFlag(MESH_TXTR_ISLIT, on, "MeshEdit::SetTextureLit"); }
bool MeshEdit::SetNormalsInward(bool on) { return SetFlag(MESH_NORI, on, "MeshEdit::SetNormalsInward"); }

bool MeshEdit::SetOpacity(double opacity) {
  if (!std::isfinite(opacity)) return OutOfRange("MeshEdit::SetOpacity");
  return SetReal(MESH_OPACITY, opacity, "MeshEdit::SetOpacity");
}
bool MeshEdit::SetTiltLimit(double limit) {
  if (!std::isfinite(limit)) return OutOfRange("MeshEdit::SetTiltLimit");
  return SetReal(MESH_TILTLIMIT, limit, "MeshEdit::SetTiltLimit");
}
bool MeshEdit::SetIgnoreGarbage(int32_t mode) {
  return SetAtLeast(MESH_TXTR_GARMASK, mode, 0, "MeshEdit::SetIgnoreGarbage");
}

bool MeshEdit::SetDedupe(int32_t state, const char* file) {
  const char* writer = "MeshEdit::SetDedupe";
  if (state < 0 || !file) return OutOfRange(writer);
  // The state says something about the file, so the two are written together or not at all. The
  // value tests above come first and need no look at the row.
  if (!Writable(MESH_DEDUPESTATE, DT_INT, writer) || !Writable(MESH_DEDUPEFILE, DT_STR, writer)) return false;
  db_.SetInt(state, A_MESH, row_, MESH_DEDUPESTATE);
  db_.SetString(file, A_MESH, row_, MESH_DEDUPEFILE);
  return true;
}

bool MeshEdit::SetVertexCacheAxisMode(int32_t mode) {
  return SetAtLeast(MESH_VCAXISMODE, mode, 0, "MeshEdit::SetVertexCacheAxisMode");
}
bool MeshEdit::SetVertexCacheOffset(int32_t frames) {
  return SetWhole(MESH_VCFRAMEOFFSET, frames, "MeshEdit::SetVertexCacheOffset");
}

bool MeshEdit::SetTextureAlpha(const void* alpha, int32_t bytes) {
  if (bytes % 4 != 0) return OutOfRange("MeshEdit::SetTextureAlpha");
  return SetBytes(MESH_TXTR_ALPHA, DT_TEXALPHA, alpha, bytes, "MeshEdit::SetTextureAlpha");
}
bool MeshEdit::SetTextureTweak(const Vector& t) {
  const char* writer = "MeshEdit::SetTextureTweak";
  if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) return OutOfRange(writer);
  if (!Writable(MESH_TXTR_ALTWEAK, DT_VEC, writer)) return false;
  db_.SetVector(t, A_MESH, row_, MESH_TXTR_ALTWEAK);
  return true;
}

bool MeshEdit::SetPinShot(int64_t shot) {
  if (!Writable(MESH_PINSHOT, DT_LONGID, "MeshEdit::SetPinShot")) return false;
  db_.SetLongId(shot, A_MESH, row_, MESH_PINSHOT);
  return true;
}
bool MeshEdit::SetPinFrame(int32_t frame) { return SetAtLeast(MESH_PINFRAME, frame, -1, "MeshEdit::SetPinFrame"); }
bool MeshEdit::SetPinFlags(int32_t flags) { return SetAtLeast(MESH_PINFLAGS, flags, 0, "MeshEdit::SetPinFlags"); }

// ---- a tracker's history, flags, counts, colours and neural settings

bool TrackerEdit::SetHistory(int32_t frame, const TrackerHist& h) {
  // The frame number is the list index, so the history has one element for each frame from 0.
  // Writing frame 20 in a list of 5 grows it to 21, with default elements at 5 to 19.
  return SetElem(TRACKER_HIST, frame, DT_TRKHIST, &h, sizeof h, "TrackerEdit::SetHistory");
}
bool TrackerEdit::ClearHistory() {
  if (!Writable(TRACKER_HIST, DT_LIS, "TrackerEdit::ClearHistory")) return false;
  // The elements are deleted but the list stays, with its element type and default. SetHistory
  // writes only into a list that is there, so emptying the slot would make the next write fail.
  const int32_t n = TableRow(db_, A_TRACKER, row_).ListCount(TRACKER_HIST);
  if (n > 0) db_.DeleteItems(n, A_TRACKER, row_, TRACKER_HIST, 0);
  return true;
}
bool TrackerEdit::ExtendHistory(int32_t frames) {
  if (frames < 0) return OutOfRange("TrackerEdit::ExtendHistory");
  if (!Writable(TRACKER_HIST, DT_LIS, "TrackerEdit::ExtendHistory")) return false;
  const int32_t have = TableRow(db_, A_TRACKER, row_).ListCount(TRACKER_HIST);
  // This call lengthens the history and does not shorten it: with 10 frames held, asking for 25
  // inserts 15 default elements at 10, and asking for 8 changes nothing.
  if (have < frames) db_.InsertItems(frames - have, A_TRACKER, row_, TRACKER_HIST, have);
  return true;
}
bool TrackerEdit::SetPathKey(int32_t frame, const IndividKey& k) {
  if (k.flag < 0) return OutOfRange("TrackerEdit::SetPathKey");
  return SetElem(TRACKER_INDPATH, frame, DT_INDIVKEY, &k, sizeof k, "TrackerEdit::SetPathKey");
}
bool TrackerEdit::ClearPath() { return EmptyList(TRACKER_INDPATH, "TrackerEdit::ClearPath"); }
bool TrackerEdit::SetKeyAt(int32_t i, const TrackerKey& k) {
  // i may equal the count, which appends a key. A larger one is refused, because growing the list
  // up to it would leave default keys in the gap. Negative numbers go on to SetElem, which refuses
  // them.
  if (i > TableRow(db_, A_TRACKER, row_).ListCount(TRACKER_KEY)) return OutOfRange("TrackerEdit::SetKeyAt");
  return SetElem(TRACKER_KEY, i, DT_TRKKEY, &k, sizeof k, "TrackerEdit::SetKeyAt");
}
bool TrackerEdit::InsertKey(int32_t i, const TrackerKey& k) {
  // InsertElems opens a default element at i and SetElem then overwrites it. SetElem alone would
  // replace the key that is at i now, where this call moves it up by one.
  return InsertElems(TRACKER_KEY, i, 1, "TrackerEdit::InsertKey") &&
         SetElem(TRACKER_KEY, i, DT_TRKKEY, &k, sizeof k, "TrackerEdit::InsertKey");
}
bool TrackerEdit::RemoveKeys(int32_t at, int32_t n) { return RemoveElems(TRACKER_KEY, at, n, "TrackerEdit::RemoveKeys"); }
bool TrackerEdit::ClearKeys() { return EmptyList(TRACKER_KEY, "TrackerEdit::ClearKeys"); }
bool TrackerEdit::ClearEnables() { return EmptyList(TRACKER_ENA, "TrackerEdit::ClearEnables"); }
bool TrackerEdit::ClearIllumination() {
  // The three lists are checked in a pass of their own, so that a bad slot stops the call before
  // any of them has been emptied.
  for (int32_t c = 0; c < 3; ++c)
    if (!Writable(TRACKER_ILLUM + c, DT_LIS, "TrackerEdit::ClearIllumination")) return false;
  for (int32_t c = 0; c < 3; ++c) EmptyList(TRACKER_ILLUM + c, "TrackerEdit::ClearIllumination");
  return true;
}
bool TrackerEdit::NewOffsetEnables(int32_t key) {
  if (!Writable(TRACKER_HASOFF, DT_LIS, "TrackerEdit::NewOffsetEnables")) return false;
  // key becomes the default element of the new list and not its first entry; the list starts
  // empty. The entries come from InsertOffsetEnable, which needs this list to be there.
  db_.MakeList(DT_ENAKEY, &key, sizeof key, A_TRACKER, row_, TRACKER_HASOFF);
  return true;
}
bool TrackerEdit::InsertOffsetEnable(int32_t i, int32_t key) {
  return InsertElems(TRACKER_HASOFF, i, 1, "TrackerEdit::InsertOffsetEnable") &&
         SetElem(TRACKER_HASOFF, i, DT_ENAKEY, &key, sizeof key, "TrackerEdit::InsertOffsetEnable");
}

bool TrackerEdit::SetSizeDefault(const GenKey& k) { return SetKeyDefault(TRACKER_SIZE, k, "TrackerEdit::SetSizeDefault"); }
bool TrackerEdit::SetSearchDefault(const GenKey& k) {
  return SetKeyDefault(TRACKER_XSRCH, k, "TrackerEdit::SetSearchDefault");
}
bool TrackerEdit::SetKeyDefault(int32_t attr, const GenKey& k, const char* writer) {
  // The first two values are the ones tested here; val[2], the frame and the type are passed on as
  // they are.
  if (!std::isfinite(k.val[0]) || !std::isfinite(k.val[1])) return OutOfRange(writer);
  if (!Writable(attr, DT_LIS, writer)) return false;
  // Writable lets an empty slot and a list of other elements pass. A default can be given only to
  // a list that is there and has GenKey elements, so both cases are turned away here.
  if (TableRow(db_, A_TRACKER, row_).List(attr, DT_GENKEY, sizeof k) == nullptr) return OutOfRange(writer);
  db_.SetListDefault(DT_GENKEY, &k, sizeof k, A_TRACKER, row_, attr);
  return true;
}

bool TrackerEdit::EmptyList(int32_t attr, const char* writer) {
  // Serves the calls that clear a tracker's list. The list stays in its slot with its type and
  // default, ready for the next write, and with a count of 0 the call succeeds without touching
  // the tree.
  if (!Writable(attr, DT_LIS, writer)) return false;
  const int32_t n = TableRow(db_, A_TRACKER, row_).ListCount(attr);
  if (n > 0) db_.DeleteItems(n, A_TRACKER, row_, attr, 0);
  return true;
}

bool TrackerEdit::SetBackward(bool on) { return SetFlag(TRACKER_BWD, on, "TrackerEdit::SetBackward"); }
bool TrackerEdit::SetCliffhanger(bool on) { return SetFlag(TRACKER_CLIFF, on, "TrackerEdit::SetCliffhanger"); }
bool TrackerEdit::SetShown(bool on) { return SetFlag(TRACKER_SHOWN, on, "TrackerEdit::SetShown"); }
bool TrackerEdit::SetExportable(bool on) { return SetFlag(TRACKER_EXPORTABLE, on, "TrackerEdit::SetExportable"); }
bool TrackerEdit::SetMix(int32_t frames) { return SetAtLeast(TRACKER_MIX, frames, 0, "TrackerEdit::SetMix"); }
bool TrackerEdit::SetAutoKey(int32_t frames) { return SetAtLeast(TRACKER_AUTOKEY, frames, 0, "TrackerEdit::SetAutoKey"); }
bool TrackerEdit::SetChannel(int32_t channel) { return SetAtLeast(TRACKER_CHANNEL, channel, 0, "TrackerEdit::SetChannel"); }
bool TrackerEdit::SetAxisLocks(int32_t bits) {
  return SetAtLeast(TRACKER_AXLOCK, bits, 0, "TrackerEdit::SetAxisLocks");
}
bool TrackerEdit::SetBlip(int32_t blip) { return SetAtLeast(TRACKER_BLIP, blip, -1, "TrackerEdit::SetBlip"); }
bool TrackerEdit::SetBlipFrame(int32_t frame) { return SetAtLeast(TRACKER_BLFRM, frame, -1, "TrackerEdit::SetBlipFrame"); }

const char* TrackerEdit::ColorRefusal(int32_t rgb) {
  return rgb >= 0 && rgb <= 0xFFFFFF ? nullptr : "a tracker colour is a 0xBBGGRR value";
}
bool TrackerEdit::SetColor(int32_t rgb) {
  if (ColorRefusal(rgb)) return OutOfRange("TrackerEdit::SetColor");
  return SetWhole(TRACKER_COLOR, rgb, "TrackerEdit::SetColor");
}
bool TrackerEdit::SetAltColor(int32_t rgb) {
  // The second colour is held to the same rule as the first by asking the same function.
  if (ColorRefusal(rgb)) return OutOfRange("TrackerEdit::SetAltColor");
  return SetWhole(TRACKER_ALTCOLOR, rgb, "TrackerEdit::SetAltColor");
}

bool TrackerEdit::SetFinite(int32_t attr, double v, const char* writer) {
  // NaN and both infinities are refused; the sign and size of the value are left to the caller.
  if (!std::isfinite(v)) return OutOfRange(writer);
  return SetReal(attr, v, writer);
}
bool TrackerEdit::SetGain(double gain) {
  // NaN is not below 0, so it passes this test; SetFinite then refuses it. A gain of 0 is allowed.
  if (gain < 0) return OutOfRange("TrackerEdit::SetGain");
  return SetFinite(TRACKER_GAIN, gain, "TrackerEdit::SetGain");
}
bool TrackerEdit::SetBrightness(double brightness) {
  return SetFinite(TRACKER_BRITE, brightness, "TrackerEdit::SetBrightness");
}
bool TrackerEdit::SetRuid(int64_t ruid) {
  if (!Writable(TRACKER_RUID, DT_LONGID, "TrackerEdit::SetRuid")) return false;
  db_.SetLongId(ruid, A_TRACKER, row_, TRACKER_RUID);
  return true;
}
bool TrackerEdit::SetNnModel(const char* name) { return SetText(TRACKER_NNMODEL, name, "TrackerEdit::SetNnModel"); }
bool TrackerEdit::SetNnMinAmplitude(double v) { return SetFinite(TRACKER_NNMINAMP, v, "TrackerEdit::SetNnMinAmplitude"); }
bool TrackerEdit::SetNnInput(double v) { return SetFinite(TRACKER_NNINPUT, v, "TrackerEdit::SetNnInput"); }
bool TrackerEdit::SetNnSearchFraction(double v) {
  return SetFinite(TRACKER_NNSRCHFRAC, v, "TrackerEdit::SetNnSearchFraction");
}
bool TrackerEdit::SetNnSpotReduction(double v) {
  return SetFinite(TRACKER_NNSPOTRED, v, "TrackerEdit::SetNnSpotReduction");
}

// ---- an object's trackers, key frames, colour and lens parameter modes

bool ObjectEdit::MakeIntList(int32_t attr, int32_t dflt, const char* writer) {
  if (!Writable(attr, DT_LIS, writer)) return false;
  // Makes sure that the slot holds a list of ints. One that is there keeps its elements, but a
  // list of another element type is replaced by an empty one, so callers have to read the count
  // after this call and not before it.
  const NodeHdr* n = TableRow(db_, A_OBJECT, row_).Attr(attr);
  const bool ints = n && n->Type() == DT_LIS && static_cast<const ListHdr*>(n)->Elem_Type() == DT_INT;
  if (!ints) db_.MakeList(DT_INT, &dflt, sizeof dflt, A_OBJECT, row_, attr);
  return true;
}

bool ObjectEdit::SetTrackers(const std::vector<int32_t>& rows) {
  // All row numbers are checked before the list is touched, so a single negative one refuses the
  // whole set and the old trackers stay.
  for (int32_t t : rows)
    if (t < 0) return OutOfRange("ObjectEdit::SetTrackers");
  if (!MakeIntList(OBJ_TRACKERS, -1, "ObjectEdit::SetTrackers")) return false;
  const int32_t n = static_cast<int32_t>(rows.size());
  const int32_t have = ObjectRow(db_, row_).TrackerCount();
  // Surplus entries are cut from the end: with 5 held and 3 wanted, two are deleted at 3. The
  // shared front part stays in place for the comparison below.
  if (have > n) db_.DeleteItems(have - n, A_OBJECT, row_, OBJ_TRACKERS, n);
  // An entry that already holds the right row is skipped, so that undo data is kept only for real
  // changes. From have on, each write goes just past the end and appends one entry.
  for (int32_t i = 0; i < n; ++i)
    if (i >= have || ObjectRow(db_, row_).Tracker(i) != rows[static_cast<size_t>(i)])
      db_.SetInt(rows[static_cast<size_t>(i)], A_OBJECT, row_, OBJ_TRACKERS, i);
  return true;
}
bool ObjectEdit::AddTracker(int32_t t) {
  if (t < 0) return OutOfRange("ObjectEdit::AddTracker");
  if (!MakeIntList(OBJ_TRACKERS, -1, "ObjectEdit::AddTracker")) return false;
  // The index is the count, read after MakeIntList because that call may have replaced the list.
  // The tracker is appended without a search, so one that is already listed is added a second
  // time.
  db_.SetInt(t, A_OBJECT, row_, OBJ_TRACKERS, ObjectRow(db_, row_).TrackerCount());
  return true;
}

bool ObjectEdit::SetGeoHKey(int32_t frame, bool on) {
  if (frame < 0) return OutOfRange("ObjectEdit::SetGeoHKey");
  if (!Writable(OBJ_GEOHKEYS, DT_LIS, "ObjectEdit::SetGeoHKey")) return false;
  const ObjectRow r(db_, row_);
  const int32_t n = r.GeoHKeyCount();
  // The key frames are kept ascending and without duplicates. With 10, 20 and 30 held, frame 25
  // gives at = 2: switching it on inserts there, switching it off finds no such key and changes
  // nothing. Frame 20 gives at = 1 and is present.
  int32_t at = 0;
  while (at < n && r.GeoHKey(at) < frame) ++at;
  const bool present = at < n && r.GeoHKey(at) == frame;
  if (on && !present) {
    // The list is made only when there is a key to add. Switching a key off in an empty slot
    // leaves the slot empty.
    if (!MakeIntList(OBJ_GEOHKEYS, -1, "ObjectEdit::SetGeoHKey")) return false;
    // The insertion comes first and the frame is written into the new element; SetInt alone would
    // overwrite the next higher key.
    db_.InsertItems(1, A_OBJECT, row_, OBJ_GEOHKEYS, at);
    db_.SetInt(frame, A_OBJECT, row_, OBJ_GEOHKEYS, at);
  } else if (!on && present) {
    db_.DeleteItems(1, A_OBJECT, row_, OBJ_GEOHKEYS, at);
  }
  return true;
}
bool ObjectEdit::RemoveGeoHKeysFrom(int32_t at) {
  if (at < 0) return OutOfRange("ObjectEdit::RemoveGeoHKeysFrom");
  if (!Writable(OBJ_GEOHKEYS, DT_LIS, "ObjectEdit::RemoveGeoHKeysFrom")) return false;
  // at counts keys and not frames: with 5 keys held, at = 2 keeps the first two and removes three.
  // An at beyond the end changes nothing and still succeeds.
  const int32_t n = ObjectRow(db_, row_).GeoHKeyCount();
  if (at < n) db_.DeleteItems(n - at, A_OBJECT, row_, OBJ_GEOHKEYS, at);
  return true;
}

const char* ObjectEdit::ColorRefusal(int32_t rgb) {
  return rgb >= 0 && rgb <= 0xFFFFFF ? nullptr : "an object colour is a 0xBBGGRR value";
}
bool ObjectEdit::SetColor(int32_t rgb) {
  if (ColorRefusal(rgb)) return OutOfRange("ObjectEdit::SetColor");
  return SetWhole(OBJ_COLOR, rgb, "ObjectEdit::SetColor");
}

const char* ObjectEdit::ParmModeRefusal(int32_t i, int32_t mode) {
  // The text counts the parameters from 1 while i counts from 0, so the first one is i = 0. The
  // index is tested before the mode and gives the text when both are bad.
  if (i < 0 || i >= OBJ_ADVPARM_MAX) return "a lens parameter is 1 to 128";
  return mode >= ADVPARM_MANUAL && mode <= ADVPARM_ANIMATE_FRAMES ? nullptr : "a lens parameter mode is 0 to 3";
}
bool ObjectEdit::SetParmMode(int32_t i, int32_t mode) {
  if (ParmModeRefusal(i, mode)) return OutOfRange("ObjectEdit::SetParmMode");
  if (!Writable(OBJ_ADVPARMMODE, DT_LIS, "ObjectEdit::SetParmMode")) return false;
  // The mode has passed the range test by now and is a small number, so storing it in one byte
  // loses nothing.
  const char m = static_cast<char>(mode);
  // The new list gets manual as its default. Entries skipped on the way to i therefore read as
  // manual: in a list just made, setting i = 4 leaves 0 to 3 manual.
  if (TableRow(db_, A_OBJECT, row_).Type(OBJ_ADVPARMMODE) != DT_LIS) {
    const char manual = ADVPARM_MANUAL;
    db_.MakeList(DT_CHAR, &manual, 1, A_OBJECT, row_, OBJ_ADVPARMMODE);
  }
  db_.SetValue(DT_CHAR, &m, 1, A_OBJECT, row_, OBJ_ADVPARMMODE, i);
  return true;
}
bool ObjectEdit::ResetParmModes(int32_t n) {
  if (n < 0 || n > OBJ_ADVPARM_MAX) return OutOfRange("ObjectEdit::ResetParmModes");
  if (!Writable(OBJ_ADVPARMMODE, DT_LIS, "ObjectEdit::ResetParmModes")) return false;
  const char manual = ADVPARM_MANUAL;
  // A new list is made even where one exists, so that entries at n and above disappear.
  // Overwriting the first n in place would leave the old modes behind them.
  db_.MakeList(DT_CHAR, &manual, 1, A_OBJECT, row_, OBJ_ADVPARMMODE);
  for (int32_t i = 0; i < n; ++i) db_.SetValue(DT_CHAR, &manual, 1, A_OBJECT, row_, OBJ_ADVPARMMODE, i);
  return true;
}

bool ObjectEdit::SetParent(int32_t object) { return SetAtLeast(OBJ_PARENT, object, -1, "ObjectEdit::SetParent"); }
bool ObjectEdit::SetShot(int32_t shot) { return SetAtLeast(OBJ_SHOT, shot, -1, "ObjectEdit::SetShot"); }
bool ObjectEdit::SetOther(int32_t object) { return SetAtLeast(OBJ_OTHER, object, -1, "ObjectEdit::SetOther"); }
bool ObjectEdit::SetShown(bool on) { return SetFlag(OBJ_SHOW, on, "ObjectEdit::SetShown"); }
bool ObjectEdit::SetGeoHLock(int32_t lock) { return SetAtLeast(OBJ_GEOHLOCK, lock, 0, "ObjectEdit::SetGeoHLock"); }
bool ObjectEdit::SetWorldSize(double size) {
  if (!std::isfinite(size)) return OutOfRange("ObjectEdit::SetWorldSize");
  return SetReal(OBJ_WLDSZ, size, "ObjectEdit::SetWorldSize");
}
bool ObjectEdit::SetSceneError(double err) {
  // An error of 0 is allowed; a negative one is refused before the slot is looked at.
  if (err < 0) return OutOfRange("ObjectEdit::SetSceneError");
  return SetReal(OBJ_SCNERR, err, "ObjectEdit::SetSceneError");
}

// ---- an object's per-frame lists, identities, lens values and solve settings

bool ObjectEdit::SetFrameSample(int32_t attr, int32_t f, int32_t type, const void* k, int32_t len, int32_t v,
                                const char* writer) {
  // v repeats the valid word of the key, handed over apart because the key itself arrives here
  // only as bytes and a length. It has to lie from SAMPLE_INVALID up to SAMPLE_KEY and
  // SAMPLE_VALID set together.
  if (v < SAMPLE_INVALID || v > (SAMPLE_KEY | SAMPLE_VALID)) return OutOfRange(writer);
  // The list is made with the row: no list there is out of range.
  return SetElem(attr, f, type, k, len, writer);
}
bool ObjectEdit::SetPathSample(int32_t f, const HexKey& k) {
  return SetFrameSample(OBJ_PATHHIST, f, DT_HEXKEY, &k, sizeof k, k.valid, "ObjectEdit::SetPathSample");
}
bool ObjectEdit::SetFovSample(int32_t f, const FOVKey& k) {
  return SetFrameSample(OBJ_FOVHIST, f, DT_FOVKEY, &k, sizeof k, k.valid, "ObjectEdit::SetFovSample");
}
bool ObjectEdit::SetSeedPathSample(int32_t f, const HexKey& k) {
  return SetFrameSample(OBJ_PATHSEED, f, DT_HEXKEY, &k, sizeof k, k.valid, "ObjectEdit::SetSeedPathSample");
}
bool ObjectEdit::SetSeedFovSample(int32_t f, const FOVKey& k) {
  return SetFrameSample(OBJ_FOVSEED, f, DT_FOVKEY, &k, sizeof k, k.valid, "ObjectEdit::SetSeedFovSample");
}
bool ObjectEdit::SetAxisLockWord(int32_t f, int32_t word) {
  // One word of lock bits per frame, taken without a range test; any int32 is stored. The frame is
  // checked in SetElem.
  return SetElem(OBJ_AXIS_LOCK, f, DT_INT, &word, 4, "ObjectEdit::SetAxisLockWord");
}
bool ObjectEdit::ClearList(int32_t attr, const char* writer) {
  if (!Writable(attr, DT_LIS, writer)) return false;
  const int32_t n = TableRow(db_, A_OBJECT, row_).ListCount(attr);
  // Taking the elements out from index 0 keeps the list itself. SetPathSample and its relatives
  // write only into an existing list, so they go on working after a clear.
  if (n > 0) db_.DeleteItems(n, A_OBJECT, row_, attr, 0);
  return true;
}
bool ObjectEdit::ClearPath() { return ClearList(OBJ_PATHHIST, "ObjectEdit::ClearPath"); }
bool ObjectEdit::ClearFov() { return ClearList(OBJ_FOVHIST, "ObjectEdit::ClearFov"); }
bool ObjectEdit::SetRuid(int64_t ruid) {
  if (!Writable(OBJ_RUID, DT_LONGID, "ObjectEdit::SetRuid")) return false;
  db_.SetLongId(ruid, A_OBJECT, row_, OBJ_RUID);
  return true;
}
bool ObjectEdit::SetParentRuid(int64_t ruid) {
  if (!Writable(OBJ_PARENTRUID, DT_LONGID, "ObjectEdit::SetParentRuid")) return false;
  db_.SetLongId(ruid, A_OBJECT, row_, OBJ_PARENTRUID);
  return true;
}

bool ObjectEdit::SetFiniteReal(int32_t attr, double v, const char* writer) {
  // For settings that have to be real numbers: both infinities and NaN are refused. The lens terms
  // use SetLensTerm instead, which is less strict.
  if (!std::isfinite(v)) return OutOfRange(writer);
  return SetReal(attr, v, writer);
}
bool ObjectEdit::SetLensTerm(int32_t attr, double v, const char* writer) {
  // Only the infinities are stopped, so NaN is stored as it is. A caller for whom NaN is not a
  // proper lens value has to test for it before the call.
  if (std::isinf(v)) return OutOfRange(writer);
  return SetReal(attr, v, writer);
}
bool ObjectEdit::SetDistortion(double k1) { return SetLensTerm(OBJ_DISTORT, k1, "ObjectEdit::SetDistortion"); }
bool ObjectEdit::SetCubic(double v) { return SetLensTerm(OBJ_CUBIC, v, "ObjectEdit::SetCubic"); }
bool ObjectEdit::SetQuartic(double v) { return SetLensTerm(OBJ_QUARTIC, v, "ObjectEdit::SetQuartic"); }
bool ObjectEdit::SetEccentric(double v) { return SetLensTerm(OBJ_ECCENTRIC, v, "ObjectEdit::SetEccentric"); }
bool ObjectEdit::SetSquashFov(double v) { return SetLensTerm(OBJ_SQUASHFOV, v, "ObjectEdit::SetSquashFov"); }
bool ObjectEdit::SetSquashSlope(double v) { return SetLensTerm(OBJ_SQUASHSLOPE, v, "ObjectEdit::SetSquashSlope"); }
bool ObjectEdit::SetRollShutter(double v) { return SetLensTerm(OBJ_ROLLSHUTTER, v, "ObjectEdit::SetRollShutter"); }
bool ObjectEdit::SetLensCenter(const Point& c) {
  // Same rule as for the single lens terms, applied to both coordinates: NaN passes and an
  // infinity in either one refuses the point.
  if (std::isinf(c.x) || std::isinf(c.y)) return OutOfRange("ObjectEdit::SetLensCenter");
  return SetBytes(OBJ_LENSCENTER, DT_POINT, &c, sizeof c, "ObjectEdit::SetLensCenter");
}
bool ObjectEdit::SetCalcFlags(int32_t bits) { return SetAtLeast(OBJ_CALCLD, bits, 0, "ObjectEdit::SetCalcFlags"); }
bool ObjectEdit::SetAdvLensType(int32_t type) {
  return SetAtLeast(OBJ_ADVLENSTYPE, type, 0, "ObjectEdit::SetAdvLensType");
}
bool ObjectEdit::SetLensAux(int32_t v) { return SetWhole(OBJ_LENSAUX, v, "ObjectEdit::SetLensAux"); }

bool ObjectEdit::SetStartFrame(int32_t frame) { return SetAtLeast(OBJ_STARTF, frame, -1, "ObjectEdit::SetStartFrame"); }
bool ObjectEdit::SetEndFrame(int32_t frame) { return SetAtLeast(OBJ_ENDF, frame, -1, "ObjectEdit::SetEndFrame"); }
bool ObjectEdit::SetAutoBegin(bool on) { return SetFlag(OBJ_AUTOBEG, on, "ObjectEdit::SetAutoBegin"); }
bool ObjectEdit::SetAutoEnd(bool on) { return SetFlag(OBJ_AUTOEND, on, "ObjectEdit::SetAutoEnd"); }
bool ObjectEdit::SetNoFarConvert(int32_t rule) {
  if (rule < 0 || rule > 3) return OutOfRange("ObjectEdit::SetNoFarConvert");
  return SetWhole(OBJ_NO_FAR_CONVERT, rule, "ObjectEdit::SetNoFarConvert");
}
bool ObjectEdit::SetIdentityWeight(double w) {
  return SetFiniteReal(OBJ_IDENTIWEI, w, "ObjectEdit::SetIdentityWeight");
}
bool ObjectEdit::SetFilterControl(int32_t bits) {
  return SetAtLeast(OBJ_FILTCTL, bits, 0, "ObjectEdit::SetFilterControl");
}
bool ObjectEdit::SetAlphaLevel(double level) {
  // Negated so that NaN fails as well: both comparisons are false for it, and the whole test then
  // refuses. The ends 0 and 1 are allowed.
  if (!(level >= 0 && level <= 1)) return OutOfRange("ObjectEdit::SetAlphaLevel");
  return SetReal(OBJ_ALFVAL, level, "ObjectEdit::SetAlphaLevel");
}
bool ObjectEdit::SetFinalizeFilter(int32_t frames, int32_t gap, int32_t window, double strength) {
  const char* w = "ObjectEdit::SetFinalizeFilter";
  if (frames < 0 || gap < 0 || window < 0 || !std::isfinite(strength)) return OutOfRange(w);
  // The four settings belong to one filter, so each slot is checked against its own type before
  // the first is written. The last one is a double, the others are ints.
  if (!Writable(OBJ_TKFLT, DT_INT, w) || !Writable(OBJ_TKGAP, DT_INT, w) || !Writable(OBJ_TKWIN, DT_INT, w) ||
      !Writable(OBJ_TKSTR, DT_DBL, w))
    return false;
  db_.SetInt(frames, A_OBJECT, row_, OBJ_TKFLT);
  db_.SetInt(gap, A_OBJECT, row_, OBJ_TKGAP);
  db_.SetInt(window, A_OBJECT, row_, OBJ_TKWIN);
  db_.SetDouble(strength, A_OBJECT, row_, OBJ_TKSTR);
  return true;
}
bool ObjectEdit::SetPscnMode(int32_t mode) { return SetAtLeast(OBJ_PSCNMODE, mode, 0, "ObjectEdit::SetPscnMode"); }
bool ObjectEdit::SetPscnHGrid(int32_t cells) {
  return SetAtLeast(OBJ_PSCNHGRID, cells, 0, "ObjectEdit::SetPscnHGrid");
}
bool ObjectEdit::SetPscnVGrid(int32_t cells) {
  return SetAtLeast(OBJ_PSCNVGRID, cells, 0, "ObjectEdit::SetPscnVGrid");
}
bool ObjectEdit::SetPscnDistance(double d) { return SetFiniteReal(OBJ_PSCNDIST, d, "ObjectEdit::SetPscnDistance"); }
bool ObjectEdit::ClearPscnTarget() {
  if (!Writable(OBJ_PSCNTARGET, DT_LONGID, "ObjectEdit::ClearPscnTarget")) return false;
  // Clearing stores the identity 0 and does not empty the slot, so the slot keeps its DT_LONGID
  // type.
  db_.SetLongId(0, A_OBJECT, row_, OBJ_PSCNTARGET);
  return true;
}
bool ObjectEdit::SetCocoConfig(int32_t tag) { return SetWhole(OBJ_COCO, tag, "ObjectEdit::SetCocoConfig"); }
bool ObjectEdit::SetExportable(bool on) { return SetFlag(OBJ_EXPORTABLE, on, "ObjectEdit::SetExportable"); }
bool ObjectEdit::SetAnaDistMode(int32_t mode) {
  if (mode < 0 || mode > 3) return OutOfRange("ObjectEdit::SetAnaDistMode");
  return SetWhole(OBJ_ANADISTMODE, mode, "ObjectEdit::SetAnaDistMode");
}
bool ObjectEdit::SetGeoHError(int32_t f, float err) {
  const char* w = "ObjectEdit::SetGeoHError";
  if (f < 0) return OutOfRange(w);
  const ListHdr* l = TableRow(db_, A_OBJECT, row_).List(OBJ_GEOHERR, DT_FLOAT, sizeof err);
  // Both sides end in false. Writable raises the error for a missing row or a value of another
  // type; if it passes, the slot is empty or holds a list of other elements, and OutOfRange
  // reports that.
  if (!l) return Writable(OBJ_GEOHERR, DT_LIS, w) && OutOfRange(w);
  const int32_t n = l->Count();
  // With 4 errors held and f = 6, three default elements go in at 4, which makes 7, and the write
  // below sets the last. Frames between the old end and f keep the list's default.
  if (f >= n) db_.InsertItems(f + 1 - n, A_OBJECT, row_, OBJ_GEOHERR, n);
  db_.SetValue(DT_FLOAT, &err, sizeof err, A_OBJECT, row_, OBJ_GEOHERR, f);
  return true;
}
bool ObjectEdit::SetGeoHMapFile(const char* file) { return SetText(OBJ_GEOHMAPFILE, file, "ObjectEdit::SetGeoHMapFile"); }
bool ObjectEdit::SetGeoHMapTime(const char* time) { return SetText(OBJ_GEOHMAPTIME, time, "ObjectEdit::SetGeoHMapTime"); }
bool ObjectEdit::SetGeoHMapChannel(int32_t channel) {
  return SetAtLeast(OBJ_GEOHMAPCHAN, channel, 0, "ObjectEdit::SetGeoHMapChannel");
}
bool ObjectEdit::SetGeoHDeform(int32_t mode) { return SetAtLeast(OBJ_GEOHDEFORM, mode, 0, "ObjectEdit::SetGeoHDeform"); }
bool ObjectEdit::SetGeoHRecordedMesh(int64_t ruid, int32_t vertices, int32_t faces) {
  const char* w = "ObjectEdit::SetGeoHRecordedMesh";
  if (vertices < 0 || faces < 0) return OutOfRange(w);
  // Identity and counts together record one state of a mesh, so all three slots are checked first.
  // A new identity beside old counts would describe a mesh that never was.
  if (!Writable(OBJ_GEOHMESH, DT_LONGID, w) || !Writable(OBJ_GEOHMESHVTX, DT_INT, w) ||
      !Writable(OBJ_GEOHMESHFACE, DT_INT, w))
    return false;
  db_.SetLongId(ruid, A_OBJECT, row_, OBJ_GEOHMESH);
  db_.SetInt(vertices, A_OBJECT, row_, OBJ_GEOHMESHVTX);
  db_.SetInt(faces, A_OBJECT, row_, OBJ_GEOHMESHFACE);
  return true;
}

// ---- an object's lens parameter keys, seed and identity lists, solve choices

const char* ObjectEdit::ParmKeyRefusal(int32_t i, const GenKey& key, bool isDefault) {
  if (!ObjectRow::ParmInFamily(i)) return "a lens parameter is 1 to 128";
  // A default key belongs to no frame, so the frame test is left out for it. The tests run in
  // order of index, frame and values, and the first that fails gives the text.
  if (!isDefault && key.frame < 0) return "a lens parameter key's frame is 0 or more";
  for (double v : key.val)
    if (std::isinf(v)) return "a lens parameter's value cannot be infinite";
  return nullptr;
}
bool ObjectEdit::InitKeyList(int32_t attr, const GenKey& dflt, const char* writer) {
  if (!Writable(attr, DT_LIS, writer)) return false;
  // The list starts afresh: keys already in the slot are gone from the row, and the new list is
  // empty with dflt as its default element.
  db_.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_OBJECT, row_, attr);
  return true;
}
bool ObjectEdit::InitParmKeys(int32_t i, const GenKey& dflt) {
  // The keys of parameter i are in the slot OBJ_ADVPARM0 + i. The index has to be known good
  // before that sum is formed, or another attribute of the object could be replaced by a key list.
  if (ParmKeyRefusal(i, dflt, true)) return OutOfRange("ObjectEdit::InitParmKeys");
  return InitKeyList(OBJ_ADVPARM0 + i, dflt, "ObjectEdit::InitParmKeys");
}
bool ObjectEdit::InitAnaDistKeys(const GenKey& dflt) {
  // Index 0 is passed only to get the tests of the values. This list has a slot of its own and is
  // not one of the numbered parameters.
  if (ParmKeyRefusal(0, dflt, true)) return OutOfRange("ObjectEdit::InitAnaDistKeys");
  return InitKeyList(OBJ_ANADIST, dflt, "ObjectEdit::InitAnaDistKeys");
}
bool ObjectEdit::SetParmKey(int32_t i, int32_t k, const GenKey& key) {
  const char* w = "ObjectEdit::SetParmKey";
  if (ParmKeyRefusal(i, key)) return OutOfRange(w);
  const ListHdr* l = ObjectRow(db_, row_).ParmKeys(i);
  if (!l) return Writable(OBJ_ADVPARM0 + i, DT_LIS, w) && OutOfRange(w);
  // k equal to the count appends a key, while a larger one would leave default keys in between and
  // is refused. The list has to be there already; InitParmKeys or PutParmKeys provides it.
  if (k < 0 || k > l->Count()) return OutOfRange(w);
  db_.SetValue(DT_GENKEY, &key, sizeof key, A_OBJECT, row_, OBJ_ADVPARM0 + i, k);
  return true;
}
bool ObjectEdit::ClearParmKeys(int32_t i) {
  // The family test guards the slot sum below, since ClearList itself would empty whatever list it
  // is pointed at.
  if (!ObjectRow::ParmInFamily(i)) return OutOfRange("ObjectEdit::ClearParmKeys");
  return ClearList(OBJ_ADVPARM0 + i, "ObjectEdit::ClearParmKeys");
}
bool ObjectEdit::PutParmKeys(int32_t i, ListHdr* keys) {
  const char* w = "ObjectEdit::PutParmKeys";
  // The list is owned from the first step, so each early return frees it, and release gives it up
  // only at the write. Null is accepted as well and takes the list out of the slot.
  std::unique_ptr<ListHdr> owned(keys);
  constexpr int32_t kKeyLen = sizeof(GenKey);
  // Element type and length are compared, because readers step through the list in units of
  // sizeof(GenKey). A list with the right type number but another length would be read out of
  // step.
  const bool keyList = !keys || (keys->Elem_Type() == DT_GENKEY && keys->Elem_Len() == kKeyLen);
  if (!ObjectRow::ParmInFamily(i) || !keyList) return OutOfRange(w);
  if (!Writable(OBJ_ADVPARM0 + i, DT_LIS, w)) return false;
  db_.PutNode(owned.release(), A_OBJECT, row_, OBJ_ADVPARM0 + i);
  return true;
}
bool ObjectEdit::ClearSeedPath() { return ClearList(OBJ_PATHSEED, "ObjectEdit::ClearSeedPath"); }
bool ObjectEdit::ClearSeedFov() { return ClearList(OBJ_FOVSEED, "ObjectEdit::ClearSeedFov"); }
bool ObjectEdit::ClearChildren() { return ClearList(OBJ_CHILDREN, "ObjectEdit::ClearChildren"); }
bool ObjectEdit::ClearMeshes() { return ClearList(OBJ_MESHES, "ObjectEdit::ClearMeshes"); }
bool ObjectEdit::RemoveMesh(int32_t at) { return RemoveElems(OBJ_MESHES, at, 1, "ObjectEdit::RemoveMesh"); }
bool ObjectEdit::SetSlowButSure(bool on) { return SetFlag(OBJ_EFFORT, on, "ObjectEdit::SetSlowButSure"); }
bool ObjectEdit::SetIndependent(bool on) { return SetFlag(OBJ_INDEPENDENT, on, "ObjectEdit::SetIndependent"); }
bool ObjectEdit::SetDirectionEstimate(int32_t mode) {
  return SetAtLeast(OBJ_AUTOMD, mode, 0, "ObjectEdit::SetDirectionEstimate");
}
bool ObjectEdit::SetLinkParm(int32_t e, int32_t v) {
  const char* w = "ObjectEdit::SetLinkParm";
  // The parameter number is an element of the nested table and is held to the run from
  // OBJ_LINKPAR_MINTRKLEN to OBJ_LINKPAR_MINTRKPERFRM, so the table cannot grow by a wrong number.
  if (e < OBJ_LINKPAR_MINTRKLEN || e > OBJ_LINKPAR_MINTRKPERFRM) return OutOfRange(w);
  if (!Writable(OBJ_LINKPAR, DT_NOD, w)) return false;
  // The parameters are one level deeper than other settings, in a table inside the slot. Writable
  // has passed, so the slot holds a table or nothing, and a table is made only in the second case.
  if (TableRow(db_, A_OBJECT, row_).Type(OBJ_LINKPAR) != DT_NOD) db_.MakeNode(A_OBJECT, row_, OBJ_LINKPAR);
  const int32_t t = db_.GetSafeType(A_OBJECT, row_, OBJ_LINKPAR, e);
  // SetInt is used where the element is empty or already an int. For any other type the whole
  // value is replaced by a new int, so this call changes the type where the ordinary setters would
  // refuse.
  if (t == DT_INT || t == DT_NUL) db_.SetInt(v, A_OBJECT, row_, OBJ_LINKPAR, e);
  else  // a number stored as another type (an older file)
    db_.PutNode(new Datum(DT_INT, &v, 4), A_OBJECT, row_, OBJ_LINKPAR, e);
  return true;
}

// ---- a planar tracker's settings

bool TrackerEdit::SetPlanarFlags(int32_t bits) {
  return SetAtLeast(TRACKER_PLNFLAGS, bits, 0, "TrackerEdit::SetPlanarFlags");
}
bool TrackerEdit::SetPlanarDetail(int32_t mode) {
  return SetAtLeast(TRACKER_PLNMODEA, mode, 0, "TrackerEdit::SetPlanarDetail");
}
bool TrackerEdit::SetPlanarLighting(int32_t mode) {
  return SetAtLeast(TRACKER_PLNMODEB, mode, 0, "TrackerEdit::SetPlanarLighting");
}
bool TrackerEdit::SetPlanarLines(int32_t a, int32_t b) {
  if (a < 0 || b < 0) return OutOfRange("TrackerEdit::SetPlanarLines");
  // The two options are one choice for the caller, so both slots are checked before a is written.
  if (!Writable(TRACKER_PLNOPTA, DT_INT, "TrackerEdit::SetPlanarLines") ||
      !Writable(TRACKER_PLNOPTB, DT_INT, "TrackerEdit::SetPlanarLines"))
    return false;
  db_.SetInt(a, A_TRACKER, row_, TRACKER_PLNOPTA);
  db_.SetInt(b, A_TRACKER, row_, TRACKER_PLNOPTB);
  return true;
}
bool TrackerEdit::SetPlanarAutoMask(int32_t mode) {
  return SetAtLeast(TRACKER_PLNAUTOMASK, mode, 0, "TrackerEdit::SetPlanarAutoMask");
}
bool TrackerEdit::SetPlanarAlphaChannel(int32_t mode) {
  return SetAtLeast(TRACKER_PLNALPHACH, mode, 0, "TrackerEdit::SetPlanarAlphaChannel");
}
bool TrackerEdit::SetPlanarRefFrame(int32_t frame) {
  return SetAtLeast(TRACKER_PLNREFFRM, frame, 0, "TrackerEdit::SetPlanarRefFrame");
}
bool TrackerEdit::SetPlanarCenter(const Point& p) {
  if (!Writable(TRACKER_PLNCENTER, DT_POINT, "TrackerEdit::SetPlanarCenter")) return false;
  db_.SetValue(DT_POINT, &p, sizeof p, A_TRACKER, row_, TRACKER_PLNCENTER);
  return true;
}
bool TrackerEdit::SetPlanarRotSearch(double v) { return SetFinite(TRACKER_PLNROTMAX, v, "TrackerEdit::SetPlanarRotSearch"); }
bool TrackerEdit::SetPlanarScaleSearch(double v) {
  return SetFinite(TRACKER_PLNSCLMAX, v, "TrackerEdit::SetPlanarScaleSearch");
}
bool TrackerEdit::SetPlanarAspectSearch(double v) {
  return SetFinite(TRACKER_PLNASPMAX, v, "TrackerEdit::SetPlanarAspectSearch");
}
bool TrackerEdit::SetPlanarMaskSettings(double diff, double cover, double spread) {
  if (!std::isfinite(diff) || !std::isfinite(cover) || !std::isfinite(spread))
    return OutOfRange("TrackerEdit::SetPlanarMaskSettings");
  // A first pass over the three slots keeps the thresholds together: either all are written below
  // or none is. The values have been found finite before any slot is looked at.
  for (int32_t a : {TRACKER_PLNAMDIFF, TRACKER_PLNAMCOVER, TRACKER_PLNAMSPREAD})
    if (!Writable(a, DT_DBL, "TrackerEdit::SetPlanarMaskSettings")) return false;
  db_.SetDouble(diff, A_TRACKER, row_, TRACKER_PLNAMDIFF);
  db_.SetDouble(cover, A_TRACKER, row_, TRACKER_PLNAMCOVER);
  db_.SetDouble(spread, A_TRACKER, row_, TRACKER_PLNAMSPREAD);
  return true;
}
bool TrackerEdit::SetPlanarWidth(double v) { return SetFinite(TRACKER_PLNWIDTH, v, "TrackerEdit::SetPlanarWidth"); }
bool TrackerEdit::SetPlanarStack(int64_t ruid) {
  if (!Writable(TRACKER_PLNSTACK, DT_LONGID, "TrackerEdit::SetPlanarStack")) return false;
  db_.SetLongId(ruid, A_TRACKER, row_, TRACKER_PLNSTACK);
  return true;
}
bool TrackerEdit::SetPlanarCorners(int32_t frame, const Vector corners[4]) {
  if (frame < 0) return OutOfRange("TrackerEdit::SetPlanarCorners");
  // The four corners are four lists in consecutive slots. All are checked first, so that a frame
  // does not end up with some corners new and others old.
  for (int32_t c = 0; c < 4; ++c)
    if (!Writable(TRACKER_PLNTRACK + c, DT_LIS, "TrackerEdit::SetPlanarCorners")) return false;
  // The same frame indexes each list: corner 2 of frame 30 is element 30 of the slot
  // TRACKER_PLNTRACK + 2.
  for (int32_t c = 0; c < 4; ++c)
    db_.SetValue(DT_VEC, &corners[c], sizeof corners[c], A_TRACKER, row_, TRACKER_PLNTRACK + c, frame);
  return true;
}
bool TrackerEdit::ClearPlanarTrack() {
  for (int32_t c = 0; c < 4; ++c)
    if (!Writable(TRACKER_PLNTRACK + c, DT_LIS, "TrackerEdit::ClearPlanarTrack")) return false;
  // EmptyList checks its slot once more, which costs little; the pass above is what keeps the four
  // lists from being emptied in part.
  for (int32_t c = 0; c < 4; ++c) EmptyList(TRACKER_PLNTRACK + c, "TrackerEdit::ClearPlanarTrack");
  return true;
}
bool TrackerEdit::SetPlanarMaskPoint(int32_t i, const Point& st) {
  return SetElem(TRACKER_PLNMASKPTS, i, DT_POINT, &st, sizeof st, "TrackerEdit::SetPlanarMaskPoint");
}
bool TrackerEdit::SetPlanarMaskFlags(int32_t i, int32_t flags) {
  if (flags < 0 || flags > 255) return OutOfRange("TrackerEdit::SetPlanarMaskFlags");
  // The flags fill one unsigned byte, which is why the test above stops at 255; 256 would be
  // stored as 0.
  const unsigned char c = static_cast<unsigned char>(flags);
  return SetElem(TRACKER_PLNMASKFLG, i, DT_CHAR, &c, 1, "TrackerEdit::SetPlanarMaskFlags");
}
bool TrackerEdit::InsertPlanarMask(int32_t at, int32_t n) {
  const TableRow r(db_, A_TRACKER, row_);
  // Points and flags are parallel lists, so the place has to exist in both. It is held to the
  // shorter one: with 5 points and 4 flags, at may be 0 to 4. Inserting in both at the same index
  // keeps each flag beside its point.
  if (at < 0 || n < 0 || at > std::min(r.ListCount(TRACKER_PLNMASKPTS), r.ListCount(TRACKER_PLNMASKFLG)))
    return OutOfRange("TrackerEdit::InsertPlanarMask");
  return InsertElems(TRACKER_PLNMASKPTS, at, n, "TrackerEdit::InsertPlanarMask") &&
         InsertElems(TRACKER_PLNMASKFLG, at, n, "TrackerEdit::InsertPlanarMask");
}
bool TrackerEdit::RemovePlanarMask(int32_t at, int32_t n) {
  const TableRow r(db_, A_TRACKER, row_);
  // The end of the span is held to the shorter list, so that both removals fit. With 5 points and
  // 4 flags, at = 3 and n = 2 is refused although the points alone would allow it.
  if (at < 0 || n < 0 || at + n > std::min(r.ListCount(TRACKER_PLNMASKPTS), r.ListCount(TRACKER_PLNMASKFLG)))
    return OutOfRange("TrackerEdit::RemovePlanarMask");
  return RemoveElems(TRACKER_PLNMASKPTS, at, n, "TrackerEdit::RemovePlanarMask") &&
         RemoveElems(TRACKER_PLNMASKFLG, at, n, "TrackerEdit::RemovePlanarMask");
}

// ---- a tracker's lists made new

bool TrackerEdit::ListKind(int32_t attr, int32_t& type, int32_t& len) {
  // Tells which element type and length belong to a list slot. Both outputs are reset first, and a
  // type that is still DT_NUL at the end means that attr is no list slot known here; the result
  // says the same as a bool.
  type = DT_NUL;
  len = 0;
  switch (attr) {
    case TRACKER_ENA:
    case TRACKER_HASOFF:
    case TRACKER_HANDANIM: type = DT_ENAKEY, len = 4; break;
    case TRACKER_KEY: type = DT_TRKKEY, len = sizeof(TrackerKey); break;
    case TRACKER_HIST: type = DT_TRKHIST, len = sizeof(TrackerHist); break;
    case TRACKER_INDPATH: type = DT_INDIVKEY, len = sizeof(IndividKey); break;
    case TRACKER_SIZE:
    case TRACKER_XSRCH:
    case TRACKER_WEIGHT:
    case TRACKER_OFFSET:
    case TRACKER_XHAIR:
    case TRACKER_XHAIR + 1: type = DT_GENKEY, len = sizeof(GenKey); break;
    case TRACKER_PLNMASKPTS: type = DT_POINT, len = sizeof(Point); break;
    case TRACKER_PLNMASKFLG: type = DT_CHAR, len = 1; break;
    default:
      // These slots come in numbered families and are tested by range, each with its upper end
      // left out: eight slots from TRACKER_PLNKEY, three from TRACKER_ILLUM and, below, four from
      // TRACKER_PLNTRACK.
      if ((attr >= TRACKER_PLNKEY && attr < TRACKER_PLNKEY + 8) || (attr >= TRACKER_ILLUM && attr < TRACKER_ILLUM + 3))
        type = DT_GENKEY, len = sizeof(GenKey);
      else if (attr >= TRACKER_PLNTRACK && attr < TRACKER_PLNTRACK + 4)
        type = DT_VEC, len = sizeof(Vector);
      break;
  }
  return type != DT_NUL;
}
bool TrackerEdit::NewListOf(int32_t attr, int32_t type, const void* dflt, int32_t len, const char* writer) {
  int32_t want = DT_NUL, bytes = 0;
  // The request is compared with what ListKind says of the slot, in type and in length. A caller
  // can therefore pass any attribute number, and a list of the wrong kind is not made.
  if (!ListKind(attr, want, bytes) || want != type || bytes != len) return OutOfRange(writer);
  const RowRead r(db_, A_TRACKER, row_);
  // Looser than the other setters: whatever the slot holds is replaced by the new list, unless it
  // is a table. For a table or a missing row Writable is sure to fail, and it raises the error.
  if ((!r.Valid() || r.Type(attr) == DT_NOD) && !Writable(attr, DT_LIS, writer)) return false;
  db_.MakeList(type, dflt, len, A_TRACKER, row_, attr);
  return true;
}
bool TrackerEdit::NewChannel(int32_t attr, const GenKey& dflt) {
  if (!std::isfinite(dflt.val[0]) || !std::isfinite(dflt.val[1]) || !std::isfinite(dflt.val[2]))
    return OutOfRange("TrackerEdit::NewChannel");
  // attr needs no test of its own here, since NewListOf refuses a slot whose elements are not
  // GenKeys. The same goes for the enable lists below with DT_ENAKEY.
  return NewListOf(attr, DT_GENKEY, &dflt, sizeof dflt, "TrackerEdit::NewChannel");
}
bool TrackerEdit::NewEnableKeys(int32_t attr, int32_t dflt) {
  return NewListOf(attr, DT_ENAKEY, &dflt, sizeof dflt, "TrackerEdit::NewEnableKeys");
}
bool TrackerEdit::NewKeys(const TrackerKey& dflt) {
  return NewListOf(TRACKER_KEY, DT_TRKKEY, &dflt, sizeof dflt, "TrackerEdit::NewKeys");
}
bool TrackerEdit::NewHistory(const TrackerHist& dflt) {
  return NewListOf(TRACKER_HIST, DT_TRKHIST, &dflt, sizeof dflt, "TrackerEdit::NewHistory");
}
bool TrackerEdit::NewPath(const IndividKey& dflt) {
  return NewListOf(TRACKER_INDPATH, DT_INDIVKEY, &dflt, sizeof dflt, "TrackerEdit::NewPath");
}
bool TrackerEdit::NewPlanarTrack(int32_t c, const Vector& dflt) {
  // Corners are numbered 0 to 3 and name the slots from TRACKER_PLNTRACK on; dflt becomes the
  // default element of that corner's new, empty list.
  if (c < 0 || c > 3) return OutOfRange("TrackerEdit::NewPlanarTrack");
  return NewListOf(TRACKER_PLNTRACK + c, DT_VEC, &dflt, sizeof dflt, "TrackerEdit::NewPlanarTrack");
}
bool TrackerEdit::NewPlanarMask(const Point& p, int32_t flags) {
  const char* writer = "TrackerEdit::NewPlanarMask";
  if (flags < 0 || flags > 255) return OutOfRange(writer);
  const RowRead r(db_, A_TRACKER, row_);
  // NewListOf looks only at its own slot. Without this first pass, a table in the flag slot would
  // be found after the points had already been replaced.
  for (int32_t a : {TRACKER_PLNMASKPTS, TRACKER_PLNMASKFLG})
    if ((!r.Valid() || r.Type(a) == DT_NOD) && !Writable(a, DT_LIS, writer)) return false;
  const char c = static_cast<char>(flags);
  return NewListOf(TRACKER_PLNMASKPTS, DT_POINT, &p, sizeof p, writer) &&
         NewListOf(TRACKER_PLNMASKFLG, DT_CHAR, &c, 1, writer);
}
bool TrackerEdit::SetPlanarTrack(int32_t c, int32_t n, const Vector& v) {
  const char* writer = "TrackerEdit::SetPlanarTrack";
  if (c < 0 || c > 3) return OutOfRange(writer);
  const TableRow r(db_, A_TRACKER, row_);
  // A missing row skips these tests, so that SetElem raises the missing-row error in place of a
  // misleading range error. Otherwise the corner's list has to be there, and n may be at most its
  // count, which appends.
  if (r.Valid() && (r.List(TRACKER_PLNTRACK + c, DT_VEC, sizeof v) == nullptr || n > r.ListCount(TRACKER_PLNTRACK + c)))
    return OutOfRange(writer);
  return SetElem(TRACKER_PLNTRACK + c, n, DT_VEC, &v, sizeof v, writer);
}
bool TrackerEdit::SetChannelKey(int32_t attr, int32_t i, const GenKey& k) {
  const char* writer = "TrackerEdit::SetChannelKey";
  int32_t type = DT_NUL, len = 0;
  // ListKind accepts several kinds of list, so its type is compared as well: this call writes
  // GenKeys and is kept to the slots that hold them.
  if (!ListKind(attr, type, len) || type != DT_GENKEY) return OutOfRange(writer);
  if (!std::isfinite(k.val[0]) || !std::isfinite(k.val[1]) || !std::isfinite(k.val[2])) return OutOfRange(writer);
  const TableRow r(db_, A_TRACKER, row_);
  // As for the planar corners, a missing row is left for SetElem to report. i equal to the count
  // appends a key; a larger one is refused, so no default keys appear in between.
  if (r.Valid() && (r.List(attr, DT_GENKEY, sizeof k) == nullptr || i > r.ListCount(attr))) return OutOfRange(writer);
  return SetElem(attr, i, DT_GENKEY, &k, sizeof k, writer);
}
bool TrackerEdit::RemoveChannelKeys(int32_t attr, int32_t at, int32_t n) {
  int32_t type = DT_NUL, len = 0;
  // RemoveElems would cut any list it is given. The type test keeps this call to the key channels,
  // and RemoveEnableKeys makes the matching test for DT_ENAKEY.
  if (!ListKind(attr, type, len) || type != DT_GENKEY) return OutOfRange("TrackerEdit::RemoveChannelKeys");
  return RemoveElems(attr, at, n, "TrackerEdit::RemoveChannelKeys");
}
bool TrackerEdit::RemoveEnableKeys(int32_t attr, int32_t at, int32_t n) {
  int32_t type = DT_NUL, len = 0;
  if (!ListKind(attr, type, len) || type != DT_ENAKEY) return OutOfRange("TrackerEdit::RemoveEnableKeys");
  return RemoveElems(attr, at, n, "TrackerEdit::RemoveEnableKeys");
}
bool TrackerEdit::KeepForUndo() {
  // A missing row: the writers' internal error.
  if (!RowRead(db_, A_TRACKER, row_).Valid()) return Writable(TRACKER_NAME, DT_STR, "TrackerEdit::KeepForUndo");
  // Puts a copy of the row in its own place. The row as it was leaves the tree and is what an undo
  // puts back, so edits made to the copy are undone with it. A pointer into the old row no longer
  // reaches the live one after this call.
  db_.PutNode(db_.GetNode(A_TRACKER, row_)->Clone(), A_TRACKER, row_);
  return true;
}
bool TrackerEdit::CopyFrom(int32_t from) {
  const char* writer = "TrackerEdit::CopyFrom";
  // The error for a missing source is raised through a temporary edit of row from, because
  // Writable looks at the row of the edit object it is called on.
  if (!RowRead(db_, A_TRACKER, from).Valid()) return TrackerEdit(db_, from).Writable(TRACKER_NAME, DT_STR, writer);
  // The target is an existing row or the one just past the end, which adds a tracker: with 12
  // rows, row_ may be 0 to 12. The clone is put in as it is, so slots such as TRACKER_RUID are not
  // given new values here.
  if (row_ != TableRows(db_, A_TRACKER) && !RowRead(db_, A_TRACKER, row_).Valid()) return OutOfRange(writer);
  db_.PutNode(db_.GetNode(A_TRACKER, from)->Clone(), A_TRACKER, row_);
  return true;
}
bool TrackerEdit::NewUserAttrs() {
  if (!Writable(TRACKER_UATTR, DT_NOD, "TrackerEdit::NewUserAttrs")) return false;
  db_.MakeNode(A_TRACKER, row_, TRACKER_UATTR);
  return true;
}
bool RowEdit::SetListElem(int32_t attr, int32_t i, int32_t type, const void* v, int32_t len, const void* dflt,
                          const char* writer) {
  if (!Writable(attr, DT_LIS, writer)) return false;
  // Unlike SetElem, this helper makes a missing list. The index is held to the count, so elements
  // are overwritten or appended without gaps; where there is no list the count is taken as 0 and
  // only i = 0 passes.
  const bool have = db_.GetSafeType(table_, row_, attr) == DT_LIS;
  if (i < 0 || i > (have ? db_.GetCount(table_, row_, attr) : 0)) return OutOfRange(writer);
  // dflt is used only when the list is made here; a list that is already there keeps its own
  // default element. The range was tested first, so a refused index does not leave an empty list
  // behind.
  if (!have) db_.MakeList(type, dflt, len, table_, row_, attr);
  db_.SetValue(type, v, len, table_, row_, attr, i);
  return true;
}

bool RowEdit::InsertElems(int32_t attr, int32_t at, int32_t n, const char* writer) {
  if (!Writable(attr, DT_LIS, writer)) return false;
  if (at < 0 || n < 0 || at > db_.GetSafeCount(table_, row_, attr)) return OutOfRange(writer);
  // Inserting needs a list, because nothing in this call says what type and default a new one
  // should have. An insertion of 0 elements at 0 passes even on an empty slot and changes nothing.
  if (n > 0 && db_.GetSafeType(table_, row_, attr) != DT_LIS) return OutOfRange(writer);
  if (n > 0) db_.InsertItems(n, table_, row_, attr, at);
  return true;
}

bool RowEdit::RemoveElems(int32_t attr, int32_t at, int32_t n, const char* writer) {
  if (!Writable(attr, DT_LIS, writer)) return false;
  // The span has to lie wholly inside the list: with 5 elements, at = 3 and n = 2 passes and n = 3
  // is refused. Callers that want the span cut to the list do that before the call.
  if (at < 0 || n < 0 || at + n > db_.GetSafeCount(table_, row_, attr)) return OutOfRange(writer);
  if (n > 0) db_.DeleteItems(n, table_, row_, attr, at);
  return true;
}

bool RowEdit::PutList(int32_t attr, ListHdr* list, int32_t type, const char* writer) {
  // The list belongs to this function from the call on, whatever the result, so a refused one is
  // deleted and the caller must not use it again. A null list is refused as well; the callers that
  // allow null handle it themselves.
  if (!list || list->Elem_Type() != type) {
    delete list;
    return OutOfRange(writer);
  }
  // Owned until the row takes it: the refusal's internal error may not return.
  std::unique_ptr<ListHdr> owned(list);
  if (!Writable(attr, DT_LIS, writer)) return false;
  db_.PutNode(owned.release(), table_, row_, attr);
  return true;
}

ListHdr* RowEdit::ListOf(int32_t attr, int32_t type, int32_t len, const char* writer) {
  // Gives a pointer to the live list in the tree, or null after the error has been raised. Callers
  // write through it at once and do not keep it, since a replaced list no longer belongs to the
  // row.
  NodeHdr* n = ChildOf(RowToWrite(db_, table_, row_), attr);
  if (n && n->Type() == DT_LIS) {
    ListHdr* l = static_cast<ListHdr*>(n);
    // Type and length both have to match, because PutElem copies as many bytes as the list's own
    // element has, without knowing the size of the caller's value.
    if (l->Elem_Type() == type && l->Elem_Len() == len) return l;
  }
  // The row missing or another type: Writable's internal error; else out of range.
  if (Writable(attr, DT_LIS, writer)) OutOfRange(writer);
  return nullptr;
}

bool RowEdit::PutDatum(int32_t attr, int32_t type, const void* v, int32_t len, const char* writer) {
  // The row is found once and the usual case is settled with it. Writable, which finds the row
  // again, is called only when the write cannot go ahead, to raise the fitting error.
  NodeTab* row = RowToWrite(db_, table_, row_);
  const NodeHdr* held = ChildOf(row, attr);
  if (!row || (held && held->Type() != type)) return Writable(attr, type, writer);  // its internal error
  // INT32_MAX is refused because NTabChgUndo reserves attr + 1 slots and that sum would overflow.
  // A number past the row's end is allowed and grows the row.
  if (attr < 0 || attr == INT32_MAX) return OutOfRange(writer);
  // The change and its undo record, as the path call makes them.
  db_.PutUndo(new NTabChgUndo(row, attr, new Datum(type, v, len)));
  return true;
}

bool RowEdit::PutElem(ListHdr* list, int32_t i, const void* v, const char* writer) {
  // ListChgUndo reserves i + 1 elements, so INT32_MAX would overflow here too. The count is not
  // tested: an index past the end grows the list, and a caller that wants only existing elements
  // has to test first, as SetVertex does.
  if (i < 0 || i == INT32_MAX) return OutOfRange(writer);
  // The change and its undo record, as the path call makes them.
  db_.PutUndo(new ListChgUndo(list, i, v));
  return true;
}

bool ShotEdit::NewSplineList() {
  if (!Writable(SHOT_SPLINES, DT_LIS, "ShotEdit::NewSplineList")) return false;
  const int32_t none = -1;
  // The default element is -1, which InsertSpline and SetSplineAt would refuse, so an entry that
  // was never written can be told from a real spline number.
  db_.MakeList(DT_INT, &none, 4, A_SHOT, row_, SHOT_SPLINES);
  return true;
}

bool ShotEdit::AppendSpline(int32_t spline) {
  // Without a list the count is taken as 0; InsertSpline then makes the list and puts the spline
  // at 0.
  const int32_t n = db_.GetSafeType(A_SHOT, row_, SHOT_SPLINES) == DT_LIS ? db_.GetCount(A_SHOT, row_, SHOT_SPLINES) : 0;
  return InsertSpline(n, spline);
}

bool ShotEdit::InsertSpline(int32_t at, int32_t spline) {
  const char* writer = "ShotEdit::InsertSpline";
  if (spline < 0) return OutOfRange(writer);
  if (!Writable(SHOT_SPLINES, DT_LIS, writer)) return false;
  // The list is made before the range test, so that GetCount has one to count. In a list just made
  // only at = 0 passes.
  if (db_.GetSafeType(A_SHOT, row_, SHOT_SPLINES) != DT_LIS && !NewSplineList()) return false;
  const int32_t n = db_.GetCount(A_SHOT, row_, SHOT_SPLINES);
  if (at < 0 || at > n) return OutOfRange(writer);
  // Moved up one by one, so the list grows as one more element at its end.
  for (int32_t k = n; k > at; --k) db_.SetInt(db_.GetInt(A_SHOT, row_, SHOT_SPLINES, k - 1), A_SHOT, row_, SHOT_SPLINES, k);
  // With 7, 8, 9 held and at = 1, the loop leaves 7, 8, 8, 9 and this write replaces the first 8.
  // The loop runs from the end down because going up would copy one entry over all those behind
  // it.
  db_.SetInt(spline, A_SHOT, row_, SHOT_SPLINES, at);
  return true;
}

bool ShotEdit::SetSplineAt(int32_t i, int32_t spline) {
  const char* writer = "ShotEdit::SetSplineAt";
  // Changes existing entries only: an i equal to the count, which SetListElem would take as an
  // append, is refused here. The default passed below goes unused when the list is there.
  if (spline < 0 || i < 0 || i >= db_.GetSafeCount(A_SHOT, row_, SHOT_SPLINES)) return OutOfRange(writer);
  const int32_t none = -1;
  return SetListElem(SHOT_SPLINES, i, DT_INT, &spline, 4, &none, writer);
}

bool ShotEdit::RemoveSplineAt(int32_t i) {
  const char* writer = "ShotEdit::RemoveSplineAt";
  if (i < 0 || i >= db_.GetSafeCount(A_SHOT, row_, SHOT_SPLINES)) return OutOfRange(writer);
  return RemoveElems(SHOT_SPLINES, i, 1, writer);
}

bool ShotEdit::SetSplineList(ListHdr* list) {
  const char* writer = "ShotEdit::SetSplineList";
  // Null is a request to empty the slot. PutList treats null as an error, so that case is written
  // out below with a check of its own.
  if (list) return PutList(SHOT_SPLINES, list, DT_INT, writer);
  if (!Writable(SHOT_SPLINES, DT_LIS, writer)) return false;
  db_.PutNode(nullptr, A_SHOT, row_, SHOT_SPLINES);
  return true;
}

bool ShotEdit::NewSkipList() {
  // Replaces whatever the slot holds: the repair of a damaged one too.
  if (!Writable(SHOT_SKIPFRAME, db_.GetSafeType(A_SHOT, row_, SHOT_SKIPFRAME), "ShotEdit::NewSkipList")) return false;
  // Writable was asked for the type that the slot already holds, so its type test could not fail
  // and only a missing row has been refused.
  const char none = 0;
  db_.MakeList(DT_CHAR, &none, 1, A_SHOT, row_, SHOT_SKIPFRAME);
  return true;
}

bool ShotEdit::SetSkipped(int32_t frame, bool skipped) {
  const char* writer = "ShotEdit::SetSkipped";
  if (frame < 0) return OutOfRange(writer);
  if (!Writable(SHOT_SKIPFRAME, DT_LIS, writer)) return false;
  // The slot is empty or holds a list by now, which is what makes the cast below valid. The length
  // of the elements is then looked at, since a flag takes one byte; a list of longer elements is
  // replaced, and its contents are lost.
  const NodeHdr* held = RowRead(db_, A_SHOT, row_).Attr(SHOT_SKIPFRAME);
  if (!held || static_cast<const ListHdr*>(held)->Elem_Len() != 1) NewSkipList();  // no list of flags
  const char v = skipped ? 1 : 0;
  // A frame past the end grows the list with its default of 0, so the frames in between count as
  // not skipped.
  db_.SetValue(DT_CHAR, &v, 1, A_SHOT, row_, SHOT_SKIPFRAME, frame);
  return true;
}

bool ShotEdit::TruncateSkips(int32_t frame) {
  const char* writer = "ShotEdit::TruncateSkips";
  if (frame < 0) return OutOfRange(writer);
  const int32_t n = db_.GetSafeType(A_SHOT, row_, SHOT_SKIPFRAME) == DT_LIS ? db_.GetCount(A_SHOT, row_, SHOT_SKIPFRAME) : 0;
  // Removes the flags from frame on. With 10 flags and frame = 4, six go at 4. With 3 flags and
  // frame = 7, the place is cut back to 3 and the number to 0, so nothing is removed and
  // RemoveElems does not refuse the span.
  return RemoveElems(SHOT_SKIPFRAME, std::min(frame, n), std::max(0, n - frame), writer);
}

bool ShotEdit::SetRuid(int64_t ruid) {
  if (!Writable(SHOT_RUID, DT_LONGID, "ShotEdit::SetRuid")) return false;
  db_.SetLongId(ruid, A_SHOT, row_, SHOT_RUID);
  return true;
}
bool ShotEdit::SetAspect(double aspect) {
  return SetMeasure(SHOT_ASPECT, aspect, AspectRefusal(aspect), "ShotEdit::SetAspect");
}
bool ShotEdit::SetVrMode(int32_t mode) {
  if (mode < 0 || mode > 3) return OutOfRange("ShotEdit::SetVrMode");
  return SetWhole(SHOT_360VR, mode, "ShotEdit::SetVrMode");
}

bool ShotEdit::NewAvgVelList() {
  if (!Writable(SHOT_AVGVEL, DT_LIS, "ShotEdit::NewAvgVelList")) return false;
  const Point still;
  db_.MakeList(DT_POINT, &still, static_cast<int32_t>(sizeof still), A_SHOT, row_, SHOT_AVGVEL);
  return true;
}
bool ShotEdit::SetAvgVel(int32_t frame, const Point& v) {
  const char* writer = "ShotEdit::SetAvgVel";
  if (frame < 0) return OutOfRange(writer);
  const Point still;
  // ListSlot checks the slot and makes the list where there is none, so the first velocity needs
  // no call of NewAvgVelList before it. Frames passed over on the way get the default Point.
  if (!ListSlot(SHOT_AVGVEL, DT_POINT, &still, static_cast<int32_t>(sizeof still), writer)) return false;
  db_.SetValue(DT_POINT, &v, static_cast<int32_t>(sizeof v), A_SHOT, row_, SHOT_AVGVEL, frame);
  return true;
}

bool ShotEdit::SetSurvey(bool on) { return SetFlag(SHOT_SURVEY, on, "ShotEdit::SetSurvey"); }
bool ShotEdit::SetKeepAlpha(bool on) { return SetFlag(SHOT_KEEPALPHA, on, "ShotEdit::SetKeepAlpha"); }
bool ShotEdit::SetPreApply(bool on) { return SetFlag(SHOT_PREAPPLY, on, "ShotEdit::SetPreApply"); }
bool ShotEdit::SetGreenScreen(bool on) { return SetFlag(SHOT_SCNENA, on, "ShotEdit::SetGreenScreen"); }
bool ShotEdit::SetStereoEye(int32_t eye) {
  // The upper limit is tested here and the lower one in SetAtLeast, which together allow 0 to 2.
  // SetStereoMode, SetSync and SetPreLensType split their ranges the same way.
  if (eye > 2) return OutOfRange("ShotEdit::SetStereoEye");
  return SetAtLeast(SHOT_STEREO, eye, 0, "ShotEdit::SetStereoEye");
}
bool ShotEdit::SetStereoMode(int32_t k, int32_t mode) {
  // Six mode slots follow each other from SHOT_STMODE0. k is tested at both ends because it
  // becomes part of the slot number, while the mode's lower limit is left to SetAtLeast.
  if (k < 0 || k > 5 || mode > 3) return OutOfRange("ShotEdit::SetStereoMode");
  return SetAtLeast(SHOT_STMODE0 + k, mode, 0, "ShotEdit::SetStereoMode");
}
bool ShotEdit::SetSync(int32_t mode) {
  if (mode > 2) return OutOfRange("ShotEdit::SetSync");
  return SetAtLeast(SHOT_SYNC, mode, 0, "ShotEdit::SetSync");
}
bool ShotEdit::SetAlphaLevels(int32_t levels) { return SetAtLeast(SHOT_ALFLEV, levels, 0, "ShotEdit::SetAlphaLevels"); }
// The floor is 1: a step of 0, which would stay on the same frame, is refused.
bool ShotEdit::SetFrameStep(int32_t step) { return SetAtLeast(SHOT_FRAMESTEP, step, 1, "ShotEdit::SetFrameStep"); }
bool ShotEdit::SetQueueLength(int32_t frames) { return SetAtLeast(SHOT_QLEN, frames, 0, "ShotEdit::SetQueueLength"); }
bool ShotEdit::SetImageSize(int32_t width, int32_t height) {
  const char* writer = "ShotEdit::SetImageSize";
  if (width < 0 || height < 0) return OutOfRange(writer);
  // Only the height slot is checked ahead. SetWhole checks the width slot itself before it writes,
  // so by the time the width goes in both slots are known to be good, and the size cannot be
  // changed by half.
  return Writable(SHOT_IMGHEIGHT, DT_INT, writer) && SetWhole(SHOT_IMGWIDTH, width, writer) &&
         SetWhole(SHOT_IMGHEIGHT, height, writer);
}
bool ShotEdit::SetHiRez(int32_t code) { return SetWhole(SHOT_HIREZ, code, "ShotEdit::SetHiRez"); }
bool ShotEdit::SetSuperviseFilter(int32_t code) { return SetWhole(SHOT_SUPVFILT, code, "ShotEdit::SetSuperviseFilter"); }
bool ShotEdit::SetHandheld(int32_t mode) { return SetWhole(SHOT_HANDHELD, mode, "ShotEdit::SetHandheld"); }
bool ShotEdit::SetCornerBlips(int32_t mode) { return SetWhole(SHOT_CORNERS, mode, "ShotEdit::SetCornerBlips"); }
bool ShotEdit::SetSourceDepth(int32_t code) { return SetWhole(SHOT_16BITSRC, code, "ShotEdit::SetSourceDepth"); }
bool ShotEdit::SetOutputDepth(int32_t code) { return SetWhole(SHOT_16BITOUT, code, "ShotEdit::SetOutputDepth"); }
bool ShotEdit::SetMatchFrameNumbers(int32_t mode) {
  return SetWhole(SHOT_MATCHFNO, mode, "ShotEdit::SetMatchFrameNumbers");
}
bool ShotEdit::SetLightInvariant(int32_t mode) { return SetWhole(SHOT_LIMATCH, mode, "ShotEdit::SetLightInvariant"); }
bool ShotEdit::SetRenderReady(int32_t state) { return SetWhole(SHOT_RENDER_READY, state, "ShotEdit::SetRenderReady"); }
bool ShotEdit::SetGeoHChannel(int32_t mode) { return SetWhole(SHOT_GEOHCHAN, mode, "ShotEdit::SetGeoHChannel"); }
bool ShotEdit::SetAlphaPolarity(int32_t polarity) {
  // -1 is allowed here as a value of its own, beside 0 and the positive numbers.
  return SetAtLeast(SHOT_SETTING116, polarity, -1, "ShotEdit::SetAlphaPolarity");
}

bool ShotEdit::SetFinite(int32_t attr, double v, const char* writer) {
  if (!std::isfinite(v)) return OutOfRange(writer);
  return SetReal(attr, v, writer);
}
bool ShotEdit::SetBiasTime(double t) { return SetFinite(SHOT_BIASTIME, t, "ShotEdit::SetBiasTime"); }
bool ShotEdit::SetRangeAdjust(double v) { return SetFinite(SHOT_RANGEADJ, v, "ShotEdit::SetRangeAdjust"); }
bool ShotEdit::SetShutter(double angle, double phase) {
  const char* writer = "ShotEdit::SetShutter";
  if (!std::isfinite(angle) || !std::isfinite(phase)) return OutOfRange(writer);
  // The phase slot is checked first and the angle slot within its own write, so a refusal of
  // either comes before anything is stored.
  return Writable(SHOT_SHUTTERPHASE, DT_DBL, writer) && SetReal(SHOT_SHUTTERANGLE, angle, writer) &&
         SetReal(SHOT_SHUTTERPHASE, phase, writer);
}
bool ShotEdit::SetPadding(int32_t side, double v) {
  // The four sides are consecutive slots from SHOT_PREPADL, so side has to be 0 to 3 before it is
  // added.
  if (side < 0 || side > 3) return OutOfRange("ShotEdit::SetPadding");
  return SetFinite(SHOT_PREPADL + side, v, "ShotEdit::SetPadding");
}
bool ShotEdit::SetGreenScreenColor(double hue, double luma, double chroma) {
  const char* writer = "ShotEdit::SetGreenScreenColor";
  if (!std::isfinite(hue) || !std::isfinite(luma) || !std::isfinite(chroma)) return OutOfRange(writer);
  // Luma and chroma are checked ahead, and the hue slot is checked by the first SetReal before it
  // writes. Nothing is stored unless all three slots are good; putting the hue write first without
  // these checks could leave a mixed colour.
  return Writable(SHOT_SCNLUMA, DT_DBL, writer) && Writable(SHOT_SCNCHROMA, DT_DBL, writer) &&
         SetReal(SHOT_SCNHUE, hue, writer) && SetReal(SHOT_SCNLUMA, luma, writer) &&
         SetReal(SHOT_SCNCHROMA, chroma, writer);
}
bool ShotEdit::SetGreenScreenHueTolerance(double v) {
  return SetFinite(SHOT_SCNHUETOL, v, "ShotEdit::SetGreenScreenHueTolerance");
}
bool ShotEdit::SetGreenScreenRadius(double v) { return SetFinite(SHOT_SCNRAD, v, "ShotEdit::SetGreenScreenRadius"); }
bool ShotEdit::SetGreenScreenCoverage(double v) {
  return SetFinite(SHOT_SCNCOV, v, "ShotEdit::SetGreenScreenCoverage");
}
bool ShotEdit::SetNnModel(const char* name) { return SetText(SHOT_NNMODEL, name, "ShotEdit::SetNnModel"); }
bool ShotEdit::SetNnTiles(int32_t width, int32_t height, int32_t batch) {
  const char* writer = "ShotEdit::SetNnTiles";
  // The same order as for the image size: the two later slots are checked first and the first one
  // within its own write. The numbers have no range test here, so zero or negative tile sizes are
  // stored as given.
  return Writable(SHOT_NNTILEH, DT_INT, writer) && Writable(SHOT_NNTILEBATCH, DT_INT, writer) &&
         SetWhole(SHOT_NNTILEW, width, writer) && SetWhole(SHOT_NNTILEH, height, writer) &&
         SetWhole(SHOT_NNTILEBATCH, batch, writer);
}
bool ShotEdit::SetNnMinAmplitude(double v) { return SetFinite(SHOT_NNMINAMP, v, "ShotEdit::SetNnMinAmplitude"); }
bool ShotEdit::SetNnSetting(double v) { return SetFinite(SHOT_NNSETTING, v, "ShotEdit::SetNnSetting"); }
bool ShotEdit::SetNnDensity(double v) { return SetFinite(SHOT_NNDENSITY, v, "ShotEdit::SetNnDensity"); }
bool ShotEdit::SetTexts(const int32_t (&attrs)[3], const char* const (&texts)[3], const char* writer) {
  // The first loop tests all three texts and slots, and only then does the second write. A null
  // third text therefore leaves the first two slots as they were.
  for (int k = 0; k < 3; ++k) {
    if (!texts[k]) return OutOfRange(writer);
    if (!Writable(attrs[k], DT_STR, writer)) return false;
  }
  for (int k = 0; k < 3; ++k) db_.SetString(texts[k], A_SHOT, row_, attrs[k]);
  return true;
}
bool ShotEdit::SetRenderFiles(const char* file, const char* compression, const char* settings) {
  // The positions have to match between the two lists: texts[k] goes into attrs[k].
  // SetPreviewFiles uses the same order with its own three slots.
  return SetTexts({SHOT_RENDER_FILE, SHOT_RENDER_COMPR, SHOT_RENDER_SET}, {file, compression, settings},
                  "ShotEdit::SetRenderFiles");
}
bool ShotEdit::SetPreviewFiles(const char* file, const char* compression, const char* settings) {
  return SetTexts({SHOT_PREVIEW_FILE, SHOT_PREVIEW_COMPR, SHOT_PREVIEW_SET}, {file, compression, settings},
                  "ShotEdit::SetPreviewFiles");
}

bool ShotEdit::NewGyroPaths() {
  const char* writer = "ShotEdit::NewGyroPaths";
  // The two path slots are checked before either list is made, since making a list discards the
  // path that was there.
  if (!Writable(SHOT_GYRO_ACT, DT_LIS, writer) || !Writable(SHOT_GYRO_REF, DT_LIS, writer)) return false;
  const Vector zero;
  for (int32_t attr : {SHOT_GYRO_ACT, SHOT_GYRO_REF})
    db_.MakeList(DT_VEC, &zero, static_cast<int32_t>(sizeof zero), A_SHOT, row_, attr);
  return true;
}
bool ShotEdit::SetGyroPath(int32_t k, ListHdr* list) {
  if (k != 0 && k != 1) {
    // The caller has given the list up, and PutList, which frees a refused list, is not reached on
    // this way out. So it is deleted here.
    delete list;
    return OutOfRange("ShotEdit::SetGyroPath");
  }
  return PutList(SHOT_GYRO_ACT + k, list, DT_VEC, "ShotEdit::SetGyroPath");
}
bool ShotEdit::ClearGyroPath(int32_t k) {
  const char* writer = "ShotEdit::ClearGyroPath";
  if (k != 0 && k != 1) return OutOfRange(writer);
  // The count for path k is read and given as the whole span, so an empty path is a removal of 0
  // elements and succeeds. The list itself stays for later writes.
  return RemoveElems(SHOT_GYRO_ACT + k, 0, ShotRow(db_, row_).GyroPathCount(k), writer);
}
bool ShotEdit::SetPreLensType(int32_t type) {
  // Together with the floor of 1 in SetAtLeast this allows the types 1 to 12; 0 is refused.
  if (type > 12) return OutOfRange("ShotEdit::SetPreLensType");
  return SetAtLeast(SHOT_PRELENSTYPE, type, 1, "ShotEdit::SetPreLensType");
}
bool ShotEdit::SetPreSubsample(int32_t code) { return SetWhole(SHOT_PRESUB, code, "ShotEdit::SetPreSubsample"); }
bool ShotEdit::SetPreChannel(int32_t code) { return SetWhole(SHOT_PRECHAN, code, "ShotEdit::SetPreChannel"); }
bool ShotEdit::SetPreInvert(int32_t code) { return SetWhole(SHOT_PREINVERT, code, "ShotEdit::SetPreInvert"); }
bool ShotEdit::SetPreInterpolation(int32_t code) {
  return SetWhole(SHOT_PREINTERP, code, "ShotEdit::SetPreInterpolation");
}
bool ShotEdit::SetPreMirror(int32_t code) { return SetWhole(SHOT_PREMIRROR, code, "ShotEdit::SetPreMirror"); }

// One walk to the row: the per-frame writers are no slower than the path
// calls they replace.
bool ShotEdit::TableSlot(int32_t attr, const char* writer) {
  const RowRead r(db_, A_SHOT, row_);
  const int32_t held = r.Type(attr);
  if (!r.Valid() || (held != DT_NOD && held != DT_NUL)) return Writable(attr, DT_NOD, writer);  // the internal error
  // Makes the table on first use, so a setter that comes through here needs no separate call to
  // create it. A table that is there is left with its contents.
  if (held == DT_NUL) db_.MakeNode(A_SHOT, row_, attr);
  return true;
}
bool ShotEdit::ListSlot(int32_t attr, int32_t type, const void* dflt, int32_t len, const char* writer) {
  const RowRead r(db_, A_SHOT, row_);
  const int32_t held = r.Type(attr);
  if (!r.Valid() || (held != DT_LIS && held != DT_NUL)) return Writable(attr, DT_LIS, writer);  // the internal error
  // type, dflt and len matter only when the list is made here. A list already in the slot is
  // accepted without a look at its elements, so a caller has to name the same type and length for
  // a slot each time.
  if (held == DT_NUL) db_.MakeList(type, dflt, len, A_SHOT, row_, attr);
  return true;
}
bool ShotEdit::NewBlipParms() {
  // Replaces whatever the slot holds: the repair of a damaged one too.
  if (!Writable(SHOT_BLIPAR, db_.GetSafeType(A_SHOT, row_, SHOT_BLIPAR), "ShotEdit::NewBlipParms")) return false;
  db_.MakeNode(A_SHOT, row_, SHOT_BLIPAR);
  return true;
}
bool ShotEdit::SetBlipParm(int32_t e, int32_t v) {
  if (e < 0) return OutOfRange("ShotEdit::SetBlipParm");
  if (!TableSlot(SHOT_BLIPAR, "ShotEdit::SetBlipParm")) return false;
  db_.SetInt(v, A_SHOT, row_, SHOT_BLIPAR, e);
  return true;
}
bool ShotEdit::SetBlipParm(int32_t e, double v) {
  // The type of v picks the overload and with it the type stored: SetBlipParm(2, 5) writes an int,
  // SetBlipParm(2, 5.0) a double. Callers have to pass the type that a parameter's readers expect.
  if (e < 0) return OutOfRange("ShotEdit::SetBlipParm");
  if (!TableSlot(SHOT_BLIPAR, "ShotEdit::SetBlipParm")) return false;
  db_.SetDouble(v, A_SHOT, row_, SHOT_BLIPAR, e);
  return true;
}
bool ShotEdit::NewXbIndex() {
  if (!Writable(SHOT_XBINDEX, DT_NOD, "ShotEdit::NewXbIndex")) return false;
  db_.MakeNode(A_SHOT, row_, SHOT_XBINDEX);
  return true;
}
bool ShotEdit::NewAxisLockList() {
  if (!Writable(SHOT_STAXIS_LOCK, DT_LIS, "ShotEdit::NewAxisLockList")) return false;
  const int32_t zero = 0;
  db_.MakeList(DT_INT, &zero, 4, A_SHOT, row_, SHOT_STAXIS_LOCK);
  return true;
}
bool ShotEdit::SetAxisLockWord(int32_t frame, int32_t word) {
  const char* writer = "ShotEdit::SetAxisLockWord";
  if (frame < 0) return OutOfRange(writer);
  const int32_t zero = 0;
  // The list is made on first use with a default of 0, so frames before the first one written have
  // no bit set.
  if (!ListSlot(SHOT_STAXIS_LOCK, DT_INT, &zero, 4, writer)) return false;
  db_.SetValue(DT_INT, &word, 4, A_SHOT, row_, SHOT_STAXIS_LOCK, frame);
  return true;
}
bool ShotEdit::SetXbIndex(int32_t frame, const int32_t* entries, int32_t n) {
  const char* writer = "ShotEdit::SetXbIndex";
  // The last test keeps the byte length 4 * n inside int32: 536870911 entries still fit, while one
  // more would overflow. Null entries are accepted only together with n = 0.
  if (frame < 0 || n < 0 || (!entries && n != 0) || n > INT32_MAX / 4) return OutOfRange(writer);
  if (!TableSlot(SHOT_XBINDEX, writer)) return false;
  // Each frame's slot in the table takes its whole array as one DT_INTARR value, so the arrays of
  // different frames can differ in length.
  db_.SetValue(DT_INTARR, entries, 4 * n, A_SHOT, row_, SHOT_XBINDEX, frame);
  return true;
}

bool ShotEdit::IsKeyListSlot(int32_t attr) {
  // Keeps the key calls to slots that are meant for GenKey lists; NewKeyList on a wrong number
  // would replace another list of the shot. A new key channel has to be added here, or the key
  // calls below refuse it.
  switch (attr) {
    case SHOT_PRECOLOR: case SHOT_PREHUE: case SHOT_PRELEVTRK: case SHOT_PREROICTR: case SHOT_PREDISTORT:
    case SHOT_PRESCALE: case SHOT_PREBLUR: case SHOT_GYRO_FREQ: case SHOT_GYRO_FIXMOT: case SHOT_GYRO_FIXSCL:
    case SHOT_GYRO_FIXROT: case SHOT_GYRO_FIXFOV: case SHOT_PREHIPASS: case SHOT_PRECUBIC: case SHOT_PREROISIZ:
    case SHOT_PREEXPOSE: case SHOT_PRELUMABLUR: case SHOT_PRECHROMABLUR: case SHOT_PREDENOISE:
    case SHOT_PREQUARTIC: case SHOT_PREVSCALE: case SHOT_PREECCENTRIC:
      return true;
    default:
      // The numbered channels are tested as two ranges. The first runs from SHOT_STGEOM0 through
      // the six slots at SHOT_STWEIGHT0 and leaves its end out; the second includes
      // SHOT_ADVPARM_LAST.
      return (attr >= SHOT_STGEOM0 && attr < SHOT_STWEIGHT0 + 6) || (attr >= SHOT_ADVPARM0 && attr <= SHOT_ADVPARM_LAST);
  }
}
const char* ShotEdit::KeyTypeRefusal(int32_t type) {
  return type == kSplineKey || type == kBreakKey ? nullptr : "a key's type is 0 (spline) or 1 (linear)";
}
const char* ShotEdit::CornerRefusal(int32_t flag) {
  return flag == 0 || flag == 1 ? nullptr : "a corner type is 0 (smooth) or 1 (corner)";
}
bool ShotEdit::NewKeyList(int32_t attr, const GenKey& dflt) {
  const char* writer = "ShotEdit::NewKeyList";
  // The key type of the default is tested as well, because default elements are what the list is
  // filled with when it grows.
  if (!IsKeyListSlot(attr) || KeyTypeRefusal(dflt.keytype)) return OutOfRange(writer);
  // Replaces a list of another element type too (the repair of a damaged slot).
  if (!Writable(attr, DT_LIS, writer)) return false;
  db_.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_SHOT, row_, attr);
  return true;
}
bool ShotEdit::ClearKeys(int32_t attr, const GenKey& dflt) {
  const char* writer = "ShotEdit::ClearKeys";
  if (!IsKeyListSlot(attr) || KeyTypeRefusal(dflt.keytype)) return OutOfRange(writer);
  if (!Writable(attr, DT_LIS, writer)) return false;
  // An empty slot gets a new list with dflt as its default. A list that is there is only emptied
  // and keeps its own default, so dflt has no effect in that case.
  if (db_.GetSafeType(A_SHOT, row_, attr) != DT_LIS) {
    db_.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_SHOT, row_, attr);
    return true;
  }
  const int32_t n = db_.GetCount(A_SHOT, row_, attr);
  if (n > 0) db_.DeleteItems(n, A_SHOT, row_, attr, 0);
  return true;
}
bool ShotEdit::SetKey(int32_t attr, int32_t i, const GenKey& key) {
  const char* writer = "ShotEdit::SetKey";
  if (!IsKeyListSlot(attr) || KeyTypeRefusal(key.keytype)) return OutOfRange(writer);
  if (!Writable(attr, DT_LIS, writer)) return false;
  const int32_t n = ShotRow(db_, row_).KeyCount(attr);
  // Writable passes an empty slot and a list of other elements too, so the key list itself is
  // asked for here. i may equal the count, which appends; a larger one would leave default keys in
  // the gap.
  if (!ShotRow(db_, row_).KeyList(attr) || i < 0 || i > n) return OutOfRange(writer);
  db_.SetValue(DT_GENKEY, &key, sizeof key, A_SHOT, row_, attr, i);
  return true;
}
bool ShotEdit::SetKeyList(int32_t attr, ListHdr* list) {
  const char* writer = "ShotEdit::SetKeyList";
  // The element length is tested here because PutList compares only the element type. On this way
  // out the list is still owned here and has to be deleted; a null list is no fault and empties
  // the slot further down.
  if (!IsKeyListSlot(attr) || (list && list->Elem_Len() != static_cast<int32_t>(sizeof(GenKey)))) {
    delete list;
    return OutOfRange(writer);
  }
  if (list) return PutList(attr, list, DT_GENKEY, writer);
  if (!Writable(attr, DT_LIS, writer)) return false;
  db_.PutNode(nullptr, A_SHOT, row_, attr);
  return true;
}
bool ShotEdit::CurveWritable(int32_t c, const char* writer) const {
  if (c < 0 || c >= SHOT_CURVE_CHANNELS) return OutOfRange(writer);
  // A curve is kept in two slots: a table with one key list for each point, and a list with one
  // corner flag for each point. Calls that add or remove points change both, so both have to be
  // writable.
  return Writable(SHOT_CURVE0 + c, DT_NOD, writer) && Writable(SHOT_CORNER0 + c, DT_LIS, writer);
}
bool ShotEdit::InsertCurvePoint(int32_t c, int32_t i) {
  const char* writer = "ShotEdit::InsertCurvePoint";
  if (!CurveWritable(c, writer)) return false;
  const ShotRow r(db_, row_);
  // The new point needs a place in both slots, so i is held to both counts; i equal to the two
  // appends. Slots that hold nothing yet are refused, since there is no list to insert in.
  if (!r.HasCurvePoints(c) || r.Type(SHOT_CORNER0 + c) != DT_LIS || i < 0 || i > r.CurvePointCount(c) ||
      i > r.CurveCornerCount(c))
    return OutOfRange(writer);
  // The insertion opens an empty slot for the point and MakeList below fills it with the point's
  // own empty key list. The corner list then gets an element at the same i; without it the flags
  // from i on would describe the wrong points.
  db_.InsertItems(1, A_SHOT, row_, SHOT_CURVE0 + c, i);
  const GenKey dflt{{0.0, 0.0, 0.0}, -1, kBreakKey};
  db_.MakeList(DT_GENKEY, &dflt, sizeof dflt, A_SHOT, row_, SHOT_CURVE0 + c, i);
  db_.InsertItems(1, A_SHOT, row_, SHOT_CORNER0 + c, i);
  return true;
}
bool ShotEdit::RemoveCurvePoint(int32_t c, int32_t i) {
  const char* writer = "ShotEdit::RemoveCurvePoint";
  if (!CurveWritable(c, writer)) return false;
  const ShotRow r(db_, row_);
  // The point has to be there in both slots, since the same index is removed from each. With 6
  // points and 5 flags, i = 5 is refused.
  if (i < 0 || i >= r.CurvePointCount(c) || i >= r.CurveCornerCount(c)) return OutOfRange(writer);
  db_.DeleteItems(1, A_SHOT, row_, SHOT_CURVE0 + c, i);
  db_.DeleteItems(1, A_SHOT, row_, SHOT_CORNER0 + c, i);
  return true;
}
bool ShotEdit::SetCurveKeyType(int32_t c, int32_t i, int32_t k, int32_t type) {
  const char* writer = "ShotEdit::SetCurveKeyType";
  if (c < 0 || c >= SHOT_CURVE_CHANNELS || KeyTypeRefusal(type)) return OutOfRange(writer);
  if (!Writable(SHOT_CURVE0 + c, DT_NOD, writer)) return false;
  const ShotRow r(db_, row_);
  // The point i has no test of its own: k is held against the number of keys at point i, so a
  // point without keys refuses every k.
  if (k < 0 || k >= r.CurvePointKeyCount(c, i)) return OutOfRange(writer);
  // Elements are stored whole, so the key is read, changed in one field and written back. Its
  // frame and values go back unchanged.
  GenKey g = r.CurvePointKey(c, i, k);
  g.keytype = type;
  // The path is one level deeper than for the other lists: table, row, attribute, point and key.
  db_.SetValue5(DT_GENKEY, &g, sizeof g, A_SHOT, row_, SHOT_CURVE0 + c, i, k);
  return true;
}
bool ShotEdit::NewArealMaps(int32_t attr, const void* dflt, int32_t bytes) {
  const char* writer = "ShotEdit::NewArealMaps";
  // These two slots are the only ones that hold maps. bytes becomes the element length of the
  // list, and dflt has to point at that many bytes.
  if ((attr != SHOT_AREALMAP && attr != SHOT_CROSSMAP) || !dflt || bytes <= 0) return OutOfRange(writer);
  // Replaces a list of maps of another size too (a damaged file).
  if (!Writable(attr, DT_LIS, writer)) return false;
  db_.MakeList(DT_AREALMAP, dflt, bytes, A_SHOT, row_, attr);
  return true;
}
bool ShotEdit::SetArealMap(int32_t attr, int32_t frame, const void* map, int32_t bytes) {
  const char* writer = "ShotEdit::SetArealMap";
  if ((attr != SHOT_AREALMAP && attr != SHOT_CROSSMAP) || frame < 0 || !map || bytes <= 0) return OutOfRange(writer);
  // One walk to the row: written once a frame by the blip passes.
  const ShotRow r(db_, row_);
  const int32_t held = r.Type(attr);
  if (!r.Valid() || (held != DT_LIS && held != DT_NUL)) return Writable(attr, DT_LIS, writer);  // the internal error
  // A map has to be of the size that the list was made with, because elements of one list share
  // one length. An empty slot ends here too: the list has to be made with NewArealMaps first.
  if (!r.List(attr, DT_AREALMAP, static_cast<size_t>(bytes))) return OutOfRange(writer);
  db_.SetValue(DT_AREALMAP, map, bytes, A_SHOT, row_, attr, frame);
  return true;
}
bool ShotEdit::NewUserAttrs() {
  if (!Writable(SHOT_UATTR, DT_NOD, "ShotEdit::NewUserAttrs")) return false;
  db_.MakeNode(A_SHOT, row_, SHOT_UATTR);
  return true;
}
bool ShotEdit::SetUvMapName(int32_t attr, const char* name) {
  // The attribute number comes from the caller, and SetText would write to any text slot. The test
  // keeps this call to the three slots for map files.
  if (attr != SHOT_UVMAP_FILE && attr != SHOT_UVSEQ_UNDIST_FILE && attr != SHOT_UVSEQ_REDIST_FILE)
    return OutOfRange("ShotEdit::SetUvMapName");
  return SetText(attr, name, "ShotEdit::SetUvMapName");
}
bool ShotEdit::SetText121(const char* text) { return SetText(SHOT_TEXT121, text, "ShotEdit::SetText121"); }
const char* ShotEdit::GyroModeRefusal(int32_t bits) {
  return bits >= 0 ? nullptr : "the stabiliser's mode bits are a whole number, 0 or more";
}
const char* ShotEdit::GyroOutSizeRefusal(int32_t pixels) {
  return pixels >= 0 ? nullptr : "an output size is a whole number of pixels, 0 or more";
}
const char* ShotEdit::PaddingRefusal(double v) { return std::isfinite(v) ? nullptr : "a padding is a finite number"; }

// The mesh's lists arrive ready made and belong to PutList from here on, also when it refuses
// them. The type named here has to match the list's elements, for example DT_VEC for vertices and
// DT_FACE for faces. The lists are not compared with one another in length.
bool MeshEdit::SetVertices(ListHdr* list) { return PutList(MESH_VTX, list, DT_VEC, "MeshEdit::SetVertices"); }
bool MeshEdit::SetNormals(ListHdr* list) { return PutList(MESH_NORMAL, list, DT_VEC, "MeshEdit::SetNormals"); }
bool MeshEdit::SetFaces(ListHdr* list) { return PutList(MESH_FACE, list, DT_FACE, "MeshEdit::SetFaces"); }
bool MeshEdit::SetTexCoords(ListHdr* list) { return PutList(MESH_TEXC, list, DT_POINT, "MeshEdit::SetTexCoords"); }
bool MeshEdit::SetVertexColors(ListHdr* list) {
  return PutList(MESH_VTXCOLOR, list, DT_INT, "MeshEdit::SetVertexColors");
}
bool MeshEdit::SetOriginalVertices(ListHdr* list) {
  return PutList(MESH_ORIGVTX, list, DT_INT, "MeshEdit::SetOriginalVertices");
}
bool MeshEdit::SetOriginalNormals(ListHdr* list) {
  return PutList(MESH_ORIGNORM, list, DT_INT, "MeshEdit::SetOriginalNormals");
}
bool MeshEdit::SetOriginalTextures(ListHdr* list) {
  return PutList(MESH_ORIGTEX, list, DT_INT, "MeshEdit::SetOriginalTextures");
}

bool MeshEdit::SetVertex(int32_t i, const Vector& p) {
  const char* writer = "MeshEdit::SetVertex";
  ListHdr* l = ListOf(MESH_VTX, DT_VEC, sizeof p, writer);
  if (!l) return false;
  // The count is tested here because PutElem would grow the list. Only a vertex that is there can
  // be moved, and i equal to the count is refused.
  if (i < 0 || i >= l->Count()) return OutOfRange(writer);
  return PutElem(l, i, &p, writer);
}

bool MeshEdit::RemoveFaces(int32_t f, int32_t n) {
  const char* writer = "MeshEdit::RemoveFaces";
  if (!RemoveElems(MESH_FACE, f, n, writer)) return false;
  // The flag list can be shorter than the face list, so its own count decides what is cut from it.
  // With 10 flags, f = 8 and n = 5, five faces go but only flags 8 and 9; with f at 10 or more no
  // flag is touched.
  const int32_t flags = db_.GetSafeType(A_MESH, row_, MESH_FACEFLG) == DT_LIS ? db_.GetCount(A_MESH, row_, MESH_FACEFLG) : 0;
  if (f < flags) return RemoveElems(MESH_FACEFLG, f, std::min(n, flags - f), writer);
  return true;
}

namespace {

// True means that the link is bad, so this answers in the opposite sense to a validity test. Shot,
// vertex and tracker numbers all have to be 0 or more.
bool LinkRefusal(const VertexTrackerLink& k) { return k.sh < 0 || k.v < 0 || k.tk < 0; }

}  // namespace

bool MeshEdit::SetTrackerLink(int32_t i, const VertexTrackerLink& k) {
  const char* writer = "MeshEdit::SetTrackerLink";
  if (LinkRefusal(k)) return OutOfRange(writer);
  const VertexTrackerLink none;
  // SetListElem makes the list on first use with a default-made link as its default element, and
  // allows i up to the count. The first link of a mesh can therefore be stored through this call.
  return SetListElem(MESH_TRACKER_LINK, i, DT_VTXTRKLINK, &k, sizeof k, &none, writer);
}

bool MeshEdit::InsertTrackerLink(int32_t i, const VertexTrackerLink& k) {
  const char* writer = "MeshEdit::InsertTrackerLink";
  if (LinkRefusal(k)) return OutOfRange(writer);
  // InsertElems does not make a list, so the first link of a mesh has to come through
  // SetTrackerLink. Here it checks the slot and the range and opens the element that the write
  // below fills.
  if (!InsertElems(MESH_TRACKER_LINK, i, 1, writer)) return false;
  db_.SetValue(DT_VTXTRKLINK, &k, sizeof k, A_MESH, row_, MESH_TRACKER_LINK, i);
  return true;
}

bool MeshEdit::RemoveTrackerLinks(int32_t at, int32_t n) {
  return RemoveElems(MESH_TRACKER_LINK, at, n, "MeshEdit::RemoveTrackerLinks");
}

bool MeshEdit::SetTripleLink(int32_t i, const TripleLink& k) {
  const char* writer = "MeshEdit::SetTripleLink";
  if (k.tk < 0 || k.sh < 0 || k.v[0] < 0 || k.v[1] < 0 || k.v[2] < 0) return OutOfRange(writer);
  TripleLink none;
  // All bits set reads as -1 in a signed integer, so the link numbers of a default element fail
  // the test above and cannot pass for a real link.
  std::memset(&none, 0xFF, sizeof none);  // the mesh row's default element
  return SetListElem(MESH_TRILINK, i, DT_TRIPLELINK, &k, sizeof k, &none, writer);
}

bool MeshEdit::RemoveTripleLinks(int32_t at, int32_t n) {
  return RemoveElems(MESH_TRILINK, at, n, "MeshEdit::RemoveTripleLinks");
}

bool MeshEdit::SetStroke(int32_t k, const StrokeHeader& h) {
  const char* writer = "MeshEdit::SetStroke";
  // start and cnt are held to 0 or more but not compared with the list of stroke points. Headers
  // and points can thus be written in either order, and the caller has to make them agree.
  if (h.start < 0 || h.cnt < 0 || !std::isfinite(h.dens) || !std::isfinite(h.sz) || !std::isfinite(h.sharp))
    return OutOfRange(writer);
  const StrokeHeader none;
  return SetListElem(MESH_STROKEHDR, k, DT_STROKEHDR, &h, sizeof h, &none, writer);
}
bool MeshEdit::RemoveStrokes(int32_t at, int32_t n) {
  // Removes headers alone. The points stay in their own list and the start numbers of the
  // remaining headers are not changed; RemoveStrokePoints is the separate call for the points.
  return RemoveElems(MESH_STROKEHDR, at, n, "MeshEdit::RemoveStrokes");
}
bool MeshEdit::SetStrokePoint(int32_t i, const Point& p) {
  const Point origin;
  return SetListElem(MESH_STROKEPOS, i, DT_POINT, &p, sizeof p, &origin, "MeshEdit::SetStrokePoint");
}
bool MeshEdit::RemoveStrokePoints(int32_t at, int32_t n) {
  return RemoveElems(MESH_STROKEPOS, at, n, "MeshEdit::RemoveStrokePoints");
}

bool MeshEdit::SetPin(int32_t i, const Vector& pos, const Point& uv) {
  const char* writer = "MeshEdit::SetPin";
  const MeshRow r(db_, row_);
  // Positions and texture places are parallel lists, so i has to be within reach of both. With 3
  // positions and 2 places, i = 2 passes and i = 3 is refused. An i equal to both counts adds a
  // pin.
  if (i < 0 || i > r.ListCount(MESH_PINPOS) || i > r.ListCount(MESH_PINUV)) return OutOfRange(writer);
  if (!Writable(MESH_PINPOS, DT_LIS, writer) || !Writable(MESH_PINUV, DT_LIS, writer)) return false;
  const Vector origin;
  const Point none;
  // Range and slots were tested for both lists above, which keeps the second write from being
  // refused after the first has gone through.
  return SetListElem(MESH_PINPOS, i, DT_VEC, &pos, sizeof pos, &origin, writer) &&
         SetListElem(MESH_PINUV, i, DT_POINT, &uv, sizeof uv, &none, writer);
}
bool MeshEdit::RemovePins(int32_t at, int32_t n) {
  const char* writer = "MeshEdit::RemovePins";
  const MeshRow r(db_, row_);
  const int32_t np = r.ListCount(MESH_PINPOS), nuv = r.ListCount(MESH_PINUV);
  if (at < 0 || n < 0) return OutOfRange(writer);
  if (!Writable(MESH_PINPOS, DT_LIS, writer) || !Writable(MESH_PINUV, DT_LIS, writer)) return false;
  // Each removal is cut to its own list. With 5 positions, 3 places, at = 2 and n = 4, three
  // positions and one place go. So lists of unequal length are trimmed where RemoveElems alone
  // would refuse the span.
  if (at < np && !RemoveElems(MESH_PINPOS, at, std::min(n, np - at), writer)) return false;
  return at >= nuv || RemoveElems(MESH_PINUV, at, std::min(n, nuv - at), writer);
}

bool MeshEdit::SetVertexColor(int32_t i, int32_t color) {
  return SetElem(MESH_VTXCOLOR, i, DT_INT, &color, 4, "MeshEdit::SetVertexColor");
}
bool MeshEdit::SetOriginalVertex(int32_t i, int32_t n) {
  // -1 passes as a number that names no original; anything lower is refused. Normals and texture
  // coordinates follow the same rule below.
  if (n < -1) return OutOfRange("MeshEdit::SetOriginalVertex");
  return SetElem(MESH_ORIGVTX, i, DT_INT, &n, 4, "MeshEdit::SetOriginalVertex");
}
bool MeshEdit::SetOriginalNormal(int32_t i, int32_t n) {
  if (n < -1) return OutOfRange("MeshEdit::SetOriginalNormal");
  return SetElem(MESH_ORIGNORM, i, DT_INT, &n, 4, "MeshEdit::SetOriginalNormal");
}
bool MeshEdit::SetOriginalTexture(int32_t i, int32_t n) {
  if (n < -1) return OutOfRange("MeshEdit::SetOriginalTexture");
  return SetElem(MESH_ORIGTEX, i, DT_INT, &n, 4, "MeshEdit::SetOriginalTexture");
}

bool MeshEdit::SetListElement(int32_t attr, int32_t i, int32_t type, const void* v, int32_t len) {
  // The general form for callers that pick the attribute themselves. ListOf compares type and len
  // with the list in the slot, so a value of another kind is refused before a byte is copied.
  return SetElem(attr, i, type, v, len, "MeshEdit::SetListElement");
}
bool MeshEdit::SetListInt(int32_t attr, int32_t i, int32_t v) {
  return SetElem(attr, i, DT_INT, &v, 4, "MeshEdit::SetListInt");
}
bool MeshEdit::InsertListElements(int32_t attr, int32_t at, int32_t n) {
  return InsertElems(attr, at, n, "MeshEdit::InsertListElements");
}
bool MeshEdit::RemoveListElements(int32_t attr, int32_t at, int32_t n) {
  const char* writer = "MeshEdit::RemoveListElements";
  const int32_t have = MeshRow(db_, row_).ListCount(attr);
  // n may run past the end and is cut below: with 10 elements, at = 8 and n = 5 removes two. at
  // may equal the count, which removes nothing, but not exceed it, as the number left would then
  // be negative.
  if (at < 0 || n < 0 || at > have) return OutOfRange(writer);
  return RemoveElems(attr, at, std::min(n, have - at), writer);
}
bool MeshEdit::ReplaceList(int32_t attr, ListHdr* list) {
  const char* writer = "MeshEdit::ReplaceList";
  const ListHdr* old = MeshRow(db_, row_).AnyList(attr);
  // A replacement has to have the same element type and length as the list it takes over from, so
  // readers of the slot find what they expect. Into an empty slot any kind of list may go. A
  // refused list is deleted, as in PutList.
  if (list && old && (old->Elem_Type() != list->Elem_Type() || old->Elem_Len() != list->Elem_Len())) {
    delete list;
    return OutOfRange(writer);
  }
  // PutList is given the list's own element type, so its type test passes for any list. A null
  // list is refused there, which means that this call cannot be used to empty a slot.
  return PutList(attr, list, list ? list->Elem_Type() : DT_NUL, writer);
}
