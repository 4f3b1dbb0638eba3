// The rows of the scene's tables with their values by name: one reader per
// value, each answering what the path read of the attribute answers (the
// default where the slot holds no value of its type). Built on RowRead: one
// walk to the row, valid while the scene is not changed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scenedb/genkey.h"
#include "scenedb/geohslots.h"
#include "scenedb/meshrecs.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

// Reads of any row, by attribute, beside the named ones of the table rows.
class TableRow : public RowRead {
 public:
  using RowRead::RowRead;
  TableRow(const RowRead& r) : RowRead(r) {}  // NOLINT: a reader is a row

  Vector Vec(int32_t a) const { return Value<Vector>(a, DT_VEC, Vector()); }
  Point Pt(int32_t a) const { return Value<Point>(a, DT_POINT, Point()); }
  int64_t LongId(int32_t a, int64_t dflt = 0) const { return Value<int64_t>(a, DT_LONGID, dflt); }
  // The element count of a list attribute; 0 when it is no list.
  int32_t ListCount(int32_t a) const {
    const NodeHdr* n = Attr(a);
    return n && n->Type() == DT_LIS ? static_cast<const ListHdr*>(n)->Count() : 0;
  }
  // Element i of a list attribute of elements of type ty and sizeof(T)
  // bytes, as the path read answers it (the list's default past its end);
  // dflt where the attribute is no such list or i is below 0.
  template <class T>
  T ListElem(int32_t a, int32_t ty, int32_t i, T dflt) const {
    const ListHdr* l = List(a, ty, sizeof(T));
    if (!l || i < 0) return dflt;
    const void* from = i < l->Count() ? l->Elem(i) : l->Default();
    if (!from) return dflt;
    T v;
    std::memcpy(&v, from, sizeof(T));
    return v;
  }
  // A list attribute of elements of type ty and len bytes; null otherwise.
  const ListHdr* List(int32_t a, int32_t ty, size_t len) const {
    const NodeHdr* n = Attr(a);
    if (!n || n->Type() != DT_LIS) return nullptr;
    const ListHdr* l = static_cast<const ListHdr*>(n);
    return l->Elem_Type() == ty && l->Elem_Len() == static_cast<int32_t>(len) ? l : nullptr;
  }
  // The text of a text attribute, as GetString reads it (up to its first
  // zero byte); empty where the attribute holds no text.
  std::string String(int32_t a) const {
    const NodeHdr* n = Attr(a);
    if (!n || n->Type() != DT_STR) return {};
    const Datum* d = static_cast<const Datum*>(n);
    const char* b = static_cast<const char*>(d->Bytes());
    const int32_t len = d->Elem_Len();
    if (!b || len <= 1) return {};
    return std::string(b, strnlen(b, static_cast<size_t>(len - 1)));
  }
  // The slot count of a table attribute; 0 when it is no table.
  int32_t NodeCount(int32_t a) const {
    const NodeHdr* n = Attr(a);
    return n && n->Type() == DT_NOD ? static_cast<const NodeTab*>(n)->Count() : 0;
  }
  // Element i of the list attribute a when its elements are of type ty and
  // exactly sizeof(T) bytes; dflt otherwise (no list, another element type,
  // i outside the list).
  template <class T>
  T Elem(int32_t a, int32_t i, int32_t ty, T dflt) const {
    const NodeHdr* n = Attr(a);
    if (!n || n->Type() != DT_LIS) return dflt;
    const ListHdr* l = static_cast<const ListHdr*>(n);
    if (l->Elem_Type() != ty || l->Elem_Len() != static_cast<int32_t>(sizeof(T)) || i < 0 || i >= l->Count())
      return dflt;
    T v;
    std::memcpy(&v, l->Elem(i), sizeof(T));
    return v;
  }
  int32_t IntAt(int32_t a, int32_t i, int32_t dflt) const { return Elem<int32_t>(a, i, DT_INT, dflt); }
  // The text of a slot as GetString reads it (its last byte ends it); empty
  // where the slot holds no text.
  Str Text(int32_t a) const {
    Str out;
    const NodeHdr* n = Attr(a);
    if (!n || n->Type() != DT_STR) return out;
    const Datum* d = static_cast<const Datum*>(n);
    const int32_t len = d->Elem_Len();
    if (len > 1) out.Assign(std::string(static_cast<const char*>(d->Bytes()), static_cast<size_t>(len - 1)).c_str());
    return out;
  }
};

// The scene's own attributes (table A_SCENE, one per slot).
class SceneRow : public TableRow {
 public:
  explicit SceneRow(const SceneDb& db) : TableRow(db.Root(), A_SCENE) {}
};

// The named integer values of a tracker row, for every reader of one (R
// has Int(attr, dflt)): the row readers here and the pass readers of the
// tracking code answer them alike.
template <class R>
class TrackerInts {
 public:
  int32_t Obj() const { return Row().Int(TRACKER_OBJ, -1); }
  TrackerKind Kind() const { return static_cast<TrackerKind>(Row().Int(TRACKER_TYPE, TRK_TYPE_MATCH)); }
  bool Planar() const { return Kind() == TRK_TYPE_PLANAR; }
  bool Selected() const { return Row().Int(TRACKER_ISSEL, 0) != 0; }
  bool Shown() const { return Row().Int(TRACKER_SHOWN, 1) != 0; }
  bool Locked() const { return Row().Int(TRACKER_DONE, 0) != 0; }
  bool Backward() const { return Row().Int(TRACKER_BWD, 0) != 0; }
  int32_t Link() const { return Row().Int(TRACKER_LINK, -1); }
  int32_t Color() const { return Row().Int(TRACKER_COLOR, 0); }
  int32_t AxisLocks() const { return Row().Int(TRACKER_AXLOCK, 0); }
  bool IsSeed() const { return Row().Int(TRACKER_ISSEED, 0) != 0; }
  // TRACKER_ISSOLVED: 0 unsolved, 1 solved, other values as the solver keeps them.
  int32_t SolvedState() const { return Row().Int(TRACKER_ISSOLVED, 0); }
  bool GotFar() const { return Row().Int(TRACKER_GOTFAR, 0) != 0; }
  bool WantFar() const { return Row().Int(TRACKER_WANTFAR, 0) != 0; }
  bool Zwt() const { return Row().Int(TRACKER_ISZWT, 0) != 0; }
  bool Exportable() const { return Row().Int(TRACKER_EXPORTABLE, 1) != 0; }
  // TRACKER_BLIP and TRACKER_BLFRM: the blip it was made from and its frame,
  // -1 none.
  int32_t Blip() const { return Row().Int(TRACKER_BLIP, -1); }
  int32_t BlipFrame() const { return Row().Int(TRACKER_BLFRM, -1); }
  // TRACKER_PLNFLAGS: the planar tracker's motion bits.
  int32_t PlanarFlags() const { return Row().Int(TRACKER_PLNFLAGS, 0); }

