/*
 * Gives scripts one object type for a shot's preprocessing settings, whether these are the live
 * ones in the shot row or a stored set in a preset row, and a list object for the presets of one
 * shot. ReadAttr and WriteAttr first handle the names that need code of their own and leave the
 * rest to kPrepAttrs, which serves both tables. Settings move between shot and preset by copying,
 * so SaveActivePrepSet has to run before another preset is applied or the active mark is moved if
 * live edits are to be kept. Lens parameters count from 1 in scripts and from 0 in the calls
 * below, and their values are read and keyed at the interpreter's script frame.
 */
#include "scripting/zvxprep.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scene/newshot.h"
#include "scene/prepset.h"
#include "scene/shotpre.h"
#include "prep/prepwarp.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/zvxkurve.h"
#include "tracking/gyro.h"
#include "solver/stabangles.h"
#include "scene/shotprep.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "lens/calimap.h"
#include "lens/lensfile.h"
#include "lens/lensparms.h"
#include "scripting/zvxargs.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

using namespace zvxargs;

namespace {

// kLive and kStored carry the same type name, so scripts see a single type. The code tells them
// apart by the address of the record, see Live().
const ZvxClass kLive{"ZvxPrepSet", "ZvxPrepSet %d", VK_OBJECT, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};
const ZvxClass kStored{"ZvxPrepSet", "ZvxPrepSet %d", VK_OBJECT, ZVX_CMP_INDEXES, A_PREPSET, ZVX_DEL_PREPSETS};
// The row held by the list object is the shot whose presets it lists, not a preset, hence A_SHOT.
const ZvxClass kList{"ZvxShotPrepList", "ZvxShotPrepList %d", VK_LIST, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};

constexpr uint32_t kHalf = ATTR_SHOTFRAME;

// The preprocessing attributes, read and written in the shot row or a
// preset row under the shot's attribute ids.
const AttrDesc kPrepAttrs[] = {
    {"subsample", 0, SHOT_PRESUB, -1, -1},
    {"apply", 0, SHOT_PREAPPLY, -1, -1},
    {"channel", 0, SHOT_PRECHAN, -1, -1},
    {"invert", 0, SHOT_PREINVERT, -1, -1},
    {"padLeft", 0, SHOT_PREPADL, -1, -1},
    {"padTop", 0, SHOT_PREPADT, -1, -1},
    {"padRight", 0, SHOT_PREPADR, -1, -1},
    {"padBottom", 0, SHOT_PREPADB, -1, -1},
    {"stabilizeMode", 0, SHOT_GYRO_MODE, -1, -1},
    {"frequency", 0, SHOT_GYRO_FREQ, -1, -1},
    {"maxscale", 0, SHOT_GYRO_MAXSCL, -1, -1},
    {"adjustScale", 0, SHOT_GYRO_FIXSCL, -1, -1},
    {"outHRes", 0, SHOT_GYRO_OUTHRES, -1, -1},
    {"outVRes", 0, SHOT_GYRO_OUTVRES, -1, -1},
    {"outAspect", 0, SHOT_GYRO_OUTASP, -1, -1},
    {"interpolation", 0, SHOT_PREINTERP, -1, -1},
    {"lensPresetName", 0, SHOT_PRELENSNAME, -1, -1},
    {"colormapName", 0, SHOT_PRECOLORNAME, -1, -1},
    {"mirror", 0, SHOT_PREMIRROR, -1, -1},
    {"vrmode", 0, 118, -1, -1},
    {"color", kHalf, SHOT_PRECOLOR, -1, -1},
    {"hue", kHalf, SHOT_PREHUE, -1, -1},
    {"exposure", kHalf, SHOT_PREEXPOSE, -1, -1},
    {"distort", kHalf, SHOT_PREDISTORT, -1, -1},
    {"quadratic", kHalf, SHOT_PREDISTORT, -1, -1},
    {"cubic", kHalf, SHOT_PRECUBIC, -1, -1},
    {"quartic", kHalf, SHOT_PREQUARTIC, -1, -1},
    {"vertScale", kHalf, SHOT_PREVSCALE, -1, -1},
    {"eccentricity", kHalf, SHOT_PREECCENTRIC, -1, -1},
    {"scale", kHalf, SHOT_PRESCALE, -1, -1},
    {"blur", kHalf, SHOT_PREBLUR, -1, -1},
    {"lumaBlur", kHalf, SHOT_PRELUMABLUR, -1, -1},
    {"chromaBlur", kHalf, SHOT_PRECHROMABLUR, -1, -1},
    {"hipass", kHalf, SHOT_PREHIPASS, -1, -1},
    {"denoise", kHalf, SHOT_PREDENOISE, -1, -1},
    {"levels", kHalf | ATTR_VECTOR, SHOT_PRELEVTRK, -1, -1},
    {"ROIcenter", kHalf | ATTR_POINT, SHOT_PREROICTR, -1, -1},
    {"ROIsize", kHalf | ATTR_POINT, SHOT_PREROISIZ, -1, -1},
    {"adjustMotion", ATTR_ANGLE | ATTR_POINT, SHOT_GYRO_FIXMOT, -1, -1},
    {"adjustRotation", ATTR_ANGLE, SHOT_GYRO_FIXROT, -1, -1},
    {"fov", ATTR_ANGLE, SHOT_GYRO_FIXFOV, -1, -1},
    {"stabilizeActual", ATTR_ANGLE, SHOT_GYRO_ACT, kAttrFrame, -1},
    {"stabilizeReference", ATTR_ANGLE, SHOT_GYRO_REF, kAttrFrame, -1},
    {nullptr, 0, 0, -1, -1},
};

// The warp plan of the shot at the frame, for the field the shot's
// interlace mode gives it.
std::unique_ptr<PrepWarpPlan> ShotWarpPlan(SceneDoc& doc, int32_t shot, int32_t frame) {
  FetchRequest r;
  BuildFetchRequest(r, doc, shot, frame, BOTH_STAGES);
  const int32_t il = ShotRow(doc, shot).Int(SHOT_INTLC, 0);
  // Mode 1 takes the field from the frame's parity, mode 2 the opposite one, mode 4 field 1 and
  // any other mode field 0. Frame 7 gives field 1 under mode 1 and field 0 under mode 2.
  const int32_t field = il == 1 ? (frame & 1) : il == 2 ? ((frame & 1) ^ 1) : il == 4 ? 1 : 0;
  ShotCacheTable& t = DocShotCacheTable(doc);
  return std::unique_ptr<PrepWarpPlan>(
      MakePrepWarpPlan(r, field, ShotReaderWidth(t, shot), ShotReaderHeight(t, shot), 0));
}

}  // namespace

