/*
 * Checks how meshes are held as rows of a scene document: creation, completion of short rows,
 * cloning, deletion, locking, selection, colour and damaged slots. Each test builds its own
 * MeshScene, edits the document inside s.Fill, then reads the result back through the mesh getters
 * or straight from the row by attribute number. The raw reads pin down the stored layout, which
 * the getters alone would hide. A mesh number is a position in the table, so a deletion shifts the
 * meshes above it, and the edit mesh and the selection have to follow.
 */
#include "mesh/meshaxs.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/geohobj.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"

namespace {

using namespace meshtest;
using namespace zv;

std::string Name(const SceneDoc& doc, int32_t m) {
  Str s;
  doc.GetString(s, A_MESH, m, MESH_NAME);
  return s.Text();
}

// Pins the stored type, element size and default of a new row. A change to the attribute table
// that moves or retypes a slot shows up here with the attribute's number, which is streamed into
// the failure text.
TEST(MeshRecord, NewMeshHasEveryAttributeOfTheFileFormat) {
  MeshScene s;
  for (int i = 0; i < 3; ++i) s.AddMesh({}, {});
  int32_t m = -1;
  s.Fill([&] { m = NewMesh(s.doc); });
  // Three meshes take the numbers 0 to 2, so the new one is appended as 3.
  EXPECT_EQ(m, 3);
  // Datum type of every attribute, as scene files hold them (0: not stored).
  const int32_t types[MESH_ATTR_COUNT] = {
      DT_STR,  DT_INT,  DT_INT,  DT_VEC,     DT_INT,      DT_INT,  DT_INT,  DT_XFORM, DT_LIS,  DT_LIS,  // 0-9
      DT_VEC,  DT_VEC,  DT_STR,  DT_LIS,     DT_LIS,      DT_POINT, DT_POINT, DT_LIS, DT_LIS,  DT_LIS,  // 10-19
      DT_LIS,  DT_INT,  DT_INT,  DT_INT,     DT_STR,      DT_STR,  DT_DBL,  DT_STR,   DT_INT,  DT_INT,  // 20-29
      DT_INT,  DT_INT,  DT_INT,  DT_INT,     DT_INT,      DT_LIS,  DT_TEXTURE, DT_INT, DT_STR, DT_INT,  // 30-39
      DT_INT,  DT_NUL,  DT_VEC,  DT_TEXALPHA, DT_LIS,     DT_LIS,  DT_LIS,  DT_DBL,   DT_INT,  DT_VEC,  // 40-49
      DT_INT,  DT_LIS,  DT_NOD,  DT_LONGID,  DT_LIS,      DT_INT,  DT_LONGID, DT_INT, DT_INT,  DT_LIS,  // 50-59
      DT_LIS,  DT_INT,  DT_STR,  DT_INT,     DT_LIS,      DT_LIS,  DT_LIS,  DT_INT,   DT_INT,  DT_LIS,  // 60-69
      DT_LIS,  DT_LIS,  DT_LONGID, DT_DBL,   DT_STR,      DT_INT,  DT_TEXTURE, DT_INT,                  // 70-77
  };
  // The row must hold its full length from the start, including slots without a stored value,
  // since attributes are found by position.
  EXPECT_EQ(s.doc.GetCount(A_MESH, m), MESH_ATTR_COUNT);
  for (int32_t a = 0; a < MESH_ATTR_COUNT; ++a) EXPECT_EQ(s.doc.GetSafeType(A_MESH, m, a), types[a]) << a;
  // List element types.
  const struct {
    // len is the size of one element in bytes, not the number of elements.
    int32_t a, type, len;
  } lists[] = {{MESH_VTX, DT_VEC, 24},          {MESH_FACE, DT_FACE, 16},         {MESH_NORMAL, DT_VEC, 24},
               {MESH_TEXC, DT_POINT, 16},       {MESH_SELVTX, DT_INT, 4},         {MESH_TXTR_ENA, DT_ENAKEY, 4},
               {MESH_TRACKER_LINK, DT_VTXTRKLINK, 12}, {MESH_STROKEHDR, DT_STROKEHDR, 64}, {MESH_TRILINK, DT_TRIPLELINK, 32},
               {MESH_VTXCOLOR, DT_INT, 4},      {MESH_PINPOS, DT_VEC, 24},        {MESH_ILLUMR, DT_GENKEY, 32}};
  for (const auto& l : lists) {
    // The vertex and face lists are empty at this point, yet element 0 still has a type and a
    // length. Both therefore describe the list's declared element and not a stored one.
    EXPECT_EQ(s.doc.GetType(A_MESH, m, l.a, 0), l.type) << l.a;
    EXPECT_EQ(s.doc.GetLen(A_MESH, m, l.a, 0), l.len) << l.a;
  }
  EXPECT_EQ(Name(s.doc, m), "Unknown");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_COLOR), 0x00FF00FF);
  EXPECT_TRUE(IsMeshShown(s.doc, m));
  EXPECT_FALSE(IsMeshLocked(s.doc, m));
  EXPECT_EQ(GetMeshScale(s.doc, m), Vector(1, 1, 1));
  EXPECT_EQ(GetMeshTrans(s.doc, m), Transform());
  EXPECT_EQ(NMeshVtx(s.doc, m), 0);
  EXPECT_EQ(NMeshFace(s.doc, m), 0);
  // Unlike the geometry lists, this one starts with one entry. The ASSERT stops the test before
  // that entry is read if it is absent.
  ASSERT_EQ(s.doc.GetCount(A_MESH, m, MESH_TXTR_ENA), 1);
  int32_t key = 0;
  s.doc.GetValue(DT_ENAKEY, &key, 4, A_MESH, m, MESH_TXTR_ENA, 0);
  // Compared as unsigned because 0x80000000 does not fit in a positive int32_t.
  EXPECT_EQ(static_cast<uint32_t>(key), 0x80000000u);
  EXPECT_EQ(s.doc.GetDouble(A_MESH, m, MESH_SHADOWLEVEL), PrefDouble(PREF_shadowLevel));
  EXPECT_EQ(s.doc.GetDouble(A_MESH, m, MESH_TILTLIMIT), 0.1);
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_WANTALPHA), 2);
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_XRES), 1024);
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_PINFLAGS), 3);
  // The id must differ from that of the mesh created just before it; a constant default in the
  // table would make the two equal.
  EXPECT_NE(s.doc.GetLongId(A_MESH, m, MESH_RUID), s.doc.GetLongId(A_MESH, 2, MESH_RUID));
  // Defaults past the end of the lists.
  const MeshFace f = GetMeshFace(s.doc, m, 5);
  EXPECT_EQ(f.flg, 0);
  EXPECT_EQ(f.v[0], -1);
  EXPECT_EQ(GetMeshNormal(s.doc, m, 0), Vector(0, 0, 1));
  EXPECT_EQ(static_cast<uint32_t>(GetMeshVtxColor(s.doc, m, 0)), 0xFF000000u);
  TripleLink t;
  // The list has no element 0, so the value read is the default for its element type, with tk at
  // -1 and not 0, which would be a valid index.
  s.doc.GetValue(DT_TRIPLELINK, &t, 32, A_MESH, m, MESH_TRILINK, 0);
  EXPECT_EQ(t.tk, -1);
  EXPECT_EQ(Vector(GetMeshIllumColor(s.doc, m, 7)), Vector(1, 1, 1));
}

