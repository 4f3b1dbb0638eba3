/*
 * Translates between the scene document and the 3-D panel: ThreeDPanelValues fills a plain view
 * from the document, while ThreeDPanelCommand and ThreeDPanelSpinner turn control ids into edits.
 * Where an edit can reach several kinds of thing, selected meshes come first, then selected
 * trackers, then the current item. A spinner drag spans several calls that share g_drag and the
 * document's open undo group: begin opens the group, a change rolls back to the mark and applies
 * the new value, and end accepts or cancel abandons it. Path edits set keys first and then refill
 * the samples from them.
 */
#include "viewmodel/panels/threedpanel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/lockwarn.h"
#include "geoh/geohops.h"
#include "geoh/jeosolve.h"
#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "solver/handed.h"
#include "viewmodel/base/create.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/thingrows.h"
#include "viewmodel/base/uistate.h"

using namespace thingrows;

namespace {

// Position in the table below is the list row, because the row functions index it directly.
struct PrimRow {
  const char* text;
  int32_t type;
};
constexpr PrimRow kPrims[] = {
    {"Box", CREATE_BOX},         {"Pyramid", CREATE_PYRAMID},   {"Plane", CREATE_PLANE},
    {"Sphere", CREATE_SPHERE},   {"Cylinder", CREATE_CYLINDER}, {"Cone", CREATE_CONE},
    {"Disk", CREATE_DISK},       {"Hemisphere", CREATE_HEMISPHERE}, {"Dummy Camera", CREATE_DUMMYCAM},
    {"Earthling", CREATE_EARTHLING}, {"Teapot", CREATE_TEAPOT}, {"Matrix", CREATE_MATRIX},
    {"Helper Point", CREATE_EXTRA}, {"Flex", CREATE_FLEX},
};
// Rows 0 to 13 are primitives and row 14 is the first custom file. CreationTypeOfRow returns rows
// from here up unchanged as types, so this count and CREATE_CUSTOM have to agree.
constexpr int32_t kPrimCount = 14;

// The spinner drag under way.
int32_t g_drag = 0;

using Owned = std::unique_ptr<Thing>;

// Null gives false, so callers can pass the current item without testing it first.
bool IsObjectItem(const Thing* t) { return t && (t->Kind() == TK_CAMERA || t->Kind() == TK_MOVOBJ); }
int32_t ObjectOf(const Thing* t) {
  int32_t o = -1;
  if (t) t->ObjectIndex(&o);
  return o;
}
int32_t MeshOf(const Thing* t) {
  int32_t m = -1;
  if (t) t->MeshIndex(&m);
  return m;
}

using thingmesh::CameraOf;

// The path sample the panel edits: seed or solved by ObjUsesSeedPath, at
// the frame clamped to the last sample.
bool PanelSample(const SceneDoc& doc, int32_t o, HexKey& k) {
  // Without the object's row k is left as the caller made it, so callers that care test the result
  // before reading k.
  if (!RowExists(doc, A_OBJECT, o)) return false;
  GetObjPathKey(doc, o, doc.currentFrame, k, 3);
  return true;
}

// Channel bits of the X, Y, Z spinners for a tool (8 + channel).
int32_t ChannelBit(const SceneDoc& doc, int32_t tool, int32_t axis) {
  // The X, Y and Z spinners show pan, tilt and roll here, so they map to bits 12, 11 and 13;
  // EditSample writes the channels in the same order.
  if (tool == 1) return axis == 0 ? 12 : axis == 1 ? 11 : 13;
  if (axis == 0) return 8;
  const bool yUp = SceneAxes(doc) != 0;
  // Y and Z trade bits with the scene's axis setting: when SceneAxes is nonzero, Y is bit 10 and Z
  // is bit 9, otherwise the reverse.
  return axis == 1 ? (yUp ? 10 : 9) : (yUp ? 9 : 10);
}

void Redraw(SceneDoc& doc) { RefreshAfterCommand(doc); }

void Flush(SceneDoc& doc) { ::FlushMeshCaches(doc); }

// The fallback of 100 gives the move spinners a step of 0.005 * 100 = 0.5.
double WorldSize(const SceneDoc& doc) { return ObjAttrDouble(doc, doc.activeObject, OBJ_WLDSZ, 100.0); }

// The item's three values for the tool; X shows the pan for Rotate.
Vector ToolValues(const Thing& t, int32_t tool, int32_t frame) {
  Vector v;
  t.GetCoord(static_cast<CoordMode>(tool), frame, v);
  // Change swaps the two back before it calls SetCoord, so both places have to stay in step.
  if (tool == CM_ROTATION && IsObjectItem(&t)) std::swap(v.x, v.y);
  return v;
}

uint32_t MeshShownColor(SceneDoc& doc, int32_t m) {
  // An illuminated mesh shows its colour at the current frame, so the swatch can change as the
  // frame does.
  if (zv::IsMeshIlluminated(doc, m))
    return static_cast<uint32_t>(zv::PackIllumColor(zv::GetMeshIllumColor(doc, m, doc.currentFrame)));
  return static_cast<uint32_t>(MeshRow(doc, m).Color());
}

std::string BaseName(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  Str s;
  Text(doc, table, row, attr, s);
  return MeshBaseName(s.Text());
}

TdCheck Check(int32_t state, bool enabled) { return TdCheck{state, enabled ? 1 : 0}; }

}  // namespace

// ---------------------------------------------------------------- list

