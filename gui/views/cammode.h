// The camera view's colour display modes on its window: the toolbar's gamma,
// exposure and roto-alpha buttons bound to their drag modes, the display
// commands (gamma, exposure and roto resets, the channel buttons), the
// buttons' texts and states, and the display bitmap the view blits.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "viewmodel/camera/camdisp.h"
#include "viewmodel/camera/camgeom.h"

class CamView;
struct DibBuffer;

// After the view made its toolbars: binds the three modes and becomes the
// bars' owner and oracle. Detach before the bars are destroyed.
void AttachCamModes(CamView& view);
void DetachCamModes(CamView& view);
// A display command sent to the view (the WM_COMMAND wParam); true when it
// was one (the view is redrawn).
bool CamViewDisplayCommand(CamView& view, WPARAM wparam);
// The view's display values, and storing them back.
CamDisplay CamViewDisplay(const CamView& view);
void SetCamViewDisplay(CamView& view, const CamDisplay& d);
// The mode buttons' texts and the channel buttons' states.
void RefreshCamBars(CamView& view);
// The frame's display bitmap with the view's settings (as GetCamFrameDib).
bool GetCamViewDib(CamView& view, CamFrameDib& out);
// The bitmap of the chosen source at the frame: the blip-size previews and the
// screen key's overlay and mask in own (freed by the caller), the others
// through GetCamViewDib.
bool CamSourceDib(CamView& view, const CamSourceChoice& choice, int32_t frame, DibBuffer& own, CamFrameDib& out);
