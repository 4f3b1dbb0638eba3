/*
 * Presents one tracker row, and the trackers of one object, as things a script can read, assign
 * and call. A read tries the computed settings, then the values of the tracked frame, then user
 * attributes, then the plain attribute table, and the first source with a result ends the search.
 * A write walks a similar chain: the names handled here come first, then user attributes, with the
 * table last. The wrappers keep no tracker data: each call fetches the document and the access
 * layer again and works on the stored row at the current script frame. Negative script frames are
 * tested for because there is no tracked data to address there.
 */
#include "scripting/zvxtrk.h"

#include <cmath>
#include <cstring>

#include "foundation/errlog.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/objects.h"
#include "lens/lenseng.h"
#include "numeric/vec3.h"
#include "planar/zplnaxs.h"
#include "planar/zplnpose.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/binkeys.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxwrap.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "tracking/trkimp.h"
#include "tracking/trkrec.h"
#include "tracking/zwt.h"

// The table is asked last, so a name that the readers or writers below handle never gets its entry
// used for that operation: a number assigned to "direction" is taken by WriteAttr although the
// entry is read-only. Several names may share one attribute and differ only in flags, as
// "lockCoord" and "lockPos" do. Corner entries add 0 to 3 to a base in the order TL, TR, BL, BR.
// The entry with the null name ends the table and must stay last.
const AttrDesc kTrkAttrs[] = {
    {"sizeuv", ATTR_POINT | ATTR_TRKDONE, TRACKER_SIZE, -1, -1},
    {"altColor", 0, TRACKER_ALTCOLOR, -1, -1},
    {"autokey", 0, TRACKER_AUTOKEY, -1, -1},
    {"brightness", 0, TRACKER_BRITE, -1, -1},
    {"direction", ATTR_READONLY, TRACKER_BWD, -1, -1},
    {"dist", 0, TRACKER_DIST, -1, -1},
    {"error", 0, TRACKER_ERR, -1, -1},
    {"gain", 0, TRACKER_GAIN, -1, -1},
    {"gotFar", 0, TRACKER_GOTFAR, -1, -1},
    {"isBackward", ATTR_TRKDONE, TRACKER_BWD, -1, -1},
    {"isDone", 0, TRACKER_DONE, -1, -1},
    {"isExported", 0, TRACKER_EXPORTABLE, -1, -1},
    {"isSeed", 0, TRACKER_ISSEED, -1, -1},
    {"isShown", 0, TRACKER_SHOWN, -1, -1},
    {"isSolved", 0, TRACKER_ISSOLVED, -1, -1},
    {"kind", ATTR_TRKDONE, TRACKER_TYPE, -1, -1},
    {"lockCoord", ATTR_VECTOR | ATTR_POSITION, TRACKER_SEED, -1, -1},
    {"lockPos", ATTR_VECTOR, TRACKER_SEED, -1, -1},
    {"nm", 0, TRACKER_NAME, -1, -1},
    {"offset", ATTR_POINT, TRACKER_OFFSET, -1, -1},
    {"polarity", 0, TRACKER_POLAR, -1, -1},
    {"primColor", 0, TRACKER_COLOR, -1, -1},
    {"smooth", ATTR_TRKDONE, TRACKER_MIX, -1, -1},
    {"wantFar", 0, TRACKER_WANTFAR, -1, -1},
    {"weight", 0, TRACKER_WEIGHT, -1, -1},
    {"isZWT", 0, TRACKER_ISZWT, -1, -1},
    {"uniqueID", ATTR_READONLY, TRACKER_RUID, -1, -1},
    {"srch", ATTR_POINT, TRACKER_XSRCH, -1, -1},
    {"motionType", 0, TRACKER_PLNFLAGS, -1, -1},
    {"channel", 0, TRACKER_CHANNEL, -1, -1},
    {"detail", 0, TRACKER_PLNMODEA, -1, -1},
    {"lighting", 0, TRACKER_PLNMODEB, -1, -1},
    {"centerPos", 0, TRACKER_PLNCENTER, -1, -1},
    {"layer", 0, TRACKER_PLNSTACK, -1, -1},
    {"rotationTolerance", ATTR_ANGLE, TRACKER_PLNROTMAX, -1, -1},
    {"scaleTolerance", 0, TRACKER_PLNSCLMAX, -1, -1},
    {"aspectTolerance", 0, TRACKER_PLNASPMAX, -1, -1},
    {"gridX", 0, TRACKER_PLNOPTA, -1, -1},
    {"gridY", 0, TRACKER_PLNOPTB, -1, -1},
    {"TLcorner", 0, TRACKER_PLNTRACK + 0, kAttrFrame, -1},
    {"TRcorner", 0, TRACKER_PLNTRACK + 1, kAttrFrame, -1},
    {"BLcorner", 0, TRACKER_PLNTRACK + 2, kAttrFrame, -1},
    {"BRcorner", 0, TRACKER_PLNTRACK + 3, kAttrFrame, -1},
    {"TLkey", ATTR_POINT, TRACKER_PLNKEY + 0, -1, -1},
    {"TRkey", ATTR_POINT, TRACKER_PLNKEY + 1, -1, -1},
    {"BLkey", ATTR_POINT, TRACKER_PLNKEY + 2, -1, -1},
    {"BRkey", ATTR_POINT, TRACKER_PLNKEY + 3, -1, -1},
    {"TLsearch", ATTR_POINT, TRACKER_PLNSRCH + 0, -1, -1},
    {"TRsearch", ATTR_POINT, TRACKER_PLNSRCH + 1, -1, -1},
    {"BLsearch", ATTR_POINT, TRACKER_PLNSRCH + 2, -1, -1},
    {"BRsearch", ATTR_POINT, TRACKER_PLNSRCH + 3, -1, -1},
    {"mainFrame", 0, TRACKER_PLNREFFRM, -1, -1},
    {"alphaPolarity", 0, TRACKER_PLNALPHACH, -1, -1},
    {"enableAutoMask", 0, TRACKER_PLNAUTOMASK, -1, -1},
    {"autoThreshold", 0, TRACKER_PLNAMDIFF, -1, -1},
    {"autoCoverage", 0, TRACKER_PLNAMCOVER, -1, -1},
    {"autoSpread", 0, TRACKER_PLNAMSPREAD, -1, -1},
    {"pln3Dheight", 0, TRACKER_PLNWIDTH, -1, -1},
    {"cliffhanger", 0, TRACKER_CLIFF, -1, -1},
    {"crossHair0", 0, TRACKER_XHAIR + 0, -1, -1},
    {"crossHair1", 0, TRACKER_XHAIR + 1, -1, -1},
    {"illumR", 0, TRACKER_ILLUM + 0, -1, -1},
    {"illumG", 0, TRACKER_ILLUM + 1, -1, -1},
    {"illumB", 0, TRACKER_ILLUM + 2, -1, -1},
    {"blipNumber", 0, TRACKER_BLIP, -1, -1},
    {"blipFrame", 0, TRACKER_BLFRM, -1, -1},
    {"nnModel", 0, TRACKER_NNMODEL, -1, -1},
    {"nnMinAmplitude", 0, TRACKER_NNMINAMP, -1, -1},
    {"nnMinContrast", 0, TRACKER_NNINPUT, -1, -1},
    {"nnSearchFraction", 0, TRACKER_NNSRCHFRAC, -1, -1},
    {"nnSpotReduction", 0, TRACKER_NNSPOTRED, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

namespace zvx {
// The single %d goes with the one index that ZvxObjTrkListThing hands to its base, the row of the
// object.
const ZvxClass ObjTrkList{"ZvxObjTrkList", "ZvxObjTrkList %d", VK_LIST, ZVX_CMP_INDEXES, A_OBJECT, ZVX_DEL_NONE};
}

namespace {

using zvxargs::Is;
using zvxargs::StartsWith;
using zvxargs::RoundInt;
using zvxargs::Num;
using zvxargs::VectorOf;

// Leaves out untouched on failure, so callers start it at zero. A null value is answered with
// false and needs no test beforehand.
bool NumberOf(KdvRef* v, double& out) {
  if (!v || v->Kind() != VK_NUMBER) return false;
  out = v->ToDouble();
  return true;
}

// The tracker's shot and its image size.
int32_t TrkShot(TrkAxs& axs, int32_t t) { return axs.GetTrkShot(t); }
// Callers set w and h to zero first. The writers refuse a width or height of zero or less because
// they divide by it; the readers only multiply.
void ShotSize(SceneDoc& doc, int32_t shot, int32_t& w, int32_t& h) {
  ShotImageSizeAt(DocShotCacheTable(doc), shot, w, h);
}

// Splits a packed colour (red lowest) into components 0..1.
Vector ColorVector(int32_t c) {
  // For example 0x0080FF gives red 255/255 = 1, green 128/255 = about 0.502 and blue 0.
  return Vector((c & 255) / 255.0, ((c >> 8) & 255) / 255.0, ((c >> 16) & 255) / 255.0);
}

// Expects a component in 0..1. The mask keeps the low eight bits and does not clamp: 1.0 gives
// 255, while 2.0 would give 510 & 255 = 254.
int32_t Byte(double c) { return RoundInt(c * 255) & 255; }

// Anything but a stored integer counts as 0, the setting under which "axisAdjLock" equals
// "axisLock".
int32_t SceneAxes(const SceneDoc& doc) {
  return doc.GetSafeType(A_SCENE, SCENE_AXES) == DT_INT ? doc.GetInt(A_SCENE, SCENE_AXES) : 0;
}

// Exchanges bits 1 and 2.
int32_t SwapBits12(int32_t v) { return (v & ~6) | ((v & 2) << 1) | ((v & 4) >> 1); }

// A transition at f holding the state there (none is added where one is).
void KeepOffsetState(SceneDoc& doc, TrkAxs& axs, int32_t t, int32_t f) {
  // A key already at f holds the state, and a locked tracker must not change, so both cases end
  // here.
  if (axs.IsTrkLocked(t) || axs.FindTrkOffsetActiveKey(t, f) >= 0) return;
  // The state is read before the list is touched, so the new key repeats what was already in force
  // at f.
  const int32_t key = EnaKey(f, axs.IsTrkOffsetActive(t, f));
  const TrackerRow r(doc, t);
  // With no list yet there is nothing to insert into; one is created with this key as its first
  // element.
  if (r.Type(TRACKER_HASOFF) != DT_LIS) {
    TrackerEdit(doc, t).NewOffsetEnables(key);
    return;
  }
  // Keeps the keys in ascending frame order: with keys at 10 and 20 and f = 15 the search stops at
  // index 1, and the new key goes between them.
  const int32_t n = r.OffsetEnableCount();
  int32_t at = 0;
  while (at < n && EnaFrame(r.OffsetEnable(at)) < f) ++at;
  TrackerEdit(doc, t).InsertOffsetEnable(at, key);
}

}  // namespace

// Has the maker signature that MakerOf installs for A_TRACKER, through which ZvxMakeItem creates
// tracker wrappers.
KdvRef* ZvxMakeTrk(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxTrkThing(in, row, ln); }

// Takes the row before the line, while the base wants the line first and then the count of indexes
// and the indexes themselves.
ZvxTrkThing::ZvxTrkThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Trk, 1, row) {}

// ---- reading

KdvRef* ZvxTrkThing::SettingRead(const char* name, int32_t f, int32_t ln) {
  // Null stands both for a name not known here and for a missing item, such as a tracker without a
  // valid shot. In either case ReadAttr goes on to the next source.
  SceneDoc& doc = *Doc();
  TrkAxs& axs = Trk(doc);
  const int32_t t = Row();
  const int32_t o = axs.GetTrkObj(t);
  const int32_t nobj = TableRows(doc, A_OBJECT);
  const int32_t shot = TrkShot(axs, t);
  if (Is(name, "shot") || Is(name, "illumShot"))
    return shot >= 0 && shot < TableRows(doc, A_SHOT) ? ZvxMakeItem(interp, A_SHOT, shot, ln) : nullptr;
  if (Is(name, "obj")) return o >= 0 && o < nobj ? ZvxMakeItem(interp, A_OBJECT, o, ln) : nullptr;
  if (Is(name, "illumCam")) {
    const int32_t c = o >= 0 && o < nobj ? GetObjRoot(doc, o) : -1;
    return c >= 0 && c < nobj ? ZvxMakeItem(interp, A_OBJECT, c, ln) : nullptr;
  }
  // Counts the frames of the shot, both ends included, whose flags have the bit of value 4, the
  // one "valid" reports. A shot from 10 to 14 has five frames tested. Negative frames are passed
  // over, and a tracker with no valid shot has a lifetime of 0.
  if (Is(name, "lifetime")) {
    int32_t n = 0;
    if (shot >= 0 && shot < TableRows(doc, A_SHOT)) {
      const int32_t a = ShotRow(doc, shot).Start(), b = ShotRow(doc, shot).End();
      for (int32_t k = a; k <= b; ++k)
        if (k >= 0 && (axs.GetTrkFlags(t, k) & 4)) ++n;
    }
    return Num(interp, n, ln);
  }
  const char* rest = nullptr;
  // The remainder after the prefix must match exactly, so "ovec" and "ox" are taken here while
  // "offset" and "outcome" fall through to the later sources.
  if (StartsWith(name, "o", &rest) && (Is(rest, "vec") || Is(rest, "x") || Is(rest, "y") || Is(rest, "z"))) {
    const Vector p = TrackerRow(doc, t).SolvedPos();
    const double c[3] = {p.x, p.y, p.z};
    return VectorAttr(interp, c, name, 2, "o", ln);
  }
  if (StartsWith(name, "w", &rest) && (Is(rest, "vec") || Is(rest, "x") || Is(rest, "y") || Is(rest, "z"))) {
    Vector p;
    // Resetting p on failure makes an unsolved tracker read as the default vector, whatever the
    // call may have left in p. "valid3d" tells a script whether the position is real.
    if (f < 0 || !axs.GetTrkSolvedWorld(t, f, p)) p = Vector();
    const double c[3] = {p.x, p.y, p.z};
    return VectorAttr(interp, c, name, 2, "w", ln);
  }
  if (Is(name, "mvec")) {
    Vector p;
    if (f < 0 || axs.GetTrkIndPath(t, f, &p) == 0) p = Vector();
    const double c[3] = {p.x, p.y, p.z};
    return VectorAttr(interp, c, "vec", 2, nullptr, ln);
  }
  if (Is(name, "mvalid")) return Num(interp, f < 0 ? 0 : axs.GetTrkIndPath(t, f), ln);
  if (Is(name, "mlength")) return Num(interp, TrackerRow(doc, t).PathCount(), ln);
  // Golden is not stored by itself: it is a blip number below zero. Assigning a nonzero value
  // therefore clears the blip, and assigning zero leaves the tracker as it is.
  if (Is(name, "isGolden")) return Num(interp, TrackerRow(doc, t).Blip() < 0 ? 1 : 0, ln);
  if (Is(name, "isFar")) return Num(interp, axs.IsTrkFar(t) ? 1 : 0, ln);
  if (Is(name, "isZWTrun")) return Num(interp, TrackerRow(doc, t).Int(TRACKER_ISZWT, 0), ln);
  if (Is(name, "netcolor")) return Num(interp, axs.GetTrkColor(t), ln);
  // Follows whichever colour set is switched on in the access layer, so the same tracker can read
  // differently after the switch; "primColor" and "altColor" in the table do not.
  if (Is(name, "color"))
    return Num(interp, TrackerRow(doc, t).Int(axs.altColors ? TRACKER_ALTCOLOR : TRACKER_COLOR, 0), ln);
  if (Is(name, "isEnabled")) return Num(interp, f >= 0 && axs.IsTrkEnabled(t, f) ? 1 : 0, ln);
  if (Is(name, "isSel") || Is(name, "isSelected")) return Num(interp, TrackerRow(doc, t).Int(TRACKER_ISSEL, 0), ln);
  if (Is(name, "offsetPresent")) return Num(interp, axs.HasTrkOffset(t) ? 1 : 0, ln);
  if (Is(name, "offsetActive")) return Num(interp, f >= 0 && axs.IsTrkOffsetActive(t, f) ? 1 : 0, ln);
  if (Is(name, "handAnimated")) return Num(interp, f >= 0 && axs.IsTrkHandAnimated(t, f) ? 1 : 0, ln);
  // Size and aspect fall back to frame 0 when the script frame is negative; writing them there is
  // refused instead.
  if (Is(name, "size")) return Num(interp, axs.GetTrkSize(t, f < 0 ? 0 : f), ln);
  if (Is(name, "asp") || Is(name, "aspect")) return Num(interp, axs.GetTrkAspect(t, f < 0 ? 0 : f), ln);
  if (Is(name, "offsetActiveIsKeyed"))
    return Num(interp, f >= 0 && axs.FindTrkOffsetActiveKey(t, f) >= 0 ? 1 : 0, ln);
  // One number holds both kinds of lock: the low four bits are the axis locks and the next bit is
  // "pegged". A stored 18 reads as axisLock 2 and pegged 1.
  if (Is(name, "axisLock")) return Num(interp, TrackerRow(doc, t).AxisLocks() & 15, ln);
  if (Is(name, "axisAdjLock")) {
    const int32_t v = TrackerRow(doc, t).AxisLocks() & 15;
    // With a nonzero axis setting a lock value of 2 reads as 4 and 4 as 2, while bits 0 and 3 stay
    // put. The exchange is its own inverse, so WriteAttr uses the same one and a value read and
    // assigned back is unchanged.
    return Num(interp, SceneAxes(doc) != 0 ? SwapBits12(v) : v, ln);
  }
  if (Is(name, "pegged")) return Num(interp, (TrackerRow(doc, t).AxisLocks() >> 4) & 1, ln);
  if (Is(name, "target")) {
    // The link is a tracker row. The range test turns the -1 that WriteAttr stores for no target,
    // or a row past the end of the table, into null.
    const int32_t l = TrackerRow(doc, t).Link();
    return l >= 0 && l < axs.TNTracker() ? ZvxMakeItem(interp, A_TRACKER, l, 0) : nullptr;
  }
  if (Is(name, "opposite")) {
    const int32_t l = axs.GetTrkOpposite(t);
    return l >= 0 && l < axs.TNTracker() ? ZvxMakeItem(interp, A_TRACKER, l, 0) : nullptr;
  }
  if (Is(name, "errorHpix")) {
    int32_t w = 0, h = 0;
    ShotSize(doc, shot, w, h);
    const double e = TrackerRow(doc, t).Error();
    // Image coordinates run from -1 to 1, so two units span the width. An error of 0.01 in a
    // 1920-pixel image reads as 0.01 * 0.5 * 1920 = 9.6 pixels.
    return Num(interp, e * 0.5 * w, ln);
  }
  return nullptr;
}

KdvRef* ZvxTrkThing::FrameRead(const char* name, int32_t f, int32_t ln) {
  SceneDoc& doc = *Doc();
  TrkAxs& axs = Trk(doc);
  const int32_t t = Row();
  const int32_t shot = TrkShot(axs, t);
  int32_t w = 0, h = 0;
  ShotSize(doc, shot, w, h);
  Point uv;
  double fom = 0;
  // One fetch serves all the names below. At a negative frame the flags are 0, so the frame counts
  // as not valid and uv and fom keep their initial values.
  const uint32_t flags = f >= 0 ? axs.GetTrkFrame(t, f, uv, fom, false) : 0;
  const bool valid = (flags & 4) != 0;
  // Projects a world point through the camera side of the tracker's object at the script frame.
  // The map is built only when this is called, so names that need no projection don't pay for it.
  auto project = [&](const Vector& X, Point& out, bool& front) {
    Map3DUV map(doc);
    int32_t camera = axs.GetTrkObj(t);
    map.Prepare(Transform(), f, camera);
    front = false;
    return map.ProjectNdc(X, out, &front);
  };
  if (Is(name, "frameError")) {
    Point p;
    if (!valid || f < 0 || !axs.ProjectTrkSolved(t, f, p)) return Num(interp, 0, ln);
    // Distance in pixels between the tracked and the projected position. Both parts are scaled by
    // the width, with the vertical one divided by the aspect first. For a width of 2000, an aspect
    // of 2, du = 0.003 and dv = 0.008 the parts are 3 and 4, and the result is 5.
    const double du = uv.x - p.x, dv = uv.y - p.y;
    const double aspect = axs.GetTrkShotAspect(t);
    const double a = du * 0.5 * w, b = dv / aspect * 0.5 * w;
    return Num(interp, std::sqrt(a * a + b * b), ln);
  }
  if (Is(name, "valid")) return Num(interp, valid ? 1 : 0, ln);
  if (Is(name, "valid3d")) {
    Vector X;
    return Num(interp, f >= 0 && axs.GetTrkSolvedWorld(t, f, X) ? 1 : 0, ln);
  }
  // The whole flag word, of which "valid" is the single bit of value 4.
  if (Is(name, "outcome")) return Num(interp, flags, ln);
  if (Is(name, "isKeyed")) return Num(interp, f >= 0 && axs.IsTrkKeyed(t, f) ? 1 : 0, ln);
  if (Is(name, "key")) {
    const int32_t k = f >= 0 ? axs.FindTrkKey(t, f) : -1;
    return new PointThing(interp, k >= 0 ? axs.GetTrkKeyPos(t, k, false) : Point(0, 0), ln);
  }
  if (Is(name, "uv")) return new PointThing(interp, uv, ln);
  // Whole numbers fall on pixel centres, hence the half-pixel shift: in an image 1920 wide, u = -1
  // gives -0.5, u = 0 gives 959.5 and u = 1 gives 1919.5.
  if (Is(name, "coordinates"))
    return new PointThing(interp, Point((1 + uv.x) * 0.5 * w - 0.5, (1 + uv.y) * 0.5 * h - 0.5), ln);
  if (Is(name, "u")) return Num(interp, uv.x, ln);
  if (Is(name, "v")) return Num(interp, uv.y, ln);
  // Both groups share one path and differ only in the world point projected: the solved position
  // or the seed. If there is no point, or it can't be projected, the coordinates read as 0, 0, so
  // a script has to look at "valid3d" or "inFront" to tell that from the image centre.
  const bool solvedName = Is(name, "inFront") || Is(name, "pu") || Is(name, "pv") || Is(name, "puv");
  const bool seedName = Is(name, "seedu") || Is(name, "seedv") || Is(name, "seeduv");
  if (solvedName || seedName) {
    Vector X;
    bool have = false;
    if (f >= 0) have = solvedName ? axs.GetTrkSolvedWorld(t, f, X) : axs.GetTrkSeedWorld(t, f, X) != 0;
    Point p(0, 0);
    bool front = false;
    if (have && !project(X, p, front)) p = Point(0, 0);
    if (Is(name, "inFront")) return Num(interp, have && front ? 1 : 0, ln);
    if (Is(name, "pu") || Is(name, "seedu")) return Num(interp, p.x, ln);
    if (Is(name, "pv") || Is(name, "seedv")) return Num(interp, p.y, ln);
    return new PointThing(interp, p, ln);
  }
  if (Is(name, "srchu") || Is(name, "srchv")) {
    const Point s = axs.GetTrkSearch(t, f < 0 ? 0 : f);
    return Num(interp, Is(name, "srchu") ? s.x : s.y, ln);
  }
  // Reports the mark that assigning "willDelete" sets; the row is still present while the script
  // reads this.
  if (Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  if (Is(name, "fom")) return Num(interp, fom, ln);
  if (Is(name, "isPlanar")) return Num(interp, axs.GetTrkType(t) == TRK_TYPE_PLANAR ? 1 : 0, ln);
  if (Is(name, "isPlanar3D"))
    return Num(interp, axs.GetTrkType(t) == TRK_TYPE_PLANAR && (TrackerRow(doc, t).PlanarFlags() & 1) ? 1 : 0, ln);
  // Gives the direction from the camera towards the tracked image point, without using any solved
  // position. It needs a valid 2D frame and an object row in range.
  if (Is(name, "pointingDirection")) {
    if (f < 0 || !valid) return nullptr;
    const int32_t o = axs.GetTrkObj(t);
    if (o < 0 || o >= TableRows(doc, A_OBJECT)) return nullptr;
    const int32_t c = GetObjRoot(doc, o);
    // In a spherical shot u and v map straight to longitude and latitude, u = -1..1 covering the
    // full turn, so field of view and lens play no part. The image centre gives (0, 0, -1), and u
    // = 0.5 with v = 0 gives a longitude of 90 degrees and the direction (1, 0, 0).
    if (ShotRow(doc, shot).Spherical()) {
      const double pi = 3.14159265358979323846;
      const double lon = (uv.x + 1) * pi - pi, lat = (uv.y + 1) * pi / 2 - pi / 2;
      return new VectorThing(
          interp, Vector(std::cos(lat) * std::sin(lon), -std::sin(lat), -std::cos(lon) * std::cos(lat)), ln);
    }
    double F = 0;
    GetObjFov(doc, c, f, F);
    // The half-width of the image plane at distance 1. The test is written as !(k > 0) so that a
    // NaN is turned away along with zero and negative values.
    const double k = std::tan(F / 2);
    if (!(k > 0) || !std::isfinite(k)) return nullptr;
    const double aspect = axs.GetTrkShotAspect(t);
    SolverLensParms rec;
    GetObjLensModel(doc, c, f, rec);
    SolverLensEng eng(rec, aspect);
    Point x = uv;
    if (!eng.noDistortion) {
      // The undistorted point whose distorted image is the tracked one.
      for (int32_t i = 0; i < 50; ++i) {
        // Distorts the current guess and moves the guess by the amount still missing from uv. The
        // loop ends once the step is below 1e-14, or after 50 rounds with the last guess.
        const Point d = eng.Distort(x, 1.0 / k);
        const Point step(uv.x - d.x, uv.y - d.y);
        x = Point(x.x + step.x, x.y + step.y);
        if (std::fabs(step.x) + std::fabs(step.y) < 1e-14) break;
      }
    }
    // Image v grows downwards and the view is along -Z, hence the two minus signs. Dividing by the
    // aspect gives y the same scale as x.
    return new VectorThing(interp, Vec3Unit(Vector(x.x * k, -x.y * k / aspect, -1)), ln);
  }
  if (Is(name, "illumination")) {
    // Without illumination data the tracker's display colour stands in. "illumColor" below has no
    // such fallback, so the two can disagree for the same tracker.
    const Vector c = axs.IsTrkIlluminated(t) ? axs.GetTrkIllum(t, f < 0 ? 0 : f) : ColorVector(axs.GetTrkColor(t));
    return new VectorThing(interp, c, ln);
  }
  if (Is(name, "illumColor")) {
    const Vector c = axs.GetTrkIllum(t, f < 0 ? 0 : f);
    // Packs red lowest, the layout ColorVector unpacks: (1, 0, 1) gives 255 + 65536 * 255 =
    // 16711935.
    return Num(interp, Byte(c.x) + 256 * Byte(c.y) + 65536 * Byte(c.z), ln);
  }
  if (Is(name, "isIlluminated")) return Num(interp, axs.IsTrkIlluminated(t) ? 1 : 0, ln);
  if (Is(name, "isDoneFancily")) return Num(interp, TrackerRow(doc, t).Int(TRACKER_DONE, 0), ln);
  return nullptr;
}

KdvRef* ZvxTrkThing::ReadAttr(const char* name, int32_t ln) {
  const int32_t f = interp->ScriptFrame();
  if (KdvRef* r = SettingRead(name, f, ln)) return r;
  if (KdvRef* r = FrameRead(name, f, ln)) return r;
  KdvHold user;
  // A user attribute wins over a table entry of the same name, but can't be read if one of the two
  // readers above already answers to its name. Detach passes the reference on to the caller.
  if (KdvGetUserAttr(*interp, name, A_TRACKER, Row(), TRACKER_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kTrkAttrs, ln, A_TRACKER, Row());
}

// ---- writing

// Parts of the tracked frame at f, each stored back through the access layer.
int32_t ZvxTrkThing::FrameWrite(const char* name, KdvRef* value, int32_t f, bool& handled) {
  SceneDoc& doc = *Doc();
  TrkAxs& axs = Trk(doc);
  const int32_t t = Row();
  // With handled set, the return value is final: 1 for done, 0 for refused. With handled cleared,
  // WriteAttr carries on with its remaining names.
  handled = true;
  double num = 0, pu = 0, pv = 0;
  const bool isNum = NumberOf(value, num);
  const bool isPoint = KdvPointOf(value, pu, pv);
  // Each name treated below must also be listed here, otherwise it leaves through the unknown-name
  // exit.
  static const char* const kNames[] = {"valid", "outcome", "key", "uv", "coordinates", "u", "v", "fom", "isKeyed"};
  bool known = false;
  for (const char* n : kNames) known = known || Is(name, n);
  if (!known) {
    handled = false;
    return 0;
  }
  const bool wantsPoint = Is(name, "key") || Is(name, "uv") || Is(name, "coordinates");
  if (wantsPoint ? !isPoint : !isNum) {
    handled = false;  // on to the user attributes and the table
    return 0;
  }
  if (f < 0) return 0;  // no frame there: refused
  Point uv;
  double fom = 0;
  // The frame is stored as a unit, so it is read whole, one part is replaced, and the rest goes
  // back as it was.
  uint32_t flags = axs.GetTrkFrame(t, f, uv, fom, false);
  if (Is(name, "key")) {
    axs.SetTrkKey(t, f, Point(pu, pv), false);
    return 1;
  }
  if (Is(name, "isKeyed")) {
    // Zero deletes the key at f if there is one. Nonzero places a key at the tracked position, but
    // only where the frame is valid; elsewhere the assignment is accepted and has no effect.
    if (RoundInt(num) == 0) {
      const int32_t k = axs.FindTrkKey(t, f);
      if (k >= 0) axs.DelTrkKey(t, k);
    } else if (flags & 4) {
      axs.SetTrkKey(t, f, uv, false);
    }
    return 1;
  }
  // "valid" changes only its own bit and keeps the other flags, while "outcome" replaces the whole
  // word.
  if (Is(name, "valid")) flags = RoundInt(num) != 0 ? flags | 4u : flags & ~4u;
  else if (Is(name, "outcome")) flags = static_cast<uint32_t>(RoundInt(num));
  else if (Is(name, "uv")) uv = Point(pu, pv);
  else if (Is(name, "coordinates")) {
    int32_t w = 0, h = 0;
    ShotSize(doc, TrkShot(axs, t), w, h);
    if (w <= 0 || h <= 0) return 0;
    // Inverse of the "coordinates" read: 959.5 in an image 1920 wide gives 960 * 2 / 1920 - 1 = 0,
    // the centre.
    uv = Point((pu + 0.5) * 2 / w - 1, (pv + 0.5) * 2 / h - 1);
  } else if (Is(name, "u")) uv.x = num;
  else if (Is(name, "v")) uv.y = num;
  else if (Is(name, "fom")) fom = num;
  axs.SetTrkFrame(t, f, flags, uv, fom, false);
  return 1;
}

int32_t ZvxTrkThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  SceneDoc& doc = *Doc();
  TrkAxs& axs = Trk(doc);
  const int32_t t = Row();
  const int32_t f = interp->ScriptFrame();
  (void)target;
  if (!value) return 0;  // the assignment reports "Can't assign to this object"
  double num = 0;
  const bool isNum = NumberOf(value, num);
  const int32_t iv = isNum ? RoundInt(num) : 0;
  Vector vec;
  if (Is(name, "ovec") && VectorOf(value, vec)) {
    // Returning 1 makes an assignment to a locked tracker pass quietly, with nothing changed and
    // no script error.
    if (axs.IsTrkLocked(t)) return 1;
    // The script's vector is converted from the user's axes before it is stored; "mvec" below
    // needs the same step.
    interp->VectorFromUser(vec, 0);
    TrackerEdit(doc, t).SetSolvedPos(vec);
    return 1;
  }
  if (Is(name, "mvec") && VectorOf(value, vec)) {
    if (f < 0) return 0;
    interp->VectorFromUser(vec, 0);
    axs.SetTrkIndPath(t, f, vec, 2);
    return 1;
  }
  if (Is(name, "mvalid") && isNum) {
    if (f < 0) return 0;
    if (iv == 0) {
      // Zeroes the element (the list grows to reach it when shorter).
      axs.SetTrkIndPath(t, f, Vector(), 0);
    }
    return 1;
  }
  if (Is(name, "willDelete") && isNum) {
    Queue(iv != 0);
    return 1;
  }
  if (Is(name, "obj") && std::strcmp(value->TypeName(), "ZvxObj") == 0) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    if (!w || w->Row() < 0 || w->Row() >= TableRows(doc, A_OBJECT)) return 0;
    TrackerEdit(doc, t).SetObject(w->Row());
    // The owner has just changed, so the per-object tracker lists are rebuilt to match it before a
    // script walks them.
    axs.RebuildObjTrkLists();
    return 1;
  }
  if (Is(name, "isGolden") && isNum) {
    if (iv != 0) axs.ClearTrkBlip(t);
    return 1;
  }
  if (Is(name, "isFar") && isNum) {
    // Sets the wish and the outcome together, so "wantFar" and "gotFar" agree after the
    // assignment.
    TrackerEdit(doc, t).SetWantFar(iv != 0);
    TrackerEdit(doc, t).SetGotFar(iv != 0);
    return 1;
  }
  if (Is(name, "isZWTrun") && isNum) {
    TrackerEdit(doc, t).SetZwt(iv != 0);
    // Switching the mode on also runs it at once; switching it off only clears the setting.
    if (iv != 0) RunTrkZWT(axs, t);
    return 1;
  }
  if (Is(name, "isEnabled") && isNum) {
    if (f < 0) return 0;
    axs.SetTrkEnabled(t, f, iv != 0);
    return 1;
  }
  if (Is(name, "isSel") && isNum) {
    // Exactly 1 makes this the sole selected tracker. Any other nonzero value, such as 2, adds it
    // to the selection, as "isSelected" does for every nonzero value.
    if (iv == 1) axs.ClearTrkSelection();
    axs.SetTrkSelected(t, iv != 0);
    return 1;
  }
  if (Is(name, "isSelected") && isNum) {
    axs.SetTrkSelected(t, iv != 0);
    return 1;
  }
  if (Is(name, "direction") && isNum) {
    SetTrkBackward(axs, t, iv != 0);
    return 1;
  }
  if (Is(name, "axisLock") && isNum) {
    axs.SetTrkAxisLock(t, iv);
    return 1;
  }
  if (Is(name, "isDoneFancily") && isNum) {
    SetTrkLocked(axs, t, iv != 0);
    return 1;
  }
  if (Is(name, "axisAdjLock") && isNum) {
    axs.SetTrkAxisLock(t, SceneAxes(doc) != 0 ? SwapBits12(iv) : iv);
    return 1;
  }
  if (Is(name, "pegged") && isNum) {
    axs.SetTrkPegged(t, iv != 0);
    return 1;
  }
  if (Is(name, "color") && isNum) {
    // A refused colour is reported as a runtime error here, yet the function still returns 1, so
    // the assignment isn't reported a second time.
    if (const char* why = TrackerEdit::ColorRefusal(iv))
      KdvRuntimeError(interp, interp->line, why);  // the tracker keeps its colour
    else
      axs.SetTrkColor(t, iv);
    return 1;
  }
  if (Is(name, "target")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    const bool trk = w && std::strcmp(value->TypeName(), "ZvxTrk") == 0;
    // Anything that isn't a tracker wrapper removes the link by storing -1.
    TrackerEdit(doc, t).SetLink(trk ? w->Row() : -1);
    return 1;
  }
  if (Is(name, "errorHpix") && isNum) {
    int32_t w = 0, h = 0;
    ShotSize(doc, TrkShot(axs, t), w, h);
    if (w <= 0) return 0;
    // Inverse of the "errorHpix" read: 9.6 pixels in a width of 1920 is stored as 0.01.
    TrackerEdit(doc, t).SetError(num * 2 / w);
    return 1;
  }
  bool handled = false;
  // Comes before the per-frame settings below; a frame name with a value of the wrong type returns
  // here unhandled and ends up at the user attributes and the table.
  const int32_t r = FrameWrite(name, value, f, handled);
  if (handled) return r;
  if (isNum && (Is(name, "size") || Is(name, "asp") || Is(name, "aspect") || Is(name, "srchu") ||
                Is(name, "srchv") || Is(name, "offsetActive") || Is(name, "handAnimated") ||
                Is(name, "offsetActiveIsKeyed"))) {
    if (f < 0) return 0;
    if (Is(name, "size")) axs.SetTrkSize(t, f, num);
    else if (Is(name, "asp") || Is(name, "aspect")) axs.SetTrkAspect(t, f, num);
    else if (Is(name, "srchu") || Is(name, "srchv")) {
      // Both search components are stored together, so the other one is read first and written
      // back unchanged.
      Point s = axs.GetTrkSearch(t, f);
      (Is(name, "srchu") ? s.x : s.y) = num;
      axs.SetTrkSearch(t, f, s);
    } else if (Is(name, "offsetActive")) axs.SetTrkOffsetActive(t, f, iv != 0);
    else if (Is(name, "handAnimated")) axs.SetTrkHandAnimated(t, f, iv != 0);
    else if (iv >= 1) KeepOffsetState(doc, axs, t, f);
    else if (iv == 0) {
      // The number chooses the action: 1 or more adds a key that keeps the current state, 0
      // removes keys at f, and a negative number removes them with kEnaRemoveBeyond.
      axs.DelTrkOffsetActiveKeys(t, f, 0);
    } else {
      axs.DelTrkOffsetActiveKeys(t, f, kEnaRemoveBeyond);
    }
    return 1;
  }
  if (Is(name, "illumination") && VectorOf(value, vec)) {
    if (f < 0) return 0;
    axs.SetTrkIllum(t, f, vec);
    return 1;
  }
  if (Is(name, "illumColor") && isNum) {
    if (f < 0) return 0;
    axs.SetTrkIllum(t, f, ColorVector(iv));
    return 1;
  }
  // Reading derives both from the tracker's object and shot, so an assignment is accepted and
  // dropped.
  if (Is(name, "illumCam") || Is(name, "illumShot")) return 1;
  // A user attribute may exist on this tracker or only as a definition for all trackers; either is
  // enough to try it. If setting it fails, the table still gets its turn.
  if (KdvFindUserAttr(*interp, A_TRACKER, t, TRACKER_UATTR, name) >= 0 ||
      KdvFindUserAttrDef(*interp, A_TRACKER, name) >= 0)
    if (KdvSetUserAttr(*interp, name, value, A_TRACKER, t, TRACKER_UATTR)) return 1;
  return KdvSetTableAttr(*interp, value, name, kTrkAttrs, A_TRACKER, t);
}

// ---- methods

KdvRef* ZvxTrkThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  TrkAxs& axs = Trk(doc);
  const int32_t t = Row();
  const int32_t f = interp->ScriptFrame();
  const int32_t n = args.Count();
  if (n == 0) {
    // At a negative frame nothing is tracked and the result is 0.
    if (Is(name, "Run")) return Num(interp, f >= 0 ? TrackTrkFrame(axs, t, f, nullptr, nullptr) : 0, ln);
    if (Is(name, "RunZWT")) {
      if (axs.IsTrkZWT(t)) RunTrkZWT(axs, t);
      return nullptr;
    }
    if (Is(name, "MClear")) {
      axs.ClearTrkIndPath(t);
      return nullptr;
    }
    if (Is(name, "MCalc")) {
      axs.FillTrkIndPathFromKeys(t);
      return nullptr;
    }
    if (Is(name, "BakeOutOffset")) {
      BakeOutTrkOffset(axs, t);
      return nullptr;
    }
    if (Is(name, "Clone")) {
      int32_t c = -1;
      axs.CloneTrk(c, t, "Clone", true);
      return c >= 0 ? ZvxMakeItem(interp, A_TRACKER, c, ln) : nullptr;
    }
    if (Is(name, "CalculatePlanarGridCounts")) {
      CalculatePlanarGridCounts(axs, t, f < 0 ? 0 : f);
      return nullptr;
    }
    if (Is(name, "SpinPlanarCCW") || Is(name, "SpinPlanarCW")) {
      SpinPlanar(axs, t, Is(name, "SpinPlanarCCW") ? 0 : 1);
      return nullptr;
    }
    if (Is(name, "AvgImgColor") || Is(name, "AvgImgColor3D")) {
      double rgb[3] = {0, 0, 0};
      // Null tells the script that no colour could be obtained, which a black vector would not.
      if (f < 0 || !TrkAvgImgColor(axs, t, f, rgb, Is(name, "AvgImgColor3D"))) return nullptr;
      return new VectorThing(interp, Vector(rgb[0], rgb[1], rgb[2]), ln);
    }
    if (Is(name, "SpinPlanarRev")) {
      static const int32_t kPairs[][2] = {{44, 45}, {46, 47}, {48, 49}, {50, 51}, {52, 53}, {54, 55}};  // TL with TR, BL with BR
      // The swaps below go straight to the document and not through the tracker access layer, so
      // the lock has to be tested here.
      if (axs.IsTrkLocked(t)) return nullptr;
      // Raw: whole corner channels change places; no value is written.
      for (const auto& p : kPairs) doc.SwapItems(A_TRACKER, t, p[0]);
      return nullptr;
    }
  }
  // Stands outside the tests on the argument count, so it is accepted with any number of
  // arguments.
  if (Is(name, "ClearIllumination")) {
    TrackerEdit(doc, t).ClearIllumination();
    return nullptr;
  }
  if (n == 1) {
    double u = 0, v = 0;
    if (Is(name, "HandInterpolate") && args[0] && args[0]->Kind() == VK_NUMBER) {
      axs.HandInterpolateTrk(t, f, RoundInt(args[0]->ToDouble()));
      return nullptr;
    }
    if (Is(name, "CombineFrom") && args[0] && std::strcmp(args[0]->TypeName(), "ZvxTrk") == 0) {
      auto* w = dynamic_cast<ZvxThing*>(args[0]);
      // The argument is the source and this tracker receives the result. The source row is checked
      // first, and a tracker is never combined with itself.
      if (w && w->CheckRow(ln) && w->Row() != t) CombineTrkInto(axs, w->Row(), t);
      return nullptr;
    }
    if ((Is(name, "SetPlanarKey") || Is(name, "SetPlanarSearch")) && KdvPointOf(args[0], u, v)) {
      if (f >= 0) SetPlanarKey(axs, t, f, Point(u, v), Is(name, "SetPlanarSearch"));
      return nullptr;
    }
    if (Is(name, "PlanarInterpolate") && KdvPointOf(args[0], u, v)) {
      Vector c[4];
      bool is3D = false;
      GetPlnCorners(axs, t, f, c, &is3D, nullptr);
      return new PointThing(interp, PlnPlanePoint(c, is3D, Point(u, v)), ln);
    }
  }
  if (n == 4 && Is(name, "ConstrainCorners") && args[0] && std::strcmp(args[0]->TypeName(), "List") == 0) {
    KdvRef* list = args[0];
    if (list->Count() != 4) {
      KdvRuntimeError(interp, ln, "First arg must have 4 corners");
      return nullptr;
    }
    Point corners[4];
    // Script lists count from 1 and the array from 0, hence corners[i - 1].
    for (int32_t i = 1; i <= 4; ++i) {
      KdvHold e(list->GetElem(i, ln));
      double c[12];
      // GetVector must report exactly two components. A wrong element stops the call with an error
      // before any corner has been adjusted.
      if (!e.Get() || std::strcmp(e.Get()->TypeName(), "Point") != 0 || e.Get()->GetVector(c) != 2) {
        KdvRuntimeError(interp, ln, "Corner(1st) arg must contain 4 Points");
        return nullptr;
      }
      corners[i - 1] = Point(c[0], c[1]);
    }
    // An argument that isn't a number counts as 0, which for the image aspect leads to the empty
    // result below.
    auto num = [&](int32_t i) { return args[i] && args[i]->Kind() == VK_NUMBER ? args[i]->ToDouble() : 0.0; };
    KdvHold out(NewListThing(interp, ln));
    const double imgAspect = num(3);
    // The angle arrives in degrees: 90 becomes about 1.571 radians. The corners are adjusted in
    // the local array, and the script gets them as new points, so its own list keeps its values.
    // An aspect of zero or less, or a failed constraint, gives an empty list.
    if (imgAspect > 0.0 && ConstrainPlnCorners(num(1) * M_PI / 180.0, num(2), corners, imgAspect))
      for (const Point& p : corners) ListAppend(out, nullptr, KdvHold(new PointThing(interp, p, ln)));
    return out.Detach();
  }
  // Also reached by the names above when the number or type of the arguments doesn't fit.
  return ZvxThing::Invoke(name, args, ln);
}