void SaveActivePrepSet(SceneDoc& doc, int32_t shot) {
  const int32_t active = FindActivePrepSet(doc, shot);
  // A negative index means that no preset is active; the settings then stay in the shot row alone.
  if (active >= 0) CopyShotPreprocessing(doc, shot, active);
}

// The kind decides what row means: a shot index for A_SHOT, a preset index for anything else.
ZvxPrepSetThing::ZvxPrepSetThing(KdvInterp* in, int32_t kind, int32_t row, int32_t ln)
    : ZvxThing(in, ln, kind == A_SHOT ? kLive : kStored, 1, row) {}

// Compares addresses, since the names are equal. This holds only while cls_ points at the static
// record itself.
bool ZvxPrepSetThing::Live() const { return cls_ == &kLive; }

// The kind has to travel with the row, because shot 3 and preset 3 are different things under the
// same type name.
ZvxThing* ZvxPrepSetThing::Copy() { return new ZvxPrepSetThing(interp, Live() ? A_SHOT : A_PREPSET, Row(), line); }

// The buffer must hold kDescribeSize bytes. The table id is printed before the row, so shot 2 and
// preset 2 get different texts.
void ZvxPrepSetThing::Describe(char* b) {
  std::snprintf(b, kDescribeSize, "ZvxPrepSet %d/%d", Live() ? A_SHOT : A_PREPSET, Row());
}

