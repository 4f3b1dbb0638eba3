/*
 * Keeps windows' view settings as entries of typed text values, stores them in the document or the
 * preferences, and reopens windows from them. VucLoad parses the stored texts into one shared
 * table and carries placements over to the monitors present. VucAttach ties a window to its entry,
 * VucSaveWindow rewrites the entry's placement, and VucStore formats the table back into texts.
 * Screen queries and window opening go through two replaceable hook objects. The table has to be
 * loaded before VucRestoreWindows can reopen anything, and open windows have to save before the
 * table is stored, as VucStorePrefs arranges.
 */
#include "viewmodel/base/vucache.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "foundation/crash.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "foundation/hookslot.h"
#include "viewmodel/base/uistate.h"

namespace {

VucScreenHooks g_defaultScreen;
// Starts at the default object, so a call made before other hooks are installed still has a
// target.
VucScreenHooks* g_screen = &g_defaultScreen;
VucOpenHooks g_defaultOpen;
VucOpenHooks* g_open = &g_defaultOpen;

// Stored texts are outside input: bounds on what one entry may hold.
constexpr size_t kMaxToken = 65536;
// Parse reads past further values without keeping them, so an overlong entry still loads with its
// first 4096.
constexpr size_t kMaxValues = 4096;
constexpr int32_t kMaxEntries = 4096;
constexpr size_t kMaxMonitors = 32;
// Within this limit a width is at most 65534, so the doubling and halving of placements stays far
// inside 32 bits.
constexpr int32_t kCoordLimit = 32767;

constexpr int32_t kMinPlacement = 50;
// The dividing line between the two scales used here: from 168 up, a monitor or window counts as
// high-DPI and its pixels count double.
constexpr int32_t kHighDpi = 168;
// How far outside a monitor's edge EnumMonitors looks for a neighbour, and also its smallest step
// along an edge.
constexpr int32_t kProbe = 100;

// These are the separators of the stored form; Format refuses texts containing one of them, so the
// two have to agree.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next token at p (advanced past it); false at the end of the text.
bool NextToken(const char*& p, std::string& out) {
  while (*p && IsBlank(*p)) ++p;
  if (!*p) return false;
  const char* s = p;
  while (*p && !IsBlank(*p)) ++p;
  out.assign(s, static_cast<size_t>(p - s));
  return true;
}

// "%d": optional sign and digits, saturated to 32 bits; false when none.
bool ReadInt(const char*& p, int32_t& v) {
  const char* s = p;
  bool neg = false;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  int64_t x = 0;
  // The cap at 2^32 keeps a long run of digits from overflowing x while staying above the 32-bit
  // range, so 99999999999 still clamps to 2147483647 below.
  for (; *s >= '0' && *s <= '9'; ++s) x = std::min<int64_t>(x * 10 + (*s - '0'), int64_t(1) << 32);
  if (neg) x = -x;
  v = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  // The caller's pointer moves on success alone; after a failure it still stands at the sign or
  // the first character.
  p = s;
  return true;
}

// "%lg": a finite decimal number; false when none.
bool ReadDouble(const char*& p, double& v) {
  char* end = nullptr;
  const double x = std::strtod(p, &end);
  // Overflowing input such as 1e999 comes back infinite and counts as no number, so no infinity or
  // NaN enters a setting.
  if (end == p || !std::isfinite(x)) return false;
  v = x;
  p = end;
  return true;
}

// n fields separated by ","; answers how many were read.
int32_t ReadInts(const char* p, int32_t* v, int32_t n) {
  int32_t k = 0;
  for (; k < n; ++k) {
    if (k > 0) {
      if (*p != ',') break;
      ++p;
    }
    // Fields that are not reached keep what the caller put there, so callers preset them. For
    // "3,x" the answer is 1 and v[1] is untouched.
    if (!ReadInt(p, v[k])) break;
  }
  return k;
}

// Works as ReadInts does; GetMatrix relies on unread fields keeping their preset identity values.
int32_t ReadDoubles(const char* p, double* v, int32_t n) {
  int32_t k = 0;
  for (; k < n; ++k) {
    if (k > 0) {
      if (*p != ',') break;
      ++p;
    }
    if (!ReadDouble(p, v[k])) break;
  }
  return k;
}

std::string Fmt(const char* f, double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every pair of hex digits is one byte; the text ends at a zero byte or at
// the first pair that does not start with a hex digit.
std::string DecodeHex(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); i += 2) {
    int hi = HexDigit(t[i]);
    if (hi < 0) break;
    if (i + 1 < t.size()) {
      const int lo = HexDigit(t[i + 1]);
      // A high digit without a valid low one stands for its own value: a final lone "4" gives the
      // byte 4, not 64.
      if (lo >= 0) hi = hi * 16 + lo;
    }
    if (hi == 0) break;
    out.push_back(static_cast<char>(hi));
  }
  return out;
}

// Null is written like the empty string, as "00". The closing zero byte also keeps the text from
// being empty, which Format would drop. "Ab" becomes "416200".
std::string EncodeHex(const char* s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char* p = s ? s : ""; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  out += "00";
  return out;
}

// Every coordinate within the screens' range.
bool OnScreenScale(const VucRect& r) {
  for (int32_t v : {r.left, r.top, r.right, r.bottom})
    if (v < -kCoordLimit || v > kCoordLimit) return false;
  return true;
}

// The range test comes first, so Width and Height of an accepted rectangle cannot overflow. A
// rectangle without area passes; callers that divide by its size test HasArea as well.
bool SaneRect(const VucRect& r) { return OnScreenScale(r) && r.right >= r.left && r.bottom >= r.top; }

bool HasArea(const VucRect& r) { return r.Width() > 0 && r.Height() > 0; }

// The sum is taken in 64 bits because two large edges of an unchecked rectangle could overflow 32.
int32_t CentreX(const VucRect& r) { return static_cast<int32_t>((int64_t{r.left} + r.right) / 2); }
int32_t CentreY(const VucRect& r) { return static_cast<int32_t>((int64_t{r.top} + r.bottom) / 2); }

// Null pointers mark results the caller does not want. On failure nothing is written, which
// PrimaryDpiAt uses to keep its preset 96; a DPI of zero or less is also answered as 96.
bool MonitorNear(int32_t x, int32_t y, bool primary, VucRect* full, VucRect* work, int32_t* dpi) {
  VucRect f, w;
  int32_t d = 0;
  if (!g_screen->MonitorAt(x, y, primary, f, w, d)) return false;
  if (full) *full = f;
  if (work) *work = w;
  if (dpi) *dpi = d > 0 ? d : 96;
  return true;
}

// DPI of the primary monitor at the point (96 when unknown).
int32_t PrimaryDpiAt(int32_t x, int32_t y) {
  int32_t dpi = 96;
  MonitorNear(x, y, true, nullptr, nullptr, &dpi);
  return dpi;
}

