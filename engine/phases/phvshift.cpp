/*
 * Keeps a ViewShift phase's options as numbered parameters in its scene row and hands them to a
 * replaceable job that produces the output. Three settings tables describe those parameters to the
 * user interface and are registered during static initialization. InitNew writes the starting
 * values, panel buttons and edits change them, and Run gathers them through FillSettings into one
 * VSSettings, which goes to a job made by the current hooks. The hooks pointer is shared by all
 * phases, and with the default hooks the job only logs a message and fails. Everything that
 * touches the scene expects a document and a valid row.
 */
#include "phases/phvshift.h"

#include <iterator>
#include <vector>

#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/settingdef.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

using phkit::Answer;

namespace {

// The category column of the rows in all three tables; it is undefined again after the last of
// them.
#define CAT "ViewShift"
// The tips from here on are macros because each is used by two tables, which keeps the wording the
// same in both panels.
#define TIP_VIEWCAM \
  "New images are match this viewing camera (or any of its objects to select some different splines)."
#define TIP_OUTMODE "Selects what type of output image is desired."
#define TIP_SETFNM                                                                                              \
  "Set the output folder and file name. For sequences, the filename should be the first file name to be written, " \
  "including any leading zeros in the frame number. "
#define TIP_LIMITOUT \
  "If NOT checked, generate new images for entire shot. If checked, generate for the frame range listed next."
#define TIP_PULLIN "Blend the matte in over this many pixels from the edge. Fractions of a pixel are ok!"
#define TIP_PUSHOUT \
  "Extend the matte this (small) number of pixels outwards, replicating the color at the edge. Fractions of a pixel are ok!"
#define TIP_SRCCAM \
  "Images are retrieved from this source camera (or any of its objects to select some different splines)."
// The number before each "=" is the value kept in VSP_TIMEMODE and the text after it is the label.
// Renumbering an entry would change the meaning of stored phases; InitNew relies on -1 being
// "Same".
#define TIMEMODES \
  "-1=Same|0=1:1|1=Scaled|2=Absolute|3=Relative|4=Distance|5=Same direction|6=Disjoint leading|7=Disjoint following"
#define TIP_TIMEMODE "Selects the algorithm used to pick a source frame for any given view frame"
#define TIP_LIMITSRC \
  "If NOT checked, source frames may come from the entire source shot. If checked, only from the source frame range."
#define TIP_HONORSRC \
  "If set, pixels are pulled only from within the source shot's splines, excluding areas in garbage splines."
#define TIP_HONORVIEW \
  "If set, output pixels are generated only within the viewing shot's splines, excluding areas in garbage splines."
#define TIP_HONORGARBAGE                                                                                            \
  "If set, garbage splines in source and viewing shots cause pixels not to be generated, or taken. If off, garbage " \
  "splines are ignored."
#define TIP_IGNMESH "The listed meshes are ignored, as if they are hidden"
#define TIP_HONORILLUM                                                                                              \
  "If set, and there is a single light with an 'illumination' track, it is used to compensate the exposure of the " \
  "transferred pixels. If the source and destination shots are different, each can have a single illuminated light."
#define TIP_PLAY "If set, produced movie files are automatically played when they are complete."
#define TIP_RUNNOW \
  "Run the ViewShift operation now directly. (Equivalent to using Run Now on this phase's right-click menu in the phase view.)"

// The short table shown for the phase itself. A row made with ZV_PH_PARAM edits that parameter,
// while a button is bound to nothing and carries its id in the column where other rows hold a
// range or a choice list. Choices may be listed out of numeric order, as 3 before 2 in the output
// type, since the number and not the position is the value.
const SettingDef kPanelTable[] = {
    {0, DC_BUTTON, ZV_PH_NONE, "openpan", "Details", "0", "",
     "Open the detailed control panel, which has MORE controls and easier ways to set them up.", CAT},
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "viewcam", "View cam(obj)", "both", "0", TIP_VIEWCAM, CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(VSP_OUTMODE), "outmode", "Type", "0=w/Alpha|1=w/Background|3=UVmap|2=Texture", "0",
     TIP_OUTMODE, CAT},
    {0, DC_FILENAME, ZV_PH_PARAM(VSP_FILE), "fnm", "Output to:  ", "", "",
     "The movie file name or first sequence file name. For sequences, the filename should be the first file name to "
     "be written, including any leading zeros in the frame number. ",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setfnm", "Set output file", "7", "", TIP_SETFNM, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_LIMITOUT), "limitout", "Limited output frames?", "", "0", TIP_LIMITOUT, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(VSP_PULLIN), "pullin", "Pull in", "0 200 0.1", "0", TIP_PULLIN, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(VSP_PUSHOUT), "pushout", "Push out", "0 10 0.1", "0", TIP_PUSHOUT, CAT},
    {0, DC_REFERENCE, ZV_PH_PARAM(VSP_SRCCAM), "srccam", "Source cam(obj)", "both", "0", TIP_SRCCAM, CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(VSP_TIMEMODE), "timemode", "Source mode", TIMEMODES, "-1", TIP_TIMEMODE, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_LIMITSRC), "limitsrc", "Limited source frames?", "", "0", TIP_LIMITSRC, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORSRC), "honorsrc", "Use Source Splines", "", "0", TIP_HONORSRC, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORVIEW), "honorview", "Use Viewing Splines", "", "0", TIP_HONORVIEW, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORGARBAGE), "honorgarbage", "Use Garbage Splines", "", "0", TIP_HONORGARBAGE,
     CAT},
    {0, DC_TEXT, ZV_PH_PARAM(VSP_REMMESH), "remmesh", "Remove", "", "",
     "The outlines of the comma-separated meshes listed here are used as viewing splines, ie replacements will only "
     "be done within these meshes. Use to replace simple objects within 3D solves.",
     CAT},
    {0, DC_TEXT, ZV_PH_PARAM(VSP_IGNMESH), "ignmesh", "Ignore", "", "", TIP_IGNMESH, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORILLUM), "honorillum", "Compensate Illumination", "", "0", TIP_HONORILLUM, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_PLAY), "playWhenDone", "Play when done", "", "1", TIP_PLAY, CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "runnow", "Run Now!", "8", "", TIP_RUNNOW, CAT},
};

