/*
 * Reads and changes the texture settings of the selected meshes for the texture panel.
 * TexturePanelState gathers what the controls show, and the command functions each apply a change
 * as one undo step, refusing when there is nothing to act on. Small tables tie control ids to mesh
 * attributes, row counts, limits and undo names, so that many controls share the same code.
 * Commands that open an undo group first check doc.holding, because a group may already be open. A
 * spinner drag spans several calls, and gDrag remembers between them that its group is open.
 */
#include "viewmodel/panels/texpanel.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/str.h"
#include "imageio/movout.h"
#include "mesh/meshaxs.h"
#include "mesh/meshtexture.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "scenedb/binkeys.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "scenedb/typededit.h"
#include "texture/texjob.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/uistate.h"

namespace {

// In this list and the four below, a text's position is the number stored in the mesh, so
// reordering or inserting texts changes what existing values mean.
const char* const kFlips[] = {"None",   "Rotate 90",   "Rotate 180",   "Rotate 270",
                              "Flip X", "Flip X, 90", "Flip X, 180", "Flip X, 270"};
const char* const kModes[] = {"Average pixel", "Average w/alpha", "Best pixel"};
const char* const kBlocking[] = {"Non-blocking", "Blocking"};
const char* const kFilters[] = {"Bi-Linear", "2-Lanczos", "3-Lanczos", "2-Mitchell"};
const char* const kDepths[] = {"8 bit", "16 bit", "Half-float", "32 bit float"};
const TexList kLists[] = {
    {IDC_TXTR_FLIP, kFlips, 8},      {IDC_TXTR_WANTALPHA, kModes, 3}, {IDC_TXTR_BMODE, kBlocking, 2},
    {IDC_TXTR_FILTER, kFilters, 4}, {IDC_TXTR_FORMAT, kDepths, 4},
};
// Resolutions are stored as the number itself, not as the row: picking row 4 stores 384. The count
// 18 is repeated in kIntRows, ResRow and TexResolutions and must change with this table.
const int32_t kResolutions[] = {64,  128, 192,  256,  384,  480,  486,  512,  720,
                                768, 1024, 1080, 1280, 1440, 1920, 2048, 3072, 4096};

// The spinners: attribute, component (-1: a number), limits, undo name.
struct SpinRow {
  // comp 0, 1 and 2 pick x, y and z of a vector attribute, so three spinners share
  // MESH_TXTR_ALTWEAK.
  int32_t id, attr, comp;
  double lo, hi;
  const char* undo;
};
const SpinRow kSpins[] = {
    {IDC_TXTR_LOWSPN, MESH_TXTR_ALTWEAK, 0, 0, 1, "Low alpha"},
    {IDC_TXTR_MIDSPN, MESH_TXTR_ALTWEAK, 1, 0, 10, "gamma alpha"},
    {IDC_TXTR_HIGHSPN, MESH_TXTR_ALTWEAK, 2, 0, 100, "High alpha"},
    {IDC_TXTR_TILTSPN, MESH_TILTLIMIT, -1, 0, 1, "Tilt Limit"},
};

const SpinRow* SpinOf(int32_t id) {
  for (const SpinRow& r : kSpins)
    if (r.id == id) return &r;
  return nullptr;
}

// The attribute each list and toggle sets, with its undo name.
struct IntRow {
  // rows is the number of list entries; 0 marks a toggle. TexListCommand refuses rows of 0 and
  // TexToggleCommand refuses the others, so an id cannot go through the wrong command.
  int32_t id, attr, rows;
  const char* undo;
};
const IntRow kIntRows[] = {
    {IDC_TXTR_FLIP, MESH_TXTR_FLIP, 8, "Texture Rotation"},
    {IDC_TXTR_WANTALPHA, MESH_TXTR_WANTALPHA, 3, "Texture Extraction Mode"},
    {IDC_TXTR_BMODE, MESH_TXTR_BMODE, 2, "Texture Blocking Mode"},
    {IDC_TXTR_FILTER, MESH_TXTR_FILTER, 4, "Texture Filtering Mode"},
    {IDC_TXTR_FORMAT, MESH_TXTR_FORMAT, 4, "Texture Output Format"},
    {IDC_TXTR_XRESOL, MESH_TXTR_XRES, 18, "Texture XResolution"},
    {IDC_TXTR_YRESOL, MESH_TXTR_YRES, 18, "Texture YResolution"},
    {IDC_TXTR_CREATE, MESH_TXTR_CREATE, 0, "Create Texture"},
    {IDC_TXTR_GARMASK, MESH_TXTR_GARMASK, 0, "Use garbage masks"},
    {IDC_TXTR_LITTEXTURE, MESH_TXTR_ISLIT, 0, "set Lit texture"},
};
const IntRow* IntRowOf(int32_t id) {
  for (const IntRow& r : kIntRows)
    if (r.id == id) return &r;
  return nullptr;
}

std::string MeshText(const SceneDoc& doc, int32_t m, int32_t a) {
  if (MeshRow(doc, m).Type(a) != DT_STR) return "";
  Str s = MeshRow(doc, m).Text(a);
  return s.Text() ? s.Text() : "";
}
// A missing value, or one of the wrong type or size, reads as (0, 1, 1), so that callers can
// change one component without checking first.
Vector AlphaTweak(const SceneDoc& doc, int32_t m) {
  Vector v(0, 1, 1);
  if (MeshRow(doc, m).Type(MESH_TXTR_ALTWEAK) == DT_VEC && MeshRow(doc, m).Len(MESH_TXTR_ALTWEAK) == sizeof v)
    v = MeshRow(doc, m).Vec(MESH_TXTR_ALTWEAK);
  return v;
}
double SpinValue(const SceneDoc& doc, int32_t m, const SpinRow& r) {
  if (r.comp < 0) return MeshRow(doc, m).Dbl(r.attr, 0);
  const Vector v = AlphaTweak(doc, m);
  return r.comp == 0 ? v.x : r.comp == 1 ? v.y : v.z;
}

// The common value over the selection; false when the meshes differ.
template <typename F>
bool Common(const std::vector<int32_t>& sel, F value, decltype(value(0))& out) {
  if (sel.empty()) return false;
  // out receives the first mesh's value even when the result is false, so callers can still show a
  // number for a mixed selection. An empty selection leaves out untouched.
  out = value(sel[0]);
  for (size_t i = 1; i < sel.size(); ++i)
    if (!(value(sel[i]) == out)) return false;
  return true;
}

// -1 means that no row is selected, which keeps a stored number outside the list from being used
// as an index.
int32_t RowOf(int32_t v, int32_t rows) { return v >= 0 && v < rows ? v : -1; }
int32_t ResRow(int32_t v) {
  for (int32_t i = 0; i < 18; ++i)
    if (kResolutions[i] == v) return i;
  return -1;
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}
// The name without folder and extension (an extension of digits stays).
std::string BareName(const std::string& path) {
  // Cutting the folder first keeps a dot in a folder name from being taken for the extension.
  // "tex/wall.png" gives "wall", while "tex/wall.0012" stays "wall.0012" because the digits count
  // as a frame number, not as a type.
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && !AllDigits(name.substr(dot + 1))) name.resize(dot);
  return name;
}
// The text after the file name's last dot; "" when none or only digits.
std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  const std::string ext = name.substr(dot + 1);
  return AllDigits(ext) ? "" : ext;
}