// Top-level kinds that may be reopened by sending their id as a command.
constexpr int32_t kTopLevelKinds[] = {
    IDM_SHOT_EDIT, IDM_PERSP_PREVIEW_MOVIE, IDM_SHOT_IMGPREP, IDM_TRACK_MANYMORE,
    IDM_WINDOW_FLOATCAM, IDM_TRACK_COALESCE, IDM_LAUNCH_SOFTLOCK, IDM_LAUNCH_SPINAL,
    IDM_LAUNCH_HOLDTOOL, IDM_GRED_VALUE, IDM_LAUNCH_GREDIT, IDM_GRED_APPROXIMATE_KEYS,
    IDM_FILE_SCNINFO, IDM_LAUNCH_FINETUNE, IDM_TRACK_CLEANUP, IDM_STEREO_SETTINGS,
    IDM_LAUNCH_TEXTURE, IDM_LAUNCH_PERSP, IDM_LAUNCH_EAGLEI, IDM_LAUNCH_FILTERING,
    IDM_SHOT_EDITSURVEY, IDM_LAUNCH_MORWENA, IDM_LAUNCH_EDITNOTES, IDM_LAUNCH_HIERVIEW,
    IDM_LAUNCH_AXISCTL, IDM_LAUNCH_PHASE, IDM_LAUNCH_SOLVEROUT, IDM_LAUNCH_ADVLENS,
    IDM_SHOT_VIEWSHIFT, IDM_LAUNCH_COACLOSE, IDM_SHOT_PREPSETMGR, IDM_LAUNCH_GRNSCRN,
    IDM_LAUNCH_VTXCACHE,
    // panes and dialogs of the preprocessor, curves, scripts and the solver
    155, 250, 2387, 242, 1160, 2296,
};
std::set<int32_t>& ReopenKinds() {
  // Built on first call, so kinds can be registered from other static initialisers whatever their
  // order.
  static std::set<int32_t> kinds;
  return kinds;
}

VucTable& Table() { return AppVucTable(); }

}  // namespace

VucScreenHooks* SetVucScreenHooks(VucScreenHooks* hooks) {
  return SwapHooks(g_screen, &g_defaultScreen, hooks);
}
VucScreenHooks& CurrentVucScreenHooks() { return *g_screen; }
VucOpenHooks* SetVucOpenHooks(VucOpenHooks* hooks) {
  return SwapHooks(g_open, &g_defaultOpen, hooks);
}
VucOpenHooks& CurrentVucOpenHooks() { return *g_open; }

// Format and Parse both filter by this list. The window's name belongs to it because
// VucAttachNamed could not find a named window's placement again without it.
bool IsPlacementKey(const std::string& n) {
  return n == "placement" || n == "monitor" || n == "usable" || n == "dpi" || n == "windowstate" ||
         n == "vuc_name";
}

// ---------------------------------------------------------------- values

int32_t VucEntry::Find(const std::string& name, const char* type) const {
  // Name and type must both match, so the same name under two types makes two values. Parse does
  // not merge duplicates; the first one in order is the one read and replaced.
  for (size_t i = 0; i < values.size(); ++i)
    if (values[i].name == name && values[i].type == type) return static_cast<int32_t>(i);
  return -1;
}

int32_t VucEntry::FindOrAdd(const std::string& name, const char* type) {
  const int32_t i = Find(name, type);
  if (i >= 0) return i;
  values.push_back({name, type, std::string()});
  return static_cast<int32_t>(values.size()) - 1;
}

void VucEntry::Remove(const std::string& name, const char* type) {
  const int32_t i = Find(name, type);
  if (i >= 0) values.erase(values.begin() + i);
}

// The pointer leads into the values vector and is no longer valid once a value is added or
// removed.
const std::string* VucEntry::Text(const std::string& name, const char* type) const {
  const int32_t i = Find(name, type);
  return i < 0 ? nullptr : &values[static_cast<size_t>(i)].text;
}

const std::string* VucEntry::TextOf(const std::string& name, const char* type) const { return Text(name, type); }

void VucEntry::SetText(const std::string& name, const char* type, const std::string& text) {
  values[static_cast<size_t>(FindOrAdd(name, type))].text = text;
}

// The result tells whether the key exists, not whether its text was a number: a missing key gives
// dflt and false, an unreadable text gives 0 and true. Characters after the number are ignored, so
// "12abc" reads as 12.
bool VucEntry::GetInt(const std::string& name, int32_t& out, int32_t dflt) const {
  const std::string* t = Text(name, "i");
  out = dflt;
  if (!t) return false;
  const char* p = t->c_str();
  // out still holds dflt when the read fails, hence the explicit zero.
  if (!ReadInt(p, out)) out = 0;
  return true;
}

bool VucEntry::GetInt64(const std::string& name, int64_t& out, int64_t dflt) const {
  const std::string* t = Text(name, "l");
  out = dflt;
  if (!t) return false;
  const char* p = t->c_str();
  const bool neg = *p == '-';
  if (neg) ++p;
  uint64_t x = 0;
  constexpr uint64_t kCap = uint64_t(1) << 63;
  for (; *p >= '0' && *p <= '9'; ++p) x = x >= kCap / 10 ? kCap : std::min<uint64_t>(x * 10 + static_cast<uint64_t>(*p - '0'), kCap);
  // 2^63 has no positive 64-bit signed form, so the negative end is answered directly instead of
  // by negation.
  out = neg ? (x >= (uint64_t(1) << 63) ? INT64_MIN : -static_cast<int64_t>(x))
            : static_cast<int64_t>(std::min<uint64_t>(x, INT64_MAX));
  return true;
}

bool VucEntry::GetDouble(const std::string& name, double& out, double dflt) const {
  const std::string* t = Text(name, "d");
  out = dflt;
  if (!t) return false;
  const char* p = t->c_str();
  if (!ReadDouble(p, out)) out = 0;
  return true;
}

// A stored point never mixes with dflt: a coordinate that cannot be read is 0, so "2.5" gives
// (2.5, 0).
bool VucEntry::GetPoint(const std::string& name, Point& out, const Point& dflt) const {
  const std::string* t = Text(name, "p");
  out = dflt;
  if (!t) return false;
  double v[2] = {0, 0};
  ReadDoubles(t->c_str(), v, 2);
  out = Point(v[0], v[1]);
  return true;
}

bool VucEntry::GetString(const std::string& name, std::string& out, const char* dflt) const {
  const std::string* t = Text(name, "s");
  if (!t) {
    out = dflt ? dflt : "";
    return false;
  }
  out = DecodeHex(*t);
  return true;
}

bool VucEntry::GetString(const std::string& name, Str& out, const char* dflt) const {
  std::string s;
  const bool found = GetString(name, s, dflt);
  out.Assign(s.c_str());
  return found;
}

