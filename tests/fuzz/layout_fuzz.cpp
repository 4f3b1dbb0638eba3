// Fuzz target for the view-layout file reader. Each input is read as
// layout14.ini text; whatever reads must hold clamped fractions and bounded
// counts, write back to text that reads to the same text again, and survive
// placing and a few drag steps in the view area.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/doc.h"
#include "shell/layouts.h"
#include "shell/quad.h"
#include "viewmodel/base/uistate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<ViewLayout> read;
  std::vector<std::string> log;
  ReadLayoutText(text, read, &log);
  for (const ViewLayout& l : read) {
    if (l.name.empty() || l.name.size() > 63 || l.panes.size() > static_cast<size_t>(kMaxLayoutPanes)) std::abort();
    for (const LayoutPane& p : l.panes) {
      for (double v : {p.ulfx, p.ulfy, p.lrfx, p.lrfy, p.ulfrx, p.ulfry, p.lrfrx, p.lrfry})
        if (!(v >= 0 && v <= 1)) std::abort();
      if (p.kind < 0 || p.kind >= VKIND_COUNT) std::abort();
    }
  }
  const std::string once = WriteLayoutText(read);
  std::vector<ViewLayout> again;
  ReadLayoutText(once, again, nullptr);
  if (WriteLayoutText(again) != once) std::abort();

  // The layouts in a view area: placing and dragging never fail.
  static SceneDoc doc(true);
  LayoutTable = read;
  UiState(doc).currentLayout = 0;
  CreateLayoutViews(doc);
  const int32_t w = size > 0 ? data[0] * 8 : 0, h = size > 1 ? data[1] * 8 : 0;
  PlacePanes(doc, w, h);
  for (size_t i = 2; i + 3 < size && i < 40; i += 4) {
    DragPaneEdges(doc, data[i] * 4, data[i + 1] * 4, data[i + 2] * 4, data[i + 3] * 4, w, h, (data[i] & 1) != 0,
                  (data[i + 1] & 1) != 0);
    int32_t pane = 0;
    PaneHitTest(doc, data[i] * 4, data[i + 1] * 4, pane);
  }
  LayoutTable.clear();
  return 0;
}
