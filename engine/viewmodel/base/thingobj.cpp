// Mesh and object handles.
#include <cmath>

#include "foundation/uihooks.h"
#include "prefs/prefs.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/thingrows.h"
#include "viewmodel/base/uistate.h"

using namespace thingrows;

namespace {

// One NaN or infinity would spread through later matrix products, so the pose edits test for it
// before they store or move anything.
bool Finite(const Transform& t) {
  for (const auto& row : t.m)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

// The rotation-constraint warning, until the user switches it off for the
// rest of the run.
bool gRotationWarningOff = false;

constexpr const char* kRotationWarning =
    "Rotation constraints in place, Go! would undo this.\rRemove axis, plane constraints.\rRemember to set a new "
    "rotation key later.\rOr, cancel these warnings for session?";

// Key-type masks that mark the position or the rotation channels keyed.
constexpr int32_t kKeepRotationKeys = 0xC7FF;
// As bit patterns, 0xC7FF clears bits 11 to 13 and 0xF8FF clears bits 8 to 10; both also drop
// everything above bit 15. SetCoord ANDs the first into the key types after a rotation edit and
// the second after a position edit.
constexpr int32_t kKeepPositionKeys = 0xF8FF;

// Both path lists are there to be written (a damaged row may lack them).
bool PathsStored(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o) && doc.GetSafeType(A_OBJECT, o, OBJ_PATHSEED) == DT_LIS &&
         doc.GetSafeType(A_OBJECT, o, OBJ_PATHHIST) == DT_LIS;
}

}  // namespace

// ---------------------------------------------------------------- meshes

int32_t* MeshThing::MeshIndex(int32_t* out) const { return *out = word_, out; }

void MeshThing::GetName(Str& out) const { Text(*doc_, A_MESH, word_, MESH_NAME, out); }

void MeshThing::SetName(const char* text) {
  if (thingmesh::IsMesh(*doc_, word_)) MeshEdit(*doc_, word_).SetName(text);
}

void MeshThing::Delete() { thingmesh::Delete(*doc_, word_); }

uint32_t MeshThing::GetColor() const { return static_cast<uint32_t>(MeshRow(*doc_, word_).Color()); }

void MeshThing::SetColor(uint32_t color) {
  if (thingmesh::IsMesh(*doc_, word_)) MeshEdit(*doc_, word_).SetColor(static_cast<int32_t>(color));
}

bool MeshThing::IsHidden() const { return !MeshRow(*doc_, word_).Shown(); }

void MeshThing::SetHidden(bool hidden) {
  if (thingmesh::IsMesh(*doc_, word_)) MeshEdit(*doc_, word_).SetShown(!hidden);
}

bool MeshThing::IsExportable() const { return MeshRow(*doc_, word_).Exported(); }

void MeshThing::SetExportable(bool on) {
  if (thingmesh::IsMesh(*doc_, word_)) MeshEdit(*doc_, word_).SetExported(on);
}

// The mesh row holds one pose relative to its parent, the same at every frame; change over time
// comes in through GetParentTransform.
void MeshThing::GetLocalTransform(int32_t frame, Transform& out) const {
  (void)frame;
  out = thingmesh::Trans(*doc_, word_);
}

void MeshThing::SetLocalTransform(int32_t frame, const Transform& t) {
  (void)frame;
  thingmesh::SetTrans(*doc_, word_, t);
}

void MeshThing::GetSize(Vector& out) const { out = thingmesh::Scale(*doc_, word_); }
void MeshThing::SetSize(const Vector& v) { thingmesh::SetScale(*doc_, word_, v); }

void MeshThing::GetParentTransform(int32_t frame, Transform& out) const {
  out = thingmesh::ParentTrans(*doc_, word_, frame);
}

// The two masks differ only in the bit worth 64, which primitives have and other meshes lack.
int32_t MeshThing::Abilities() const { return thingmesh::IsPrimitive(*doc_, word_) ? 990 : 926; }

// ---------------------------------------------------------------- cameras and moving objects

ObjThing::ObjThing(SceneDoc& doc, int32_t object)
    : ObjThing(doc, object, RowExists(doc, A_OBJECT, object) && !IsCamera(doc, object) ? 1 : 0) {}

