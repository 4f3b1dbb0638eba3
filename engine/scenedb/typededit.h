// Writers of the scene's rows by name, beside the typed rows of
// typedrows.h: one per stored value, each checking its row and the type the
// slot holds. A write to a row that is not there, or to a slot holding a
// value of another type, is an internal error and writes nothing. Values
// given from outside (a script, a preset file) are first held to the
// writer's range by its Refusal check, whose text the script's error or the
// load's message shows.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "scenedb/genkey.h"
#include "scenedb/geohslots.h"
#include "scenedb/meshrecs.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

// What every writer of a row shares: the row, the check of its slots and the
// flags stored 1 or 0.
class RowEdit {
 protected:
  RowEdit(SceneDb& db, int32_t table, int32_t row, const char* missing)
      : db_(db), table_(table), row_(row), missing_(missing) {}
  // True when the row is there and attr holds nothing or a value of type;
  // else the internal error, naming the writer.
  bool Writable(int32_t attr, int32_t type, const char* writer) const;
  bool SetFlag(int32_t attr, bool on, const char* writer);
  // A number stored as given.
  bool SetWhole(int32_t attr, int32_t v, const char* writer);
  bool SetReal(int32_t attr, double v, const char* writer);
  // A text; null is refused.
  bool SetText(int32_t attr, const char* text, const char* writer);
  // A whole number of at least least.
  bool SetAtLeast(int32_t attr, int32_t v, int32_t least, const char* writer);
  // Element i (0 or more) of the list attr of elements of type and len
  // bytes, the list growing to it (ListOf and PutElem).
  bool SetElem(int32_t attr, int32_t i, int32_t type, const void* v, int32_t len, const char* writer);
  // Bytes of one datum of type; null only with 0 bytes.
  bool SetBytes(int32_t attr, int32_t type, const void* data, int32_t bytes, const char* writer);
  // Element i (0 to the count) of the list attr, whose elements are of type
  // and len bytes; the list is made (default element dflt) where the slot
  // holds none.
  bool SetListElem(int32_t attr, int32_t i, int32_t type, const void* v, int32_t len, const void* dflt,
                   const char* writer);
  // n elements (0 or more) from at of the list attr: inserted as its default
  // element (at up to the count), removed (at + n up to the count).
  bool InsertElems(int32_t attr, int32_t at, int32_t n, const char* writer);
  bool RemoveElems(int32_t attr, int32_t at, int32_t n, const char* writer);
  // A whole list of elements of type put into attr, replacing what is there;
  // the row takes it. Null or another element type is out of range (the
  // list is freed).
  bool PutList(int32_t attr, ListHdr* list, int32_t type, const char* writer);
  // The list attr of elements of type and len bytes, after one walk to the
  // row; null with the internal error where the row is missing or the slot
  // holds another type (no list there, or one of other elements, is out of
  // range).
  ListHdr* ListOf(int32_t attr, int32_t type, int32_t len, const char* writer);
  // Element i (0 or more) of a list ListOf found, the list growing to it with
  // its default; recorded for undo as the path call records it. The
  // per-frame writers are these two, no slower than the path call.
  bool PutElem(ListHdr* list, int32_t i, const void* v, const char* writer);
  // The datum attr (0 or more) of type and len bytes, replacing one of its
  // type or filling an empty slot, after one walk to the row.
  bool PutDatum(int32_t attr, int32_t type, const void* v, int32_t len, const char* writer);

  SceneDb& db_;
  const int32_t table_, row_;
  const char* missing_;
};

// A tracker (table A_TRACKER).
class TrackerEdit : public RowEdit {
 public:
  TrackerEdit(SceneDb& db, int32_t t) : RowEdit(db, A_TRACKER, t, "no such tracker") {}

  // TRACKER_NAME (null is refused).
  bool SetName(const char* name);

  // TRACKER_SOLVE: the solved position, stored as given (readers skip a
  // position that is not finite). False when nothing was written.
  bool SetSolvedPos(const Vector& v);
  // TRACKER_ISSOLVED: how the solve left it (0 unsolved); TRACKER_ERR: its
  // error in the images; each stored as given.
  bool SetSolvedState(int32_t state);
  bool SetError(double err);
  // TRACKER_SEED: the seed position, stored as given.
  bool SetSeedPos(const Vector& v);
  // TRACKER_DONE: locked against tracking and editing (stored 1 or 0).
  bool SetLocked(bool on);
  // TRACKER_ISSEED, TRACKER_ISZWT, TRACKER_WANTFAR: the seed position is a
  // constraint, the tracker is a zero-weighted one, it is solved as far
  // (each stored 1 or 0).
  bool SetIsSeed(bool on);
  bool SetZwt(bool on);
  bool SetWantFar(bool on);
  // TRACKER_GOTFAR: the solve took it as far (stored 1 or 0).
  bool SetGotFar(bool on);
  // TRACKER_LATE: joins an automatic solve after its growth (stored 1 or 0).
  bool SetLate(bool on);
  // TRACKER_DIST: the distance kept to the linked tracker; TRACKER_POLAR:
  // the polar locks' bits; each stored as given.
  bool SetLinkDistance(double d);
  bool SetPolar(int32_t bits);
  // TRACKER_LINK: the tracker row it is linked to, -1 none; a value below
  // -1 is an internal error and is not written.
  bool SetLink(int32_t row);
  // TRACKER_ISSEL: selected (stored 1 or 0).
  bool SetSelected(bool on);
  // TRACKER_OBJ: the object row it belongs to, -1 none.
  bool SetObject(int32_t object);
  // TRACKER_TYPE; a code outside TrackerKind is out of range.
  bool SetKind(TrackerKind kind);

  // TRACKER_HIST: the record of frame n (0 or more) of the per-frame list;
  // ClearHistory empties the list, ExtendHistory makes it at least frames
  // long (0 or more) with blank records.
  bool SetHistory(int32_t frame, const TrackerHist& h);
  bool ClearHistory();
  bool ExtendHistory(int32_t frames);
  // TRACKER_INDPATH: the path sample of frame n (0 or more) of the per-frame
  // list, its flag 0 or more (0 none, 1 interpolated, 2 solved; other flags as
  // a file holds them), its position stored as given; ClearPath empties the
  // list.
  bool SetPathKey(int32_t frame, const IndividKey& k);
  bool ClearPath();
  // TRACKER_KEY, the position keys in frame order: key i (0 to the count)
  // set, a key inserted before i (0 to the count), n keys from at removed;
  // ClearKeys empties the list. TRACKER_ENA: ClearEnables empties the enable
  // keys.
  bool SetKeyAt(int32_t i, const TrackerKey& k);
  bool InsertKey(int32_t i, const TrackerKey& k);
  bool RemoveKeys(int32_t at, int32_t n);
  bool ClearKeys();
  bool ClearEnables();
  // TRACKER_ILLUM to TRACKER_ILLUM + 2: ClearIllumination empties the three
  // illumination channels.
  bool ClearIllumination();
  // TRACKER_HASOFF, the offset's enable keys in frame order: NewOffsetEnables
  // makes the list empty with key as its default (the state before any key),
  // InsertOffsetEnable puts key before entry i (0 to the count) of the list.
  bool NewOffsetEnables(int32_t key);
  bool InsertOffsetEnable(int32_t i, int32_t key);
  // TRACKER_SIZE and TRACKER_XSRCH: the default key of the size and search
  // channels (their lists made with the tracker), its two values finite.
  bool SetSizeDefault(const GenKey& k);
  bool SetSearchDefault(const GenKey& k);

