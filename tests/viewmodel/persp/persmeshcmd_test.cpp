// The perspective view's mesh commands: trackers turned into a mesh (names,
// links, selection), the table of commands with their messages and undo
// labels, the trackers collected for flashing, and the edit-vertex pick
// (radius, behind the camera, hidden back faces, nearest wins).
#include "viewmodel/persp/persmeshcmd.h"

#include <gtest/gtest.h>

#include "commands/cmdids.h"
#include "mesh/meshaxs.h"
#include "mesh/meshlink.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/ruid.h"
#include "scenedb/shotattr.h"
#include "mesh/pinfit.h"
#include "persmeshkit.h"
#include "viewmodel/persp/paintmode.h"
#include "viewmodel/base/uistate.h"

namespace {

using namespace persmesh;

// Adds nothing to Fixture; the name only groups these tests. They build their starting state
// through Fixture's helpers, whose writes go through scene.Fill and leave nothing on the undo
// list, so Steps() and UndoName() report only what the command under test recorded.
class PerspMeshCmdTest : public Fixture {};

// With TrkMesh01 and TrkMesh03 taken, the command must fill the gap and choose TrkMesh02. No
// tracker is selected, so all three are converted, including the unsolved one.
TEST_F(PerspMeshCmdTest, ConvertNamesTheFirstFreeNumberAndLinksEveryTracker) {
  Mesh({}, {}, "TrkMesh01");
  Mesh({}, {}, "TrkMesh03");
  const Vector p0(1, 2, 3), p2(-4, 0.5, 7);
  const int32_t t0 = Tracker(scene.camera, p0);
  const int32_t t1 = Tracker(scene.camera, Vector(9, 9, 9), false);  // unsolved: at the origin
  const int32_t t2 = Tracker(scene.camera, p2);
  view->Command(IDM_PERSP_CONVERTMESH, 0);
  ASSERT_EQ(zv::NMesh(doc), 3);
  // Two meshes exist beforehand, so the converted one is appended at index 2.
  const int32_t m = 2;
  EXPECT_EQ(MeshName(m), "TrkMesh02");
  Str type;
  doc.GetString(type, A_MESH, m, MESH_TYPE);
  EXPECT_STREQ(type.Text(), "TrackerMesh");
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_BACKF), 1);
  EXPECT_EQ(Edit(), m);
  EXPECT_EQ(zv::GetMeshParent(doc, m), -1);  // the camera is active: no parent
  ASSERT_EQ(zv::NMeshVtx(doc, m), 3);
  // Vertex i comes from tracker i. The middle entry is the zero vector expected for the unsolved
  // tracker, not its requested position (9, 9, 9).
  const Vector want[3] = {p0, Vector(), p2};
  const int32_t trk[3] = {t0, t1, t2};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_LT((zv::GetMeshVtxWorld(doc, m, i, 0) - want[i]).Length(), 1e-12) << i;
    EXPECT_EQ(zv::TrkVLink(doc, m, scene.shot, i), trk[i]) << i;
  }
  EXPECT_EQ(zv::NMeshSelectedVtx(doc, m), 0);  // a new mesh: nothing selected
  EXPECT_EQ(zv::NMeshFace(doc, m), 0);
  EXPECT_EQ(UndoName(), "Convert trackers to mesh");
  // Creating the mesh, naming it, linking its vertices and making it the edit mesh must all land
  // in one undo step.
  EXPECT_EQ(Steps(), 1);
}

