/*
 * Lets scripts read, change and call one phase row of the scene. An attribute name is tried
 * against the special names first, then user attributes, then the phase's own parameters, and last
 * the fixed table, and reading and writing keep the same order. Parameters sit in the row from
 * PHASE_PARAM0 on and are found by the key in their descriptor; animated ones are read and keyed
 * at the script's current frame. Scripts number parameters, inputs and selected trackers from 1,
 * while the calls below count from 0.
 */
#include "scripting/zvxphase.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "phases/phasenode.h"
#include "phases/phaserows.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"
#include "scene/kdvattr.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scripting/zvxargs.h"

using namespace zvxargs;

namespace {

// Consulted last, so a special name, user attribute or parameter of the same name hides an entry
// here. The null name ends the table. hasBeenRun is read-only in this table, but WriteAttr handles
// a numeric write to it before the table is reached.
const AttrDesc kPhaseAttrs[] = {
    {"nm", 0, PHASE_NAME, -1, -1},         {"kind", 0, PHASE_KIND, -1, -1},
    {"uniqueID", ATTR_READONLY, PHASE_RUID, -1, -1}, {"hasBeenRun", ATTR_READONLY, PHASE_SOLVED, -1, -1},
    {"position", 0, PHASE_VIEWPOS, -1, -1}, {"size", 0, PHASE_VIEWSIZE, -1, -1},
    {"color", 0, PHASE_COLOR, -1, -1},     {"note", 0, PHASE_NOTE, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

bool IsNumber(KdvRef* v) { return v && v->Kind() == VK_NUMBER; }

// Gives -1 for null, for a value that is no scene item and for an item of another type. The cast
// of a null pointer yields null, so TypeName is not called on one.
int32_t RowOf(KdvRef* v, const char* type) {
  auto* w = dynamic_cast<ZvxThing*>(v);
  return w && Is(v->TypeName(), type) ? w->Row() : -1;
}

// The descriptor of parameter p in the phase's table for the axis mode.
const SettingDef* ParamDef(PhaseNode& ph, int32_t p, int32_t axisMode) {
  const SettingDef* table = nullptr;
  const int32_t n = ph.GetParmTable(&table, axisMode);
  // A descriptor belongs to the parameter when it addresses the phase table and its second index
  // is the parameter's place in the row.
  for (int32_t i = 0; table && i < n; ++i)
    if (table[i].attr == A_PHASE && table[i].index[1] == PHASE_PARAM0 + p) return &table[i];
  return nullptr;
}

// Without a descriptor key the name is built from the 0-based number, so a script asking
// ParamName(3) for such a parameter gets "Param2".
std::string ParamName(PhaseNode& ph, int32_t p, int32_t axisMode) {
  const SettingDef* d = ParamDef(ph, p, axisMode);
  return d && d->key ? std::string(d->key) : "Param" + std::to_string(p);
}

// -1 when the axis mode's conversion negates the parameter (numbers,
// distances and angles with a negative display scale), else +1.
double ParamSign(PhaseNode& ph, int32_t p, int32_t axisMode) {
  const SettingDef* d = ParamDef(ph, p, axisMode);
  if (!d || (d->code != DC_DOUBLE && d->code != DC_DISTANCE && d->code != DC_ANGLE)) return 1.0;
  SettingRange r;
  ParseSettingRange(d->choices ? d->choices : "", r);
  // The scale counts only when the range text supplied at least four fields; a shorter range
  // leaves the sign at +1.
  return r.fields >= 4 && r.scale < 0 ? -1.0 : 1.0;
}

// A row with no entries beyond the fixed ones gives 0 instead of a negative count, so loops and
// range checks over parameters simply find nothing.
int32_t ParamCount(const SceneDoc& doc, int32_t row) {
  return std::max(0, doc.GetSafeCount(A_PHASE, row) - PHASE_PARAM0);
}

// Which parameter a name means: its number, and 0 plain, 1 "IsKeyed", 2
// "KeyType"; -1 for none.
int32_t FindParam(SceneDoc& doc, PhaseNode& ph, int32_t row, const char* name, int32_t axisMode, int32_t& part) {
  // The lowest-numbered match wins. The two suffixed forms are tried only for list parameters: one
  // named X answers to X, XIsKeyed and XKeyType, while a plain number answers to X alone. On -1,
  // part is left as the caller set it.
  for (int32_t p = 0; p < ParamCount(doc, row); ++p) {
    const std::string n = ParamName(ph, p, axisMode);
    if (n == name) return part = 0, p;
    if (doc.GetSafeType(A_PHASE, row, PHASE_PARAM0 + p) != DT_LIS) continue;
    if (n + "IsKeyed" == name) return part = 1, p;
    if (n + "KeyType" == name) return part = 2, p;
  }
  return -1;
}

// The key at the frame in an animated parameter, -1 when none.
int32_t KeyAt(const SceneDoc& doc, int32_t row, int32_t p, int32_t frame) {
  // Binary search over the half-open range lo to hi, which relies on keys being in ascending frame
  // order. With keys at 0, 10 and 20, frame 10 is hit at once at index 1; frame 15 moves lo to 2,
  // then hi to 2, and the search ends with -1.
  int32_t lo = 0, hi = doc.GetSafeCount(A_PHASE, row, PHASE_PARAM0 + p);
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    GenKey g;
    doc.GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, row, PHASE_PARAM0 + p, mid);
    if (g.frame == frame) return mid;
    if (g.frame < frame)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// A list alone is not enough: its elements must have the size of a GenKey, because the callers
// read and write them as whole GenKey records.
bool Animated(const SceneDoc& doc, int32_t row, int32_t p) {
  return doc.GetSafeType(A_PHASE, row, PHASE_PARAM0 + p) == DT_LIS &&
         doc.GetLen(A_PHASE, row, PHASE_PARAM0 + p) == static_cast<int32_t>(sizeof(GenKey));
}

}  // namespace

KdvRef* ZvxMakePhase(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxPhaseThing(in, row, ln); }

ZvxPhaseListThing::ZvxPhaseListThing(KdvInterp* in, int32_t ln)
    : ZvxTableListThing(in, ln, zvx::PhaseList, A_PHASE, PHASE_NAME, PHASE_UATTR) {}

ZvxPhaseThing::ZvxPhaseThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Phase, 1, row) {}

KdvRef* ZvxPhaseThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t r = Row(), f = interp->ScriptFrame();
  // This may be null, so the uses below test it; without a phase object no parameter is looked up
  // and the name falls through to the table.
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
  if (Is(name, "kindName") || Is(name, "rawKindName")) {
    std::string k;
    if (Is(name, "kindName")) {
      if (ph) ph->KindName(k);
    } else {
      // The raw name comes from an object made from the stored kind number alone, with no scene
      // and row -1, so nothing else in the row can affect it. A kind that is not stored as an
      // integer counts as 0.
      const int32_t kind = doc.GetSafeType(A_PHASE, r, PHASE_KIND) == DT_INT ? doc.GetInt(A_PHASE, r, PHASE_KIND) : 0;
      if (std::unique_ptr<PhaseNode> proto = NewPhaseObject(kind, nullptr, -1)) proto->KindName(k);
    }
    return NewStringThing(interp, k.c_str(), ln);
  }
  if (Is(name, "mainObj")) {
    int32_t o = -1;
    if (ph) ph->GetMainObj(o);
    return o >= 0 ? ZvxMakeItem(interp, A_OBJECT, o, ln) : nullptr;
  }
  if (Is(name, "isRoot")) return Num(interp, IsRootPhase(doc, r) ? 1 : 0, ln);
  if (Is(name, "isSel") || Is(name, "isSelected")) return Num(interp, IsPhaseSelected(doc, r) ? 1 : 0, ln);
  if (Is(name, "willDelete")) return Num(interp, Queued() ? 1 : 0, ln);
  KdvHold user;
  // Found before the parameters, so a user attribute hides a parameter with the same name. Detach
  // passes the held reference on to the caller.
  if (KdvGetUserAttr(*interp, name, A_PHASE, r, PHASE_UATTR, user)) return user.Detach();
  int32_t part = 0;
  const int32_t p = ph ? FindParam(doc, *ph, r, name, interp->AxisMode(), part) : -1;
  if (p >= 0) {
    const int32_t at = PHASE_PARAM0 + p;
    const double sign = ParamSign(*ph, p, interp->AxisMode());
    switch (doc.GetSafeType(A_PHASE, r, at)) {
      case DT_LIS: {
        if (!Animated(doc, r, p)) return nullptr;
        // Only a key exactly on the script's frame counts; between keys IsKeyed reads 0 and
        // KeyType reads -1, though the plain value is still evaluated from the curve.
        const int32_t k = KeyAt(doc, r, p, f);
        if (part == 1) return Num(interp, k >= 0 ? 1 : 0, ln);
        if (part == 2) {
          if (k < 0) return Num(interp, -1, ln);
          GenKey g;
          doc.GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, r, at, k);
          return Num(interp, g.keytype, ln);
        }
        GenKeyCurve c(&doc, 1, A_PHASE, r, at);
        // The sign turns the stored value into the one the script sees, and WriteAttr applies it
        // again on the way back. With sign -1, a stored -5 reads as 5, and writing 5 stores -5.
        return Num(interp, c.Eval1(f) * sign, ln);
      }
      case DT_INT: return Num(interp, ph->GetParamInt(p), ln);
      case DT_DBL: return Num(interp, ph->GetParamDouble(p) * sign, ln);
      case DT_STR: {
        std::string t;
        ph->GetParamString(p, t);
        return NewStringThing(interp, t.c_str(), ln);
      }
      // Returned as text because a double holds whole numbers exactly only up to 2 to the 53rd,
      // and a long id may be larger.
      case DT_LONGID:
        return NewStringThing(interp, std::to_string(static_cast<long long>(doc.GetLongId(A_PHASE, r, at))).c_str(),
                              ln);
      default: return nullptr;
    }
  }
  return KdvGetTableAttr(*interp, name, kPhaseAttrs, ln, A_PHASE, r);
}