// Output side of the detailed settings. Several rows edit the same parameters as kPanelTable, so a
// change of range, choices or default has to be made in both. The "0" defaults of the start and
// end frames differ from a new phase, where InitNew puts in the active shot's range.
const SettingDef kLeftTable[] = {
    {0, DC_REFERENCE, ZV_PH_MAINOBJ, "viewcam", "View cam(obj)", "both", "0", TIP_VIEWCAM, CAT},
    {0, DC_FILENAME, ZV_PH_PARAM(VSP_FILE), "fnm", "Output to:  ", "", "",
     "The movie file name or first sequence file name.", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setfnm", "Set output file", "7", "", TIP_SETFNM, CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "compress", "Set compression", "10", "",
     "Set the compression options for the selected file type", CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(VSP_OUTMODE), "outtype", "Output type",
     "0=With alpha|1=Over background|3=UVmap distortion map|2=Texture map", "0", TIP_OUTMODE, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_LIMITOUT), "limitout", "Limited output frames?", "", "0", TIP_LIMITOUT, CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf0", "Set Start frame", "1", "",
     "Store the current frame# as the viewing starting frame. Right-click to go to this frame.", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(VSP_VSTART), "vstart", "Start Frame", "0 2000000000", "0",
     "Starting frame in the viewing shot, only used if Entire shot checkbox is turned OFF.", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(VSP_VSTOP), "vstop", "End Frame", "0 2000000000", "0",
     "Ending frame in the viewing shot, only used if Entire shot checkbox is turned OFF.", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf1", "Set End frame", "2", "",
     "Store the current frame# as the viewing ending frame. Right-click to go to this frame.", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(VSP_PULLIN), "pullin", "Pull in", "0 200 0.1", "0", TIP_PULLIN, CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(VSP_PUSHOUT), "pushout", "Push out", "0 10 0.1", "0", TIP_PUSHOUT, CAT},
    {0, DC_INT, ZV_PH_PARAM(VSP_TEXWID), "texwid", "Texture width", "64 65536", "2048",
     "Texture width (only) for UVMap texture map generation mode.", CAT},
    {0, DC_INT, ZV_PH_PARAM(VSP_TEXHEI), "texhei", "Texture height", "64 65536", "2048",
     "Texture height (only) for UVMap texture generation mode.", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_CLIPMAP), "clipmap", "Clip UVmaps?", "", "1",
     "If set, UVMap outputs will be clipped to stay in the source image. If not set (requires a floating-point image "
     "type), UVMaps are allowed to retrieve pixels from off the source image.",
     CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(VSP_INTERP), "interp", "Interpolation filter",
     "0=Bilinear|1=Lanczos-2|2=Lanczos-3|3=Mitchell-2", "1", "Interpolation method when sampling the source image.",
     CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(VSP_EDGEAA), "edgeaa", "Edge Antialiasing", "0=None|1=Low|2=Mid|3=High", "1",
     "This antialiasing setting mainly affects the quality and number of levels of the alpha channel at the edge of "
     "the mesh(es).",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "lockpan", "Lock/unlock to this phase", "9", "",
     "Lock *this* panel to the currently-selected phase, so you can open multiple panels to different phases "
     "simultaneously. Or, unlock it if it is already locked.",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "duplicate", "Duplicate phase", "11", "",
     "Duplicate this phase to create a new ViewShift, then edit the NEW phase (even if the panel is locked. Don't "
     "forget to update the output file.",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "previous", "Previous phase", "12", "", "Go back to the previous ViewShift phase", CAT},
};