// When an edit mesh is set, the command appends to it instead of creating a mesh. The three old
// vertices keep indices 0 to 2 and the two converted trackers become 3 and 4.
TEST_F(PerspMeshCmdTest, ConvertIntoTheEditMeshSelectsOnlyTheNewVertices) {
  MeshFace f;
  f.v[0] = 0, f.v[1] = 1, f.v[2] = 2;
  const int32_t m = Mesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}, {f});
  // Vertex 0 and face 0 start out selected so the later checks can tell that the command drops the
  // old selection; on an unselected mesh they would pass even if it did not.
  scene.Fill([&] {
    zv::SelectMeshVtx(doc, m, 0, true);
    zv::SelectMeshFace(doc, m, 0, true);
  });
  SetEdit(m);
  // This tracker stays unselected. Once any tracker is selected only the selected ones are
  // converted, so the vertex count must reach 5 and not 6.
  Tracker(scene.camera, Vector(5, 5, 5));
  const int32_t b = Tracker(scene.camera, Vector(-1, 2, -3));
  const int32_t c = Tracker(scene.camera, Vector(4, 0, 1));
  Select(c);
  Select(b);  // list order, not selection order
  // Taken after the setup and just before the command, so that one UndoStep has to bring back
  // exactly these bytes, selection flags included.
  const std::string before = scene.Bytes();
  view->Command(IDM_PERSP_CONVERTMESH, 0);
  EXPECT_EQ(zv::NMesh(doc), 1);
  ASSERT_EQ(zv::NMeshVtx(doc, m), 5);
  EXPECT_LT((zv::GetMeshVtxWorld(doc, m, 3, 0) - Vector(-1, 2, -3)).Length(), 1e-12);
  EXPECT_LT((zv::GetMeshVtxWorld(doc, m, 4, 0) - Vector(4, 0, 1)).Length(), 1e-12);
  // Tracker b was created before c, so it gets the lower vertex index although c was selected
  // first.
  EXPECT_EQ(zv::TrkVLink(doc, m, scene.shot, 3), b);
  EXPECT_EQ(zv::TrkVLink(doc, m, scene.shot, 4), c);
  ASSERT_EQ(zv::NMeshSelectedVtx(doc, m), 2);
  EXPECT_EQ(zv::NthSelectedVtx(doc, m, 0), 3);
  EXPECT_EQ(zv::NthSelectedVtx(doc, m, 1), 4);
  EXPECT_EQ(zv::NMeshSelectedFace(doc, m), 0);
  doc.UndoStep();
  EXPECT_EQ(scene.Bytes(), before);
}

// An empty tracker list is not an error here: the command still creates a mesh, names it and makes
// it the edit mesh, only with no vertices. The parent differs from the first test because the
// active object is now a moving object and not the camera.
TEST_F(PerspMeshCmdTest, ConvertWithoutTrackersStillMakesTheEditMesh) {
  const int32_t moving = scene.AddMoving();
  scene.Fill([&] { doc.activeObject = moving; });
  view->Command(IDM_PERSP_CONVERTMESH, 0);
  ASSERT_EQ(zv::NMesh(doc), 1);
  EXPECT_EQ(MeshName(0), "TrkMesh01");
  EXPECT_EQ(zv::NMeshVtx(doc, 0), 0);
  EXPECT_EQ(Edit(), 0);
  EXPECT_EQ(zv::GetMeshParent(doc, 0), moving);  // a moving object active: its parent
}

// One row of the command table: the state before, the id, what must follow.
struct Row {
  // Given to SCOPED_TRACE, so a failed check inside the loop tells which row it belongs to.
  const char* name;
  int32_t id;
  int edit;        // 1: the mesh is the edit mesh
  int target;      // 1: the mesh is the selected (current) mesh
  // At most 3, because CommandTable creates three trackers and indexes them with this count.
  // Tracker 0 is selected first, and it is already linked to vertex 0.
  int trackers;    // selected trackers
  // At most 3: selection starts at vertex 1 of a four-vertex mesh. A value of 2 selects vertices 1
  // and 2, of which only vertex 1 has a link.
  int verts;       // selected vertices of the mesh
  bool locked;     // view locked to the camera
  const char* label;  // undo step's name, "" none
  const char* title;  // message box title, "" none
  const char* text;
  // The text expected through PerspCmdHooks::Unavailable, or "" when that hook must not be called.
  // It is compared for every row.
  const char* unavailable;
  bool maybe = false;  // the operation may find nothing to change here: no step then
};

