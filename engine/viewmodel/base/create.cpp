/*
 * Builds new meshes, helper points and flexes from mouse input, and keeps the library of custom
 * mesh files with its menu entries. A press opens an undo group and makes the row, drags reshape
 * it, and releases either finish it or move to the next stage; one static record carries the type,
 * stage and row between these calls. Each drag first rolls back to the last undo mark, so its
 * change is computed afresh from the stage's start. Document and interface work goes through two
 * replaceable hook objects with headless defaults. A custom type number is an index into the
 * library, which must be loaded before such a type is used.
 */
#include "viewmodel/base/create.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "commands/cmdids.h"
#include "foundation/folders.h"
#include "foundation/rrand48.h"
#include "foundation/str.h"
#include "roto/flexaxs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "uitext/uitext.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kFlexPoints = 3;  // flex attribute: control points (Vectors)

struct TypeInfo {
  int32_t id;
  const char* text;
  int32_t shadow, backf;  // -1: left as made
};
// Indexed directly by create type, so the order of the rows must match the type numbers. The first
// row's menu id also serves to recognise the create menu.
const TypeInfo kTypes[14] = {
    {IDM_VPT_CREA_BOX, "Box", 2, -1},      {IDM_VPT_CREA_PYR, "Pyramid", 2, -1},    {IDM_VPT_CREA_PLN, "Plane", 1, 1},
    {IDM_VPT_CREA_SPH, "Sphere", 2, -1},   {IDM_VPT_CREA_CYL, "Cylinder", 2, -1},   {IDM_VPT_CREA_CON, "Cone", 2, -1},
    {IDM_VPT_CREA_MAN, "Guy", 2, -1},      {IDM_VPT_CREA_POT, "Teapot", 2, 0},      {IDM_VPT_CREA_MAT, "Matrix", 0, -1},
    {IDM_VPT_CREA_XPT, nullptr, 0, 0},     {IDM_VPT_CREA_FLEX, nullptr, 0, 0},      {IDM_VPT_CREA_DISK, "Disk", 2, 1},
    {IDM_VPT_CREA_DCAM, "DummyCam", 0, 0}, {IDM_VPT_CREA_HEMI, "Hemisphere", 0, 1},
};

// These types start by dragging out a footprint between two points. The other mesh types are first
// moved to their place and then scaled evenly.
bool IsBaseType(int32_t type) {
  return type == CREATE_BOX || type == CREATE_PYRAMID || type == CREATE_PLANE || type == CREATE_MATRIX ||
         type == CREATE_DISK;
}

// The creation in progress. px and py hold the pixel where the current stage began, and item is a
// row whose table follows from type.
struct Creation {
  bool active = false;
  int32_t type = 0, stage = 0, px = 0, py = 0, item = -1;
};
Creation gc;

CreateHooks headlessHooks;
CreateHooks* installedHooks = nullptr;
CreateUiHooks headlessUi;
CreateUiHooks* installedUi = nullptr;
CreateHooks& Hooks() { return CurrentCreateHooks(); }
CreateUiHooks& Ui() { return CurrentCreateUiHooks(); }

// base followed by the smallest "%02d" from 1 that no other row has.
std::string FreeName(SceneDoc& doc, int32_t table, int32_t attr, const std::string& base, int32_t except) {
  // The new row is left out through except, so its own name cannot block a number. Gaps are
  // filled: with Box01 and Box03 taken, the answer is Box02.
  std::set<std::string> names;
  const int32_t n = doc.GetSafeCount(table);
  for (int32_t r = 0; r < n; ++r)
    if (r != except && doc.GetSafeType(table, r) == DT_NOD) names.insert(SlotText(doc, table, r, attr));
  char buf[300];
  for (int32_t k = 1;; ++k) {
    std::snprintf(buf, sizeof buf, "%s%02d", base.c_str(), k);
    if (!names.count(buf)) return buf;
  }
}

Vector MeshScale(SceneDoc& doc, int32_t m) {
  Vector s = MeshRow(doc, m).Scale();
  return s;
}

void SetMeshScale(SceneDoc& doc, int32_t m, const Vector& s) {
  if (MeshRow(doc, m).Locked()) {
    ComplainLocked();
    return;
  }
  MeshEdit(doc, m).SetScale(s);
}