// Source side of the detailed settings, with the spline, mesh and illumination options. The ids
// "3" to "6" of the frame and mesh buttons, like "1" and "2" in kLeftTable, are also the numbers
// OnPanelCommand tests, so they must change together.
const SettingDef kRightTable[] = {
    {0, DC_REFERENCE, ZV_PH_PARAM(VSP_SRCCAM), "srccam", "Source cam(obj)", "both", "0", TIP_SRCCAM, CAT},
    {0, DC_CHOICE, ZV_PH_PARAM(VSP_TIMEMODE), "timemode", "Source mode", TIMEMODES, "-1", TIP_TIMEMODE, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_LIMITSRC), "limitsrc", "Limited source frames?", "", "0", TIP_LIMITSRC, CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf2", "Set Start frame", "3", "",
     "Store the current frame# as the source starting frame. Right-click to go to this frame.", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(VSP_SSTART), "sstart", "Start Frame", "0 2000000000", "0",
     "Starting frame in the source shot, only used if Limited in checkbox is turned ON.", CAT},
    {0, DC_FRAME, ZV_PH_PARAM(VSP_SSTOP), "sstop", "End Frame", "0 2000000000", "0",
     "Ending frame in the source shot, only used if Limited in checkbox is turned ON.", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf3", "Set End frame", "4", "",
     "Store the current frame# as the source ending frame. Right-click to go to this frame.", CAT},
    {0, DC_DISTANCE, ZV_PH_PARAM(VSP_DISTANCE), "distance", "Distance", "-1.0e10 1.0e10 0.1", "0",
     "Leading(+) or following(-) distance for Distance mode. This can be animated!", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(VSP_FRAME), "frame", "Frame control", "-1.0e10 1.0e10 1", "0",
     "Absolute source frame number or relative source frame offset for use in timing modes driven by these. This is "
     "an animated floating-point value that is rounded to the nearest integer for use. Frame zero is always the first "
     "frame!",
     CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORSRC), "honorsrc", "Use Source Splines", "", "0", TIP_HONORSRC, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORVIEW), "honorview", "Use Viewing Splines", "", "0", TIP_HONORVIEW, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORGARBAGE), "honorgarbage", "Use Garbage Splines", "", "0", TIP_HONORGARBAGE,
     CAT},
    {0, DC_TEXT, ZV_PH_PARAM(VSP_REMMESH), "remmesh", "Removal meshes", "", "",
     "The outlines of the comma-separated meshes listed here are used as viewing splines, ie replacements will only "
     "be done within these meshes. Use to replace simple stationary objects within 3D solves. ",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf4", "Set removal meshes", "5", "",
     "Pushing this puts the names of selected meshes into the Removal meshes list. Right-click to show listed meshes.",
     CAT},
    {0, DC_TEXT, ZV_PH_PARAM(VSP_IGNMESH), "ignmesh", "Ignore meshes", "", "", TIP_IGNMESH, CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf5", "Set ignore meshes", "6", "",
     "Pushing this puts the names of selected meshes into the Ignore meshes list. Right-click to show listed meshes.",
     CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_HONORILLUM), "honorillum", "Compensate Illumination", "", "0", TIP_HONORILLUM, CAT},
    {0, DC_CHECK, ZV_PH_PARAM(VSP_PLAY), "playWhenDone", "Play when done", "", "1", TIP_PLAY, CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "delete", "Delete phase", "14", "", "Delete this ViewShift phase", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "next", "Next phase", "13", "", "Go forward to the next ViewShift phase", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "runnow", "Run Now!", "8", "", TIP_RUNNOW, CAT},
};
#undef CAT