// A row expects at most one outcome: an undo label, a message box or an unavailable note. Where
// all three are empty the command must do nothing, silently. Rows sharing an id cover its
// branches. IDM_PERSP_ADD_LINKS_SELECTED, for example, links two vertices to a single tracker on a
// free view, but with two vertices and two trackers it shows a box asking for a view locked to a
// camera.
const Row kRows[] = {
    {"edit mesh set", IDM_PERSP_SETEDITMESH, 0, 1, 0, 0, false, "Set Edit Mesh", "", "", ""},
    {"edit mesh cleared on itself", IDM_PERSP_SETEDITMESH, 1, 1, 0, 0, false, "Set Edit Mesh", "", "", ""},
    {"clear edit mesh", IDM_PERSP_CLEAREDIT, 1, 0, 0, 0, false, "Clear Edit Mesh", "", "", ""},
    {"subdivide without edit mesh", IDM_PERSP_SUBDIVFAC, 0, 1, 0, 0, false, "", "", "", ""},
    {"subdivide facets", IDM_PERSP_SUBDIVFAC, 1, 0, 0, 0, false, "Subdivide facets", "", "", ""},
    {"subdivide edges", IDM_PERSP_SUBDIVEDG, 1, 0, 0, 0, false, "Subdivide edges", "", "", ""},
    {"delete faces", IDM_PERSP_DELMESH, 1, 0, 0, 0, false, "Delete faces", "", "", ""},
    {"delete vertices", IDM_PERSP_DELMESHVTX, 1, 0, 0, 1, false, "Delete vertices", "", "", ""},
    {"delete unused", IDM_PERSP_DELUNUSED, 1, 0, 0, 0, false, "Delete unused verts.", "", "", ""},
    {"remove and repair", IDM_PERSP_REMOVE_REPAIR, 1, 0, 0, 1, false, "Remove and Repair", "", "", ""},
    {"triangulate without edit mesh", IDM_PERSP_TRIANGULATE, 0, 1, 0, 0, false, "", "Perspective window",
     "Must be an edit mesh active", ""},
    {"triangulate", IDM_PERSP_TRIANGULATE, 1, 0, 0, 0, false, "Triangulate mesh", "", "", ""},
    {"punch without edit mesh", IDM_PERSP_PUNCHIN, 0, 0, 1, 0, false, "", "Perspective window",
     "Must be an edit mesh active", ""},
    {"punch without trackers", IDM_PERSP_PUNCHIN, 1, 0, 0, 0, false, "", "Perspective window",
     "Must be one or more trackers selected", ""},
    {"punch", IDM_PERSP_PUNCHIN, 1, 0, 1, 0, false, "Punch trackers into mesh", "", "", ""},
    {"smooth normals on target", IDM_PERSP_SMOOTHNRM, 0, 1, 0, 0, false, "Create smooth normals", "", "", ""},
    {"smooth normals without mesh", IDM_PERSP_SMOOTHNRM, 0, 0, 0, 0, false, "", "", "", ""},
    {"clear normals", IDM_PERSP_CLEARNRM, 1, 0, 0, 0, false, "Clear Vertex Normals", "", "", ""},
    {"clear texture coords", IDM_PERSP_CLEARTXT, 0, 1, 0, 0, false, "Clear Texture Coords", "", "", ""},
    {"crop texture coords", IDM_PERSP_CROPTXT, 0, 1, 0, 0, false, "Crop Texture Coords", "", "", ""},
    {"assign texture coords", IDM_PERSP_ASNTEXC, 0, 1, 0, 0, false, "Assign Texture Coords", "", "", ""},
    {"rolling projection", IDM_PERSP_CAMOUFLAGE, 0, 1, 0, 0, false, "Rolling front project to mesh", "", "", ""},
    {"frozen projection", IDM_PERSP_FROZENCAMO, 0, 1, 0, 0, false, "Frozen front project to mesh", "", "", ""},
    {"texture from shot", IDM_PERSP_TEXFROMSHOT, 0, 1, 0, 0, false, "Texture Mesh from Shot", "", "", ""},
    {"texture greenscreen", IDM_PERSP_TEXFROMSHOTGRN, 0, 1, 0, 0, false, "Texture Mesh from Shot Greenscreened", "",
     "", ""},
    {"texture alpha", IDM_PERSP_TEXFROMSHOTALP, 0, 1, 0, 0, false, "Texture Mesh from Shot with Alpha", "", "", ""},
    {"remove projection", IDM_PERSP_REVEAL, 0, 1, 0, 0, false, "Remove front projection", "", "", ""},
    {"update links unlocked", IDM_PERSP_UPDATE_MESH_USING_LINKS, 1, 0, 0, 0, false, "", "Link update",
     "Perspective window must be locked to camera", ""},
    {"update links", IDM_PERSP_UPDATE_MESH_USING_LINKS, 1, 0, 0, 0, true, "Update vertices", "", "", ""},
    {"add links without edit mesh", IDM_PERSP_ADD_LINKS_SELECTED, 0, 1, 1, 0, false, "",
     "Add links to selected vertices/trackers", "Must have an edit mesh set", ""},
    {"add links vertices to one tracker", IDM_PERSP_ADD_LINKS_SELECTED, 1, 0, 1, 2, false,
     "Add Links between selected vertex/tracker", "", "", ""},
    {"add links vertices unlocked", IDM_PERSP_ADD_LINKS_SELECTED, 1, 0, 2, 2, false, "",
     "Add Link to selected vertices", "Perspective window must be locked to a camera", ""},
    {"add links vertices locked", IDM_PERSP_ADD_LINKS_SELECTED, 1, 0, 0, 2, true, "Add links to selected vertices",
     "", "", "", true},
    {"add links trackers unlocked", IDM_PERSP_ADD_LINKS_SELECTED, 1, 0, 2, 0, false, "",
     "Add Link to selected trackers", "Perspective window must be locked to a camera", ""},
    {"add links trackers locked", IDM_PERSP_ADD_LINKS_SELECTED, 1, 0, 2, 0, true, "Add links to selected trackers",
     "", "", "", true},
    {"add links nothing selected", IDM_PERSP_ADD_LINKS_SELECTED, 1, 0, 0, 0, false, "",
     "Add links to selected vertices/trackers",
     "There must be vertices selected on the edit mesh, or one or more trackers selected", ""},
    {"remove links nothing selected", IDM_PERSP_REMOVE_LINKS_SELECTED, 0, 0, 0, 0, false, "",
     "Remove links from selected vertices/trackers",
     "There must be vertices selected on the edit mesh, or one or more trackers selected", ""},
    {"remove links of trackers", IDM_PERSP_REMOVE_LINKS_SELECTED, 0, 0, 1, 0, false, "Delete links", "", "", ""},
    {"remove links of vertices", IDM_PERSP_REMOVE_LINKS_SELECTED, 1, 0, 0, 2, false, "Delete links", "", "", ""},
    {"remove all links", IDM_PERSP_REMOVE_ALL_LINKS_MESH, 0, 0, 0, 0, false, "Delete all links on mesh", "", "", ""},
    {"align without edit mesh", IDM_PERSP_ADD_LINK_ALIGN_MESH, 0, 0, 1, 0, false, "",
     "Align mesh by moving it, linking vertices to trackers", "Must have set an edit mesh", ""},
    {"align with two trackers", IDM_PERSP_ADD_LINK_ALIGN_MESH, 1, 0, 2, 1, false, "",
     "Align mesh by moving it, linking vertices to trackers", "Needs to be exactly one tracker selected", ""},
    {"null pin errors", IDM_PERSP_NULLPINERRS, 0, 1, 0, 0, false, "Null pinning errors", "", "", "", true},
    {"null pin errors without mesh", IDM_PERSP_NULLPINERRS, 0, 0, 0, 0, false, "", "", "", ""},
    {"clear pins", IDM_PERSP_CLRPINS, 1, 0, 0, 0, false, "Clear pins", "", "", ""},
    {"GeoH soften", IDM_PERSP_JEOSOFTEN, 0, 0, 0, 0, false, "", "", "", "GeoH Soften"},
    {"delete last stroke of none", IDM_PERSP_DELLASTSTROKE, 0, 1, 0, 0, false, "", "", "", ""},
    {"delete strokes without one mesh", IDM_PERSP_DELALLSTROKE, 0, 0, 0, 0, false, "", "", "", ""},
    {"texture panel", IDM_PERSP_TEXPAN, 0, 0, 0, 0, false, "", "", "", "Open Texture Panel"},
};

