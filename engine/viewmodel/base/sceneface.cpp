/*
 * Answers the window code's questions about scene rows through free functions that keep no state
 * of their own. A call typically builds a short-lived typed row reader over the document, asks it
 * for one attribute with a fallback, and hands back a plain number, flag or string, so the views
 * need no knowledge of tables or attribute ids. Where the kind of stored value matters, its type
 * is checked before it is read. The document is taken as const throughout; nothing is written
 * here.
 */
#include "viewmodel/base/sceneface.h"

#include "mesh/meshaxs.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scenedb/ruid.h"
#include "scenedb/typedrows.h"

int32_t SceneTrackerCount(const SceneDoc& doc) { return TableRows(doc, A_TRACKER); }
int32_t SceneMeshCount(const SceneDoc& doc) { return TableRows(doc, A_MESH); }
int32_t SceneShotCount(const SceneDoc& doc) { return TableRows(doc, A_SHOT); }
int32_t SceneObjectCount(const SceneDoc& doc) { return TableRows(doc, A_OBJECT); }
int32_t SceneLightCount(const SceneDoc& doc) { return TableRows(doc, A_LITE); }
int32_t SceneExtraCount(const SceneDoc& doc) { return TableRows(doc, A_EXTRA); }
int32_t SceneNoteCount(const SceneDoc& doc) { return TableRows(doc, A_NOTE); }

bool SceneHasObject(const SceneDoc& doc, int32_t o) { return RowExists(doc, A_OBJECT, o); }

bool AnyMeshSelected(const SceneDoc& doc) {
  // The type test comes first, so the count is asked for only when the attribute really holds a
  // list.
  return doc.GetSafeType(A_SCENE, SCENE_SELMESH) == DT_LIS && doc.GetCount(A_SCENE, SCENE_SELMESH) > 0;
}

std::vector<int32_t> ShownSelectedMeshes(const SceneDoc& doc) {
  std::vector<int32_t> out;
  const int32_t n = TableRows(doc, A_MESH);
  // The walk goes over the mesh table and not over the selection list. That gives ascending row
  // order and lists a mesh at most once, whatever order the selection was made in.
  for (int32_t m = 0; m < n; ++m) {
    if (!RowExists(doc, A_MESH, m) || !zv::IsMeshSelected(doc, m)) continue;
    if (!MeshShown(doc, m)) continue;
    out.push_back(m);
  }
  return out;
}

bool MeshShowsVertices(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).ShowVertices(); }

int32_t ObjectColorOr(const SceneDoc& doc, int32_t o, int32_t dflt) { return ObjectRow(doc, o).Int(OBJ_COLOR, dflt); }

// The fallback is turned into 0 or 1 to fit the integer read; a stored value other than 0 counts
// as shown.
bool ObjectShown(const SceneDoc& doc, int32_t o, bool dflt) { return ObjectRow(doc, o).Int(OBJ_SHOW, dflt ? 1 : 0) != 0; }
// The fallback is o itself, which is what lets an object with no stored parent pass: for o = 3 the
// read gives 3, and 3 == 3.
bool ObjectIsCamera(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_PARENT, o) == o; }
bool MeshShown(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).Shown(); }

std::string NoteText(const SceneDoc& doc, int32_t row) {
  Str text;
  if (doc.GetSafeType(A_NOTE, row, NOTE_TEXT) == DT_STR) doc.GetString(text, A_NOTE, row, NOTE_TEXT);
  // A std::string must not be built from a null pointer, so a null Text() is replaced by an empty
  // literal.
  return text.Text() ? text.Text() : "";
}

int32_t NoteColorOr(const SceneDoc& doc, int32_t row, int32_t dflt) { return RowRead(doc, A_NOTE, row).Int(NOTE_COLOR, dflt); }

int32_t TrackerLinkOf(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).Link(); }
int32_t TrackerObjectOf(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).Obj(); }
int32_t TrackerAxisLocksOf(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).AxisLocks(); }
double TrackerDistanceOf(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).LinkDistance(); }
int32_t TrackerSolvedStateOf(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).SolvedState(); }
bool TrackerZeroWeight(const SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).Zwt(); }

