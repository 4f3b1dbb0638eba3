// Movie compression settings text.
#include "shell/wmfsettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const std::vector<WmfCodec>& WmfCodecs() {
  static const std::vector<WmfCodec> table = {
      {"WMV3", "Windows Media Video 9 codec", "|asf|wmv|"},
      {"H264", "H.264 video", "|asf|wmv|mp4|"},
      {"HEVC", "HEVC/H.265 video", "|asf|wmv|mp4|"},
      {"WMV2", "Windows Media Video 8 codec", "|asf|wmv|"},
      {"WMV1", "Windows Media Video 7 codec", "|asf|wmv|"},
      {"WVC1", "SMPTE 421M -- VC-1", "|asf|wmv|"},
  };
  return table;
}

// The bars at both ends make the later substring search match whole extensions: ".MP4" becomes
// "|mp4|", while "mp" becomes "|mp|" and matches nothing. An empty extension gives "||", which no
// table entry contains.
std::string WmfExtensionKey(const std::string& ext) {
  std::string key = "|";
  for (char c : ext) {
    if (c == '.') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key + "|";
}

// The pointers lead into the static table, so they stay valid after the returned vector is gone.
// For "mp4" the result is H264, then HEVC.
std::vector<const WmfCodec*> WmfOfferedCodecs(const std::string& ext) {
  const std::string key = WmfExtensionKey(ext);
  std::vector<const WmfCodec*> out;
  for (const WmfCodec& c : WmfCodecs())
    if (std::strstr(c.extensions, key.c_str())) out.push_back(&c);
  return out;
}

WmfSettings ParseWmfSettings(const std::string& text) {
  WmfSettings s;
  char code[5] = "";
  int k = 0, q = 0, b = 0;
  // Scanning stops at the first mismatch and leaves the remaining fields at their zero start
  // values. The width of 4 keeps the code and its terminator within code[5].
  std::sscanf(text.c_str(), "WMFC:'%4[^']' K:%d Q:%d B:%d", code, &k, &q, &b);
  s.code = code;
  s.k = k;
  s.q = q;
  s.b = b;
  return s;
}

std::string FormatWmfSettings(const WmfSettings& s) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "WMFC:'%s' K:%d Q:%d B:%d", s.code.c_str(), s.k, s.q, s.b);
  return buf;
}

// The index counts within the offered list, not the full table: for "mp4", HEVC is entry 1
// although it is third in the table.
int32_t WmfInitialChoice(const WmfSettings& s, const std::string& ext) {
  const auto offered = WmfOfferedCodecs(ext);
  for (size_t i = 0; i < offered.size(); ++i)
    if (s.code == offered[i]->code) return static_cast<int32_t>(i);
  return 0;
}

std::string WmfApplyDialog(const std::string& text, const std::string& ext, int32_t choice, double kbits) {
  WmfSettings s = ParseWmfSettings(text);
  const auto offered = WmfOfferedCodecs(ext);
  // choice must come from a list filled for the same extension, since it indexes that filtered
  // list.
  if (choice >= 0 && choice < static_cast<int32_t>(offered.size())) s.code = offered[static_cast<size_t>(choice)]->code;
  const double bits = std::trunc(kbits * 1000.0);
  // Clamped before the cast, because converting a double outside the int32_t range is undefined.
  // 1500.5 kbit/s gives 1500500, and 3000000 kbit/s gives 2147483647.
  s.b = bits > 2147483647.0 ? 2147483647 : bits < 0 ? 0 : static_cast<int32_t>(bits);
  return FormatWmfSettings(s);
}