// A live object's row is the shot itself, while a preset names its shot in PREPSET_SHOT. That
// index is checked against the present shot count: a preset pointing at shot 5 of a three-shot
// scene yields -1, so callers need to test only for a negative value. Inside the class this member
// hides the free function of the same name, which is why other methods write ::ShotRow.
int32_t ZvxPrepSetThing::ShotRow() {
  SceneDoc& doc = *Doc();
  const int32_t s = Live() ? Row() : RowRead(doc, A_PREPSET, Row()).Int(PREPSET_SHOT, -1);
  return s >= 0 && s < TableRows(doc, A_SHOT) ? s : -1;
}

// The first matching name wins. A name that belongs to one kind only, such as "nm" for presets, is
// skipped for the other kind and ends at the table lookup in the last line.
KdvRef* ZvxPrepSetThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t r = Row();
  const bool live = Live();
  if (!live && (Is(name, "nm") || Is(name, "description"))) {
    Str t;
    const int32_t attr = Is(name, "nm") ? PREPSET_NAME : PREPSET_DESC;
    // The type is tested before the read, so a preset without a stored name gives an empty text.
    if (doc.GetSafeType(A_PREPSET, r, attr) == DT_STR) doc.GetString(t, A_PREPSET, r, attr);
    return NewStringThing(interp, t.Text(), ln);
  }
  if (Is(name, "uniqueID")) {
    const int32_t table = live ? A_SHOT : A_PREPSET, attr = live ? SHOT_RUID : PREPSET_RUID;
    // The id goes out as decimal text, because a double holds whole numbers exactly only up to
    // 2^53 and would lose digits of a 64-bit id. An unset id reads "0".
    char t[32];
    std::snprintf(t, sizeof t, "%lld",
                  static_cast<long long>(doc.GetSafeType(table, r, attr) == DT_LONGID ? doc.GetLongId(table, r, attr) : 0));
    return NewStringThing(interp, t, ln);
  }
  if (!live) {
    // "active" can be read here but is absent from the list in WriteAttr: making a preset active
    // also has to move settings, which the Activate call does.
    const char* const names[] = {"active", "affects", "kind", "isSelected"};
    // Paired with names by position, and the loop bound counts the pairs, so all three change
    // together.
    const int32_t attrs[] = {PREPSET_ACTIVE, PREPSET_AFFECTS, PREPSET_KIND, PREPSET_PICKED};
    for (int32_t k = 0; k < 4; ++k)
      if (Is(name, names[k])) return Num(interp, RowRead(doc, A_PREPSET, r).Int(attrs[k], 0), ln);
  }
  if (live && Is(name, "kurve")) return new ZvxKurveListThing(interp, r, ln);
  if (live && (Is(name, "kurveMax") || Is(name, "kurveMin"))) {
    // p holds two points, the minimum in p[0] and p[1] and the maximum in p[2] and p[3]; kurveMax
    // therefore starts at index 2.
    double p[4];
    GetShotCurveParams(doc, r, p);
    const int32_t k = Is(name, "kurveMax") ? 2 : 0;
    return new PointThing(interp, Point(p[k], p[k + 1]), ln);
  }
  if (live && (Is(name, "lenstype") || Is(name, "lensType"))) return Num(interp, GetShotPreLensType(doc, r), ln);
  if (live && (Is(name, "lensNomFOV") || Is(name, "lensNomBPW") || Is(name, "inMillimeters") || Is(name, "isImageMap"))) {
    // From the shot's lens file; 0 without one. The nominal field of view
    // follows from the file's focal length and back-plate width.
    Str file = ::ShotRow(doc, r).Text(SHOT_PRELENSNAME);
    // A file that is found comes with a reference which the Release below gives back, so the
    // values must be taken out before that call.
    CaliMap* cali = file.Len() > 0 ? TheLensCaliCache().GetLensFileCali(file.Text()) : nullptr;
    // For a back plate 36 wide and a focal length of 18 the field of view is 2 * atan(36 / 36), or
    // 90 degrees. A focal length or width of zero or less gives 0 and avoids the division.
    double v = 0;
    if (cali) {
      if (Is(name, "lensNomFOV"))
        v = cali->focalLength > 0 && cali->backPlateWidth > 0
                ? 2 * std::atan(cali->backPlateWidth / (2 * cali->focalLength)) * kDegPerRad
                : 0;
      else if (Is(name, "lensNomBPW"))
        v = cali->backPlateWidth;
      else
        v = Is(name, "inMillimeters") ? cali->inMillimetres : cali->IsImageMap();
      cali->Release();
    }
    return Num(interp, v, ln);
  }
  if (live && Is(name, "lensHasDistortion")) {
    // Lens types 9 to 12 report distortion whatever their parameters are; other types do so only
    // when ShotPreLensIsNull denies it.
    const int32_t t = ::ShotRow(doc, r).Int(SHOT_PRELENSTYPE, 0);
    return Num(interp, (t >= 9 && t <= 12) || !ShotPreLensIsNull(doc, r) ? 1 : 0, ln);
  }
  if (live && Is(name, "lensAtDefaults")) return Num(interp, ShotPreLensIsNull(doc, r) ? 1 : 0, ln);
  if (live && Is(name, "lensAnyAnimated")) return Num(interp, ShotPreLensIsAnimated(doc, r) ? 1 : 0, ln);
  const char* rest = nullptr;
  if (live && StartsWith(name, "lensparam", &rest)) {
    char* end = nullptr;
    // "lensparam12IsKeyed" gives n = 12 and leaves end at "IsKeyed". A name without digits, or a
    // number outside 1 to 128, yields null without trying the table.
    const long n = std::strtol(rest, &end, 10);
    if (end == rest || n < 1 || n > 128) return nullptr;
    // A negative script frame means there is no frame to look at: IsKeyed then answers 0 without a
    // search, while the plain read passes f on as it is.
    const int32_t i = static_cast<int32_t>(n) - 1, f = interp->ScriptFrame();
    if (Is(end, "IsKeyed")) return Num(interp, f >= 0 && FindShotAdvParmKey(doc, i, r, f) >= 0 ? 1 : 0, ln);
    if (Is(end, "Animated")) return Num(interp, ShotAdvParmIsAnimated(doc, i, r) ? 1 : 0, ln);
    if (*end == 0) return Num(interp, GetShotAdvParm(doc, i, r, f), ln);
    return nullptr;
  }
  if (live && Is(name, "stabilizeFinal")) {
    double m[3][3], u = 0, v = 0, roll = 0;
    // The temporary plan is gone after this statement, so the rotation is copied into m first. The
    // angles are turned from radians into degrees for the script.
    ShotWarpPlan(doc, r, interp->ScriptFrame())->StabRotation(m);
    StabRotationAngles(m, u, v, roll);
    return new VectorThing(interp, Vector(u * kDegPerRad, v * kDegPerRad, roll * kDegPerRad), ln);
  }
  if (Is(name, "shot")) {
    const int32_t s = ShotRow();
    return s >= 0 ? ZvxMakeItem(interp, A_SHOT, s, ln) : nullptr;
  }
  if (!live && Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  return KdvGetTableAttr(*interp, name, kPrepAttrs, ln, live ? A_SHOT : A_PREPSET, r);
}

