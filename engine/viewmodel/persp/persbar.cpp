/*
 * Answers which toolbar buttons of the perspective view are lit and switches the view's active
 * mode. Static tables map command ids to rows of the mode table, fields of the view, fields of the
 * document's UI state and view flags. Perspect::ButtonState searches them in a fixed order, and
 * PerspViewOracle passes a toolbar's question on to it together with a highlight colour.
 * SelectMode and SwapMode change the mode pointer that those button states are compared with, then
 * have the toolbar states updated and the view redrawn. Two path helpers locate the bars file.
 */
#include "viewmodel/persp/persbar.h"

#include <cstdio>

#include "commands/cmdids.h"
#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"

namespace {

// Rows of the program-wide mode table.
enum : int32_t {
  // These values are passed as they stand to PerspectModeAt and SetPerspectModeVariant, so each
  // must keep matching its row in that table; renumbering one here alone would select another
  // mode.
  R_NAV = 0, R_FOV = 1, R_SELECT = 2, R_SELECTMESH = 3, R_PLACE = 4, R_LASSOMSH = 5, R_MOVEMSH = 6, R_GRID = 7,
  R_CREATE = 8, R_ADDVERT = 9, R_SCRUB = 10, R_ZOOM = 11, R_ASSEMBLE = 12, R_PAINT = 13, R_PAINTLOOP = 14,
  R_PENZ = 15, R_PENS = 16, R_PAINTSIZE = 17, R_PAINTDENS = 18, R_PAINTSHARP = 19, R_ADDPLANE = 20, R_ADDPAIR = 21,
  R_JSURF = 22, R_JPAINT = 23, R_JAIR = 24, R_RELAX = 25, R_JKERNEL = 26, R_JTHRU = 27, R_SMUDGE = 28,
  R_JSIZE = 29, R_JSTRENGTH = 30, R_JFLOW = 31, R_JRANGE = 32, R_PINATA = 33, R_PINFOV = 34, R_PINX = 35,
  R_PINY = 36, R_PINZ = 37, R_PINCAM = 38, R_PINJMP = 39, R_JPARAM = 40, R_JCREATE = 41, R_SABER = 42, R_JDNT = 43,
  R_JBLUR = 44,
};

// A row may occur several times with a different third value, as R_NAV does for pan, look, orbit,
// dolly and 2D pan.
const PerspModeBinding kBindings[] = {
    {IDM_PERSP_PANBUT, R_NAV, 0},
    {IDM_PERSP_LOOKBUT, R_NAV, 1},
    {IDM_PERSP_ORBITBUT, R_NAV, 4},
    {IDM_PERSP_DOLLYBUT, R_NAV, 5},
    {IDM_PERSP_PAN2DBUT, R_NAV, 16},
    {IDM_PERSP_ZOOMBUT, R_ZOOM, -1},
    {IDM_PERSP_SCRUBBUT, R_SCRUB, -1},
    {IDM_PERSP_PAINTSIZ, R_PAINTSIZE, -1},
    {IDM_PERSP_PAINTDENS, R_PAINTDENS, -1},
    {IDM_PERSP_PAINTSHARP, R_PAINTSHARP, -1},
    {IDM_PERSP_JEOBRUSHSIZEMD, R_JSIZE, -1},
    {IDM_PERSP_JEOBRUSHSTRENGTHMD, R_JSTRENGTH, -1},
    {IDM_PERSP_JEOBRUSHFLOWMD, R_JFLOW, -1},
    {IDM_PERSP_JEORANGEMD, R_JRANGE, -1},
    {IDM_PERSP_RELAXKERNELMD, R_JKERNEL, -1},
    {IDM_PERSP_PINFOVMD, R_PINFOV, 0},
    {IDM_PERSP_PINSCLXMD, R_PINX, 0},
    {IDM_PERSP_PINSCLYMD, R_PINY, 0},
    {IDM_PERSP_PINSCLZMD, R_PINZ, 0},
    {IDM_PERSP_PINCAMMD, R_PINCAM, 0},
    {IDM_PERSP_PINJMPMD, R_PINJMP, 0},
    {IDM_PERSP_JEOCLRPAINT, R_JPARAM, 0},
};

// Two commands may share a row: both zoom commands name R_ZOOM, so both show as checked while that
// mode is active.
struct ModeCommand {
  int32_t id, row;
};
// Mode commands: the row whose object is active when the button is checked
// and that the command selects.
const ModeCommand kModeCommands[] = {
    {IDM_PERSP_NAVIG, R_NAV},
    {IDM_PERSP_FOV, R_FOV},
    {IDM_PERSP_SELECT, R_SELECT},
    {IDM_PERSP_PLACE, R_PLACE},
    {IDM_PERSP_LASSOMESH, R_LASSOMSH},
    {IDM_PERSP_EDITMESH, R_MOVEMSH},
    {IDM_PERSP_GRIDMODE, R_GRID},
    {IDM_PERSP_CREATEMODE, R_CREATE},
    {IDM_PERSP_ADDVERT, R_ADDVERT},
    {IDM_PERSP_SELECTMSH, R_SELECTMESH},
    {IDM_PERSP_ZOOMBUT, R_ZOOM},
    {IDM_PERSP_ZOOM2D, R_ZOOM},
    {IDM_PERSP_SCRUBBUT, R_SCRUB},
    {IDM_PERSP_SCRUB_TIMEBAR, R_SCRUB},
    {IDM_PERSP_ASSEMBLE, R_ASSEMBLE},
    {IDM_PERSP_PAINTMD, R_PAINT},
    {IDM_PERSP_PAINTLOOP, R_PAINTLOOP},
    {IDM_PERSP_PENMD, R_PENZ},
    {IDM_PERSP_SMPENMD, R_PENS},
    {IDM_PERSP_ADDPLANE, R_ADDPLANE},
    {IDM_PERSP_ADDSTER, R_ADDPAIR},
    {IDM_PERSP_JEOSURFLASSOMD, R_JSURF},
    {IDM_PERSP_JEOTHRULASSOMD, R_JTHRU},
    {IDM_PERSP_JEOPAINTLASSOMD, R_JPAINT},
    {IDM_PERSP_PINATAMD, R_PINATA},
    {IDM_PERSP_JEOCREATEMD, R_JCREATE},
    {IDM_PERSP_SABERDELETE, R_SABER},
    {IDM_PERSP_JEOAIRBRUSHMD, R_JAIR},
    {IDM_PERSP_SMUDGEMD, R_SMUDGE},
    {IDM_PERSP_RELAXMD, R_RELAX},
    {IDM_PERSP_JEODNTLASSOMD, R_JDNT},
    {IDM_PERSP_JEOWEIBLURMD, R_JBLUR},
};

// The position in this array is the creation kind compared with create_type, so the order matters:
// IDM_VPT_CREA_SPH at index 3 is checked when create_type is 3.
const int32_t kCreationIds[14] = {IDM_VPT_CREA_BOX, IDM_VPT_CREA_PYR,  IDM_VPT_CREA_PLN,  IDM_VPT_CREA_SPH,
                                  IDM_VPT_CREA_CYL, IDM_VPT_CREA_CON,  IDM_VPT_CREA_MAN,  IDM_VPT_CREA_POT,
                                  IDM_VPT_CREA_MAT, IDM_VPT_CREA_XPT,  IDM_VPT_CREA_FLEX, IDM_VPT_CREA_DISK,
                                  IDM_VPT_CREA_DCAM, IDM_VPT_CREA_HEMI};

// Switches read from a field of the view; inverted ones are checked when clear.
struct ViewSwitch {
  int32_t id;
  // A pointer to member, so one table serves every view; ButtonState applies it to the view being
  // asked.
  int32_t Perspect::*field;
  bool inverted;
};
const ViewSwitch kViewSwitches[] = {
    {IDM_VIEW_SOLID, &Perspect::showSolid, false},
    {IDM_VIEW_IMAGE, &Perspect::showImage, false},
    {IDM_PERSP_SHOWGRID, &Perspect::showGrid, false},
    {IDM_PERSP_WEDGE, &Perspect::showWedge, false},
    {IDM_PERSP_STEREO, &Perspect::showStereo, false},
    {IDM_PERSP_ONLY_LOCKED, &Perspect::showOnlyLocked, false},
    {IDM_VIEW_OUTLSOLID, &Perspect::outlineSolid, false},
    {IDM_VIEW_TOON, &Perspect::toonView, false},
    {IDM_VIEW_HORIZON, &Perspect::showHorizon, false},
    {IDM_PERSP_PAN2FOLLOW, &Perspect::panToFollow, false},
    {IDM_VIEW_LITWIRE, &Perspect::lightWire, false},
    {IDM_PERSP_SHOWHANDLES, &Perspect::showHandles, true},
    {IDM_PERSP_SHOWBONES, &Perspect::showBones, true},
    {IDM_PERSP_ISOLAYER, &Perspect::isolateLayer, false},
    {IDM_PERSP_LOCKPOSONLY, &Perspect::lockPosOnly, false},
    {IDM_PERSP_ISORGB, &Perspect::isolateRgb, false},
    {IDM_VIEW_OCCLUDEWIRE, &Perspect::occludeWire, false},
};

// Like ViewSwitch, but read from the document's UI state, so these need a document.
struct DocSwitch {
  int32_t id;
  DocIntField field;
};
const DocSwitch kDocSwitches[] = {
    {IDM_PERSP_LOCALHAN, &DocUiState::local_handles},   {IDM_PERSP_PATHHAN, &DocUiState::path_handles},
    {IDM_VPT_LOCKSEL, &DocUiState::should_lock},        {IDM_VPT_WHOLE, &DocUiState::affect_whole},
    {IDM_VPT_WHOLEMESH, &DocUiState::whole_affects_meshes}, {IDM_EDIT_PIVOTS, &DocUiState::edit_pivots},
    {IDM_EDIT_LOCKCHILDREN, &DocUiState::lock_children}, {IDM_EDIT_ADJUSTRIG, &DocUiState::adjust_rig},
    {IDM_VIEW_SHOWSEEDKEYS, &DocUiState::show_seed_keys}, {IDM_VIEW_OBJCOLORPATH, &DocUiState::show_obj_color_path},
};

struct FlagSwitch {
  int32_t id;
  uint32_t bit;
};
// Each bit is a mask given to TestViewFlag, not a bit number.
const FlagSwitch kFlagSwitches[] = {
    {IDM_VIEW_SHOWSEEDS, 0x8u},
    {IDM_VIEW_SHOWPTS, 0x4u},
    {kPerspShowAlphaButton, 0x40000u},
    {kPerspHideSelectButton, 0x80000u},
};

}  // namespace