// Cuts a full row down to its first 27 attributes and lets CompleteMeshAttrs fill in the rest. The
// result must match a fresh row slot by slot, so that creation and completion cannot drift apart.
TEST(MeshRecord, OldRowsAreCompletedFromTheSameTable) {
  MeshScene s;
  int32_t m = -1;
  s.Fill([&] {
    m = NewMesh(s.doc);
    // A row written before the texture settings and later attributes.
    s.doc.DeleteItems(s.doc.GetCount(A_MESH, m) - 27, A_MESH, m, 27);
    // The range is given as first and last attribute, the last one included: were it left out, the
    // row would end one slot short and the count check below would fail.
    CompleteMeshAttrs(s.doc, m, 0, MESH_ATTR_COUNT - 1);
  });
  int32_t fresh = -1;
  s.Fill([&] { fresh = NewMesh(s.doc); });
  ASSERT_EQ(s.doc.GetCount(A_MESH, m), s.doc.GetCount(A_MESH, fresh));
  for (int32_t a = 0; a < MESH_ATTR_COUNT; ++a) {
    // Every mesh gets its own id, so this slot is bound to differ between the two rows.
    if (a == MESH_RUID) continue;
    // An ASSERT, because the byte comparison further down makes sense only when both slots have
    // the same type.
    ASSERT_EQ(s.doc.GetSafeType(A_MESH, m, a), s.doc.GetSafeType(A_MESH, fresh, a)) << a;
    // A list is compared by its number of elements; the other stored types are compared byte by
    // byte.
    if (s.doc.GetSafeType(A_MESH, m, a) == DT_LIS) {
      EXPECT_EQ(s.doc.GetCount(A_MESH, m, a), s.doc.GetCount(A_MESH, fresh, a)) << a;
    } else if (s.doc.GetSafeType(A_MESH, m, a) != DT_NOD && s.doc.GetSafeType(A_MESH, m, a) != DT_NUL) {
      const int32_t n = s.doc.GetLen(A_MESH, m, a);
      ASSERT_EQ(n, s.doc.GetLen(A_MESH, fresh, a)) << a;
      // A datum of length 0, such as an empty string, has no bytes to compare, so its address is
      // not asked for.
      if (n) EXPECT_EQ(std::memcmp(s.doc.GetDatumAddr(s.doc.GetType(A_MESH, m, a), n, A_MESH, m, a),
                                   s.doc.GetDatumAddr(s.doc.GetType(A_MESH, m, a), n, A_MESH, fresh, a), n),
                       0)
                << a;
    }
  }
}