 private:
  const R& Row() const { return static_cast<const R&>(*this); }

 public:
  // TRACKER_CHANNEL: the image channel tracked; TRACKER_POLAR: the polar
  // locks' bits; TRACKER_MIX: frames mixed into the reference; TRACKER_CLIFF:
  // hangs on at the image edge.
  int32_t Channel() const { return Row().Int(TRACKER_CHANNEL, 0); }
  int32_t Polar() const { return Row().Int(TRACKER_POLAR, 0); }
  int32_t Mix() const { return Row().Int(TRACKER_MIX, 0); }
  bool Cliffhanger() const { return Row().Int(TRACKER_CLIFF, 0) != 0; }
  // The planar tracker's modes (each 0 where there is none): TRACKER_PLNMODEA
  // and TRACKER_PLNMODEB, detail and lighting; TRACKER_PLNAUTOMASK and
  // TRACKER_PLNALPHACH, the automatic mask and the alpha channel;
  // TRACKER_PLNREFFRM, the reference frame; TRACKER_PLNOPTA and
  // TRACKER_PLNOPTB, the line counts.
  int32_t PlanarDetail() const { return Row().Int(TRACKER_PLNMODEA, 0); }
  int32_t PlanarLighting() const { return Row().Int(TRACKER_PLNMODEB, 0); }
  int32_t PlanarAutoMask() const { return Row().Int(TRACKER_PLNAUTOMASK, 0); }
  int32_t PlanarAlphaChannel() const { return Row().Int(TRACKER_PLNALPHACH, 0); }
  int32_t PlanarRefFrame() const { return Row().Int(TRACKER_PLNREFFRM, 0); }
  int32_t PlanarLinesA() const { return Row().Int(TRACKER_PLNOPTA, 0); }
  int32_t PlanarLinesB() const { return Row().Int(TRACKER_PLNOPTB, 0); }
};

// A tracker (table A_TRACKER).
class TrackerRow : public TableRow, public TrackerInts<TrackerRow> {
 public:
  TrackerRow(const SceneDb& db, int32_t t) : TableRow(db, A_TRACKER, t) {}
  TrackerRow(const NodeTab* trackers, int32_t t) : TableRow(trackers, t) {}

  Vector SeedPos() const { return Vec(TRACKER_SEED); }
  Vector SolvedPos() const { return Vec(TRACKER_SOLVE); }
  double Error() const { return Dbl(TRACKER_ERR, 0.0); }
  std::string Name() const { return String(TRACKER_NAME); }
  // TRACKER_NNMODEL: the neural model's name, empty for the preference's.
  std::string NnModel() const { return String(TRACKER_NNMODEL); }
  // TRACKER_HIST: the record of frame n (the list's default past its end,
  // zeros where there is no list) and the number of frames listed.
  TrackerHist Hist(int32_t frame) const {
    return ListElem<TrackerHist>(TRACKER_HIST, DT_TRKHIST, frame, TrackerHist{});
  }
  int32_t HistCount() const { return ListCount(TRACKER_HIST); }
  // The records in place (HistCount() of them), null where there are none;
  // the default record past their end (zeros where there is no list).
  const TrackerHist* HistRecords() const {
    const ListHdr* l = List(TRACKER_HIST, DT_TRKHIST, sizeof(TrackerHist));
    return l && l->Count() > 0 ? static_cast<const TrackerHist*>(l->Data()) : nullptr;
  }
  TrackerHist HistDefault() const { return Hist(HistCount()); }
  // TRACKER_RUID: its lasting identity, 0 none.
  int64_t Ruid() const { return LongId(TRACKER_RUID); }
  // TRACKER_INDPATH: the path sample of frame n (the list's default past its
  // end, zeros where there is no list or n is below 0) and the number of
  // frames listed.
  IndividKey PathKey(int32_t frame) const {
    return ListElem<IndividKey>(TRACKER_INDPATH, DT_INDIVKEY, frame, IndividKey{});
  }
  int32_t PathCount() const { return ListCount(TRACKER_INDPATH); }
  // TRACKER_KEY: key i (the list's default past its end, zeros where there is
  // no list) and the number of keys.
  TrackerKey Key(int32_t i) const { return ListElem<TrackerKey>(TRACKER_KEY, DT_TRKKEY, i, TrackerKey{}); }
  int32_t KeyCount() const { return ListCount(TRACKER_KEY); }
  // TRACKER_HASOFF: the offset's enable key i (the list's default past its
  // end: the state before the first key; 0 where there is no list).
  int32_t OffsetEnable(int32_t i) const { return ListElem<int32_t>(TRACKER_HASOFF, DT_ENAKEY, i, 0); }
  // TRACKER_PLNMASKPTS and TRACKER_PLNMASKFLG: the planar mask's point i and
  // its flag (origin and 0 outside the lists) and the number of points.
  int32_t PlanarMaskCount() const { return ListCount(TRACKER_PLNMASKPTS); }
  Point PlanarMaskPoint(int32_t i) const { return Elem<Point>(TRACKER_PLNMASKPTS, i, DT_POINT, Point()); }
  int32_t PlanarMaskFlags(int32_t i) const { return Elem<unsigned char>(TRACKER_PLNMASKFLG, i, DT_CHAR, 0); }
  // TRACKER_PLNTRACK + c: corner c's (0 to 3) tracked plane position at frame
  // n (origin outside the list).
  Vector PlanarTrack(int32_t c, int32_t n) const {
    return c < 0 || c > 3 ? Vector() : ListElem<Vector>(TRACKER_PLNTRACK + c, DT_VEC, n, Vector());
  }
  int32_t PlanarTrackCount(int32_t c) const { return c < 0 || c > 3 ? 0 : ListCount(TRACKER_PLNTRACK + c); }
  // The number of keys of the weight, size and search channels and of the
  // offset's enable keys (0 where a channel holds none).
  int32_t WeightKeyCount() const { return ListCount(TRACKER_WEIGHT); }
  int32_t SizeKeyCount() const { return ListCount(TRACKER_SIZE); }
  int32_t SearchKeyCount() const { return ListCount(TRACKER_XSRCH); }
  int32_t OffsetEnableCount() const { return ListCount(TRACKER_HASOFF); }
  // A key channel, a GenKey list (TRACKER_SIZE, TRACKER_XSRCH,
  // TRACKER_WEIGHT, TRACKER_OFFSET, the planar key and search channels, the
  // cross-hair and illumination channels): key i (zeros outside the list)
  // and its default key, the value where there are no keys (zeros where
  // there is no list).
  GenKey ChannelKey(int32_t attr, int32_t i) const { return Elem<GenKey>(attr, i, DT_GENKEY, GenKey{}); }
  GenKey ChannelDefault(int32_t attr) const { return ListElem<GenKey>(attr, DT_GENKEY, ListCount(attr), GenKey{}); }
  GenKey WeightKey(int32_t i) const { return ChannelKey(TRACKER_WEIGHT, i); }
  GenKey SizeDefault() const { return ChannelDefault(TRACKER_SIZE); }
  GenKey SearchDefault() const { return ChannelDefault(TRACKER_XSRCH); }
  // TRACKER_PLNCENTER: the centre in the plane; the plane's middle where
  // there is none.
  Point PlanarCenter() const { return Value<Point>(TRACKER_PLNCENTER, DT_POINT, Point(0.5, 0.5)); }
  // In place: the keys of the key channel attr (n of them; null and 0 where
  // it holds none or is no GenKey list), and those of the enable-key list
  // attr (TRACKER_ENA, TRACKER_HASOFF, TRACKER_HANDANIM: DT_ENAKEY words).
  const GenKey* ChannelKeys(int32_t attr, int32_t& n) const { return InPlace<GenKey>(attr, DT_GENKEY, n); }
  const int32_t* EnableKeys(int32_t attr, int32_t& n) const { return InPlace<int32_t>(attr, DT_ENAKEY, n); }
  // TRACKER_DIST: the distance kept to the linked tracker (0 none);
  // TRACKER_GAIN and TRACKER_BRITE: the image gain (1 where there is none)
  // and brightness offset.
  double LinkDistance() const { return Dbl(TRACKER_DIST, 0.0); }
  double Gain() const { return Dbl(TRACKER_GAIN, 1.0); }
  double Brightness() const { return Dbl(TRACKER_BRITE, 0.0); }
  // The planar tracker's searched rotation, scale and aspect
  // (TRACKER_PLNROTMAX, TRACKER_PLNSCLMAX, TRACKER_PLNASPMAX) and its plane's
  // width (TRACKER_PLNWIDTH, below 0 its height), each 0 where there is none;
  // the automatic mask's settings (TRACKER_PLNAMDIFF, TRACKER_PLNAMCOVER,
  // TRACKER_PLNAMSPREAD), its own defaults 0.12, 0.5 and 0.02 where there are
  // none.
  double PlanarRotSearch() const { return Dbl(TRACKER_PLNROTMAX, 0.0); }
  double PlanarScaleSearch() const { return Dbl(TRACKER_PLNSCLMAX, 0.0); }
  double PlanarAspectSearch() const { return Dbl(TRACKER_PLNASPMAX, 0.0); }
  double PlanarWidth() const { return Dbl(TRACKER_PLNWIDTH, 0.0); }
  double PlanarMaskDiff() const { return Dbl(TRACKER_PLNAMDIFF, 0.12); }
  double PlanarMaskCover() const { return Dbl(TRACKER_PLNAMCOVER, 0.5); }
  double PlanarMaskSpread() const { return Dbl(TRACKER_PLNAMSPREAD, 0.02); }

