/*
 * Holds the lasting state of a perspective view: its defaults, its stored settings, its first
 * framing of a scene and the check marks of its menu, along with the table of mouse modes. The
 * constructor resets the settings and then lets the attached settings entry override them;
 * WriteSettings puts them back under the same keys. Mode objects live once in a static table and
 * views point into it, so whatever a mode remembers is shared between views. Settings name a mode
 * by its text and variant, which FindPerspectMode turns back into a row. A view without a stored
 * camera waits in FrameFirstLook until the scene has something to frame, and its camera is not
 * saved while it waits.
 */
#include "viewmodel/persp/perspview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "foundation/crash.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/objattr.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perscreate.h"
#include "viewmodel/persp/cardfit.h"
#include "viewmodel/persp/paintmode.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/pinmode.h"
#include "viewmodel/persp/jeomodes.h"
#include "viewmodel/persp/brushes.h"
#include "viewmodel/persp/meshbrush.h"
#include "viewmodel/persp/persframe.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspnav.h"
#include "tracking/moveobj.h"

// ---------------------------------------------------------------- modes

int32_t PerspectMode::ButtonDown(Perspect&, Thing*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t PerspectMode::ButtonUp(Perspect&, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t PerspectMode::Drag(Perspect&, int32_t, int32_t, int32_t, int32_t) { return 0; }
void PerspectMode::Cancel(Perspect&) {}
int32_t PerspectMode::HidesCursor(Perspect&) { return 1; }

// The navigation operations are in perspnav.cpp.

int32_t PerspectMode::NavHidesCursor(Perspect&) { return 1; }
void PerspectMode::Timer(Perspect&, int32_t) {}
int32_t PerspectMode::MouseWheel(Perspect&, int32_t, int32_t, int32_t) { return 0; }

namespace {

// Describes one mode. The index in kRows is also the index in the object table, and it is what
// callers pass as the row.
struct ModeRow {
  const char* cls;
  // TableMode returns this as its Name(), the text that FindPerspectMode matches stored settings
  // against.
  const char* name;
  int32_t which;
  // Zero when no menu item selects the mode.
  int32_t menuItem;
  bool hidesCursor;
};

// The modes' own behaviour arrives with each mode; until then an entry has
// its name and variant and takes no press.
class TableMode final : public PerspectMode {
 public:
  // Set by the ModeObjects constructor; Name and HidesCursor read through it without a test.
  const ModeRow* row = nullptr;
  // A copy of the row's variant, because SetPerspectModeVariant changes it and kRows is constant.
  int32_t which = 0;
  const char* Name() override { return row->name; }
  int32_t Which() override { return which; }
  int32_t HidesCursor(Perspect&) override { return row->hidesCursor ? 1 : 0; }
};

// Navigation: a left press navigates.
class NavPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Navigate"; }
  // The Thing is ignored, so a press over an item navigates just like one over empty space.
  int32_t ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t keys, int32_t alt) override {
    return NavBegin(v, x, y, keys, alt);
  }
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override {
    return NavEnd(v, x, y, keys, alt);
  }
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override {
    return NavDrag(v, x, y, keys, alt);
  }
  void Cancel(Perspect& v) override { NavCancel(v); }
};

// The order is fixed by the code below: row 0 must be navigation, which is the fallback for
// unknown names, and the ModeObjects constructor places its objects by position. Rows that share a
// class and a name, such as 13 and 14, are told apart by the variant of their objects.
const ModeRow kRows[PERSPECT_MODE_COUNT] = {
    {"NavPMode", "Navigate", 0, IDM_PERSP_NAVIG, true},
    {"FOVPMode", "Field of view", 0, IDM_PERSP_FOV, true},
    {"SelectPMode", "Lasso Trackers", 0, IDM_PERSP_SELECT, true},
    {"SelectMeshMode", "Lasso Meshes", 0, IDM_PERSP_SELECTMSH, true},
    {"PlacePMode", "Place on mesh", 0, IDM_PERSP_PLACE, true},
    {"LassoMshPMode", "Lasso Vertices", 0, IDM_PERSP_LASSOMESH, true},
    {"MoveMshPMode", "Move Vertices", 0, IDM_PERSP_EDITMESH, true},
    {"GridPMode", "Move Grid", 0, IDM_PERSP_GRIDMODE, true},
    {"CreatePMode", "Create mesh object", 0, IDM_PERSP_CREATEMODE, true},
    {"AddVertPMode", "Add vertices", 0, 0, true},
    {"ScrubPMode", "Scrub Timebar", 0, IDM_PERSP_SCRUB_TIMEBAR, true},
    {"ZoomPMode", "Zoom 2D", 0, IDM_PERSP_ZOOM2D, true},
    {"AssemblePMode", "Assemble mesh", 0, IDM_PERSP_ASSEMBLE, true},
    {"PaintPMode", "Paint Alpha", 0, IDM_PERSP_PAINTMD, false},
    {"PaintPMode", "Paint Alpha", 0, IDM_PERSP_PAINTLOOP, false},
    {"PenPMode", "Pen Alpha", 0, IDM_PERSP_PENMD, false},
    {"PenPMode", "Pen Alpha", 0, IDM_PERSP_SMPENMD, false},
    {"PaintParamPMode", "Paint Parameters", 0, 0, false},
    {"PaintParamPMode", "Paint Parameters", 0, 0, false},
    {"PaintParamPMode", "Paint Parameters", 0, 0, false},
    {"AddPlanePMode", "Add Card", 0, IDM_PERSP_ADDPLANE, true},
    {"AddPairMode", "Add Stereo 2nd", 0, IDM_PERSP_ADDSTER, true},
    {"JeoSurfLassoPMode", "GeoH Surface Lasso", 0, IDM_PERSP_JEOSURFLASSOMD, true},
    {"JeoPaintLassoPMode", "GeoH Paint", 0, IDM_PERSP_JEOPAINTLASSOMD, true},
    {"JeoAirBrushPMode", "GeoH Airbrush", 0, IDM_PERSP_JEOAIRBRUSHMD, true},
    {"RelaxPMode", "Relax Mesh", 0, IDM_PERSP_RELAXMD, true},
    {"JeoPaintParamPMode", "GeoH Paint Parameters", IDM_PERSP_RELAXKERNELMD, 0, false},
    {"JeoThruLassoPMode", "GeoH Thru Lasso", 0, IDM_PERSP_JEOTHRULASSOMD, true},
    {"SmudgePMode", "Smudge Mesh", 0, IDM_PERSP_SMUDGEMD, true},
    {"JeoPaintParamPMode", "GeoH Paint Parameters", IDM_PERSP_JEOBRUSHSIZEMD, 0, false},
    {"JeoPaintParamPMode", "GeoH Paint Parameters", IDM_PERSP_JEOBRUSHSTRENGTHMD, 0, false},
    {"JeoPaintParamPMode", "GeoH Paint Parameters", IDM_PERSP_JEOBRUSHFLOWMD, 0, false},
    {"JeoPaintParamPMode", "GeoH Paint Parameters", IDM_PERSP_JEORANGEMD, 0, false},
    {"PinataPMode", "Create/edit pins", 0, IDM_PERSP_PINATAMD, true},
    {"PinParamPMode", "Pin Parameters", IDM_PERSP_PINFOVMD, 0, false},
    {"PinParamPMode", "Pin Parameters", IDM_PERSP_PINSCLXMD, 0, false},
    {"PinParamPMode", "Pin Parameters", IDM_PERSP_PINSCLYMD, 0, false},
    {"PinParamPMode", "Pin Parameters", IDM_PERSP_PINSCLZMD, 0, false},
    {"PinParamPMode", "Pin Parameters", IDM_PERSP_PINCAMMD, 0, false},
    {"PinParamPMode", "Pin Parameters", IDM_PERSP_PINJMPMD, 0, false},
    {"JeoParamPMode", "GeoH Parameters", IDM_PERSP_JEOCLRPAINT, 0, false},
    {"JeoCreatePMode", "GeoH Create", 0, IDM_PERSP_JEOCREATEMD, true},
    {"LightsaberLassoPMode", "Lightsaber deletion", 0, IDM_PERSP_SABERDELETE, true},
    {"JeoSurfDNTLassoPMode", "GeoH Lasso to Do Not Track", 0, IDM_PERSP_JEODNTLASSOMD, true},
    {"JeoWeiBlurPMode", "GeoH Weight Blur", 0, IDM_PERSP_JEOWEIBLURMD, true},
};

// Anchor rows in kRows; the constructor reaches their neighbours by offset. Inserting or removing
// a row before an anchor means changing its number here.
constexpr int32_t kPinataRow = 33, kAddPairRow = 21, kPaintRow = 13, kJeoCreateRow = 41, kRelaxRow = 25;

struct ModeObjects {
  NavPMode nav;
  FOVPMode fov;
  SelectPMode select;
  SelectMeshMode selectMesh;
  PlacePMode place;
  LassoMshPMode lassoMesh;
  MoveMshPMode moveMesh;
  GridPMode grid;
  CreatePMode create;
  AddVertPMode addVert;
  ScrubPMode scrub;
  ZoomPMode zoom;
  AssemblePMode assemble;
  PinataPMode pinata;
  // In the order of rows 34 to 39, which the constructor fills by index.
  PinParamPMode pinParams[6] = {PinParamPMode(IDM_PERSP_PINFOVMD),  PinParamPMode(IDM_PERSP_PINSCLXMD),
                                PinParamPMode(IDM_PERSP_PINSCLYMD), PinParamPMode(IDM_PERSP_PINSCLZMD),
                                PinParamPMode(IDM_PERSP_PINCAMMD),  PinParamPMode(IDM_PERSP_PINJMPMD)};
  JeoParamPMode jeoClear{IDM_PERSP_JEOCLRPAINT};
  AddPairMode addPair;
  AddPlanePMode addPlane;
  // The two paint objects differ in their variant alone, and a stored setting needs it to find the
  // right one.
  PaintPMode paint{0}, paintLoop{1};
  PenPMode penZ{1}, penS{0};
  PaintParamPMode params[3] = {PaintParamPMode(IDM_PERSP_PAINTSIZ), PaintParamPMode(IDM_PERSP_PAINTDENS),
                               PaintParamPMode(IDM_PERSP_PAINTSHARP)};
  JeoCreatePMode jeoCreate;
  LightsaberLassoPMode saber;
  RelaxPMode relax;
  SmudgePMode smudge;
  JeoSurfDNTLassoPMode dontTrack;
  JeoWeiBlurPMode weightBlur;
  JeoPaintLassoPMode geohPaint;
  JeoAirBrushPMode geohAirbrush;
  JeoSurfLassoPMode geohSurfLasso;
  JeoThruLassoPMode geohThruLasso;
  // The first belongs to row 26, next to the relax mode; the other four belong to rows 29 to 32.
  JeoPaintParamPMode brushParams[5] = {JeoPaintParamPMode(IDM_PERSP_RELAXKERNELMD),
                                       JeoPaintParamPMode(IDM_PERSP_JEOBRUSHSIZEMD),
                                       JeoPaintParamPMode(IDM_PERSP_JEOBRUSHSTRENGTHMD),
                                       JeoPaintParamPMode(IDM_PERSP_JEOBRUSHFLOWMD),
                                       JeoPaintParamPMode(IDM_PERSP_JEORANGEMD)};
  // One entry for each row after 0, so row r is found at rest[r - 1]. An entry stays here even
  // when a built mode takes its place in the table.
  TableMode rest[PERSPECT_MODE_COUNT - 1];
  PerspectMode* table[PERSPECT_MODE_COUNT] = {};
  // Fills the whole table with plain entries first and then replaces those that have a built mode,
  // so no row is ever left null. The table points at this object's own members, which means the
  // object must not be copied or moved.
  ModeObjects() {
    table[0] = &nav;
    for (int32_t i = 1; i < PERSPECT_MODE_COUNT; ++i) {
      rest[i - 1].row = &kRows[i];
      rest[i - 1].which = kRows[i].which;
      table[i] = &rest[i - 1];
    }
    PerspectMode* const built[] = {&nav,  &fov,      &select, &selectMesh, &place, &lassoMesh, &moveMesh,
                                   &grid, &create,   &addVert, &scrub,     &zoom,  &assemble};
    // Positions in built equal rows 0 to 12; row 0 was set above.
    for (int32_t i = 1; i < static_cast<int32_t>(std::size(built)); ++i) table[i] = built[i];
    table[kPinataRow] = &pinata;
    for (int32_t i = 0; i < 6; ++i) table[kPinataRow + 1 + i] = &pinParams[i];
    table[kPinataRow + 7] = &jeoClear;
    table[kAddPairRow] = &addPair;
    table[kAddPairRow - 1] = &addPlane;
    PerspectMode* const painting[] = {&paint, &paintLoop, &penZ, &penS};
    // Rows 13 to 16, followed by the three paint parameters in rows 17 to 19.
    for (int32_t i = 0; i < 4; ++i) table[kPaintRow + i] = painting[i];
    for (int32_t i = 0; i < 3; ++i) table[kPaintRow + 4 + i] = &params[i];
    table[kJeoCreateRow] = &jeoCreate;
    table[kJeoCreateRow + 1] = &saber;
    table[kRelaxRow] = &relax;
    table[kRelaxRow + 3] = &smudge;
    table[kJeoCreateRow + 2] = &dontTrack;
    table[kJeoCreateRow + 3] = &weightBlur;
    table[kRelaxRow - 2] = &geohPaint;
    table[kRelaxRow - 1] = &geohAirbrush;
    table[kRelaxRow - 3] = &geohSurfLasso;
    table[kRelaxRow + 2] = &geohThruLasso;
    table[kRelaxRow + 1] = &brushParams[0];
    // Starts at 1 because the first brush parameter has just gone to row 26. Here i = 1 gives 25 +
    // 3 + 1 = 29 and i = 4 gives 32.
    for (int32_t i = 1; i < 5; ++i) table[kRelaxRow + 3 + i] = &brushParams[i];
  }
};

ModeObjects& Modes() {
  // Built on the first call and kept until the program ends, so pointers handed out by
  // PerspectModeAt stay valid while views use them.
  static ModeObjects modes;
  return modes;
}

bool ValidRow(int32_t row) { return row >= 0 && row < PERSPECT_MODE_COUNT; }

}  // namespace