int32_t PrimitiveRowCount() { return kPrimCount; }
const char* PrimitiveRowText(int32_t row) { return row >= 0 && row < kPrimCount ? kPrims[row].text : ""; }
int32_t PrimitiveRowType(int32_t row) { return row >= 0 && row < kPrimCount ? kPrims[row].type : -1; }

std::vector<std::string> CreationListTexts(const std::vector<std::string>& customFiles) {
  std::vector<std::string> out;
  for (const PrimRow& p : kPrims) out.push_back(p.text);
  for (const std::string& f : customFiles) out.push_back(MeshBaseName(f));
  return out;
}

int32_t CreationRowOf(int32_t createType, int32_t customCount) {
  // With 2 custom files, CREATE_CUSTOM + 1 still has a row, while CREATE_CUSTOM + 2 gives -1.
  if (createType >= CREATE_CUSTOM) return createType - CREATE_CUSTOM < customCount ? createType : -1;
  for (int32_t r = 0; r < kPrimCount; ++r)
    if (kPrims[r].type == createType) return r;
  return -1;
}

// A negative row also takes the first branch and comes back as -1.
int32_t CreationTypeOfRow(int32_t row) { return row < kPrimCount ? PrimitiveRowType(row) : row; }

// ---------------------------------------------------------------- refresh