// Each entry pairs the name a table is registered under with its rows and their count. The count
// comes from std::size, so rows can be added without touching this list.
SettingDefTable gTables[] = {
    {"ViewShift", kPanelTable, static_cast<int32_t>(std::size(kPanelTable)), nullptr},
    {"ViewShift Settings Left", kLeftTable, static_cast<int32_t>(std::size(kLeftTable)), nullptr},
    {"ViewShift Settings Right", kRightTable, static_cast<int32_t>(std::size(kRightTable)), nullptr},
};
// Its constructor does the registration before main-time code asks for the tables. It stands below
// gTables because objects in one source file are initialized from top to bottom.
const phkit::TableRegistrar gRegisterTables(gTables);

ViewShiftHooks g_defaultHooks;
// Never null: it starts at the default object, and SetViewShiftHooks puts that object back when
// given null.
ViewShiftHooks* g_hooks = &g_defaultHooks;

// Gives 0 when the row check fails or the slot holds something other than a long id, so
// FillSettings can pass an unset camera without checking it first. The type test comes before the
// read because LongId is meant for a slot of that type.
RUID ObjectRuid(const SceneDoc& doc, int32_t o) {
  return phkit::RowOk(doc, A_OBJECT, o) && doc.GetSafeType(A_OBJECT, o, OBJ_RUID) == DT_LONGID
             ? ObjectRow(doc, o).LongId(OBJ_RUID)
             : 0;
}

// The names of the selected meshes in selection order, joined by ",".
std::string SelectedMeshNames(const SceneDoc& doc) {
  std::string out;
  for (int32_t i = 0, n = zv::NMeshSelected(doc); i < n; ++i) {
    const int32_t m = zv::NthSelectedMesh(doc, i);
    if (!phkit::RowOk(doc, A_MESH, m)) continue;
    // The comma goes in only once there is text before it, so the list has no leading comma even
    // when earlier rows were skipped. Selected meshes "A" and "B" give "A,B", and no selection
    // gives an empty string.
    if (!out.empty()) out += ',';
    out += SlotText(doc, A_MESH, m, MESH_NAME);
  }
  return out;
}

