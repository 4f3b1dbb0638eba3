#include "viewports/builtinicons.h"

#define ZV_ICON_SHEET(name)                         \
  extern const unsigned char kIcons_##name##_1x[];  \
  extern const size_t kIcons_##name##_1x_size;      \
  extern const unsigned char kIcons_##name##_2x[];  \
  extern const size_t kIcons_##name##_2x_size;
ZV_ICON_SHEET(gred16)
ZV_ICON_SHEET(gred32)
ZV_ICON_SHEET(gred48)
ZV_ICON_SHEET(knob)
ZV_ICON_SHEET(hier)
#undef ZV_ICON_SHEET

IconBitmapData BuiltinIconBitmap(BuiltinIcons which, bool twoX) {
#define ZV_PICK(name) \
  return twoX ? IconBitmapData{kIcons_##name##_2x, kIcons_##name##_2x_size} : IconBitmapData{kIcons_##name##_1x, kIcons_##name##_1x_size}
  switch (which) {
    case BuiltinIcons::Gredit16: ZV_PICK(gred16);
    case BuiltinIcons::Gredit32: ZV_PICK(gred32);
    case BuiltinIcons::Gredit48: ZV_PICK(gred48);
    case BuiltinIcons::Knob: ZV_PICK(knob);
    case BuiltinIcons::Hierarchy: ZV_PICK(hier);
  }
#undef ZV_PICK
  return IconBitmapData{nullptr, 0};
}