  // TRACKER_BWD, TRACKER_CLIFF, TRACKER_SHOWN, TRACKER_EXPORTABLE: tracks
  // backwards, hangs on at the image edge, shown, exported (each stored 1 or
  // 0).
  bool SetBackward(bool on);
  bool SetCliffhanger(bool on);
  bool SetShown(bool on);
  bool SetExportable(bool on);
  // TRACKER_MIX: frames mixed into the reference (0 or more); TRACKER_AUTOKEY:
  // frames between automatic keys (0 none, or more); TRACKER_CHANNEL: the
  // image channel tracked (0 or more).
  bool SetMix(int32_t frames);
  bool SetAutoKey(int32_t frames);
  bool SetChannel(int32_t channel);
  // TRACKER_AXLOCK: bits 0-3 lock the axes, bit 4 pegs it; other bits are
  // kept as a file holds them (0 or more).
  bool SetAxisLocks(int32_t bits);
  // TRACKER_BLIP and TRACKER_BLFRM: the blip it was made from and that
  // blip's frame, each -1 none.
  bool SetBlip(int32_t blip);
  bool SetBlipFrame(int32_t frame);
  // TRACKER_COLOR and TRACKER_ALTCOLOR: 0xBBGGRR (kTrkPrefColor, one of
  // them, stands for the preference's colour).
  bool SetColor(int32_t rgb);
  bool SetAltColor(int32_t rgb);
  // Why a colour cannot be stored by SetColor or SetAltColor; null when it
  // can.
  static const char* ColorRefusal(int32_t rgb);
  // TRACKER_GAIN: the image gain, finite and not negative; TRACKER_BRITE:
  // the brightness offset, finite.
  bool SetGain(double gain);
  bool SetBrightness(double brightness);
  // TRACKER_RUID: its lasting identity, stored as given.
  bool SetRuid(int64_t ruid);
  // The neural tracker: TRACKER_NNMODEL, the model's name, empty for the
  // preference's (null is refused); TRACKER_NNMINAMP, TRACKER_NNINPUT,
  // TRACKER_NNSRCHFRAC, TRACKER_NNSPOTRED, each finite.
  bool SetNnModel(const char* name);
  bool SetNnMinAmplitude(double v);
  bool SetNnInput(double v);
  bool SetNnSearchFraction(double v);
  bool SetNnSpotReduction(double v);

  // The planar tracker's settings: TRACKER_PLNFLAGS, its motion bits;
  // TRACKER_PLNMODEA and TRACKER_PLNMODEB, the detail and lighting modes;
  // TRACKER_PLNOPTA and TRACKER_PLNOPTB, the line counts; TRACKER_PLNAUTOMASK
  // and TRACKER_PLNALPHACH, the automatic mask and the alpha channel modes;
  // TRACKER_PLNREFFRM, the reference frame (each 0 or more).
  bool SetPlanarFlags(int32_t bits);
  bool SetPlanarDetail(int32_t mode);
  bool SetPlanarLighting(int32_t mode);
  bool SetPlanarLines(int32_t a, int32_t b);
  bool SetPlanarAutoMask(int32_t mode);
  bool SetPlanarAlphaChannel(int32_t mode);
  bool SetPlanarRefFrame(int32_t frame);
  // TRACKER_PLNCENTER: the centre in the plane, stored as given.
  bool SetPlanarCenter(const Point& p);
  // TRACKER_PLNROTMAX, TRACKER_PLNSCLMAX, TRACKER_PLNASPMAX: the searched
  // rotation, scale and aspect; TRACKER_PLNAMDIFF, TRACKER_PLNAMCOVER,
  // TRACKER_PLNAMSPREAD: the automatic mask's settings; TRACKER_PLNWIDTH: the
  // plane's width (below 0: its height); each finite.
  bool SetPlanarRotSearch(double v);
  bool SetPlanarScaleSearch(double v);
  bool SetPlanarAspectSearch(double v);
  bool SetPlanarMaskSettings(double diff, double cover, double spread);
  bool SetPlanarWidth(double v);
  // TRACKER_PLNSTACK: the identity of its stacking group, stored as given.
  bool SetPlanarStack(int64_t ruid);
  // TRACKER_PLNTRACK to TRACKER_PLNTRACK + 3: the four corners' tracked
  // plane positions at frame n (0 or more), stored as given; ClearPlanarTrack
  // empties the four lists.
  bool SetPlanarCorners(int32_t frame, const Vector corners[4]);
  bool ClearPlanarTrack();
  // TRACKER_PLNMASKPTS and TRACKER_PLNMASKFLG: the in-plane mask's point i (0
  // or more) and its flags (0 to 255); n points with their flags inserted
  // before at or removed from at (each within the lists).
  bool SetPlanarMaskPoint(int32_t i, const Point& st);
  bool SetPlanarMaskFlags(int32_t i, int32_t flags);
  bool InsertPlanarMask(int32_t at, int32_t n);
  bool RemovePlanarMask(int32_t at, int32_t n);

 private:
  bool SetFinite(int32_t attr, double v, const char* writer);
  // Empties the list attr (nothing where the slot holds none).
  bool EmptyList(int32_t attr, const char* writer);
  // The default key of the GenKey list attr, which must be there.
  bool SetKeyDefault(int32_t attr, const GenKey& k, const char* writer);

