/*
 * Computes the dialog's texts, row positions and rescaled values from plain arguments, so most of
 * it runs without a window. Search and paging answer row numbers and leave moving the list to the
 * caller. Just one path writes a preference: a writer button's code finds its table entry, the
 * entry gives a file extension, the extension gives a movie writer, and the settings text edited
 * there is stored. ApplyProcessorChoices keeps state between calls, the choice text its rows point
 * to.
 */
#include "viewmodel/panels/prefsdlg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include "foundation/str.h"
#include "imageio/movout.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/scene.h"
#include "uikit/guiarea.h"

namespace {

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string ProcessorChoicesText(int32_t n) {
  char buf[128];
  // Half rounds up and More rounds down: 5 processors give Half (3) and More (7), and 1 processor
  // gives 1 for both.
  std::snprintf(buf, sizeof buf, "Disable|Enable (%d)|Single|Half (%d)|More (%d)", n, (n + 1) / 2, n * 3 / 2);
  return buf;
}

int32_t ApplyProcessorChoices(SettingDef* rows, int32_t count, int32_t processors) {
  static std::deque<std::string> texts;  // the rows point into these for the rest of the run
  int32_t changed = 0;
  for (int32_t i = 0; i < count; ++i) {
    SettingDef& r = rows[i];
    // A "(" marks choices that are already filled in, so a second call over the same rows changes
    // nothing and answers 0.
    if (r.attr != PREF_threads || (r.choices && std::strchr(r.choices, '('))) continue;
    if (texts.empty()) texts.push_back(ProcessorChoicesText(processors));
    r.choices = texts.back().c_str();
    ++changed;
  }
  return changed;
}

double RescaleSpinnerValue(double value, double oldScale, double newScale, double minimum, double maximum,
                           bool integer) {
  // The product is the value at scale 1: 50.8 at scale 1 becomes 2 at scale 25.4. A zero new scale
  // leaves the value undivided. The clamp needs minimum <= maximum.
  double v = newScale != 0 ? value * oldScale / newScale : value;
  v = std::clamp(v, minimum, maximum);
  if (integer) v = std::round(v);
  return v;
}

int32_t SearchPrefRows(const std::vector<std::string>& labels, const std::vector<std::string>& tips, int32_t top,
                       const std::string& text, bool backwards) {
  const int32_t n = static_cast<int32_t>(labels.size());
  // Without rows the clamp and the remainder below would have no valid range, and an empty text
  // would match the first row looked at.
  if (n == 0 || text.empty()) return -1;
  const std::string want = Lower(text);
  top = std::clamp(top, 0, n - 1);
  for (int32_t k = 1; k <= n; ++k) {
    // C++ remainders keep the sign, so n is added before the second one: backwards from row 0 of
    // 5, -1 becomes 4.
    const int32_t row = ((backwards ? top - k : top + k) % n + n) % n;
    if (Lower(labels[static_cast<size_t>(row)]).find(want) != std::string::npos) return row;
    // tips may be shorter than labels; rows past its end are searched by label alone.
    if (static_cast<size_t>(row) < tips.size() && Lower(tips[static_cast<size_t>(row)]).find(want) != std::string::npos)
      return row;
  }
  return -1;
}

int32_t SearchPrefRows(const GuiAreaModel& area, int32_t top, const std::string& text, bool backwards) {
  std::vector<std::string> labels, tips;
  for (const GuiItem* it : area.items) {
    labels.push_back(it->label);
    tips.push_back(it->tooltip);
  }
  return SearchPrefRows(labels, tips, top, text, backwards);
}

std::vector<int32_t> PrefGroupStarts(const GuiAreaModel& area) {
  std::vector<int32_t> starts;
  for (int32_t i = area.Count() > 0 ? 0 : -1; i >= 0; i = area.NextCategory(i)) starts.push_back(i);
  return starts;
}

int32_t PrefGroupOf(const std::vector<int32_t>& starts, int32_t row) {
  int32_t g = -1;
  // Relies on ascending starts, the last one not past row winning: with starts 0, 4 and 9, row 6
  // is in group 1.
  for (size_t i = 0; i < starts.size(); ++i)
    if (starts[i] <= row) g = static_cast<int32_t>(i);
  return g;
}

int32_t PagedTopRow(int32_t top, int32_t pageRows, int32_t count, bool down) {
  if (count <= 0) return 0;
  return std::clamp(down ? top + pageRows : top - pageRows, 0, count - 1);
}

std::string SoundButtonText(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot is part of the name, so ".wav" stays whole, while "a.b.wav" loses just its last
  // part.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string SoundDialogStart(const std::string& stored, const std::string& programFolder) {
  if (stored.find_first_of("/\\") != std::string::npos) return stored;
  // Joined as they are, so programFolder has to end with its separator.
  return programFolder + stored;
}

std::string LanguagePrefText(const std::string& shown) { return shown == "English" ? std::string() : shown; }

namespace {

struct WriterButton {
  int32_t code;
  const char* ext;  // null: from extPref
  int32_t extPref, settingsPref;
  const char* warning;
};
const WriterButton kWriterButtons[] = {
    {5, "exr", -1, PREF_exrUVMcmp, ""},
    {6, "sgi", -1, PREF_sgiUVMcmp, ""},
    {7, "tif", -1, PREF_tifUVMcmp, ""},
    {8, nullptr, PREF_defaultImageOutExt, PREF_defaultImageOutCompression,
     "No settings for this file type, or not a valid output file extension. Be sure to select a default save "
     "sequence file extension first."},
    {9, nullptr, PREF_defaultRenderExt, PREF_defaultRenderCompression,
     "No settings for this file type, or not a valid output file extension. Be sure to select a default render "
     "file extension first."},
};

const WriterButton* WriterButtonOf(int32_t code) {
  for (const WriterButton& b : kWriterButtons)
    if (b.code == code) return &b;
  return nullptr;
}

}  // namespace

bool IsWriterSettingsButton(int32_t code) { return WriterButtonOf(code) != nullptr; }

int32_t EditWriterSettingsPref(void* window, int32_t code, std::string* warning) {
  if (warning) warning->clear();
  const WriterButton* b = WriterButtonOf(code);
  if (!b || !AppPrefs) return 0;
  Str ext;
  if (b->ext)
    ext.Assign(b->ext);
  else
    PrefString(b->extPref, ext);
  std::unique_ptr<BaseMovieOutput> w(CreateMovieOutput(ext.Text()));
  if (!w || !w->HasSettings()) {
    if (warning) *warning = b->warning;
    return 0;
  }
  Str text;
  PrefString(b->settingsPref, text);
  if (w->EditSettings(window, text) != 1) return 0;
  // A counter, so the decrement below has to be reached; nothing may leave the function between
  // the two.
  ++AppPrefs->suppress;  // kept by Cancel of the dialog
  SetPrefString(b->settingsPref, text.Text());
  --AppPrefs->suppress;
  return 1;
}