// Both are needed: a mesh that does not create its texture uses the file as input, which must not
// be overwritten, and without a texture there is nothing to write.
bool WritesFile(const SceneDoc& doc, int32_t m) {
  return MeshRow(doc, m).TextureCreate() && zv::MeshHasTexture(doc, m);
}

// The mesh "Set file" and "Options" act on: the current item when it is a
// selected mesh, else the one selected mesh.
int32_t CurrentMesh(SceneDoc& doc) {
  SelThing t;
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (CurrentThing(doc, t) && t.kind == TK_MESH && thingmesh::IsMesh(doc, t.index)) return t.index;
  // With several meshes selected and no current one the choice is ambiguous, so the result is -1
  // and the callers do nothing.
  return sel.size() == 1 ? sel[0] : -1;
}

// The spinner drag under way.
struct Drag {
  // True from the press that opened the undo group until the drag is accepted or cancelled.
  bool open = false;
};
Drag gDrag;

}  // namespace

const char kTexWriteFilter[] =
    "Bitmap Image|*.bmp|Cineon Image|*.cin|DPX Image|*.dpx|JPEG Image|*.jpg|OpenEXR Image|*.exr|PNG Image|*.png|"
    "SGI Image|*.sgi|Targa Image|*.tga|TIFF Image|*.tif";
