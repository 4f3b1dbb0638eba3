// The notes editor ("Note Settings") without its window: what its controls
// show for the current note, and each control's change of the scene as one
// undo step. The current note is followed by its identity (scene/notes.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"

class SceneDoc;

// Template and control ids.
enum : int32_t {
  IDD_NOTE_SETTINGS = 222,
  IDC_NOTE_TEXT = 2175,
  IDC_NOTE_COLOR = 2176,
  IDC_NOTE_DELETE = 2177,
  IDC_NOTE_SHOT = 2178,
  IDC_NOTE_SHOWN = 2179,
  IDC_NOTE_BEGIN = 2180,
  IDC_NOTE_END = 2181,
  IDC_NOTE_BEGIN_HERE = 2182,
  IDC_NOTE_END_HERE = 2183,
  IDC_NOTE_BACK = 2184,
  IDC_NOTE_NEXT = 2185,
  IDC_NOTE_CREATE = 2186,
  IDC_NOTE_GO = 2187,
  IDC_NOTE_STATIONARY = 2247,
};
// The view-configuration id of the editor's placement (its menu command).
constexpr int32_t kNoteSettingsVucId = IDM_LAUNCH_EDITNOTES;
// Both spinners run over 0 .. kNoteFrameMax in steps of 1.
constexpr int32_t kNoteFrameMax = 10000000;

struct NoteTip {
  int32_t id;
  const char* text;
};
constexpr int32_t kNoteTipCount = 14;
extern const NoteTip kNoteTips[kNoteTipCount];

// What the controls show; row -1 when the current note is gone (the editor
// closes).
struct NoteSettingsView {
  int32_t row = -1;
  std::string title, text;
  int32_t color = 0;          // 0x00BBGGRR
  bool defaultColor = false;  // the preferences' note colour stands for it
  int32_t begin = 0, end = 0;  // clamped to the spinners' range
  int32_t shown = 0, stationary = 0;
  // The shots' camera names in shot order, then "All"; the note's entry.
  std::vector<std::string> shots;
  int32_t shotIndex = 0;
};
NoteSettingsView NoteSettingsValues(const SceneDoc& doc);

// The text as it is stored: trailing carriage returns and line feeds removed.
std::string NoteTextToStore(const std::string& text);
// Stores the text under the undo name when it differs from the stored one;
// false when nothing changed (no step).
bool NoteCommitText(SceneDoc& doc, const std::string& text, const char* undoName);

// The notes "Back" (dir -1) and "Next" (dir +1) step through: those of the
// current note's shot (the active shot when it has none) and of every shot,
// by begin frame, then end frame, then identity. Rows.
std::vector<int32_t> NoteStepOrder(const SceneDoc& doc);

// A button, check box, swatch or drop-down change of the current note.
// value: the check state (check boxes), the colour (swatch), the entry
// (drop-down, -1 none). text: the text field's contents, committed first by
// "Back" and "Next". False when the scene and the current note stayed.
bool NoteSettingsCommand(SceneDoc& doc, int32_t id, int32_t value, const std::string& text);
// A spinner notification (the solver panel's SPN_ flags) with its value.
// False, with an error-log line, for another control or a notification
// without its drag.
bool NoteSettingsSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value);
// The spinner whose drag is open (0 none).
int32_t NoteDragControl();