// Builds the path without testing that the file exists; a null or empty folder gives an empty
// string.
std::string PerspPersonalBarsPath(const char* userFolder) {
  if (!userFolder || !*userFolder) return std::string();
  return FolderFile(userFolder, kPerspBarsFile);
}

// The personal file wins if it can be opened for reading, otherwise the program folder's path is
// returned. That second path is not tested, so a caller must still expect the file to be missing.
// The result is empty when no personal file opens and the program folder is null or empty.
std::string PerspBarsPath(const char* userFolder, const char* programFolder) {
  const std::string own = PerspPersonalBarsPath(userFolder);
  if (!own.empty()) {
    // Only the existence test opens the file.
    if (FILE* f = std::fopen(own.c_str(), "rb")) {
      std::fclose(f);
      return own;
    }
  }
  if (!programFolder || !*programFolder) return std::string();
  return FolderFile(programFolder, kPerspBarsFile);
}

// Returns the static table itself and its length through count; the caller must not free it.
const PerspModeBinding* PerspModeBindings(int32_t& count) {
  count = static_cast<int32_t>(sizeof kBindings / sizeof kBindings[0]);
  return kBindings;
}

void SetPerspModeVariants() {
  SetPerspectModeVariant(R_PENZ, 1);
  SetPerspectModeVariant(R_PENS, 0);
  SetPerspectModeVariant(R_PAINT, 0);
  SetPerspectModeVariant(R_PAINTLOOP, 1);
  // These three rows take their own command id as the variant, unlike the 0 or 1 of the rows
  // above.
  SetPerspectModeVariant(R_PAINTSIZE, IDM_PERSP_PAINTSIZ);
  SetPerspectModeVariant(R_PAINTDENS, IDM_PERSP_PAINTDENS);
  SetPerspectModeVariant(R_PAINTSHARP, IDM_PERSP_PAINTSHARP);
}