 public:
  // A tracker's lists made empty, each of its own element kind with dflt as
  // the element past its end, replacing what the slot holds (a list of any
  // kind or a value); a table there is refused. NewChannel: a key channel (a slot
  // ListKind answers DT_GENKEY for), its values finite; NewEnableKeys:
  // TRACKER_ENA, TRACKER_HASOFF or TRACKER_HANDANIM; NewKeys: TRACKER_KEY;
  // NewHistory: TRACKER_HIST; NewPath: TRACKER_INDPATH; NewPlanarTrack:
  // corner c (0 to 3) of TRACKER_PLNTRACK; NewPlanarMask: TRACKER_PLNMASKPTS
  // and TRACKER_PLNMASKFLG (flags 0 to 255). Another slot is out of range.
  bool NewChannel(int32_t attr, const GenKey& dflt);
  bool NewEnableKeys(int32_t attr, int32_t dflt);
  bool NewKeys(const TrackerKey& dflt);
  bool NewHistory(const TrackerHist& dflt);
  bool NewPath(const IndividKey& dflt);
  bool NewPlanarTrack(int32_t c, const Vector& dflt);
  bool NewPlanarMask(const Point& p, int32_t flags);
  // TRACKER_PLNTRACK + c: corner c's (0 to 3) tracked plane position at
  // frame n (0 to the count), stored as given.
  bool SetPlanarTrack(int32_t c, int32_t n, const Vector& v);
  // Key i (0 to the count) of the key channel attr, its values finite; n
  // keys (0 or more) from at of a key channel or of an enable-key list
  // removed (within the list).
  bool SetChannelKey(int32_t attr, int32_t i, const GenKey& k);
  bool RemoveChannelKeys(int32_t attr, int32_t at, int32_t n);
  bool RemoveEnableKeys(int32_t attr, int32_t at, int32_t n);
  // TRACKER_UATTR: an empty table of user attributes, replacing the slot's
  // table; another value is refused.
  bool NewUserAttrs();
  // The whole row recorded for undo as it stands (put back as its own
  // copy), before work that writes it without records; CopyFrom copies the
  // whole of tracker row from into this row, an existing one or the next row
  // of the table.
  bool KeepForUndo();
  bool CopyFrom(int32_t from);
  // The element type and length of the tracker's list slot attr, as the New
  // writers make it; false (type DT_NUL) where attr is no list slot.
  static bool ListKind(int32_t attr, int32_t& type, int32_t& len);

 private:
  bool NewListOf(int32_t attr, int32_t type, const void* dflt, int32_t len, const char* writer);
};

// A camera or moving object (table A_OBJECT).
class ObjectEdit : public RowEdit {
 public:
  // GeoH
  // The hierarchy's slot families (scenedb/geohslots.h), each writer taking
  // the member; a member the family lacks is out of range. NewGeoHList makes
  // the member's list empty with its default element, replacing what the
  // slot holds. SetGeoHInt: element i (0 or more; the list grows to it with
  // its default) of a list of DT_INT elements, the value -1 or more.
  // InsertGeoHElems: n default elements (0 or more) before element at (0 to
  // the count) of any member; RemoveGeoHElems: n elements from at (at + n up
  // to the count). PutGeoHInts: the whole list of a member of DT_INT elements (each
  // -1 or more, default -1); PutGeoHWeights: the weights (each 0 to 1,
  // default 0, as a weight map leaves vertices past the list);
  // SetGeoHWeight: weight i (0 or more), 0 to 1. A list is made where the
  // slot holds none (the member's default) by SetGeoHInt, InsertGeoHElems
  // and SetGeoHWeight.
  bool NewGeoHList(GeoHList l, int32_t c = 0);
  bool SetGeoHInt(GeoHList l, int32_t i, int32_t v);
  bool InsertGeoHElems(GeoHList l, int32_t at, int32_t n, int32_t c = 0);
  bool RemoveGeoHElems(GeoHList l, int32_t at, int32_t n, int32_t c = 0);
  bool PutGeoHInts(GeoHList l, const std::vector<int32_t>& v);
  bool PutGeoHWeights(const std::vector<float>& w);
  bool SetGeoHWeight(int32_t i, float w);
  // The identity lists (Children, Meshes), ascending: AddGeoHRuid puts id
  // (stored as given) in its place unless it is there, making the list where the slot
  // holds none; RemoveGeoHRuid takes it out where it is.
  bool AddGeoHRuid(GeoHList l, int64_t id);
  bool RemoveGeoHRuid(GeoHList l, int64_t id);
  // Channel c's key i (0 to the count less 1) replaced by k, whose frame is
  // key i's (the keys stay in frame order).
  bool SetGeoHChannelKey(int32_t c, int32_t i, const GenKey& k);
  // A bounded channel's least or largest value, finite; a setting, 0 or
  // more. OBJ_GEOHOVERSCAN and OBJ_GEOHCAREFILTER: the search's overscan and
  // the careful tracking's filter, each finite.
  bool SetGeoHBound(GeoHBound b, int32_t c, double v);
  bool SetGeoHSetting(GeoHSetting s, int32_t v);
  bool SetGeoHOverscan(double v);
  bool SetGeoHCareFilter(double v);

  ObjectEdit(SceneDb& db, int32_t o) : RowEdit(db, A_OBJECT, o, "no such object") {}

  // OBJ_NAME (null is refused).
  bool SetName(const char* name);

  // OBJ_SOLVEMD; a code outside SolveMode is an internal error and is not
  // written.
  bool SetSolveMode(SolveMode m);
  // OBJ_LENSMODE: how the solve treats the lens, stored as given.
  bool SetLensMode(int32_t mode);
  // OBJ_PIVOT: the pivot of a hierarchy object, stored as given.
  bool SetPivot(const Transform& pivot);

  // The lens checklines: OBJ_CKLINE holds the two ends of line k at 2k and
  // 2k + 1, OBJ_CKLTYPE its type bits at k (stored as given). A line or an
  // end below 0, or an end above 1, is out of range.
  bool SetCheckLineEnd(int32_t line, int32_t end, const Point& p);
  bool SetCheckLineEnds(int32_t line, const Point& a, const Point& b);
  bool SetCheckType(int32_t line, int32_t bits);
  // Removes what there is of line k's ends and its type.
  bool RemoveCheckLine(int32_t line);
  // OBJ_CKLFRM: the frame the checklines were drawn on, -1 none;
  // OBJ_CKLLENGTH: the known length, finite.
  bool SetCheckFrame(int32_t frame);
  bool SetCheckLength(double length);

  // OBJ_TRACKERS: its trackers' rows (each 0 or more), in order. SetTrackers
  // makes the list hold rows exactly (writing only the elements that
  // differ), AddTracker appends one; each makes the list where it is
  // missing.
  bool SetTrackers(const std::vector<int32_t>& rows);
  bool AddTracker(int32_t t);

  // OBJ_GEOHKEYS: the sorted frames (0 or more) of its geometric-hierarchy
  // keys. SetGeoHKey adds or removes frame; RemoveGeoHKeysFrom removes the
  // keys at list index at (0 or more) and after.
  bool SetGeoHKey(int32_t frame, bool on);
  bool RemoveGeoHKeysFrom(int32_t at);

  // OBJ_COLOR: 0xBBGGRR.
  bool SetColor(int32_t rgb);
  static const char* ColorRefusal(int32_t rgb);

  // OBJ_ADVPARMMODE: the mode (ADVPARM_MANUAL 0 to ADVPARM_ANIMATE_FRAMES 3)
  // of lens parameter i (0 to OBJ_ADVPARM_MAX - 1), the list made where it is
  // missing; ResetParmModes makes the list n (0 or more) manual modes.
  bool SetParmMode(int32_t i, int32_t mode);
  bool ResetParmModes(int32_t n);
  // Why SetParmMode cannot store a parameter number or a mode; null when it
  // can.
  static const char* ParmModeRefusal(int32_t i, int32_t mode);

