#include "scene/vssettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// An optional sign and decimal digits from p, saturated to [lo, hi]; false
// when there are no digits. end is left after the digits.
bool ReadInteger(const char* p, int64_t lo, int64_t hi, int64_t& out, const char** end) {
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  // Accumulated towards the sign, with saturation, so no step overflows.
  int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    const int d = *p - '0';
    if (!neg)
      v = v > (hi - d) / 10 ? hi : v * 10 + d;
    else
      v = v < (lo + d) / 10 ? lo : v * 10 - d;
  }
  out = std::clamp(v, lo, hi);
  if (end) *end = p;
  return true;
}

// atoi's reading: blanks, sign, digits; 0 when none; within int32.
int32_t Int(const std::string& s) {
  const char* p = s.c_str();
  while (IsSpace(*p)) ++p;
  int64_t v = 0;
  if (!ReadInteger(p, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), v, nullptr)) return 0;
  return static_cast<int32_t>(v);
}

// A row id: optional "-", digits, ending at the first other character.
int64_t Ruid(const std::string& s) {
  int64_t v = 0;
  const char* p = s.c_str();
  if (*p == '+') return 0;
  if (!ReadInteger(p, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), v, nullptr)) return 0;
  return v;
}

// atof's reading; what is not a finite number gives 0.
double Real(const std::string& s) {
  const double v = std::strtod(s.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}

// "%d,%d": each number that reads is stored; the second only after a first
// and a comma right behind it.
void Pair(const std::string& s, int32_t& a, int32_t& b) {
  const char* p = s.c_str();
  const int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  while (IsSpace(*p)) ++p;
  int64_t v = 0;
  if (!ReadInteger(p, lo, hi, v, &p)) return;
  a = static_cast<int32_t>(v);
  if (*p != ',') return;
  ++p;
  while (IsSpace(*p)) ++p;
  if (ReadInteger(p, lo, hi, v, &p)) b = static_cast<int32_t>(v);
}

// A texture size held to 64..65536; a size outside is noted.
int32_t Texture(const std::string& s, const char* what, std::string* message) {
  const int32_t v = Int(s), held = std::clamp(v, kVSMinTexture, kVSMaxTexture);
  if (held != v && message) {
    if (!message->empty()) *message += "\n";
    *message += std::string("Texture ") + what + " " + std::to_string(v) + " is outside 64..65536; " +
                std::to_string(held) + " used.";
  }
  return held;
}

}  // namespace

VSSettings& VSSettings::Reset() {
  viewCamera = 0;
  outFirst = 0;
  outLast = 1000000000;
  outType = 0;
  texWidth = 2048;
  texHeight = 2048;
  edgeAA = 1;
  interp = 1;
  clipMaps = 0;
  sourceCamera = 0;
  sourceMode = 0;
  limitSource = 0;
  srcFirst = 0;
  srcLast = 1000000000;
  phaseRow = -1;
  frameControl = 0.0;
  distance = 0.0;
  useSourceSplines = 0;
  useViewSplines = 0;
  useGarbageSplines = 0;
  compensateIllum = 0;
  removalMeshes.clear();
  ignoreMeshes.clear();
  playWhenDone = 1;
  pullIn = 0.0;
  pushOut = 0.0;
  return *this;
}

void VSSettings::Free() {
  std::string().swap(removalMeshes);
  std::string().swap(ignoreMeshes);
}

void VSSettings::Parse(const char* text, std::string* message) {
  if (!text) return;
  std::string value;
  for (const char* p = text; *p; ++p) {
    const char c = *p;
    if (c == '$') {
      const char* semi = p + 1;
      while (*semi && *semi != ';') ++semi;
      if (!*semi) return;  // no ";": the value is not used
      value.assign(p + 1, semi);
      p = semi;
      continue;
    }
    switch (c) {
      case 'c': viewCamera = Ruid(value); break;
      case 'f': Pair(value, outFirst, outLast); break;
      case 'o': outType = Int(value); break;
      case 'w': texWidth = Texture(value, "width", message); break;
      case 'h': texHeight = Texture(value, "height", message); break;
      case 'a': edgeAA = std::clamp(Int(value), 0, 3); break;
      case 'i': interp = Int(value); break;
      case 'x': clipMaps = Int(value); break;
      case 'C': sourceCamera = Ruid(value); break;
      case 't': sourceMode = Int(value); break;
      case 'L': limitSource = Int(value); break;
      case 'F': Pair(value, srcFirst, srcLast); break;
      case 'A': frameControl = Int(value); break;
      case 'd': distance = Real(value); break;
      case 'S': useSourceSplines = Int(value); break;
      case 's': useViewSplines = Int(value); break;
      case 'g': useGarbageSplines = Int(value); break;
      case 'l': compensateIllum = Int(value); break;
      case 'r': removalMeshes = value; break;
      case 'I': ignoreMeshes = value; break;
      case 'D': playWhenDone = Int(value); break;
      case 'p': pullIn = std::max(0.0, Real(value)); break;
      case 'P': pushOut = std::max(0.0, Real(value)); break;
      default: break;
    }
  }
}