// The cases spell out the naming rule. An underscore followed by digits or by nothing is cut from
// the source name, then the lowest free number from 1 up is added. "Box_12" gives base "Box", and
// as "Box_1" is free the clone takes that and not "Box_13". In "a_b" the tail is not a number, so
// the whole name is the base.
TEST(MeshRecord, CloneNames) {
  const struct {
    std::vector<const char*> existing;  // the source is the last
    const char* expected;
  } cases[] = {
      {{"Box_1", "Box_3"}, "Box_2"}, {{"a_b"}, "a_b_1"},  {{"Box_12"}, "Box_1"}, {{"Box_"}, "Box_1"},
      {{"Box"}, "Box_1"},            {{"123"}, "123_1"},  {{"Box_1", "Box_2", "Box_1"}, "Box_3"},
      {{"box_1", "Box_1"}, "Box_2"},  // compared with case
  };
  for (const auto& c : cases) {
    MeshScene s;
    for (const char* n : c.existing) s.AddMesh({}, {}, n);
    int32_t m = -1;
    // NMesh is read before the clone is added, so NMesh - 1 is the last name in the list. The
    // clone then lands at the old mesh count.
    s.Fill([&] { m = CloneMesh(s.doc, NMesh(s.doc) - 1); });
    EXPECT_EQ(m, static_cast<int32_t>(c.existing.size()));
    EXPECT_EQ(Name(s.doc, m), c.expected) << c.existing.back();
  }
}

// A locked mesh refuses a new parent, so a clone has to be attached to the parent before its lock
// takes effect. The complaint count at the end proves that no setter was refused on the way.
TEST(MeshRecord, CloneOfALockedParentedMeshIsLockedAndListed) {
  MeshScene s;
  const int32_t o = s.AddMoving();
  const int32_t m = s.AddMesh({Vector(1, 2, 3)}, {});
  s.Fill([&] {
    // The parent is set before the lock; in the other order SetMeshParent would return false.
    SetMeshParent(s.doc, m, o);
    SetMeshLocked(s.doc, m, true);
  });
  int32_t c = -1;
  s.Fill([&] { c = CloneMesh(s.doc, m); });
  EXPECT_TRUE(IsMeshLocked(s.doc, c));
  EXPECT_EQ(GetMeshParent(s.doc, c), o);
  EXPECT_EQ(GetMeshVtx(s.doc, c, 0), Vector(1, 2, 3));
  const int64_t a = s.doc.GetLongId(A_MESH, m, MESH_RUID), b = s.doc.GetLongId(A_MESH, c, MESH_RUID);
  EXPECT_NE(a, b);
  ASSERT_EQ(s.doc.GetCount(A_OBJECT, o, OBJ_MESHES), 2);
  // The parent lists its meshes by id in ascending order. min and max keep the check independent
  // of which mesh received the smaller id.
  EXPECT_EQ(s.doc.GetLongId(A_OBJECT, o, OBJ_MESHES, 0), std::min(a, b));
  EXPECT_EQ(s.doc.GetLongId(A_OBJECT, o, OBJ_MESHES, 1), std::max(a, b));
  EXPECT_EQ(s.hooks.complaints, 0);
}