// Returns 1 when the assignment was dealt with, even if it changed nothing, and 0 when it is
// refused.
int32_t ZvxPrepSetThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  SceneDoc& doc = *Doc();
  const int32_t r = Row();
  const bool live = Live();
  const int32_t ln = target ? target->Line() : line;
  if (Is(name, "shot") && value && Is(value->TypeName(), "ZvxShot")) {
    auto* w = dynamic_cast<ZvxThing*>(value);
    if (!w || !w->CheckRow(ln)) return 0;
    if (live) {
      // Assigning the shot it already has is accepted as a no-op. Any other shot is an error,
      // because the live object is that shot's row.
      if (w->Row() == r) return 1;
      KdvRuntimeError(interp, ln, "can't change the live preset's shot");
      return 0;
    }
    // An active preset leaves its old shot inactive.
    if (RowRead(doc, A_PREPSET, r).Int(PREPSET_ACTIVE, 0) != 0 && w->Row() != ShotRow())
      doc.SetInt(0, A_PREPSET, r, PREPSET_ACTIVE);
    // Has to come after the test above, which asks ShotRow for the old shot and so reads this same
    // attribute.
    doc.SetInt(w->Row(), A_PREPSET, r, PREPSET_SHOT);
    return 1;
  }
  if (!value) return 0;  // a null is no number and no text
  const int32_t kind = value->Kind();
  const bool number = kind == VK_NUMBER || kind == VK_STRING;
  if (!live) {
    if (Is(name, "nm") || Is(name, "description")) {
      doc.SetString(ValueText(value).c_str(), A_PREPSET, r, Is(name, "nm") ? PREPSET_NAME : PREPSET_DESC);
      return 1;
    }
    const char* const names[] = {"affects", "isSelected", "kind"};
    const int32_t attrs[] = {PREPSET_AFFECTS, PREPSET_PICKED, PREPSET_KIND};
    for (int32_t k = 0; k < 3; ++k)
      if (Is(name, names[k]) && number) {
        doc.SetInt(RoundInt(value->ToDouble()), A_PREPSET, r, attrs[k]);
        return 1;
      }
    if (Is(name, "willDelete") && number) {
      Queue(RoundInt(value->ToDouble()) != 0);
      return 1;
    }
  }
  double u = 0, v = 0;
  if (live && (Is(name, "kurveMax") || Is(name, "kurveMin")) && KdvPointOf(value, u, v)) {
    double p[4];
    // The four values are read first and written back together, so setting one corner keeps the
    // other.
    GetShotCurveParams(doc, r, p);
    const int32_t k = Is(name, "kurveMax") ? 2 : 0;
    p[k] = u, p[k + 1] = v;
    SetShotCurveParams(doc, r, p);
    return 1;
  }
  if (live && (Is(name, "lenstype") || Is(name, "lensType")) && number) {
    const int32_t t = RoundInt(value->ToDouble());
    // Assigning the type the shot already has does not run the type change again.
    if (t != GetShotPreLensType(doc, r)) SetShotPreLensType(doc, r, t);
    return 1;
  }
  const char* rest = nullptr;
  if (live && number && StartsWith(name, "lensparam", &rest)) {
    char* end = nullptr;
    const long n = std::strtol(rest, &end, 10);
    const int32_t f = interp->ScriptFrame();
    // Only the bare number and IsKeyed can be written; "lensparam3Animated" is readable but
    // refused here.
    if (end == rest || (*end && !Is(end, "IsKeyed"))) return 0;
    if (n < 1 || n > 128 || f < 0) return 1;  // changes nothing
    const int32_t i = static_cast<int32_t>(n) - 1;
    const double x = value->ToDouble();
    // The bare name keys x at the script frame. For IsKeyed the rounded value decides: 1 or more
    // keys the parameter at the value it has now, 0 unkeys with flag 0, and a negative value
    // unkeys with flag 4.
    if (*end == 0) KeyShotAdvParm(doc, i, r, f, x);
    else if (RoundInt(x) < 1) UnkeyShotAdvParm(doc, i, r, f, RoundInt(x) < 0 ? 4 : 0);
    else KeyShotAdvParm(doc, i, r, f, GetShotAdvParm(doc, i, r, f));
    return 1;
  }
  return KdvSetTableAttr(*interp, value, name, kPrepAttrs, live ? A_SHOT : A_PREPSET, r);
}

