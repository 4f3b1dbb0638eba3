// The camera view's toolbar commands: "Save as defaults" writes the bars to
// the user folder's camtool14.xml, "Restore to defaults" builds them again
// from the description files, "Restore to factory" deletes the user's file
// after asking, then builds them again.
#pragma once

#include <cstdint>

class CamView;

// True when the id was one of the three (done or cancelled).
bool CamBarsCommand(CamView& view, int32_t id);
// Deletes the view's bars and reads them again, without the saved placement;
// laid out and redrawn.
void RebuildCamBars(CamView& view);