// Each of the five placement setters must return false, report one complaint and leave the scene
// bytes as they were. A setter that wrote first and checked the lock afterwards would fail the
// byte comparison.
TEST(MeshRecord, LockedMeshRefusesPlacementChanges) {
  MeshScene s;
  const int32_t o = s.AddMoving(), o2 = s.AddMoving();
  const int32_t m = s.AddMesh({}, {});
  s.Fill([&] {
    SetMeshParent(s.doc, m, o);
    SetMeshLocked(s.doc, m, true);
  });
  // Taken after the lock is set, so that the lock itself does not count as a difference.
  const std::string before = s.Bytes();
  const Transform t = MakeXf(Vector(0.1, 0.2, 0.3), Vector(1, 2, 3));
  s.Fill([&] {
    EXPECT_FALSE(SetMeshParent(s.doc, m, o2));
    EXPECT_FALSE(SetMeshScale(s.doc, m, Vector(2, 2, 2)));
    EXPECT_FALSE(SetMeshTrans(s.doc, m, t));
    EXPECT_FALSE(SetMeshWTrans(s.doc, m, 0, t));
    EXPECT_FALSE(SetMeshTransKeepShape(s.doc, m, 0, t));
  });
  EXPECT_EQ(s.hooks.complaints, 5);
  EXPECT_TRUE(s.Bytes() == before);
  // Deleting clears the lock first and takes the mesh out of its parent's list.
  s.Fill([&] { DeleteMesh(s.doc, m); });
  EXPECT_EQ(NMesh(s.doc), 0);
  EXPECT_EQ(s.doc.GetCount(A_OBJECT, o, OBJ_MESHES), 0);
}

// For a deleted mesh d, a stored number below d stays, one above d drops by 1, and d itself
// becomes -1 for the edit mesh or leaves the selection. Deleting 2 with edit mesh 5 and selection
// {2, 5} gives edit mesh 4 and selection {4}. An edit mesh of -1 stays -1.
TEST(MeshRecord, DeletionRenumbersTheEditMeshAndTheSelection) {
  const struct {
    int32_t del, medit;
    std::vector<int32_t> sel;
    int32_t meditAfter;
    std::vector<int32_t> selAfter;
  } cases[] = {
      {2, 5, {2, 5}, 4, {4}}, {5, 5, {5}, -1, {}},     {0, 3, {1, 2, 3}, 2, {0, 1, 2}},
      {5, 1, {0, 1}, 1, {0, 1}}, {3, -1, {}, -1, {}},
  };
  for (const auto& c : cases) {
    MeshScene s;
    for (int i = 0; i < 6; ++i) s.AddMesh({}, {});
    s.Fill([&] {
      s.doc.SetInt(c.medit, A_SCENE, SCENE_MEDIT);
      for (int32_t m : c.sel) SelectMesh(s.doc, m, true);
    });
    s.Fill([&] { DeleteMesh(s.doc, c.del); });
    EXPECT_EQ(NMesh(s.doc), 5);
    EXPECT_EQ(s.doc.GetInt(A_SCENE, SCENE_MEDIT), c.meditAfter) << c.del;
    std::vector<int32_t> sel;
    for (int32_t i = 0; i < NMeshSelected(s.doc); ++i) sel.push_back(NthSelectedMesh(s.doc, i));
    EXPECT_EQ(sel, c.selAfter) << c.del;
  }
}

// With 1, 3 and 4 selected, deleting 1 first would move "d" and "e" to 2 and 3, and the remembered
// numbers would hit the wrong rows. Going 4, 3, 1 keeps the numbers still to be deleted valid, and
// "a" and "c" are left.
TEST(MeshRecord, DeleteSelectedMeshesFromTheHighest) {
  MeshScene s;
  for (const char* n : {"a", "b", "c", "d", "e"}) s.AddMesh({}, {}, n);
  s.Fill([&] {
    for (int32_t m : {1, 3, 4}) SelectMesh(s.doc, m, true);
    DeleteSelectedMeshes(s.doc);
  });
  ASSERT_EQ(NMesh(s.doc), 2);
  EXPECT_EQ(Name(s.doc, 0), "a");
  EXPECT_EQ(Name(s.doc, 1), "c");
  EXPECT_EQ(NMeshSelected(s.doc), 0);
}

