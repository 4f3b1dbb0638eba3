#include "foundation/glyphmap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/crash.h"
#include "foundation/str.h"

Tab<GlyphEntry> GlyphTable;

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Parses one line into an entry; false when the line lacks either field or a
// field is not hexadecimal.
bool ParseLine(const char* line, GlyphEntry& out) {
  const char* p = line;
  while (IsBlank(*p)) ++p;
  uint32_t code = 0;
  int digits = 0;
  for (; HexDigit(*p) >= 0; ++p, ++digits) {
    if (code > 0x0FFFFFFFu) return false;
    code = code * 16 + static_cast<uint32_t>(HexDigit(*p));
  }
  if (digits == 0 || !IsBlank(*p) || code > 0x7FFFFFFFu) return false;
  while (IsBlank(*p)) ++p;
  const char* tok = p;
  while (*p && !IsBlank(*p)) ++p;
  Str istr;
  istr.AssignMidCStr(tok, 0, static_cast<int32_t>(p - tok));
  if (istr.Len() == 0) return false;
  for (int32_t i = 0; i < istr.Len(); ++i)
    if (HexDigit(istr.CharAt(i)) < 0) return false;
  ZV_ASSERT_TEXT((istr.Len() & 1) == 0, "(istr.Len() & 1) == 0");

  std::string bytes;
  for (int32_t i = 0; i < istr.Len(); i += 2) {
    int v = HexDigit(istr.CharAt(i));
    if (i + 1 < istr.Len()) v = v * 16 + HexDigit(istr.CharAt(i + 1));
    if (v != 0) bytes.push_back(static_cast<char>(v));
  }
  char* text = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!text) return false;
  std::memcpy(text, bytes.data(), bytes.size());
  text[bytes.size()] = 0;
  out.code = static_cast<int32_t>(code);
  out.text = text;
  return true;
}

}  // namespace

int32_t ReadGlyphMap(const char* path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(path ? std::fopen(path, "rb") : nullptr, std::fclose);
  std::FILE* f = file.get();
  if (!f) return 0;
  char line[256];
  bool first = true;
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
    const char* p = line;
    if (first && std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    first = false;
    GlyphEntry e;
    if (ParseLine(p, e)) GlyphTable.Append(e);
  }
  file.reset();
  std::stable_sort(GlyphTable.Data(), GlyphTable.Data() + GlyphTable.Count(),
                   [](const GlyphEntry& a, const GlyphEntry& b) { return a.code < b.code; });
  return GlyphTable.Count();
}

void ClearGlyphMap() {
  for (int32_t i = 0; i < GlyphTable.Count(); ++i) std::free(GlyphTable[i].text);
  GlyphTable.Clear();
}