// Takes the addresses of the hooks current at this moment. Hooks installed later do not reach a
// set made earlier, and those in the set must outlive its use.
PerspectForms PerspectForms::Installed() {
  return {&CurrentPerspNavHooks(), &CurrentPerspCmdHooks(), &CurrentPerspClickHooks(),
          &CurrentThingHooks(),    &CurrentDocTrackHooks(), &CurrentVucScreenHooks()};
}

StrokeForms StrokeForms::Installed() {
  return {CurrentPerspNavHooks(), CurrentPerspPointerHooks(), CurrentPerspCmdHooks(), CurrentDocHooks(),
          zv::CurrentMoveObjHooks()};
}

void StrokeForms::RedrawView(Perspect& v) const { nav_->RedrawView(v); }

void StrokeForms::RedrawAll(Perspect& v) const {
  if (v.doc) nav_->RedrawAll(*v.doc);
}

// Asks for the keys at the moment of the call instead of relying on the flags of the last mouse
// message, and answers in the same bits: shift and control together give 4 + 8 = 12.
int32_t StrokeForms::LiveKeys() const {
  return (pointer_->KeyDown(PVK_SHIFT) ? PMK_SHIFT : 0) | (pointer_->KeyDown(PVK_CONTROL) ? PMK_CONTROL : 0);
}

