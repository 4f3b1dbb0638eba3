// The perspective view's movable toolbars, portable half: which description
// file the bars come from, the buttons bound to interaction modes, the
// variants those modes take, and the oracle that tells the bars which
// buttons are checked and in which colour.
#pragma once

#include <cstdint>
#include <string>

#include "prefs/colors.h"
#include "viewmodel/base/movbars.h"

class Perspect;
class PerspectMode;

constexpr const char kPerspBarsFile[] = "pertool14.xml";
constexpr const char kPerspBarsTag[] = "PerspectiveToolbars";
constexpr const char kPerspBarsPrefix[] = "Per";
constexpr const char kPerspViewCaption[] = "Zentrovue Perspective View";
// Highlight colours: "Button checked middle" while a creation object is
// placed, else "Navigation Button".
constexpr int32_t kPerspCreateHighlight = PREFCOLOR_BUTTON_CHECKED_MIDDLE;
constexpr int32_t kPerspNavHighlight = PREFCOLOR_NAVIGATION_BUTTON;

// The personal file (user folder) when it can be opened for reading, else
// the factory file beside the program.
std::string PerspBarsPath(const char* userFolder, const char* programFolder);
// The personal file's path (empty without a user folder).
std::string PerspPersonalBarsPath(const char* userFolder);

// A button bound to a mode: pressing it drives that mode for the drag.
struct PerspModeBinding {
  int32_t id;       // command of the button
  int32_t modeRow;  // row of the program-wide mode table
  int32_t value;    // navModifier while driven; -1 keeps it
};
// The bindings in the order they are made.
const PerspModeBinding* PerspModeBindings(int32_t& count);
// Gives the shared paint, pen and paint-parameter modes the variants the
// toolbars rely on.
void SetPerspModeVariants();

// The mode-table row of a mode command, -1 when the id selects no mode.
int32_t PerspModeRowOfCommand(int32_t id);
// The creation-object kind of a command (0 Box .. 13 Hemisphere), -1 for none.
int32_t PerspCreationKind(int32_t id);

// The highlight of the view's checked buttons.
uint32_t PerspHighlight(const Perspect& v);

class PerspViewOracle final : public OGLMovableOracle {
 public:
  PerspViewOracle(Perspect& view, uint32_t highlight) : view_(view), highlight_(highlight) {}
  int32_t Query(int32_t id, uint32_t& state, uint32_t& colour, float& alpha) override;

 private:
  Perspect& view_;
  uint32_t highlight_;
};