bool VucEntry::GetMatrix(const std::string& name, Transform& out, const Transform& dflt) const {
  const std::string* t = Text(name, "x");
  out = dflt;
  if (!t) return false;
  // A shortened text is completed from the identity rows and a zero last row. Value k goes to row
  // k / 3, column k % 3, so k = 7 lands in m[2][1].
  double v[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  ReadDoubles(t->c_str(), v, 12);
  for (int32_t k = 0; k < 12; ++k) out.m[k / 3][k % 3] = v[k];
  return true;
}

// Leaves out alone when the key is missing and does not judge the numbers it reads; callers test
// them with SaneRect or OnScreenScale before relying on them.
bool VucEntry::GetRect(const std::string& name, VucRect& out) const {
  const std::string* t = Text(name, "r");
  if (!t) return false;
  int32_t v[4] = {0, 0, 0, 0};
  ReadInts(t->c_str(), v, 4);
  out = {v[0], v[1], v[2], v[3]};
  return true;
}

// Uses a fixed key and the two-letter type "ip", the longest type length Parse accepts.
bool VucEntry::GetPan(int32_t out[2], const int32_t dflt[2]) const {
  const std::string* t = Text("pan", "ip");
  out[0] = dflt[0], out[1] = dflt[1];
  if (!t) return false;
  int32_t v[2] = {0, 0};
  ReadInts(t->c_str(), v, 2);
  out[0] = v[0], out[1] = v[1];
  return true;
}

void VucEntry::SetInt(const std::string& name, int32_t v) { SetText(name, "i", std::to_string(v)); }
void VucEntry::SetInt64(const std::string& name, int64_t v) { SetText(name, "l", std::to_string(v)); }
// Twelve significant digits are kept, so the last bits of a double may change on the way through;
// SetDoubleExact is there for values that must come back equal.
void VucEntry::SetDouble(const std::string& name, double v) { SetText(name, "d", Fmt("%.12g", v)); }

void VucEntry::SetDoubleExact(const std::string& name, double v) {
  // The shortest text that reads back as the same double.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the string is cut at the end pointer it returns.
  SetText(name, "d", std::string(buf, r.ptr));
}

void VucEntry::SetPoint(const std::string& name, const Point& v) {
  SetText(name, "p", Fmt("%.12g", v.x) + "," + Fmt("%.12g", v.y));
}

void VucEntry::SetString(const std::string& name, const char* text) { SetText(name, "s", EncodeHex(text)); }

void VucEntry::SetMatrix(const std::string& name, const Transform& v) {
  std::string t;
  for (int32_t k = 0; k < 12; ++k) t += (k ? "," : "") + Fmt("%.12g", v.m[k / 3][k % 3]);
  SetText(name, "x", t);
}

void VucEntry::SetRect(const std::string& name, const VucRect& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
  SetText(name, "r", buf);
}

void VucEntry::SetPan(const int32_t v[2]) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d,%d", v[0], v[1]);
  SetText("pan", "ip", buf);
}

// Converts the stored rectangle between window and monitor scale without changing the entry. The
// top left corner stays and the size changes: for a high-DPI window on an ordinary monitor,
// 100..500 becomes 100..900. After false, r may still hold rejected numbers.
bool VucEntry::GetPlacement(VucRect& r) const {
  // A placement off the screens' scale is none.
  if (!GetRect("placement", r) || !OnScreenScale(r)) return false;
  const bool monitorHigh = PrimaryDpiAt(CentreX(r), CentreY(r)) >= kHighDpi;
  const bool windowHigh = g_screen->WindowIsHighDpi(window);
  if (windowHigh && !monitorHigh) {
    r.right = 2 * r.right - r.left;
    r.bottom = 2 * r.bottom - r.top;
  } else if (monitorHigh && !windowHigh) {
    r.right = r.left + r.Width() / 2;
    r.bottom = r.top + r.Height() / 2;
  }
  return true;
}

// ---------------------------------------------------------------- stored form

void VucEntry::Format(std::string& out, bool placementOnly) const {
  // A floating entry is written as 2 while it has a window and as 1 when it has none.
  // VucRestoreWindows reopens entries in state 2 alone, so this records what was open.
  const int32_t state = floating == 0 ? 0 : (window ? 2 : 1);
  out = std::to_string(id) + " " + std::to_string(instance) + " " + std::to_string(state);
  // Parse reads type, name and text as three tokens. An empty text or one with a blank inside
  // would shift all the tokens after it.
  auto storable = [](const std::string& s) {
    return !s.empty() && std::none_of(s.begin(), s.end(), [](char c) { return IsBlank(c) || c == 0; });
  };
  for (const VucValue& v : values) {
    if (placementOnly && !IsPlacementKey(v.name)) continue;
    // A value that the blank-separated form cannot hold is not written.
    if (!storable(v.type) || !storable(v.name) || !storable(v.text)) continue;
    out += " " + v.type + " " + v.name + " " + v.text;
  }
}

// Reads "id instance state" and then triples: "7 0 2 i dpi 96" gives id 7, instance 0, state 2 and
// one value. The filter keeps everything for 0, placement keys for 1 and the other keys for 2; a
// negative argument takes it from the preferences. Old values are gone even when the answer is
// false.
bool VucEntry::Parse(const char* text, int32_t placementsOnly) {
  values.clear();
  if (placementsOnly < 0) placementsOnly = PrefInt(PREF_placementsOnly, 0);
  const char* p = text ? text : "";
  std::string tok;
  int32_t head[3] = {0, 0, 0};
  int32_t got = 0;
  for (; got < 3 && NextToken(p, tok); ++got) {
    const char* q = tok.c_str();
    if (!ReadInt(q, head[got])) head[got] = 0;
  }
  id = head[0];
  instance = head[1];
  // Only 0, 1 and 2 are states; any other top-level state is "closed".
  floating = head[2] == 0 || head[2] == 2 ? head[2] : 1;
  if (got < 3) return false;
  std::string type, name, value;
  while (NextToken(p, type)) {
    name.clear();
    value.clear();
    if (NextToken(p, name)) NextToken(p, value);
    // The triple has been consumed as a whole, so skipping a bad one leaves the next triple
    // aligned.
    if (name.empty() || type.size() > 2 || name.size() > 255 || value.size() > kMaxToken) continue;
    if (values.size() >= kMaxValues) continue;
    const bool place = IsPlacementKey(name);
    if (placementsOnly == 0 || (placementsOnly == 1 && place) || (placementsOnly == 2 && !place))
      values.push_back({name, type, value});
  }
  return true;
}

// ---------------------------------------------------------------- annotations