// Each row runs against its own scene, recorders and view, so no row sees the undo list, selection
// or messages of an earlier one. From the fixture it needs only the mesh forms that SetUp
// installs.
TEST_F(PerspMeshCmdTest, CommandTable) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    TrkScene s;
    SceneDoc& d = s.doc;
    // These recorders take over from the fixture's for one pass of the loop, and their destructors
    // put the fixture's back. Because locals are destroyed in reverse order, the view goes before
    // the document it points to.
    RecordingUi rui;
    RecordingCmd rcmd;
    Perspect v(nullptr, &d, PERSPECT_PARAM_BASE, nullptr);
    // A square of two faces, face 0 selected, vertices 0 and 1 linked; solved
    // trackers on its plane under the camera.
    int32_t m = -1;
    std::vector<int32_t> trk;
    for (int i = 0; i < 3; ++i) {
      const int32_t t = s.AddTracker(s.camera);
      // The trackers lie at x = 0.2, 0.5 and 0.8 with y = 0.4, all inside the unit square. The
      // faces meet along the diagonal from vertex 0 to vertex 2, so tracker 0 falls in face 1 and
      // the other two in face 0.
      s.Fill([&] { Trk(d).SetTrkSolved(t, Vector(0.2 + 0.3 * i, 0.4, 0), 1); });
      trk.push_back(t);
    }
    s.Fill([&] {
      m = zv::NewMesh(d);
      const Vector p[4] = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)};
      for (int32_t i = 0; i < 4; ++i) zv::SetMeshVtx(d, m, i, p[i]);
      MeshFace f0, f1;
      f0.v[0] = 0, f0.v[1] = 1, f0.v[2] = 2;
      f1.v[0] = 0, f1.v[1] = 2, f1.v[2] = 3;
      zv::SetMeshFace(d, m, 0, f0);
      zv::SetMeshFace(d, m, 1, f1);
      zv::SelectMeshFace(d, m, 0, true);
      zv::UpdateVtxs(d, m);
      // Existing links give the removal rows something to delete: the tracker row selects tracker
      // 0, and the vertex row selects vertices 1 and 2, of which vertex 1 is linked.
      zv::SetMeshVLink(d, m, 0, trk[0]);
      zv::SetMeshVLink(d, m, 1, trk[1]);
      // Normals and texture coordinates are filled in so that the rows which clear or crop them
      // have data to change. With nothing to change, no step would be recorded and the label check
      // would fail.
      for (int32_t i = 0; i < 4; ++i) {
        zv::SetMeshNormal(d, m, i, Vector(0, 0, 1));
        zv::SetMeshTexCo(d, m, i, Point(0.2 + 0.1 * i, 0.3 + 0.05 * i));
      }
      // One pin on vertex 0, for the row that clears pins.
      zv::SetMeshPin(d, m, 0, Vector(0, 0, 0), Point(0.1, 0.2));
      for (int i = 0; i < r.verts; ++i) zv::SelectMeshVtx(d, m, i + 1, true);
      // The value comes first and the address after it. Without this write the scene has no edit
      // mesh, which is the state the "without edit mesh" rows rely on.
      if (r.edit) d.SetInt(m, A_SCENE, SCENE_MEDIT);
      // The selected mesh and the edit mesh are separate states. A row may set either, both or
      // neither, which shows which of the two a command works on.
      if (r.target) zv::SelectMesh(d, m, true);
      for (int i = 0; i < r.trackers; ++i) Trk(d).SetTrkSelected(trk[i], true);
    });
    // Places the camera over the middle of the square, five units above its plane, so the commands
    // that need a camera view have the mesh in front of it.
    s.SetPose(s.camera, 0, Vector(0.5, 0.5, 5), Vector(0, 0, 0));
    if (r.locked) v.SetLock(s.camera);
    // The snapshot follows the pose and the lock, so any difference found later comes from the
    // command alone.
    const std::string before = s.Bytes();
    v.Command(r.id, 0);
    Str label;
    // GetUndoText returns false when there is no step at index 0. That becomes an empty string,
    // the same value a row uses for "no label".
    const std::string got = d.GetUndoText(label, 0) ? std::string(label.Text()) : std::string();
    // Only rows marked maybe may end without their step, and then the scene must be untouched. If
    // such a row did record a step, its label is still checked in the other branch.
    if (r.maybe && got.empty())
      EXPECT_EQ(s.Bytes(), before);
    else
      EXPECT_EQ(got, r.label);
    if (*r.title) {
      // An ASSERT, because the next two lines index the first box and must not run on an empty
      // list.
      ASSERT_EQ(rui.boxes.size(), 1u);
      EXPECT_EQ(rui.boxes[0].title, r.title);
      EXPECT_EQ(rui.boxes[0].text, r.text);
    } else {
      // The streamed text is evaluated only when the check fails, that is when at least one box
      // exists, so reading element 0 is valid there.
      EXPECT_TRUE(rui.boxes.empty()) << rui.boxes[0].text;
    }
    EXPECT_EQ(rcmd.unavailable, r.unavailable);
    // No step: the scene is as it was (an abandoned or empty group records nothing).
    if (!*r.label || got.empty()) EXPECT_EQ(s.Bytes(), before);
  }
}

