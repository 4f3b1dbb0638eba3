#include "viewmodel/base/uistate.h"

#include <memory>
#include <mutex>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"

namespace {

std::shared_ptr<void> MakeUiPart() { return std::make_shared<DocUiState>(); }

// Every document made once this library is in the program gets its state
// with it, so the preference defaults are read when the document is made.
[[maybe_unused]] const bool kMakerInstalled = (SetDocUiMaker(&MakeUiPart), true);

DocUiState& Made(const SceneDoc& doc) {
  std::call_once(doc.uiPartMade, [&] { doc.uiPart = std::make_shared<DocUiState>(); });
  return *static_cast<DocUiState*>(doc.uiPart.get());
}

}  // namespace

DocUiState::DocUiState() {
  float_panel = PrefInt(PREF_MANYFLOAT);
  gl_camera_view = PrefInt(PREF_oglcam);
  gl_viewport = PrefInt(PREF_OGLVPT);
  taffy_flags = static_cast<uint32_t>(PrefInt(PREF_TAFFY));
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
}

DocUiState& UiState(SceneDoc& doc) { return Made(doc); }

const DocUiState& UiState(const SceneDoc& doc) { return Made(doc); }

int32_t& DocIntField::Of(SceneDoc& doc) const { return doc_ ? doc.*doc_ : UiState(doc).*ui_; }

int32_t DocIntField::Of(const SceneDoc& doc) const { return doc_ ? doc.*doc_ : UiState(doc).*ui_; }