  // OBJ_PARENT: the object row it moves with (a camera is its own), OBJ_SHOT:
  // its shot, OBJ_OTHER: the other object of its stereo pair (each -1 none).
  bool SetParent(int32_t object);
  bool SetShot(int32_t shot);
  bool SetOther(int32_t object);
  // OBJ_SHOW: shown (stored 1 or 0); OBJ_GEOHLOCK: its geometric-hierarchy
  // lock (0 none, or more).
  bool SetShown(bool on);
  bool SetGeoHLock(int32_t lock);
  // OBJ_WLDSZ: the world size, finite; OBJ_SCNERR: the scene error of its
  // solve, not negative (a failed solve's NaN is stored as it came).
  bool SetWorldSize(double size);
  bool SetSceneError(double err);

  // The per-frame lists OBJ_PATHHIST (the solved path) and OBJ_FOVHIST (the
  // solved field of view): the sample of frame f (0 or more; the list grows
  // to it), whose valid flag is SAMPLE_INVALID to SAMPLE_KEY or both bits,
  // SAMPLE_KEY | SAMPLE_VALID (the key marks read the key bit); ClearPath
  // and ClearFov empty the lists.
  bool SetPathSample(int32_t f, const HexKey& k);
  bool SetFovSample(int32_t f, const FOVKey& k);
  // OBJ_PATHSEED and OBJ_FOVSEED, the seed path and field of view, as
  // SetPathSample and SetFovSample write theirs.
  bool SetSeedPathSample(int32_t f, const HexKey& k);
  bool SetSeedFovSample(int32_t f, const FOVKey& k);
  // OBJ_AXIS_LOCK: the axis-lock word of frame f (0 or more; the list grows
  // to it), stored as given.
  bool SetAxisLockWord(int32_t f, int32_t word);
  bool ClearPath();
  bool ClearFov();
  // OBJ_RUID, OBJ_PARENTRUID: its lasting identity and its parent's (0
  // none), stored as given.
  bool SetRuid(int64_t ruid);
  bool SetParentRuid(int64_t ruid);

  // The lens: OBJ_DISTORT, OBJ_CUBIC, OBJ_QUARTIC (the distortion terms),
  // OBJ_ECCENTRIC, OBJ_SQUASHFOV, OBJ_SQUASHSLOPE, OBJ_ROLLSHUTTER and
  // OBJ_LENSCENTER, each not infinite (a failed solve's NaN is stored as it
  // came); OBJ_CALCLD, the bits of the lens values
  // the solve computes, and OBJ_ADVLENSTYPE, the advanced lens model (each 0
  // or more); OBJ_LENSAUX, stored as given.
  bool SetDistortion(double k1);
  bool SetCubic(double v);
  bool SetQuartic(double v);
  bool SetEccentric(double v);
  bool SetSquashFov(double v);
  bool SetSquashSlope(double v);
  bool SetRollShutter(double v);
  bool SetLensCenter(const Point& c);
  bool SetCalcFlags(int32_t bits);
  bool SetAdvLensType(int32_t type);
  bool SetLensAux(int32_t v);

  // The solve's settings: OBJ_STARTF and OBJ_ENDF, its frame range (-1
  // none), with OBJ_AUTOBEG and OBJ_AUTOEND, each end chosen automatically
  // (stored 1 or 0); OBJ_NO_FAR_CONVERT, what becomes of trackers that look
  // far (0 made far, 1 never, 2 made zero-weighted, 3 disabled); OBJ_IDENTIWEI, the
  // stereo pair's identity weight, finite; OBJ_FILTCTL, the path filter's
  // channel bits (0 or more); OBJ_ALFVAL, the alpha level, 0 to 1.
  bool SetStartFrame(int32_t frame);
  bool SetEndFrame(int32_t frame);
  bool SetAutoBegin(bool on);
  bool SetAutoEnd(bool on);
  bool SetNoFarConvert(int32_t rule);
  bool SetIdentityWeight(double w);
  bool SetFilterControl(int32_t bits);
  bool SetAlphaLevel(double level);
  // OBJ_TKFLT, OBJ_TKGAP, OBJ_TKWIN: the finalising filter's frames, largest
  // gap and gap window (each 0 or more); OBJ_TKSTR its strength, finite.
  bool SetFinalizeFilter(int32_t frames, int32_t gap, int32_t window, double strength);
  // The point-cloud scan: OBJ_PSCNMODE, OBJ_PSCNHGRID, OBJ_PSCNVGRID (each 0
  // or more), OBJ_PSCNDIST finite, OBJ_PSCNTARGET the target's identity.
  bool SetPscnMode(int32_t mode);
  bool SetPscnHGrid(int32_t cells);
  bool SetPscnVGrid(int32_t cells);
  bool SetPscnDistance(double d);
  bool ClearPscnTarget();
  // OBJ_COCO: the feature detector's configuration tag, stored as given;
  // OBJ_EXPORTABLE: exported (stored 1 or 0); OBJ_ANADISTMODE: the
  // anamorphic distortion's mode, 0 to 3.
  bool SetCocoConfig(int32_t tag);
  bool SetExportable(bool on);
  bool SetAnaDistMode(int32_t mode);
  // The geometric hierarchy: OBJ_GEOHERR, the error of frame f (0 or more;
  // the list grows to it with its default), stored as given (below 0: not
  // tracked); the list is made with the hierarchy's values. OBJ_GEOHMAPFILE
  // and OBJ_GEOHMAPTIME, the weight map's image file and its time as text
  // (null is refused); OBJ_GEOHMAPCHAN, its image channel, and
  // OBJ_GEOHDEFORM, the deformation mode (each 0 or more).
  bool SetGeoHError(int32_t f, float err);
  bool SetGeoHMapFile(const char* file);
  bool SetGeoHMapTime(const char* time);
  bool SetGeoHMapChannel(int32_t channel);
  bool SetGeoHDeform(int32_t mode);
  // OBJ_GEOHMESH, OBJ_GEOHMESHVTX, OBJ_GEOHMESHFACE: the mesh the hierarchy
  // was recorded on (its identity, 0 none) and its vertex and face counts
  // then (each 0 or more); all three or none are written.
  bool SetGeoHRecordedMesh(int64_t ruid, int32_t vertices, int32_t faces);

 private:
  // GeoH
  // The slot of list member (l, c) when the row is there and the slot holds
  // the member's list, or nothing (made with the member's default when make);
  // else the internal error and -1.
  int32_t GeoHTarget(GeoHList l, int32_t c, bool make, const char* writer);
  // The list attr of DT_INT elements, made with dflt where it is missing.
  bool MakeIntList(int32_t attr, int32_t dflt, const char* writer);
  bool SetFiniteReal(int32_t attr, double v, const char* writer);
  bool SetLensTerm(int32_t attr, double v, const char* writer);
  // Frame f of the list attr of elements of type and len bytes, growing the
  // list to it; the sample's valid flag v.
  bool SetFrameSample(int32_t attr, int32_t f, int32_t type, const void* k, int32_t len, int32_t v,
                      const char* writer);
  bool ClearList(int32_t attr, const char* writer);