 private:
  template <class T>
  const T* InPlace(int32_t attr, int32_t ty, int32_t& n) const {
    const ListHdr* l = List(attr, ty, sizeof(T));
    n = l && l->Count() > 0 && l->Data() ? l->Count() : 0;
    return n > 0 ? static_cast<const T*>(l->Data()) : nullptr;
  }
};

// A camera or moving object (table A_OBJECT).
class ObjectRow : public TableRow {
 public:
  // GeoH
  // The hierarchy's slot families (scenedb/geohslots.h). A list member (c a
  // channel, 0 for the lists of no channel): the slot holds the member's
  // list; its count, 0 where it holds none; element i, the list's default
  // past its end, the fallback where the slot holds no such list, c is no
  // member or i is below 0. Int reads the lists of DT_INT and DT_ENAKEY
  // elements (-1 fallback), Float those of DT_FLOAT (0), Ruid those of
  // DT_LONGID (0), ChannelKey a channel's keys (zeros).
  bool GeoHListed(GeoHList l, int32_t c = 0) const {
    const GeoHListSlot s = GeoHListOf(l, c);
    return s.attr >= 0 && List(s.attr, s.elemType, static_cast<size_t>(s.elemLen)) != nullptr;
  }
  int32_t GeoHCount(GeoHList l, int32_t c = 0) const {
    const GeoHListSlot s = GeoHListOf(l, c);
    return GeoHListed(l, c) ? ListCount(s.attr) : 0;
  }
  int32_t GeoHInt(GeoHList l, int32_t i, int32_t c = 0) const {
    const int32_t t = GeoHListOf(l, c).elemType;
    return t == DT_INT || t == DT_ENAKEY ? GeoHElem<int32_t>(l, c, i, -1) : -1;
  }
  float GeoHFloat(GeoHList l, int32_t i) const {
    return GeoHListOf(l).elemType == DT_FLOAT ? GeoHElem<float>(l, 0, i, 0.0f) : 0.0f;
  }
  int64_t GeoHRuid(GeoHList l, int32_t i) const {
    return GeoHListOf(l).elemType == DT_LONGID ? GeoHElem<int64_t>(l, 0, i, 0) : 0;
  }
  GenKey GeoHChannelKey(int32_t c, int32_t i) const { return GeoHElem<GenKey>(GeoHList::ChannelKeys, c, i, GenKey{}); }
  // A channel's bound (OBJ_GEOHMIN + c, OBJ_GEOHMAX + c); dflt where the slot
  // holds none or c is no bounded channel. HasGeoHBound: it holds one.
  double GeoHBoundOr(GeoHBound b, int32_t c, double dflt) const {
    const int32_t a = GeoHBoundSlot(b, c);
    return a < 0 ? dflt : Dbl(a, dflt);
  }
  bool HasGeoHBound(GeoHBound b, int32_t c) const {
    const int32_t a = GeoHBoundSlot(b, c);
    return a >= 0 && Type(a) == DT_DBL;
  }
  // A whole-number setting; 0 where the slot holds none.
  int32_t GeoHSettingValue(GeoHSetting s) const { return Int(GeoHSettingSlot(s), 0); }