int32_t FlexPointCount(SceneDoc& doc, int32_t f) { return doc.GetSafeCount(A_FLEX, f, kFlexPoints); }

void AppendFlexPoint(SceneDoc& doc, int32_t f, const Vector& p) {
  if (RowRead(doc, A_FLEX, f).Int(FLEX_LOCK, 0)) {
    ComplainLocked();
    return;
  }
  // The first point needs a list to go into. After that, writing at the index equal to the count
  // appends.
  if (doc.GetSafeType(A_FLEX, f, kFlexPoints) != DT_LIS) {
    const Vector zero;
    doc.MakeList(DT_VEC, &zero, sizeof zero, A_FLEX, f, kFlexPoints);
  }
  doc.SetValue(DT_VEC, &p, sizeof p, A_FLEX, f, kFlexPoints, FlexPointCount(doc, f));
}

// Tells whether a release in this stage completes the item. A plane is done after stage 0, a box
// after its footprint and height (stages 0 and 1), a cylinder after position, width and height
// (stages 0 to 2). A flex takes any number of points, so no release ends it; CreateEnd does.
bool Finishes(int32_t type, int32_t stage) {
  if (type == CREATE_PLANE || type == CREATE_DISK) return stage >= 0;
  if (type == CREATE_CYLINDER || type == CREATE_CONE) return stage >= 2;
  if (type == CREATE_EXTRA || type == -1) return true;
  if (type == CREATE_FLEX) return false;
  return stage >= 1;
}

void Reset() { gc = Creation(); }

// Starts a mesh; false (the group abandoned) when it cannot be made.
bool StartMesh(SceneDoc& doc, OCreator& creator, int32_t type, int32_t x, int32_t y) {
  CreateHooks& h = Hooks();
  UiState(doc).tool_type = 2;
  const int32_t m = h.NewMesh(doc);
  std::string typeText;
  if (type < CREATE_CUSTOM) {
    const TypeInfo& ti = kTypes[type];
    // A type that the hooks cannot generate is loaded from its built-in mesh instead.
    if (!h.RegenerateMesh(doc, m, type, true)) h.LoadBuiltinMesh(doc, m, type);
    MeshEdit(doc, m).SetShadow(ti.shadow);
    if (ti.backf >= 0) MeshEdit(doc, m).SetBackFaces(ti.backf != 0);
    typeText = ti.text;
  } else {
    const std::vector<std::string>& lib = CustomMeshLibrary();
    const size_t i = static_cast<size_t>(type - CREATE_CUSTOM);
    std::string error = "There is no such custom mesh.";
    if (i >= lib.size() || !h.ReadMeshFileByType(doc, m, lib[i].c_str(), error)) {
      // Abandoning the group also drops the mesh row made above. The caller then only has to reset
      // the creation record.
      doc.AbandonUndo();
      Ui().ShowError(doc, error);
      return false;
    }
    typeText = MeshBaseName(lib[i]);
    MeshEdit(doc, m).SetShadow(2);
  }
  MeshEdit(doc, m).SetType(typeText.c_str());
  const int32_t act = doc.activeObject;
  // An object that is its own parent is a camera, and a missing parent reads as that too. The mesh
  // is attached only to a moving object; under a camera it gets -1.
  CurrentObjectHooks().SetMeshParent(doc, m, ObjectRow(doc, act).Int(OBJ_PARENT, act) != act ? act : -1);
  MeshEdit(doc, m).SetName(FreeName(doc, A_MESH, MESH_NAME, typeText, m).c_str());
  // The colour mixes a generator seeded from the mesh's size with the hooks' running random
  // sequence, so two equal meshes made in a row can still differ. The mask keeps 24 bits.
  RRand48 r(MeshRow(doc, m).FaceCount() * MeshRow(doc, m).VertexCount());
  for (int k = 0; k < 39; ++k) r.Next();
  MeshEdit(doc, m).SetColor((r.Next() ^ h.NextRandom()) & 0xFFFFFF);
  const double size = ObjectRow(doc, act).Dbl(OBJ_WLDSZ, 1.0);
  // The starting size is a twentieth of the object's world size, for example 5 for a world size of
  // 100.
  const double s = static_cast<float>(size * 0.05);
  SetMeshScale(doc, m, Vector(s, s, s));
  h.SetMeshWTrans(doc, m, doc.currentFrame, creator.PlaceAt(x, y));
  h.SetCurrentThing(doc, A_MESH, m);
  gc.item = m;
  return true;
}