ObjThing::ObjThing(SceneDoc& doc, int32_t object, int32_t moving) : ObjThing(doc, object, moving, CurrentThingHooks()) {}

int32_t* ObjThing::ObjectIndex(int32_t* out) const { return *out = word_, out; }

void ObjThing::GetName(Str& out) const { Text(*doc_, A_OBJECT, word_, OBJ_NAME, out); }

void ObjThing::SetName(const char* text) {
  // A null name is stored as an empty one.
  if (RowExists(*doc_, A_OBJECT, word_)) ObjectEdit(*doc_, word_).SetName(text ? text : "");
}

int32_t ObjThing::TransformBy(int32_t frame, double factor, const Transform& m) {
  // Moving the whole path is the job of this override only while affect_whole is on; otherwise the
  // base class handles the edit.
  if (!UiState(*doc_).affect_whole) return Thing::TransformBy(frame, factor, m);
  // A refused edit returns 0, the same as a move without complaint, so it raises no warning.
  if (!std::isfinite(factor) || !Finite(m) || !RowExists(*doc_, A_OBJECT, word_)) return 0;
  const int32_t r = hooks_->MoveObjectScene(*doc_, word_, frame, factor, m, 0, UiState(*doc_).whole_affects_meshes);
  if (r != 0 && !gRotationWarningOff) {
    // The capture goes first because a drag may still hold the mouse, which the message box needs.
    // Yes answers the last question in the text and silences the warning until the program ends.
    hooks_->ReleaseMouseCapture(*doc_);
    if (UiMessageBox("Zentrovue", kRotationWarning, UIB_YESNO | UII_WARNING) == UIA_YES) gRotationWarningOff = true;
  }
  return r;
}

bool ObjThing::IsKeyAt(int32_t frame) const {
  if (!RowExists(*doc_, A_OBJECT, word_)) return false;
  HexKey k;
  // The kind of sample decides, not its values: anything other than SAMPLE_KEY means that no key
  // sits at this frame.
  return GetObjPathKey(*doc_, word_, frame, k, 3) == SAMPLE_KEY;
}

uint32_t ObjThing::GetColor() const { return static_cast<uint32_t>(ObjectRow(*doc_, word_).Int(OBJ_COLOR, 0)); }

void ObjThing::SetColor(uint32_t color) {
  if (RowExists(*doc_, A_OBJECT, word_)) ObjectEdit(*doc_, word_).SetColor(static_cast<int32_t>(color));
}

bool ObjThing::IsHidden() const { return ObjectRow(*doc_, word_).Int(OBJ_SHOW, 1) == 0; }

void ObjThing::SetHidden(bool hidden) {
  if (RowExists(*doc_, A_OBJECT, word_)) ObjectEdit(*doc_, word_).SetShown(!hidden);
}

bool ObjThing::IsExportable() const { return ObjectRow(*doc_, word_).Int(OBJ_EXPORTABLE, 1) != 0; }

void ObjThing::SetExportable(bool on) {
  if (RowExists(*doc_, A_OBJECT, word_)) ObjectEdit(*doc_, word_).SetExportable(on);
}

void ObjThing::GetCoord(CoordMode mode, int32_t frame, Vector& out) const {
  // Size and segments are not part of a path key, so the base class deals with them.
  if (mode == CM_SIZE || mode == CM_SEGMENTS) return Thing::GetCoord(mode, frame, out);
  out = Vector();
  if (!RowExists(*doc_, A_OBJECT, word_)) return;
  HexKey k;
  GetObjPathKey(*doc_, word_, frame, k, 3);
  if (mode == CM_ROTATION) {
    // The angles travel as x tilt, y pan, z roll. SetCoord unpacks them in the same order, and the
    // two must stay in step.
    out = Vector(k.tilt, k.pan, k.roll);
    return;
  }
  // The path stores positions in internal axes, so they are converted to the user's axis setting
  // here; SetCoord makes the reverse trip with FromUser.
  const HandedXform h(*doc_, Can(TA_CAMERA), SceneAxes(*doc_));
  h.ToUser(Translation(Vector(k.x, k.y, k.z)), &out, nullptr);
}

