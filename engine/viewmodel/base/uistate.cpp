/*
 * Creates each document's DocUiState, seeds it from the preferences and hands it out through
 * UiState. The state hangs off the document as an untyped shared pointer, so the scene code needs
 * no knowledge of the type. DocIntField goes through the same accessor to turn a table entry into
 * the live integer it names.
 */
#include "viewmodel/base/uistate.h"

#include <memory>
#include <mutex>

#include "commands/menucmd.h"
#include "foundation/xml.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"

namespace {

std::shared_ptr<void> MakeUiPart() { return std::make_shared<DocUiState>(); }

// Every document made once this library is in the program gets its state
// with it, so the preference defaults are read when the document is made.
[[maybe_unused]] const bool kMakerInstalled = (SetDocUiMaker(&MakeUiPart), true);

DocUiState& Made(const SceneDoc& doc) {
  // The once-flag lives in the document, so threads racing on the first call wait for one
  // construction and then share the same object.
  std::call_once(doc.uiPartMade, [&] { doc.uiPart = std::make_shared<DocUiState>(); });
  return *static_cast<DocUiState*>(doc.uiPart.get());
}

}  // namespace

void SetKeyClipboard(SceneDoc& doc, XmlNode* node) {
  // The new reference is taken before the assignment drops the old one, so setting the node
  // already held (count 1, then 2, then 1) never frees it.
  if (node) node->AddRef();
  UiState(doc).keyClipboard = node ? std::shared_ptr<XmlNode>(node, [](XmlNode* n) { n->Release(); }) : nullptr;
}

DocUiState::DocUiState() {
  float_panel = PrefInt(PREF_MANYFLOAT);
  gl_camera_view = PrefInt(PREF_oglcam);
  gl_viewport = PrefInt(PREF_OGLVPT);
  taffy_flags = static_cast<uint32_t>(PrefInt(PREF_TAFFY));
  // Packs four switches into one mask: 1 perspective, 2 preview, 4 camera, 8 saved sequence;
  // camera plus saved sequence gives 12.
  burnin_when = (PrefInt(PREF_burnCamera) ? 4u : 0u) | (PrefInt(PREF_burnPerspective) ? 1u : 0u) |
                (PrefInt(PREF_burnPreview) ? 2u : 0u) | (PrefInt(PREF_burnSaveSeq) ? 8u : 0u);
  burnin_mode = PrefInt(PREF_burnwhat);
  whole_affects_meshes = PrefInt(PREF_defaultWAM);
  search_from_solved = PrefInt(PREF_srchSolved);
  key_all_roto = PrefInt(PREF_keyAllPoints);
  key_all_flex = PrefInt(PREF_keyAllPoints);
  show_path = PrefInt(PREF_showPath);
  show_seed_keys = PrefInt(PREF_showseedkeys);
  show_obj_color_path = PrefInt(PREF_objectcolorpath);
  tbar_bkg = PrefInt(PREF_tbarBkgInit);
  show_viewport_spacing = PrefInt(PREF_showViewportSpacing);
  sw_mesh_render = PrefInt(PREF_swRender);
  // view_flags already holds kViewFlagsBase here. The bits added below are all clear in that base,
  // so a preference that is off leaves its bit off without an explicit clear.
  if (PrefInt(PREF_shadowena)) view_flags |= VIEW_SHADOWS;
  if (PrefInt(PREF_showtrails)) view_flags |= VIEW_TRAILS;
  view_flags |= static_cast<uint32_t>(PrefInt(PREF_showSolid)) & 0x300010u;
  if (PrefInt(PREF_prefetchEna)) view_flags |= VIEW_PREFETCH;
  gscreen_alpha = PrefDouble(PREF_gscreenOverlayAlpha);
  group_by_color = PrefInt(PREF_groupColor);
  autogen_mode = PrefInt(PREF_autogen);
  autosmooth = PrefInt(PREF_autosmooth);
}

DocUiState& UiState(SceneDoc& doc) { return Made(doc); }

const DocUiState& UiState(const SceneDoc& doc) { return Made(doc); }

// Each constructor sets one of the four member pointers, and the first non-null one picks the
// owner. The result refers to the owner's own storage, so assigning through it changes the
// document.
int32_t& DocIntField::Of(SceneDoc& doc) const {
  if (doc_) return doc.*doc_;
  if (trk_) return Trk(doc).*trk_;
  return ui_ ? UiState(doc).*ui_ : MenuStateOf(doc).*menu_;
}

// The menus' state is made on first use: a read makes it as a write would.
int32_t DocIntField::Of(const SceneDoc& doc) const { return Of(const_cast<SceneDoc&>(doc)); }
