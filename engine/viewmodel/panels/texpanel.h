// The portable half of the "Texture Control Panel": what its controls show
// for the selected meshes (common values, a third state when they differ),
// and its commands, each one undo step over every selected mesh.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;


#include "viewmodel/panels/threedpanel.h"

// Template 206 and its controls ("Set file" and "Create Texture" share their
// ids with the 3-D panel's).
constexpr int32_t IDD_TEXTURE = 206;
constexpr int32_t IDC_TXTR_FLIP = 2017, IDC_TXTR_ENABLE = 2019,
                  IDC_TXTR_XRESOL = 2020, IDC_TXTR_WANTALPHA = 2021, IDC_TXTR_RUN = 2023, IDC_TXTR_RUNALL = 2024,
                  IDC_TXTR_RUNSOLVE = 2025, IDC_TXTR_BMODE = 2026, IDC_TXTR_FILTER = 2027, IDC_TXTR_FORMAT = 2028,
                  IDC_TXTR_CLEAR = 2029, IDC_TXTR_COMPRESS = 2030, IDC_TXTR_YRESOL = 2031, IDC_TXTR_LOWSPN = 2033,
                  IDC_TXTR_MIDSPN = 2035, IDC_TXTR_HIGHSPN = 2037, IDC_TXTR_SHOALPHA = 2046,
                  IDC_TXTR_HIDESELECT = 2047, IDC_TXTR_TILTSPN = 2061, IDC_TXTR_GARMASK = 2062,
                  IDC_TXTR_SAVE = 2073, IDC_TXTR_LITTEXTURE = 2254, IDC_TXTR_MAKESHAD = 2256, IDC_TXTR_SHOW = 2338;

// The document's view flags the panel switches.
constexpr uint32_t kViewTextureAlphaOnly = 0x40000, kViewHideMeshSelection = 0x80000;

// The fixed lists, in row order.
struct TexList {
  int32_t id;
  const char* const* names;
  int32_t count;
};
// The orientation, extraction-mode, blocking, filter and depth lists.
const TexList* TexPanelLists(int32_t& count);
// The 18 resolutions of both resolution lists.
const int32_t* TexResolutions(int32_t& count);
// The file-dialog filters for writing and for reading.
extern const char kTexWriteFilter[];
extern const char kTexReadFilter[];

struct TexSpin {
  bool enabled = false, same = false;  // same: one common value to show
  double value = 0;
};
struct TexturePanelView {
  int32_t n = 0;  // selected meshes
  // Three-state boxes: 0, 1, or 2 when the meshes differ (also with none).
  int32_t create = 2, garmask = 2, lit = 2;
  // Rows of the lists (-1: none), with the common value of the resolutions.
  int32_t flip = -1, mode = -1, bmode = -1, filter = -1, format = -1;
  int32_t xresRow = -1, yresRow = -1;
  bool xresSame = false, yresSame = false;
  int32_t xres = 0, yres = 0;
  int32_t enable = -1;  // common enable state at the current frame, -1 none
  bool runEnabled = false, clearEnabled = false, setFileEnabled = false, optionsEnabled = false,
       saveEnabled = false, showEnabled = false;
  std::string fileCaption = "Set file";
  bool runAfterSolve = false, alphaOnly = false, hideSelection = false;
  TexSpin tilt, low, mid, high;
};
void TexturePanelState(SceneDoc& doc, TexturePanelView& out);
// Whether the panel's window is open (the time bar then marks the current
// mesh's texture frames); the window sets it as it opens and closes.
bool TexturePanelOpen();
void SetTexturePanelOpen(bool open);

// ---- commands: true when something changed ----
// A list row chosen (the orientation, mode, blocking, filter, depth and
// resolution lists).
bool TexListCommand(SceneDoc& doc, int32_t id, int32_t row);
// A resolution typed into a resolution list's field: its leading decimal
// digits after an optional sign, 0 when there are none.
bool TexResolutionTyped(SceneDoc& doc, int32_t id, const char* text);
int32_t TexTypedNumber(const char* text);
// "Create Texture", "Blocked by Garbage Splines", "Lit texture" and "Run all
// after solve"; the two view flags.
bool TexToggleCommand(SceneDoc& doc, int32_t id);
// "Enable" clicked into its new state; "Enable" right-clicked (Ctrl: every
// key, else Shift: the keys at and after the current frame, else the key at it).
bool TexEnableCommand(SceneDoc& doc, bool on);
bool TexEnableDeleteCommand(SceneDoc& doc, bool ctrl, bool shift);
bool TexClearCommand(SceneDoc& doc);
// Every selected mesh that creates its texture and holds one writes its file;
// the count written.
int32_t TexSaveCommand(SceneDoc& doc);
// The file (ctrl: its drive and folder) "Show" opens, "" when none.
std::string TexShowTarget(const SceneDoc& doc, bool ctrl);

// "Set file": the file dialog on the current mesh's file.
enum class TexSetFile { Nothing, Done, ReadFailed };
TexSetFile TexSetFileCommand(SceneDoc& doc);

// "Options": the writer of the file's extension edits the compression text.
enum class TexOptions { Nothing, NoExtension, NoSettings, Done };
TexOptions TexOptionsCommand(SceneDoc& doc, void* owner, std::string& ext);

// "Run": every selected mesh must create its texture and have texture
// coordinates (else Refused, with the names of the others joined by ", ");
// the extractions run in one group, abandoned as a whole when one does not
// finish (Failed).
// An extraction run of the mesh (-1: all): 1 when it ran to the end. Its
// form is the texture extraction under its progress job.
using TexExtractionRun = int32_t (*)(SceneDoc& doc, int32_t mesh);
int32_t TexExtraction(SceneDoc& doc, int32_t mesh);
enum class TexRun { Nothing, Refused, Failed, Done };
TexRun TexRunCommand(SceneDoc& doc, std::string& names, TexExtractionRun run = TexExtraction);
// "Run All": the extraction of every mesh, its own undo step.
bool TexRunAllCommand(SceneDoc& doc, TexExtractionRun run = TexExtraction);

// The spinners' notification flags (1 begin, 2 change, 4 end, 8 cancel)
// with the value shown.
void TexSpinnerNotify(SceneDoc& doc, int32_t id, int32_t flags, double value);
