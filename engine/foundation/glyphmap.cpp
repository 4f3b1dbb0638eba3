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

enum class Line { Ok, Skip, Odd };

// Parses one line into an entry; Skip when the line lacks either field or a
// field is not hexadecimal, Odd for a byte token of odd length (when checked).
Line ParseLine(const char* line, GlyphEntry& out, bool checked) {
  const char* p = line;
  while (IsBlank(*p)) ++p;
  uint32_t code = 0;
  int digits = 0;
  for (; HexDigit(*p) >= 0; ++p, ++digits) {
    if (code > 0x0FFFFFFFu) return Line::Skip;
    code = code * 16 + static_cast<uint32_t>(HexDigit(*p));
  }
  if (digits == 0 || !IsBlank(*p) || code > 0x7FFFFFFFu) return Line::Skip;
  while (IsBlank(*p)) ++p;
  const char* tok = p;
  while (*p && !IsBlank(*p)) ++p;
  Str istr;
  istr.AssignMidCStr(tok, 0, static_cast<int32_t>(p - tok));
  if (istr.Len() == 0) return Line::Skip;
  for (int32_t i = 0; i < istr.Len(); ++i)
    if (HexDigit(istr.CharAt(i)) < 0) return Line::Skip;
  if (checked && (istr.Len() & 1) != 0) return Line::Odd;
  ZV_ASSERT_TEXT((istr.Len() & 1) == 0, "(istr.Len() & 1) == 0");

  std::string bytes;
  for (int32_t i = 0; i < istr.Len(); i += 2) {
    int v = HexDigit(istr.CharAt(i));
    if (i + 1 < istr.Len()) v = v * 16 + HexDigit(istr.CharAt(i + 1));
    if (v != 0) bytes.push_back(static_cast<char>(v));
  }
  char* text = static_cast<char*>(std::malloc(bytes.size() + 1));
  if (!text) return Line::Skip;
  std::memcpy(text, bytes.data(), bytes.size());
  text[bytes.size()] = 0;
  out.code = static_cast<int32_t>(code);
  out.text = text;
  return Line::Ok;
}

// Reads the file into the table; -1 (table unchanged) on an odd token when checked.
int32_t ReadInto(const char* path, bool checked, std::string* why) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(path ? std::fopen(path, "rb") : nullptr, std::fclose);
  std::FILE* f = file.get();
  if (!f) {
    if (why) *why = "cannot be opened";
    return 0;
  }
  Tab<GlyphEntry> read;
  int32_t lineNo = 0;
  char line[256];
  bool first = true;
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
    const char* p = line;
    if (first && std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    first = false;
    ++lineNo;
    GlyphEntry e;
    const Line got = ParseLine(p, e, checked);
    if (got == Line::Ok) read.Append(e);
    if (got == Line::Odd) {
      for (int32_t i = 0; i < read.Count(); ++i) std::free(read[i].text);
      if (why) *why = "line " + std::to_string(lineNo) + " has a byte token of odd length";
      return -1;
    }
  }
  file.reset();
  for (int32_t i = 0; i < read.Count(); ++i) GlyphTable.Append(read[i]);
  std::stable_sort(GlyphTable.Data(), GlyphTable.Data() + GlyphTable.Count(),
                   [](const GlyphEntry& a, const GlyphEntry& b) { return a.code < b.code; });
  return GlyphTable.Count();
}

}  // namespace

int32_t ReadGlyphMap(const char* path) { return ReadInto(path, false, nullptr); }

int32_t ReadGlyphMapChecked(const char* path, std::string* why) { return ReadInto(path, true, why); }

const BuiltinGlyph kBuiltinGlyphMap[] = {
#include "foundation/glyphmap_builtin.inc"
};
const int32_t kBuiltinGlyphCount = static_cast<int32_t>(sizeof kBuiltinGlyphMap / sizeof kBuiltinGlyphMap[0]);

const char* GlyphTextFor(int32_t cp) {
  if (GlyphTable.Count() > 0) {
    const GlyphEntry* b = GlyphTable.Data();
    const GlyphEntry* e = b + GlyphTable.Count();
    const GlyphEntry* it = std::lower_bound(b, e, cp, [](const GlyphEntry& g, int32_t c) { return g.code < c; });
    return it != e && it->code == cp ? it->text : nullptr;
  }
  const BuiltinGlyph* b = kBuiltinGlyphMap;
  const BuiltinGlyph* e = b + kBuiltinGlyphCount;
  const BuiltinGlyph* it = std::lower_bound(b, e, cp, [](const BuiltinGlyph& g, int32_t c) { return g.code < c; });
  return it != e && it->code == cp ? it->text : nullptr;
}

std::string MapUtf8ToFontCodes(const char* text) {
  std::string out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    const unsigned c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++p;
      continue;
    }
    int32_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (c >= 0xF5) len = 0;
    uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    int32_t i = 1;
    for (; i < len && (p[i] & 0xC0) == 0x80; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (len == 0 || i < len || overlong || (cp >= 0xD800 && cp < 0xE000)) {
      out.push_back('\x95');
      p += len == 0 ? 1 : i;  // skip the lead and the continuation bytes read
      continue;
    }
    p += len;
    const char* t = GlyphTextFor(static_cast<int32_t>(cp));
    if (t && *t)
      out += t;
    else
      out.push_back('\x95');
  }
  return out;
}

void ClearGlyphMap() {
  for (int32_t i = 0; i < GlyphTable.Count(); ++i) std::free(GlyphTable[i].text);
  GlyphTable.Clear();
}
