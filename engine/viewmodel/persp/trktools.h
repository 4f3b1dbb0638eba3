// The tracker clicks that panels' tools take over in the views: the
// coordinate-system set-up tool of the Coordinates and summary panels (an
// origin, an axis and a plane tracker), and the pick of a light ray's ends
// for the Lights panel.
#pragma once

#include <cstdint>

class SceneDoc;

// ---- the coordinate-system set-up tool ----
// The panel whose button the tool shows its step on.
class CoordToolHooks {
 public:
  virtual ~CoordToolHooks() = default;
  // The panel hosting the tool's button: the Coordinates panel (2) when it
  // is open, else the summary panel (9); -1 when neither is open.
  virtual int32_t ToolPanel(SceneDoc& doc) { return (void)doc, -1; }
  // Shows the step on that panel's button (state, pressed while above 0).
  virtual void ShowToolStep(SceneDoc& doc, int32_t panel, int32_t step) { (void)doc, (void)panel, (void)step; }
  // Posts a menu command to the main window (headless: the menu hooks run it).
  virtual void PostMenuCommand(SceneDoc& doc, int32_t id);
};
CoordToolHooks* SetCoordToolHooks(CoordToolHooks* hooks);
CoordToolHooks& CurrentCoordToolHooks();

// The button texts of the Coordinates panel's tool button by step.
extern const char* const kCoordToolTexts[5];
// The tool: tracker -1 runs the start check, else the clicked tracker of the
// current step. Questions go through the user-interface hooks; a tracker out
// of range changes nothing.
void CoordSysToolClick(SceneDoc& doc, int32_t tracker);
// A view's click on tracker t: while the tool's step is not 0 the tool takes
// it, the views redraw and the answer is true (the view does nothing else).
bool CoordToolViewClick(SceneDoc& doc, int32_t tracker);
// The tool button clicked to state: the step follows (1 runs the start check).
void CoordToolButton(SceneDoc& doc, int32_t state);

// ---- light rays ----
// The current light (-1 none) and ray (-1 none).
void CurrentLightRay(SceneDoc& doc, int32_t& light, int32_t& ray);
// A tracker clicked while the ray-pick mode is on: the current ray's source
// (mode 1, then 2) or target (mode 2, then 0); the caller holds the undo group.
// False when nothing changed.
bool PickLightRayTracker(SceneDoc& doc, int32_t tracker);
