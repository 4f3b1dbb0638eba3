#include "viewmodel/base/uistate.h"

#include <memory>
#include <mutex>

#include "scene/doc.h"

namespace {

DocUiState& Made(const SceneDoc& doc) {
  std::call_once(doc.uiPartMade, [&] { doc.uiPart = std::make_shared<DocUiState>(); });
  return *static_cast<DocUiState*>(doc.uiPart.get());
}

}  // namespace

DocUiState& UiState(SceneDoc& doc) { return Made(doc); }

const DocUiState& UiState(const SceneDoc& doc) { return Made(doc); }

int32_t& DocIntField::Of(SceneDoc& doc) const { return doc_ ? doc.*doc_ : UiState(doc).*ui_; }

int32_t DocIntField::Of(const SceneDoc& doc) const { return doc_ ? doc.*doc_ : UiState(doc).*ui_; }