void StrokeForms::FlushMeshCaches(SceneDoc& doc) const { doc_->FlushMeshCaches(doc); }

void StrokeForms::Resolve(SceneDoc& doc, int32_t object, int32_t frame) const {
  moves_->GeoHTrackFrame(doc, object, frame, -99);
}

PerspectMode* PerspectModeAt(int32_t row) { return ValidRow(row) ? Modes().table[row] : nullptr; }

// Compares addresses, so a null pointer or a mode object from outside the table gives -1.
int32_t PerspectModeRow(const PerspectMode* mode) {
  for (int32_t i = 0; i < PERSPECT_MODE_COUNT; ++i)
    if (Modes().table[i] == mode) return i;
  return -1;
}

void SetPerspectModeVariant(int32_t row, int32_t which) {
  // Row 0 is refused because rest has no entry for it.
  if (row <= 0 || row >= PERSPECT_MODE_COUNT) return;
  // This takes effect where the table still holds the plain entry; the casts below reach the built
  // paint, pen and parameter modes, which keep a variant of their own. Since modes are shared, the
  // change shows in all views using the mode.
  Modes().rest[row - 1].which = which;
  PerspectMode* m = Modes().table[row];
  if (auto* paint = dynamic_cast<PaintPMode*>(m)) paint->which = which;
  if (auto* pen = dynamic_cast<PenPMode*>(m)) pen->which = which;
  if (auto* param = dynamic_cast<PaintParamPMode*>(m)) param->which = which;
}