void DragMesh(SceneDoc& doc, OCreator& creator, int32_t x, int32_t y) {
  CreateHooks& h = Hooks();
  const int32_t m = gc.item, n = doc.currentFrame;
  const bool base = IsBaseType(gc.type);
  if (!base && gc.stage == 0) {
    Vector p;
    if (creator.PointAt(x, y, p)) {
      Transform xf = h.MeshWTrans(doc, m, n);
      xf.SetRow(3, p);
      h.SetMeshWTrans(doc, m, n, xf);
    }
  } else if (!base && gc.stage == 1) {
    // The larger of the two pixel distances sets an even scale. With a drag of 50 pixels, 100
    // pixels per unit and a largest extent of 2, k is 2 * 50 / (100 * 2) = 0.5.
    const double d = std::max(std::abs(x - gc.px), std::abs(y - gc.py));
    const double s = creator.ScaleAt(gc.px, gc.py);
    Vector lo, hi;
    double E = 0;
    if (h.GetMeshBBox(doc, m, lo, hi)) E = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    // Without an extent or a scale the last scale stays.
    if (E > 0 && s > 0 && std::isfinite(s)) {
      const double k = 2 * d / (s * E);
      SetMeshScale(doc, m, Vector(k, k, k));
    }
  } else if (base && gc.stage == 0) {
    Vector P, Q;
    // Both ends are projected anew on each drag. If either has no point in the scene, the mesh
    // keeps the state it was rolled back to.
    if (creator.PointAt(gc.px, gc.py, P) && creator.PointAt(x, y, Q)) {
      Transform xf = h.MeshWTrans(doc, m, n);
      const Transform inv = Transform::Inverse(xf);
      // In the mesh's own axes the footprint's sides are plain x and y differences, however the
      // mesh is turned.
      const Vector pl = P * inv, ql = Q * inv;
      const double dx = ql.x - pl.x, dy = ql.y - pl.y;
      Vector sc = MeshScale(doc, m);
      Vector mid;
      if (Ui().ShiftDown()) {
        // Shift gives a square with the area of the dragged rectangle, growing from the pressed
        // corner towards the cursor. For dx = 4 and dy = -1 the side is 2 and the centre lies at
        // (+1, -1) from that corner.
        const double side = std::sqrt(std::fabs(dx) * std::fabs(dy));
        sc.x = sc.y = side;
        mid = pl + Vector(std::copysign(side / 2, dx), std::copysign(side / 2, dy), 0);
      } else {
        sc.x = std::fabs(dx), sc.y = std::fabs(dy);
        mid = (pl + ql) * 0.5;
        mid.z = pl.z;
      }
      // The centre goes back to world space through the old transform before row 3, the
      // translation, is replaced.
      xf.SetRow(3, mid * xf);
      h.SetMeshWTrans(doc, m, n, xf);
      SetMeshScale(doc, m, sc);
      // The matrix is the one type whose mesh is regenerated whenever its size changes.
      if (gc.type == CREATE_MATRIX) h.RegenerateMesh(doc, m, CREATE_MATRIX, false);
    }
  } else {
    const double s = creator.ScaleAt(gc.px, gc.py);
    if (s > 0 && std::isfinite(s)) {
      Vector sc = MeshScale(doc, m);
      // Only the vertical distance counts, and its sign is dropped, so dragging up or down gives
      // the same height: 60 pixels at 30 pixels per unit make 2.
      sc.z = std::abs(y - gc.py) / s;
      SetMeshScale(doc, m, sc);
    }
    Ui().WrapCursor();
    if (gc.type == CREATE_MATRIX) h.RegenerateMesh(doc, m, CREATE_MATRIX, false);
  }
  ::FlushMeshCaches(doc);
  Ui().Refresh3DPanel(doc);
}

}  // namespace

