/*
 * Gives trackers, seeds, extra points, lights, checklines and splines one common handle interface.
 * A handle holds the document and an index word, not a copy of the row, so reads and writes go to
 * the document at the time of the call and mostly check that the row still exists. The base class
 * builds world transforms, scaling moves and typed-in coordinates out of the virtual local, parent
 * and size calls, so a kind supplies only those it needs. The end of the code keeps the installed
 * hook object through which layers above can replace behaviour.
 */
#include "viewmodel/base/thing.h"

#include <cmath>
#include <cstdlib>

#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"
#include "tracking/lights.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/thingrows.h"
#include "viewmodel/base/uistate.h"

using namespace thingrows;

namespace {

// Preference colours of the kinds whose rows may hold kThingPrefColor.
constexpr int32_t kPrefSplineCurrent = 50;
constexpr int32_t kPrefSplineGarbage = 380;

// Shown flags store the negation of "hidden".
int32_t ShownOf(bool hidden) { return hidden ? 0 : 1; }

// A single NaN or infinity in the matrix is enough to reject it; TransformBy relies on this before
// it writes.
bool Finite(const Transform& t) {
  for (const auto& row : t.m)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

// ---- trackers, shared by the tracker and seed handles ----

int32_t TrkInt(const SceneDoc& doc, int32_t t, int32_t attr, int32_t dflt) { return TrackerRow(doc, t).Int(attr, dflt); }

// The low four bits of the lock word must equal 7 exactly: 0x17 passes because higher bits are
// masked off, while 0xF does not. The same test decides whether a tracker can be moved and whether
// an unsolved one shows its seed position.
bool SeedOrLocked(const SceneDoc& doc, int32_t t) {
  return TrkInt(doc, t, TRACKER_ISSEED, 0) != 0 || (TrkInt(doc, t, TRACKER_AXLOCK, 0) & 0xF) == 7;
}

uint32_t TrkColor(SceneDoc& doc, int32_t t) {
  if (!RowExists(doc, A_TRACKER, t)) return 0;
  return static_cast<uint32_t>(Trk(doc).GetTrkColor(t));
}

void SetTrkColor(SceneDoc& doc, int32_t t, uint32_t c) {
  if (!RowExists(doc, A_TRACKER, t)) return;
  // This UI flag selects which colour of the tracker is written; the other one is not touched.
  if (UiState(doc).TestTaffyFlag(0x100))
    TrackerEdit(doc, t).SetAltColor(static_cast<int32_t>(c));
  else
    TrackerEdit(doc, t).SetColor(static_cast<int32_t>(c));
}

void SetTrkShown(SceneDoc& doc, int32_t t, bool on) {
  if (RowExists(doc, A_TRACKER, t)) TrackerEdit(doc, t).SetShown(on);
}
void SetTrkExportable(SceneDoc& doc, int32_t t, bool on) {
  if (RowExists(doc, A_TRACKER, t)) TrackerEdit(doc, t).SetExportable(on);
}

// Stores a seed position unless the tracker is locked.
void StoreSeed(SceneDoc& doc, int32_t t, const Vector& p) {
  if (!RowExists(doc, A_TRACKER, t)) return;
  // A locked tracker keeps its seed: the complaint is raised and the function returns before the
  // edit.
  if (Trk(doc).IsTrkLocked(t)) return thingmesh::ComplainLocked(doc);
  TrackerEdit(doc, t).SetSeedPos(p);
}

// The pose of o at f (solved path when it has samples, else seed); identity
// for a missing object.
Transform ObjPose(const SceneDoc& doc, int32_t o, int32_t f) {
  KeyedTransform k;
  if (RowExists(doc, A_OBJECT, o)) GetObjTransform(doc, o, f, k, HEX_SOLVE_ELSE_SEED);
  return k.xf;
}

// Cameras are left out because items on a camera object are placed directly in the world, so their
// parent transform stays identity.
bool IsMovingObject(const SceneDoc& doc, int32_t o) { return RowExists(doc, A_OBJECT, o) && !IsCamera(doc, o); }

void AppendNumber(Str& s, int32_t n) { s.AppendInt(n); }

}  // namespace

// ---------------------------------------------------------------- index words

bool PackRowPart(int32_t row, int32_t part, int32_t& word) {
  // The range checks ensure that row and part fit their 16-bit halves and can be read back
  // unchanged. On failure word is not written.
  if (row < 0 || row > kThingRowMax || part < -32768 || part > 32767) return false;
  // The mask keeps a negative part out of the row's half: row 2 with part -1 gives 0x0002FFFF,
  // whereas without the mask the sign bits would overwrite the row.
  word = static_cast<int32_t>((static_cast<uint32_t>(row) << 16) | (static_cast<uint32_t>(part) & 0xFFFF));
  return true;
}

bool PackCheckline(int32_t object, int32_t number, int32_t end, int32_t& word) {
  if (object < 0 || object > kChecklineObjectMax || number < 0 || number > 0xFFFF || end < -1 || end > 1)
    return false;
  // The end is stored plus one so that -1 to 1 fits two bits as 0 to 2; the number takes the next
  // 16 bits and the object starts at bit 18. Object 1, number 2, end 0 gives 262144 + 8 + 1 =
  // 262153.
  word = static_cast<int32_t>((static_cast<uint32_t>(object) << 18) | (static_cast<uint32_t>(number) << 2) |
                              static_cast<uint32_t>(end + 1));
  return true;
}

int32_t SceneAxes(const SceneDoc& doc) {
  // A stored value outside 0 to 2 is read as 0, so callers need to handle just those three
  // settings.
  const int32_t a = SceneRow(doc).Int(SCENE_AXES, 0);
  return a >= 0 && a <= 2 ? a : 0;
}

// ---------------------------------------------------------------- base

bool Thing::SameAs(const Thing& other) const { return other.Kind() == Kind() && other.Index() == Index(); }

// The base answers -1 for "no such index" and returns the pointer it was given, so a call can be
// used inside an expression. out must point to a real integer. Kinds that have an index override
// the matching method.
int32_t* Thing::MeshIndex(int32_t* out) const { return *out = -1, out; }
int32_t* Thing::TrackerIndex(int32_t* out) const { return *out = -1, out; }
int32_t* Thing::ObjectIndex(int32_t* out) const { return *out = -1, out; }
int32_t* Thing::OwnerObject(int32_t* out) const { return *out = -1, out; }

int32_t Thing::TransformBy(int32_t frame, double factor, const Transform& m) {
  // Bad input is refused before anything is read or stored, so a degenerate drag cannot leave a
  // non-finite pose in the scene.
  if (!std::isfinite(factor) || !Finite(m)) return 0;
  Transform w;
  GetWorldTransform(frame, w);
  // Transforms act on row vectors, so the right-hand factor is applied last: m moves the item in
  // world space, after its own pose.
  Transform n = w * m;
  if (factor != 1.0) {
    // The factor scales the world position about the world origin before m is applied; the
    // rotation rows stay as computed and the size is scaled separately. An origin of (2, 0, 0)
    // with factor 3 and a shift of 1 in x ends at x = 7, not 3.
    n.SetRow(3, (w.Origin() * factor) * m);
    Vector s;
    GetSize(s);
    SetSize(s * factor);
  }
  SetWorldTransform(frame, n);
  return 0;
}

void Thing::GetWorldTransform(int32_t frame, Transform& out) const {
  Transform local, parent;
  GetLocalTransform(frame, local);
  GetParentTransform(frame, parent);
  out = local * parent;
}

void Thing::SetWorldTransform(int32_t frame, const Transform& t) {
  Transform parent;
  GetParentTransform(frame, parent);
  // Undoes the product in GetWorldTransform: multiplying the stored local transform by the parent
  // gives t again. The parent must therefore be invertible.
  SetLocalTransform(frame, t * Transform::Inverse(parent));
}

bool Thing::IsKeyAt(int32_t frame) const { return (void)frame, false; }

void Thing::GetCoord(CoordMode mode, int32_t frame, Vector& out) const {
  switch (mode) {
    case CM_SEGMENTS: {
      int32_t m = -1;
      MeshIndex(&m);
      // A kind without a mesh index reports zero segments, and SetCoord ignores a segment edit for
      // it.
      out = m >= 0 ? thingmesh::Segments(*doc_, m) : Vector();
      return;
    }
    case CM_SIZE: {
      Vector s;
      GetSize(s);
      // Sizes are stored in one axis order; for the other axis settings y and z trade places on
      // the way out, and SetCoord makes the same swap on the way in. A stored size of (1, 2, 3) is
      // then shown as (1, 3, 2).
      if (SceneAxes(*doc_) != 0) std::swap(s.y, s.z);
      out = Vector(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
      return;
    }
    case CM_POSITION:
    case CM_ROTATION: {
      Transform local;
      GetLocalTransform(frame, local);
      const HandedXform h(*doc_, Can(TA_CAMERA), SceneAxes(*doc_));
      Vector p, a;
      h.ToUser(local, &p, &a);
      // Angles are presented with the first two exchanged. The exchange is its own inverse, so
      // SetCoord uses the same order to turn them back.
      out = mode == CM_POSITION ? p : Vector(a.y, a.x, a.z);
      return;
    }
  }
  out = Vector();
}

void Thing::SetCoord(CoordMode mode, int32_t frame, const Vector& v) {
  switch (mode) {
    case CM_SEGMENTS: {
      int32_t m = -1;
      MeshIndex(&m);
      if (m >= 0) thingmesh::SetSegments(*doc_, m, v);
      return;
    }
    case CM_SIZE: {
      Vector s = v;
      if (SceneAxes(*doc_) != 0) std::swap(s.y, s.z);
      SetSize(Vector(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)));
      return;
    }
    case CM_POSITION:
    case CM_ROTATION: {
      Transform local;
      // The present pose is read first because the user edits just one half of it: a new position
      // keeps the angles obtained here, and new angles keep the position.
      GetLocalTransform(frame, local);
      const HandedXform h(*doc_, Can(TA_CAMERA), SceneAxes(*doc_));
      Vector p, a;
      h.ToUser(local, &p, &a);
      if (mode == CM_POSITION)
        p = v;
      else
        a = Vector(v.y, v.x, v.z);
      h.FromUser(local, &p, &a);
      SetLocalTransform(frame, local);
      return;
    }
  }
}

// ---------------------------------------------------------------- trackers

int32_t* TrackerThing::TrackerIndex(int32_t* out) const { return *out = word_, out; }

void TrackerThing::GetName(Str& out) const { Text(*doc_, A_TRACKER, word_, TRACKER_NAME, out); }

void TrackerThing::SetName(const char* text) {
  if (RowExists(*doc_, A_TRACKER, word_)) TrackerEdit(*doc_, word_).SetName(text ? text : "");
}

void TrackerThing::Delete() {
  if (RowExists(*doc_, A_TRACKER, word_)) DeleteTrackers(*doc_, &word_, 1);
}

uint32_t TrackerThing::GetColor() const { return TrkColor(*doc_, word_); }
void TrackerThing::SetColor(uint32_t color) { SetTrkColor(*doc_, word_, color); }
// The fallback 1 makes a tracker without a stored flag visible.
bool TrackerThing::IsHidden() const { return TrkInt(*doc_, word_, TRACKER_SHOWN, 1) == 0; }
void TrackerThing::SetHidden(bool hidden) { SetTrkShown(*doc_, word_, !hidden); }
bool TrackerThing::IsExportable() const { return TrkInt(*doc_, word_, TRACKER_EXPORTABLE, 1) != 0; }
void TrackerThing::SetExportable(bool on) { SetTrkExportable(*doc_, word_, on); }

void TrackerThing::GetLocalTransform(int32_t frame, Transform& out) const {
  const int32_t t = word_;
  const int32_t solved = TrkInt(*doc_, t, TRACKER_ISSOLVED, 0);
  Vector p;
  // State 2 takes a position that depends on the frame; another nonzero state uses the one stored
  // solved position. An unsolved tracker falls back to its seed if it is a seed or locked, and
  // otherwise sits at the zero vector.
  if (solved == 2 && RowExists(*doc_, A_TRACKER, t))
    Trk(*doc_).GetTrkIndPath(t, frame, &p);
  else if (solved != 0)
    p = TrackerRow(*doc_, t).SolvedPos();
  else if (SeedOrLocked(*doc_, t))
    p = TrackerRow(*doc_, t).SeedPos();
  out = Translation(p);
}

void TrackerThing::SetLocalTransform(int32_t frame, const Transform& t) {
  (void)frame;
  // The move is written to the seed position, whatever the solved state. Trackers that are neither
  // seeds nor locked ignore it, which matches Abilities.
  if (SeedOrLocked(*doc_, word_)) StoreSeed(*doc_, word_, t.Origin());
}

void TrackerThing::GetParentTransform(int32_t frame, Transform& out) const {
  const int32_t o = TrkInt(*doc_, word_, TRACKER_OBJ, -1);
  out.SetIdentity();
  if (!RowExists(*doc_, A_OBJECT, o)) return;
  // A far tracker follows the object's position but not its rotation, so only x, y and z of the
  // path key are used. A tracker on a camera that is not far keeps the identity set above.
  if (TrkInt(*doc_, word_, TRACKER_GOTFAR, 0) != 0) {
    HexKey k;
    GetObjPathKey(*doc_, o, frame, k, HEX_SOLVE_ELSE_SEED);
    out = Translation(Vector(k.x, k.y, k.z));
  } else if (IsMovingObject(*doc_, o)) {
    out = ObjPose(*doc_, o, frame);
  }
}

// Moving is offered under the same test SetLocalTransform applies, so the two must change
// together.
int32_t TrackerThing::Abilities() const { return SeedOrLocked(*doc_, word_) ? TA_MOVE | TA_SCENE_ITEM : TA_SCENE_ITEM; }

// ---------------------------------------------------------------- seeds

int32_t* SeedThing::TrackerIndex(int32_t* out) const { return *out = word_, out; }

void SeedThing::GetName(Str& out) const {
  Text(*doc_, A_TRACKER, word_, TRACKER_NAME, out);
  // The suffix tells this handle apart from the tracker's own, which reads the same row and name.
  out.Append(" Seed");
}

uint32_t SeedThing::GetColor() const { return TrkColor(*doc_, word_); }
void SeedThing::SetColor(uint32_t color) { SetTrkColor(*doc_, word_, color); }
bool SeedThing::IsHidden() const { return TrkInt(*doc_, word_, TRACKER_SHOWN, 1) == 0; }
void SeedThing::SetHidden(bool hidden) { SetTrkShown(*doc_, word_, !hidden); }
bool SeedThing::IsExportable() const { return TrkInt(*doc_, word_, TRACKER_EXPORTABLE, 1) != 0; }
void SeedThing::SetExportable(bool on) { SetTrkExportable(*doc_, word_, on); }

void SeedThing::GetLocalTransform(int32_t frame, Transform& out) const {
  (void)frame;
  // The tracker layer reads the seed and solved vectors as they stand.
  const TrackerRow r(*doc_, word_);
  // GetTrkSeed is called only when the vectors it may read are present: the seed, and for solved
  // state 1 the solved position too. A tracker in state 1 without a stored solve vector gets the
  // identity.
  const bool readable =
      r.Type(TRACKER_SEED) == DT_VEC && (r.SolvedState() != 1 || r.Type(TRACKER_SOLVE) == DT_VEC);
  out = readable ? Translation(Trk(*doc_).GetTrkSeed(word_)) : Transform();
}

void SeedThing::SetLocalTransform(int32_t frame, const Transform& t) {
  (void)frame;
  StoreSeed(*doc_, word_, t.Origin());
}

void SeedThing::GetParentTransform(int32_t frame, Transform& out) const {
  const int32_t o = TrkInt(*doc_, word_, TRACKER_OBJ, -1);
  out.SetIdentity();
  if (!RowExists(*doc_, A_OBJECT, o)) return;
  // Goes by TRACKER_WANTFAR, where the tracker handle goes by TRACKER_GOTFAR. As there, far means
  // the object's position without its rotation.
  if (TrkInt(*doc_, word_, TRACKER_WANTFAR, 0) != 0)
    out = Translation(ObjPose(*doc_, o, frame).Origin());
  else if (IsMovingObject(*doc_, o))
    out = ObjPose(*doc_, o, frame);
}

// ---------------------------------------------------------------- extra points

void ExtraThing::GetName(Str& out) const { Text(*doc_, A_EXTRA, word_, EXTRA_NAME, out); }

void ExtraThing::SetName(const char* text) {
  if (RowExists(*doc_, A_EXTRA, word_)) doc_->SetString(text, A_EXTRA, word_, EXTRA_NAME);
}

void ExtraThing::Delete() {
  if (RowExists(*doc_, A_EXTRA, word_)) doc_->DeleteItems(1, A_EXTRA, word_);
}

uint32_t ExtraThing::GetColor() const { return static_cast<uint32_t>(TableRow(*doc_, A_EXTRA, word_).Int(EXTRA_COLOR, 0)); }

void ExtraThing::SetColor(uint32_t color) {
  if (RowExists(*doc_, A_EXTRA, word_)) doc_->SetInt(static_cast<int32_t>(color), A_EXTRA, word_, EXTRA_COLOR);
}

bool ExtraThing::IsHidden() const { return TableRow(*doc_, A_EXTRA, word_).Int(EXTRA_SHOW, 1) == 0; }

void ExtraThing::SetHidden(bool hidden) {
  if (RowExists(*doc_, A_EXTRA, word_)) doc_->SetInt(ShownOf(hidden), A_EXTRA, word_, EXTRA_SHOW);
}

bool ExtraThing::IsExportable() const { return TableRow(*doc_, A_EXTRA, word_).Int(EXTRA_EXPORT, 1) != 0; }

void ExtraThing::SetExportable(bool on) {
  if (RowExists(*doc_, A_EXTRA, word_)) doc_->SetInt(on ? 1 : 0, A_EXTRA, word_, EXTRA_EXPORT);
}

void ExtraThing::GetLocalTransform(int32_t frame, Transform& out) const {
  (void)frame;
  out = Translation(TableRow(*doc_, A_EXTRA, word_).Vec(EXTRA_POS));
}

void ExtraThing::SetLocalTransform(int32_t frame, const Transform& t) {
  (void)frame;
  if (!RowExists(*doc_, A_EXTRA, word_)) return;
  // The lock is tested after the row check, so a missing row is passed over silently while a
  // locked point raises the complaint. A point with no stored lock value can be moved.
  if (TableRow(*doc_, A_EXTRA, word_).Int(EXTRA_LOCK, 0) != 0) return thingmesh::ComplainLocked(*doc_);
  doc_->SetVector(t.Origin(), A_EXTRA, word_, EXTRA_POS);
}

// ---------------------------------------------------------------- lights

LightThing* LightThing::Make(SceneDoc& doc, int32_t light, int32_t part) {
  int32_t word = 0;
  // Part -1 stands for the light itself and 0 upward for its rays. PackRowPart would accept lower
  // parts, so they are refused here. The result is null for a bad index and otherwise a new handle
  // the caller must dispose of; whether the light row exists is not checked.
  if (part < -1 || !PackRowPart(light, part, word)) return nullptr;
  return new LightThing(doc, word);
}

void LightThing::GetName(Str& out) const {
  Text(*doc_, A_LITE, LightIndex(), LITE_NAME, out);
  if (PartIndex() >= 0) {
    out.Append(".Ray");
    // Parts count from 0 and names from 1, so part 0 reads ".Ray1".
    AppendNumber(out, PartIndex() + 1);
  }
}

void LightThing::SetName(const char* text) {
  if (RowExists(*doc_, A_LITE, LightIndex())) doc_->SetString(text, A_LITE, LightIndex(), LITE_NAME);
}

void LightThing::Delete() {
  // The part plays no role: deleting through a ray's handle removes the whole light row.
  if (RowExists(*doc_, A_LITE, LightIndex())) doc_->DeleteItems(1, A_LITE, LightIndex());
}

uint32_t LightThing::GetColor() const { return static_cast<uint32_t>(LiteRow(*doc_, LightIndex()).Int(LITE_COLOR, 0)); }

void LightThing::SetColor(uint32_t color) {
  if (RowExists(*doc_, A_LITE, LightIndex())) doc_->SetInt(static_cast<int32_t>(color), A_LITE, LightIndex(), LITE_COLOR);
}

bool LightThing::IsHidden() const { return LiteRow(*doc_, LightIndex()).Int(LITE_SHOWN, 1) == 0; }

void LightThing::SetHidden(bool hidden) {
  if (RowExists(*doc_, A_LITE, LightIndex())) doc_->SetInt(ShownOf(hidden), A_LITE, LightIndex(), LITE_SHOWN);
}

bool LightThing::IsExportable() const { return LiteRow(*doc_, LightIndex()).Int(LITE_EXPORTABLE, 1) != 0; }

void LightThing::SetExportable(bool on) {
  if (RowExists(*doc_, A_LITE, LightIndex())) doc_->SetInt(on ? 1 : 0, A_LITE, LightIndex(), LITE_EXPORTABLE);
}

void LightThing::GetLocalTransform(int32_t frame, Transform& out) const {
  const int32_t l = LightIndex();
  // The read depends on the frame, while SetLocalTransform stores one LITE_POS for the light.
  out = Translation(RowExists(*doc_, A_LITE, l) ? LiteAxs(*doc_).GetLightPos(l, frame) : Vector());
}

void LightThing::SetLocalTransform(int32_t frame, const Transform& t) {
  (void)frame;
  if (RowExists(*doc_, A_LITE, LightIndex())) doc_->SetVector(t.Origin(), A_LITE, LightIndex(), LITE_POS);
}

// ---------------------------------------------------------------- checklines

ChecklineThing* ChecklineThing::Make(SceneDoc& doc, int32_t object, int32_t number, int32_t end) {
  int32_t word = 0;
  if (!PackCheckline(object, number, end, word)) return nullptr;
  return new ChecklineThing(doc, word);
}

int32_t* ChecklineThing::OwnerObject(int32_t* out) const { return *out = CheckWordObject(word_), out; }

void ChecklineThing::GetName(Str& out) const {
  const int32_t o = CheckWordObject(word_), n = CheckWordNumber(word_), e = CheckWordEnd(word_);
  Text(*doc_, A_OBJECT, o, OBJ_NAME, out);
  out.Append(".Chk");
  AppendNumber(out, n + 1);
  if (e == 0) out.Append(".start");
  if (e == 1) out.Append(".end");
  const int32_t c = ListInt(*doc_, A_OBJECT, o, OBJ_CKLTYPE, n, 0);
  // The low two bits pick the axis, and 0 means no alignment, which also leaves out the length
  // note. For object "Cam", number 1, end 0 and type 0x301 under axes 0, the name becomes
  // "Cam.Chk2.start on X w/length".
  const int32_t a = c & 3;
  if (a == 0) return;
  out.Append((c & 0x100) ? " on " : " ||");
  static const char* const kZUp[] = {"", "X", "Y", "Z"};
  // Indexed by the same a, 0 to 3, as the table above; only Y and Z change places when the scene's
  // axes setting is not 0.
  static const char* const kYUp[] = {"", "X", "Z", "Y"};
  out.Append(SceneAxes(*doc_) == 0 ? kZUp[a] : kYUp[a]);
  if (c & 0x200) out.Append(" w/length");
}

void ChecklineThing::Delete() {
  const int32_t o = CheckWordObject(word_), n = CheckWordNumber(word_);
  if (!RowExists(*doc_, A_OBJECT, o)) return;
  ObjectEdit(*doc_, o).RemoveCheckLine(n);
}

// ---------------------------------------------------------------- roto splines

int32_t* SplineThing::OwnerObject(int32_t* out) const {
  // A missing shot reads as -1, which fails the row check and yields no owner.
  const int32_t shot = TableRow(*doc_, A_SPLINE, word_).Int(SPLINE_SHOT, -1);
  *out = RowExists(*doc_, A_SHOT, shot) ? ShotCameraObject(*doc_, shot) : -1;
  return out;
}

void SplineThing::GetName(Str& out) const { Text(*doc_, A_SPLINE, word_, SPLINE_NAME, out); }

void SplineThing::SetName(const char* text) {
  if (RowExists(*doc_, A_SPLINE, word_)) doc_->SetString(text, A_SPLINE, word_, SPLINE_NAME);
}

// The delete hooks are taken when the handle is made, and Delete sends the removal through them
// instead of deleting the row itself.
SplineThing::SplineThing(SceneDoc& doc, int32_t spline) : SplineThing(doc, spline, CurrentDeleteHooks()) {}

void SplineThing::Delete() {
  if (RowExists(*doc_, A_SPLINE, word_)) hooks_->DeleteSpline(*doc_, word_);
}

uint32_t SplineThing::GetColor() const {
  const uint32_t c = static_cast<uint32_t>(TableRow(*doc_, A_SPLINE, word_).Int(SPLINE_COLOR, 0));
  // This one value is a marker and not a colour: it asks for the user's preference, looked up at
  // each call so that a preference change shows at once.
  if (c != kThingPrefColor) return c;
  // Only a stored negative object makes a garbage spline; with no stored object the fallback 0
  // selects the other colour.
  const bool garbage = TableRow(*doc_, A_SPLINE, word_).Int(SPLINE_OBJ, 0) < 0;
  return static_cast<uint32_t>(PrefColor(garbage ? kPrefSplineGarbage : kPrefSplineCurrent));
}

void SplineThing::SetColor(uint32_t color) {
  if (RowExists(*doc_, A_SPLINE, word_)) doc_->SetInt(static_cast<int32_t>(color), A_SPLINE, word_, SPLINE_COLOR);
}

bool SplineThing::IsHidden() const { return TableRow(*doc_, A_SPLINE, word_).Int(SPLINE_SHOW, 1) == 0; }

void SplineThing::SetHidden(bool hidden) {
  if (RowExists(*doc_, A_SPLINE, word_)) doc_->SetInt(ShownOf(hidden), A_SPLINE, word_, SPLINE_SHOW);
}

// ---------------------------------------------------------------- hooks

void ThingHooks::GetFlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out) {
  const int32_t o = TableRow(doc, A_FLEX, flex).Int(FLEX_OBJ, -1);
  // A flex on a camera, or without an existing object, gets the identity and so stays in world
  // space.
  out = IsMovingObject(doc, o) ? ObjPose(doc, o, frame) : Transform();
}

namespace {
ThingHooks gDefaultHooks;
// Starts at the default object and is never null, which is why CurrentThingHooks can dereference
// it unchecked.
ThingHooks* gHooks = &gDefaultHooks;
}  // namespace

ThingHooks* SetThingHooks(ThingHooks* hooks) {
  // The previous hooks are returned so that the caller can restore or forward to them. Passing
  // null brings back the defaults. The pointer is stored without ownership, so the hook object
  // must outlive its installation.
  ThingHooks* prev = gHooks;
  gHooks = hooks ? hooks : &gDefaultHooks;
  return prev;
}

ThingHooks& CurrentThingHooks() { return *gHooks; }
