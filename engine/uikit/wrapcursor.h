// Cursor wrap during drags, and the once-per-run warning about a known
// problem library: the arithmetic and decisions.
#pragma once

#include <cstdint>
#include <string>

// Wraps x across a monitor from lo to hi: within 24 pixels of an edge it jumps
// to the other side and the origin (when given) shifts with it.
void WrapAxis(int32_t& x, int32_t* origin, int32_t lo, int32_t hi);

// The point in screen coordinates on a monitor rectangle; each axis with an
// origin is wrapped. Answers 1 (x checked), 2 (y), 3 (both) or 0, and records
// the monitor's extent.
int32_t WrapPoint(int32_t& x, int32_t& y, int32_t* x_origin, int32_t* y_origin, int32_t left, int32_t top,
                  int32_t right, int32_t bottom);

// The monitor extent of the last wrap (the spinner ignores jumps of an
// eighth of it).
extern int32_t WrapExtentW, WrapExtentH;

// The warning about the problem library: shown while the count stays below
// 10 x build + 3 and not yet in this run.
bool ProblemDllWarningDue(int32_t shown_count, int32_t build, bool shown_this_run);
// The built-in text.
const char* ProblemDllBuiltinText();
// The box's text from the translation (empty: none).
std::string ProblemDllText(const std::string& translation);