const char* PerspectModeClass(int32_t row) { return ValidRow(row) ? kRows[row].cls : ""; }
int32_t PerspectModeMenuItem(int32_t row) { return ValidRow(row) ? kRows[row].menuItem : 0; }

int32_t FindPerspectMode(const std::string& name, int32_t which) {
  int32_t found = 0;
  if (name.empty()) return found;
  for (int32_t i = 0; i < PERSPECT_MODE_COUNT; ++i) {
    PerspectMode* m = Modes().table[i];
    // The search does not stop at a match, so the last of several equal rows wins. An unknown pair
    // of name and variant ends as row 0, navigation.
    if (name == m->Name() && m->Which() == which) found = i;
  }
  return found;
}

// ---------------------------------------------------------------- instances

int32_t floatingPerspectCount = 0;
PerspectMode* tempModeSaved = nullptr;
int32_t tempModeActive = 0;

int32_t NextFloatingPerspectInstance() {
  // The first four views get offsets 0, 1, 2 and 3, and later ones share 3. The number follows
  // from the count of open views, not from which numbers are free.
  const int32_t instance = PERSPECT_FIRST_FLOATING + std::min(floatingPerspectCount, 3);
  ++floatingPerspectCount;
  return instance;
}

// Held at zero so that an unmatched close cannot lead to an instance number below the first
// floating one.
void FloatingPerspectClosed() { floatingPerspectCount = std::max(floatingPerspectCount - 1, 0); }

// ---------------------------------------------------------------- settings

