// The software renderer in windows: the document's buffer fitted to a window's
// client area (FragBuffer::Blit puts the picture back and frees its pixels).
#pragma once

#include "controls/gui.h"

#include "render/fragbuf.h"

// Null when the window has no area or memory runs out.
FragBuffer* GetWindowFragBuffer(SceneDoc& doc, HWND window);