// Returns -1 for a command that selects no mode, which ButtonState takes as the cue to try its
// other tables.
int32_t PerspModeRowOfCommand(int32_t id) {
  for (const ModeCommand& m : kModeCommands)
    if (m.id == id) return m.row;
  return -1;
}

int32_t PerspCreationKind(int32_t id) {
  for (int32_t k = 0; k < 14; ++k)
    if (kCreationIds[k] == id) return k;
  return -1;
}

uint32_t PerspHighlight(const Perspect& v) {
  const int32_t entry = v.mode == PerspectModeAt(R_CREATE) ? kPerspCreateHighlight : kPerspNavHighlight;
  return static_cast<uint32_t>(PrefColor(entry));
}

// Returns 0 when the id is not handled, leaving state and colour untouched; 1 when state was
// written; 3 when colour was written too.
int32_t Perspect::ButtonState(int32_t id, uint32_t& state, uint32_t& colour, uint32_t highlight) const {
  const int32_t row = PerspModeRowOfCommand(id);
  if (row >= 0) {
    state = mode == PerspectModeAt(row) ? 1 : 0;
    return 1;
  }
  for (const ViewSwitch& s : kViewSwitches)
    if (s.id == id) {
      const bool on = (this->*s.field) != 0;
      // Unequal means checked: showHandles at 0 gives on false against inverted true, hence 1,
      // while a nonzero showHandles gives 0.
      state = on != s.inverted ? 1 : 0;
      return 1;
    }
  if (id == IDM_PERSP_LOCK || id == IDM_PERSP_FREEZE_FRAME) {
    // Index 0 counts as a lock; only a negative value means none.
    state = (id == IDM_PERSP_LOCK ? lockObj : lockFrame) >= 0 ? 1 : 0;
    return 1;
  }
  // Modes, view switches and locks are answered above without a document; everything below reports
  // unhandled when there is none.
  if (!doc) return 0;
  for (const DocSwitch& s : kDocSwitches)
    if (s.id == id) {
      state = s.field.Of(*doc) != 0 ? 1 : 0;
      return 1;
    }
  for (const FlagSwitch& s : kFlagSwitches)
    if (s.id == id) {
      state = UiState(*doc).TestViewFlag(s.bit) ? 1 : 0;
      return 1;
    }
  if (id >= IDM_VIEW_NOPATH && id <= IDM_VIEW_SELCHLDPATH) {
    // Relies on the path command ids being consecutive and in the order of the show_path values:
    // show_path 0 checks IDM_VIEW_NOPATH, 1 the id after it.
    state = UiState(*doc).show_path == id - IDM_VIEW_NOPATH ? 1 : 0;
    return 1;
  }
  if (id == IDM_PERSP_HITSOLID) {
    state = PrefInt(PREF_hitWireSolid, 0) != 0 ? 1 : 0;
    return 1;
  }
  if (id >= kPerspBarFirst && id <= kPerspBarLast) {
    const size_t n = static_cast<size_t>(id - kPerspBarFirst);
    // The id range may be wider than the list of bars, so an id past its end is unhandled instead
    // of indexing out of bounds.
    if (n >= barShown.size()) return 0;
    state = barShown[n] ? 1 : 0;
    return 1;
  }
  const int32_t kind = PerspCreationKind(id);
  if (kind >= 0) {
    state = UiState(*doc).create_type == kind ? 1 : 0;
    // The colour is handed over whether or not this kind is the current one.
    colour = highlight;
    return 3;
  }
  return 0;
}