// Selects exactly the meshes named by the comma-separated items (exact,
// case-sensitive names; blanks are part of a name).
void SelectNamedMeshes(SceneDoc& doc, const std::string& list) {
  // Splits at every comma and keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty list
  // gives one empty item. The empty ones are ignored in the comparison below, so an empty list
  // ends with nothing selected.
  std::vector<std::string> items;
  for (size_t a = 0;;) {
    const size_t b = list.find(',', a);
    items.push_back(list.substr(a, b == std::string::npos ? std::string::npos : b - a));
    // The last item has no comma after it, so the loop ends here, after storing the item and
    // before npos + 1 could wrap the start back to 0.
    if (b == std::string::npos) break;
    a = b + 1;
  }
  // Clearing first is what makes the result exact; otherwise meshes selected earlier but not
  // listed would stay selected.
  zv::ClearMeshSelection(doc);
  // Walks the meshes and not the list, so selection happens in row order whatever the order of the
  // names. Meshes that share a listed name are all selected, and a listed name without a mesh is
  // passed over.
  for (int32_t m = 0, n = TableRows(doc, A_MESH); m < n; ++m) {
    if (!phkit::RowOk(doc, A_MESH, m) || MeshRow(doc, m).Type(MESH_NAME) != DT_STR) continue;
    const std::string name = SlotText(doc, A_MESH, m, MESH_NAME);
    for (const std::string& it : items)
      if (!it.empty() && it == name) {
        zv::SelectMesh(doc, m, true);
        // One match is enough; a name listed twice does not select the mesh a second time.
        break;
      }
  }
}

}  // namespace

// ---------------------------------------------------------------- hooks

int32_t ViewShiftJob::Run() {
  // The base job produces nothing. Its 0 is the failure value that ViewShiftPhase::Run turns into
  // false, and the test covers a job on which Set was not called.
  if (doc) doc->SolverLogAppend("ViewShift is not available");
  return 0;
}

// The caller owns the returned job. It is already filled by Set, so only Run remains to be called.
std::unique_ptr<ViewShiftJob> ViewShiftHooks::NewJob(SceneDoc& doc, const VSSettings& s, const std::string& fileName,
                                                     const std::string& compression) {
  auto job = std::make_unique<ViewShiftJob>();
  job->Set(doc, s, fileName, compression);
  return job;
}

// Keeps a pointer to the document, not a copy, so the document must outlive the job. Call this
// before Run.
void ViewShiftJob::Set(SceneDoc& over, const VSSettings& s, const std::string& file, const std::string& compress) {
  doc = &over;
  settings = s;
  fileName = file;
  compression = compress;
}

// Returns the hooks that were in use so that a caller can put them back later. The pointer is only
// borrowed: the object must stay alive until other hooks, or null for the defaults, are set.
ViewShiftHooks* SetViewShiftHooks(ViewShiftHooks* hooks) {
  ViewShiftHooks* prev = g_hooks;
  g_hooks = hooks ? hooks : &g_defaultHooks;
  return prev;
}
ViewShiftHooks& CurrentViewShiftHooks() { return *g_hooks; }

// The two detailed tables are reached through these free functions, since GetParmTable answers
// with kPanelTable alone.
int32_t ViewShiftLeftPanel(const SettingDef** table) { return Answer(kLeftTable, table); }
int32_t ViewShiftRightPanel(const SettingDef** table) { return Answer(kRightTable, table); }

// ---------------------------------------------------------------- the phase

int32_t ViewShiftPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kPanelTable, table); }

// Finds the settings row that edits parameter p and copies it to out. A parameter without a row,
// such as VSP_COMPRESS, gives false and leaves out untouched.
bool ViewShiftPhase::FindParmDef(int32_t p, SettingDef& out) {
  // The first match wins, so for a parameter present in several tables the kPanelTable row is
  // returned, with its shorter labels. Building a std::pair turns each array into a plain pointer,
  // which gives the three entries one type despite their different lengths.
  for (const auto& [t, n] : {std::pair{kPanelTable, std::size(kPanelTable)}, std::pair{kLeftTable, std::size(kLeftTable)},
                             std::pair{kRightTable, std::size(kRightTable)}})
    for (size_t i = 0; i < n; ++i)
      if (t[i].attr == A_PHASE && t[i].index[1] == PHASE_PARAM0 + p) {
        out = t[i];
        return true;
      }
  return false;
}

