// Interface colours: the descriptor table of the preference colour table
// (name and factory colour of each entry), the colour lookups and the float
// copy that the OpenGL painters use. Colours are 0x00BBGGRR (red in the low
// byte).
//
// The cache of pens and brushes made from these colours belongs to the
// program's Win32 side; it drops an entry's handles through the reset hook
// below, which ResetPrefColor calls.
#pragma once

#include <cstdint>

#include "foundation/tab.h"

// One entry of the colour table with its factory colour.
struct PrefColorDef {
  int32_t index;
  const char* label;  // shown in the Preferences dialog's colour list
  int32_t color;      // 0x00BBGGRR
};

// The colour descriptor table in the order it is offered and written (not
// index order): 389 rows, indexes 0 to kPrefColorLast.
const PrefColorDef* PrefColorDefs(int32_t& count);
constexpr int32_t kPrefColorRows = 389;
constexpr int32_t kPrefColorLast = 407;
// The row of an index; null for an index without one.
const PrefColorDef* FindPrefColorDef(int32_t index);

// Entries that the program reads by index, each with its label in the table.
constexpr int32_t PREFCOLOR_BUTTON_MODE = 1;            // "Button - Mode"
constexpr int32_t PREFCOLOR_3D_BACKGROUND = 2;          // "3DVu Background"
constexpr int32_t PREFCOLOR_GRID_LINES = 3;             // "3DVu Grid Lines"
constexpr int32_t PREFCOLOR_MAJOR_GRID_LINES = 4;       // "3DVu Major Grid Lines"
constexpr int32_t PREFCOLOR_3D_AXES = 5;                // "3DVu 3-D Axes"
constexpr int32_t PREFCOLOR_VIEWPORT_LABELS = 6;        // "Viewport Labels"
constexpr int32_t PREFCOLOR_SELECTED_TRACKERS = 9;      // "CamVu Selected Trackers"
constexpr int32_t PREFCOLOR_TRACKERS = 10;              // "CamVu Trackers"
constexpr int32_t PREFCOLOR_EXTRA_POINTS = 16;          // "3DVu Extra Points"
constexpr int32_t PREFCOLOR_SELECTED_CAMOBJ = 17;       // "3DVu Selected Cam/Obj"
constexpr int32_t PREFCOLOR_RIGHT_STEREO_CAMERA = 19;   // "3DVu Right Stereo Camera"
constexpr int32_t PREFCOLOR_SELECTED_MESH = 21;         // "Selected Mesh"
constexpr int32_t PREFCOLOR_CAMERA_MESH = 34;           // "3DVu Camera Mesh Color"
constexpr int32_t PREFCOLOR_OBJECT_MESH = 35;           // "3DVu Object Mesh Color"
constexpr int32_t PREFCOLOR_CAMERA_VIEW_BACK = 41;      // "CamVu Camera view background"
constexpr int32_t PREFCOLOR_CHECKLINE = 42;             // "CamVu Checkline"
constexpr int32_t PREFCOLOR_RAY = 44;                   // "CamVu Ray"
constexpr int32_t PREFCOLOR_SELECTED_RAY = 45;          // "CamVu Selected Ray"
constexpr int32_t PREFCOLOR_FUTURE_BLIP_PATH = 48;      // "CamVu Future Blip Path"
constexpr int32_t PREFCOLOR_PRIOR_BLIP_PATH = 49;       // "CamVu Prior Blip Path"
constexpr int32_t PREFCOLOR_SPLINE_CURRENT = 50;        // "Spline, current object"
constexpr int32_t PREFCOLOR_TRACKER_OVERLAY = 68;       // "Tracker window, overlay"
constexpr int32_t PREFCOLOR_TOOL_TIP_BACK = 73;         // "Tool tip background"
constexpr int32_t PREFCOLOR_NO_IMAGE_BACK = 81;         // "CamVu Bkd w/image disabled"
constexpr int32_t PREFCOLOR_SHADOW = 84;                // "Shadow color"
constexpr int32_t PREFCOLOR_PREP_REGION = 85;           // "ImgPrep Region of interest"
constexpr int32_t PREFCOLOR_UI_BACKGROUND = 88;         // "UI Background"
constexpr int32_t PREFCOLOR_UI_TEXT = 89;               // "UI Text"
constexpr int32_t PREFCOLOR_LIST_BACK = 93;             // "Listbox background"
constexpr int32_t PREFCOLOR_LIST_TEXT = 94;             // "Listbox text"
constexpr int32_t PREFCOLOR_VIEWPORT_GUTTERS = 95;      // "Viewport Gutters"
constexpr int32_t PREFCOLOR_FLEX_CURVE = 102;           // "Flex Curve"
constexpr int32_t PREFCOLOR_FLEX_POINT = 105;           // "Flex Curve point"
constexpr int32_t PREFCOLOR_FLEX_POINT_SELECTED = 106;  // "Flex Curve point, selected"
constexpr int32_t PREFCOLOR_FLEX_3D_CURVE = 107;        // "Flex 3-d curve"
constexpr int32_t PREFCOLOR_FLEX_3D_SELECTED = 108;     // "Flex 3-d, selected "
constexpr int32_t PREFCOLOR_PREP_POINT = 109;           // "ImgPrep Point of Interest"
constexpr int32_t PREFCOLOR_ZWT_TRACKERS = 114;         // "CamVu ZWT Trackers"
constexpr int32_t PREFCOLOR_AUTO_TRACKERS = 115;        // "CamVu Auto Trackers"
constexpr int32_t PREFCOLOR_LENS_GRID = 116;            // "CamVu Lens Grid"
constexpr int32_t PREFCOLOR_SPINAL_BUSY = 121;          // "Spinal edit busy"
constexpr int32_t PREFCOLOR_CHAN_PX = 135;              // "CHAN: SOBJCHAN_PX" (the channel swatch rows follow in order)
constexpr int32_t PREFCOLOR_SAFE_AREA = 200;            // "CamVu Safe Area"
constexpr int32_t PREFCOLOR_PLACE_FLAG_HEAD = 201;      // "Persp. Place Flag head"
constexpr int32_t PREFCOLOR_PLACE_FLAG_TAIL = 202;      // "Persp. Place Flag tail"
constexpr int32_t PREFCOLOR_PERSP_ANAGLYPH_BACK = 211;  // "Persp Anaglyph Background"
constexpr int32_t PREFCOLOR_PERSP_HORIZON = 237;        // "Persp Horizon Line"
constexpr int32_t PREFCOLOR_PHASE_RIM = 244;            // "Phase normal rim"
constexpr int32_t PREFCOLOR_PROGRESS_BACK = 261;        // "Progress background"
constexpr int32_t PREFCOLOR_PROGRESS_BAR = 262;         // "Progress bar"
constexpr int32_t PREFCOLOR_LIST_SEL = 284;             // "Listbox Highl"
constexpr int32_t PREFCOLOR_LIST_SEL_UNFOCUS = 286;     // "Listbox Unfoc Highl"
constexpr int32_t PREFCOLOR_LABEL_SHADOW = 287;         // "Viewport Label Shadow"
constexpr int32_t PREFCOLOR_CHECKER_1 = 292;            // "Planar, checkerboard 1"
constexpr int32_t PREFCOLOR_CHECKER_2 = 293;            // "Planar, checkerboard 2"
constexpr int32_t PREFCOLOR_NOTE_BACK = 296;            // "Note default background"
constexpr int32_t PREFCOLOR_NOTE_TEXT = 297;            // "Note text"
constexpr int32_t PREFCOLOR_AMBIENT = 298;              // "Persp Ambient Default"
constexpr int32_t PREFCOLOR_ERRVU_GOOD = 308;           // "ErrVu good"
constexpr int32_t PREFCOLOR_ERRVU_POOR = 309;           // "ErrVu poor"
constexpr int32_t PREFCOLOR_ERRVU_BAD = 310;            // "ErrVu bad"
constexpr int32_t PREFCOLOR_ERRVU_MARK_LOW = 311;       // "ErrVu mark low"
constexpr int32_t PREFCOLOR_ERRVU_MARK_HIGH = 312;      // "ErrVu mark high"
constexpr int32_t PREFCOLOR_ERRVU_BACK = 313;           // "ErrVu back"
constexpr int32_t PREFCOLOR_ERRVU_TEXT = 314;           // "ErrVu text"
constexpr int32_t PREFCOLOR_ERRVU_FOM = 315;            // "ErrVu FOM"
constexpr int32_t PREFCOLOR_ERRVU_GEO = 317;            // "ErrVu Geo"
constexpr int32_t PREFCOLOR_PERSP_MESH_PINS = 319;      // "Persp Mesh Pins"
constexpr int32_t PREFCOLOR_PERSP_BACK = 325;           // "Persp Background"
constexpr int32_t PREFCOLOR_FILMBOX_PIVOTS = 332;       // "Filmbox Pivots"
constexpr int32_t PREFCOLOR_LIST_BOX = 358;             // "Listbox box"
constexpr int32_t PREFCOLOR_SPLINE_SELECTED = 378;      // "Spline, selected"
constexpr int32_t PREFCOLOR_SPLINE_GARBAGE = 380;       // "Spline, garbage"
constexpr int32_t PREFCOLOR_KURVES_BACK = 381;          // "Kurves background"
constexpr int32_t PREFCOLOR_KURVES_FRAME = 382;         // "Kurves frame"
constexpr int32_t PREFCOLOR_KURVES_Y_CHANNEL = 383;     // "Kurves Y channel" (the channel rows follow in order)
constexpr int32_t PREFCOLOR_KURVES_RANGE_MARKS = 390;   // "Kurves range marks"
constexpr int32_t PREFCOLOR_KURVES_GUTTER = 391;        // "Kurves gutter"
constexpr int32_t PREFCOLOR_SPLINE_NAMES = 392;         // "Spline, names"
constexpr int32_t PREFCOLOR_KURVES_OVERRANGE = 401;     // "Kurves overrange"
constexpr int32_t PREFCOLOR_EMPTY_IMAGES = 403;         // "Empty images"