 private:
  // Element i of member (l, c), whose elements are T.
  template <class T>
  T GeoHElem(GeoHList l, int32_t c, int32_t i, T fallback) const {
    const GeoHListSlot s = GeoHListOf(l, c);
    return s.attr < 0 ? fallback : ListElem<T>(s.attr, s.elemType, i, fallback);
  }

 public:
  ObjectRow(const SceneDb& db, int32_t o) : TableRow(db, A_OBJECT, o), o_(o) {}

  int32_t Parent() const { return Int(OBJ_PARENT, -1); }
  int32_t Shot() const { return Int(OBJ_SHOT, -1); }
  // A camera is its own parent.
  bool IsCamera() const { return Valid() && Parent() == o_; }
  ::SolveMode SolveMode() const { return static_cast<::SolveMode>(Int(OBJ_SOLVEMD, SOLVE_AUTO)); }
  std::string Name() const { return String(OBJ_NAME); }
  int32_t Color() const { return Int(OBJ_COLOR, 0); }
  // OBJ_TRACKERS: its trackers' rows; Tracker(i) is -1 where there is none.
  int32_t TrackerCount() const { return ListCount(OBJ_TRACKERS); }
  int32_t Tracker(int32_t i) const { return ListElem<int32_t>(OBJ_TRACKERS, DT_INT, i, -1); }
  // OBJ_GEOHKEYS: the sorted frames of its geometric-hierarchy keys.
  int32_t GeoHKeyCount() const { return ListCount(OBJ_GEOHKEYS); }
  int32_t GeoHKey(int32_t i) const { return ListElem<int32_t>(OBJ_GEOHKEYS, DT_INT, i, -1); }
  // OBJ_CHILDREN and OBJ_MESHES: the identities (RUIDs) of its child
  // objects and of its meshes; 0 where there is none.
  int32_t ChildCount() const { return ListCount(OBJ_CHILDREN); }
  int64_t Child(int32_t i) const { return ListElem<int64_t>(OBJ_CHILDREN, DT_LONGID, i, 0); }
  int32_t MeshCount() const { return ListCount(OBJ_MESHES); }
  int64_t Mesh(int32_t i) const { return ListElem<int64_t>(OBJ_MESHES, DT_LONGID, i, 0); }
  // OBJ_ADVPARMMODE: the mode of lens parameter i; manual where unlisted.
  int32_t ParmMode(int32_t i) const {
    return ListElem<char>(OBJ_ADVPARMMODE, DT_CHAR, i, static_cast<char>(ADVPARM_MANUAL));
  }
  int32_t ParmModeCount() const { return ListCount(OBJ_ADVPARMMODE); }
  // OBJ_PATHHIST and OBJ_PATHSEED: the solved and the seed path, a sample a
  // frame; OBJ_FOVHIST and OBJ_FOVSEED: the field of view alike. Counts are
  // 0 where there is no list; a sample past the end reads the list's default
  // (zeros where there is no list).
  int32_t PathCount() const { return ListCount(OBJ_PATHHIST); }
  int32_t SeedPathCount() const { return ListCount(OBJ_PATHSEED); }
  int32_t FovCount() const { return ListCount(OBJ_FOVHIST); }
  int32_t SeedFovCount() const { return ListCount(OBJ_FOVSEED); }
  // It has a solved path (a solved field of view).
  bool PathSolved() const { return PathCount() > 0; }
  bool FovSolved() const { return FovCount() > 0; }
  // The solved path's list of samples; null where the slot holds none.
  const ListHdr* PathList() const { return List(OBJ_PATHHIST, DT_HEXKEY, sizeof(HexKey)); }
  HexKey PathSample(int32_t f) const { return ListElem<HexKey>(OBJ_PATHHIST, DT_HEXKEY, f, HexKey{}); }
  HexKey SeedPathSample(int32_t f) const { return ListElem<HexKey>(OBJ_PATHSEED, DT_HEXKEY, f, HexKey{}); }
  FOVKey FovSample(int32_t f) const { return ListElem<FOVKey>(OBJ_FOVHIST, DT_FOVKEY, f, FOVKey{}); }
  FOVKey SeedFovSample(int32_t f) const { return ListElem<FOVKey>(OBJ_FOVSEED, DT_FOVKEY, f, FOVKey{}); }
  bool HasParentRuid() const { return Type(OBJ_PARENTRUID) == DT_LONGID; }
  // OBJ_AXIS_LOCK: the lock bits of frame f, 0 outside the list.
  int32_t AxisLockCount() const { return ListCount(OBJ_AXIS_LOCK); }
  int32_t AxisLock(int32_t f) const { return IntAt(OBJ_AXIS_LOCK, f, 0); }
  // The slot holds a list of lock words (a damaged one may not).
  bool AxisLocksListed() const { return List(OBJ_AXIS_LOCK, DT_INT, sizeof(int32_t)) != nullptr; }
  // OBJ_CKLINE: end e (0, 1) of lens checkline k at 2k + e (the list's default
  // past its end); OBJ_CKLTYPE: its type bits, 0 outside the list.
  int32_t CheckLineCount() const { return ListCount(OBJ_CKLINE) / 2; }
  Point CheckLineEnd(int32_t k, int32_t e) const { return ListElem<Point>(OBJ_CKLINE, DT_POINT, 2 * k + e, Point()); }
  int32_t CheckTypeCount() const { return ListCount(OBJ_CKLTYPE); }
  int32_t CheckType(int32_t k) const { return IntAt(OBJ_CKLTYPE, k, 0); }
  // OBJ_RUID: its lasting identity, 0 for none; OBJ_PARENTRUID: its parent's.
  int64_t Ruid() const { return LongId(OBJ_RUID); }
  int64_t ParentRuid() const { return LongId(OBJ_PARENTRUID); }
  bool HasRuid() const { return Type(OBJ_RUID) == DT_LONGID; }
  // OBJ_WLDSZ: the world size; dflt where it holds none.
  double WorldSize(double dflt) const { return Dbl(OBJ_WLDSZ, dflt); }
  bool HasWorldSize() const { return Type(OBJ_WLDSZ) == DT_DBL; }
  // OBJ_SHOW: shown; false where it holds no flag.
  bool Shown() const { return Int(OBJ_SHOW, 0) != 0; }
  // OBJ_LENSMODE; dflt where it holds none.
  int32_t LensMode(int32_t dflt) const { return Int(OBJ_LENSMODE, dflt); }
  // OBJ_COCO: the feature detector's configuration tag, 0 for none.
  int32_t CocoConfig() const { return Int(OBJ_COCO, 0); }
  // OBJ_PIVOT: the pivot of a hierarchy object; dflt where it holds none.
  Transform Pivot(const Transform& dflt) const { return Value<Transform>(OBJ_PIVOT, DT_XFORM, dflt); }
  // OBJ_LENSCENTER: the lens centre; dflt where it holds none.
  Point LensCenter(const Point& dflt) const { return Value<Point>(OBJ_LENSCENTER, DT_POINT, dflt); }
  // The integer slots OBJ_PARENT and OBJ_SHOT hold a value (a damaged or
  // half-made row does not).
  bool HasParent() const { return Type(OBJ_PARENT) == DT_INT; }
  bool HasShot() const { return Type(OBJ_SHOT) == DT_INT; }
  // The geometric hierarchy: OBJ_GEOHVERTS, the mesh vertices a joint moves
  // (-1 where there is no list), with OBJ_GEOHWEIGHTS their weights;
  // OBJ_GEOH_EXTRA, the vertices not tracked (-1 where there is no list);
  // OBJ_GEOHFACES, the recorded faces; OBJ_GEOHERR, the error of each frame.
  // An entry past a list's end reads the list's default; a weight or error
  // where there is no list reads 0.
  int32_t GeoHVertexCount() const { return ListCount(OBJ_GEOHVERTS); }
  int32_t GeoHVertex(int32_t k) const { return ListElem<int32_t>(OBJ_GEOHVERTS, DT_INT, k, -1); }
  int32_t GeoHWeightCount() const { return ListCount(OBJ_GEOHWEIGHTS); }
  float GeoHWeight(int32_t k) const { return ListElem<float>(OBJ_GEOHWEIGHTS, DT_FLOAT, k, 0.0f); }
  int32_t DontTrackCount() const { return ListCount(OBJ_GEOH_EXTRA); }
  int32_t DontTrack(int32_t k) const { return ListElem<int32_t>(OBJ_GEOH_EXTRA, DT_INT, k, -1); }
  int32_t GeoHFaceCount() const { return ListCount(OBJ_GEOHFACES); }
  int32_t GeoHFace(int32_t k) const { return ListElem<int32_t>(OBJ_GEOHFACES, DT_INT, k, -1); }
  int32_t GeoHErrorCount() const { return ListCount(OBJ_GEOHERR); }
  float GeoHError(int32_t f) const { return ListElem<float>(OBJ_GEOHERR, DT_FLOAT, f, 0.0f); }
  // OBJ_GEOHLOCK: its lock (0 none); OBJ_GEOHMAPFILE: the weight map's image
  // file (empty for none); OBJ_GEOHMESH: the recorded mesh's identity.
  int32_t GeoHLock() const { return Int(OBJ_GEOHLOCK, 0); }
  Str GeoHMapFile() const { return Text(OBJ_GEOHMAPFILE); }
  bool HasGeoHMesh() const { return Type(OBJ_GEOHMESH) == DT_LONGID; }
  int64_t GeoHMesh() const { return LongId(OBJ_GEOHMESH); }

