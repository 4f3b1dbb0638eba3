/*
 * Runs the scene alignment for one object: fills a LineupState, hands it to AlignSceneFromLines
 * with a LineupUi adapter that redraws through the menu hooks, then frees the state.
 */
#include "viewmodel/panels/lineupui.h"

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "tracking/lineup.h"

namespace {

class ViewLineupUi final : public LineupUi {
 public:
  explicit ViewLineupUi(MenuHooks& menu) : menu_(menu) {}
  void Show(SceneDoc& doc) override {
    DoControlCommand(doc, CMD_FILL_ALL, 0);
    menu_.RedrawAll(doc);
  }
  void Redraw(SceneDoc& doc) override { menu_.RedrawAll(doc); }

 private:
  MenuHooks& menu_;
};

}  // namespace

int32_t AlignObjectToCheckLines(SceneDoc& doc, MenuHooks& menu, int32_t o, int32_t frame, bool fine, bool ask) {
  // A row outside the object table answers 0 before any state is loaded.
  if (o < 0 || o >= TableRows(doc, A_OBJECT)) return 0;
  LineupState s;
  s.doc = &doc;
  s.object = o;
  s.frame = frame >= 0 ? frame : doc.currentFrame;
  if (fine) s.elevStep = 8.0, s.aziStep = 8.0, s.rollStep = 10.0;
  LoadLineupLines(s);
  ViewLineupUi ui(menu);
  const int32_t done = AlignSceneFromLines(s, ui, ask);
  FreeLineupState(s);
  return done;
}

// The run's answer is dropped: true comes back even when no solution was accepted.
bool SceneLensUiHooks::AlignToCheckLines(SceneDoc& doc, int32_t o, int32_t frame, bool fine, bool ask) {
  AlignObjectToCheckLines(doc, menu_, o, frame, fine, ask);
  return true;
}