// The calls without arguments need a valid shot, so on a preset without one they go on to the base
// class. The form "return f(), nullptr" runs f and gives the script no value.
KdvRef* ZvxPrepSetThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  const bool live = Live();
  const int32_t r = Row(), s = ShotRow();
  if (args.Count() == 0 && s >= 0) {
    // Overwrites this preset with the live settings whether or not it is the active one.
    if (!live && Is(name, "WriteBack")) return CopyShotPreprocessing(doc, s, r), nullptr;
    // Drops the active mark without saving, so live edits made since the last save do not reach
    // the preset. Disconnect is the variant that saves.
    if (!live && Is(name, "Deactivate")) return SetActivePrepSet(doc, s, -1), nullptr;
    if (Is(name, "Disconnect")) {
      // The save finds its target through the active mark and therefore has to precede clearing
      // it.
      SaveActivePrepSet(doc, s);
      SetActivePrepSet(doc, s, -1);
      return nullptr;
    }
    if (!live && Is(name, "Activate")) {
      // The preset active until now keeps the shot's settings: nothing is lost.
      SaveActivePrepSet(doc, s);
      // Applying replaces the live settings, so the save must already be done. The mark must not
      // move before the save either, or the old live values would land in preset r. Activating the
      // preset that is already active first saves the live edits into it, so they are not rolled
      // back.
      ApplyPrepSet(doc, s, r);
      SetActivePrepSet(doc, s, r);
      UpdateShotAspects(DocShotCacheTable(doc), s, 0);
      return nullptr;
    }
    if (live && (Is(name, "ClearActual") || Is(name, "ClearReference"))) {
      // Path 0 is the actual one and path 1 the reference, as in the count below.
      ShotEdit(doc, s).ClearGyroPath(Is(name, "ClearActual") ? 0 : 1);
      return nullptr;
    }
    // The answer is the path's count as GyroPathCount gives it, not just 0 or 1.
    if (live && (Is(name, "HasActual") || Is(name, "HasReference")))
      return Num(interp, ::ShotRow(doc, s).GyroPathCount(Is(name, "HasActual") ? 0 : 1), ln);
    if (live && Is(name, "ResetPreset")) return CurrentShotHooks().ResetShotPreprocessing(doc, s), nullptr;
    if (live && Is(name, "LensNParam")) return Num(interp, ShotLensParmCount(GetShotPreLensType(doc, s)), ln);
    if (live && Is(name, "LensResetParams")) return ResetShotAdvParms(doc, s), nullptr;
    if (live && Is(name, "MakeStabilizeActual")) return GyroSolve(doc, s), nullptr;
    if (live && Is(name, "MakeStabilizeReference")) return RefilterShotGyro(doc, s), nullptr;
    if (live && (Is(name, "FilledInner") || Is(name, "FilledOuter") || Is(name, "FilledScale"))) {
      double inner[4], outer[4], zoom = 1;
      ShotWarpPlan(doc, s, interp->ScriptFrame())->FillBounds(inner, outer, zoom);
      if (Is(name, "FilledScale")) return Num(interp, zoom, ln);
      // Both bounds are stored as minimum x, y and then maximum x, y.
      const double* b = Is(name, "FilledInner") ? inner : outer;
      ListThing* l = NewListThing(interp, ln);
      // The holders release what they own when the block is left; Detach takes the list out of its
      // holder so that it survives the return.
      KdvHold keep(l);
      KdvHold lo(new PointThing(interp, Point(b[0], b[1]), ln)), hi(new PointThing(interp, Point(b[2], b[3]), ln));
      l->Append("min", lo.Get());
      l->Append("max", hi.Get());
      return keep.Detach();
    }
  }
  // The first argument is rounded and handed to MapPoint, the second must convert to a point. A
  // point that cannot be mapped gives null, while arguments of the wrong kind fall through to the
  // calls below.
  if (live && s >= 0 && Is(name, "WarpPt") && args.Count() == 2 && args[0] && args[0]->Kind() == VK_NUMBER) {
    double in[2], out[2];
    if (KdvPointOf(args[1], in[0], in[1])) {
      const auto plan = ShotWarpPlan(doc, s, interp->ScriptFrame());
      if (!plan->MapPoint(RoundInt(args[0]->ToDouble()), in, out)) return nullptr;
      return new PointThing(interp, Point(out[0], out[1]), ln);
    }
  }
  // The two results without a value must stay apart: "this" becomes a null result and is never
  // handed to the script, whereas a null lets the base class try the name.
  if (live && s >= 0)
    if (KdvRef* v = LensCall(name, args, ln)) return v == this ? nullptr : v;
  return ZvxThing::Invoke(name, args, ln);
}

