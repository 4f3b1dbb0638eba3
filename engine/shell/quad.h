// The view area's mouse work on the live panes: hit tests of gaps and pane
// buttons, drag steps that move gaps, cancelling and resetting a split, and
// the maximise button.
#pragma once

#include <cstdint>

class SceneDoc;

enum : int32_t {
  PANEHIT_NONE = 0,
  PANEHIT_VGAP = 1,
  PANEHIT_HGAP = 2,
  PANEHIT_CROSS = 3,
  PANEHIT_KIND = 4,      // a pane's view-kind button
  PANEHIT_MAXIMISE = 5,  // a pane's maximise button
};

// Width of the pane-button icons: 18 pixels, 36 on high DPI.
int32_t PaneButtonWidth(const SceneDoc& doc);
// 0 to 5; pane is set for 4 and 5 (else -1).
int32_t PaneHitTest(SceneDoc& doc, int32_t x, int32_t y, int32_t& pane);
// One drag step; true when accepted (the fractions and raw rectangles then
// follow). Shift or Control limits it to the panes at the old point; Control
// also lowers the minimum size to 16 pixels.
bool DragPaneEdges(SceneDoc& doc, int32_t ox, int32_t oy, int32_t nx, int32_t ny, int32_t width, int32_t height,
                   bool shift, bool control);
// Starts a drag of the mode: every pane's fractions are kept.
void BeginPaneDrag(SceneDoc& doc, int32_t mode, int32_t x, int32_t y);
// Returns the panes to where the drag began and ends it.
void CancelPaneDrag(SceneDoc& doc);
// Every pane back to its reset rectangle.
void ResetPaneSplit(SceneDoc& doc);
// The maximise button of a pane: to the layout of its kind's name, or back.
// False when nothing happened and the play bar needs no refresh.
bool MaximisePane(SceneDoc& doc, int32_t pane);
// The layout to go back to from a single-pane layout (-1 none); program-wide.
extern int32_t PreviousLayout;