namespace {

// "%d,%d,%d,%d,%x,%d": false when fewer than the six fields are read.
bool ReadScratchText(const char* q, int32_t p[4], uint32_t& id, int32_t& value) {
  // The comma is tested and passed only after a number was read. Text after the last field is
  // accepted here, while UpgradeScratchRecords insists on the end of the text.
  for (int32_t k = 0; k < 4; ++k) {
    if (!ReadInt(q, p[k]) || *q++ != ',') return false;
  }
  uint64_t x = 0;
  int32_t digits = 0;
  // Capped just above 32 bits so that excess digits can neither overflow x nor wrap into a valid
  // id; the next line rejects such a value.
  for (int d; (d = HexDigit(*q)) >= 0; ++q, ++digits) x = std::min<uint64_t>(x * 16 + d, uint64_t(1) << 33);
  if (!digits || x > 0xFFFFFFFFu || *q++ != ',') return false;
  id = static_cast<uint32_t>(x);
  return ReadInt(q, value);
}

bool PathUsable(const SceneDb& db, const int32_t p[4]) {
  // A used index never follows -1, and each lies inside its parent table.
  int32_t used = 0;
  while (used < 4 && p[used] != -1) ++used;
  for (int32_t k = used; k < 4; ++k)
    if (p[k] != -1) return false;
  // q is the path walked so far. Before step k it names the parent, which must be a node with more
  // than p[k] items, before the index is added.
  int32_t q[4] = {-1, -1, -1, -1};
  for (int32_t k = 0; k < used; ++k) {
    if (p[k] < 0) return false;
    if (db.GetSafeType(q[0], q[1], q[2], q[3]) != DT_NOD) return false;
    if (p[k] >= db.GetSafeCount(q[0], q[1], q[2], q[3])) return false;
    q[k] = p[k];
  }
  const int32_t t = db.GetSafeType(q[0], q[1], q[2], q[3]);
  return t == DT_NOD || t == DT_LIS;
}

}  // namespace

// Writes matching scratch values of the item at path, then of everything below it, as scratch0,
// scratch1 and so on. The running number goes into each recursive call and comes back from it, so
// the numbers have no gaps.
int32_t VucEntry::SaveScratch(const SceneDb& db, int32_t type, int32_t ignore, int32_t counter,
                              const int32_t path[4]) {
  // A bit set in both could never match, because the ignored bits are cleared from the id before
  // it is compared with type.
  ZV_ASSERT_TEXT((type & ignore) == 0, "(tipe & ignore) == 0");
  int32_t p[4] = {-1, -1, -1, -1};
  if (path)
    for (int32_t k = 0; k < 4; ++k) p[k] = path[k];
  const int32_t t = db.GetSafeType(p[0], p[1], p[2], p[3]);
  if (t == DT_NUL || (t != DT_NOD && t != DT_LIS)) return counter;
  NodeHdr* node = db.GetNode(p[0], p[1], p[2], p[3]);
  NodeScratch** chain = node ? node->ScratchList() : nullptr;
  for (NodeScratch* s = chain ? *chain : nullptr; s; s = s->next) {
    // With ignore 0xFF, an id of 0x47630102 matches the type 0x47630100; the full id is what gets
    // stored.
    if ((s->id & ~ignore) != type) continue;
    char name[32], text[96];
    std::snprintf(name, sizeof name, "scratch%d", counter++);
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%x,%d", p[0], p[1], p[2], p[3], static_cast<unsigned>(s->id),
                  s->value);
    SetString(name, text);
  }
  if (t != DT_NOD) return counter;
  int32_t free = 0;
  while (free < 4 && p[free] != -1) ++free;
  // A path holds four indices, so items at full depth have no children that could be addressed.
  if (free == 4) return counter;
  const int32_t n = db.GetSafeCount(p[0], p[1], p[2], p[3]);
  for (int32_t i = 0; i < n; ++i) {
    p[free] = i;
    counter = SaveScratch(db, type, ignore, counter, p);
  }
  return counter;
}

void VucEntry::LoadScratch(SceneDb& db) const {
  std::string text;
  for (int32_t counter = 0;; ++counter) {
    char name[32];
    std::snprintf(name, sizeof name, "scratch%d", counter);
    // The first missing number ends the loading, which is why the numbering must stay without
    // gaps. A malformed record or one whose item no longer exists is skipped and the loop goes on.
    if (!GetString(name, text, "")) break;
    int32_t p[4] = {-1, -1, -1, -1}, value = 0;
    uint32_t id = 0;
    if (!ReadScratchText(text.c_str(), p, id, value) || !PathUsable(db, p)) continue;
    db.SetScratchValue(static_cast<int32_t>(id), value, p[0], p[1], p[2], p[3]);
  }
}

// ---------------------------------------------------------------- upgrade

namespace {

constexpr int32_t kTagExpanded = 0x4778, kTagDrawn = 0x4764, kTagIncluded = 0x4769, kTagMain = 0x4763;

// Raises the kind byte of the records that pass rule (tag, second path index, low byte).
template <class Rule>
int32_t UpgradeScratchRecords(VucEntry& e, int32_t version, Rule rule) {
  // The upgrade leaves no mark on a record, and a second run would raise the byte again. The
  // version is the sole guard, so this should be applied once to a stored entry.
  if (version > 2206) return 0;
  int32_t changed = 0;
  std::string text;
  for (int32_t counter = 0;; ++counter) {
    char name[32];
    std::snprintf(name, sizeof name, "scratch%d", counter);
    if (!e.GetString(name, text, "")) break;
    int32_t p[4] = {-1, -1, -1, -1}, value = 0;
    uint32_t id = 0;
    const char* q = text.c_str();
    bool ok = true;
    // Once a field fails, ok stops the later reads, so q does not run past the end of a short
    // text.
    for (int32_t k = 0; k < 4 && ok; ++k) ok = ReadInt(q, p[k]) && *q++ == ',';
    uint64_t x = 0;
    int32_t digits = 0;
    for (int d; ok && (d = HexDigit(*q)) >= 0; ++q, ++digits) x = std::min<uint64_t>(x * 16 + d, uint64_t(1) << 33);
    ok = ok && digits > 0 && x <= 0xFFFFFFFFu && *q++ == ',' && ReadInt(q, value) && *q == 0;
    if (!ok) continue;  // not six fields: left as it is
    id = static_cast<uint32_t>(x);
    const int32_t tag = static_cast<int32_t>(id >> 16), kind = static_cast<int32_t>((id >> 8) & 0xFF),
                  low = static_cast<int32_t>(id & 0xFF);
    if (p[0] != 1 || p[2] >= 0 || kind > 5 || !rule(tag, p[1], low)) continue;
    // Replaces bits 8 to 15 and keeps the tag and low byte: id 0x47630205 has kind 2 and becomes
    // 0x47630305.
    const uint32_t nid = (id & 0xFFFF00FFu) | (static_cast<uint32_t>(kind + 1) << 8);
    char out[96];
    std::snprintf(out, sizeof out, "%d,%d,%d,%d,%x,%d", 1, p[1], p[2], p[3], nid, value);
    // Overwrites the value under its own number, so the sequence the loop follows stays intact.
    e.SetString(name, out);
    ++changed;
  }
  return changed;
}

}  // namespace

int32_t UpgradeGraphScratch(VucEntry& e, int32_t version) {
  const int32_t inst = e.instance & 0xFF;
  return UpgradeScratchRecords(e, version, [&](int32_t tag, int32_t second, int32_t low) {
    // An entry may change only records whose low byte is that of its own instance. Expanded
    // records must then name a second path index, while drawn and included ones must not.
    if (low != inst) return false;
    if (tag == kTagExpanded) return second >= 0;
    return (tag == kTagDrawn || tag == kTagIncluded) && second < 0;
  });
}