 private:
  int32_t o_;

 public:
  // OBJ_ADVPARM0 + i: the key list of lens parameter i (0 to
  // OBJ_ADVPARM_MAX - 1; a model without the parameter never made one); null
  // where the slot holds no list of keys or i is outside the family. A key
  // past the list's end reads the list's default, one without a list a zero
  // key.
  static bool ParmInFamily(int32_t i) { return i >= 0 && i < OBJ_ADVPARM_MAX; }
  const ListHdr* ParmKeys(int32_t i) const { return ParmInFamily(i) ? KeyList(OBJ_ADVPARM0 + i) : nullptr; }
  bool HasParmKeys(int32_t i) const { return ParmKeys(i) != nullptr; }
  int32_t ParmKeyCount(int32_t i) const { return Count(ParmKeys(i)); }
  GenKey ParmKey(int32_t i, int32_t k) const {
    return ParmInFamily(i) ? ListElem<GenKey>(OBJ_ADVPARM0 + i, DT_GENKEY, k, GenKey{}) : GenKey{};
  }
  // OBJ_ANADIST and OBJ_FOCUS: the anamorphic distortion's and the focus
  // distance's key lists, alike.
  bool HasAnaDistKeys() const { return KeyList(OBJ_ANADIST) != nullptr; }
  int32_t AnaDistKeyCount() const { return Count(KeyList(OBJ_ANADIST)); }
  GenKey AnaDistKey(int32_t k) const { return ListElem<GenKey>(OBJ_ANADIST, DT_GENKEY, k, GenKey{}); }
  bool HasFocusKeys() const { return KeyList(OBJ_FOCUS) != nullptr; }
  // OBJ_LINKPAR: element e (OBJ_LINKPAR_MINTRKLEN to
  // OBJ_LINKPAR_MINTRKPERFRM) of the feature linker's settings, a whole
  // number (an older file's real number read whole); dflt where it holds
  // neither.
  int32_t LinkParm(int32_t e, int32_t dflt) const {
    const NodeHdr* n = Attr(OBJ_LINKPAR);
    const NodeTab* t = n && n->Type() == DT_NOD ? static_cast<const NodeTab*>(n) : nullptr;
    const NodeHdr* d = t && e >= 0 && e < t->Count() ? t->Get(e) : nullptr;
    if (d && d->Type() == DT_DBL) return static_cast<int32_t>(DatumValueOr<double>(d, DT_DBL, 0.0));
    return DatumValueOr<int32_t>(d, DT_INT, dflt);
  }

 private:
  const ListHdr* KeyList(int32_t a) const { return List(a, DT_GENKEY, sizeof(GenKey)); }
  static int32_t Count(const ListHdr* l) { return l ? l->Count() : 0; }
};

// A shot (table A_SHOT).
class ShotRow : public TableRow {
 public:
  ShotRow(const SceneDb& db, int32_t s) : TableRow(db, A_SHOT, s) {}