 public:
  // OBJ_ADVPARM0 + i: the key list of lens parameter i (0 to
  // OBJ_ADVPARM_MAX - 1), of GenKey elements. A stored key's frame is 0 or
  // more and its values not infinite (a failed solve's NaN is stored as it
  // came; the key type is any, scripts store their own); the list's default
  // key has any frame. InitParmKeys makes the list empty with its default
  // key (replacing what is there); SetParmKey writes key k (0 to the count)
  // of the list, which must be there; ClearParmKeys removes every key;
  // PutParmKeys puts a whole list of keys in the slot (the row takes it;
  // null empties the slot).
  bool InitParmKeys(int32_t i, const GenKey& dflt);
  bool SetParmKey(int32_t i, int32_t k, const GenKey& key);
  bool ClearParmKeys(int32_t i);
  bool PutParmKeys(int32_t i, ListHdr* keys);
  // Why SetParmKey cannot store the key (null when it can); isDefault: the
  // key is a list's default, whose frame is any.
  static const char* ParmKeyRefusal(int32_t i, const GenKey& key, bool isDefault = false);
  // OBJ_ANADIST: the anamorphic distortion's key list, made empty with its
  // default key (checked as a parameter's).
  bool InitAnaDistKeys(const GenKey& dflt);
  // OBJ_PATHSEED, OBJ_FOVSEED: the seed path and field of view emptied;
  // OBJ_CHILDREN, OBJ_MESHES: the child objects' and meshes' identities
  // emptied, RemoveMesh removes entry at (0 to the count - 1).
  bool ClearSeedPath();
  bool ClearSeedFov();
  bool ClearChildren();
  bool ClearMeshes();
  bool RemoveMesh(int32_t at);
  // OBJ_EFFORT "Slow but sure" and OBJ_INDEPENDENT, solved independently of
  // its stereo partner (stored 1 or 0); OBJ_AUTOMD, the direction estimate
  // (0 or more).
  bool SetSlowButSure(bool on);
  bool SetIndependent(bool on);
  bool SetDirectionEstimate(int32_t mode);
  // OBJ_LINKPAR: element e (OBJ_LINKPAR_MINTRKLEN to
  // OBJ_LINKPAR_MINTRKPERFRM) of the feature linker's settings, stored as
  // given; the table is made where it is missing and an older file's number
  // of another type replaced.
  bool SetLinkParm(int32_t e, int32_t v);

 private:
  bool InitKeyList(int32_t attr, const GenKey& dflt, const char* writer);
};

// A shot (table A_SHOT).
class ShotEdit : public RowEdit {
 public:
  ShotEdit(SceneDb& db, int32_t s) : RowEdit(db, A_SHOT, s, "no such shot") {}

  // SHOT_NAME: the image file name (null is refused).
  bool SetName(const char* name);
  // SHOT_START and SHOT_END: the frame range; the end is -1 for a shot
  // without frames. SHOT_FRAMECNT: the number of images (0 or more).
  bool SetStart(int32_t frame);
  bool SetEnd(int32_t frame);
  bool SetFrameCount(int32_t n);
  // SHOT_ALPHANAME: the separate alpha images' file name, empty for none
  // (null is refused).
  bool SetAlphaName(const char* name);
  // SHOT_PRELENSNAME: the image preprocessor's lens preset file, empty for
  // none (null is refused).
  bool SetPreLensName(const char* name);
  // SHOT_PRECOLORNAME: its colour preset file, empty for none (null is
  // refused).
  bool SetPreColorName(const char* name);
  // SHOT_RATE: frames per second, finite and above 0.
  bool SetRate(double fps);
  // SHOT_REFASP and SHOT_SRCASP: the image aspect and the source's, finite
  // and not negative (0 where the images do not say).
  bool SetRefAspect(double aspect);
  bool SetSrcAspect(double aspect);
  // SHOT_PLATEW: the plate width, finite and not negative; SHOT_SQEZ: the
  // anamorphic squeeze, finite and above 0.
  bool SetPlateWidth(double width);
  bool SetSqueeze(double squeeze);
  // SHOT_INTLC: the interlace mode, 0 (progressive) to 4. SHOT_ROLLENA: the
  // rolling shutter is solved for (stored 1 or 0); SHOT_ROLLFRAC: its part
  // of the frame time, finite.
  bool SetInterlace(int32_t mode);
  bool SetRollingShutter(bool on);
  bool SetRollFraction(double fraction);
  // SHOT_STDOMIN: the dominant eye of a stereo pair, 0 to 3.
  bool SetStereoDominance(int32_t code);

  // The stabiliser: SHOT_GYRO_MODE, its mode bits (0 or more); the output
  // image's width and height in pixels (0 or more) and aspect (as
  // AspectRefusal holds it); SHOT_GYRO_MAXSCL, the largest zoom, finite and
  // above 0.
  bool SetGyroMode(int32_t bits);
  bool SetGyroOutWidth(int32_t pixels);
  bool SetGyroOutHeight(int32_t pixels);
  bool SetGyroOutAspect(double aspect);
  bool SetGyroMaxScale(double scale);
  // The colour curves: SHOT_CURVEENA, bit c enables channel c (0 or more);
  // SHOT_CURVERANGE element i (0 to 3) of the curves' range, finite;
  // SHOT_CORNER0 + c, point k of channel c is a corner (stored 1 or 0).
  bool SetCurveEnables(int32_t bits);
  bool SetCurveRange(int32_t i, double v);
  bool SetCurveCorner(int32_t channel, int32_t point, bool corner);

  // SHOT_SPLINES: the shot's splines (A_SPLINE rows, 0 or more) in their
  // order. NewSplineList empties it. AppendSpline and InsertSpline (at 0 to
  // the count) make the list where the shot has none; SetSplineAt and
  // RemoveSplineAt take an entry of the list.
  bool NewSplineList();
  bool AppendSpline(int32_t spline);
  bool InsertSpline(int32_t at, int32_t spline);
  bool SetSplineAt(int32_t i, int32_t spline);
  bool RemoveSplineAt(int32_t i);
  // The whole list (of DT_INT), which the row takes; null leaves the shot
  // without one.
  bool SetSplineList(ListHdr* list);

  // SHOT_SKIPFRAME: frame f (0 or more) skipped (stored 1 or 0); the list
  // grows to f and is made where the shot has none. TruncateSkips drops the
  // frames from f (0 or more) on; NewSkipList empties it, replacing any value
  // the slot holds.
  bool SetSkipped(int32_t frame, bool skipped);
  bool TruncateSkips(int32_t frame);
  bool NewSkipList();