// Gives a new phase its input connection and a value for each parameter that FillSettings and Run
// read. Values that also appear as table defaults, such as 2048 for the texture size, are written
// out again here and have to be kept in step.
void ViewShiftPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  // Comes before MainOf is read below. That same object is then stored as the source camera, so a
  // new phase views and samples through one object until the user picks another.
  phkit::ActiveMain(*this);
  const int32_t start = phkit::ActiveShotInt(*doc, SHOT_START), end = phkit::ActiveShotInt(*doc, SHOT_END);
  const int32_t active = phkit::MainOf(*this);
  // The range switch is off, yet the frames are filled from the active shot, so switching it on
  // starts from the whole shot rather than from 0 to 0. The source range below is treated the same
  // way.
  SetParamInt(VSP_LIMITOUT, 0);
  SetParamInt(VSP_VSTART, start);
  SetParamInt(VSP_VSTOP, end);
  SetParamInt(VSP_OUTMODE, 0);
  SetParamString(VSP_FILE, "");
  SetParamString(VSP_COMPRESS, "");
  SetParamInt(VSP_TEXWID, 2048);
  SetParamInt(VSP_TEXHEI, 2048);
  SetParamInt(VSP_CLIPMAP, 1);
  SetParamObj(VSP_SRCCAM, active);
  SetParamInt(VSP_TIMEMODE, -1);
  SetParamInt(VSP_LIMITSRC, 0);
  SetParamInt(VSP_SSTART, start);
  SetParamInt(VSP_SSTOP, end);
  // Distance and frame control are animated, so they are set up as curves and read back with
  // GetParamAt, unlike the plain numbers around them.
  InitParamCurve(VSP_DISTANCE, 0.0);
  InitParamCurve(VSP_FRAME, 0.0);
  SetParamInt(VSP_HONORSRC, 0);
  SetParamInt(VSP_HONORVIEW, 0);
  SetParamInt(VSP_HONORGARBAGE, 0);
  SetParamString(VSP_REMMESH, "");
  SetParamString(VSP_IGNMESH, "");
  SetParamInt(VSP_INTERP, 1);
  SetParamInt(VSP_EDGEAA, 1);
  SetParamDouble(VSP_PULLIN, 0.0);
  SetParamDouble(VSP_PUSHOUT, 0.0);
  SetParamInt(VSP_PLAY, 1);
  SetParamInt(VSP_HONORILLUM, 0);
}

// Adds the illumination switch to a row whose parameter list is too short to hold it, with the
// same off value InitNew uses. Returns 1 if it changed the row and 0 if not.
int32_t ViewShiftPhase::UpgradeParams() {
  // Parameter numbers count from 0, so the row holds this one only if the count is greater than
  // its number; a count equal to it is still one short.
  if (NParam() > VSP_HONORILLUM) return 0;
  SetParamInt(VSP_HONORILLUM, 0);
  return 1;
}