int32_t PerspViewOracle::Query(int32_t id, uint32_t& state, uint32_t& colour, float& alpha) {
  (void)alpha;
  return view_.ButtonState(id, state, colour, highlight_);
}

// ---------------------------------------------------------------- modes

void Perspect::SelectMode(PerspectMode* m) {
  PerspectMode* nav = PerspectModeAt(R_NAV);
  if (!m) m = nav;
  // A stored -1 means the user has not yet chosen what picking the active mode again does; 1
  // returns to navigation and 0 keeps the mode.
  int32_t toggle = PrefInt(PREF_perModeToggleMode, -1);
  if (toggle == -1) {
    if (m != mode) {
      // Set only for this call and not saved, so the question stays open until an active mode
      // other than navigation is picked again.
      toggle = 0;
    } else if (m == nav) {
      toggle = 1;
    } else {
      // With -1 stored and the field of view mode active, picking it again asks here. An answer of
      // 1 is saved and leads to navigation; any other is saved as 0 and the mode stays. Later
      // picks no longer ask.
      toggle = forms.cmd->AskModeToggle() == 1 ? 1 : 0;
      SetPrefInt(PREF_perModeToggleMode, toggle);
    }
  }
  if (toggle == 1 && m == mode) m = nav;
  mode = m;
  // The mode must be assigned before this call, since button states are derived from it.
  forms.nav->UpdateToolbarStates(*this);
  forms.nav->RedrawView(*this);
}

// Sets the mode without the toggle preference or its question, so passing the active mode keeps
// it. The previous mode is returned so that the caller can put it back; null selects navigation.
PerspectMode* Perspect::SwapMode(PerspectMode* m) {
  PerspectMode* before = mode;
  mode = m ? m : PerspectModeAt(R_NAV);
  forms.nav->UpdateToolbarStates(*this);
  forms.nav->RedrawView(*this);
  return before;
}