// The command works as a toggle on the current item: the first call makes the selected mesh the
// edit mesh, and the second finds it already set and clears it.
TEST_F(PerspMeshCmdTest, SetAsEditMeshTogglesAndTexturesFollowTheViewObject) {
  const int32_t m = Mesh({Vector(0, 0, 0)}, {});
  scene.Fill([&] { zv::SelectMesh(doc, m, true); });
  view->Command(IDM_PERSP_SETEDITMESH, 0);
  EXPECT_EQ(Edit(), m);
  view->Command(IDM_PERSP_SETEDITMESH, 0);
  EXPECT_EQ(Edit(), -1);
  // A tracker as current item clears it too.
  SetEdit(m);
  const int32_t t = Tracker(scene.camera, Vector(1, 1, 1));
  // The mesh has to be deselected as well, so that the tracker is the current item when the
  // command runs.
  scene.Fill([&] { zv::SelectMesh(doc, m, false); });
  Select(t);
  view->Command(IDM_PERSP_SETEDITMESH, 0);
  EXPECT_EQ(Edit(), -1);
  // Frozen projection on a free view: the active object and the current frame.
  scene.Fill([&] {
    // Undoes the tracker selection above, so the mesh is the current item again for the projection
    // commands. Frame 7 differs from the default, which shows that the stored frame is read from
    // the document.
    Trk(doc).SetTrkSelected(t, false);
    zv::SelectMesh(doc, m, true);
    doc.currentFrame = 7;
  });
  view->Command(IDM_PERSP_FROZENCAMO, 0);
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_TXOBJ), scene.camera);
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_TXFRM), 7);
  view->Command(IDM_PERSP_TEXFROMSHOTGRN, 0);
  // The greenscreen command writes the same field that held frame 7 a moment ago, so its value
  // replaces the frozen frame.
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_TXFRM), -3);
  view->Command(IDM_PERSP_REVEAL, 0);
  // Removing the projection resets both the object and the frame, so nothing is left over from the
  // commands before it.
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_TXOBJ), -1);
  EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_TXFRM), -1);
}