// Byte channels of a colour.
constexpr int32_t ColorRed(int32_t c) { return c & 0xFF; }
constexpr int32_t ColorGreen(int32_t c) { return (c >> 8) & 0xFF; }
constexpr int32_t ColorBlue(int32_t c) { return (c >> 16) & 0xFF; }
constexpr int32_t MakeColor(int32_t r, int32_t g, int32_t b) { return (b & 0xFF) << 16 | (g & 0xFF) << 8 | (r & 0xFF); }

// A colour as floats in 0..1: each byte times the float nearest 1/255.
struct PrefRGB {
  float r, g, b;
};
PrefRGB ColorToRGB(int32_t color);

// The float copy of the colour table for the OpenGL painters; rebuilt by
// LoadPrefColors, one element refreshed by ResetPrefColor. User-interface
// thread only.
extern Tab<PrefRGB> PrefColorsRGB;

// Rebuilds PrefColorsRGB from the whole colour table (its capacity only grows).
void LoadPrefColors();
// After entry i changed: drops its cached pen and brush (through the hook)
// and refreshes its float copy. Nothing for i < 0.
void ResetPrefColor(int32_t index);

// The drawing side's handles made from the engine's pictures: the pens and
// brushes of a colour-table entry, dropped by ResetPrefColor, and the bitmap
// of a dingbat, freed when the dingbat changes or goes. The headless form
// holds none; the program's controls keep theirs here.
class DrawHandleHooks {
 public:
  virtual ~DrawHandleHooks() = default;
  virtual void DropColorHandles(int32_t index) { (void)index; }
  virtual void ReleaseBitmap(void* native) { (void)native; }
};
DrawHandleHooks* SetDrawHandleHooks(DrawHandleHooks* hooks);
DrawHandleHooks& CurrentDrawHandleHooks();