  // SHOT_RUID: its lasting identity, stored as given. SHOT_ASPECT: the image
  // aspect (as AspectRefusal holds it). SHOT_360VR: the 360-degree mode, 0
  // none, 1 present, 2 remove, 3 apply.
  bool SetRuid(int64_t ruid);
  bool SetAspect(double aspect);
  bool SetVrMode(int32_t mode);
  // SHOT_AVGVEL: the blips' mean image motion at frame f (0 or more), the
  // list made (default no motion) where the shot has none; NewAvgVelList
  // empties it.
  bool SetAvgVel(int32_t frame, const Point& v);
  bool NewAvgVelList();
  // SHOT_BLIPAR: element e (0 or more) of the blip-detection settings, the
  // table made where the shot has none; NewBlipParms empties it, replacing
  // any value the slot holds.
  bool SetBlipParm(int32_t e, int32_t v);
  bool SetBlipParm(int32_t e, double v);
  bool NewBlipParms();
  // SHOT_XBINDEX: frame f's (0 or more) stereo cross index, n entries (0 or
  // more; null only with none), the table made where the shot has none;
  // NewXbIndex empties it.
  bool SetXbIndex(int32_t frame, const int32_t* entries, int32_t n);
  bool NewXbIndex();
  // SHOT_STAXIS_LOCK: frame f's (0 or more) stereo axis-lock word, stored as
  // given, the list made (default 0) where the shot has none;
  // NewAxisLockList empties it.
  bool SetAxisLockWord(int32_t frame, int32_t word);
  bool NewAxisLockList();

  // Flags (each stored 1 or 0): SHOT_SURVEY, the frames are separate
  // stills; SHOT_KEEPALPHA, the images' alpha is kept; SHOT_PREAPPLY, the
  // image preprocessor's lens work is applied; SHOT_SCNENA, the green-screen
  // key is on.
  bool SetSurvey(bool on);
  bool SetKeepAlpha(bool on);
  bool SetPreApply(bool on);
  bool SetGreenScreen(bool on);
  // SHOT_STEREO: the eye of a stereo pair, 0 none, 1 left, 2 right.
  // SHOT_SYNC: the sync mode, 0 to 2. SHOT_ALFLEV: the alpha levels, 0 or
  // more. SHOT_FRAMESTEP: the solve's frame step, 1 or more. SHOT_QLEN: the
  // image queue's length, 0 or more. SHOT_IMGWIDTH and SHOT_IMGHEIGHT: the
  // image size in pixels, 0 or more.
  bool SetStereoEye(int32_t eye);
  // SHOT_STMODE0 + k: the stereo solve mode (0 to 3) of channel k (0 to 5).
  bool SetStereoMode(int32_t k, int32_t mode);
  bool SetSync(int32_t mode);
  bool SetAlphaLevels(int32_t levels);
  bool SetFrameStep(int32_t step);
  bool SetQueueLength(int32_t frames);
  bool SetImageSize(int32_t width, int32_t height);
  // Codes stored as given (the preferences' and panels' own values):
  // SHOT_HIREZ, the tracking resolution; SHOT_SUPVFILT, the supervised
  // tracker's filter; SHOT_HANDHELD, the handheld mode; SHOT_CORNERS, the
  // corner blips' mode; SHOT_16BITSRC and SHOT_16BITOUT, the source's and
  // the output's depth (-1: as the source); SHOT_MATCHFNO, frame numbers
  // matched to the file names; SHOT_LIMATCH, the light-invariant matching;
  // SHOT_RENDER_READY, the render's state; SHOT_GEOHCHAN, the channel
  // geometric-hierarchy tracking samples; SHOT_SETTING116, the alpha
  // polarity (-1 none).
  bool SetHiRez(int32_t code);
  bool SetSuperviseFilter(int32_t code);
  bool SetHandheld(int32_t mode);
  bool SetCornerBlips(int32_t mode);
  bool SetSourceDepth(int32_t code);
  bool SetOutputDepth(int32_t code);
  bool SetMatchFrameNumbers(int32_t mode);
  bool SetLightInvariant(int32_t mode);
  bool SetRenderReady(int32_t state);
  bool SetGeoHChannel(int32_t mode);
  bool SetAlphaPolarity(int32_t polarity);
  // Finite numbers: SHOT_BIASTIME, the time offset; SHOT_RANGEADJ, the
  // exposure's range; SHOT_SHUTTERANGLE and SHOT_SHUTTERPHASE, the shutter
  // in degrees; SHOT_PREPADL + side (0 left, 1 top, 2 right, 3 bottom), the
  // preprocessor's padding.
  bool SetBiasTime(double t);
  bool SetRangeAdjust(double v);
  bool SetShutter(double angle, double phase);
  bool SetPadding(int32_t side, double v);
  // The green-screen key: SHOT_SCNHUE, SHOT_SCNLUMA, SHOT_SCNCHROMA, its
  // colour; SHOT_SCNHUETOL, SHOT_SCNRAD, SHOT_SCNCOV, its hue tolerance,
  // radius and coverage (each finite).
  bool SetGreenScreenColor(double hue, double luma, double chroma);
  bool SetGreenScreenHueTolerance(double v);
  bool SetGreenScreenRadius(double v);
  bool SetGreenScreenCoverage(double v);
  // The neural blips: SHOT_NNMODEL, the model's name (null is refused);
  // SHOT_NNTILEW, SHOT_NNTILEH, SHOT_NNTILEBATCH, the tiles' size and count
  // a batch (as the preferences give them); SHOT_NNMINAMP, SHOT_NNSETTING,
  // SHOT_NNDENSITY, finite.
  bool SetNnModel(const char* name);
  bool SetNnTiles(int32_t width, int32_t height, int32_t batch);
  bool SetNnMinAmplitude(double v);
  bool SetNnSetting(double v);
  bool SetNnDensity(double v);
  // The rendered and preview movies: SHOT_RENDER_FILE, SHOT_RENDER_COMPR,
  // SHOT_RENDER_SET and SHOT_PREVIEW_FILE, SHOT_PREVIEW_COMPR,
  // SHOT_PREVIEW_SET, the file, compression and settings texts (null is
  // refused).
  bool SetRenderFiles(const char* file, const char* compression, const char* settings);
  bool SetPreviewFiles(const char* file, const char* compression, const char* settings);
  // The image preprocessor: SHOT_PRELENSTYPE, the lens model, 1 to 12;
  // SHOT_PRESUB, SHOT_PRECHAN, SHOT_PREINVERT, SHOT_PREINTERP and
  // SHOT_PREMIRROR, the subsampling, channel, inversion, interpolation and
  // mirror codes, stored as given.
  // The stabiliser's paths, SHOT_GYRO_ACT + k (k 0 actual, 1 reference):
  // NewGyroPaths makes both empty; SetGyroPath puts a whole list of DT_VEC,
  // which the row takes; ClearGyroPath empties one.
  bool NewGyroPaths();
  bool SetGyroPath(int32_t k, ListHdr* list);
  bool ClearGyroPath(int32_t k);
  bool SetPreLensType(int32_t type);
  bool SetPreSubsample(int32_t code);
  bool SetPreChannel(int32_t code);
  bool SetPreInvert(int32_t code);
  bool SetPreInterpolation(int32_t code);
  bool SetPreMirror(int32_t code);

