// The user interface's state of a document, kept by the view models beside
// the scene: tool modes, picks in progress and view settings. The settings
// that go with the scene are stored through the main window's view state
// (viewstate.h); the rest lives as long as the document.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

struct DocUiState {
  // Reads the settings whose defaults are preferences.
  DocUiState();

  // Any of the name-display bits set; sets (on) or clears exactly the bits.
  bool TestTaffyFlag(uint32_t bits) const { return (taffy_flags & bits) != 0; }
  void SetTaffyFlag(uint32_t bits, bool on) { taffy_flags = on ? (taffy_flags | bits) : (taffy_flags & ~bits); }

  // The camera views' lasso polygon in normalised image coordinates (drawn
  // by every view of the active object) and the last one completed.
  std::vector<Point> lassoPts, lastLasso;
  // Tool modes the camera view's clicks serve: the light ray and the
  // screen-matte eyedropper.
  int32_t rayPickMode = 0, pickMatteColor = 0;
  // The coordinate-system tool: 0 idle, 1 origin .. 4 plane.
  int32_t coordToolStep = 0;
  // The Flex panel's picks: a flex's start (-2) or end (-3) point from the
  // next clicked item, a curve to fill from the selected trackers, and
  // keying every control point of a curve when one is keyed.
  int32_t FlexEndPick = 0;
  bool CurveImportMode = false;
  bool CurveKeyAll = false;
  // The Screen Keying Control panel is open; the camera view shows the key mask.
  int32_t keyingPanelOpen = 0, showGreenScreenMatte = 0;
  // The phase whose trackers the views blink (-1 none; the trackers are the
  // document's flash_list).
  int32_t flash_phase = -1;
  // Set while a lens estimation runs: OpenGL camera views show their background only.
  int32_t draw_suspended = 0;
  int32_t high_dpi = 0;
  // Kept with the main window's view state.
  int32_t create_trk_mode = 0, create_ckl_mode = 0, delete_trk_mode = 0, peel_mode = 0, edit_offsets = 0;
  int32_t local_handles = 0, path_handles = 0;
  Transform custom_grid;
  // The main window's view configuration: the OpenGL switches of the camera
  // views and viewports, the tracker-name display, burn-ins, panel floating,
  // the tools and their modes.
  int32_t gl_camera_view = 0, gl_viewport = 0;
  uint32_t taffy_flags = 0;
  uint32_t burnin_when = 0;
  int32_t burnin_mode = 0;
  int32_t panToFollow = 0;
  int32_t float_panel = 0;
  int32_t tool_type = 0, tool_cosys = 0;
  int32_t create_msh_mode = 0, create_type = 0;
  int32_t should_lock = 0;
  int32_t affect_whole = 0, whole_affects_meshes = 0;
  int32_t stop_on_autokey = 0, preroll = 0;
  int32_t search_from_solved = 0;
  int32_t key_all_roto = 0, key_all_flex = 0;
  int32_t safe_mask = 0, rectangular_lasso = 0, lasso_meshes = 0, zdrop_lock = 0;
  int32_t show_path = 0, show_seed_keys = 0, show_obj_color_path = 0;
  int32_t edit_pivots = 0, lock_children = 0, adjust_rig = 0;
  int32_t tbar_bkg = 0;
  int32_t spinal_mode = 0, show_viewport_spacing = 0;
};

// The document's state, made with the document (else on first use, any thread).
DocUiState& UiState(SceneDoc& doc);
const DocUiState& UiState(const SceneDoc& doc);

// An integer setting of the document or of its user-interface state, for
// tables of switches and stored settings that name both.
class DocIntField {
 public:
  DocIntField(int32_t SceneDoc::*field) : doc_(field) {}   // NOLINT: a table entry names either
  DocIntField(int32_t DocUiState::*field) : ui_(field) {}  // NOLINT
  int32_t& Of(SceneDoc& doc) const;
  int32_t Of(const SceneDoc& doc) const;

 private:
  int32_t SceneDoc::*doc_ = nullptr;
  int32_t DocUiState::*ui_ = nullptr;
};