void ObjThing::SetCoord(CoordMode mode, int32_t frame, const Vector& v) {
  if (mode == CM_SIZE || mode == CM_SEGMENTS) return Thing::SetCoord(mode, frame, v);
  const int32_t o = word_;
  if (!PathsStored(*doc_, o)) return;
  HexKey k;
  // The full key is read first so that the channels not being edited keep their values: a new
  // rotation leaves x, y and z as they were.
  GetObjPathKey(*doc_, o, frame, k, 3);
  int32_t mask = 0;
  if (mode == CM_ROTATION) {
    k.pan = v.y, k.tilt = v.x, k.roll = v.z;
    mask = kKeepRotationKeys;
  } else {
    const HandedXform h(*doc_, Can(TA_CAMERA), SceneAxes(*doc_));
    Transform t;
    h.FromUser(t, &v, nullptr);
    // Row 3 of the matrix holds the translation.
    k.x = t.m[3][0], k.y = t.m[3][1], k.z = t.m[3][2];
    mask = kKeepPositionKeys;
  }
  const bool seed = ObjUsesSeedPath(*doc_, o);
  // A seed path is edited key by key even with affect_whole on. For other paths that setting turns
  // the edit into a move of the whole path, further down.
  if (!UiState(*doc_).affect_whole || seed) {
    k.keytypes &= mask;
    k.valid = SAMPLE_KEY;
    SetObjPathKey(*doc_, o, frame, k, 3);
    // The key must be stored before this call, which fills the path from its keys.
    FillObjPathFromKeys(*doc_, o, seed, true);
    return;
  }
  // The pose of the new sample, in internal (Z-up) axes.
  Transform target, local;
  // The values in k are already internal, so this converter takes axis setting 0; the user's
  // setting would convert the position a second time.
  const HandedXform zUp(*doc_, Can(TA_CAMERA), 0);
  const Vector position(k.x, k.y, k.z), angles(k.tilt, k.pan, k.roll);
  zUp.FromUser(target, &position, &angles);
  GetLocalTransform(frame, local);
  // With translation in row 3, the step D = Inverse(local) * target satisfies local * D = target,
  // so the pose at this frame lands on the request. For plain translations from x = 2 to x = 5, D
  // is a shift of 3.
  TransformBy(frame, 1.0, Transform::Inverse(local) * target);
}

void ObjThing::GetLocalTransform(int32_t frame, Transform& out) const {
  KeyedTransform k;
  // For a missing row k keeps its default pose, and that is what the caller gets.
  if (RowExists(*doc_, A_OBJECT, word_)) GetObjTransform(*doc_, word_, frame, k, 3);
  out = k.xf;
}

void ObjThing::SetLocalTransform(int32_t frame, const Transform& t) {
  const int32_t o = word_;
  if (!PathsStored(*doc_, o) || !Finite(t)) return;
  const bool seed = ObjUsesSeedPath(*doc_, o);
  // Makes the same choice as SetCoord: either the whole path moves by the difference between the
  // poses, or a single key is written.
  if (UiState(*doc_).affect_whole && !seed) {
    Transform local;
    GetLocalTransform(frame, local);
    TransformBy(frame, 1.0, Transform::Inverse(local) * t);
    return;
  }
  HexKey k;
  // The old sample is read only for its kind and key types; its pose is replaced by t.
  GetObjPathKey(*doc_, o, frame, k, 3);
  KeyedTransform key;
  key.xf = t;
  key.valid = SAMPLE_KEY;
  // An existing key carries over just its PATH_KEY_LINEAR_ALL bits, while a frame without a key
  // starts from the default types.
  key.keytypes = k.valid == SAMPLE_KEY ? (k.keytypes & PATH_KEY_LINEAR_ALL) : DefaultPathKeyTypes();
  // The key goes to the path that seed names, and the fill after it must be given the same choice.
  SetObjTransform(*doc_, o, frame, key, seed ? HEX_SEED : HEX_SOLVE);
  FillObjPathFromKeys(*doc_, o, seed, true);
}