const char kTexReadFilter[] =
    "Image Files|*.bmp;*.cin;*.dpx;*.jpg;*.exr;*.png;*.psd;*.sgi;*.tga;*.tif|Bitmap Image|*.bmp|Cineon Image|*.cin|"
    "DPX Image|*.dpx|JPEG Image|*.jpg|OpenEXR Image|*.exr|PNG Image|*.png|SGI Image|*.sgi|Targa Image|*.tga|"
    "TIFF Image|*.tif";

const TexList* TexPanelLists(int32_t& count) {
  count = static_cast<int32_t>(sizeof kLists / sizeof kLists[0]);
  return kLists;
}
const int32_t* TexResolutions(int32_t& count) {
  count = 18;
  return kResolutions;
}

int32_t TexExtraction(SceneDoc& doc, int32_t mesh) { return zv::RunTextureExtraction(doc, mesh); }

namespace {
bool g_texturePanelOpen = false;
}  // namespace

bool TexturePanelOpen() { return g_texturePanelOpen; }
void SetTexturePanelOpen(bool open) { g_texturePanelOpen = open; }

void TexturePanelState(SceneDoc& doc, TexturePanelView& out) {
  // Starting from the defaults matters for the early return below: with no selection the mesh
  // fields keep their default values.
  out = TexturePanelView();
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  out.n = static_cast<int32_t>(sel.size());
  out.runAfterSolve = GetRunTexture(doc) != 0;
  out.alphaOnly = UiState(doc).TestViewFlag(kViewTextureAlphaOnly);
  out.hideSelection = UiState(doc).TestViewFlag(kViewHideMeshSelection);
  for (const SpinRow& r : kSpins) {
    TexSpin& s = r.id == IDC_TXTR_LOWSPN ? out.low : r.id == IDC_TXTR_MIDSPN ? out.mid
               : r.id == IDC_TXTR_HIGHSPN ? out.high : out.tilt;
    s.enabled = out.n > 0;
    double v = 0;
    s.same = Common(sel, [&](int32_t m) { return SpinValue(doc, m, r); }, v);
    // Only the shown value is limited; the mesh keeps its own. A stored low alpha of 1.5 shows as
    // 1.
    s.value = std::fmin(std::fmax(v, r.lo), r.hi);
  }
  if (sel.empty()) return;
  int32_t v = 0;
  // Gives 0 or 1 when the meshes agree and 2 when they are mixed. Values are reduced to 0 or 1
  // before comparing, so 1 and 5 count as the same.
  auto state = [&](int32_t attr) {
    return Common(sel, [&](int32_t m) { return MeshRow(doc, m).Int(attr, 0) != 0 ? 1 : 0; }, v) ? v : 2;
  };
  out.create = state(MESH_TXTR_CREATE);
  out.garmask = state(MESH_TXTR_GARMASK);
  out.lit = state(MESH_TXTR_ISLIT);
  auto row = [&](int32_t attr, int32_t rows) {
    return Common(sel, [&](int32_t m) { return MeshRow(doc, m).Int(attr, 0); }, v) ? RowOf(v, rows) : -1;
  };
  out.flip = row(MESH_TXTR_FLIP, 8);
  out.mode = row(MESH_TXTR_WANTALPHA, 3);
  out.bmode = row(MESH_TXTR_BMODE, 2);
  out.filter = row(MESH_TXTR_FILTER, 4);
  out.format = row(MESH_TXTR_FORMAT, 4);
  out.xresSame = Common(sel, [&](int32_t m) { return MeshRow(doc, m).Int(MESH_TXTR_XRES, 0); }, out.xres);
  out.yresSame = Common(sel, [&](int32_t m) { return MeshRow(doc, m).Int(MESH_TXTR_YRES, 0); }, out.yres);
  // A typed size such as 1000 can be common to all the meshes and still have no row, which gives
  // -1; xres then carries the number to show.
  out.xresRow = out.xresSame ? ResRow(out.xres) : -1;
  out.yresRow = out.yresSame ? ResRow(out.yres) : -1;
  bool on = false;
  const int32_t frame = doc.currentFrame;
  // 1 is on for all the meshes at the current frame, 0 is off for all, and -1 is mixed.
  out.enable = Common(sel, [&](int32_t m) { return zv::IsTextureFrameEnabled(doc, m, frame); }, on) ? (on ? 1 : 0) : -1;
  out.runEnabled = out.clearEnabled = true;
  out.setFileEnabled = out.optionsEnabled = out.n == 1;
  // One mesh with a file to write is enough to enable saving, as TexSaveCommand skips the others.
  for (int32_t m : sel) out.saveEnabled = out.saveEnabled || WritesFile(doc, m);
  if (out.n == 1) {
    const std::string file = MeshText(doc, sel[0], MESH_TXTR_FNAME);
    out.showEnabled = !file.empty();
    if (!file.empty()) out.fileCaption = BareName(file);
  }
}