  int32_t Start() const { return Int(SHOT_START, 0); }
  int32_t End() const { return Int(SHOT_END, 0); }
  int32_t FrameCount() const { return Int(SHOT_FRAMECNT, 0); }
  double Rate() const { return Dbl(SHOT_RATE, 0.0); }
  double RefAspect() const { return Dbl(SHOT_REFASP, 0.0); }
  double SrcAspect() const { return Dbl(SHOT_SRCASP, 0.0); }
  // The image aspect; dflt where the shot holds none.
  double Aspect(double dflt) const { return Dbl(SHOT_ASPECT, dflt); }
  // A survey shot: its frames are separate stills, not a moving take.
  bool IsSurvey() const { return Int(SHOT_SURVEY, 0) != 0; }
  // SHOT_GYRO_MODE: the stabiliser's mode bits; SHOT_CURVEENA: bit c
  // enables colour curve c.
  int32_t GyroMode() const { return Int(SHOT_GYRO_MODE, 0); }
  int32_t CurveEnables() const { return Int(SHOT_CURVEENA, 0); }
  // SHOT_NAME: the image file name; SHOT_ALPHANAME: the separate alpha
  // images' (empty for none).
  Str Name() const { return Text(SHOT_NAME); }
  Str AlphaName() const { return Text(SHOT_ALPHANAME); }
  // SHOT_SPLINES: the shot's splines (A_SPLINE rows) in their order; -1
  // outside the list.
  int32_t SplineCount() const { return ListCount(SHOT_SPLINES); }
  int32_t SplineAt(int32_t i) const { return IntAt(SHOT_SPLINES, i, -1); }
  // The slots hold a text name, a frame range (SHOT_START and SHOT_END), an
  // image aspect, a lasting identity.
  bool HasName() const { return Type(SHOT_NAME) == DT_STR; }
  bool HasFrameRange() const { return Type(SHOT_START) == DT_INT && Type(SHOT_END) == DT_INT; }
  bool HasAspect() const { return Type(SHOT_ASPECT) == DT_DBL; }
  bool HasRuid() const { return Type(SHOT_RUID) == DT_LONGID; }
  // SHOT_INTLC: the interlace mode (0 progressive); modes 1 and 2 hold two
  // fields a frame.
  int32_t Interlace() const { return Int(SHOT_INTLC, 0); }
  bool Interlaced() const { return Interlace() == 1 || Interlace() == 2; }
  // SHOT_GYRO_ACT + k (k 0: the stabiliser's actual path, 1: its reference
  // path): the frames listed and the path's vector at frame f (the list's
  // default past its end; zero where there is no list or k is neither).
  int32_t GyroPathCount(int32_t k) const { return k == 0 || k == 1 ? ListCount(SHOT_GYRO_ACT + k) : 0; }
  Vector GyroPath(int32_t k, int32_t f) const {
    return k == 0 || k == 1 ? ListElem<Vector>(SHOT_GYRO_ACT + k, DT_VEC, f, Vector()) : Vector();
  }
  // SHOT_CURVERANGE: element i of the colour curves' range (the list's
  // default past its end, 0 where there is no list).
  double CurveRange(int32_t i) const { return ListElem<double>(SHOT_CURVERANGE, DT_DBL, i, 0.0); }
  // SHOT_NNMODEL: the neural blip model's name, empty for none.
  Str NnModel() const { return Text(SHOT_NNMODEL); }
  // SHOT_RUID: the shot's lasting identity, 0 where it has none.
  int64_t Ruid() const { return LongId(SHOT_RUID); }
  // SHOT_360VR: the 360-degree code (0 none); bit 0 set for an
  // equirectangular shot.
  int32_t VrMode() const { return Int(SHOT_360VR, 0); }
  bool Spherical() const { return (VrMode() & 1) != 0; }
  // SHOT_SKIPFRAME: frame f is skipped (a list of one-byte flags; false
  // past its end or where the shot has none).
  bool Skipped(int32_t f) const {
    const NodeHdr* n = Attr(SHOT_SKIPFRAME);
    if (f < 0 || !n || n->Type() != DT_LIS) return false;
    const ListHdr* l = static_cast<const ListHdr*>(n);
    return l->Elem_Len() == 1 && f < l->Count() && *static_cast<const uint8_t*>(l->Elem(f)) != 0;
  }
  // SHOT_AVGVEL: the blips' mean image motion at frame f (the list's
  // default past its end, zero where there is no list).
  Point AvgVel(int32_t f) const { return ListElem<Point>(SHOT_AVGVEL, DT_POINT, f, Point()); }
  // SHOT_BLIPAR: element e (SHOT_BLIPAR_BIGSIZE ...) of the blip-detection
  // settings as a number, whole or real; dflt where it holds neither.
  double BlipParm(int32_t e, double dflt) const {
    const NodeHdr* n = Attr(SHOT_BLIPAR);
    if (!n || n->Type() != DT_NOD) return dflt;
    const NodeTab* t = static_cast<const NodeTab*>(n);
    const NodeHdr* v = e >= 0 && e < t->Count() ? t->Get(e) : nullptr;
    if (!v || v->Type() != DT_INT) return DatumValueOr<double>(v, DT_DBL, dflt);
    const Datum* d = static_cast<const Datum*>(v);
    if (d->Elem_Len() != 4) return dflt;
    int32_t i;
    std::memcpy(&i, d->Bytes(), 4);
    return i;
  }
  // SHOT_XBINDEX: the stereo cross index, a table of one entry per frame,
  // each the other eye's blip of each of this eye's blips. The entries of
  // frame f in place and their count in *len; null (and 0) where frame f
  // has none.
  // SHOT_STAXIS_LOCK: frame f's stereo axis-lock word (bits 0-7 the locks,
  // 16-23 the keyed ones; the list's default past its end, 0 where there is
  // no list).
  int32_t AxisLockWord(int32_t f) const { return ListElem<int32_t>(SHOT_STAXIS_LOCK, DT_INT, f, 0); }
  int32_t XbIndexFrames() const { return NodeCount(SHOT_XBINDEX); }
  const int32_t* XbIndex(int32_t f, int32_t* len) const {
    *len = 0;
    const NodeHdr* n = Attr(SHOT_XBINDEX);
    if (!n || n->Type() != DT_NOD) return nullptr;
    const NodeTab* t = static_cast<const NodeTab*>(n);
    const NodeHdr* v = f >= 0 && f < t->Count() ? t->Get(f) : nullptr;
    if (!v || v->Type() != DT_INTARR) return nullptr;
    const Datum* d = static_cast<const Datum*>(v);
    *len = d->Elem_Len() / 4;
    if (*len <= 0) *len = 0;
    return *len ? static_cast<const int32_t*>(d->Bytes()) : nullptr;
  }
  // The key lists (GenKey lists: the preprocessor's and the stabiliser's
  // channels, the stereo geometry and weights, the lens parameters) by slot:
  // the list (null where a holds none), its key count (0 then) and key i (a
  // zero key outside the list).
  const ListHdr* KeyList(int32_t a) const { return List(a, DT_GENKEY, sizeof(GenKey)); }
  int32_t KeyCount(int32_t a) const {
    const ListHdr* l = KeyList(a);
    return l ? l->Count() : 0;
  }
  GenKey Key(int32_t a, int32_t i) const { return Elem<GenKey>(a, i, DT_GENKEY, GenKey{}); }
  // Stereo channel k's key list, SHOT_STGEOM0 + k (k 0-5 the geometry,
  // 6-11 the weights): the slot holds a list; its element count.
  bool HasStereoKeys(int32_t k) const { return k >= 0 && k < 12 && Type(SHOT_STGEOM0 + k) == DT_LIS; }
  int32_t StereoKeyCount(int32_t k) const { return k >= 0 && k < 12 ? ListCount(SHOT_STGEOM0 + k) : 0; }
  // The colour curve of channel c (0 to SHOT_CURVE_CHANNELS - 1):
  // SHOT_CURVE0 + c, a table of control points, each a key list of (x, y)
  // keys; SHOT_CORNER0 + c, a one-byte flag a point (1: a corner; the list's
  // default past its end). Counts are 0, keys zero and flags 0 where the
  // shot holds none.
  bool HasCurvePoints(int32_t c) const { return CurveChannel(c) && Type(SHOT_CURVE0 + c) == DT_NOD; }
  int32_t CurvePointCount(int32_t c) const { return CurveChannel(c) ? NodeCount(SHOT_CURVE0 + c) : 0; }
  int32_t CurvePointKeyCount(int32_t c, int32_t i) const {
    const ListHdr* l = CurvePointKeys(c, i);
    return l ? l->Count() : 0;
  }
  GenKey CurvePointKey(int32_t c, int32_t i, int32_t k) const {
    const ListHdr* l = CurvePointKeys(c, i);
    GenKey g{};
    if (l && k >= 0 && k < l->Count()) std::memcpy(&g, l->Elem(k), sizeof g);
    return g;
  }
  int32_t CurveCornerCount(int32_t c) const { return CurveChannel(c) ? ListCount(SHOT_CORNER0 + c) : 0; }
  int32_t CurveCorner(int32_t c, int32_t i) const {
    return CurveChannel(c) ? ListElem<int8_t>(SHOT_CORNER0 + c, DT_CHAR, i, 0) : 0;
  }
  // SHOT_PRELENSTYPE: the preprocessor's lens model, 1 where the shot has
  // none.
  int32_t PreLensType() const { return Int(SHOT_PRELENSTYPE, 1); }
  // SHOT_SYNC: the sync mode, a whole number (older files: four bytes typed
  // as characters); 0 where it holds neither.
  int32_t Sync() const {
    return Type(SHOT_SYNC) == DT_CHAR ? Value<int32_t>(SHOT_SYNC, DT_CHAR, 0) : Int(SHOT_SYNC, 0);
  }