// An illumination colour replaces the mesh's own colour while it exists. Red sits in the lowest
// byte: (1.0, 0.5, -0.3) becomes FF, 80 and 00, which reads 0x000080FF as a whole.
TEST(MeshRecord, ColourOfAnIlluminatedMesh) {
  const struct {
    Vector illum;
    uint32_t rgb;
  } cases[] = {
      {Vector(1.0, 0.5, -0.3), 0x000080FFu},  // 127.5 rounds to even, negative is 0
      {Vector(2.0, 1.5, 0.25), 0x0040FFFFu},  // above 1 is full intensity; 63.75 -> 64
      {Vector(0.0, 0.0, 1.0), 0x00FF0000u},
  };
  for (const auto& c : cases) {
    MeshScene s;
    const int32_t m = s.AddMesh({}, {});
    EXPECT_EQ(static_cast<uint32_t>(GetMeshColorRGB(s.doc, m, 3)), 0x00FF00FFu);
    s.Fill([&] { SetMeshIllumColorKey(s.doc, m, 3, c.illum); });
    EXPECT_TRUE(IsMeshIlluminated(s.doc, m));
    EXPECT_EQ(static_cast<uint32_t>(GetMeshColorRGB(s.doc, m, 3)), c.rgb);
    // Clearing must bring back the mesh's own colour, which shows that setting the key did not
    // overwrite it.
    s.Fill([&] { ClearIllumination(s.doc, m); });
    EXPECT_FALSE(IsMeshIlluminated(s.doc, m));
    EXPECT_EQ(static_cast<uint32_t>(GetMeshColorRGB(s.doc, m, 3)), 0x00FF00FFu);
  }
}

// Original numbers count as present only when the list has one entry per vertex. The reported
// total is the highest number plus one, not the length of the list: 4, 9 and 1 give 10.
TEST(MeshRecord, OriginalNumbersAndWorldVertices) {
  MeshScene s;
  const int32_t m = s.AddMesh({Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9)}, {});
  s.Fill([&] {
    SetOriginalVertex(s.doc, m, 0, 4);
    SetOriginalVertex(s.doc, m, 1, 9);
  });
  EXPECT_FALSE(HasOriginalVertexNumbers(s.doc, m));  // one fewer than the vertices
  EXPECT_EQ(NOriginalVertex(s.doc, m), 0);
  s.Fill([&] { SetOriginalVertex(s.doc, m, 2, 1); });
  EXPECT_TRUE(HasOriginalVertexNumbers(s.doc, m));
  EXPECT_EQ(NOriginalVertex(s.doc, m), 10);
  s.Fill([&] {
    // With three entries of -1 the list is complete, so it counts as present, while the highest
    // number plus one comes to 0.
    for (int32_t v = 0; v < 3; ++v) SetOriginalNormal(s.doc, m, v, -1);
  });
  EXPECT_TRUE(HasOriginalNormalNumbers(s.doc, m));
  EXPECT_EQ(NOriginalNormal(s.doc, m), 0);
  // A zero scale component stores 0.
  s.Fill([&] {
    // The zero in y is the point of this setup: mapping a world point back divides by the scale,
    // and that component cannot be divided.
    SetMeshScale(s.doc, m, Vector(2, 0, 1));
    SetMeshTrans(s.doc, m, MakeXf(Vector(0.3, -0.2, 0.1), Vector(5, 6, 7)));
    SetMeshVtxWorld(s.doc, m, 1, Vector(1, 1, 1), 0);
  });
  const Vector w = GetMeshVtxWorld(s.doc, m, 1, 0);
  const Vector v = GetMeshVtx(s.doc, m, 1);
  EXPECT_EQ(v.y, 0.0);
  // What is stored is the world point mapped back, x and z divided by the scale.
  const Vector q = Vector(1, 1, 1) * Transform::Inverse(GetMeshWTrans(s.doc, m, 0));
  // Scale is applied before the transform on the way out, so on the way back the inverse transform
  // comes first and the division second.
  EXPECT_NEAR(v.x, q.x / 2, 1e-12);
  EXPECT_NEAR(v.z, q.z, 1e-12);
  // w is compared with the stored vertex mapped forwards, not with the (1, 1, 1) that was written,
  // because the y part was given up when 0 was stored.
  EXPECT_NEAR((CompMul(v, Vector(2, 0, 1)) * GetMeshWTrans(s.doc, m, 0) - w).Length(), 0, 1e-12);
}