int32_t ZvxPhaseThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  const int32_t r = Row(), f = interp->ScriptFrame();
  const bool number = IsNumber(value);
  const int32_t n = number ? RoundInt(value->ToDouble()) : 0;
  // Clearing the flag resets the scene's root only when this row is the root; otherwise writing 0
  // here would drop another phase's root status.
  if (Is(name, "isRoot") && number) {
    if (n != 0)
      SetRootPhase(doc, r);
    else if (IsRootPhase(doc, r))
      doc.SetLongId(0, A_SCENE, SCENE_ROOTPHASE);
    return 1;
  }
  if (Is(name, "isSel") && number) {
    // Exactly 1 makes this phase the sole selection, while another nonzero number such as 2 adds
    // it to the present one. isSelected below leaves the other phases alone in either case.
    if (n == 1) ClearPhaseSelection(doc);
    SetPhaseSelected(doc, r, n != 0);
    return 1;
  }
  if (Is(name, "isSelected") && number) {
    SetPhaseSelected(doc, r, n != 0);
    return 1;
  }
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
  if (Is(name, "mainObj")) {
    // A value that is not an object, null included, passes -1 as the main object.
    if (ph) ph->SetMainObj(RowOf(value, "ZvxObj"));
    return 1;
  }
  if (Is(name, "hasBeenRun") && number) {
    // 0 marks the phase as not run; other values change nothing.
    if (n == 0 && doc.GetSafeType(A_PHASE, r, PHASE_SOLVED) == DT_INT && doc.GetInt(A_PHASE, r, PHASE_SOLVED) != 0)
      doc.SetInt(0, A_PHASE, r, PHASE_SOLVED);
    return 1;
  }
  if (Is(name, "willDelete") && number) {
    // The row stays in place during this call; the request is only queued, and 0 withdraws it.
    Queue(n != 0);
    return 1;
  }
  if (KdvSetUserAttr(*interp, name, value, A_PHASE, r, PHASE_UATTR)) return 1;
  int32_t part = 0;
  const int32_t p = ph ? FindParam(doc, *ph, r, name, interp->AxisMode(), part) : -1;
  if (p >= 0 && value) {
    const int32_t at = PHASE_PARAM0 + p;
    const double sign = ParamSign(*ph, p, interp->AxisMode());
    switch (doc.GetSafeType(A_PHASE, r, at)) {
      case DT_LIS: {
        if (!Animated(doc, r, p)) return 0;
        GenKeyCurve c(&doc, 1, A_PHASE, r, at);
        const int32_t k = KeyAt(doc, r, p, f);
        if (part == 0) {
          c.SetKey1(f, value->ToDouble() * sign);
        } else if (part == 1) {
          // A new key takes the curve's present value, so the parameter does not jump at this
          // frame. No sign is applied because the value is both read and stored in the curve's own
          // units.
          if (n != 0 && k < 0)
            c.SetKey1(f, c.Eval1(f));
          else if (n == 0 && k >= 0)
            c.DeleteKeys(f, 0, true);
        } else if (k >= 0) {
          // The whole record is read, changed and written back so the key's other fields survive.
          // With no key on the frame nothing changes, but the write still counts as handled.
          GenKey g;
          doc.GetValue(DT_GENKEY, &g, sizeof g, A_PHASE, r, at, k);
          g.keytype = RoundInt(value->ToDouble());
          doc.SetValue(DT_GENKEY, &g, sizeof g, A_PHASE, r, at, k);
        }
        return 1;
      }
      case DT_INT: ph->SetParamInt(p, RoundInt(value->ToDouble())); return 1;
      case DT_DBL: ph->SetParamDouble(p, value->ToDouble() * sign); return 1;
      case DT_STR: ph->SetParamString(p, ValueText(value).c_str()); return 1;
      case DT_LONGID: {
        // An optional "-", then digits up to the first other character.
        const std::string t = ValueText(value);
        // Text without leading digits stores 0: "12ab" gives 12 and "abc" gives 0.
        doc.SetLongId(std::strtoll(t.c_str(), nullptr, 10), A_PHASE, r, at);
        return 1;
      }
      default: return 0;
    }
  }
  return KdvSetTableAttr(*interp, value, name, kPhaseAttrs, A_PHASE, r);
}