  // Why a value cannot be stored by SetRate, the aspects, SetPlateWidth,
  // SetSqueeze, SetInterlace or SetRollFraction; null when it can.
  static const char* RateRefusal(double fps);
  static const char* AspectRefusal(double aspect);
  static const char* PlateWidthRefusal(double width);
  static const char* SqueezeRefusal(double squeeze);
  static const char* InterlaceRefusal(int32_t mode);
  static const char* RollFractionRefusal(double fraction);

 private:
  // A value its refusal check lets through.
  bool SetMeasure(int32_t attr, double v, const char* refusal, const char* writer);
  // The table slot attr, or the list slot attr of elements of type and len
  // bytes (default dflt), made where the shot has none; one walk to the row.
  bool TableSlot(int32_t attr, const char* writer);
  bool ListSlot(int32_t attr, int32_t type, const void* dflt, int32_t len, const char* writer);
  bool SetFinite(int32_t attr, double v, const char* writer);
  // Three texts, each checked before any is written.
  bool SetTexts(const int32_t (&attrs)[3], const char* const (&texts)[3], const char* writer);

 public:
  // The key lists by slot: attr is one of the shot's GenKey lists (the
  // preprocessor's and the stabiliser's channels, the stereo geometry and
  // weights, the lens parameters), as IsKeyListSlot tells. NewKeyList makes
  // it an empty list of default key dflt, replacing the one there; ClearKeys
  // removes every key (making the list, default dflt, where the shot has
  // none); SetKey sets key i (0 to the count) of the list there; SetKeyList
  // puts a whole list of DT_GENKEY, which the row takes (null leaves the
  // slot empty). A key's type is kSplineKey or kBreakKey.
  static bool IsKeyListSlot(int32_t attr);
  bool NewKeyList(int32_t attr, const GenKey& dflt);
  bool ClearKeys(int32_t attr, const GenKey& dflt);
  bool SetKey(int32_t attr, int32_t i, const GenKey& key);
  bool SetKeyList(int32_t attr, ListHdr* list);
  // The colour curve of channel c (0 to SHOT_CURVE_CHANNELS - 1):
  // InsertCurvePoint puts a point without keys, and its corner flag (the
  // list's default), before point i (0 to the count); RemoveCurvePoint
  // removes point i and its flag; SetCurveKeyType sets the type of key k of
  // point i.
  bool InsertCurvePoint(int32_t c, int32_t i);
  bool RemoveCurvePoint(int32_t c, int32_t i);
  bool SetCurveKeyType(int32_t c, int32_t i, int32_t k, int32_t type);
  // The blips' areal maps by slot, attr SHOT_AREALMAP or SHOT_CROSSMAP: one
  // map a frame of bytes bytes (the features layer's map). NewArealMaps
  // makes the list empty, default dflt, replacing the one there;
  // SetArealMap sets frame f's (0 or more) in the list there, whose maps
  // are of that size.
  bool NewArealMaps(int32_t attr, const void* dflt, int32_t bytes);
  bool SetArealMap(int32_t attr, int32_t frame, const void* map, int32_t bytes);
  // SHOT_UATTR: the user attributes, a table; NewUserAttrs empties it.
  bool NewUserAttrs();
  // Texts (null is refused): SHOT_UVMAP_FILE, SHOT_UVSEQ_UNDIST_FILE or
  // SHOT_UVSEQ_REDIST_FILE (attr), the image maps' file names; SHOT_TEXT121.
  bool SetUvMapName(int32_t attr, const char* name);
  bool SetText121(const char* text);

  // Why a key type, or a corner flag of a colour curve's point (0 or 1),
  // cannot be stored; null when it can.
  static const char* KeyTypeRefusal(int32_t type);
  static const char* CornerRefusal(int32_t flag);
  // Why SetGyroMode's bits or SetGyroOutWidth's and SetGyroOutHeight's
  // pixels, or SetPadding's value, cannot be stored; null when they can.
  static const char* GyroModeRefusal(int32_t bits);
  static const char* GyroOutSizeRefusal(int32_t pixels);
  static const char* PaddingRefusal(double v);

 private:
  // Channel c (0 to SHOT_CURVE_CHANNELS - 1): its points' table and corner
  // list hold nothing or a value of their type.
  bool CurveWritable(int32_t c, const char* writer) const;
};

// A mesh (table A_MESH).
class MeshEdit : public RowEdit {
 public:
  MeshEdit(SceneDb& db, int32_t m) : RowEdit(db, A_MESH, m, "no such mesh") {}

  // MESH_NAME; MESH_TYPE: what made the mesh ("Custom", "Plane", ...);
  // MESH_TXTR_FNAME: the texture's image file, empty for none (each: null is
  // refused).
  bool SetName(const char* name);
  bool SetType(const char* type);
  bool SetTextureFile(const char* file);
  // MESH_FILENAME and MESH_FILEDATE: the file the mesh was read from and its
  // time as text; MESH_VCFILE: its vertex cache file (each: null is
  // refused).
  bool SetFileName(const char* file);
  bool SetFileDate(const char* date);
  bool SetVertexCacheFile(const char* file);
  // MESH_PARENT: the object row it moves with, -1 none. MESH_TXOBJ: the
  // camera object its texture is taken through, MESH_TXTR_SHOT: the shot it
  // is taken from (each -1 none).
  bool SetParent(int32_t object);
  bool SetTextureObject(int32_t object);
  bool SetTextureShot(int32_t shot);
  // MESH_SHOW, MESH_LOCK, MESH_BACKF: shown, locked against editing, back
  // faces drawn (each stored 1 or 0).
  bool SetShown(bool on);
  bool SetLocked(bool on);
  bool SetBackFaces(bool on);
  // MESH_SHADOW: bit 2 casts shadows, bit 1 catches them (0 to 3).
  bool SetShadow(int32_t bits);
  // MESH_COLOR: 0xBBGGRR.
  bool SetColor(int32_t rgb);
  // Why a colour cannot be stored by SetColor; null when it can.
  static const char* ColorRefusal(int32_t rgb);
  // MESH_SCALE: finite; MESH_TRANSFORM: stored as given.
  bool SetScale(const Vector& s);
  bool SetTransform(const Transform& t);
  // The texture: MESH_TXTR_DATA, the full-precision texels (a multiple of 4
  // bytes), MESH_TXTR_COMPACT, the compact form (any length), each emptied
  // by null with 0 bytes; MESH_TXTR_XRES and MESH_TXTR_YRES, its size (0 or
  // more); MESH_TXTR_CMPRS, the compression settings' text (null is refused).
  bool SetTextureData(const void* texels, int32_t bytes);
  bool SetCompactTexture(const void* data, int32_t bytes);
  bool SetTextureSize(int32_t xres, int32_t yres);
  bool SetTextureCompression(const char* text);

