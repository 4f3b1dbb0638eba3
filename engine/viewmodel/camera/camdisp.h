// The camera view's display bitmap of a shot frame with the view's colour
// display settings: a 16-bit or float shot shown with gamma or exposure goes
// straight from its frame into the bitmap; otherwise the frame's 24-bit
// display bitmap is taken and, when adjusted, passed through the 8-bit gamma
// table or the channel conversion (in the view's reused buffer, never in the
// frame's own rows). The alpha channel shows the frame's mask plane as grey
// when it has one.
#pragma once

#include <cstdint>

#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/cammode.h"

// How the normal image goes for these settings on the shot (depth from the
// shot's processing depth).
CamNormalPath CamDisplayPath(SceneDoc& doc, int32_t shot, const CamDisplay& d);
// False when the frame cannot be shown (as GetCamFrameDib); out's pixels are
// the frame's own rows (held until released) or buf's.
bool GetCamDisplayDib(SceneDoc& doc, int32_t shot, int32_t frame, const CamDisplay& d, DibBuffer& buf,
                      CamFrameDib& out);