int32_t UpgradeMainScratch(VucEntry& e, int32_t version) {
  return UpgradeScratchRecords(e, version,
                               [](int32_t tag, int32_t second, int32_t) { return tag == kTagMain && second >= 0; });
}

int32_t UpgradeViewScratches(SceneDb& db, int32_t version) {
  if (version > 2206 || db.GetSafeType(A_SCENE, SCENE_VUCACHE) != DT_NOD) return 0;
  const int32_t n = db.GetCount(A_SCENE, SCENE_VUCACHE);
  std::vector<std::pair<int32_t, std::string>> changed;
  int32_t total = 0;
  Str text;
  for (int32_t k = 0; k < n; ++k) {
    if (db.GetSafeType(A_SCENE, SCENE_VUCACHE, k) != DT_STR) continue;
    db.GetString(text, A_SCENE, SCENE_VUCACHE, k);
    VucEntry e;
    // Filter 0 keeps all values whatever the preference says, because the entry is written back
    // and filtered values would be lost from the document.
    if (!e.Parse(text.Text(), 0)) continue;
    const int32_t c = e.id == IDM_LAUNCH_GREDIT ? UpgradeGraphScratch(e, version)
                      : e.id == VUC_MAIN        ? UpgradeMainScratch(e, version)
                                                : 0;
    // Entries without a changed record are not written back, so their stored text stays exactly as
    // it was.
    if (c == 0) continue;
    total += c;
    std::string out;
    e.Format(out, false);
    changed.emplace_back(k, std::move(out));
  }
  if (changed.empty()) return 0;
  ++db.suppress;
  for (const auto& [k, t] : changed) db.SetString(t.c_str(), A_SCENE, SCENE_VUCACHE, k);
  --db.suppress;
  return total;
}

// ---------------------------------------------------------------- table

VucTable& AppVucTable() {
  static VucTable table;
  return table;
}

// Entries are held by pointer, so the returned address stays valid while the table grows, until
// that entry itself is removed.
VucEntry* VucTable::Append(std::unique_ptr<VucEntry> e) {
  entries.push_back(std::move(e));
  return entries.back().get();
}

// Entries made by VucAttachNamed share the instance -1, so this finds just the first of them for
// an id; they are told apart by name there.
VucEntry* VucTable::FindEntry(int32_t id, int32_t instance) {
  for (auto& e : entries)
    if (e->id == id && e->instance == instance) return e.get();
  return nullptr;
}

// Chooses the source by preference: 0 leaves the table alone, 1 reads the preferences, and 2 reads
// the document if it was saved on this machine and usePrefs is off. Other modes follow usePrefs
// alone.
void VucTable::VucLoad(SceneDoc& doc, bool usePrefs) {
  const int32_t mode = PrefInt(PREF_vucacheMode, 3);
  if (mode == 0) return;
  bool prefs = true;
  if (mode == 2) {
    const bool mine = doc.GetSafeType(A_SCENE, SCENE_SAVEMACH) == DT_LONGID &&
                      doc.GetLongId(A_SCENE, SCENE_SAVEMACH) == LoadMachineToken();
    prefs = usePrefs || !mine;
  } else if (mode != 1) {
    prefs = usePrefs;
  }
  const SceneDb* db = prefs ? AppPrefs : &doc;
  // In the preferences the items lie directly under a0, in the document one level deeper under a0,
  // a1; an a1 of -1 selects the shorter path in the calls below.
  const int32_t a0 = prefs ? PREF_VUCACHE : A_SCENE, a1 = prefs ? -1 : SCENE_VUCACHE;
  Clear();
  if (db && db->GetSafeType(a0, a1) == DT_NOD) {
    const int32_t n = std::min(db->GetCount(a0, a1), kMaxEntries);
    Str text;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t t = a1 < 0 ? db->GetSafeType(a0, k) : db->GetSafeType(a0, a1, k);
      if (t != DT_STR) continue;
      if (a1 < 0)
        db->GetString(text, a0, k);
      else
        db->GetString(text, a0, a1, k);
      auto e = std::make_unique<VucEntry>();
      if (e->Parse(text.Text())) Append(std::move(e));
    }
  }
  // Has to follow the loop, since the saved monitors are gathered from all the entries together.
  RemapMonitors();
}

std::vector<std::string> VucTable::FormatAll(bool placementOnly) const {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    out.emplace_back();
    e->Format(out.back(), placementOnly);
  }
  return out;
}

// Mode 0 writes the whole table to the document, 1 the whole table to the preferences, and 2 the
// placement keys to the preferences. Without preferences, modes 1 and 2 do nothing.
void VucTable::VucStore(SceneDoc& doc, int32_t mode) {
  SceneDb* db = mode == 0 ? &doc : AppPrefs;
  if (!db) return;
  const int32_t a0 = mode == 0 ? A_SCENE : PREF_VUCACHE, a1 = mode == 0 ? SCENE_VUCACHE : -1;
  const std::vector<std::string> texts = FormatAll(mode == 2);
  ++db->suppress;
  if (mode == 0 && db->GetSafeType(A_SCENE) != DT_NOD) {
    // The counter was raised just above, so this early way out must lower it too.
    --db->suppress;
    return;
  }
  if (db->GetSafeType(a0, a1) != DT_NOD) db->MakeNode(a0, a1);
  const int32_t old = db->GetCount(a0, a1);
  // The old items go first; otherwise a table shorter than the stored one would leave outdated
  // entries behind its own.
  if (old > 0) {
    if (a1 < 0)
      db->DeleteItems(old, a0, 0);
    else
      db->DeleteItems(old, a0, a1, 0);
  }
  for (size_t k = 0; k < texts.size(); ++k) {
    const int32_t i = static_cast<int32_t>(k);
    if (a1 < 0)
      db->SetString(texts[k].c_str(), a0, i);
    else
      db->SetString(texts[k].c_str(), a0, a1, i);
  }
  --db->suppress;
}

void VucStorePrefs(SceneDoc& doc, bool placementOnly) {
  // Windows put their present state into the table first; in the other order the preferences would
  // get the values of an earlier save.
  VucSaveAll();
  Table().VucStore(doc, placementOnly ? 2 : 1);
}

void VucRemovePrefs() {
  if (!AppPrefs) return;
  SceneDb& db = *AppPrefs;
  ++db.suppress;
  if (db.GetSafeType(PREF_VUCACHE) != DT_NOD)
    db.MakeNode(PREF_VUCACHE);
  else if (const int32_t n = db.GetCount(PREF_VUCACHE); n > 0)
    db.DeleteItems(n, PREF_VUCACHE, 0);
  --db.suppress;
}

// ---------------------------------------------------------------- monitors

int32_t VucTable::FindMonitor(const VucRect& r) const {
  for (size_t i = 0; i < monitors.size(); ++i)
    if (monitors[i] == r) return static_cast<int32_t>(i);
  return -1;
}