  // MESH_TXFRM: the frame its texture is taken from (0 or more), or a code
  // of the texture shot's images: -1 projected every frame, -2 the frame
  // drawn, -3 its matte, -4 it with its alpha (below -4 is out of range).
  bool SetTextureFrame(int32_t code);
  // MESH_TYPENO: the primitive it was made as, -1 none; MESH_SEGMENTS: the
  // primitive's segment counts, finite.
  bool SetTypeNumber(int32_t type);
  bool SetSegments(const Vector& s);
  // MESH_BBLO and MESH_BBHI: the bounding box of its vertices; MESH_UVLO and
  // MESH_UVHI: of its texture coordinates (each stored as given).
  bool SetBounds(const Vector& lo, const Vector& hi);
  bool SetUvBounds(const Point& lo, const Point& hi);
  // MESH_RUID: its lasting identity; MESH_ILLUMSHOT: the identity of the
  // shot its illumination is read from, 0 none (each stored as given).
  bool SetRuid(int64_t ruid);
  bool SetIllumShot(int64_t shot);
  // MESH_TXTR_CREATE: its texture is made from the shots; MESH_ISFAR: it is
  // far; MESH_ISEXPORTED: exported; MESH_SHOWVTX: its vertices are drawn;
  // MESH_TXTR_ISLIT: its texture is lit; MESH_NORI: its normals are turned
  // inwards (each stored 1 or 0).
  bool SetTextureCreate(bool on);
  bool SetFar(bool on);
  bool SetExported(bool on);
  bool SetShowVertices(bool on);
  bool SetTextureLit(bool on);
  bool SetNormalsInward(bool on);
  // MESH_OPACITY: finite; MESH_TILTLIMIT: the texture's tilt limit, finite;
  // MESH_TXTR_GARMASK: the garbage mask is ignored (0 or more).
  bool SetOpacity(double opacity);
  bool SetTiltLimit(double limit);
  bool SetIgnoreGarbage(int32_t mode);
  // MESH_DEDUPESTATE, its de-duplication state (0 or more), and
  // MESH_DEDUPEFILE, the file (null is refused).
  bool SetDedupe(int32_t state, const char* file);
  // MESH_VCAXISMODE: the vertex cache's axis mode (0 or more);
  // MESH_VCFRAMEOFFSET: its frame offset, stored as given.
  bool SetVertexCacheAxisMode(int32_t mode);
  bool SetVertexCacheOffset(int32_t frames);
  // MESH_TXTR_ALPHA: the texture's alpha (a multiple of 4 bytes), emptied by
  // null with 0 bytes; MESH_TXTR_ALTWEAK: the texture's adjustment, finite.
  bool SetTextureAlpha(const void* alpha, int32_t bytes);
  bool SetTextureTweak(const Vector& t);
  // The pins: MESH_PINSHOT, the identity of the shot they were placed in (0
  // none); MESH_PINFRAME, its frame (-1 none); MESH_PINFLAGS, what the fit
  // may change (0 or more); pin i (0 to the count) of MESH_PINPOS and
  // MESH_PINUV, its point on the mesh and in the texture; n pins from at
  // removed from both lists (as far as each reaches).
  bool SetPinShot(int64_t shot);
  bool SetPinFrame(int32_t frame);
  bool SetPinFlags(int32_t flags);
  bool SetPin(int32_t i, const Vector& pos, const Point& uv);
  bool RemovePins(int32_t at, int32_t n);
  // MESH_VTXCOLOR: vertex i's colour (i 0 or more), stored as given;
  // MESH_ORIGVTX, MESH_ORIGNORM, MESH_ORIGTEX: the imported file's index
  // of vertex i's position, normal and texture coordinate (-1 none).
  bool SetVertexColor(int32_t i, int32_t color);
  bool SetOriginalVertex(int32_t i, int32_t n);
  bool SetOriginalNormal(int32_t i, int32_t n);
  bool SetOriginalTexture(int32_t i, int32_t n);

  // Whole lists the row takes: MESH_VTX the vertices and MESH_NORMAL their
  // normals (DT_VEC), MESH_FACE the triangles (DT_FACE).
  bool SetVertices(ListHdr* list);
  bool SetNormals(ListHdr* list);
  bool SetFaces(ListHdr* list);
  // MESH_TEXC the texture coordinates (DT_POINT), MESH_VTXCOLOR the vertex
  // colours (DT_INT); MESH_ORIGVTX, MESH_ORIGNORM and MESH_ORIGTEX the
  // imported file's indices (DT_INT).
  bool SetTexCoords(ListHdr* list);
  bool SetVertexColors(ListHdr* list);
  bool SetOriginalVertices(ListHdr* list);
  bool SetOriginalNormals(ListHdr* list);
  bool SetOriginalTextures(ListHdr* list);
  // Vertex i of MESH_VTX (0 to the count - 1), stored as given.
  bool SetVertex(int32_t i, const Vector& p);
  // n faces from f, with their flags (MESH_FACEFLG) where the mesh has them.
  bool RemoveFaces(int32_t f, int32_t n);

  // MESH_TRACKER_LINK, kept in order of shot and vertex: entry i (0 to the
  // count) set, or a new entry inserted before i; n entries from at removed.
  // A link's shot, vertex and tracker are 0 or more.
  bool SetTrackerLink(int32_t i, const VertexTrackerLink& k);
  bool InsertTrackerLink(int32_t i, const VertexTrackerLink& k);
  bool RemoveTrackerLinks(int32_t at, int32_t n);
  // MESH_TRILINK: entry i (0 to the count) set; n entries from at removed.
  bool SetTripleLink(int32_t i, const TripleLink& k);
  bool RemoveTripleLinks(int32_t at, int32_t n);

  // The paint strokes: MESH_STROKEHDR entry k (0 to the count), whose points
  // start at 0 or more and number 0 or more, its density, size and sharpness
  // finite; MESH_STROKEPOS point i (0 to the count). n entries from at
  // removed.
  bool SetStroke(int32_t k, const StrokeHeader& h);
  bool RemoveStrokes(int32_t at, int32_t n);
  bool SetStrokePoint(int32_t i, const Point& p);
  bool RemoveStrokePoints(int32_t at, int32_t n);

  // Any of its element lists by attribute, for the helpers over all of them
  // (as MeshRow::AnyList reads them): element i (0 or more; the list grows to
  // it) of a list of elements of type and len bytes, or of DT_INT; n (0 or
  // more) default elements inserted before at (0 to the count); n elements
  // from at (0 to the count) removed, as far as the list reaches; the whole
  // list replaced by one of the same element type and length (or put where
  // the slot is empty), which the row takes.
  bool SetListElement(int32_t attr, int32_t i, int32_t type, const void* v, int32_t len);
  bool SetListInt(int32_t attr, int32_t i, int32_t v);
  bool InsertListElements(int32_t attr, int32_t at, int32_t n);
  bool RemoveListElements(int32_t attr, int32_t at, int32_t n);
  bool ReplaceList(int32_t attr, ListHdr* list);
};