// Reads blanks, one sign and then digits, stopping at the first other character: " -12px" gives
// -12. Null or text without a number gives 0.
int32_t TexTypedNumber(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  const bool neg = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    v = v * 10 + (*text - '0');
    // Limiting v after each digit keeps the next multiplication within 64 bits however long the
    // text is; "99999999999" gives 2147483647.
    if (v > INT32_MAX) v = INT32_MAX;
  }
  return static_cast<int32_t>(neg ? -v : v);
}

bool TexListCommand(SceneDoc& doc, int32_t id, int32_t row) {
  const IntRow* r = IntRowOf(id);
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (!r || r->rows == 0 || sel.empty() || row < 0 || row >= r->rows || doc.holding) return false;
  const bool res = id == IDC_TXTR_XRESOL || id == IDC_TXTR_YRESOL;
  const int32_t value = res ? kResolutions[row] : row;
  // The file work below runs before AcceptUndo, so any document change it makes is undone together
  // with the setting.
  doc.BeginUndo();
  // Raw: the panel row's attribute, whichever row was picked.
  for (int32_t m : sel) doc.SetInt(value, A_MESH, m, r->attr);
  if (id == IDC_TXTR_FLIP) {
    // The texture follows its new orientation: read again, or written again.
    for (int32_t m : sel) {
      // With creation off the file is the source and is read again; with it on, the mesh's own
      // texture is the source and is written out again.
      if (!MeshRow(doc, m).TextureCreate())
        zv::ReadMeshTextureFile(doc, m);
      else if (zv::MeshHasTexture(doc, m))
        zv::SaveMeshTextureFile(doc, m);
    }
  }
  if (id == IDC_TXTR_FORMAT)
    for (int32_t m : sel)
      if (WritesFile(doc, m)) zv::SaveMeshTextureFile(doc, m);
  doc.AcceptUndo(r->undo);
  if (id == IDC_TXTR_FLIP) ::FlushMeshCaches(doc);
  return true;
}

