// The Preview Movie Settings dialog (153) of the perspective view's "Preview
// Movie" command: the shot's stored settings loaded, edited, checked at Start
// and stored back for a name with an extension.
#pragma once

#include "controls/gui.h"

class Perspect;

// The whole command on a view: false when the view has no document.
bool RunPreviewMovieDialog(Perspect& view);