namespace {

// Radians in a degree: the default of 45 becomes about 0.7854.
constexpr double kDegree = 0.017453292519943295;

// Document view-flag bits the record's defaults follow.
constexpr uint32_t kFlagSolid = 1u << 4, kFlagImage = 1u << 9, kFlagOutline = 1u << 20, kFlagToon = 1u << 21;

bool Bit(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// Pairs a settings key with the field it fills. ReadSettings and WriteSettings walk the same list,
// so a switch added to it is both loaded and saved.
struct SwitchKey {
  const char* key;
  int32_t Perspect::*field;
};

// Save order of the display switches.
const SwitchKey kSwitches[] = {
    {"show_grid", &Perspect::showGrid},
    {"show_handles", &Perspect::showHandles},
    {"show_bones", &Perspect::showBones},
    {"show_wedge", &Perspect::showWedge},
    {"show_only_locked", &Perspect::showOnlyLocked},
    {"show_solid", &Perspect::showSolid},
    {"isolate_layer", &Perspect::isolateLayer},
    {"isolate_rgb", &Perspect::isolateRgb},
    {"outline_solid", &Perspect::outlineSolid},
    {"toon_view", &Perspect::toonView},
    {"lightwire", &Perspect::lightWire},
    {"occludewire", &Perspect::occludeWire},
    {"show_image", &Perspect::showImage},
    {"show_horizon", &Perspect::showHorizon},
    {"lock_pos_only", &Perspect::lockPosOnly},
    {"nav_modifier", &Perspect::navModifier},
    {"panToFollow", &Perspect::panToFollow},
    {"show_stereo", &Perspect::showStereo},
};

bool ObjectRowExists(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

int32_t RowOfRuid(const SceneDoc* doc, int64_t ruid) {
  // RUID 0 stands for no object, the value RuidOfRow gives for a missing row, so an unset lock
  // comes back from the settings as -1.
  if (!doc || ruid == 0 || !SceneTableAt(*doc, A_OBJECT)) return -1;
  return FindRowByRuid(*doc, static_cast<RUID>(ruid), A_OBJECT, OBJ_RUID);
}

int64_t RuidOfRow(const SceneDoc* doc, int32_t row) {
  if (!doc || !ObjectRowExists(*doc, row) || !ObjectRow(*doc, row).HasRuid()) return 0;
  return GetObjRuid(*doc, row);
}

// The twelve numbers of "vuloc"; false unless all twelve are there.
bool ReadCamera(const VucEntry& e, Transform& out) {
  const std::string* text = e.TextOf("vuloc", "x");
  if (!text) return false;
  const char* s = text->c_str();
  for (int32_t k = 0; k < 12; ++k) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod leaves end at s when it finds no number. By then out may be partly filled, so callers
    // must use it only after a true result.
    if (end == s) return false;
    // Three numbers make a row: k = 10 goes to m[3][1], the y of the origin.
    out.m[k / 3][k % 3] = v;
    s = end;
    while (*s == ',' || *s == ' ') ++s;
  }
  return true;
}

}  // namespace

PerspectDefaults PerspectDefaults::From(const SceneDoc* doc) {
  PerspectDefaults d;
  d.fov = PrefDouble(PREF_perspectFOV, 45.0) * kDegree;
  // Written as a negation so that NaN also falls back to 45 degrees.
  if (!(d.fov > 0 && d.fov < M_PI)) d.fov = 45.0 * kDegree;
  d.lockToHost = PrefInt(PREF_lockToHost, 1);
  d.lightWire = PrefInt(PREF_lightwire, 0);
  d.showHorizon = PrefInt(PREF_horizon, 1);
  // Without a document these switches keep the initial values of the structure.
  if (doc) {
    d.showSolid = Bit(UiState(*doc).view_flags, kFlagSolid);
    d.outlineSolid = Bit(UiState(*doc).view_flags, kFlagOutline);
    d.toonView = Bit(UiState(*doc).view_flags, kFlagToon);
    d.showImage = Bit(UiState(*doc).view_flags, kFlagImage);
    d.panToFollow = UiState(*doc).panToFollow;
  }
  return d;
}

Transform DefaultPerspectCamera() {
  // The camera stands at y = -100, raised by 10, with world z as its up axis. The third row is the
  // cross product of the first two, (1,0,0) x (0,0,1) = (0,-1,0), so the result satisfies
  // IsCameraPlacement.
  Transform t;
  t.SetRow(0, Vector(1, 0, 0));
  t.SetRow(1, Vector(0, 0, 1));
  t.SetRow(2, Vector(0, -1, 0));
  t.SetRow(3, Vector(0, -100, 10));
  return t;
}

bool IsCameraPlacement(const Transform& t) {
  for (const auto& row : t.m)
    for (const double v : row)
      if (!std::isfinite(v)) return false;
  // Rows orthonormal and right-handed.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += t.m[i][k] * t.m[j][k];
      // A row dotted with itself must give 1 and with another row 0, which rejects scaled or
      // skewed matrices.
      if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > 1e-6) return false;
    }
  const Vector x = t.Row(0), y = t.Row(1), z = t.Row(2);
  // Needed besides the dot products because a mirrored camera, for instance one with its first row
  // negated, passes those but has determinant -1.
  const double det = x.x * (y.y * z.z - y.z * z.y) - x.y * (y.x * z.z - y.z * z.x) + x.z * (y.x * z.y - y.y * z.x);
  return std::fabs(det - 1.0) <= 1e-6;
}

void Perspect::ResetSettings(const PerspectDefaults& d) {
  mode = PerspectModeAt(0);
  // Frame 0 and row 0 are real values, so -1 stands for none here and for the two object rows.
  lockFrame = -1;
  lockObj = -1;
  restoreLockRuid = 0;
  lockToHost = d.lockToHost;
  viewXform = DefaultPerspectCamera();
  fov = d.fov;
  panOffset = Point(0, 0);
  zoom = 1.0;
  gridMode = 0;
  gridPos = 0;
  gridObj = -1;
  showGrid = showHandles = showBones = showWedge = 1;
  showOnlyLocked = isolateLayer = isolateRgb = occludeWire = lockPosOnly = navModifier = showStereo = 0;
  showSolid = d.showSolid;
  outlineSolid = d.outlineSolid;
  toonView = d.toonView;
  lightWire = d.lightWire;
  showImage = d.showImage;
  showHorizon = d.showHorizon;
  panToFollow = d.panToFollow;
  movableSettings = Str();
}

