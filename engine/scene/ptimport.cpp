/*
 * Reads point files line by line and turns each readable line into an extra point or a tracker's
 * seed position. ForEachLine does the reading and collects the issues; each import passes it a
 * callback that parses the line, converts the position with PointFromSceneAxes and writes to the
 * document. A bad line is reported and the import goes on with the next, so earlier points stay.
 * Trackers that do not exist yet are made through gHooks, which can be replaced.
 */
#include "scene/ptimport.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "foundation/hookslot.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

PointImportHooks gHeadless;
PointImportHooks* gHooks = &gHeadless;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// An offset and length into the line that was split, so it has meaning only together with that
// line.
struct Word {
  size_t at, len;
};

// Splits a line into words; false when a word is longer than kPointWordMax.
bool SplitWords(const std::string& line, std::vector<Word>& words) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    if (i >= line.size()) break;
    const size_t at = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    words.push_back({at, i - at});
    if (i - at > static_cast<size_t>(kPointWordMax)) return false;
  }
  return true;
}

// A whole word as a finite decimal number.
bool ParseNumber(const std::string& line, const Word& w, double& out) {
  const std::string s = line.substr(w.at, w.len);
  char* end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  // The number must fill the word, so "12abc" fails. strtod also accepts "inf" and "nan", which
  // isfinite turns away, and "1e999" fails on ERANGE.
  return end == s.c_str() + s.size() && !s.empty() && errno != ERANGE && std::isfinite(out);
}

// The rest of the line from a position, without leading or trailing blanks.
std::string RestOfLine(const std::string& line, size_t at) {
  while (at < line.size() && IsSpace(line[at])) ++at;
  size_t end = line.size();
  while (end > at && IsSpace(line[end - 1])) --end;
  return line.substr(at, end - at);
}

