// The Preferences dialog without its window: processor choices, sensor-width
// units, searching and paging the settings rows, and the texts of its buttons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prefs/settingdef.h"

class GuiAreaModel;

// "Disable|Enable (n)|Single|Half (n/2)|More (3n/2)" for n processors.
std::string ProcessorChoicesText(int32_t processors);
// Gives every row of preference 27 whose choices have no "(" yet the
// processor choices; answers how many rows changed. The text lives on.
int32_t ApplyProcessorChoices(SettingDef* rows, int32_t count, int32_t processors);

// Millimetres per unit: 25.4 for inches, 1 for millimetres.
constexpr double kMmPerInch = 25.4;
inline double SensorUnitScale(bool inches) { return inches ? kMmPerInch : 1.0; }
// Whether a stored unit scale means inches.
inline bool SensorUnitIsInches(double mmOrIn) { return mmOrIn > 10; }
// A spinner's value after its unit changes: value x oldScale / newScale,
// clamped to the range and rounded for integer spinners.
double RescaleSpinnerValue(double value, double oldScale, double newScale, double minimum, double maximum,
                           bool integer);

// The row Search moves to the top: looking at every row once, from the one
// after top (before it when backwards), wrapping, the top row last, for text
// in its label or tooltip without regard to case. -1 when none has it.
int32_t SearchPrefRows(const std::vector<std::string>& labels, const std::vector<std::string>& tips, int32_t top,
                       const std::string& text, bool backwards);
int32_t SearchPrefRows(const GuiAreaModel& area, int32_t top, const std::string& text, bool backwards);

// The category groups of an area: the first row of each run of rows with the
// same category, in row order.
std::vector<int32_t> PrefGroupStarts(const GuiAreaModel& area);
// The group holding a row (index into PrefGroupStarts); -1 when none.
int32_t PrefGroupOf(const std::vector<int32_t>& starts, int32_t row);

// The top row after paging by the rows that fit, clamped to 0 .. count - 1.
int32_t PagedTopRow(int32_t top, int32_t pageRows, int32_t count, bool down);

// A file's name without folder and extension ("C:\a\ding.wav" -> "ding").
std::string SoundButtonText(const std::string& path);
// Where the sound chooser starts: the stored text when it holds a folder,
// else the program folder and the name.
std::string SoundDialogStart(const std::string& stored, const std::string& programFolder);

// The language list's text as stored: "English" counts as empty.
std::string LanguagePrefText(const std::string& shown);

// The writer-settings buttons of the settings area, codes 5 to 9: the EXR, SGI
// and TIFF writers of ID maps, and the writers of the default sequence and
// render extensions.
bool IsWriterSettingsButton(int32_t code);
// Runs the writer's settings dialog over window on the text of the button's
// preference and stores the result without undo. Answers 1 when stored, 0 when
// cancelled or not a writer button; a file type without settings answers 0
// with the text to show in warning (empty for the ID-map writers).
int32_t EditWriterSettingsPref(void* window, int32_t code, std::string* warning);