// Current values serve as the defaults of most reads, so a missing key changes nothing. That is
// why ResetSettings has to run first.
void Perspect::ReadSettings(const VucEntry& e) {
  std::string name;
  e.GetString("actPMode", name, "");
  int32_t which = 0;
  e.GetInt("actWhich", which, 0);
  // An unknown name selects navigation, while an empty one leaves the mode as it is.
  if (!name.empty()) mode = PerspectModeAt(FindPerspectMode(name, which));
  e.GetInt("lockFrame", lockFrame, lockFrame);
  int64_t ruid = 0;
  e.GetInt64("lockObj_ruid", ruid, 0);
  // Unlike most settings the lock is not kept when its key is missing: RUID 0 makes it -1.
  lockObj = RowOfRuid(doc, ruid);
  e.GetInt("lockToHost", lockToHost, lockToHost);
  e.GetInt64("restoreLockRUID", restoreLockRuid, restoreLockRuid);
  // Saved values come from scenes and preference files: unusable ones keep
  // the default rather than giving the view a broken frustum.
  Transform t;
  if (ReadCamera(e, t) && IsCameraPlacement(t)) viewXform = t;
  double d = 0;
  // One variable serves several reads, so its range is tested in the same condition, before the
  // next read can overwrite it.
  if (e.GetDouble("vufov", d, fov) && d > 0 && d < M_PI) fov = d;
  Point p;
  if (e.GetPoint("peroffset", p, panOffset) && std::isfinite(p.x) && std::isfinite(p.y)) panOffset = p;
  if (e.GetDouble("perzoom", d, zoom) && std::isfinite(d) && d > 0) zoom = d;
  int32_t g = 0;
  // Reading into a temporary keeps an out-of-range grid mode from ever reaching the member.
  if (e.GetInt("grid_mode", g, gridMode) && g >= 0 && g < PERSPECT_GRID_MODES) gridMode = g;
  if (e.GetDouble("grid_pos", d, gridPos) && std::isfinite(d)) gridPos = d;
  ruid = 0;
  e.GetInt64("gridObj_ruid", ruid, 0);
  gridObj = RowOfRuid(doc, ruid);
  for (const SwitchKey& s : kSwitches) e.GetInt(s.key, this->*s.field, this->*s.field);
  e.GetString("movableSettings", movableSettings, movableSettings.Text());
}

void Perspect::WriteSettings(VucEntry& e) const {
  // A view without a mode is stored as navigating.
  PerspectMode* m = mode ? mode : PerspectModeAt(0);
  e.SetString("actPMode", m->Name());
  e.SetInt("actWhich", m->Which());
  e.SetInt("lockFrame", lockFrame);
  // Stored as a RUID because a row number may mean a different object once rows have been added or
  // removed.
  e.SetInt64("lockObj_ruid", RuidOfRow(doc, lockObj));
  e.SetInt("lockToHost", lockToHost);
  e.SetInt64("restoreLockRUID", restoreLockRuid);
  // A camera still waiting for its first look is not stored: the next view
  // on these settings frames the scene itself.
  if (!WaitingForFirstLook()) e.SetMatrix("vuloc", viewXform);
  else e.Remove("vuloc", "x");
  e.SetDouble("vufov", fov);
  e.SetPoint("peroffset", panOffset);
  e.SetDouble("perzoom", zoom);
  e.SetInt("grid_mode", gridMode);
  e.SetDouble("grid_pos", gridPos);
  e.SetInt64("gridObj_ruid", RuidOfRow(doc, gridObj));
  for (const SwitchKey& s : kSwitches) e.SetInt(s.key, this->*s.field);
  e.SetString("movableSettings", movableSettings.Text());
}

// Uses the hooks installed at the time of construction; the longer constructor lets the caller
// choose them.
Perspect::Perspect(void* window, SceneDoc* d, int32_t param, Perspect* source)
    : Perspect(window, d, param, source, PerspectForms::Installed()) {}

Perspect::Perspect(void* window, SceneDoc* d, int32_t param, Perspect* source, const PerspectForms& f)
    : forms(f), hwnd(window), doc(d), sourceView(source) {
  // A param of PERSPECT_PARAM_BASE + 2 gives instance 2. The number selects the settings entry
  // attached below.
  instance = param - PERSPECT_PARAM_BASE;
  floating = window && instance >= PERSPECT_FIRST_FLOATING ? 1 : 0;
  highDpi = window ? (forms.screen->WindowIsHighDpi(window) ? 1 : 0) : 0;
  // The defaults read doc, which the initialiser list has already set, and must be in place before
  // ReadSettings runs over them.
  ResetSettings(PerspectDefaults::From(doc));
  pickBuffer.assign(4096, 0);
  // The line widths keep their initial values unless the antialiasing preference is on.
  if (PrefInt(PREF_aapersp, 0)) {
    aaLineWidth = static_cast<float>(PrefDouble(PREF_aalinewidth, 0.0));
    aaWireWidth = static_cast<float>(PrefDouble(PREF_aawirewidth, 1.0));
  }
  VucEntry* e = VucAttach(PERSPECT_VUC_ID, instance, floating, window);
  if (e) ReadSettings(*e);
  Transform stored;
  // ReadSettings silently keeps the default camera when the stored one is missing or unusable, so
  // the entry is read again here to learn which case it was.
  cameraStored = e && ReadCamera(*e, stored) && IsCameraPlacement(stored);
}