// The same vertex carries one link for each of two shots. A view locked to the camera removes only
// the link of that camera's shot; a free view removes the links of all shots.
TEST_F(PerspMeshCmdTest, RemoveLinksOfSelectedVerticesOnTheLockedShotOnly) {
  // Vertex 0 linked on the camera's shot and on a second shot.
  const int32_t m = Mesh({Vector(0, 0, 0), Vector(1, 0, 0)}, {});
  const int32_t a = Tracker(scene.camera, Vector(0, 0, 0));
  scene.Fill([&] {
    // A second shot.
    doc.CopyNodesFrom(1, doc, A_SHOT, 1, -1, A_SHOT, scene.shot, -1);
    // Gives the copied shot an identifier of its own, so the two shots do not share one.
    doc.SetLongId(NewRuid(), A_SHOT, 1, SHOT_RUID);
    zv::SetMeshVLink(doc, m, 0, a);
    // This link is written directly because SetMeshVLink takes no shot argument. The values are
    // shot, vertex and tracker.
    VertexTrackerLink other{scene.shot + 1, 0, a};
    // The count before the write is the first free index. One link exists already, so this one
    // goes to index 1.
    const int32_t n = zv::NVLinks(doc, m);
    doc.SetValue(DT_VTXTRKLINK, &other, 12, A_MESH, m, MESH_TRACKER_LINK, n);
    zv::SelectMeshVtx(doc, m, 0, true);
  });
  SetEdit(m);
  ASSERT_EQ(zv::NVLinks(doc, m), 2);
  view->SetLock(scene.camera);
  view->Command(IDM_PERSP_REMOVE_LINKS_SELECTED, 0);
  ASSERT_EQ(zv::NVLinks(doc, m), 1);
  // Checks which link survived and not only how many: it has to be the one of the second shot.
  EXPECT_EQ(zv::GetVLink(doc, m, 0).sh, scene.shot + 1);
  // Unlocks the view. Vertex 0 is still selected, so the same command now reaches the remaining
  // link.
  view->SetLock(-1);
  view->Command(IDM_PERSP_REMOVE_LINKS_SELECTED, 0);
  EXPECT_EQ(zv::NVLinks(doc, m), 0);
}