// The preprocessor's lens parameters p (1-based) of the live settings; this
// object itself stands for a call handled without a value, null for a call
// that is not one of these.
KdvRef* ZvxPrepSetThing::LensCall(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  // Row() can stand for the shot because Invoke calls this for live settings only.
  const int32_t s = Row(), type = GetShotPreLensType(doc, s), count = ShotLensParmCount(type);
  const int32_t f = interp->ScriptFrame();
  const int32_t n = args.Count();
  // Tests the index before touching args[k], so it may be asked about an argument that was not
  // passed.
  auto isNum = [&](int32_t k) { return k < n && args[k] && args[k]->Kind() == VK_NUMBER; };
  if (Is(name, "LensCopyCameraDistortion") && n == 1 && args[0] && Is(args[0]->TypeName(), "ZvxObj")) {
    auto* w = dynamic_cast<ZvxThing*>(args[0]);
    if (!w || !w->CheckRow(ln)) return this;
    if (ObjectRow(doc, w->Row()).Int(OBJ_ADVLENSTYPE, 0) != type) {
      KdvRuntimeError(interp, ln, "Camera and shot must have same type!");
      return this;
    }
    CopyObjLensToShot(doc, s, w->Row());
    return this;
  }
  if (Is(name, "LensRescale") && n == 1 && isNum(0)) {
    const double x = args[0]->ToDouble();
    for (int32_t i = 0; i < count; ++i) {
      const double g = LensParmRescaleFactor(type, i, x);
      // A factor of 1 is skipped so that the parameter gains no needless key. A factor of 0.5 on a
      // value of 0.2 keys 0.1; without a frame nothing changes.
      if (g != 1 && f >= 0) KeyShotAdvParm(doc, i, s, f, GetShotAdvParm(doc, i, s, f) * g);
    }
    return this;
  }
  struct One {
    const char* name;
    int32_t args;
  };
  // Each entry gives the exact argument count. A call with another count, or with an argument that
  // is no number, matches no entry, and the null after the loop passes it on.
  static const One kOne[] = {{"LensParam", 1},       {"LensSetParam", 2},  {"LensParamIsAnimated", 1},
                             {"LensParamIsKeyed", 1}, {"LensSetKeyed", 2}, {"LensParamName", 1},
                             {"LensParamRescaleFactor", 2}, {"LensParamDefault", 1}};
  for (const One& m : kOne) {
    if (!Is(name, m.name) || n != m.args || !isNum(0) || (m.args == 2 && !isNum(1))) continue;
    const int32_t p = RoundInt(args[0]->ToDouble());
    // The limit is the parameter count of the current lens type, stricter than the fixed 1 to 128
    // of the lensparam attributes.
    if (p < 1 || p > count) {
      KdvRuntimeError(interp, ln, "Bad parameter number");
      return this;
    }
    const int32_t i = p - 1;
    const double v = m.args == 2 ? args[1]->ToDouble() : 0;
    if (Is(name, "LensParam")) return Num(interp, GetShotAdvParm(doc, i, s, f), ln);
    // A key needs a frame, so without one the call is accepted and changes nothing.
    if (Is(name, "LensSetParam")) return f >= 0 ? (KeyShotAdvParm(doc, i, s, f, v), this) : this;
    if (Is(name, "LensParamIsAnimated")) return Num(interp, ShotAdvParmIsAnimated(doc, i, s) ? 1 : 0, ln);
    if (Is(name, "LensParamIsKeyed")) return Num(interp, f >= 0 && FindShotAdvParmKey(doc, i, s, f) >= 0 ? 1 : 0, ln);
    if (Is(name, "LensSetKeyed")) {
      if (f < 0) return this;
      const int32_t k = RoundInt(v);
      if (k < 1) UnkeyShotAdvParm(doc, i, s, f, k < 0 ? 4 : 0);
      else KeyShotAdvParm(doc, i, s, f, GetShotAdvParm(doc, i, s, f));
      return this;
    }
    if (Is(name, "LensParamName")) return NewStringThing(interp, LensParmName(type, i), ln);
    if (Is(name, "LensParamRescaleFactor")) return Num(interp, LensParmRescaleFactor(type, i, v), ln);
    // LensParamDefault is the one name left at this point; a new entry in kOne needs its own test
    // above.
    return Num(interp, LensParmDefault(type, i), ln);
  }
  return nullptr;
}