bool Perspect::WaitingForFirstLook() const {
  // True after FrameFirstLook has recorded a look and while nothing of it has changed. The test is
  // exact, so the smallest navigation ends the wait.
  return !cameraStored && waitingLook && firstLook == PerspLook{viewXform, fov, zoom, panOffset};
}

bool Perspect::FrameFirstLook() {
  // A view made from another one keeps the look it was given.
  if (cameraStored || sourceView) return false;
  const PerspLook now{viewXform, fov, zoom, panOffset};
  if (!waitingLook) {
    // The first call records the look, and later calls compare against it to notice that the user
    // has moved.
    waitingLook = true;
    firstLook = now;
  } else if (!(firstLook == now)) {
    cameraStored = true;  // moved by the user before there was a solve: theirs
    return false;
  }
  PerspFrameBox box = PerspSceneBox(*this, ViewFrame());
  // The wait goes on while there is nothing to frame, and a later call tries again.
  if (box.Empty()) return false;
  // Set before framing so that the automatic framing happens once.
  cameraStored = true;
  // A scene solved into a small cluster is looked at from the distance of
  // half its world size, not so close that its marks fill the view.
  const double least = 0.5 * ObjAttrDouble(*doc, doc->activeObject, OBJ_WLDSZ, 100.0);
  // With a world size of 100, least is 50 and half is 25 along each axis. A cluster 10 across is
  // widened to the 50-unit cube about its middle.
  const Vector mid = (box.lo + box.hi) * 0.5, half(least / 2, least / 2, least / 2);
  const Vector size = box.hi - box.lo;
  // The largest side decides, so a long thin scene is framed as it is.
  if (std::max({size.x, size.y, size.z}) < least) {
    box.Add(mid - half);
    box.Add(mid + half);
  }
  return FrameBoxFree(box) >= 0;
}

// Whoever created it must have released and cleared it by now; the destructor checks this but
// frees nothing.
Perspect::~Perspect() { ZV_ASSERT_TEXT(!shadoFBO, "!shadoFBO"); }

// These bits differ from the PMK flags of mouse messages, where control is 8 and shift is 4.
// Control with shift gives 1 + 4 = 5 here.
int32_t PerspectModKeys(bool ctrl, bool alt, bool shift) { return (ctrl ? 1 : 0) | (alt ? 2 : 0) | (shift ? 4 : 0); }

// ---------------------------------------------------------------- menu checks