// Trackers a and b are linked on the first shot and c on the second. A triple link on the second
// shot also ties b to vertices 0, 1 and 2, so b can be reached in two ways.
TEST_F(PerspMeshCmdTest, CollectLinkedTrackersFiltersByShotAndSelectedVertices) {
  const int32_t m = Mesh({Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)}, {});
  const int32_t a = Tracker(scene.camera, Vector()), b = Tracker(scene.camera, Vector());
  const int32_t c = Tracker(scene.camera, Vector());
  scene.Fill([&] {
    const VertexTrackerLink ls[3] = {{scene.shot, 0, a}, {scene.shot, 1, b}, {scene.shot + 1, 2, c}};
    for (int32_t i = 0; i < 3; ++i) doc.SetValue(DT_VTXTRKLINK, &ls[i], 12, A_MESH, m, MESH_TRACKER_LINK, i);
    TripleLink k{};
    k.tk = b, k.sh = scene.shot + 1, k.v[0] = 0, k.v[1] = 1, k.v[2] = 2;
    zv::AddTripleLink(doc, m, k);
  });
  UiState(doc).flash_list.clear();
  view->CollectLinkedTrackers(m, -1);
  // Tracker b is found through its vertex link and again through the triple link, yet it is listed
  // once.
  EXPECT_EQ(UiState(doc).flash_list, (std::vector<int32_t>{a, b, c}));
  UiState(doc).flash_list.clear();
  view->CollectLinkedTrackers(m, scene.shot);
  // With a shot given, c drops out and so does the triple link. Tracker b stays because of its own
  // vertex link on that shot.
  EXPECT_EQ(UiState(doc).flash_list, (std::vector<int32_t>{a, b}));
  // The edit mesh with vertex 2 selected: its link and the triple link using it.
  scene.Fill([&] { zv::SelectMeshVtx(doc, m, 2, true); });
  SetEdit(m);
  UiState(doc).flash_list.clear();
  view->CollectLinkedTrackers(m, -1);
  // Only vertex 2 is selected. Its direct link gives c first, then the triple link gives b, which
  // is in the result because one of its three vertices is selected. Tracker a has no link to
  // vertex 2.
  EXPECT_EQ(UiState(doc).flash_list, (std::vector<int32_t>{c, b}));
  // The command on a free view: the edit mesh's every shot.
  view->Command(IDM_PERSP_SHOW_TRACKERS_LINKS, 0);
  EXPECT_EQ(UiState(doc).flash_list, (std::vector<int32_t>{c, b}));
  // Collecting trackers changes interface state only and must leave no undo step.
  EXPECT_EQ(Steps(), 0);
}

// The notification code decides the mode: a double click turns stroke editing on, a left click
// leaves it as it is and a right click turns it off. The two opacity buttons also set the density
// to -1 or 1.
TEST_F(PerspMeshCmdTest, PaintButtonsAndDensity) {
  // strokeEditing and paintDensity live outside the fixture and keep their values between tests,
  // so the starting value is set explicitly.
  strokeEditing = 0;
  view->Command(IDM_PERSP_PAINTDENS, PCODE_DOUBLE);
  EXPECT_EQ(strokeEditing, 1);
  view->Command(IDM_PERSP_PAINTSIZ, PCODE_LEFT);
  EXPECT_EQ(strokeEditing, 1);
  view->Command(IDM_PERSP_PAINTSHARP, PCODE_RIGHT);
  EXPECT_EQ(strokeEditing, 0);
  view->Command(IDM_PERSP_TRANSP, PCODE_LEFT);
  EXPECT_EQ(paintDensity, -1.0);
  // Switched on again by hand, since otherwise the right click below would have nothing to turn
  // off.
  strokeEditing = 1;
  view->Command(IDM_PERSP_OPAQUE, PCODE_RIGHT);  // right click: new strokes
  EXPECT_EQ(strokeEditing, 0);
  EXPECT_EQ(paintDensity, 1.0);
}