int32_t SceneShadowColor(const SceneDoc& doc) { return SceneRow(doc).Int(SCENE_SHADOWCOLOR, 0); }
bool MeshBackFaces(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).BackFaces(); }
bool MeshNormalsInward(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).NormalsInward(); }
int32_t ObjectShotOf(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Shot(); }

bool ObjectHasRuid(const SceneDoc& doc, int32_t o, uint64_t ruid) {
  // The row and the attribute type are checked before GetObjRuid runs. Both sides are then cast to
  // RUID, so they are compared at the same width and signedness.
  return SceneHasObject(doc, o) && ObjectRow(doc, o).Type(OBJ_RUID) == DT_LONGID && ruid != 0 &&
         static_cast<RUID>(GetObjRuid(doc, o)) == static_cast<RUID>(ruid);
}

int32_t ObjectByRuid(const SceneDoc& doc, uint64_t ruid) {
  // Identity 0 stands for no identity, so it is answered here and never reaches the search.
  return ruid != 0 ? FindRowByRuid(doc, static_cast<RUID>(ruid), A_OBJECT, OBJ_RUID) : -1;
}

// With a fallback of 0, a mesh without a stored show value answers false here, although MeshShown
// counts it as shown.
bool MeshShowIsOne(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).Int(MESH_SHOW, 0) == 1; }
double MeshOpacityOf(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).Opacity(); }

bool ExtraShown(const SceneDoc& doc, int32_t e) { return TableRow(doc, A_EXTRA, e).Int(EXTRA_SHOW, 1) != 0; }

bool ExtraPosition(const SceneDoc& doc, int32_t e, Vector& out) {
  const TableRow row(doc, A_EXTRA, e);
  // On failure out keeps whatever the caller had in it.
  if (row.Type(EXTRA_POS) != DT_VEC) return false;
  out = row.Vec(EXTRA_POS);
  return true;
}

int32_t ExtraColorOf(const SceneDoc& doc, int32_t e) { return TableRow(doc, A_EXTRA, e).Int(EXTRA_COLOR, 0); }

double ShotAspectOr(const SceneDoc& doc, int32_t shot, double dflt) { return ShotRow(doc, shot).Aspect(dflt); }
bool ShotIs360(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Spherical(); }
int32_t ObjectScreenMode(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_PSCNMODE, 0); }

void ObjectScreenGrid(const SceneDoc& doc, int32_t o, int32_t& across, int32_t& down) {
  const ObjectRow row(doc, o);
  // The two fallbacks are independent: a row that stores only the horizontal count still gets 24
  // for the other.
  across = row.Int(OBJ_PSCNHGRID, 32);
  down = row.Int(OBJ_PSCNVGRID, 24);
}

std::string PhaseNameOf(const SceneDoc& doc, int32_t row) {
  Str name;
  if (doc.GetSafeType(A_PHASE, row, PHASE_NAME) == DT_STR) doc.GetString(name, A_PHASE, row, PHASE_NAME);
  return name.Text() ? name.Text() : "";
}

// The fallback is the same value IsPhaseDefaultColor tests for, so a phase without a colour and
// one set to the default look alike to the caller.
int32_t PhaseColorOf(const SceneDoc& doc, int32_t row) { return PhaseRow(doc, row).Int(PHASE_COLOR, PHASE_COLOR_DEFAULT); }
bool IsPhaseDefaultColor(int32_t color) { return color == PHASE_COLOR_DEFAULT; }

bool ObjectRowIsCamera(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).IsCamera(); }
bool ObjectIsGeoHTracked(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).SolveMode() == SOLVE_GEOHTRACK; }
bool ObjectLensDrawsBorder(const SceneDoc& doc, int32_t o) {
  const int32_t adv = ObjectRow(doc, o).Int(OBJ_ADVLENSTYPE, 1);
  // Types 9 to 12 answer true without looking at the lens. Other types, including the fallback 1,
  // depend on ObjLensIsPlain.
  return (adv >= 9 && adv <= 12) || !ObjLensIsPlain(doc, o);
}