 private:
  static bool CurveChannel(int32_t c) { return c >= 0 && c < SHOT_CURVE_CHANNELS; }
  const ListHdr* CurvePointKeys(int32_t c, int32_t i) const {
    const NodeHdr* n = CurveChannel(c) ? Attr(SHOT_CURVE0 + c) : nullptr;
    if (!n || n->Type() != DT_NOD) return nullptr;
    const NodeTab* t = static_cast<const NodeTab*>(n);
    const NodeHdr* p = i >= 0 && i < t->Count() ? t->Get(i) : nullptr;
    if (!p || p->Type() != DT_LIS) return nullptr;
    const ListHdr* l = static_cast<const ListHdr*>(p);
    return l->Elem_Type() == DT_GENKEY && l->Elem_Len() == static_cast<int32_t>(sizeof(GenKey)) ? l : nullptr;
  }
};

// A mesh (table A_MESH).
class MeshRow : public TableRow {
 public:
  MeshRow(const SceneDb& db, int32_t m) : TableRow(db, A_MESH, m) {}

  int32_t Parent() const { return Int(MESH_PARENT, -1); }
  bool Shown() const { return Int(MESH_SHOW, 1) != 0; }
  bool Locked() const { return Int(MESH_LOCK, 0) != 0; }
  bool BackFaces() const { return Int(MESH_BACKF, 0) != 0; }
  int32_t Color() const { return Int(MESH_COLOR, 0); }
  // MESH_SHADOW: bit 2 casts shadows, bit 1 catches them.
  int32_t ShadowBits() const { return Int(MESH_SHADOW, 0); }
  // MESH_NAME; MESH_TXTR_FNAME: the texture's image file (empty for none).
  Str Name() const { return Text(MESH_NAME); }
  Str TextureFile() const { return Text(MESH_TXTR_FNAME); }
  // MESH_FACE: the triangles; a face outside the list reads {0, -1, -1, -1}.
  int32_t FaceCount() const { return ListCount(MESH_FACE); }
  MeshFace Face(int32_t f) const { return Elem<MeshFace>(MESH_FACE, f, DT_FACE, MeshFace()); }
  // MESH_TRACKER_LINK, MESH_TRILINK: the links to trackers.
  int32_t TrackerLinkCount() const { return ListCount(MESH_TRACKER_LINK); }
  VertexTrackerLink TrackerLink(int32_t i) const {
    return Elem<VertexTrackerLink>(MESH_TRACKER_LINK, i, DT_VTXTRKLINK, VertexTrackerLink());
  }
  // MESH_FACE as a list of faces (null where it is none) and its records in
  // place (FaceCount() of them; null where there is no such list).
  const ListHdr* FaceList() const { return List(MESH_FACE, DT_FACE, sizeof(MeshFace)); }
  const MeshFace* FaceRecords() const {
    const ListHdr* l = FaceList();
    return l ? static_cast<const MeshFace*>(l->Data()) : nullptr;
  }
  // MESH_VTX, MESH_NORMAL, MESH_TEXC: the vertices, normals and texture
  // coordinates listed.
  int32_t VertexCount() const { return ListCount(MESH_VTX); }
  // The vertices in place (VertexCount() of them), null where there is no
  // list of vertices.
  const Vector* VertexRecords() const {
    const ListHdr* l = List(MESH_VTX, DT_VEC, sizeof(Vector));
    return l ? static_cast<const Vector*>(l->Data()) : nullptr;
  }
  // Vertex i (the list's default past its end, the origin where there is none).
  Vector Vertex(int32_t i) const { return ListElem<Vector>(MESH_VTX, DT_VEC, i, Vector()); }
  // MESH_NORMAL: vertex i's normal, as Vertex reads.
  Vector Normal(int32_t i) const { return ListElem<Vector>(MESH_NORMAL, DT_VEC, i, Vector()); }
  int32_t NormalCount() const { return ListCount(MESH_NORMAL); }
  int32_t TexCoordCount() const { return ListCount(MESH_TEXC); }
  int32_t VertexColorCount() const { return ListCount(MESH_VTXCOLOR); }
  // MESH_VTXCOLOR: vertex i's colour; dflt outside the list.
  int32_t VertexColor(int32_t i, int32_t dflt) const { return IntAt(MESH_VTXCOLOR, i, dflt); }
  // MESH_TXFRM: the texture frame or code (MeshEdit::SetTextureFrame), -1
  // where unset; MESH_TXOBJ, MESH_TXTR_SHOT: the texture's camera object and
  // shot, -1 none; MESH_TYPENO: the primitive it was made as, -1 none.
  int32_t TextureFrame() const { return Int(MESH_TXFRM, -1); }
  int32_t TextureObject() const { return Int(MESH_TXOBJ, -1); }
  int32_t TextureShot() const { return Int(MESH_TXTR_SHOT, -1); }
  int32_t TypeNumber() const { return Int(MESH_TYPENO, -1); }
  // Any list attribute of the mesh, by attribute (for the helpers over all of
  // its element lists); null where the attribute is no list.
  const ListHdr* AnyList(int32_t a) const {
    const NodeHdr* n = Attr(a);
    return n && n->Type() == DT_LIS ? static_cast<const ListHdr*>(n) : nullptr;
  }
  // As GetLen: a datum's bytes or a list's element bytes; 0 where the
  // attribute is missing or a table.
  int32_t Len(int32_t a) const {
    const NodeHdr* n = Attr(a);
    if (!n || n->Type() == DT_NOD) return 0;
    return n->Type() == DT_LIS ? static_cast<const ListHdr*>(n)->Elem_Len() : static_cast<const Datum*>(n)->Elem_Len();
  }
  // MESH_SCALE: its scale, (1, 1, 1) where it holds none.
  Vector Scale() const { return Value<Vector>(MESH_SCALE, DT_VEC, Vector(1, 1, 1)); }
  // MESH_TRANSFORM: its placement (the default transform where it holds none).
  ::Transform Xform() const { return Value<::Transform>(MESH_TRANSFORM, DT_XFORM, ::Transform()); }
  // MESH_RUID: its lasting identity, 0 where it has none.
  int64_t Ruid() const { return LongId(MESH_RUID); }
  // MESH_STROKEHDR: paint stroke k; MESH_STROKEPOS: stroke point i;
  // MESH_TXTR_ENA: the texture's enable key i (each the list's default past
  // its end).
  StrokeHeader Stroke(int32_t k) const { return ListElem<StrokeHeader>(MESH_STROKEHDR, DT_STROKEHDR, k, StrokeHeader()); }
  Point StrokePoint(int32_t i) const { return ListElem<Point>(MESH_STROKEPOS, DT_POINT, i, Point()); }
  int32_t TextureEnableKey(int32_t i) const { return ListElem<int32_t>(MESH_TXTR_ENA, DT_ENAKEY, i, 0); }
  // MESH_PINPOS and MESH_PINUV: the pins listed, pin i's point on the mesh
  // and in the texture (the lists' defaults past their ends).
  int32_t PinCount() const { return ListCount(MESH_PINPOS); }
  Vector PinPos(int32_t i) const { return ListElem<Vector>(MESH_PINPOS, DT_VEC, i, Vector()); }
  Point PinUv(int32_t i) const { return ListElem<Point>(MESH_PINUV, DT_POINT, i, Point()); }
  // MESH_NORI: its normals are turned inwards; MESH_TXTR_CREATE: its texture
  // is made from the shots; MESH_ISFAR: it is far; MESH_SHOWVTX: its
  // vertices are drawn; MESH_ISEXPORTED: it is exported (the default).
  bool NormalsInward() const { return Int(MESH_NORI, 0) != 0; }
  bool TextureCreate() const { return Int(MESH_TXTR_CREATE, 0) != 0; }
  bool Far() const { return Int(MESH_ISFAR, 0) != 0; }
  bool ShowVertices() const { return Int(MESH_SHOWVTX, 0) != 0; }
  bool Exported() const { return Int(MESH_ISEXPORTED, 1) != 0; }
  // MESH_PINSHOT, the identity of the shot the pins were placed in (0 none),
  // and MESH_PINFRAME, its frame (-1 none).
  int64_t PinShot() const { return LongId(MESH_PINSHOT); }
  int32_t PinFrame() const { return Int(MESH_PINFRAME, -1); }
  // MESH_DEDUPESTATE: its de-duplication state; MESH_VCFRAMEOFFSET: its
  // vertex cache's frame offset; MESH_OPACITY: 1 opaque where unset.
  int32_t DedupeState() const { return Int(MESH_DEDUPESTATE, 0); }
  int32_t VertexCacheOffset() const { return Int(MESH_VCFRAMEOFFSET, 0); }
  double Opacity() const { return Dbl(MESH_OPACITY, 1.0); }
};

