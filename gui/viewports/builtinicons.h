// The program's built-in icon sheets (32-bit bitmap file images with alpha).
#pragma once

#include <cstddef>
#include <cstdint>

enum class BuiltinIcons { Gredit16, Gredit32, Gredit48, Knob, Hierarchy };

struct IconBitmapData {
  const uint8_t* data;
  size_t size;
};
// The sheet's 1x bitmap, or its 2x one for a high-DPI window.
IconBitmapData BuiltinIconBitmap(BuiltinIcons which, bool twoX);