// Reads every line of the file; lines too long are reported and skipped.
template <class F>
bool ForEachLine(const char* path, std::vector<PointFileIssue>* issues, F f) {
  FILE* fp = path ? std::fopen(path, "rb") : nullptr;
  if (!fp) return false;
  std::string line;
  int32_t number = 0;
  bool more = true;
  while (more) {
    line.clear();
    int c;
    while ((c = std::fgetc(fp)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    more = c != EOF;
    // A last line without a line break still counts, but the nothing after a final break does not:
    // "a\nb" and "a\nb\n" both give two lines.
    if (!more && line.empty()) break;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The length is tested after the '\r' is dropped, so 259 characters with a CRLF ending still
    // fit.
    if (line.size() > static_cast<size_t>(kPointLineMax)) {
      if (issues) issues->push_back({number, "line longer than 259 characters"});
      continue;
    }
    std::string why;
    if (!f(line, why) && issues) issues->push_back({number, why});
  }
  std::fclose(fp);
  return true;
}

// A named position from a Points Import line. False with the reason for a
// line that cannot be read; a blank line gives false with no reason.
bool ParsePointLine(const std::string& line, std::string& name, Vector& p, bool& helper, std::string& why) {
  std::vector<Word> w;
  if (!SplitWords(line, w)) {
    why = "word longer than 127 characters";
    return false;
  }
  helper = false;
  double v[3];
  if (w.empty()) return false;
  if (w.size() == 3) {
    helper = true;
    for (int i = 0; i < 3; ++i)
      if (!ParseNumber(line, w[static_cast<size_t>(i)], v[i])) {
        why = "not a number";
        return false;
      }
  } else if (w.size() >= 4) {
    // The first character of the fourth word decides the order: "P1 1 2 3" has '3' there and takes
    // P1 as the name, while "1 2 3 Door 2" has 'D' and takes "Door 2". A name placed last
    // therefore cannot begin with a digit or a minus.
    const char c = line[w[3].at];
    const bool nameFirst = (c >= '0' && c <= '9') || c == '-';
    for (int i = 0; i < 3; ++i)
      if (!ParseNumber(line, w[static_cast<size_t>(nameFirst ? i + 1 : i)], v[i])) {
        why = "not a number";
        return false;
      }
    if (nameFirst) {
      if (w.size() > 4) {
        why = "words after the coordinates";
        return false;
      }
      name = line.substr(w[0].at, w[0].len);
    } else {
      name = RestOfLine(line, w[2].at + w[2].len);
      // Each word fits the limit by now, but a name of several words can still exceed it.
      if (name.size() > static_cast<size_t>(kPointWordMax)) {
        why = "name longer than 127 characters";
        return false;
      }
    }
  } else {
    why = "expected a name and three coordinates";
    return false;
  }
  p = Vector(v[0], v[1], v[2]);
  return true;
}

// A Tracker Location Import line: "x y z name" or "name x y z".
bool ParseLocationLine(const std::string& line, std::string& name, Vector& p, std::string& why) {
  std::vector<Word> w;
  if (!SplitWords(line, w)) {
    why = "word longer than 127 characters";
    return false;
  }
  if (w.empty()) return false;
  double v[3];
  // Here the order is found by trying the numbers, coordinates first, so "1 2 3 4" is a tracker
  // named "4" at (1, 2, 3), where ParsePointLine would name the point "1". If this try fails
  // partway, the next one overwrites all of v before it is used.
  if (w.size() >= 4 && ParseNumber(line, w[0], v[0]) && ParseNumber(line, w[1], v[1]) &&
      ParseNumber(line, w[2], v[2])) {
    name = RestOfLine(line, w[2].at + w[2].len);
    if (name.size() > static_cast<size_t>(kPointWordMax)) {
      why = "name longer than 127 characters";
      return false;
    }
  } else if (w.size() == 4 && ParseNumber(line, w[1], v[0]) && ParseNumber(line, w[2], v[1]) &&
             ParseNumber(line, w[3], v[2])) {
    name = line.substr(w[0].at, w[0].len);
  } else {
    why = "expected a name and three coordinates";
    return false;
  }
  p = Vector(v[0], v[1], v[2]);
  return true;
}

// Missing or non-integer axes read as 0, which leaves positions unchanged.
int32_t SceneAxes(const SceneDb& db) {
  return DatumValueOr<int32_t>(SafeNodeAt(db, A_SCENE, SCENE_AXES), DT_INT, 0);
}

// Only the letters A to Z are folded, and both strings must end together, so "Trk" does not match
// "Trk1".
bool SameNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

int32_t PointImportHooks::NewTracker(SceneDoc& doc, int32_t o, const char* name) {
  // Raw: the table and the new row are made; the writers fill its values.
  if (doc.GetSafeType(A_TRACKER) != DT_NOD) doc.MakeNode(A_TRACKER);
  const int32_t t = TableRows(doc, A_TRACKER);
  doc.MakeNode(A_TRACKER, t);  // Raw: the new row, as above.
  TrackerEdit(doc, t).SetName(name ? name : "");
  TrackerEdit(doc, t).SetObject(o);
  TrackerEdit(doc, t).SetRuid(NewRuid());
  TrackerEdit(doc, t).SetSelected(false);
  TrackerEdit(doc, t).SetLink(-1);
  TrackerEdit(doc, t).SetBlip(-1);
  // An object without a tracker list gets none made here; the link is then only in the tracker's
  // own object value.
  if (o >= 0 && ObjectRow(doc, o).Type(OBJ_TRACKERS) == DT_LIS) ObjectEdit(doc, o).AddTracker(t);
  return t;
}

PointImportHooks* SetPointImportHooks(PointImportHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}

PointImportHooks& CurrentPointImportHooks() { return *gHooks; }

// Axes 1 is a rotation that takes (1, 2, 3) to (1, -3, 2); axes 2 swaps y and z, giving (1, 3, 2),
// which also changes the handedness.
Vector PointFromSceneAxes(int32_t axes, const Vector& p) {
  switch (axes) {
    case 0:
      return p;
    case 1:
      return Vector(p.x, -p.z, p.y);
    case 2:
      return Vector(p.x, p.z, p.y);
    default:
      ZV_ASSERT_TEXT(false, "0");
      return p;
  }
}

int32_t ImportExtraPoints(SceneDoc& doc, const char* path, std::vector<PointFileIssue>* issues) {
  const int32_t axes = SceneAxes(doc);
  std::set<std::string> names;
  for (int32_t r = 0; r < TableRows(doc, A_EXTRA); ++r) {
    Str s;
    if (doc.GetSafeType(A_EXTRA, r, EXTRA_NAME) == DT_STR) doc.GetString(s, A_EXTRA, r, EXTRA_NAME);
    names.insert(s.Text());
  }
  return ForEachLine(path, issues, [&](const std::string& line, std::string& why) {
    std::string name;
    Vector p;
    bool helper = false;
    // A blank line has no reason set, so it answers true and is not listed as an issue.
    if (!ParsePointLine(line, name, p, helper, why)) return why.empty();
    if (helper) {
      char buf[32];
      // The search starts at 1 for each helper and so fills gaps: with Helper01 and Helper03
      // taken, the next is Helper02.
      for (int32_t n = 1;; ++n) {
        std::snprintf(buf, sizeof buf, "Helper%02d", n);
        if (!names.count(buf)) break;
      }
      name = buf;
    }
    // Imported names join the set so that later helpers avoid them too; a repeated name in the
    // file is not refused.
    names.insert(name);
    if (doc.GetSafeType(A_EXTRA) != DT_NOD) doc.MakeNode(A_EXTRA);
    const int32_t row = NewExtraPoint(doc);
    doc.SetString(name.c_str(), A_EXTRA, row, EXTRA_NAME);
    doc.SetVector(PointFromSceneAxes(axes, p), A_EXTRA, row, EXTRA_POS);
    return true;
  }) ? 1 : 0;
}

int32_t ImportTrackerLocations(SceneDoc& doc, const char* path, std::vector<PointFileIssue>* issues) {
  // Opening the file once up front lets a missing file answer 0 before any tracker is deselected.
  FILE* probe = path ? std::fopen(path, "rb") : nullptr;
  if (!probe) return 0;
  std::fclose(probe);
  const int32_t axes = SceneAxes(doc);
  const int32_t act = doc.activeObject;
  for (int32_t t = 0; t < TableRows(doc, A_TRACKER); ++t) {
    if (DatumValueOr<int32_t>(SafeNodeAt(doc, A_TRACKER, t, TRACKER_OBJ), DT_INT, -1) != act) continue;
    if (DatumValueOr<int32_t>(SafeNodeAt(doc, A_TRACKER, t, TRACKER_ISSEL), DT_INT, 0) != 0)
      TrackerEdit(doc, t).SetSelected(false);
  }
  const bool read = ForEachLine(path, issues, [&](const std::string& line, std::string& why) {
    std::string name;
    Vector p;
    if (!ParseLocationLine(line, name, p, why)) return why.empty();
    int32_t t = -1;
    // All trackers are searched, not just the active object's, and the lowest match wins and stays
    // on its object. The row count is read afresh for each line, so a tracker appended by one line
    // can be found by a later one.
    for (int32_t r = 0; r < TableRows(doc, A_TRACKER) && t < 0; ++r) {
      if (SameNoCase(name, TrackerRow(doc, r).Name().c_str())) t = r;
    }
    if (t < 0) t = gHooks->NewTracker(doc, act, name.c_str());
    if (t < 0) {
      why = "no tracker could be made";
      return false;
    }
    TrackerEdit(doc, t).SetSeedPos(PointFromSceneAxes(axes, p));
    TrackerEdit(doc, t).SetIsSeed(true);
    TrackerEdit(doc, t).SetSelected(true);
    return true;
  });
  // This runs whatever the read answered, because the deselection above may already have changed
  // the selection.
  CurrentDocTrackHooks().MarkTrkSelectionStale(doc);
  return read ? 1 : 0;
}