// ---- the list of a shot's presets

ZvxShotPrepListThing::ZvxShotPrepListThing(KdvInterp* in, int32_t ln, int32_t shot) : ZvxThing(in, ln, kList, 1, shot) {}

// The presets of all shots share one table, so the count comes from scanning it for this list's
// shot.
int32_t ZvxShotPrepListThing::Elements() {
  SceneDoc& doc = *Doc();
  int32_t n = 0;
  for (int32_t p = 0; p < doc.GetSafeCount(A_PREPSET); ++p)
    n += RowRead(doc, A_PREPSET, p).Int(PREPSET_SHOT, -1) == Row();
  return n;
}

// Turns a position in this list into a row of the shared table. If the presets belong to shots 0,
// 1 and 0, element 1 of shot 0 is row 2. The counter i drops only on a row of this shot, because
// the left side of && is tested first.
int32_t ZvxShotPrepListThing::ElementRow(int32_t i) {
  SceneDoc& doc = *Doc();
  for (int32_t p = 0; p < doc.GetSafeCount(A_PREPSET); ++p)
    if (RowRead(doc, A_PREPSET, p).Int(PREPSET_SHOT, -1) == Row() && i-- == 0) return p;
  return -1;
}

KdvRef* ZvxShotPrepListThing::MakeItem(int32_t row, int32_t ln) { return new ZvxPrepSetThing(interp, A_PREPSET, row, ln); }

// A negative row counts as success and leaves out untouched.
bool ZvxShotPrepListThing::ElementName(int32_t row, Str& out) {
  return row < 0 || ZvxRowName(Doc(), A_PREPSET, row, PREPSET_NAME, out);
}

// The new preset is filled from the live settings and becomes active at once, so the shot itself
// looks the same afterwards. The preset active until now is saved first, since it can no longer be
// found through the active mark once that has moved.
KdvRef* ZvxShotPrepListThing::Create() {
  SceneDoc& doc = *Doc();
  const int32_t s = Row();
  SaveActivePrepSet(doc, s);
  const int32_t p = AddPrepSet(doc, s, "ChangeMyName!");
  CopyShotPreprocessing(doc, s, p);
  SetActivePrepSet(doc, s, p);
  return new ZvxPrepSetThing(interp, A_PREPSET, p, line);
}