KdvRef* ZvxPhaseThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t r = Row(), na = args.Count();
  // Raises the script error and yields null, so a caller can report and leave in one return
  // statement.
  auto fail = [&](const char* message) -> KdvRef* {
    KdvRuntimeError(interp, ln, message);
    return nullptr;
  };
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
  const bool number = na >= 1 && IsNumber(args[0]);
  const int32_t i = number ? RoundInt(args[0]->ToDouble()) : 0;
  const int32_t mode = interp->AxisMode();
  if (na == 0) {
    if (Is(name, "NParam")) return Num(interp, ph ? ParamCount(doc, r) : -1, ln);
    if (Is(name, "NInput")) return Num(interp, PhasePinCount(doc, r), ln);
    if (Is(name, "Clone")) {
      const int32_t c = DuplicatePhaseRow(doc, r);
      return c >= 0 ? ZvxMakePhase(interp, c, line) : nullptr;
    }
    if (ph && Is(name, "TkClearSelection")) {
      ph->TkClearSelection();
      return nullptr;
    }
    if (ph && Is(name, "TkNSelected")) return Num(interp, ph->TkNSelected(), ln);
  }
  if (na == 1 && number) {
    if (Is(name, "ParamName")) {
      // A number outside 1 to the count gives an empty name here and a sign of 0 below, instead of
      // an error.
      const bool in = ph && i >= 1 && i <= ParamCount(doc, r);
      return NewStringThing(interp, in ? ParamName(*ph, i - 1, mode).c_str() : "", ln);
    }
    if (Is(name, "ParamSign"))
      return Num(interp, ph && i >= 1 && i <= ParamCount(doc, r) ? ParamSign(*ph, i - 1, mode) : 0, ln);
    if (Is(name, "Input")) {
      // An input that does not exist is an error, while an existing one with nothing connected
      // gives null. DeleteInput ignores a bad number silently.
      if (i < 1 || i > PhasePinCount(doc, r)) return fail("phase input index out of range");
      const int32_t row = PhasePinRow(doc, r, i - 1);
      return row >= 0 ? ZvxMakePhase(interp, row, ln) : nullptr;
    }
    if (Is(name, "DeleteInput")) {
      if (i >= 1 && i <= PhasePinCount(doc, r)) DisconnectPhaseInput(doc, r, i - 1);
      return nullptr;
    }
    if (ph && Is(name, "TkNthSelected")) {
      if (i < 1 || i > ph->TkNSelected()) return fail("tracker index out of range");
      int32_t t = -1;
      ph->TkNthSelected(t, i - 1);
      return t >= 0 ? ZvxMakeItem(interp, A_TRACKER, t, ln) : nullptr;
    }
  }
  if (na == 2 && number && Is(name, "SetInput")) {
    // One past the last input adds one; a value that is not a phase
    // disconnects; a phase no longer in the scene is refused.
    if (i < 1 || i > PhasePinCount(doc, r) + 1) return fail("phase input index out of range");
    RUID id = 0;
    if (args[1] && Is(args[1]->TypeName(), "ZvxPhase")) {
      const int32_t other = RowOf(args[1], "ZvxPhase");
      if (other >= doc.GetSafeCount(A_PHASE)) return fail("object no longer exists");
      // The link is made by the phase's id, not its row number; 0 stands for no phase.
      id = other >= 0 ? PhaseRowRuid(doc, other) : 0;
    }
    ConnectPhaseInput(doc, r, i - 1, id);
    return nullptr;
  }
  // The row is -1 unless the first argument is a tracker, so other arguments go on to the base
  // class.
  const int32_t tk = na >= 1 ? RowOf(args[0], "ZvxTrk") : -1;
  if (ph && tk >= 0) {
    if (na == 1 && Is(name, "TkIsSelected")) return Num(interp, ph->TkIsSelected(tk) ? 1 : 0, ln);
    if (na == 2 && IsNumber(args[1]) && Is(name, "TkSetSelected")) {
      ph->TkSetSelected(tk, RoundInt(args[1]->ToDouble()) != 0);
      return nullptr;
    }
  }
  return ZvxThing::Invoke(name, args, ln);
}