// ---- the edit-vertex pick ----
class EditVertexPickTest : public Fixture {
 protected:
  // The view camera at (0, -100, 10) looking along +Y; the screen centre.
  Point Centre() const { return Point(view->width / 2.0 - 0.5, view->height / 2.0 - 0.5); }
};

// Three vertices on the optical axis fall on the same screen point, so depth alone decides between
// them. Vertex 0 is 50 units ahead and wins over vertex 1 at 80; vertex 2 lies behind the camera.
TEST_F(EditVertexPickTest, RadiusBehindTheCameraAndNearestWins) {
  // On the optical axis: 50 and 80 in front, 30 behind.
  const int32_t m = Mesh({Vector(0, -50, 10), Vector(0, -20, 10), Vector(0, -130, 10)}, {});
  SetEdit(m);
  // For the 640 by 480 view set up by the fixture this is (319.5, 239.5).
  const Point c = Centre();
  // The pick radius is 0.7 times the vertex size, here 3.5 pixels. The comparison is strict: a
  // click 3.5 pixels away misses, while one a billionth part closer hits.
  const double r = 0.7 * 5;  // big vertex size 0 counts as 5
  EXPECT_EQ(view->PickEditVertex(0, c), 0);
  EXPECT_EQ(view->PickEditVertex(0, Point(c.x + r, c.y)), -1);  // exactly at the radius
  EXPECT_EQ(view->PickEditVertex(0, Point(c.x, c.y - r * (1 - 1e-9))), 0);
  // Size 10 gives a radius of 7, so 6.9 pixels hits and 7 misses.
  scene.Fill([&] { doc.SetDouble(10, A_SCENE, SCENE_BIGVTXSIZ); });
  EXPECT_EQ(view->PickEditVertex(0, Point(c.x + 6.9, c.y)), 0);
  EXPECT_EQ(view->PickEditVertex(0, Point(c.x + 7, c.y)), -1);
  // Behind the camera never, even alone.
  const int32_t behind = Mesh({Vector(0, -130, 10)}, {});
  SetEdit(behind);
  EXPECT_EQ(view->PickEditVertex(0, c), -1);
  // No edit mesh.
  SetEdit(-1);
  EXPECT_EQ(view->PickEditVertex(0, c), -1);
}

// The mesh's back-face setting and the winding of one face decide whether vertex 0, 40 units
// ahead, can be picked. If not, vertex 3 at 60 units on the same axis is the answer; it belongs to
// no face, so no winding can hide it.
TEST_F(EditVertexPickTest, HiddenBackFacesSkipTheirVertices) {
  // Vertex 0 on the axis nearer, on a face turned away; vertex 3 farther, free.
  const Vector p0(0, -60, 10);
  const std::vector<Vector> v = {p0, Vector(1, -60, 10), Vector(0, -60, 11), Vector(0, -40, 10)};
  MeshFace f;
  // (B - A) x (C - A) = (1,0,0) x (0,0,1) = (0,-1,0): toward the camera.
  f.v[0] = 0, f.v[1] = 1, f.v[2] = 2;
  const int32_t m = Mesh(v, {f});
  SetEdit(m);
  // Back faces must be switched off explicitly, because the hiding rule applies only when this
  // setting is 0.
  scene.Fill([&] { doc.SetInt(0, A_MESH, m, MESH_BACKF); });
  EXPECT_EQ(view->PickEditVertex(0, Centre()), 0);
  // Reversed winding: away from the camera, so the free vertex behind it wins.
  f.v[1] = 2, f.v[2] = 1;
  // Rewrites face 0 in place. With B and C swapped the normal becomes (0,0,1) x (1,0,0) = (0,1,0),
  // which points the same way as the view.
  scene.Fill([&] { zv::SetMeshFace(doc, m, 0, f); });
  EXPECT_EQ(view->PickEditVertex(0, Centre()), 3);
  // Back faces shown: the nearer one again.
  scene.Fill([&] { doc.SetInt(1, A_MESH, m, MESH_BACKF); });
  // The winding is still reversed here; the setting alone brings vertex 0 back.
  EXPECT_EQ(view->PickEditVertex(0, Centre()), 0);
}

}  // namespace