namespace {

// The current item's spinners for the tool (move, rotate, scale, segments)
// and the uniform one (distance from the camera, or uniform scale).
void ItemSpinners(SceneDoc& doc, Thing& item, int32_t tool, int32_t frame, ThreeDView& v) {
  // These tables are indexed by tool, so the caller must pass 0 to 3; ThreeDPanelValues clamps it.
  static const int32_t kinds[4] = {TDK_NUMBER, TDK_ANGLE, TDK_PLAIN, TDK_INTEGER};
  static const int32_t abilities[4] = {TA_MOVE, TA_ROTATE, TA_SCALE, TA_SEGMENTS};
  const double steps[4] = {0.005 * WorldSize(doc), 0.0008726646259971648, 0.01, 1};
  const Vector values = ToolValues(item, tool, frame);
  const double vals[3] = {values.x, values.y, values.z};
  // Bits 8 to 13 set means that no channel is keyed, since a clear bit marks a keyed one. This
  // start value stands unless the frame holds a key sample.
  int32_t keyWord = 0x3F00;
  const int32_t o = ObjectOf(&item);
  if (IsObjectItem(&item)) {
    HexKey k;
    if (PanelSample(doc, o, k) && k.valid == SAMPLE_KEY) keyWord = k.keytypes;
  }
  for (int32_t a = 0; a < 3; ++a) {
    TdSpin& s = v.xyz[a];
    s.kind = kinds[tool];
    s.decimals = tool == 3 ? 0 : 3;
    s.step = steps[tool];
    s.value = std::clamp(vals[a], -1e30, 1e30);
    if (tool == 3) s.value = std::round(s.value);
    s.enabled = item.Can(abilities[tool]);
    s.noValue = false;
    // Only move and rotate show keys. With keytypes 0x3E00 only bit 8 is clear, so under the move
    // tool X alone shows as keyed. Other items have one answer for all three axes.
    if (IsObjectItem(&item))
      s.keyed = tool <= 1 && !(keyWord & (1 << ChannelBit(doc, tool, a)));
    else
      s.keyed = tool <= 1 && item.IsKeyAt(frame);
  }
  TdSpin& u = v.uniform;
  u.kind = TDK_PLAIN;
  // For the move tool the uniform spinner shows the distance between the item's origin and the
  // camera of the active object; MoveTowardsCamera takes the edited distance back.
  if (tool == 0) {
    const int32_t cam = CameraOf(doc, doc.activeObject);
    KeyedTransform ck;
    GetObjTransform(doc, cam, frame, ck, HEX_SOLVE_ELSE_SEED);
    Transform t;
    item.GetWorldTransform(frame, t);
    u.enabled = true;
    u.noValue = false;
    u.value = (t.Origin() - ck.xf.Origin()).Length();
    u.step = 0.005 * WorldSize(doc);
  } else if (tool == 2) {
    // The value is a factor, not a stored size, so it rests at 1 and the end of a drag puts it
    // back there.
    u.value = 1;
    u.step = 0.01;
    u.noValue = false;
    // UniformScale acts on a camera or moving object only in these two cases, so the spinner is
    // enabled by the same test.
    if (IsObjectItem(&item))
      u.enabled = UiState(doc).affect_whole != 0 || ObjAttrInt(doc, o, OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK;
    else
      u.enabled = item.Can(TA_SCALE);
  } else {
    u.enabled = false;
    u.noValue = true;
  }
}

// The current item's mesh controls and its object's key buttons.
void ItemMesh(SceneDoc& doc, Thing& item, ThreeDView& v) {
  const int32_t o = ObjectOf(&item);
  const int32_t m = MeshOf(&item);
  if (m >= 0) {
    Str file;
    Text(doc, A_MESH, m, MESH_FILENAME, file);
    // Reload needs a file name to read from; a mesh without one has the button disabled.
    v.reloadEnabled = file.Len() > 0 ? 1 : 0;
    v.opacity.enabled = true;
    v.opacity.noValue = false;
    v.opacity.value = MeshRow(doc, m).Opacity();
    Str vc;
    Text(doc, A_MESH, m, MESH_VCFILE, vc);
    v.vtxChecked = vc.Len() > 0;
  } else {
    v.reloadEnabled = 0;
    v.opacity.enabled = false;
    v.opacity.noValue = true;
  }
  const bool obj = IsObjectItem(&item);
  v.makeKeyEnabled = v.resetEnabled = v.blastEnabled = obj ? 1 : 0;
  HexKey k;
  // Icon 7 goes with a frame that holds a key, which is when MakeKey would take the key away.
  // PanelSample must succeed before k.valid is looked at, so the order of the tests matters.
  v.makeKeyIcon = obj && PanelSample(doc, o, k) && k.valid == SAMPLE_KEY ? 7 : 6;
  // Stays enabled even without a mesh, because the command itself checks how many meshes are
  // selected.
  v.vtxEnabled = true;
}

// Show, the shadow and mesh switches and the swatch, from the selected meshes,
// else the selected trackers, else the current item.
void SelectionChecks(SceneDoc& doc, Thing* item, const std::vector<int32_t>& meshes,
                     const std::vector<int32_t>& trackers, ThreeDView& v) {
  if (!meshes.empty()) {
    // The first selected mesh speaks for all the switches, just as ToggleMeshFlag takes its new
    // value from the first mesh.
    const int32_t m0 = meshes[0];
    v.showEnabled = true;
    v.showText = MeshRow(doc, m0).Int(MESH_SHOW, 0) ? "Hide" : "Show";
    // Bit 1 is casting and bit 0 is receiving, so a value of 2 checks "cast" and leaves "receive"
    // clear.
    const int32_t shadow = MeshRow(doc, m0).ShadowBits();
    v.cast = Check((shadow >> 1) & 1, true);
    v.recv = Check(shadow & 1, true);
    v.back = Check(MeshRow(doc, m0).BackFaces() ? 1 : 0, true);
    v.invert = Check(MeshRow(doc, m0).NormalsInward() ? 1 : 0, true);
    const bool parented = MeshRow(doc, m0).Parent() >= 0;
    // Enabled with any selected mesh, so "Far" can also make a mesh far.
    v.farMesh = Check(parented && MeshRow(doc, m0).Far() ? 1 : 0, true);
    v.swatchEnabled = true;
    // Differing colours turn the swatch to 0x404040. Once that has happened the loop cannot bring
    // a mesh's colour back, because a further mismatch only writes the same grey again.
    v.swatchColor = MeshShownColor(doc, m0);
    for (int32_t m : meshes)
      if (MeshShownColor(doc, m) != v.swatchColor) v.swatchColor = 0x404040;
  } else {
    if (!trackers.empty()) {
      v.showEnabled = true;
      v.showText = TrackerRow(doc, trackers[0]).Int(TRACKER_SHOWN, 0) ? "Hide" : "Show";
    } else if (item && item->Can(TA_HIDE)) {
      // The button names what a click will do, so a hidden item reads "Show".
      v.showEnabled = true;
      v.showText = item->IsHidden() ? "Show" : "Hide";
    }
    // Outside playback only a light has a usable "cast" box, and the other four are disabled.
    // During playback all five get -1 for both fields and the light is not looked up.
    if (!v.playback) {
      const bool light = item && item->Kind() == TK_LIGHT;
      v.cast = Check(light ? (LiteRow(doc, item->LightIndex()).Int(LITE_SHADOWS, 0) ? 1 : 0) : 0, light);
      v.recv = v.back = v.invert = v.farMesh = Check(0, false);
    } else {
      v.cast = v.recv = v.back = v.invert = v.farMesh = TdCheck{-1, -1};
    }
    if (!trackers.empty()) {
      v.swatchEnabled = true;
      // The first tracker's colour is the reference; a tracker that differs switches the swatch to
      // kThingPrefColor.
      const Owned first(new TrackerThing(doc, trackers[0]));
      v.swatchColor = first->GetColor();
      for (int32_t t : trackers)
        if (TrackerThing(doc, t).GetColor() != v.swatchColor) v.swatchColor = kThingPrefColor;
    } else if (item) {
      v.swatchEnabled = item->Can(TA_COLOR);
      v.swatchColor = item->Can(TA_COLOR) ? item->GetColor() : 0x404040;
    } else {
      v.swatchColor = 0x404040;
      v.swatchEnabledLeave = v.playback ? 1 : 0;
    }
  }
}

}  // namespace

// Builds a fresh view on each call, from the document and not from what the panel showed before.
// Bit 0 of flags means playback, and it has to be stored first because the helpers below read
// v.playback.
ThreeDView ThreeDPanelValues(SceneDoc& doc, int32_t flags) {
  ThreeDView v;
  v.playback = (flags & 1) != 0;
  const Owned item(CurrentThing(doc));
  // The clamp keeps tool inside the four-entry tables of ItemSpinners.
  const int32_t tool = std::clamp(UiState(doc).tool_type, 0, 3);
  const int32_t frame = doc.currentFrame;
  v.haveItem = item != nullptr;
  if (item) {
    ItemSpinners(doc, *item, tool, frame, v);
    ItemMesh(doc, *item, v);
  } else {
    for (TdSpin& s : v.xyz) s.keyed = false, s.enabled = false, s.noValue = true;
    v.uniform.enabled = v.opacity.enabled = false;
    v.uniform.noValue = v.opacity.noValue = true;
    v.vtxEnabled = false;
    // In playback these buttons keep the view's default values instead of being disabled.
    if (!v.playback) v.reloadEnabled = v.makeKeyEnabled = v.resetEnabled = v.blastEnabled = 0;
  }

  const std::vector<int32_t> meshes = thingmesh::Selected(doc);
  std::vector<int32_t> trackers;
  // Trackers are only asked for when no mesh is selected, so the two lists are never both filled.
  if (meshes.empty()) CurrentControlTrackHooks().SelectedTrackers(doc, trackers);
  SelectionChecks(doc, item.get(), meshes, trackers, v);

  // The list holds things this function must delete, which it does once their export state is
  // counted.
  Tab<Thing*> sel;
  GetSelectedThings(doc, sel);
  int32_t yes = 0, no = 0;
  for (int32_t i = 0; i < sel.Count(); ++i)
    if (sel[i]->Can(TA_EXPORT)) (sel[i]->IsExportable() ? yes : no)++;
  for (int32_t i = 0; i < sel.Count(); ++i) delete sel[i];
  // No exportable thing gives -1 and a disabled box. Three yes and no no gives 1, none yes gives
  // 0, and two yes with one no gives the mixed state 2.
  v.exportable = yes + no == 0 ? Check(-1, false) : Check(no == 0 ? 1 : yes == 0 ? 0 : 2, true);

  if (!meshes.empty() || !trackers.empty())
    v.deleteEnabled = 1;
  else if (item)
    v.deleteEnabled = item->Can(TA_DELETE) ? 1 : 0;
  else
    v.deleteEnabled = v.playback ? -1 : 0;

  // Create mode hides the tool state: while it is on none of the four tool buttons is shown
  // pressed, although tool_type keeps its value.
  v.createOn = UiState(doc).create_msh_mode != 0;
  v.moveOn = tool == 0 && !v.createOn;
  v.rotOn = tool == 1 && !v.createOn;
  v.scaleOn = tool == 2 && !v.createOn;
  v.segOn = tool == 3 && !v.createOn;
  v.wholeOn = UiState(doc).affect_whole != 0;
  v.lockOn = UiState(doc).should_lock != 0;
  v.cosysOn = UiState(doc).tool_cosys == 1;
  v.cosysText = v.cosysOn ? "Object" : "World";
  v.createRow = CreationRowOf(UiState(doc).create_type, static_cast<int32_t>(CurrentThreeDHooks().CustomFiles(doc).size()));

  // The texture controls follow the current item rather than the mesh selection, as the "Create
  // Texture" command does.
  const int32_t tm = MeshOf(item.get());
  v.textureEnabled = tm >= 0;
  if (tm >= 0) {
    v.textureName = BaseName(doc, A_MESH, tm, MESH_TXTR_FNAME);
    if (v.textureName.empty()) v.textureName = "<none>";
    v.textureCreate = MeshRow(doc, tm).TextureCreate();
  }
  return v;
}

// ---------------------------------------------------------------- commands

namespace {

void ToggleMeshFlag(SceneDoc& doc, int32_t attr, const char* name) {
  const std::vector<int32_t> meshes = thingmesh::Selected(doc);
  if (!meshes.empty()) {
    // All selected meshes get the opposite of the first one's flag instead of each flipping its
    // own: 1, 0, 0 becomes 0, 0, 0, and the next click makes it 1, 1, 1.
    const int32_t want = MeshRow(doc, meshes[0]).Int(attr, 0) ? 0 : 1;
    RunUndoStep(doc, name, [&] {
      // Raw: the panel's flag buttons, by attribute.
      for (int32_t m : meshes) doc.SetInt(want, A_MESH, m, attr);
    });
    Flush(doc);
  }
  Redraw(doc);
}

void SetColour(SceneDoc& doc, uint32_t c) {
  // The low byte is red, then green, then blue, so 0x0000FF becomes (1, 0, 0).
  const Vector rgb((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
  const std::vector<int32_t> meshes = thingmesh::Selected(doc);
  std::vector<int32_t> trackers;
  if (meshes.empty()) CurrentControlTrackHooks().SelectedTrackers(doc, trackers);
  RunUndoStep(doc, "Set Color", [&] {
    if (!meshes.empty()) {
      // An illuminated mesh gets a colour key at the current frame; the others have their plain
      // colour set.
      for (int32_t m : meshes)
        if (zv::IsMeshIlluminated(doc, m))
          zv::SetMeshIllumColorKey(doc, m, doc.currentFrame, rgb);
        else
          MeshEdit(doc, m).SetColor(static_cast<int32_t>(c));
    } else if (!trackers.empty()) {
      for (int32_t t : trackers) TrackerThing(doc, t).SetColor(c);
    } else {
      const Owned item(CurrentThing(doc));
      if (item && item->Can(TA_COLOR)) item->SetColor(c);
    }
  });
  Redraw(doc);
}

// Toggles the key at the current frame and beeps when the current item is not a camera or moving
// object.
void MakeKey(SceneDoc& doc, ThreeDHooks& ui) {
  const Owned item(CurrentThing(doc));
  if (!IsObjectItem(item.get())) return ui.Beep();
  const int32_t o = ObjectOf(item.get());
  HexKey k;
  PanelSample(doc, o, k);
  RunUndoStep(doc, "Set path key", [&] {
    // A key becomes an ordinary valid sample and a valid sample becomes a key; a sample in any
    // other state is written back as it was.
    if (k.valid == SAMPLE_KEY)
      k.valid = SAMPLE_VALID;
    else if (k.valid == SAMPLE_VALID)
      k.valid = SAMPLE_KEY;
    SetObjPathKey(doc, o, doc.currentFrame, k, 3);
    // The samples between keys depend on the key set, so the path in use, seed or solved, is
    // filled again inside the same undo step.
    FillObjPathFromKeys(doc, o, ObjUsesSeedPath(doc, o), true);
  });
  Redraw(doc);
}

constexpr const char* kSelectObject = "Select a camera or moving object";

void ResetPath(SceneDoc& doc, ThreeDHooks& ui) {
  const Owned item(CurrentThing(doc));
  if (!IsObjectItem(item.get())) return ui.Tell(doc, kSelectObject);
  const int32_t o = ObjectOf(item.get());
  const int32_t cam = CameraOf(doc, o);
  // For a camera no question is asked, and this initial 0 makes its field of view reset along with
  // the path.
  int32_t fov = 0;  // 0 Yes
  if (o != cam) {
    fov = ui.Ask(doc, "Reset FOV track?", 1);
    // Leaves before BeginUndo, so that cancelling does not leave a group open.
    if (fov == 2) return;
  }
  doc.BeginUndo();
  // Works in two stages: while a solved path exists only that is cleared, and a later press,
  // finding it gone, offers to remove the seed keys.
  if (ObjectRow(doc, o).PathCount() > 0) {
    ClearObjPathHist(doc, o);
    if (fov == 0) ClearObjFovHist(doc, cam);
    doc.AcceptUndo("Reset solved path");
  } else {
    if (ui.Ask(doc, "Solved path already erased.\rRemove keys from seed path?", 0) != 0) {
      // The group is already open here, so this early exit has to close it too.
      doc.AcceptUndo("Reset seed path");
      return;
    }
    UnkeyObjPathSeed(doc, o);
    if (fov == 0) UnkeyObjFovSeed(doc, cam);
    doc.AcceptUndo("Reset seed path");
  }
  Redraw(doc);
}

void BlastPath(SceneDoc& doc, ThreeDHooks& ui) {
  const Owned item(CurrentThing(doc));
  if (!IsObjectItem(item.get())) return ui.Tell(doc, kSelectObject);
  const int32_t answer = ui.Ask(doc, "Save solved field-of-view as well as camera/object path?", 1);
  if (answer == 2) return;
  const int32_t o = ObjectOf(item.get());
  const int32_t cam = CameraOf(doc, o);
  // Without a stored range the defaults 0 and -1 make the frame loop below run zero times.
  const int32_t first = ObjShotInt(doc, o, SHOT_START, 0), last = ObjShotInt(doc, o, SHOT_END, -1);
  // Both choices of source are made before the step starts, so writing seed keys cannot change
  // where later frames are read from.
  const bool solved = ObjectRow(doc, o).PathCount() > 0;
  const bool solvedFov = ObjHasSolvedFov(doc, cam);
  RunUndoStep(doc, "Blast path as seed keys", [&] {
    for (int32_t f = first; f <= last; ++f) {
      HexKey k;
      GetObjPathKey(doc, o, f, k, solved ? HEX_SOLVE : HEX_SEED);
      // A solved path can have frames without a solution; such a frame falls back to its own seed
      // sample.
      if (solved && k.valid == SAMPLE_INVALID) GetObjPathKey(doc, o, f, k, HEX_SEED);
      if (k.valid == SAMPLE_KEY) {
        // Clears the skip bits so that each channel counts as keyed in the seed path, in line with
        // a clear bit meaning keyed.
        k.keytypes &= ~PATH_KEY_SKIP_ALL;
        SetObjPathKey(doc, o, f, k, HEX_SEED);
      }
      if (answer == 0) {
        double value = 0;
        const int32_t valid = solvedFov ? GetObjFovHistKey(doc, cam, f, value) : GetObjFovSeedKey(doc, cam, f, value);
        if (valid == SAMPLE_KEY) SetObjFovSeed(doc, cam, f, value, SAMPLE_KEY);
      }
    }
    // Runs once after the loop, since the fill needs the complete set of keys.
    FillObjPathFromKeys(doc, o, true, true);
    if (answer == 0) FillObjFovFromKeys(doc, cam, true, true);
  });
  Redraw(doc);
}

void DeleteWhat(SceneDoc& doc) {
  const std::vector<int32_t> meshes = thingmesh::Selected(doc);
  std::vector<int32_t> trackers;
  if (meshes.empty()) CurrentControlTrackHooks().SelectedTrackers(doc, trackers);
  if (!meshes.empty()) {
    RunUndoStep(doc, "Delete meshes", [&] { zv::DeleteSelectedMeshes(doc); });
    Flush(doc);
  } else if (!trackers.empty()) {
    RunUndoStep(doc, "Delete trackers", [&] { DeleteTrackers(doc); });
  } else {
    const Owned item(CurrentThing(doc));
    // Cameras and moving objects are turned away here, even if they report that they can be
    // deleted.
    if (item && item->Can(TA_DELETE) && !IsObjectItem(item.get())) {
      RunUndoStep(doc, "Delete something", [&] {
        item->Delete();
        // The current item has just been deleted, so the document must stop referring to it within
        // the same undo step.
        ClearCurrentThing(doc);
      });
      Flush(doc);
    }
  }
  Redraw(doc);
}

}  // namespace

// Runs the command of one control. The result is TDA_NONE except when a list choice arrives during
// a creation, where TDA_PUT_LIST_BACK is returned and create_type stays unchanged.
int32_t ThreeDPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t value) {
  ThreeDHooks& ui = CurrentThreeDHooks();
  switch (id) {
    case IDC_3D_OTYPE: {
      if (code != 1) return TDA_NONE;
      if (ui.CreationInProgress(doc)) return TDA_PUT_LIST_BACK;
      UiState(doc).create_type = CreationTypeOfRow(value);
      // Choosing a type also enters create mode; when the mode is already on, only the type
      // changes.
      if (!UiState(doc).create_msh_mode) {
        UiState(doc).create_msh_mode = 1;
        UiState(doc).view_flags |= 0x1;
        Redraw(doc);
      }
      return TDA_NONE;
    }
    case IDC_3D_SWATCH:
      if (code == 0) SetColour(doc, static_cast<uint32_t>(value));
      return TDA_NONE;
    case IDC_3D_MAKEKEY: MakeKey(doc, ui); return TDA_NONE;
    case IDC_3D_BACK: ToggleMeshFlag(doc, MESH_BACKF, "Backface"); return TDA_NONE;
    case IDC_3D_INVERT: ToggleMeshFlag(doc, MESH_NORI, "Invert Normal"); return TDA_NONE;
    case IDC_3D_DELETE: DeleteWhat(doc); return TDA_NONE;
    case IDC_3D_RESET: ResetPath(doc, ui); return TDA_NONE;
    case IDC_3D_BLAST: BlastPath(doc, ui); return TDA_NONE;
    case IDC_TXTR_CREATE: {
      const Owned item(CurrentThing(doc));
      const int32_t m = MeshOf(item.get());
      if (m >= 0)
        RunUndoStep(doc, "Create Texture", [&] {
          // The active shot is recorded only when the box is switched on; switching it off leaves
          // the mesh's texture shot alone.
          if (value == 1) MeshEdit(doc, m).SetTextureShot(doc.activeShot);
          MeshEdit(doc, m).SetTextureCreate(value == 1);
        });
      Redraw(doc);
      return TDA_NONE;
    }
    case IDC_TXTR_OPNTEX:
      if (!ui.OpenTexturePanel(doc)) ui.Tell(doc, "The texture panel is not available yet.");
      return TDA_NONE;
    case IDC_3D_EXPORTABLE: {
      Tab<Thing*> sel;
      GetSelectedThings(doc, sel);
      RunUndoStep(doc, "Set Exportable", [&] {
        for (int32_t i = 0; i < sel.Count(); ++i)
          if (sel[i]->Can(TA_EXPORT)) sel[i]->SetExportable(value == 1);
      });
      // The things are used inside the undo step above, so they can only be freed after it has
      // run.
      for (int32_t i = 0; i < sel.Count(); ++i) delete sel[i];
      Redraw(doc);
      return TDA_NONE;
    }
    case IDC_3D_VTXCACHE: {
      const std::vector<int32_t> meshes = thingmesh::Selected(doc);
      if (meshes.size() > 1)
        ui.Tell(doc, "Please select a single mesh.");
      else if (meshes.size() == 1 && !ui.ToggleVertexCacheDialog(doc, meshes[0]))
        ui.Tell(doc, "Vertex caches are not available yet.");
      return TDA_NONE;
    }
    // These buttons share their ids with the general control command, which does the work, so
    // there is no undo step here.
    case IDC_3D_LOCK:
    case IDC_3D_COSYS:
    case IDC_3D_MOV:
    case IDC_3D_ROT:
    case IDC_3D_SCL:
    case IDC_3D_CREATE:
    case IDC_3D_SHOW:
    case IDC_3D_WHOLE:
    case IDC_3D_CAST:
    case IDC_3D_RECV:
    case IDC_3D_RELOAD:
    case IDC_3D_FARMESH:
    case IDC_3D_SEG: DoControlCommand(doc, id, 0); return TDA_NONE;
    default: return TDA_NONE;
  }
}

// ---------------------------------------------------------------- spinners

namespace {

const char* SpinnerName(const SceneDoc& doc, int32_t id) {
  switch (id) {
    case IDC_3D_SPNX: return "X/Pan Spinner";
    case IDC_3D_SPNY: return "Y/Tilt Spinner";
    case IDC_3D_SPNZ: return "Z/Roll Spinner";
    // Only the move and scale tools enable this spinner, so two names are enough.
    case IDC_3D_SPNU: return UiState(doc).tool_type == 0 ? "Move towards/away from camera" : "Uniform scale";
    case IDC_3D_OPASPN: return "Opacity Spinner";
    default: return "?";
  }
}

Transform CameraPose(const SceneDoc& doc) {
  KeyedTransform ck;
  GetObjTransform(doc, CameraOf(doc, doc.activeObject), doc.currentFrame, ck, HEX_SOLVE_ELSE_SEED);
  return ck.xf;
}

// Moves the item along the line of sight to distance d from the camera.
void MoveTowardsCamera(SceneDoc& doc, Thing& item, double d) {
  const Transform cam = CameraPose(doc);
  Transform t;
  item.GetWorldTransform(doc.currentFrame, t);
  // Points are row vectors here: multiplying by the inverse brings the origin into camera space,
  // where its length is the distance from the camera.
  Vector p = t.Origin() * Transform::Inverse(cam);
  const double len = p.Length();
  // From length 50 to d = 25 the vector is halved, keeping its direction. At length 0 there is no
  // direction to follow, so the item stays put and the division is avoided.
  if (len > 0) p = p * (d / len);
  // Only the position row is replaced, so the item keeps its orientation.
  t.SetRow(3, p * cam);
  item.SetWorldTransform(doc.currentFrame, t);
}

// A hierarchy object with its subtree; with Alt a root also moves its pivot
// along the line of sight. The hierarchy is solved again at the frame.
void ScaleHierarchy(ThreeDHooks& ui, SceneDoc& doc, int32_t o, double s) {
  const int32_t frame = doc.currentFrame;
  // Each change starts again from the mark, so s counts from the start of the drag: 1.1 followed
  // by 1.2 ends at 1.2, not 1.32.
  doc.RollbackSubUndo();
  if (ui.AltDown() && GetGeoHParent(doc, o) < 0) {
    const Transform cam = CameraPose(doc);
    ScaleGeoH(doc, o, s);
    Transform pivot = GetGeoHPivot(doc, o);
    // Taken into camera space, multiplied by s and brought back, so the pivot's distance from the
    // camera changes by the same factor as the size.
    pivot.SetRow(3, (pivot.Origin() * Transform::Inverse(cam)) * s * cam);
    SetGeoHPivot(doc, o, pivot);  // a locked object is refused with the complaint
  } else {
    ScaleGeoH(doc, o, s);
  }
  GeoHTrackFrame(doc, o, frame, -99, true);
}

void UniformScale(ThreeDHooks& ui, SceneDoc& doc, Thing& item, double s, TdSpinValues& v) {
  const int32_t frame = doc.currentFrame;
  if (IsObjectItem(&item)) {
    const int32_t o = ObjectOf(&item);
    if (ObjAttrInt(doc, o, OBJ_SOLVEMD, 0) == SOLVE_GEOHTRACK) return ScaleHierarchy(ui, doc, o, s);
    if (!UiState(doc).affect_whole) return;
    doc.RollbackSubUndo();
    Transform t;
    item.GetWorldTransform(frame, t);
    Transform m;
    // The offset holds the object's origin in place: with s = 2 and the origin at (10, 0, 0) it is
    // (-10, 0, 0), which cancels the 10 that doubling about the world origin adds.
    m.SetRow(3, t.Origin() * (1 - s));
    item.TransformBy(frame, s, m);
    return;
  }
  doc.RollbackSubUndo();
  const int32_t mesh = MeshOf(&item);
  if (mesh < 0) return;
  if (MeshRow(doc, mesh).Locked()) return ComplainLocked(doc);
  // Read after the rollback, so this is the scale from the start of the drag and the factor does
  // not build up.
  const Vector sc = thingmesh::Scale(doc, mesh) * s;
  thingmesh::SetScale(doc, mesh, sc);
  if (ui.AltDown()) {
    CreateHooks& ch = CurrentCreateHooks();
    const Transform cam = CameraPose(doc);
    Transform w = ch.MeshWTrans(doc, mesh, frame);
    w.SetRow(3, (w.Origin() * Transform::Inverse(cam)) * s * cam);
    ch.SetMeshWTrans(doc, mesh, frame, w);
  }
  Flush(doc);
  // Hands the new scale back so that the three axis spinners follow the uniform one.
  v.xyz[0] = sc.x, v.xyz[1] = sc.y, v.xyz[2] = sc.z;
  v.setXyz = true;
}

// Edits one channel of the current frame's sample and makes it a key, on the seed or solved path
// that the object uses. The sample is read after the rollback, so the other channels keep their
// values from before the drag.
void EditSample(SceneDoc& doc, int32_t o, int32_t id, int32_t tool, const TdSpinValues& v) {
  doc.RollbackSubUndo();
  const bool seed = ObjUsesSeedPath(doc, o);
  const int32_t choice = seed ? HEX_SEED : HEX_SOLVE;
  HexKey k;
  GetObjPathKey(doc, o, doc.currentFrame, k, choice);
  const int32_t axis = id - IDC_3D_SPNX;
  const double value = v.xyz[axis];
  if (tool == 0) {
    // The spinner shows user axes while the sample is stored in the scene's own, so the position
    // is converted, one component replaced, and the whole converted back. One user axis may
    // therefore change a different stored one.
    const HandedXform h(doc, CameraOf(doc, o) == o, SceneAxes(doc));
    Vector user;
    h.ToUser(Translation(Vector(k.x, k.y, k.z)), &user, nullptr);
    (axis == 0 ? user.x : axis == 1 ? user.y : user.z) = value;
    Transform t;
    h.FromUser(t, &user, nullptr);
    k.x = t.m[3][0], k.y = t.m[3][1], k.z = t.m[3][2];
    // Clearing the bit marks just this channel as keyed; the other channels' bits stay as they
    // were.
    k.keytypes &= ~(1 << ChannelBit(doc, 0, axis));
  } else {
    (axis == 0 ? k.pan : axis == 1 ? k.tilt : k.roll) = value;
    k.keytypes &= ~(1 << ChannelBit(doc, 1, axis));
  }
  k.valid = SAMPLE_KEY;
  SetObjPathKey(doc, o, doc.currentFrame, k, choice);
  FillObjPathFromKeys(doc, o, seed, true);
}

// Applies one spinner value within an open drag. Each branch that edits rolls back to the mark
// first, so repeated changes replace each other.
void Change(ThreeDHooks& ui, SceneDoc& doc, int32_t id, TdSpinValues& v) {
  const int32_t tool = std::clamp(UiState(doc).tool_type, 0, 3);
  // A mesh needs at least one segment per axis; setXyz sends the corrected number back to the
  // spinner.
  if (tool == 3)
    for (double& x : v.xyz)
      if (x < 1) x = 1, v.setXyz = true;
  const Owned item(CurrentThing(doc));
  if (!item) return;
  const int32_t frame = doc.currentFrame;
  const int32_t mesh = MeshOf(item.get());
  if (id == IDC_3D_OPASPN) {
    doc.RollbackSubUndo();
    if (mesh >= 0) MeshEdit(doc, mesh).SetOpacity(v.opacity);
    return;
  }
  if (id == IDC_3D_SPNU && tool == 0) {
    doc.RollbackSubUndo();
    MoveTowardsCamera(doc, *item, v.uniform);
    return;
  }
  if (id == IDC_3D_SPNU && tool == 2) return UniformScale(ui, doc, *item, v.uniform, v);
  if (id < IDC_3D_SPNX || id > IDC_3D_SPNZ) return;
  Vector values(v.xyz[0], v.xyz[1], v.xyz[2]);
  if (IsObjectItem(item.get())) {
    // Undoes the pan and tilt swap of ToolValues. EditSample gets v itself, which stays in spinner
    // order.
    if (tool == CM_ROTATION) std::swap(values.x, values.y);
    if (UiState(doc).affect_whole) {
      // To move the whole path, the edit is tried on this frame only to measure its effect, then
      // rolled back, and the difference between the two poses is applied through TransformBy.
      doc.RollbackSubUndo();
      Transform before, after;
      item->GetWorldTransform(frame, before);
      item->SetCoord(static_cast<CoordMode>(tool), frame, values);
      item->GetWorldTransform(frame, after);
      doc.RollbackSubUndo();
      item->TransformBy(frame, 1.0, Transform::Inverse(before) * after);
      return;
    }
    // Tools 2 and 3 go on to the general SetCoord below.
    if (tool <= 1) return EditSample(doc, ObjectOf(item.get()), id, tool, v);
  }
  doc.RollbackSubUndo();
  if (tool == 3 && mesh >= 0 && MeshRow(doc, mesh).TypeNumber() >= 0) {
    // The builders' minimum counts hold on the spinner too.
    const int32_t type = MeshRow(doc, mesh).TypeNumber();
    const double stored[3] = {values.x, values.y, values.z};
    int32_t used[3] = {1, 1, 1};
    zv::MeshBuilderSegments(type, stored, used);
    // If the builder uses 3 segments where 2 were entered, the spinner is set to 3, and the stored
    // value is raised to match so that the two agree.
    for (int a = 0; a < 3; ++a)
      if (used[a] > stored[a]) v.xyz[a] = used[a], v.setXyz = true;
    values = Vector(std::max<double>(values.x, used[0]), std::max<double>(values.y, used[1]),
                    std::max<double>(values.z, used[2]));
  }
  item->SetCoord(static_cast<CoordMode>(tool), frame, values);
  if (tool == 3 && mesh >= 0 && MeshRow(doc, mesh).TypeNumber() >= 0)
    zv::RegenerateMesh(doc, mesh, MeshRow(doc, mesh).TypeNumber(), false);
  // Scale and segment edits drop the mesh caches; moving or rotating leaves them in place.
  if (tool >= 2) Flush(doc);
}

void DeleteKeys(ThreeDHooks& ui, SceneDoc& doc) {
  const Owned item(CurrentThing(doc));
  if (!IsObjectItem(item.get())) return;
  const int32_t o = ObjectOf(item.get());
  // Ctrl adds 8 and Shift adds 4, so both together give 12.
  const int32_t mode = (ui.CtrlDown() ? 8 : 0) + (ui.ShiftDown() ? 4 : 0);
  const bool seed = ObjUsesSeedPath(doc, o);
  RunUndoStep(doc, "Deleted path key(s)", [&] {
    UnkeyObjPath(doc, o, doc.currentFrame, mode, seed);
    FillObjPathFromKeys(doc, o, seed, true);
  });
}

}  // namespace

// The flags are tested in a fixed order, so one call may carry several, such as a change with its
// end (2 + 4): the last value is applied before the group is accepted.
void ThreeDPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, TdSpinValues& v) {
  ThreeDHooks& ui = CurrentThreeDHooks();
  if (flags & 1) {
    // A group left open by a lost end is accepted first.
    if (doc.holding) doc.AcceptUndo(SpinnerName(doc, g_drag ? g_drag : id));
    // Remembered so that later calls know a drag is running; the mark set below is the point each
    // change rolls back to.
    g_drag = id;
    doc.BeginUndo();
    doc.MarkSubUndo();
  }
  // A change without an open group and a running drag is ignored, since there would be no mark to
  // roll back to.
  if ((flags & 2) && doc.holding && g_drag) Change(ui, doc, id, v);
  if ((flags & 4) && doc.holding && g_drag) {
    doc.AcceptUndo(SpinnerName(doc, id));
    // The scaling is now part of the mesh or object, so the factor returns to 1 and the next drag
    // starts afresh.
    if (id == IDC_3D_SPNU && UiState(doc).tool_type == 2) v.uniform = 1, v.setUniform = true;
    g_drag = 0;
  }
  if ((flags & 8) && doc.holding && g_drag) {
    doc.AbandonUndo();
    g_drag = 0;
  }
  if (flags & 16) DeleteKeys(ui, doc);
  Redraw(doc);
}

int32_t ThreeDSpinnerDrag() { return g_drag; }

// Closing the panel during a drag counts as a cancel: the open group is abandoned, and g_drag is
// cleared in either case.
void ThreeDPanelClosed(SceneDoc& doc) {
  if (g_drag && doc.holding) doc.AbandonUndo();
  g_drag = 0;
}