// Runs vertex and face selection through repeats, unordered input, a deletion and a clear.
// Selected numbers live in a list while MESH_VTXFLG holds one flag per vertex, and the two have to
// stay in step.
TEST(MeshRecord, VertexAndFaceSelection) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Box(v, f);
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] {
    SelectMeshVtx(s.doc, m, 7, true);
    SelectMeshVtx(s.doc, m, 7, true);
  });
  EXPECT_EQ(NMeshSelectedVtx(s.doc, m), 1);
  EXPECT_EQ(NthSelectedVtx(s.doc, m, 0), 7);
  // Asking past the end of the selection gives -1.
  EXPECT_EQ(NthSelectedVtx(s.doc, m, 1), -1);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_VTXFLG), 8);
  s.Fill([&] {
    // Selected out of order on purpose: the list must read back ascending. Vertex 2 was never
    // selected, so deselecting it has to change nothing.
    for (int32_t x : {3, 1, 5, 0}) SelectMeshVtx(s.doc, m, x, true);
    SelectMeshVtx(s.doc, m, 0, false);
    SelectMeshVtx(s.doc, m, 2, false);
  });
  std::vector<int32_t> sel;
  for (int32_t i = 0; i < NMeshSelectedVtx(s.doc, m); ++i) sel.push_back(NthSelectedVtx(s.doc, m, i));
  EXPECT_EQ(sel, (std::vector<int32_t>{1, 3, 5, 7}));
  // Runs on to 9 although the box has vertices 0 to 7, so numbers past the end must read as not
  // selected.
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(IsMeshVtxSelected(s.doc, m, x), x == 1 || x == 3 || x == 5 || x == 7) << x;
  // Faces of the +x side (vertices 1, 3, 5, 7) are 10 and 11.
  int32_t n = 0;
  s.Fill([&] { n = SelectFacesFromVertices(s.doc, m); });
  // A face is taken only when all its corners are selected. Faces of the neighbouring sides that
  // share just an edge with +x stay out.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(NthSelectedFace(s.doc, m, 0), 10);
  EXPECT_EQ(NthSelectedFace(s.doc, m, 1), 11);
  s.Fill([&] { DeleteMeshFace(s.doc, m, 4); });
  EXPECT_EQ(NMeshFace(s.doc, m), 11);
  // Removing face 4 shifts later faces down by one, so the selected faces 10 and 11 become 9 and
  // 10.
  EXPECT_EQ(NthSelectedFace(s.doc, m, 0), 9);
  EXPECT_EQ(NthSelectedFace(s.doc, m, 1), 10);
  s.Fill([&] { ClearVtxSelect(s.doc, m); });
  EXPECT_EQ(NMeshSelectedVtx(s.doc, m), 0);
  // Clearing sets the flags to 0 but keeps the list at its length.
  ASSERT_EQ(s.doc.GetCount(A_MESH, m, MESH_VTXFLG), 8);
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_VTXFLG, x), 0);
}

// Clearing takes everything indexed by vertex or face, including the face selection, which would
// otherwise still name face 3 of an empty mesh. Name and tilt limit belong to the mesh itself and
// stay.
TEST(MeshRecord, ClearGeometryKeepsSettings) {
  MeshScene s;
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  Box(v, f);
  const int32_t m = s.AddMesh(v, f, "Keep");
  s.Fill([&] {
    SetMeshNormal(s.doc, m, 0, Vector(1, 0, 0));
    SetMeshTexCo(s.doc, m, 0, Point(0.5, 0.5));
    SelectMeshFace(s.doc, m, 3, true);
    SetMeshTiltLimit(s.doc, m, 0.4);
    ClearMeshGeometry(s.doc, m);
  });
  EXPECT_EQ(NMeshVtx(s.doc, m), 0);
  EXPECT_EQ(NMeshFace(s.doc, m), 0);
  EXPECT_EQ(NMeshSelectedFace(s.doc, m), 0);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_NORMAL), 0);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_TEXC), 0);
  EXPECT_EQ(Name(s.doc, m), "Keep");
  EXPECT_EQ(s.doc.GetDouble(A_MESH, m, MESH_TILTLIMIT), 0.4);
}