std::vector<PerspectMenuCheck> PerspectMenuChecks(const Perspect& v, const SceneDoc& doc,
                                                  const PerspectBrushSwitches& b, bool hitWireSolid) {
  std::vector<PerspectMenuCheck> out;
  auto tick = [&](int32_t id, bool on) { out.push_back({id, on, false}); };
  // Ticks an item when a row carrying its id holds the view's current mode. The comparison is by
  // object, so rows sharing a class and name are still told apart.
  auto modeItems = [&](std::initializer_list<int32_t> ids) {
    for (const int32_t id : ids) {
      bool on = false;
      for (int32_t r = 0; r < PERSPECT_MODE_COUNT; ++r)
        if (kRows[r].menuItem == id && PerspectModeAt(r) == v.mode) on = true;
      tick(id, on);
    }
  };
  modeItems({IDM_PERSP_NAVIG, IDM_PERSP_FOV, IDM_PERSP_GRIDMODE, IDM_PERSP_SELECT, IDM_PERSP_SELECTMSH,
             IDM_PERSP_PLACE, IDM_PERSP_LASSOMESH, IDM_PERSP_EDITMESH, IDM_PERSP_CREATEMODE, IDM_PERSP_ADDPLANE,
             IDM_PERSP_ADDSTER, IDM_PERSP_SCRUB_TIMEBAR, IDM_PERSP_ZOOM2D, IDM_PERSP_ASSEMBLE, IDM_PERSP_PAINTMD,
             IDM_PERSP_PAINTLOOP, IDM_PERSP_PENMD, IDM_PERSP_SMPENMD});
  // Marks read from UiState belong to the document and agree in all its views; those read from v
  // belong to this view alone.
  tick(IDM_EDIT_PIVOTS, UiState(doc).edit_pivots != 0);
  tick(IDM_EDIT_LOCKCHILDREN, UiState(doc).lock_children != 0);
  tick(IDM_EDIT_ADJUSTRIG, UiState(doc).adjust_rig != 0);
  tick(IDM_PERSP_SOFTSMUDGE, b.softSmudge != 0);
  tick(IDM_PERSP_RELAXLOCKBOUND, b.lockBoundary != 0);
  modeItems({IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEODNTLASSOMD, IDM_PERSP_JEOPAINTLASSOMD, IDM_PERSP_JEOAIRBRUSHMD,
             IDM_PERSP_JEOWEIBLURMD, IDM_PERSP_RELAXMD, IDM_PERSP_JEOTHRULASSOMD, IDM_PERSP_SMUDGEMD});
  tick(IDM_PERSP_JEOSURFORTHRU, b.brushThru != 0);
  tick(IDM_PERSP_JEOBRUPDATING, b.brushUpdating != 0);
  modeItems({IDM_PERSP_PINATAMD, IDM_PERSP_JEOCREATEMD, IDM_PERSP_SABERDELETE});
  tick(IDM_PERSP_SHOWGRID, v.showGrid != 0);
  tick(IDM_PERSP_SHOWHANDLES, v.showHandles != 0);
  tick(IDM_PERSP_ISOLAYER, v.isolateLayer != 0);
  tick(IDM_PERSP_ISORGB, v.isolateRgb != 0);
  tick(IDM_PERSP_SHOWBONES, v.showBones != 0);
  tick(IDM_PERSP_WEDGE, v.showWedge != 0);
  tick(IDM_PERSP_ONLY_LOCKED, v.showOnlyLocked != 0);
  tick(IDM_PERSP_STEREO, v.showStereo != 0);
  // The lock and the frozen frame are numbers where 0 is valid, so the sign is tested here instead
  // of non-zero.
  tick(IDM_PERSP_LOCK, v.lockObj >= 0);
  tick(IDM_PERSP_FREEZE_FRAME, v.lockFrame >= 0);
  tick(IDM_PERSP_LOCALHAN, UiState(doc).local_handles != 0);
  tick(IDM_PERSP_PATHHAN, UiState(doc).path_handles != 0);
  tick(IDM_PERSP_HITSOLID, hitWireSolid);
  tick(IDM_VPT_WHOLE, UiState(doc).affect_whole != 0);
  tick(IDM_VPT_WHOLEMESH, UiState(doc).whole_affects_meshes != 0);
  tick(IDM_VPT_LOCKSEL, UiState(doc).should_lock != 0);
  tick(IDM_VIEW_IMAGE, v.showImage != 0);
  tick(IDM_VIEW_HORIZON, v.showHorizon != 0);
  tick(IDM_PERSP_LOCKPOSONLY, v.lockPosOnly != 0);
  const int32_t paths[4] = {IDM_VIEW_NOPATH, IDM_VIEW_ALLPATH, IDM_VIEW_SELPATH, IDM_VIEW_SELCHLDPATH};
  // At most one of the four is ticked, the one whose position equals the stored value.
  for (int32_t i = 0; i < 4; ++i) tick(paths[i], UiState(doc).show_path == i);
  tick(IDM_VIEW_SHOWSEEDKEYS, UiState(doc).show_seed_keys != 0);
  tick(IDM_VIEW_OBJCOLORPATH, UiState(doc).show_obj_color_path != 0);
  tick(IDM_PERSP_PAN2FOLLOW, v.panToFollow != 0);
  tick(IDM_VIEW_SHOWPTS, Bit(UiState(doc).view_flags, 1u << 2));
  tick(IDM_VIEW_SHOWSEEDS, Bit(UiState(doc).view_flags, 1u << 3));
  tick(IDM_VIEW_DOTSPER, Bit(UiState(doc).taffy_flags, 1u << 7));
  tick(IDM_VIEW_SOLID, v.showSolid != 0);
  tick(IDM_VIEW_OUTLSOLID, v.outlineSolid != 0);
  tick(IDM_VIEW_TOON, v.toonView != 0);
  tick(IDM_VIEW_LITWIRE, v.lightWire != 0);
  tick(IDM_VIEW_OCCLUDEWIRE, v.occludeWire != 0);
  const int32_t when[4] = {IDM_PERSP_BURN_NEVER, IDM_PERSP_BURN_INTACTV, IDM_PERSP_BURN_PREVIEW, IDM_PERSP_BURN_BOTH};
  // The low two bits alone choose the item, so exactly one is ticked: a value of 6 gives 6 & 3 =
  // 2, the preview item.
  for (uint32_t i = 0; i < 4; ++i) tick(when[i], (UiState(doc).burnin_when & 3u) == i);
  const int32_t how[4] = {IDM_PERSP_BURN_FRAMENO, IDM_PERSP_BURN_FORCEMATCH, IDM_PERSP_BURN_TSTAMP,
                          IDM_PERSP_BURN_TCODE};
  // The whole value is compared here, so one outside 0 to 3 ticks nothing.
  for (int32_t i = 0; i < 4; ++i) tick(how[i], UiState(doc).burnin_mode == i);
  tick(IDM_PERSP_LOCK2HOST, v.lockToHost != 0);
  return out;
}