bool TexResolutionTyped(SceneDoc& doc, int32_t id, const char* text) {
  const IntRow* r = IntRowOf(id);
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (!r || (id != IDC_TXTR_XRESOL && id != IDC_TXTR_YRESOL) || sel.empty() || doc.holding) return false;
  const int32_t v = TexTypedNumber(text);
  bool any = false;
  // Looking for a difference before BeginUndo avoids an empty undo step when the typed number is
  // already set everywhere.
  for (int32_t m : sel) any = any || MeshRow(doc, m).Int(r->attr, 0) != v;
  if (!any) return false;
  doc.BeginUndo();
  for (int32_t m : sel)
    // Raw: the panel row's attribute.
    if (MeshRow(doc, m).Int(r->attr, 0) != v) doc.SetInt(v, A_MESH, m, r->attr);
  doc.AcceptUndo(r->undo);
  return true;
}

bool TexToggleCommand(SceneDoc& doc, int32_t id) {
  // These two are view flags, not mesh settings, so they are handled before the holding test and
  // make no undo step.
  if (id == IDC_TXTR_SHOALPHA || id == IDC_TXTR_HIDESELECT) {
    const uint32_t bit = id == IDC_TXTR_SHOALPHA ? kViewTextureAlphaOnly : kViewHideMeshSelection;
    UiState(doc).SetViewFlag(bit, !UiState(doc).TestViewFlag(bit));
    if (id == IDC_TXTR_SHOALPHA) ::FlushMeshCaches(doc);
    return true;
  }
  if (doc.holding) return false;
  if (id == IDC_TXTR_RUNSOLVE) {
    doc.BeginUndo();
    SetRunTexture(doc, GetRunTexture(doc) ? 0 : 1);
    doc.AcceptUndo("Change auto-run texture at solve setting");
    return true;
  }
  const IntRow* r = IntRowOf(id);
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (!r || r->rows != 0 || sel.empty()) return false;
  // The first selected mesh decides for all: with states 1, 0, 0 every mesh becomes 0, and a
  // second click sets every mesh to 1.
  const int32_t v = MeshRow(doc, sel[0]).Int(r->attr, 0) ? 0 : 1;
  doc.BeginUndo();
  for (int32_t m : sel) {
    // Raw: the panel row's attribute.
    doc.SetInt(v, A_MESH, m, r->attr);
    // Switching creation on also ties the mesh to the active shot; switching it off leaves the
    // shot as it was.
    if (id == IDC_TXTR_CREATE && v) MeshEdit(doc, m).SetTextureShot(doc.activeShot);
  }
  doc.AcceptUndo(r->undo);
  return true;
}

bool TexEnableCommand(SceneDoc& doc, bool on) {
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (sel.empty() || doc.holding) return false;
  doc.BeginUndo();
  for (int32_t m : sel) zv::SetTextureFrameEnable(doc, m, doc.currentFrame, on);
  doc.AcceptUndo("Mesh texture enable");
  return true;
}

bool TexEnableDeleteCommand(SceneDoc& doc, bool ctrl, bool shift) {
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (sel.empty() || doc.holding) return false;
  // Ctrl wins when both keys are held.
  const int32_t how = ctrl ? kEnaRemoveAll : shift ? kEnaRemoveBeyond : 0;
  doc.BeginUndo();
  for (int32_t m : sel) zv::RemoveTextureFrameKey(doc, m, doc.currentFrame, how);
  doc.AcceptUndo("Texture enable delete keys");
  return true;
}

bool TexClearCommand(SceneDoc& doc) {
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (sel.empty() || doc.holding) return false;
  doc.BeginUndo();
  for (int32_t m : sel) {
    zv::SetMeshTextureFile(doc, m, "");
    // Each stored block is cleared only when it holds something, so an empty one causes no edit.
    if (MeshRow(doc, m).Len(MESH_TXTR_DATA) > 0) MeshEdit(doc, m).SetTextureData(nullptr, 0);
    if (MeshRow(doc, m).Len(MESH_TXTR_COMPACT) > 0) MeshEdit(doc, m).SetCompactTexture(nullptr, 0);
    if (MeshRow(doc, m).Len(MESH_TXTR_ALPHA) > 0) MeshEdit(doc, m).SetTextureAlpha(nullptr, 0);
  }
  doc.AcceptUndo("Clear texture");
  ::FlushMeshCaches(doc);
  return true;
}