void VucTable::AddMonitorAt(int32_t x, int32_t y) {
  VucRect full;
  // The limit on the list also bounds EnumMonitors, which keeps probing around each monitor added
  // here.
  if (monitors.size() >= kMaxMonitors || !MonitorNear(x, y, false, &full, nullptr, nullptr)) return;
  if (FindMonitor(full) < 0) monitors.push_back(full);
}

// Finds monitors by probing points, starting from one on the desktop and looking just outside the
// edges of each monitor found. A list already present is kept unless force is set.
void VucTable::EnumMonitors(bool force) {
  if (!monitors.empty() && !force) return;
  monitors.clear();
  const VucRect d = g_screen->DesktopRect();
  VucRect first;
  if (!MonitorNear((9 * d.left + 7 * d.right) >> 4, (9 * d.top + 7 * d.bottom) >> 4, false, &first, nullptr,
                   nullptr))
    return;
  monitors.push_back(first);
  for (size_t i = 0; i < monitors.size(); ++i) {
    // A copy, because AddMonitorAt may grow the vector and move its elements while m is in use.
    const VucRect m = monitors[i];
    // The minimum step keeps the loops advancing on a tiny monitor. At 1920 by 1080 the steps are
    // 480 and 360, giving probes at x 240, 720, 1200, 1680 and y 180, 540, 900.
    const int32_t stepX = std::max(m.Width() / 4, kProbe), stepY = std::max(m.Height() / 3, kProbe);
    AddMonitorAt(m.left - kProbe, m.top - kProbe);
    AddMonitorAt(m.right + kProbe, m.top - kProbe);
    AddMonitorAt(m.left - kProbe, m.bottom + kProbe);
    AddMonitorAt(m.right + kProbe, m.bottom + kProbe);
    for (int64_t x = m.left + stepX / 2; x < m.right; x += stepX) {
      AddMonitorAt(static_cast<int32_t>(x), m.top - kProbe);
      AddMonitorAt(static_cast<int32_t>(x), m.bottom + kProbe);
    }
    for (int64_t y = m.top + stepY / 2; y < m.bottom; y += stepY) {
      AddMonitorAt(m.left - kProbe, static_cast<int32_t>(y));
      AddMonitorAt(m.right + kProbe, static_cast<int32_t>(y));
    }
  }
  // The home monitor: nearest the origin among those not left of or above it.
  int64_t best = 1000000000;
  int32_t home = -1;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const VucRect& m = monitors[i];
    // Twice the point a quarter of the way in. A monitor at 0,0 of 1920 by 1080 scores 960 + 540 =
    // 1500; one spanning -1920..0 has hx = -2880 and is passed over.
    const int64_t hx = (3 * int64_t(m.left) + m.right) >> 1, hy = (3 * int64_t(m.top) + m.bottom) >> 1;
    if (hx < 0 || hy < 0 || hx + hy >= best) continue;
    best = hx + hy;
    home = static_cast<int32_t>(i);
  }
  // Brings the home monitor to the front and keeps the order of the others. Index 0 and -1 (none
  // qualified) need no move.
  if (home > 0) std::rotate(monitors.begin(), monitors.begin() + home, monitors.begin() + home + 1);
}

// Compares monitors by usable space, not raw pixels: a high-DPI 3840 by 2160 counts the same as an
// ordinary 1920 by 1080.
int64_t VucMonitorArea(const VucRect& r) {
  const int32_t s = PrimaryDpiAt(CentreX(r), CentreY(r)) >= kHighDpi ? 2 : 1;
  return int64_t(r.Height() / s) * (r.Width() / s);
}