// Translates the row's parameters into the job's settings without changing the scene. It uses doc
// unchecked, so the caller must have tested it, as Run does.
void ViewShiftPhase::FillSettings(VSSettings& s) {
  s.Reset();
  const int32_t view = phkit::MainOf(*this);
  s.viewCamera = ObjectRuid(*doc, view);
  // The output range is settled here: either the stored frames or the full range of the shot that
  // the viewing object belongs to. The shot is looked up at run time, so an unlimited phase
  // follows later changes to the shot's length.
  if (GetParamInt(VSP_LIMITOUT)) {
    s.outFirst = GetParamInt(VSP_VSTART);
    s.outLast = GetParamInt(VSP_VSTOP);
  } else {
    // The fallback values are -1 for the shot and 0 for both frames.
    const int32_t shot = phkit::Int(*doc, A_OBJECT, view, OBJ_SHOT, -1);
    s.outFirst = phkit::Int(*doc, A_SHOT, shot, SHOT_START, 0);
    s.outLast = phkit::Int(*doc, A_SHOT, shot, SHOT_END, 0);
  }
  s.outType = GetParamInt(VSP_OUTMODE);
  s.texWidth = GetParamInt(VSP_TEXWID);
  s.texHeight = GetParamInt(VSP_TEXHEI);
  s.edgeAA = GetParamInt(VSP_EDGEAA);
  s.interp = GetParamInt(VSP_INTERP);
  s.clipMaps = GetParamInt(VSP_CLIPMAP);
  // Starts at -1, a row that names no object, so that the lookup below never uses an uninitialized
  // value.
  int32_t src = -1;
  GetParamObj(src, VSP_SRCCAM);
  s.sourceCamera = ObjectRuid(*doc, src);
  s.sourceMode = GetParamInt(VSP_TIMEMODE);
  // Unlike the output range, the source range is passed on as stored together with its switch, so
  // it is for the job to apply the limit.
  s.limitSource = GetParamInt(VSP_LIMITSRC);
  s.srcFirst = GetParamInt(VSP_SSTART);
  s.srcLast = GetParamInt(VSP_SSTOP);
  // The job also gets the phase's row, because the next two settings hold the curves' values at
  // frame 0 only and say nothing about how they vary over the shot.
  s.phaseRow = row;
  s.frameControl = GetParamAt(VSP_FRAME, 0);
  s.distance = GetParamAt(VSP_DISTANCE, 0);
  s.useSourceSplines = GetParamInt(VSP_HONORSRC);
  s.useViewSplines = GetParamInt(VSP_HONORVIEW);
  s.useGarbageSplines = GetParamInt(VSP_HONORGARBAGE);
  s.compensateIllum = GetParamInt(VSP_HONORILLUM);
  GetParamString(VSP_REMMESH, s.removalMeshes);
  GetParamString(VSP_IGNMESH, s.ignoreMeshes);
  s.playWhenDone = GetParamInt(VSP_PLAY);
  s.pullIn = GetParamDouble(VSP_PULLIN);
  s.pushOut = GetParamDouble(VSP_PUSHOUT);
}

// Reads the settings afresh on each call, so edits made since the last run take effect. Returns
// true only if the job reports a nonzero result.
bool ViewShiftPhase::Run() {
  if (!doc || row < 0) return false;
  VSSettings s;
  FillSettings(s);
  // File name and compression are not part of VSSettings and travel to the job as separate
  // strings.
  std::string file, compression;
  GetParamString(VSP_FILE, file);
  GetParamString(VSP_COMPRESS, compression);
  std::unique_ptr<ViewShiftJob> job = CurrentViewShiftHooks().NewJob(*doc, s, file, compression);
  // Hooks may return no job at all; that counts as a failure, just like a job that returns 0.
  const int32_t ok = job ? job->Run() : 0;
  if (doc->solveLogOpen) {
    std::string name;
    GetName(name);
    Str line;
    // Both texts take exactly one %s, the phase name, so either can be chosen for the same
    // argument. Keep it that way if the wording changes.
    line.Format(ok ? "ViewShift %s output written." : "ViewShift %s failed or canceled.", name.c_str());
    doc->SolverLogAppend(line.Text());
  }
  // The job was given these settings, so it is destroyed before s.Free() releases them.
  job.reset();
  s.Free();
  return ok != 0;
}