int32_t CreateTypeMenuId(int32_t type) {
  if (type >= 0 && type < CREATE_CUSTOM) return kTypes[type].id;
  return type >= CREATE_CUSTOM ? kCustomMeshMenuFirst + type - CREATE_CUSTOM : -1;
}

// ---------------------------------------------------------------- headless hooks

int32_t CreateHooks::NewMesh(SceneDoc& doc) { return AppendMeshRow(doc); }

// The headless version reads no files, so creating a custom mesh fails with this message unless
// other hooks are installed.
bool CreateHooks::ReadMeshFileByType(SceneDoc& doc, int32_t mesh, const char* path, std::string& error) {
  (void)doc, (void)mesh;
  error = std::string("Cannot read the mesh file ") + (path ? path : "") + ".";
  return false;
}

// The headless versions ignore the frame: a mesh has one transform, and setting it changes the
// mesh at every frame.
Transform CreateHooks::MeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame) {
  (void)frame;
  Transform xf = MeshRow(doc, mesh).Xform();
  return xf;
}

void CreateHooks::SetMeshWTrans(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& xf) {
  (void)frame;
  MeshEdit(doc, mesh).SetTransform(xf);
}

bool CreateHooks::GetMeshBBox(SceneDoc& doc, int32_t mesh, Vector& lo, Vector& hi) {
  // Both corners must be present. On false, lo and hi stay untouched, and the drag that asked
  // keeps the mesh's scale.
  if (MeshRow(doc, mesh).Type(MESH_BBLO) != DT_VEC || MeshRow(doc, mesh).Type(MESH_BBHI) != DT_VEC)
    return false;
  lo = MeshRow(doc, mesh).Vec(MESH_BBLO);
  hi = MeshRow(doc, mesh).Vec(MESH_BBHI);
  return true;
}

int32_t CreateHooks::NewFlex(SceneDoc& doc) { return FlexAxs(doc).NewFlex(); }

void CreateHooks::SetCurrentThing(SceneDoc& doc, int32_t table, int32_t row) {
  std::unique_ptr<Thing> item;
  if (table == A_MESH)
    item.reset(new MeshThing(doc, row));
  else if (table == A_EXTRA)
    item.reset(new ExtraThing(doc, row));
  else if (table == A_FLEX)
    item.reset(FlexThing::Make(doc, row, -1));
  else if (table == A_OBJECT)
    item.reset(new ObjThing(doc, row, GetObjParent(doc, row) == row ? 0 : 1));
  // The leading :: is needed because this member hides the free function of the same name. An
  // unknown table or a flex without a handle leaves the current item as it was.
  if (item) ::SetCurrentThing(doc, item.get());
}

int32_t CreateHooks::NextRandom() {
  // One sequence serves the whole process. It starts from the default seed, so each run draws the
  // same numbers.
  static RRand48 program(RRand48::DEFAULT_SEED);
  return program.Next();
}

// Returns the previous hooks so that a caller can put them back; null restores the headless ones.
// The pointer is not owned and must outlive its use here.
CreateHooks* SetCreateHooks(CreateHooks* hooks) {
  CreateHooks* prev = installedHooks;
  installedHooks = hooks;
  return prev;
}

CreateHooks& CurrentCreateHooks() { return installedHooks ? *installedHooks : headlessHooks; }

CreateUiHooks* SetCreateUiHooks(CreateUiHooks* hooks) {
  CreateUiHooks* prev = installedUi;
  installedUi = hooks;
  return prev;
}

CreateUiHooks& CurrentCreateUiHooks() { return installedUi ? *installedUi : headlessUi; }

// ---------------------------------------------------------------- the four calls

int32_t CreateStage() { return gc.stage; }

