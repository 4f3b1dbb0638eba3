/*
 * Implements the shared behavior of script wrappers that refer to scene items by row index. The
 * final entry points such as GetAttr, Call and GetElem check the held row first and then hand over
 * to virtual hooks, which derived classes override; the default hooks fall back to KdvRef or to an
 * empty list. Deletion through the base only marks the row in one of the interpreter's pending
 * sets, and IsDeleted reads that mark back.
 */
#include "scene/kdvwrap.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "scene/doc.h"

Tab<int32_t>& ZvxDeletionSet(KdvInterp& in, int32_t set) {
  // The order must match ZvxDeleteSet, whose values index this array. A number outside it selects
  // the object set, which is why Queued and Queue test for ZVX_DEL_NONE before calling.
  Tab<int32_t>* sets[] = {&in.deletedTrackers, &in.deletedLights,  &in.deletedMeshes,
                          &in.deletedPhases,   &in.deletedExtras,  &in.deletedPrepSets,
                          &in.deletedSplines,  &in.deletedObjects, &in.deletedNotes};
  return *sets[set >= 0 && set <= ZVX_DEL_NOTES ? set : ZVX_DEL_OBJECTS];
}

int32_t ZvxRows(KdvInterp* in, int32_t table) {
  if (!in || !in->doc || table < 0) return 0;
  return in->doc->GetSafeCount(table);
}

ZvxThing::ZvxThing(KdvInterp* in, int32_t ln, const ZvxClass& cls, int32_t n, int32_t i0, int32_t i1, int32_t i2)
    : KdvRef(in, ln), cls_(&cls), idx_{i0, i1, i2}, n_(n) {}

SceneDoc* ZvxThing::Doc() const { return interp ? interp->doc : nullptr; }

// All three indexes are passed whatever the class; printf ignores arguments beyond the format, so
// "ZvxObj %d" prints just the first.
void ZvxThing::Describe(char* b) { std::snprintf(b, kDescribeSize, cls_->description, idx_[0], idx_[1], idx_[2]); }

double ZvxThing::Compare(KdvRef* other) {
  switch (cls_->compare) {
    case ZVX_CMP_ALWAYS:
      return 0;
    case ZVX_CMP_NEVER:
      return 1;
    default:
      break;
  }
  auto* o = dynamic_cast<ZvxThing*>(other);
  if (!o || o->cls_ != cls_) return 1;
  // The first differing index decides: {2, 5} against {2, 3} gives 2. Subtracting as doubles
  // avoids int32 overflow for indexes far apart.
  for (int32_t k = 0; k < n_; ++k)
    if (idx_[k] != o->idx_[k]) return static_cast<double>(idx_[k]) - static_cast<double>(o->idx_[k]);
  return 0;
}

ZvxThing* ZvxThing::Copy() { return new ZvxThing(interp, line, *cls_, n_, idx_[0], idx_[1], idx_[2]); }

KdvRef* ZvxThing::Clone() { return Copy(); }

bool ZvxThing::CheckRow(int32_t ln) {
  SceneDoc* doc = Doc();
  bool ok = doc != nullptr;
  // Classes with rowTable -1 or without indexes need only a document. Indexes after the first are
  // not checked here, so a class that uses them must do that itself.
  if (ok && cls_->rowTable >= 0 && n_ > 0) ok = idx_[0] >= 0 && idx_[0] < doc->GetSafeCount(cls_->rowTable);
  if (!ok) KdvRuntimeError(interp, ln, "object no longer exists");
  return ok;
}

KdvRef* ZvxThing::GetAttr(const char* name, int32_t ln) {
  if (!CheckRow(ln)) return nullptr;
  return ReadAttr(name, ln);
}

int32_t ZvxThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  // The error is reported at the assignment target's line if there is one, else at the wrapper's
  // own.
  if (!CheckRow(target ? target->Line() : line)) return 0;
  return WriteAttr(name, value, target);
}

KdvRef* ZvxThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (!CheckRow(ln)) return nullptr;
  return Invoke(name, args, ln);
}

int32_t ZvxThing::Count() {
  if (!IsList()) return KdvRef::Count();
  if (!CheckRow(line)) return 0;
  return Elements();
}

KdvRef* ZvxThing::GetElem(int32_t i, int32_t ln) {
  if (!IsList()) return KdvRef::GetElem(i, ln);
  if (!CheckRow(ln)) return nullptr;
  // Scripts count from 1 and ElementRow from 0, so in a list of 3 the indexes 1 to 3 map to
  // elements 0 to 2. ElementRow may map an element to a different row, which lets a class list
  // only some rows.
  if (i <= 0 || i > Elements()) {
    KdvRuntimeError(interp, ln, RangeMessage());
    return nullptr;
  }
  return MakeItem(ElementRow(i - 1), ln);
}

KdvRef* ZvxThing::GetKeyed(KdvRef* key, int32_t ln) {
  Str probe;
  // Row -1 only asks whether the class offers lookup by name, so an ElementName override has to
  // answer for -1 without reading a row.
  if (!IsList() || !ElementName(-1, probe)) return KdvRef::GetKeyed(key, ln);
  if (!CheckRow(ln)) return nullptr;
  if (!key || key->Kind() != VK_STRING) {
    KdvRuntimeError(interp, ln, "bad associative key");
    return nullptr;
  }
  Str want, have;
  key->GetText(want);
  const int32_t n = Elements();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t row = ElementRow(i);
    // Lengths are compared before the bytes, so memcmp stays within both strings. The match is
    // case-sensitive and the first one wins; no match returns null without an error.
    if (ElementName(row, have) && have.Len() == want.Len() && std::memcmp(have.Text(), want.Text(), want.Len()) == 0)
      return MakeItem(row, ln);
  }
  return nullptr;
}

KdvRef* ZvxThing::NewElem() {
  if (!CheckRow(line)) return nullptr;
  return Create();
}

int32_t ZvxThing::Delete() {
  if (cls_->deleteSet == ZVX_DEL_NONE) return KdvRef::Delete();
  if (!CheckRow(line)) return 0;
  // The row stays in its table for now, so the wrapper keeps passing CheckRow after this call.
  Queue(true);
  return 1;
}

int32_t ZvxThing::IsDeleted() { return cls_->deleteSet == ZVX_DEL_NONE ? KdvRef::IsDeleted() : Queued() ? 1 : 0; }

bool ZvxThing::Queued() {
  if (!interp || cls_->deleteSet == ZVX_DEL_NONE) return false;
  return KdvInterp::IsMarkedDeleted(ZvxDeletionSet(*interp, cls_->deleteSet), idx_[0]) != 0;
}

void ZvxThing::Queue(bool on) {
  if (interp && cls_->deleteSet != ZVX_DEL_NONE) interp->MarkDeleted(ZvxDeletionSet(*interp, cls_->deleteSet), idx_[0], on);
}

KdvRef* ZvxThing::ReadAttr(const char* name, int32_t ln) { return KdvRef::GetAttr(name, ln); }

int32_t ZvxThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  return KdvRef::SetAttr(name, value, target);
}

KdvRef* ZvxThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) { return KdvRef::Call(name, args, ln); }

int32_t ZvxThing::Elements() { return 0; }

int32_t ZvxThing::ElementRow(int32_t i) { return i; }

KdvRef* ZvxThing::MakeItem(int32_t, int32_t) { return nullptr; }

bool ZvxThing::ElementName(int32_t, Str&) { return false; }

KdvRef* ZvxThing::Create() { return KdvRef::NewElem(); }
