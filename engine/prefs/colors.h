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
constexpr int32_t PREFCOLOR_BUTTON_CHECKED_MIDDLE = 0;  // "Button checked middle"
constexpr int32_t PREFCOLOR_BUTTON_MODE = 1;            // "Button - Mode"
constexpr int32_t PREFCOLOR_3D_BACKGROUND = 2;          // "3DVu Background"
constexpr int32_t PREFCOLOR_GRID_LINES = 3;             // "3DVu Grid Lines"
constexpr int32_t PREFCOLOR_MAJOR_GRID_LINES = 4;       // "3DVu Major Grid Lines"
constexpr int32_t PREFCOLOR_3D_AXES = 5;                // "3DVu 3-D Axes"
constexpr int32_t PREFCOLOR_VIEWPORT_LABELS = 6;        // "Viewport Labels"
constexpr int32_t PREFCOLOR_PERSP_PATHS = 7;            // "Persp Camera/Object Paths"
constexpr int32_t PREFCOLOR_PERSP_PATH_KEYS = 8;        // "Persp Keys on Path"
constexpr int32_t PREFCOLOR_SELECTED_TRACKERS = 9;      // "CamVu Selected Trackers"
constexpr int32_t PREFCOLOR_TRACKERS = 10;              // "CamVu Trackers"
constexpr int32_t PREFCOLOR_3D_SELECTED_TRACKERS = 12;  // "3DVu Selected Trackers"
constexpr int32_t PREFCOLOR_3D_TRACKERS = 13;           // "3DVu Trackers"
constexpr int32_t PREFCOLOR_3D_OTHER_TRACKERS = 14;     // "3DVu Other Trackers"
constexpr int32_t PREFCOLOR_3D_SEEDS = 15;              // "3DVu Seeds"
constexpr int32_t PREFCOLOR_EXTRA_POINTS = 16;          // "3DVu Extra Points"
constexpr int32_t PREFCOLOR_SELECTED_CAMOBJ = 17;       // "3DVu Selected Cam/Obj"
constexpr int32_t PREFCOLOR_RIGHT_STEREO_CAMERA = 19;   // "3DVu Right Stereo Camera"
constexpr int32_t PREFCOLOR_3D_PIVOT = 20;              // "3DVu Pivot Point"
constexpr int32_t PREFCOLOR_SELECTED_MESH = 21;         // "Selected Mesh"
constexpr int32_t PREFCOLOR_CAMVU_3D_SEED = 22;         // "CamVu 3-D Seed"
constexpr int32_t PREFCOLOR_TIMEBAR_OK = 29;            // "Timebar OK"
constexpr int32_t PREFCOLOR_TIMEBAR_BAD = 30;           // "Timebar Bad"
constexpr int32_t PREFCOLOR_TIMEBAR_JUMPED = 31;        // "Timebar Jumped"
constexpr int32_t PREFCOLOR_TRACKER_AT_EDGE = 32;       // "Tracker at Edge"
constexpr int32_t PREFCOLOR_TIMEBAR_ENABLED = 33;       // "Timebar Enabled"
constexpr int32_t PREFCOLOR_CAMERA_MESH = 34;           // "3DVu Camera Mesh Color"
constexpr int32_t PREFCOLOR_OBJECT_MESH = 35;           // "3DVu Object Mesh Color"
constexpr int32_t PREFCOLOR_LIFETIME_CURRENT = 39;      // "Lifetimes, current time"
constexpr int32_t PREFCOLOR_CAMERA_VIEW_BACK = 41;      // "CamVu Camera view background"
constexpr int32_t PREFCOLOR_CHECKLINE = 42;             // "CamVu Checkline"
constexpr int32_t PREFCOLOR_RAY = 44;                   // "CamVu Ray"
constexpr int32_t PREFCOLOR_SELECTED_RAY = 45;          // "CamVu Selected Ray"
constexpr int32_t PREFCOLOR_FUTURE_BLIP_PATH = 48;      // "CamVu Future Blip Path"
constexpr int32_t PREFCOLOR_PRIOR_BLIP_PATH = 49;       // "CamVu Prior Blip Path"
constexpr int32_t PREFCOLOR_SPLINE_CURRENT = 50;        // "Spline, current object"
constexpr int32_t PREFCOLOR_TIMEBAR_CURRENT = 60;       // "Timebar current time"
constexpr int32_t PREFCOLOR_TIMEBAR_TRACKER_KEY = 61;   // "Timebar tracker key"
constexpr int32_t PREFCOLOR_TIMEBAR_OBJECT_KEY = 62;    // "Timebar object key"
constexpr int32_t PREFCOLOR_TIMEBAR_SUBSTEPS = 63;      // "Timebar substeps"
constexpr int32_t PREFCOLOR_TIMEBAR_STEPS = 64;         // "Timebar steps"
constexpr int32_t PREFCOLOR_TIMEBAR_MARKER_OUTLINE = 65;  // "Timebar marker outline"
constexpr int32_t PREFCOLOR_TIMEBAR_START_MARKER = 66;  // "Timebar start marker"
constexpr int32_t PREFCOLOR_TIMEBAR_END_MARKER = 67;    // "Timebar end marker"
constexpr int32_t PREFCOLOR_TRACKER_OVERLAY = 68;       // "Tracker window, overlay"
constexpr int32_t PREFCOLOR_UI_DISABLED_TEXT = 71;      // "UI Disabled Text"
constexpr int32_t PREFCOLOR_TOOL_TIP_BACK = 73;         // "Tool tip background"
constexpr int32_t PREFCOLOR_BUTTON_ENABLED_TEXT = 74;   // "Button enabled text"
constexpr int32_t PREFCOLOR_BUTTON_DISABLED_TEXT = 75;  // "Button disabled text"
constexpr int32_t PREFCOLOR_LINKED_TARGET = 77;         // "Tracker linked target tracker"
constexpr int32_t PREFCOLOR_FLASH_ON = 78;              // "Flash On"
constexpr int32_t PREFCOLOR_FLASH_OFF = 79;             // "Flash Off"
constexpr int32_t PREFCOLOR_AXCTL_SELECTED = 80;        // "AxCtl Selected"
constexpr int32_t PREFCOLOR_NO_IMAGE_BACK = 81;         // "CamVu Bkd w/image disabled"
constexpr int32_t PREFCOLOR_TIMEBAR_UNCACHED = 83;      // "Timebar uncached frms"
constexpr int32_t PREFCOLOR_SHADOW = 84;                // "Shadow color"
constexpr int32_t PREFCOLOR_PREP_REGION = 85;           // "ImgPrep Region of interest"
constexpr int32_t PREFCOLOR_UI_BACKGROUND = 88;         // "UI Background"
constexpr int32_t PREFCOLOR_UI_TEXT = 89;               // "UI Text"
constexpr int32_t PREFCOLOR_LIST_BACK = 93;             // "Listbox background"
constexpr int32_t PREFCOLOR_LIST_TEXT = 94;             // "Listbox text"
constexpr int32_t PREFCOLOR_VIEWPORT_GUTTERS = 95;      // "Viewport Gutters"
constexpr int32_t PREFCOLOR_EDIT_BACK = 96;             // "Edit background"
constexpr int32_t PREFCOLOR_EDIT_TEXT = 97;             // "Edit text"
constexpr int32_t PREFCOLOR_3D_UNEXPORTED_TRACKERS = 98;  // "3DVu Trackers, not exported"
constexpr int32_t PREFCOLOR_FLEX_CURVE = 102;           // "Flex Curve"
constexpr int32_t PREFCOLOR_FLEX_POINT = 105;           // "Flex Curve point"
constexpr int32_t PREFCOLOR_FLEX_POINT_SELECTED = 106;  // "Flex Curve point, selected"
constexpr int32_t PREFCOLOR_FLEX_3D_CURVE = 107;        // "Flex 3-d curve"
constexpr int32_t PREFCOLOR_FLEX_3D_SELECTED = 108;     // "Flex 3-d, selected "
constexpr int32_t PREFCOLOR_PREP_POINT = 109;           // "ImgPrep Point of Interest"
constexpr int32_t PREFCOLOR_TAB_UNSEL_TEXT = 112;       // "TabCtl Unsel Text"
constexpr int32_t PREFCOLOR_TAB_SEL_TEXT = 113;         // "TabCtl Sel Text"
constexpr int32_t PREFCOLOR_ZWT_TRACKERS = 114;         // "CamVu ZWT Trackers"
constexpr int32_t PREFCOLOR_AUTO_TRACKERS = 115;        // "CamVu Auto Trackers"
constexpr int32_t PREFCOLOR_LENS_GRID = 116;            // "CamVu Lens Grid"
constexpr int32_t PREFCOLOR_SPINAL_BUSY = 121;          // "Spinal edit busy"
constexpr int32_t PREFCOLOR_LIFETIME_HOLD = 122;        // "Lifetime hold rgn"
constexpr int32_t PREFCOLOR_CHAN_PX = 135;              // "CHAN: SOBJCHAN_PX" (the channel swatch rows follow in order)
constexpr int32_t PREFCOLOR_GRED_SELECTED_KEYS = 179;   // "GrphEd Selected Keys"
constexpr int32_t PREFCOLOR_GRED_SEL_KEY_OUTLINE = 180;  // "GrphEd Sel. Key Outl"
constexpr int32_t PREFCOLOR_GRED_SEL_KEY_BACK = 181;    // "GrphEd Sel. Key Bkgd"
constexpr int32_t PREFCOLOR_GRED_TRACK_BAR = 184;       // "GrphEd Track Bar Color"
constexpr int32_t PREFCOLOR_GRED_TRACK_COMPOSITE = 185;  // "GrphEd Track Composite Color"
constexpr int32_t PREFCOLOR_GRED_TRACK_RIM = 186;       // "GrphEd Track Rim Color"
constexpr int32_t PREFCOLOR_GRED_SEL_NAME = 187;        // "GrphEd Hier. Sel. Name"
constexpr int32_t PREFCOLOR_GRED_UNSEL_NAME = 188;      // "GrphEd Hier. Unsel. Name"
constexpr int32_t PREFCOLOR_GRED_NAME_HIGHLIGHT = 189;  // "GrphEd Hier. Name Highl"
constexpr int32_t PREFCOLOR_GRED_TERMINATOR_BACK = 190;  // "GrphEd Terminator Bkg"
constexpr int32_t PREFCOLOR_GRED_TERMINATOR_LINES = 191;  // "GrphEd Terminator Lines"
constexpr int32_t PREFCOLOR_GRED_BACK = 192;            // "GrphEd Background"
constexpr int32_t PREFCOLOR_GRED_TIME_SCROLL = 193;     // "GrphEd Time Scroll"
constexpr int32_t PREFCOLOR_GRED_TIME_SCROLL_TEXT = 194;  // "GrphEd Time Scr Text"
constexpr int32_t PREFCOLOR_FLASH_OUTLINE = 199;        // "Flash Outline"
constexpr int32_t PREFCOLOR_SAFE_AREA = 200;            // "CamVu Safe Area"
constexpr int32_t PREFCOLOR_PLACE_FLAG_HEAD = 201;      // "Persp. Place Flag head"
constexpr int32_t PREFCOLOR_PLACE_FLAG_TAIL = 202;      // "Persp. Place Flag tail"
constexpr int32_t PREFCOLOR_SPINNER_ACTIVE = 204;       // "Spinner Active"
constexpr int32_t PREFCOLOR_SPINNER_KEY = 207;          // "Spinner Key"
constexpr int32_t PREFCOLOR_PERSP_ANAGLYPH_BACK = 211;  // "Persp Anaglyph Background"
constexpr int32_t PREFCOLOR_NAVIGATION_BUTTON = 213;     // "Navigation Button"
constexpr int32_t PREFCOLOR_SIMUL_BACK = 218;           // "SimulTrk Background"
constexpr int32_t PREFCOLOR_SIMUL_FRAME_BACK = 219;     // "SimulTrk Frame Background"
constexpr int32_t PREFCOLOR_SIMUL_KEY_RIM = 220;        // "SimulTrk Key Rim"
constexpr int32_t PREFCOLOR_SIMUL_JUMP_RIM = 221;       // "SimulTrk Jump Rim"
constexpr int32_t PREFCOLOR_SIMUL_FRAME_RIM = 222;      // "SimulTrk Frame Rim"
constexpr int32_t PREFCOLOR_SIMUL_OVERLAY = 224;        // "SimulTrk overlay"
constexpr int32_t PREFCOLOR_SIMUL_FOM_CURVE = 225;      // "SimulTrk FOM curve"
constexpr int32_t PREFCOLOR_SIMUL_ERR_CURVE = 226;      // "SimulTrk Err curve"
constexpr int32_t PREFCOLOR_SIMUL_TEXT = 227;           // "SimulTrk Text"
constexpr int32_t PREFCOLOR_SIMUL_SCROLL_BACK = 228;    // "SimulTrk Scroll Bkg"
constexpr int32_t PREFCOLOR_SIMUL_SCROLL_KNOB = 229;    // "SimulTrk Scroll Knob"
constexpr int32_t PREFCOLOR_SIMUL_SCROLL_HILT = 230;    // "SimulTrk Scroll Hilt"
constexpr int32_t PREFCOLOR_BUTTON_HOVER = 233;         // "Button hover"
constexpr int32_t PREFCOLOR_BUTTON_INTERIOR = 234;      // "Button interior"
constexpr int32_t PREFCOLOR_BUTTON_DISABLED_BOX = 235;  // "Button disabled box"
constexpr int32_t PREFCOLOR_BUTTON_PUSHED = 236;        // "Button pushed"
constexpr int32_t PREFCOLOR_PERSP_HORIZON = 237;        // "Persp Horizon Line"
constexpr int32_t PREFCOLOR_PHASE_SELECTED_RIM = 240;   // "Phase selected rim"
constexpr int32_t PREFCOLOR_PHASE_UNREACH_BACK = 241;   // "Phase unreachable bkg"
constexpr int32_t PREFCOLOR_PHASE_UNRUN_BACK = 242;     // "Phase un-run bkg"
constexpr int32_t PREFCOLOR_PHASE_NORMAL_BACK = 243;    // "Phase normal bkg"
constexpr int32_t PREFCOLOR_PHASE_RIM = 244;            // "Phase normal rim"
constexpr int32_t PREFCOLOR_PHASE_SELECTED_TEXT = 245;  // "Phase selected txt"
constexpr int32_t PREFCOLOR_PHASE_ROOT_TEXT = 246;      // "Phase root txt"
constexpr int32_t PREFCOLOR_PHASE_UNREACH_TEXT = 247;   // "Phase unreachable txt"
constexpr int32_t PREFCOLOR_PHASE_DISABLED_TEXT = 248;  // "Phase disabled txt"
constexpr int32_t PREFCOLOR_PHASE_NORMAL_TEXT = 249;    // "Phase normal txt"
constexpr int32_t PREFCOLOR_PHASE_WIRES = 250;          // "Phase connections"
constexpr int32_t PREFCOLOR_PHASE_BACK = 251;           // "Phase View Background"
constexpr int32_t PREFCOLOR_PHASE_DISABLED_X = 252;     // "Phase disabled X"
constexpr int32_t PREFCOLOR_PHASE_PIN = 253;            // "Phase pin"
constexpr int32_t PREFCOLOR_PHASE_UNREACH_PIN = 254;    // "Phase unreachable pin"
constexpr int32_t PREFCOLOR_PHASE_RUN_TAB = 255;        // "Phase run tab"
constexpr int32_t PREFCOLOR_PHASE_UNRUN_TAB = 256;      // "Phase un-run tab"
constexpr int32_t PREFCOLOR_BUTTON_TOP = 257;           // "Button top"
constexpr int32_t PREFCOLOR_BUTTON_BOTTOM = 258;        // "Button bottom"
constexpr int32_t PREFCOLOR_BUTTON_CHECKED_TOP = 259;   // "Button checked top"
constexpr int32_t PREFCOLOR_BUTTON_CHECKED_BOTTOM = 260;  // "Button checked bottom"
constexpr int32_t PREFCOLOR_PROGRESS_BACK = 261;        // "Progress background"
constexpr int32_t PREFCOLOR_PROGRESS_BAR = 262;         // "Progress bar"
constexpr int32_t PREFCOLOR_BUTTON_DROP_SHADOW = 263;   // "Button drop shadow"
constexpr int32_t PREFCOLOR_COMBODROP_DISABLED = 264;   // "ComboDrop disab"
constexpr int32_t PREFCOLOR_COMBODROP_ARROW = 265;      // "ComboDrop arrow"
constexpr int32_t PREFCOLOR_COMBODROP_HIGHL = 266;      // "ComboDrop Highl"
constexpr int32_t PREFCOLOR_COMBODROP_XHATCH = 267;     // "ComboDrop X-Hatch"
constexpr int32_t PREFCOLOR_SCROLLER_KNOB = 268;        // "Scroller Knob"
constexpr int32_t PREFCOLOR_BUTTON_MONSTER_PUSHED = 274;  // "Button monster pushed"
constexpr int32_t PREFCOLOR_BUTTON_MONSTER_HOVER = 275;  // "Button monster hover"
constexpr int32_t PREFCOLOR_BUTTON_MONSTER_INTERIOR = 276;  // "Button monster interior"
constexpr int32_t PREFCOLOR_TIMEBAR_CACHED = 277;       // "Timebar cached frms"
constexpr int32_t PREFCOLOR_TIMEBAR_OFF_END = 278;      // "Timebar off end"
constexpr int32_t PREFCOLOR_TIMEBAR_TEXT = 279;         // "Timebar text"
constexpr int32_t PREFCOLOR_TIMEBAR_AUTOSTART = 280;    // "Timebar autostart mark"
constexpr int32_t PREFCOLOR_TIMEBAR_AUTOEND = 281;      // "Timebar autoend mark"
constexpr int32_t PREFCOLOR_TIMEBAR_BASELINE = 282;     // "Timebar baseline"
constexpr int32_t PREFCOLOR_BUTTON_DEFAULT = 283;       // "Button - default"
constexpr int32_t PREFCOLOR_LIST_SEL = 284;             // "Listbox Highl"
constexpr int32_t PREFCOLOR_LIST_SEL_UNFOCUS = 286;     // "Listbox Unfoc Highl"
constexpr int32_t PREFCOLOR_LABEL_SHADOW = 287;         // "Viewport Label Shadow"
constexpr int32_t PREFCOLOR_CHECKER_1 = 292;            // "Planar, checkerboard 1"
constexpr int32_t PREFCOLOR_CHECKER_2 = 293;            // "Planar, checkerboard 2"
constexpr int32_t PREFCOLOR_NOTE_BACK = 296;            // "Note default background"
constexpr int32_t PREFCOLOR_NOTE_TEXT = 297;            // "Note text"
constexpr int32_t PREFCOLOR_AMBIENT = 298;              // "Persp Ambient Default"
constexpr int32_t PREFCOLOR_TIMEBAR_TRACKER_AUX_KEY = 304;  // "Timebar tracker aux key"
constexpr int32_t PREFCOLOR_GRED_KEY_UNDERLINE = 305;   // "GrphEd Hier. Key Underline"
constexpr int32_t PREFCOLOR_GRED_SCROLL = 306;          // "GrphEd Scroll"
constexpr int32_t PREFCOLOR_GRED_SCROLL_HILT = 307;     // "GrphEd Scroll Hilt"
constexpr int32_t PREFCOLOR_ERRVU_GOOD = 308;           // "ErrVu good"
constexpr int32_t PREFCOLOR_ERRVU_POOR = 309;           // "ErrVu poor"
constexpr int32_t PREFCOLOR_ERRVU_BAD = 310;            // "ErrVu bad"
constexpr int32_t PREFCOLOR_ERRVU_MARK_LOW = 311;       // "ErrVu mark low"
constexpr int32_t PREFCOLOR_ERRVU_MARK_HIGH = 312;      // "ErrVu mark high"
constexpr int32_t PREFCOLOR_ERRVU_BACK = 313;           // "ErrVu back"
constexpr int32_t PREFCOLOR_ERRVU_TEXT = 314;           // "ErrVu text"
constexpr int32_t PREFCOLOR_ERRVU_FOM = 315;            // "ErrVu FOM"
constexpr int32_t PREFCOLOR_UI_HIGHLIGHT_TEXT = 316;    // "UI Highlight Text"
constexpr int32_t PREFCOLOR_ERRVU_GEO = 317;            // "ErrVu Geo"
constexpr int32_t PREFCOLOR_PERSP_MESH_PINS = 319;      // "Persp Mesh Pins"
constexpr int32_t PREFCOLOR_HIER_REPARENT_OK = 320;     // "HierView reparent OK"
constexpr int32_t PREFCOLOR_HIER_ACTIVE = 321;          // "HierView active object"
constexpr int32_t PREFCOLOR_HIER_SELECTED_ACTIVE = 322;  // "HierView selected active"
constexpr int32_t PREFCOLOR_TIMEBAR_GEOH_SOLVED = 323;  // "Timebar GeoH solved"
constexpr int32_t PREFCOLOR_PERSP_BACK = 325;           // "Persp Background"
constexpr int32_t PREFCOLOR_TIMEBAR_COUNT_OK = 326;     // "Timebar, Count OK"
constexpr int32_t PREFCOLOR_TIMEBAR_COUNT_SAFE = 327;   // "Timebar, Count safe"
constexpr int32_t PREFCOLOR_TIMEBAR_COUNT_EDGE = 328;   // "Timebar, Count at edge"
constexpr int32_t PREFCOLOR_TIMEBAR_COUNT_BAD = 329;    // "Timebar, Count bad"
constexpr int32_t PREFCOLOR_FILMBOX_PIVOTS = 332;       // "Filmbox Pivots"
constexpr int32_t PREFCOLOR_RADIO_INTERIOR = 347;       // "Radio interior"
constexpr int32_t PREFCOLOR_RADIO_RIM = 348;            // "Radio rim"
constexpr int32_t PREFCOLOR_RADIO_DISABLED = 349;       // "Radio disabled"
constexpr int32_t PREFCOLOR_RADIO_DOT = 350;            // "Radio dot"
constexpr int32_t PREFCOLOR_CHECKBOX_OFF_RIM = 351;     // "Checkbox off rim"
constexpr int32_t PREFCOLOR_CHECKBOX_INTERIOR = 352;    // "Checkbox interior"
constexpr int32_t PREFCOLOR_CHECKBOX_MARK = 353;        // "Checkbox mark"
constexpr int32_t PREFCOLOR_CHECKBOX_DISABLED = 354;    // "Checkbox disabled"
constexpr int32_t PREFCOLOR_GROUPBOX_RIM = 355;         // "Groupbox rim"
constexpr int32_t PREFCOLOR_BUTTON_BOX = 356;           // "Button box"
constexpr int32_t PREFCOLOR_TAB_BOTTOM_BAR = 357;       // "TabCtl Bottom Bar"
constexpr int32_t PREFCOLOR_LIST_BOX = 358;             // "Listbox box"
constexpr int32_t PREFCOLOR_AXCTL_ZWT = 361;            // "AxCtl ZWT"
constexpr int32_t PREFCOLOR_SCROLLER_HIGHL_KNOB = 362;  // "Scroller Highl Knob"
constexpr int32_t PREFCOLOR_GRED_SCROLL_SELECT = 363;   // "GrphEd Scrol Selct"
constexpr int32_t PREFCOLOR_GRED_SCROLL_EXPOSED = 364;  // "GrphEd Scrol Exps"
constexpr int32_t PREFCOLOR_GRED_SMALL_TICK = 365;      // "GrphEd Sml Tick"
constexpr int32_t PREFCOLOR_GRED_BIG_TICK = 366;        // "GrphEd Big Tick"
constexpr int32_t PREFCOLOR_GRED_SCROLL_BACK = 367;     // "GrphEd Scroll Bkg"
constexpr int32_t PREFCOLOR_SCROLLER_BACK = 368;        // "Scroller BKG"
constexpr int32_t PREFCOLOR_VIEWPORT_LABEL_WARN = 369;  // "Viewport Label Warn"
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
constexpr int32_t PREFCOLOR_SPINNER_OVERRANGE = 406;    // "Spinner Overrange"
constexpr int32_t PREFCOLOR_SPINNER_OVERRANGE_DISABLED = 407;  // "Spinner Ovrrng Disabled"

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