namespace {

// A stored rectangle that can be used: inside the coordinate limits, not inverted.
bool SaneValue(const VucEntry& e, const char* name, VucRect& r) { return e.GetRect(name, r) && SaneRect(r); }

// Tells a window that nearly fills an area: on 1920 by 1080 it must be wider than 1824 and higher
// than 972.
bool Fills(const VucRect& r, const VucRect& area) {
  return r.Width() > 0.95 * area.Width() && r.Height() > 0.9 * area.Height();
}

int32_t RoundEven(double v) {
  // Clamped before the cast, as converting a double outside the 32-bit range is undefined. In the
  // default rounding mode halves go to the even number, so 2.5 gives 2.
  return static_cast<int32_t>(std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

void VucTable::RemapMonitors() {
  // Forced, because monitors may have changed since the list was last built.
  EnumMonitors(true);
  savedMonitors.clear();
  assigned.clear();
  if (monitors.empty()) return;  // no screen: placements stay as stored
  CollectSavedMonitors();
  if (!AssignMonitors()) return;
  for (auto& ep : entries) RemapEntry(*ep);
}

// The distinct monitors the entries were saved on, the main window's first.
void VucTable::CollectSavedMonitors() {
  for (const auto& e : entries) {
    VucRect m;
    if (SaneValue(*e, "monitor", m) && HasArea(m) &&
        std::find(savedMonitors.begin(), savedMonitors.end(), m) == savedMonitors.end())
      savedMonitors.push_back(m);
  }
  // The main window's monitor moves to index 0, the place AssignMonitors always fills and then
  // uses for monitors left without a partner.
  for (const auto& e : entries) {
    if (e->id != VUC_MAIN) continue;
    VucRect m;
    if (SaneValue(*e, "monitor", m)) {
      auto it = std::find(savedMonitors.begin(), savedMonitors.end(), m);
      if (it != savedMonitors.end() && it != savedMonitors.begin()) std::rotate(savedMonitors.begin(), it, it + 1);
    }
    break;
  }
}

// Each saved monitor's current one: the same rectangle where it is there,
// else the largest left by area order; the rest go with the main window's.
// False when no current monitor has an area.
bool VucTable::AssignMonitors() {
  const size_t ns = savedMonitors.size(), nc = monitors.size();
  assigned.assign(ns, VucRect{});
  std::vector<bool> used(nc, false), done(ns, false);
  // Exact matches are settled before anything is paired by size, so windows on an unchanged
  // monitor stay there.
  for (size_t i = 0; i < ns; ++i)
    for (size_t j = 0; j < nc; ++j)
      if (!used[j] && savedMonitors[i] == monitors[j]) {
        assigned[i] = monitors[j];
        used[j] = done[i] = true;
        break;
      }
  // Pairs the largest unmatched saved monitor with the largest unused current one until either
  // side runs out. Areas start from 0 with a strict comparison, so a monitor without area is not
  // picked.
  for (;;) {
    int32_t bi = -1, bj = -1;
    int64_t ba = 0;
    for (size_t i = 0; i < ns; ++i) {
      const int64_t a = int64_t(savedMonitors[i].Width()) * savedMonitors[i].Height();
      if (!done[i] && a > ba) ba = a, bi = static_cast<int32_t>(i);
    }
    if (bi < 0) break;
    ba = 0;
    for (size_t j = 0; j < nc; ++j) {
      const int64_t a = VucMonitorArea(monitors[j]);
      if (!used[j] && a > ba) ba = a, bj = static_cast<int32_t>(j);
    }
    if (bj < 0) break;
    assigned[static_cast<size_t>(bi)] = monitors[static_cast<size_t>(bj)];
    done[static_cast<size_t>(bi)] = used[static_cast<size_t>(bj)] = true;
  }
  // The main window's monitor may share a current one already taken. With two saved monitors and
  // one left, both end up on the one that remains.
  if (ns > 0 && !done[0]) {
    int32_t bj = -1;
    int64_t ba = 0;
    for (size_t j = 0; j < nc; ++j) {
      const int64_t a = VucMonitorArea(monitors[j]);
      if (a > ba) ba = a, bj = static_cast<int32_t>(j);
    }
    if (bj < 0) {
      ZV_ASSERT_TEXT(false, "bj >= 0");
      return false;
    }
    assigned[0] = monitors[static_cast<size_t>(bj)];
    done[0] = true;
  }
  for (size_t i = 1; i < ns; ++i)
    if (!done[i]) assigned[i] = assigned[0];
  return true;
}

// The entry's placement carried from its saved monitor to the assigned one,
// at the same fractions of the usable area; without a monitor or a
// placement the entry's placement values go.
void VucTable::RemapEntry(VucEntry& e) {
  VucRect mon, place, usable;
  const bool hasMon = SaneValue(e, "monitor", mon) && HasArea(mon);
  const bool hasPlace = SaneValue(e, "placement", place);
  // The three rectangles make sense together only, so an incomplete set is removed whole.
  if (!hasMon || !hasPlace) {
    e.Remove("placement", "r");
    e.Remove("monitor", "r");
    e.Remove("usable", "r");
    return;
  }
  // Without a stored usable area the full monitor stands in for it, and a window that nearly
  // filled the monitor is taken as filling it.
  if (!(SaneValue(e, "usable", usable) && HasArea(usable))) {
    usable = mon;
    if (Fills(place, mon)) place = mon;
  }
  // The monitor is always found: CollectSavedMonitors accepted it by the same test as hasMon. The
  // index is shared with assigned.
  const size_t si = static_cast<size_t>(std::find(savedMonitors.begin(), savedMonitors.end(), mon) - savedMonitors.begin());
  const VucRect to = assigned[si];
  VucRect target;
  if (!MonitorNear(CentreX(to), CentreY(to), false, nullptr, &target, nullptr)) return;
  const double uw = usable.Width(), uh = usable.Height();
  // Edges beyond the usable area on these sides are cut to it. With a usable width of 1920,
  // 480..1440 gives 0.25 and 0.75, which on a target 2560 wide starting at 0 becomes 640..1920.
  const double fx0 = std::max((place.left - usable.left) / uw, 0.0);
  const double fx1 = std::min((place.right - usable.left) / uw, 1.0);
  const double fy0 = std::max((place.top - usable.top) / uh, 0.0);
  const double fy1 = std::min((place.bottom - usable.top) / uh, 1.0);
  const double tw = target.Width(), th = target.Height();
  e.SetRect("placement", {RoundEven(tw * fx0 + target.left), RoundEven(th * fy0 + target.top),
                          RoundEven(tw * fx1 + target.left), RoundEven(th * fy1 + target.top)});
  e.SetRect("monitor", to);
  e.SetRect("usable", usable);
}

void VucValidatePlacement(VucEntry& e) {
  VucRect r;
  if (!e.GetRect("placement", r)) return;
  // Numbers past any screen (a damaged or hand-edited entry) are no placement.
  if (!OnScreenScale(r)) {
    e.Remove("placement", "r");
    return;
  }
  // A placement of zero width is left in the entry as it is, neither removed nor moved.
  if (r.Width() == 0) return;
  if (!SaneRect(r) || r.Width() < kMinPlacement || r.Height() < kMinPlacement) {
    e.Remove("placement", "r");
    return;
  }
  VucRect work;
  if (!MonitorNear(CentreX(r), CentreY(r), false, nullptr, &work, nullptr)) return;
  // Size is limited before position, so pulling the window back from the right or bottom cannot
  // push it past the left or top. In a work area 0..1920, 1700..2300 becomes 1320..1920.
  const int32_t w = std::min(r.Width(), work.Width()), h = std::min(r.Height(), work.Height());
  int32_t x = std::max(r.left, work.left), y = std::max(r.top, work.top);
  if (x + w > work.right) x = work.right - w;
  if (y + h > work.bottom) y = work.bottom - h;
  e.SetRect("placement", {x, y, x + w, y + h});
}

// Works out the main window's rectangle in r, after VucValidatePlacement may have moved or removed
// the stored one. False means there is no placement of useful size and the caller should leave the
// window where it is.
bool VucMainPlacement(VucEntry& e, bool highDpi, VucRect& r) {
  VucValidatePlacement(e);
  if (!e.GetRect("placement", r) || r.Width() <= 100 || r.Height() <= 60) return false;
  VucRect work;
  if (MonitorNear(CentreX(r), CentreY(r), false, nullptr, &work, nullptr) && Fills(r, work)) {
    Str adj;
    PrefString(PREF_winMaxAdj, adj, "8,0,8,8");
    // Margins that the preference text does not supply stay 0.
    int32_t a[4] = {0, 0, 0, 0};
    ReadInts(adj.Text(), a, 4);
    const int32_t s = highDpi ? 2 : 1;
    r = {work.left - a[0] * s, work.top - a[1] * s, work.right + a[2] * s, work.bottom + a[3] * s};
  }
  const bool monitorHigh = PrimaryDpiAt(CentreX(r), CentreY(r)) >= kHighDpi;
  // The size is doubled or halved before the final fit, which then cuts a doubled window down to
  // the work area.
  if (highDpi != monitorHigh) {
    const int32_t w = highDpi ? r.Width() * 2 : r.Width() / 2, h = highDpi ? r.Height() * 2 : r.Height() / 2;
    r.right = r.left + w;
    r.bottom = r.top + h;
  }
  // Fitted to the work area of its monitor: no edge, strip or title off-screen.
  if (MonitorNear(CentreX(r), CentreY(r), false, nullptr, &work, nullptr)) {
    auto fit = [](int32_t& lo, int32_t& hi, int32_t from, int32_t to) {
      // Limiting the size first keeps to - size from falling below from, which std::clamp
      // requires.
      const int32_t size = std::min(hi - lo, to - from);
      lo = std::clamp(lo, from, to - size);
      hi = lo + size;
    };
    fit(r.left, r.right, work.left, work.right);
    fit(r.top, r.bottom, work.top, work.bottom);
  }
  return true;
}

// ---------------------------------------------------------------- entry life

VucEntry* VucAttach(int32_t id, int32_t instance, int32_t floating, VucWindow window) {
  // An entry already in the table is taken over with its values, so a reopened window finds its
  // earlier settings. The table owns the entry in either case.
  if (VucEntry* e = Table().FindEntry(id, instance)) {
    e->floating = floating;
    e->window = window;
    if (floating) VucValidatePlacement(*e);
    return e;
  }
  auto e = std::make_unique<VucEntry>();
  e->id = id;
  e->instance = instance;
  e->floating = floating;
  e->window = window;
  return Table().Append(std::move(e));
}

VucEntry* VucAttachNamed(const std::string& name, int32_t id, VucWindow window) {
  std::string n;
  for (auto& e : Table().entries) {
    // Named entries have no distinguishing instance, so id and stored name together identify the
    // window.
    if (e->id != id || !e->GetString("vuc_name", n, "") || n != name) continue;
    e->floating = 1;
    e->window = window;
    VucValidatePlacement(*e);
    return e.get();
  }
  auto e = std::make_unique<VucEntry>();
  e->id = id;
  e->instance = -1;
  e->floating = 1;
  e->window = window;
  e->SetString("vuc_name", name.c_str());
  return Table().Append(std::move(e));
}

int32_t VucFindWindow(VucWindow window) {
  // Entries without an open window hold null, so looking up null would otherwise answer with one
  // of those.
  if (!window) return -1;
  VucTable& t = Table();
  for (int32_t i = 0; i < t.Count(); ++i)
    if (t.At(i).window == window) return i;
  return -1;
}

// Resets the window's entry to placement data and name, and returns it for the caller to add its
// own settings; null when the window has no entry.
VucEntry* VucSaveWindow(VucWindow window) {
  const int32_t i = VucFindWindow(window);
  if (i < 0) return nullptr;
  VucEntry& e = Table().At(i);
  std::string name;
  // Read before the entry is cleared in either branch, and put back at the end.
  const bool named = e.GetString("vuc_name", name, "");
  if (e.floating) {
    e.Clear();
    VucRect r;
    if (g_screen->WindowRect(window, r)) {
      e.SetRect("placement", r);
      VucRect full, work;
      int32_t mdpi = 96;
      if (MonitorNear(CentreX(r), CentreY(r), false, &full, &work, &mdpi)) {
        e.SetRect("monitor", full);
        e.SetRect("usable", work);
      }
      int32_t dpi = g_screen->WindowDpi(window);
      if (dpi <= 0) dpi = PrimaryDpiAt(CentreX(r), CentreY(r));
      e.SetInt("dpi", dpi > 0 ? dpi : 96);
    }
  } else {
    // A docked window has no placement of its own to measure, so the one from when it last floated
    // is carried across the clearing.
    VucRect place, mon, usable;
    int32_t dpi = 0;
    const bool hp = e.GetRect("placement", place), hm = e.GetRect("monitor", mon);
    const bool hu = e.GetRect("usable", usable), hd = e.GetInt("dpi", dpi, 0);
    e.Clear();
    // Kept as a pair, because RemapEntry discards a placement without a monitor.
    if (hp && hm) {
      e.SetRect("placement", place);
      e.SetRect("monitor", mon);
    }
    if (hu) e.SetRect("usable", usable);
    if (hd) e.SetInt("dpi", dpi);
  }
  if (named) e.SetString("vuc_name", name.c_str());
  return &e;
}

void VucDetach(VucWindow window) {
  if (VucFindWindow(window) < 0) return;
  g_screen->SendSaveViewState(window);
  // Looked up again, since the window's save handler may have changed the table. The entry stays
  // there with its values for the next VucAttach.
  const int32_t i = VucFindWindow(window);
  if (i >= 0) Table().At(i).window = nullptr;
}

void VucSaveAll() {
  VucTable& t = Table();
  // Uses an index and asks for the count each round, so entries added by a save handler do not
  // invalidate the loop.
  for (int32_t i = 0; i < t.Count(); ++i)
    if (VucWindow w = t.At(i).window) g_screen->SendSaveViewState(w);
}

void VucCloseWindows(SceneDoc& doc) {
  if (PrefInt(PREF_vucacheMode, 3) == 0) return;
  UiState(doc).float_panel = 0;
  VucTable& t = Table();
  for (int32_t i = 0; i < t.Count(); ++i) {
    VucEntry& e = t.At(i);
    if (e.floating && e.window && e.id != VUC_MAIN) g_screen->DestroyWindow(e.window);
  }
  // Clears the windows of docked entries too, so that none but the main entry keeps a pointer into
  // the old layout.
  for (int32_t i = 0; i < t.Count(); ++i)
    if (t.At(i).id != VUC_MAIN) t.At(i).window = nullptr;
}

void VucAddReopenKind(int32_t id) {
  // An id outside the fixed list is ignored without notice. Stored entries carry their own ids, so
  // this list limits which commands VucRestoreWindows can send for them.
  if (std::find(std::begin(kTopLevelKinds), std::end(kTopLevelKinds), id) != std::end(kTopLevelKinds))
    ReopenKinds().insert(id);
}

bool VucIsReopenKind(int32_t id) { return ReopenKinds().count(id) != 0; }

void VucRestoreWindows(SceneDoc& doc) {
  VucTable& t = Table();
  std::vector<VucEntry*> drop;
  // Opening a window may append entries; the count taken beforehand leaves those out, and the
  // second condition covers a table that has shrunk.
  const int32_t n = t.Count();
  for (int32_t i = 0; i < n && i < t.Count(); ++i) {
    VucEntry& e = t.At(i);
    if (e.id == VUC_MAIN) {
      VucRect r;
      if (VucMainPlacement(e, UiState(doc).high_dpi != 0, r)) g_screen->MoveMainWindow(doc, r);
      continue;
    }
    if (e.floating != 2 || e.window) continue;
    // Lowered before the attempt, so a window that fails to open is not tried again by a later
    // call.
    e.floating = 1;
    std::string name;
    switch (e.id) {
      case VUC_SCRIPT_DIALOG:
        if (e.GetString("vuc_name", name, "")) {
          const int32_t j = g_open->FindToolScript(name);
          if (j >= 0)
            g_open->RunScriptMenuCommand(doc, 54000 + j);
          else
            drop.push_back(&e);
        }
        break;
      case VUC_SCRIPT_BAR:
        if (e.GetString("vuc_name", name, "") && !g_open->OpenScriptBar(doc, name)) drop.push_back(&e);
        break;
      case VUC_PANEL: {
        // The instance packs two numbers: 203 means panel 3 and, while panels float, 203 / 100 - 1
        // = 1 as the last argument. Otherwise -99 is passed.
        const int32_t panel = e.instance % 100;
        if (e.instance < 0 || panel >= 16) break;
        g_open->ShowPanel(doc, panel, UiState(doc).float_panel != 0 ? e.instance / 100 - 1 : -99);
        break;
      }
      case VUC_ADV_FEATURE:
        g_open->OpenAdvancedFeatureControl(doc);
        break;
      default:
        // Only kinds whose window opens by its command; any other id is kept
        // in the table but never run.
        if (VucIsReopenKind(e.id)) g_open->SendCommand(doc, e.id);
        break;
    }
  }
  // Removal waits until the loop is over, as erasing inside it would shift the indices. Entries
  // are sought by address, so one already gone is passed over.
  for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
    auto& v = t.entries;
    auto pos = std::find_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == *it; });
    if (pos != v.end()) v.erase(pos);
  }
}
