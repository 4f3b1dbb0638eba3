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
};

// The document's state, made on first use (any thread).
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