// Carries out a panel button on this phase. Buttons that store something do so in one undo step;
// an id without a case changes nothing and only leads to the redraw at the end.
void ViewShiftPhase::OnButton(int32_t b) {
  if (!doc || row < 0) return;
  SceneDoc& d = *doc;
  // A frame button: the frame parameter and its range switch.
  auto frame = [&](int32_t p, int32_t limit) {
    // Both writes share one undo step, so a single undo brings back the old frame and the old
    // switch. The switch is turned on because a stored output frame has no effect in FillSettings
    // while its range is unlimited.
    d.BeginUndo();
    SetParamInt(p, d.currentFrame);
    SetParamInt(limit, 1);
    d.AcceptUndo("Set output start frame");
  };
  // Stores a string parameter as one undo step under the given label.
  auto text = [&](int32_t p, const std::string& v, const char* undo) {
    d.BeginUndo();
    SetParamString(p, v.c_str());
    d.AcceptUndo(undo);
  };
  switch (b) {
    // Opening the window is left to the hooks and changes no parameter, so there is no undo step.
    case VSB_DETAILS:
      CurrentViewShiftHooks().OpenSettingsWindow(d);
      break;
    case VSB_SETF0:
      // The viewing frames go with VSP_LIMITOUT and the source frames with VSP_LIMITSRC; mixing
      // them would switch on the wrong range.
      frame(VSP_VSTART, VSP_LIMITOUT);
      break;
    case VSB_SETF1:
      frame(VSP_VSTOP, VSP_LIMITOUT);
      break;
    case VSB_SETF2:
      frame(VSP_SSTART, VSP_LIMITSRC);
      break;
    case VSB_SETF3:
      frame(VSP_SSTOP, VSP_LIMITSRC);
      break;
    case VSB_SETREMOVE:
      // Replaces the whole list instead of adding to it, so pressing the button with no mesh
      // selected empties the list.
      text(VSP_REMMESH, SelectedMeshNames(d), "Set removal meshes");
      break;
    case VSB_SETIGNORE:
      text(VSP_IGNMESH, SelectedMeshNames(d), "Set ignore meshes");
      break;
    case VSB_SETFILE: {
      std::string cur;
      GetParamString(VSP_FILE, cur);
      // The dialog starts from the current file name. The preview folder is used only if
      // preferences exist and that entry is a string; otherwise start stays empty and a null
      // folder is passed below.
      Str path = Str::FromCStr(cur.c_str()), start;
      if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_PREVIEW) == DT_STR)
        AppPrefs->GetString(start, PREF_FOLDER, PREF_FOLDER_PREVIEW);
      // The parameter changes only if the dialog is accepted and the path is short enough: 259
      // characters are stored, while 260 leave the old name in place. The length test comes second
      // because path holds the user's choice only after the call.
      if (CurrentDocHooks().AskFileName(d, true, path, "MP4 Movie|*.mp4",
                                        "Set movie or starting output-sequence file name",
                                        start.Len() ? start.Text() : nullptr) &&
          path.Len() < 260)
        text(VSP_FILE, path.Text(), "Set output file");
      break;
    }
    case VSB_RUNNOW:
      // Runs at once, outside any undo step. The result is dropped here, so the outcome shows only
      // in the solver log, and only if that is open.
      Run();
      break;
    default:
      break;
  }
  // Reached by every case, including a canceled file dialog.
  CurrentPhaseUiHooks().RedrawAll(d);
}

// The reverse of the set buttons: it shows what is stored by moving the scene's current frame or
// mesh selection, and leaves the phase's parameters alone.
void ViewShiftPhase::OnPanelCommand(int32_t c) {
  if (!doc || row < 0) return;
  SceneDoc& d = *doc;
  // The order must match the commands 1 to 4, which index it after subtracting 1: command 3 reads
  // frames[2], the source start frame.
  static const int32_t frames[] = {VSP_VSTART, VSP_VSTOP, VSP_SSTART, VSP_SSTOP};
  if (c >= 1 && c <= 4) {
    SetCurrentFrame(d, GetParamInt(frames[c - 1]));
  } else if (c == 5 || c == 6) {
    std::string list;
    GetParamString(c == 5 ? VSP_REMMESH : VSP_IGNMESH, list);
    // The selection is replaced inside an undo step, so the user can get the earlier one back. The
    // frame jump above opens no such step here.
    d.BeginUndo();
    SelectNamedMeshes(d, list);
    d.AcceptUndo(c == 5 ? "Show removal meshes" : "Show ignore meshes");
  }
  CurrentPhaseUiHooks().RedrawAll(d);
}
