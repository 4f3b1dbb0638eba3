/*
 * Gives scripts the colour curves of a shot. The list hands out one curve object per channel, and
 * Invoke turns a method name and its arguments into reads or edits of the scene document. The
 * objects keep no curve data, only the shot row and channel, so each call sees the document as it
 * is then. Point positions and key lookups use the interpreter's script frame.
 */
#include "shots/zvxkurve.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "kodrel/interp.h"
#include "scene/doc.h"
#include "scene/shotprep.h"
#include "scenedb/genkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

const ZvxClass kKurveList{"ZvxKurveList", "ZvxKurveList %d", VK_LIST, ZVX_CMP_NEVER, A_SHOT, ZVX_DEL_NONE};
const ZvxClass kKurve{"ZvxKurve", "ZvxKurve", VK_OBJECT, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

bool IsNumber(KdvRef* v) { return v && v->Kind() == VK_NUMBER; }

// Halves go to the even number in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. NaN and
// values outside int32 fail the range test and give -1, since casting them would be undefined.
int32_t Rounded(double v) {
  const double r = std::nearbyint(v);
  return r >= -2147483648.0 && r <= 2147483647.0 ? static_cast<int32_t>(r) : -1;
}

KdvRef* Num(KdvInterp* in, double v, int32_t ln) { return NewDoubleThing(in, v, ln); }

}  // namespace

ZvxKurveListThing::ZvxKurveListThing(KdvInterp* in, int32_t shot, int32_t ln) : ZvxThing(in, ln, kKurveList, 1, shot) {}

KdvRef* ZvxKurveListThing::MakeItem(int32_t channel, int32_t ln) {
  return new ZvxKurveThing(interp, Row(), channel, ln);
}

ZvxKurveThing::ZvxKurveThing(KdvInterp* in, int32_t shot, int32_t channel, int32_t ln)
    : ZvxThing(in, ln, kKurve, 2, shot, channel) {}

// Writes at most 64 bytes, so the buffer must hold that many. The channel is shown from 1: row 4,
// channel 2 prints as "ZvxKurve 4.3".
void ZvxKurveThing::Describe(char* buffer) { std::snprintf(buffer, 64, "ZvxKurve %d.%d", Row(), Index(1) + 1); }

// Sorts calls by argument count first, then by name. Null is the result both of an edit and of a
// call that matches nothing.
KdvRef* ZvxKurveThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t s = Row(), c = Index(1), na = args.Count(), f = interp->ScriptFrame();
  for (int32_t k = 0; k < na; ++k)
    if (!IsNumber(args[k]) && !(k == 1 && Is(name, "SetCP"))) return nullptr;
  const int32_t ncp = ShotCurvePointCount(doc, s, c);
  // Control point numbers from 1; others are refused quietly.
  const int32_t i = na >= 1 && IsNumber(args[0]) ? Rounded(args[0]->ToDouble()) - 1 : -1;
  const bool cp = i >= 0 && i < ncp;
  if (na == 0) {
    if (Is(name, "Reset")) {
      ResetColorCurve(doc, A_SHOT, s, c);
      return nullptr;
    }
    if (Is(name, "isAtDefaults")) return Num(interp, IsColorCurveDefault(doc, s, c) ? 1 : 0, ln);
    if (Is(name, "isKeyed") || Is(name, "NCP")) return Num(interp, ncp, ln);
    return nullptr;
  }
  if (na == 1 && (Is(name, "CopyTo") || Is(name, "CopyFrom"))) {
    const double v = args[0]->ToDouble();
    // Channels count from 0 here, unlike points. CopyTo drops the fraction while CopyFrom rounds,
    // so 1.7 means channel 1 to the first and 2 to the second.
    const int32_t other = Is(name, "CopyTo") ? (std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int32_t>(v) : -1)
                                             : Rounded(v);
    if (other < 0 || other >= SHOT_CURVE_CHANNELS || other == c) return nullptr;
    if (Is(name, "CopyTo"))
      CopyShotCurveChannel(doc, s, c, other);
    else
      CopyShotCurveChannel(doc, s, other, c);
    return nullptr;
  }
  // Handled before the cp test because it accepts one number more: with 3 points, InsertCP(4)
  // appends, while other methods refuse 4.
  if (na == 1 && Is(name, "InsertCP")) {
    // Before point i; one past the last appends.
    if (i >= 0 && i <= ncp) InsertShotCurvePoint(doc, s, c, i);
    return nullptr;
  }
  if (!cp) return nullptr;
  if (na == 1) {
    if (Is(name, "DeleteCP")) {
      DeleteShotCurvePoint(doc, s, c, i);
      return nullptr;
    }
    if (Is(name, "CP")) {
      const CurvePoint p = ShotCurvePointAt(doc, s, c, i, f);
      return new PointThing(interp, Point(p.x, p.y), ln);
    }
    if (Is(name, "isCPKeyed")) return Num(interp, FindShotCurveKey(doc, s, c, i, f) >= 0 ? 1 : 0, ln);
    if (Is(name, "CornerType")) {
      const ShotRow r(doc, s);
      // The corner list may be shorter than the point list; a point without an entry reads as 0.
      return Num(interp, i < r.CurveCornerCount(c) ? r.CurveCorner(c, i) : 0, ln);
    }
    if (Is(name, "KeyType")) {
      const int32_t k = FindShotCurveKey(doc, s, c, i, f);
      return Num(interp, k < 0 ? 0 : ShotRow(doc, s).CurvePointKey(c, i, k).keytype, ln);
    }
    return nullptr;
  }
  if (na == 2 && Is(name, "SetCP")) {
    double u = 0, v = 0;
    if (!args[1] || args[1]->Kind() != VK_POINT || !KdvPointOf(args[1], u, v)) return nullptr;
    SetShotCurvePoint(doc, s, c, i, f, u, v);
    return nullptr;
  }
  if (na == 2) {
    // The second argument is a number here: the loop at the top lets a non-number through only for
    // SetCP.
    const int32_t v = Rounded(args[1]->ToDouble());
    if (Is(name, "DeleteCPKey")) {
      DeleteShotCurvePointKeys(doc, s, c, i, f, v);
      return nullptr;
    }
    if (Is(name, "SetCornerType")) {
      if (const char* why = ShotEdit::CornerRefusal(v))
        KdvRuntimeError(interp, ln, why);  // the point keeps its corner type
      else if (i < ShotRow(doc, s).CurveCornerCount(c))
        ShotEdit(doc, s).SetCurveCorner(c, i, v == 1);
      return nullptr;
    }
    if (Is(name, "SetKeyType")) {
      const int32_t k = FindShotCurveKey(doc, s, c, i, f);
      // A refused value raises the error even when the point has no key at this frame; an accepted
      // one then does nothing.
      if (const char* why = ShotEdit::KeyTypeRefusal(v))
        KdvRuntimeError(interp, ln, why);  // the key keeps its type
      else if (k >= 0)
        ShotEdit(doc, s).SetCurveKeyType(c, i, k, v);
      return nullptr;
    }
  }
  return nullptr;
}