void CreateAtPress(SceneDoc& doc, OCreator& creator, int32_t x, int32_t y) {
  // A press between the stages of an unfinished creation is ignored, since the item already exists
  // and the drags go on shaping it.
  if (gc.active) return;
  CreateHooks& h = Hooks();
  Reset();
  gc.type = UiState(doc).create_type;
  gc.px = x, gc.py = y;
  doc.BeginUndo();
  gc.active = true;
  if (gc.type == CREATE_EXTRA) {
    const int32_t row = NewExtraPoint(doc);
    doc.SetString(FreeName(doc, A_EXTRA, EXTRA_NAME, "Helper", row).c_str(), A_EXTRA, row, EXTRA_NAME);
    Vector p;
    if (creator.PointAt(x, y, p)) SetExtraPointPos(doc, row, p);
    UiState(doc).tool_type = 0;
    h.SetCurrentThing(doc, A_EXTRA, row);
    gc.item = row;
  } else if (gc.type == CREATE_FLEX) {
    const int32_t f = h.NewFlex(doc);
    const int32_t act = doc.activeObject;
    if (ObjectRow(doc, act).Int(OBJ_PARENT, act) != act) doc.SetInt(act, A_FLEX, f, FLEX_OBJ);
    Vector p;
    if (creator.PointAt(x, y, p)) AppendFlexPoint(doc, f, p);
    UiState(doc).tool_type = 0;
    h.SetCurrentThing(doc, A_FLEX, f);
    gc.item = f;
  } else if (!StartMesh(doc, creator, gc.type, x, y)) {
    Reset();
    return;
  }
  Ui().RefreshAll(doc);
  // Everything up to here, including a flex's first point, survives the rollback at the start of
  // each drag.
  doc.MarkSubUndo();
}

void CreateDrag(SceneDoc& doc, OCreator& creator, int32_t x, int32_t y) {
  if (!gc.active) return;
  doc.RollbackSubUndo();
  Vector p;
  if (gc.type == CREATE_EXTRA) {
    if (creator.PointAt(x, y, p)) SetExtraPointPos(doc, gc.item, p);
  } else if (gc.type == CREATE_FLEX) {
    // The count is taken after the rollback, so it covers fixed points only. The point under the
    // cursor is provisional until a release marks it, and one equal to the last fixed point is not
    // added.
    const int32_t k = FlexPointCount(doc, gc.item);
    Vector last;
    if (k > 0) doc.GetValue(DT_VEC, &last, sizeof last, A_FLEX, gc.item, kFlexPoints, k - 1);
    if (creator.PointAt(x, y, p) && (k == 0 || !(p == last))) AppendFlexPoint(doc, gc.item, p);
  } else {
    DragMesh(doc, creator, x, y);
  }
}

// Returns 1 when this release completed the item, and 0 when nothing was being created or another
// stage follows.
int32_t CreateRelease(SceneDoc& doc, int32_t x, int32_t y) {
  if (!gc.active) return 0;
  if (Finishes(gc.type, gc.stage)) {
    doc.AcceptUndo("Created mesh object");
    Ui().RefreshAll(doc);
    Reset();
    return 1;
  }
  ++gc.stage;
  // The next stage measures its drag from the release point, and the new mark makes this stage's
  // result permanent for later rollbacks.
  gc.px = x, gc.py = y;
  doc.MarkSubUndo();
  return 0;
}

void CreateEnd(SceneDoc& doc) {
  if (!gc.active) return;
  CreateHooks& h = Hooks();
  if (gc.type == CREATE_FLEX) {
    // Drops the provisional point under the cursor. Points fixed at A and B leave a flex of two,
    // which is kept; a lone first point is abandoned with its row.
    doc.RollbackSubUndo();
    if (FlexPointCount(doc, gc.item) < 2)
      doc.AbandonUndo();
    else
      doc.AcceptUndo("Created new flex");
  } else {
    // A mesh that is ended before its last stage is discarded whole.
    doc.AbandonUndo();
    ::FlushMeshCaches(doc);
    Ui().Refresh3DPanel(doc);
  }
  Reset();
}

// ---------------------------------------------------------------- library

std::string MeshBaseName(const std::string& path) {
  size_t start = 0;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') start = 2;
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos && slash + 1 > start) start = slash + 1;
  std::string name = path.substr(start);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  const std::string ext = name.substr(dot + 1);
  const bool digits = std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? name : name.substr(0, dot);
}