// Returns the number of files written. Meshes that write no file and failed saves are not counted,
// so 0 does not by itself mean an error.
int32_t TexSaveCommand(SceneDoc& doc) {
  int32_t n = 0;
  for (int32_t m : thingmesh::Selected(doc))
    if (WritesFile(doc, m) && zv::SaveMeshTextureFile(doc, m)) ++n;
  return n;
}

// With ctrl the folder is returned, keeping its final slash: "tex/wall.png" gives "tex/". Without
// a slash only a drive remains, so "C:wall.png" gives "C:" and "wall.png" gives "".
std::string TexShowTarget(const SceneDoc& doc, bool ctrl) {
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (sel.size() != 1) return "";
  const std::string file = MeshText(doc, sel[0], MESH_TXTR_FNAME);
  if (file.empty() || !ctrl) return file;
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? (file.size() >= 2 && file[1] == ':' ? file.substr(0, 2) : "")
                                    : file.substr(0, slash + 1);
}

TexSetFile TexSetFileCommand(SceneDoc& doc) {
  const int32_t m = CurrentMesh(doc);
  if (m < 0 || doc.holding) return TexSetFile::Nothing;
  const bool create = MeshRow(doc, m).TextureCreate();
  Str path;
  path.Assign(MeshText(doc, m, MESH_TXTR_FNAME).c_str());
  // A cancelled question, an empty path and one of 260 characters or more all end here, before the
  // undo group is opened, so the old name stays.
  if (!CurrentDocHooks().AskFileName(doc, create, path, create ? kTexWriteFilter : kTexReadFilter,
                                     create ? "Save texture file name" : "Open texture file name", nullptr) ||
      path.Len() == 0 || path.Len() >= 260)
    return TexSetFile::Nothing;
  doc.BeginUndo();
  zv::SetMeshTextureFile(doc, m, path.Text());
  // When the mesh creates its texture the file is an output and need not exist yet, so nothing is
  // read. If a read fails, the new name is still kept as an undo step and the caller learns of it
  // through ReadFailed.
  const bool read = create || zv::ReadMeshTextureFile(doc, m) != 0;
  doc.AcceptUndo("Mesh Texture Filename");
  ::FlushMeshCaches(doc);
  return read ? TexSetFile::Done : TexSetFile::ReadFailed;
}

TexOptions TexOptionsCommand(SceneDoc& doc, void* owner, std::string& ext) {
  const int32_t m = CurrentMesh(doc);
  ext.clear();
  if (m < 0 || doc.holding) return TexOptions::Nothing;
  // ext is filled before the checks that follow, so the caller can name the file type even when
  // there are no settings for it.
  ext = Extension(MeshText(doc, m, MESH_TXTR_FNAME));
  if (ext.empty()) return TexOptions::NoExtension;
  std::unique_ptr<BaseMovieOutput> writer(CreateMovieOutput(ext.c_str()));
  if (!writer) return TexOptions::Nothing;
  if (!writer->HasSettings()) return TexOptions::NoSettings;
  const std::string before = MeshText(doc, m, MESH_TXTR_CMPRS);
  Str text;
  text.Assign(before.c_str());
  // The settings text goes to the writer only as its option text.
  if (writer->EditSettings(owner, text) && before != (text.Text() ? text.Text() : "")) {
    // Reached only when the dialog was confirmed with a different text, so confirming without a
    // change adds no undo step.
    doc.BeginUndo();
    zv::SetMeshTextureCompression(doc, m, text.Text());
    doc.AcceptUndo("Texture compression");
  }
  writer.reset();
  // This runs even if the settings were cancelled or unchanged, so the file is written again in
  // those cases too.
  if (WritesFile(doc, m)) zv::SaveMeshTextureFile(doc, m);
  return TexOptions::Done;
}

