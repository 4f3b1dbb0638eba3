/*
 * Writes the gathered text table as a quoted, comma-separated template and reads a translated copy
 * back as replacements. EscapeTipText keeps each exported text on one line and free of the
 * straight quote that would end its field; on import ParseTipField splits the line and
 * UnescapeTipText restores the line ends. The import sorts the table by key before its lookups and
 * by owner once all lines are read. A record that can't be used doesn't stop the import.
 */
#include "uitext/tipfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kodrel/interp.h"
#include "foundation/errlog.h"
#include "uitext/uitext.h"

namespace {

void Log(const char* line) {
  if (AppErrorLog) AppErrorLog->Add(line);
}

// The file's line is logged separately and never used as a format, so percent signs in it stay
// plain text.
void LogLine(const char* fmt, int32_t lineNo, const char* line) {
  Str s;
  s.Format(fmt, lineNo);
  Log(s.Text());
  Log(line);
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool Cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p (its code point in cp), 0 when
// the byte does not start one.
int Utf8Seq(const unsigned char* p, uint32_t& cp) {
  unsigned char c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // Starting at 0xC2 leaves out 0xC0 and 0xC1, which could only begin overlong forms. The closing
  // zero is no continuation byte, so the checks stop there and don't read past the end of the
  // string.
  if (c >= 0xC2 && c <= 0xDF && Cont(p[1])) {
    cp = ((c & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && Cont(p[1]) && Cont(p[2])) {
    // E2 86 A9 gives 0x2000 | 0x180 | 0x29 = 0x21A9, the line-end mark that EscapeTipText writes.
    cp = ((c & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    // Refuses overlong forms and surrogates, which the byte checks above let through.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && Cont(p[1]) && Cont(p[2]) && Cont(p[3])) {
    cp = ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

const char* TipFileNotice() {
  return "Zentrovue 2310 tooltip text. This file may be translated and distributed as long as this notice "
         "remains. Generated Oct 18 2023";
}

void EscapeTipText(const char* text, Str& out) {
  bool open = true;
  for (const char* p = text; p && *p; ++p) {
    if (IsLineEnd(*p)) {
      out.Append("\xE2\x86\xA9");
      if (IsLineEnd(p[1])) ++p;
    } else if (*p == '"') {
      // The first quote of a text opens, the next closes, and so on. UnescapeTipText leaves these
      // typographic quotes as they are.
      out.Append(open ? "\xE2\x80\x9C" : "\xE2\x80\x9D");
      open = !open;
    } else {
      out.AppendChar(*p);
    }
  }
}

void UnescapeTipText(const char* text, Str& out) {
  out.Clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    uint32_t cp = 0;
    int n = Utf8Seq(p, cp);
    if (n == 0) {
      // Only one byte is dropped, so reading picks up again at the next well-formed sequence.
      ++p;
      continue;
    }
    p += n;
    if (cp == 0x21A9)
      out.Append("\r\n");
    else if (cp == 0xA0)
      out.AppendChar(' ');
    else
      AppendUtf8CodePoint(out, cp);
  }
}

// A null position is accepted, so calls can be chained without checking the result in between. On
// 7,"a,b" the first call gives 7 and the second gives a,b with its comma, because the quotes
// protect it.
const char* ParseTipField(const char* pos, Str& out) {
  out.Clear();
  if (!pos || !*pos) return nullptr;
  const char* p = pos;
  if (*p == '"') {
    const char* start = ++p;
    while (*p && *p != '"') ++p;
    out.AssignMidCStr(start, 0, static_cast<int32_t>(p - start));
    if (*p == '"') {
      ++p;
      if (*p == ',') ++p;
    }
    return p;
  }
  const char* start = p;
  while (*p && *p != ',') ++p;
  out.AssignMidCStr(start, 0, static_cast<int32_t>(p - start));
  if (*p == ',') ++p;
  return p;
}

bool ExportTipTexts(const char* path) {
  CheckUiTextKeys();
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fputs("\xEF\xBB\xBF", f);
  std::fprintf(f, "%d,%d,\"%s\"\r\n", 0, 0, TipFileNotice());
  Str esc;
  for (const UiTextEntry& e : UiTextTable) {
    // EscapeTipText appends, so the previous text has to be cleared first.
    esc.Clear();
    EscapeTipText(e.builtIn ? e.builtIn : "", esc);
    std::fprintf(f, "%d,%d,\"%s\"\r\n", e.nameHash, e.subKey, esc.Text());
  }
  bool ok = std::ferror(f) == 0;
  // fclose comes first in the expression so that the file is closed even after a write error; a
  // failure while closing also counts.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool ImportTipTexts(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  SortUiTextByKey();
  std::vector<char> buf(kTipLineBuffer);
  Str field, text, line;
  int32_t lineNo = 0;
  for (;;) {
    // One line without its LF; what does not fit the buffer marks it too long.
    size_t n = 0;
    bool tooLong = false, any = false;
    int c;
    while ((c = std::getc(f)) != EOF) {
      any = true;
      if (c == '\n') break;
      // One byte is kept for the closing zero, so a line may hold 16383 bytes. The rest of a
      // longer line is still read, so that the next round starts on a new line.
      if (n + 1 < buf.size())
        buf[n++] = static_cast<char>(c);
      else
        tooLong = true;
    }
    // An empty line has read its LF and goes on; only the end of the file leaves nothing read.
    if (!any) break;
    buf[n] = 0;
    ++lineNo;
    if (n > 0 && buf[n - 1] == '\r') buf[--n] = 0;
    if (tooLong) {
      Str s;
      s.Format("Line too long, skipped, line %d", lineNo);
      Log(s.Text());
      continue;
    }
    const char* p = buf.data();
    // With the byte-order mark left in, strtol would read the first hash as 0.
    if (lineNo == 1 && std::strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    line.Assign(p);
    p = ParseTipField(p, field);
    if (field.Len() == 0) {
      LogLine("No first field, line %d", lineNo, line.Text());
      continue;
    }
    int32_t hash = static_cast<int32_t>(std::strtol(field.Text(), nullptr, 10));
    p = ParseTipField(p, field);
    if (field.Len() == 0) {
      LogLine("No second field, line %d", lineNo, line.Text());
      continue;
    }
    int32_t sub = static_cast<int32_t>(std::strtol(field.Text(), nullptr, 10));
    ParseTipField(p, field);
    // Passes over the notice record. Fields that don't start with a number also read as 0, so a
    // line of column headings is skipped without a log entry.
    if (hash == 0 && sub == 0) continue;
    int32_t i = FindUiTextByKey(hash, sub);
    if (i < 0) {
      LogLine("No matching tooltip for this, line %d", lineNo, line.Text());
      continue;
    }
    UnescapeTipText(field.Text(), text);
    // The index i holds only while the table keeps its key order.
    SetUiTextReplacement(i, text.Text());
  }
  std::fclose(f);
  SortUiTextByOwner();
  return true;
}
