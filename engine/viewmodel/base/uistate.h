// The user interface's state of a document, kept by the view models beside
// the scene: tool modes, picks in progress and view settings. The settings
// that go with the scene are stored through the main window's view state
// (viewstate.h); the rest lives as long as the document.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
class TrkAxs;
class XmlNode;
struct MenuDocState;

// View-flag bits with a fixed meaning.
constexpr uint32_t VIEW_TRAILS = 0x100;
constexpr uint32_t VIEW_SHADOWS = 0x800;
constexpr uint32_t VIEW_PREFETCH = 0x8000;
constexpr uint32_t kViewFlagsBase = 0xC162EF;

struct DocUiState {
  // Reads the settings whose defaults are preferences.
  DocUiState();

  // Any of the view bits set; sets (on) or clears exactly the bits.
  bool TestViewFlag(uint32_t bits) const { return (view_flags & bits) != 0; }
  void SetViewFlag(uint32_t bits, bool on) { view_flags = on ? (view_flags | bits) : (view_flags & ~bits); }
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
  // The trackers the views blink, and the phase whose trackers they are (-1 none).
  std::vector<int32_t> flash_list;
  int32_t flash_phase = -1;
  // Set while a lens estimation runs: OpenGL camera views show their background only.
  int32_t draw_suspended = 0;
  // Set while work on a worker changes the scene: the views draw nothing new.
  int32_t views_frozen = 0;
  int32_t high_dpi = 0;
  // Kept with the main window's view state.
  int32_t create_trk_mode = 0, create_ckl_mode = 0, delete_trk_mode = 0, peel_mode = 0, edit_offsets = 0;
  int32_t local_handles = 0, path_handles = 0;
  Transform custom_grid;
  // The main window's view configuration: the OpenGL switches of the camera
  // views and viewports, the tracker-name display, burn-ins, panel floating,
  // the tools and their modes.
  int32_t gl_camera_view = 0, gl_viewport = 0;
  // What the views show (VIEW_ and the menu's bits), the software mesh
  // renderer, the screen-key overlay's opacity.
  uint32_t view_flags = kViewFlagsBase;
  int32_t sw_mesh_render = 0;
  double gscreen_alpha = 0;
  // Tracker lists: the sort mode (0 first frame, 1 lifetime, 2 name, 3
  // error), only the selected trackers, explicit colours first.
  int32_t sort_alpha = 2, only_selected = 0, group_by_color = 0;
  // After a new key: auto-keys regenerated (0 never, 1 zero-weighted
  // trackers, 2 all), the mix zone re-tracked.
  int32_t autogen_mode = 0, autosmooth = 0;
  uint32_t taffy_flags = 0;
  uint32_t burnin_when = 0;
  int32_t burnin_mode = 0;
  int32_t panToFollow = 0;
  int32_t float_panel = 0;
  // The view layout shown: an index into the layout table.
  int32_t currentLayout = 0;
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
  // The key clipboard: an XML tree shared with scripts as "clipXML"; the
  // state holds one reference. Null until something is copied.
  std::shared_ptr<XmlNode> keyClipboard;
};

// Makes node (null: none) the document's key clipboard; the state takes a
// reference of its own.
void SetKeyClipboard(SceneDoc& doc, XmlNode* node);

// The document's state, made with the document (else on first use, any thread).
DocUiState& UiState(SceneDoc& doc);
const DocUiState& UiState(const SceneDoc& doc);

// Freezes the document's views for its lifetime (work on a worker changing
// the scene meanwhile); the previous state comes back after.
class FrozenViews {
 public:
  explicit FrozenViews(SceneDoc& doc) : ui_(UiState(doc)), was_(ui_.views_frozen) { ui_.views_frozen = 1; }
  ~FrozenViews() { ui_.views_frozen = was_; }
  FrozenViews(const FrozenViews&) = delete;
  FrozenViews& operator=(const FrozenViews&) = delete;

 private:
  DocUiState& ui_;
  int32_t was_;
};

// An integer setting of the document, of its user-interface state, of its
// menus' state or of its tracker layer, for tables of switches and stored
// settings that name them.
class DocIntField {
 public:
  DocIntField(int32_t SceneDoc::*field) : doc_(field) {}     // NOLINT: a table entry names any
  DocIntField(int32_t DocUiState::*field) : ui_(field) {}    // NOLINT
  DocIntField(int32_t MenuDocState::*field) : menu_(field) {}  // NOLINT
  DocIntField(int32_t TrkAxs::*field) : trk_(field) {}         // NOLINT
  int32_t& Of(SceneDoc& doc) const;
  int32_t Of(const SceneDoc& doc) const;

 private:
  int32_t SceneDoc::*doc_ = nullptr;
  int32_t DocUiState::*ui_ = nullptr;
  int32_t MenuDocState::*menu_ = nullptr;
  int32_t TrkAxs::*trk_ = nullptr;
};