TexRun TexRunCommand(SceneDoc& doc, std::string& names, TexExtractionRun run) {
  names.clear();
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if (sel.empty() || doc.holding) return TexRun::Nothing;
  // The whole selection is checked before any work starts. One mesh without creation or texture
  // coordinates refuses the run, and names lists all such meshes, as in "Wall, Floor".
  for (int32_t m : sel) {
    const bool texc = MeshRow(doc, m).TexCoordCount() > 0;
    if (MeshRow(doc, m).TextureCreate() && texc) continue;
    if (!names.empty()) names += ", ";
    names += MeshText(doc, m, MESH_NAME);
  }
  if (!names.empty()) return TexRun::Refused;
  bool ok = true;
  doc.BeginUndo();
  for (int32_t m : sel) {
    if (run(doc, m) == 0) {
      ok = false;
      break;
    }
    ::FlushMeshCaches(doc);
  }
  if (!ok) {
    // The first failure drops the results of the meshes already done as well, so the selection
    // changes as a whole or not at all. The caches are flushed again afterwards because they may
    // have been filled from the dropped textures.
    doc.AbandonUndo();
    ::FlushMeshCaches(doc);
    return TexRun::Failed;
  }
  doc.AcceptUndo("Run selected textures");
  return TexRun::Done;
}

bool TexRunAllCommand(SceneDoc& doc, TexExtractionRun run) {
  if (doc.holding) return false;
  // -1 stands for all meshes instead of one. No undo group is opened here.
  const bool ok = run(doc, -1) != 0;
  ::FlushMeshCaches(doc);
  return ok;
}

// flags carries bits: 1 starts a drag, 2 brings a value, 4 accepts it. They are handled in that
// order, so a single call with 7 opens, sets and closes. The value 8 cancels.
void TexSpinnerNotify(SceneDoc& doc, int32_t id, int32_t flags, double value) {
  const SpinRow* r = SpinOf(id);
  if (!r) return;
  if (flags == 8) {
    // The open group is dropped only if this drag opened it; a cancel without a drag must leave
    // another change's group alone.
    if (gDrag.open && doc.holding) {
      doc.RollbackSubUndo();
      doc.AbandonUndo();
    }
    gDrag = Drag();
    ::FlushMeshCaches(doc);
    return;
  }
  if (flags & 1) {
    if (doc.holding) return;  // a group of another change is open
    doc.BeginUndo();
    doc.MarkSubUndo();
    gDrag.open = true;
  }
  if (!gDrag.open) return;
  const std::vector<int32_t> sel = thingmesh::Selected(doc);
  if ((flags & 2) && std::isfinite(value)) {
    // Going back to the mark removes the drag's previous value, so each new one is applied to the
    // state at the press and the whole drag ends as a single undo step.
    doc.RollbackSubUndo();
    // The finite test above is needed because fmax would turn a NaN into the low limit and store
    // it.
    const double v = std::fmin(std::fmax(value, r->lo), r->hi);
    for (int32_t m : sel) {
      if (r->comp < 0) {
        zv::SetMeshTiltLimit(doc, m, v);
        continue;
      }
      // The vector is read again for each mesh, so the two components this spinner does not
      // control keep that mesh's own values. The alpha is updated after the new tweak is stored,
      // since it depends on it.
      Vector t = AlphaTweak(doc, m);
      (r->comp == 0 ? t.x : r->comp == 1 ? t.y : t.z) = v;
      MeshEdit(doc, m).SetTextureTweak(t);
      zv::UpdateTextureAlpha(doc, m);
    }
    if (r->comp >= 0) ::FlushMeshCaches(doc);
  }
  if (flags & 4) {
    // The group is closed even if the selection has become empty; otherwise it would stay open and
    // other commands would keep refusing.
    doc.AcceptUndo(sel.empty() ? "Unknown?" : r->undo);
    gDrag = Drag();
  }
}