// A light (table A_LITE).
class LiteRow : public TableRow {
 public:
  LiteRow(const SceneDb& db, int32_t l) : TableRow(db, A_LITE, l) {}
};

// A phase (table A_PHASE).
class PhaseRow : public TableRow {
 public:
  PhaseRow(const SceneDb& db, int32_t r) : TableRow(db, A_PHASE, r) {}

  int32_t Kind() const { return Int(PHASE_KIND, 0); }
  int64_t Ruid() const { return LongId(PHASE_RUID); }
};

// A solve mode that holds the camera still in space (a tripod shot).
constexpr bool IsTripodMode(int32_t m) { return m == SOLVE_TRIPOD || m == SOLVE_REFINE_TRIPOD; }

// ---- texts

// The text a slot holds, as GetString reads it; empty where the slot holds
// no text. SceneSlotText: the scene's own attribute.
inline std::string SlotText(const SceneDb& db, int32_t table, int32_t row, int32_t attr) {
  if (db.GetSafeType(table, row, attr) != DT_STR) return {};
  Str s;
  db.GetString(s, table, row, attr);
  return s.Text() ? s.Text() : "";
}
inline std::string SceneSlotText(const SceneDb& db, int32_t attr) { return SlotText(db, A_SCENE, attr, -1); }
