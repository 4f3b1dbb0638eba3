// Flex and curve handles: names, parts, colour, visibility and abilities
// here; their transforms and deletion are the flex subsystem's (ThingHooks).
#include "prefs/prefs.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingrows.h"

using namespace thingrows;

namespace {

constexpr int32_t kFlexSecondPoints = 4;  // second point list, used when not empty
constexpr int32_t kFlexShown = 1;

// True once the flex has any point in its second list; Abilities then limits what can be done with
// the item.
bool SecondListInUse(const SceneDoc& doc, int32_t f) { return TableRow(doc, A_FLEX, f).ListCount(kFlexSecondPoints) > 0; }

}  // namespace

// ---------------------------------------------------------------- flexes

FlexThing::FlexThing(SceneDoc& doc, int32_t word) : FlexThing(doc, word, CurrentThingHooks()) {}
CurveThing::CurveThing(SceneDoc& doc, int32_t word) : CurveThing(doc, word, CurrentThingHooks()) {}

// Part -1 is the whole flex, -2 its start, -3 its end, and 0 upward its keys. Anything below -3,
// or a pair that PackRowPart refuses, gives null, so test the result. The handle is allocated with
// new and belongs to the caller. Whether the row exists is not checked here; the setters look for
// it each time they run.
FlexThing* FlexThing::Make(SceneDoc& doc, int32_t flex, int32_t part) {
  int32_t word = 0;
  if (part < -3 || !PackRowPart(flex, part, word)) return nullptr;
  return new FlexThing(doc, word);
}

// Fills the caller's slot and returns that same pointer, so out must not be null. An answer of -1
// means no owner.
int32_t* FlexThing::OwnerObject(int32_t* out) const { return *out = TableRow(*doc_, A_FLEX, FlexIndex()).Int(FLEX_OBJ, -1), out; }

void FlexThing::GetName(Str& out) const {
  Text(*doc_, A_FLEX, FlexIndex(), FLEX_NAME, out);
  const int32_t p = PartIndex();
  if (p == -2) out.Append(".Start");
  if (p == -3) out.Append(".End");
  if (p >= 0) {
    out.Append(".Key");
    // Keys count from 0 in the handle but from 1 in the name, so part 2 reads as .Key3.
    out.AppendInt(p + 1);
  }
}

void FlexThing::SetName(const char* text) {
  if (RowExists(*doc_, A_FLEX, FlexIndex())) doc_->SetString(text, A_FLEX, FlexIndex(), FLEX_NAME);
}

void FlexThing::Delete() {
  if (RowExists(*doc_, A_FLEX, FlexIndex())) hooks_->DeleteFlex(*doc_, FlexIndex(), PartIndex());
}

uint32_t FlexThing::GetColor() const {
  const uint32_t c = static_cast<uint32_t>(TableRow(*doc_, A_FLEX, FlexIndex()).Int(FLEX_COLOR, 0));
  // A stored kThingPrefColor is a marker rather than a colour. It is looked up on each read, so
  // such a flex follows a changed preference with no edit to its row.
  return c == kThingPrefColor ? static_cast<uint32_t>(PrefColor(PREFCOLOR_FLEX_3D_CURVE)) : c;
}

void FlexThing::SetColor(uint32_t color) {
  if (RowExists(*doc_, A_FLEX, FlexIndex())) doc_->SetInt(static_cast<int32_t>(color), A_FLEX, FlexIndex(), FLEX_COLOR);
}

// The row stores shown rather than hidden, hence the inversion here and in SetHidden. A missing
// value defaults to 1 and so reads as visible.
bool FlexThing::IsHidden() const { return TableRow(*doc_, A_FLEX, FlexIndex()).Int(kFlexShown, 1) == 0; }

void FlexThing::SetHidden(bool hidden) {
  if (RowExists(*doc_, A_FLEX, FlexIndex())) doc_->SetInt(hidden ? 0 : 1, A_FLEX, FlexIndex(), kFlexShown);
}

bool FlexThing::IsExportable() const { return TableRow(*doc_, A_FLEX, FlexIndex()).Int(FLEX_EXPORT, 1) != 0; }

void FlexThing::SetExportable(bool on) {
  if (RowExists(*doc_, A_FLEX, FlexIndex())) doc_->SetInt(on ? 1 : 0, A_FLEX, FlexIndex(), FLEX_EXPORT);
}

void FlexThing::GetLocalTransform(int32_t frame, Transform& out) const {
  // Identity goes in first so that out is defined even when the row is gone and the hook is not
  // called.
  out.SetIdentity();
  if (RowExists(*doc_, A_FLEX, FlexIndex()))
    hooks_->GetFlexLocalTransform(*doc_, FlexIndex(), PartIndex(), frame, out);
}

void FlexThing::SetLocalTransform(int32_t frame, const Transform& t) {
  if (RowExists(*doc_, A_FLEX, FlexIndex()))
    hooks_->SetFlexLocalTransform(*doc_, FlexIndex(), PartIndex(), frame, t);
}

void FlexThing::GetParentTransform(int32_t frame, Transform& out) const {
  out.SetIdentity();
  // No part is passed: the whole flex and its parts share one parent pose.
  if (RowExists(*doc_, A_FLEX, FlexIndex())) hooks_->GetFlexTrans(*doc_, FlexIndex(), frame, out);
}

int32_t FlexThing::Abilities() const {
  // With the second list in use, the whole item can no longer be moved or rotated and its keys
  // offer nothing at all. The start and end parts are not affected by it.
  const bool second = SecondListInUse(*doc_, FlexIndex());
  const int32_t p = PartIndex();
  if (p == -1) return second ? TA_SCENE_ITEM : TA_MOVE | TA_ROTATE | TA_SCENE_ITEM;
  if (p == -2 || p == -3) return TA_MOVE | TA_DELETE;
  return second ? 0 : TA_MOVE | TA_DELETE;
}

// A part answers with a new whole-flex handle, which the caller owns. A handle that is already
// whole answers null, not itself.
Thing* FlexThing::WholeItem() const { return PartIndex() != -1 ? Make(*doc_, FlexIndex(), -1) : nullptr; }

// ---------------------------------------------------------------- curves

CurveThing* CurveThing::Make(SceneDoc& doc, int32_t curve, int32_t part) {
  int32_t word = 0;
  // Curves have no start or end parts, so -1, the whole curve, is the lowest part; -2 is fine for
  // a flex but refused here.
  if (part < -1 || !PackRowPart(curve, part, word)) return nullptr;
  return new CurveThing(doc, word);
}

void CurveThing::GetName(Str& out) const {
  Text(*doc_, A_CURVE, CurveIndex(), CURVE_NAME, out);
  if (PartIndex() >= 0) {
    out.Append(".CP");
    out.AppendInt(PartIndex() + 1);
  }
}

void CurveThing::SetName(const char* text) {
  if (RowExists(*doc_, A_CURVE, CurveIndex())) doc_->SetString(text, A_CURVE, CurveIndex(), CURVE_NAME);
}

void CurveThing::Delete() {
  if (RowExists(*doc_, A_CURVE, CurveIndex())) hooks_->DeleteCurve(*doc_, CurveIndex(), PartIndex());
}

Thing* CurveThing::WholeItem() const { return PartIndex() >= 0 ? Make(*doc_, CurveIndex(), -1) : nullptr; }