TEST(MeshRecord, DeformedByVertexCacheOrHierarchy) {
  MeshScene s;
  const int32_t o = s.AddMoving(), joint = s.AddMoving();
  const int32_t m = s.AddMesh({}, {});
  EXPECT_FALSE(IsMeshDeformed(s.doc, m));
  s.Fill([&] { s.doc.SetString("/c/flag.pc2", A_MESH, m, MESH_VCFILE); });
  EXPECT_TRUE(IsMeshDeformed(s.doc, m));
  s.Fill([&] {
    // The path is emptied first, so that from here on only the hierarchy can make the mesh count
    // as deformed.
    s.doc.SetString("", A_MESH, m, MESH_VCFILE);
    SetMeshParent(s.doc, m, o);
  });
  EXPECT_FALSE(IsMeshDeformed(s.doc, m));
  // A parent alone is not enough, as the check above shows; the parent must itself have a child in
  // the hierarchy.
  s.Fill([&] { SetGeoHParent(s.doc, joint, o); });
  ASSERT_GT(s.doc.GetCount(A_OBJECT, o, OBJ_CHILDREN), 0);
  EXPECT_TRUE(IsMeshGeoHSkinned(s.doc, m));
  EXPECT_TRUE(IsMeshDeformed(s.doc, m));
}

TEST(MeshRecord, FileInfo) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  // No date is passed in, yet a full one is read back below. Its clock values depend on the
  // machine and its time zone, so only the layout is checked: 19 characters of local time, " (",
  // 19 of GMT and "GMT)".
  s.Fill([&] { SetMeshFileInfo(s.doc, m, "/x/rock.obj", nullptr); });
  std::string path, date;
  GetMeshFileInfo(s.doc, m, path, date);
  EXPECT_EQ(path, "/x/rock.obj");
  // 2023-10-18T11:21:38 (2023-10-18T10:21:38GMT)
  ASSERT_EQ(date.size(), 19u + 2 + 19 + 4);
  EXPECT_EQ(date[10], 'T');
  EXPECT_EQ(date.substr(19, 2), " (");
  EXPECT_EQ(date.substr(date.size() - 4), "GMT)");
}

}  // namespace

namespace {

// A mesh whose parent, show switch or lock is damaged (emptied, another type,
// a datum of a damaged length) reads 0 there, as the read that failed its
// check gave: no parent object 0, hidden, not locked; no internal error is
// reported. A sound slot reads its value.
TEST(MeshRecord, DamagedSlotsReadZeroWithoutAnInternalError) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  const double half = 0.5;
  // Holds 3 and not 0, so a getter that used the damaged datum anyway would not return the
  // expected 0.
  const int32_t pair[2] = {3, 3};
  const int32_t attrs[] = {MESH_PARENT, MESH_SHOW, MESH_LOCK};
  for (const int32_t a : attrs) {
    for (int damage = 0; damage < 3; ++damage) {
      SCOPED_TRACE("attribute " + std::to_string(a) + " damage " + std::to_string(damage));
      s.Fill([&] {
        // PutNode replaces the slot directly, without the mesh setters, which is how a slot can
        // get a content they would not write.
        if (damage == 0) s.doc.PutNode(nullptr, A_MESH, m, a);
        if (damage == 1) s.doc.PutNode(new Datum(DT_DBL, &half, sizeof half), A_MESH, m, a);
        if (damage == 2) s.doc.PutNode(new Datum(DT_INT, pair, sizeof pair), A_MESH, m, a);
      });
      // Starts at a value no getter gives here, so the 0 checked below must come from the call.
      int32_t value = -99;
      EXPECT_NO_THROW(value = a == MESH_PARENT ? GetMeshParent(s.doc, m)
                              : a == MESH_SHOW ? int32_t{IsMeshShown(s.doc, m)}
                                               : int32_t{IsMeshLocked(s.doc, m)});
      EXPECT_EQ(value, 0);
    }
    // The same array with the length of a single int makes a sound slot. The parent then reads 3,
    // while the show switch and the lock turn any non-zero value into true, hence 1.
    s.Fill([&] { s.doc.PutNode(new Datum(DT_INT, pair, sizeof(int32_t)), A_MESH, m, a); });
    EXPECT_EQ(a == MESH_PARENT ? GetMeshParent(s.doc, m) : a == MESH_SHOW ? int32_t{IsMeshShown(s.doc, m)}
                                                                           : int32_t{IsMeshLocked(s.doc, m)},
              a == MESH_PARENT ? 3 : 1);
  }
}

}  // namespace