// Orders by base name without regard to case. Paths with the same base name compare as equal, so
// the stable sort keeps them in scan order, the program folder's before the user's.
bool CompareMeshPaths(const std::string& a, const std::string& b) {
  const std::string x = MeshBaseName(a), y = MeshBaseName(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
    return std::tolower(static_cast<unsigned char>(p)) < std::tolower(static_cast<unsigned char>(q));
  });
}

std::vector<std::string>& CustomMeshLibrary() {
  static std::vector<std::string> lib;
  return lib;
}

void ScanMeshFolder(const std::string& folder) {
  std::string base = folder;
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  std::string dirPath = base.substr(0, base.size() - 1);
  // Removing the slash from "/" leaves nothing, so the root is named explicitly.
  DIR* d = opendir(dirPath.empty() ? "/" : dirPath.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  // The order of readdir is unspecified; sorting makes the scan order repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) CustomMeshLibrary().push_back(base + n);
}

void LoadCustomMeshList(SceneDoc& doc) {
  (void)doc;
  std::vector<std::string>& lib = CustomMeshLibrary();
  lib.clear();
  if (ProgramFolder && *ProgramFolder) ScanMeshFolder(std::string(ProgramFolder) + "/Custom Meshes");
  if (UserFolder && *UserFolder) {
    const std::string user = std::string(UserFolder) + "/Custom Meshes";
    mkdir(user.c_str(), 0777);  // fails harmlessly when it exists or cannot be made
    ScanMeshFolder(user);
  }
  std::stable_sort(lib.begin(), lib.end(), CompareMeshPaths);
  // The cap keeps the menu ids within the range that CreateTypeMenuChecks accepts. Since it
  // follows the sort, the names last in the alphabet are dropped.
  if (lib.size() > static_cast<size_t>(kCustomMeshMax)) lib.resize(kCustomMeshMax);
}

namespace {

UiMenu* FindCreateMenu(UiMenu& menu) {
  // The menu is recognised by its first entry, the box, and not by a title. Submenus are searched
  // depth first.
  if (!menu.items.empty() && !menu.items[0].popup && menu.items[0].id == kTypes[0].id) return &menu;
  for (UiMenu::Item& it : menu.items)
    if (it.sub)
      if (UiMenu* m = FindCreateMenu(*it.sub)) return m;
  return nullptr;
}

}  // namespace

void AddCustomMeshMenuItems(SceneDoc& doc, UiMenu& menu) {
  (void)doc;
  const std::vector<std::string>& lib = CustomMeshLibrary();
  UiMenu* m = FindCreateMenu(menu);
  // A count of 14 built-in entries plus the library is taken to mean that the items are already
  // there: with 3 custom meshes, a menu of 17 is left alone.
  if (!m || lib.empty() || m->items.size() == 14 + lib.size()) return;
  for (size_t i = 0; i < lib.size(); ++i) {
    UiMenu::Item it;
    it.id = kCustomMeshMenuFirst + static_cast<int32_t>(i);
    it.text = MeshBaseName(lib[i]);
    // Custom items follow the built-in ones in library order; the minimum keeps the position valid
    // in a shorter menu.
    const size_t at = std::min(m->items.size(), 14 + i);
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(it));
  }
}

std::vector<std::pair<int32_t, bool>> CreateTypeMenuChecks(SceneDoc& doc, const UiMenu& menu) {
  std::vector<std::pair<int32_t, bool>> out;
  // The search takes a menu it could modify, but here the result is only read.
  UiMenu* m = FindCreateMenu(const_cast<UiMenu&>(menu));
  if (!m) return out;
  for (const UiMenu::Item& it : m->items) {
    int32_t type = -1;
    for (int32_t k = 0; k < CREATE_CUSTOM; ++k)
      if (kTypes[k].id == it.id) type = k;
    // Id and type share the same offset, so the third custom entry, kCustomMeshMenuFirst + 2,
    // means type CREATE_CUSTOM + 2. Entries that match no type get no check state.
    if (it.id >= kCustomMeshMenuFirst && it.id < kCustomMeshMenuFirst + kCustomMeshMax)
      type = CREATE_CUSTOM + it.id - kCustomMeshMenuFirst;
    if (type >= 0) out.emplace_back(it.id, type == UiState(doc).create_type);
  }
  return out;
}