// ---- an object's trackers

ZvxObjTrkListThing::ZvxObjTrkListThing(KdvInterp* in, int32_t ln, int32_t object)
    : ZvxThing(in, ln, zvx::ObjTrkList, 1, object) {}

int32_t ZvxObjTrkListThing::Elements() { return Trk(*Doc()).NTrkInObj(Row()); }

int32_t ZvxObjTrkListThing::ElementRow(int32_t i) { return Trk(*Doc()).NthObjTrk(Row(), i); }

KdvRef* ZvxObjTrkListThing::MakeItem(int32_t row, int32_t ln) { return ZvxMakeItem(interp, A_TRACKER, row, ln); }

bool ZvxObjTrkListThing::ElementName(int32_t row, Str& out) {
  // A negative row only asks whether the elements have names at all; out is left alone then.
  if (row < 0) return true;
  out.Clear();
  SceneDoc& doc = *Doc();
  out.Assign(TrackerRow(doc, row).Name().c_str());
  return true;
}

KdvRef* ZvxObjTrkListThing::Create() {
  // Stays -1 if no tracker is made, which then gives the script null.
  int32_t t = -1;
  Trk(*Doc()).CreateTrk(t, Row());
  return t >= 0 ? ZvxMakeItem(interp, A_TRACKER, t, line) : nullptr;
}
