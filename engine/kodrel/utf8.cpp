/*
 * Converts between UTF-8 text, arrays of code points and single-byte text, and offers these
 * operations to scripts. Most functions rest on Utf8DecodeChar, which takes one character at a
 * time and reports a malformed byte as a failure of length 1. In code arrays such a byte is kept
 * as 0xDC00 plus its value, a range valid input cannot produce, and AppendCode turns it back into
 * the same byte, so damaged text survives a round trip. The C++ functions count characters from 0,
 * the script functions from 1, with 0 for "not found". Converters returning char* hand over a
 * malloc'd buffer, which the local Adopt frees once a script string is made.
 */
#include "kodrel/utf8.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kodrel/builtin.h"
#include "kodrel/kdvnodes.h"

namespace {

// The code's decomposition is the count entries of kDecompPool from index first on. Rows must be
// sorted by code for FindRow.
struct DecompRow {
  int32_t code, first, count;
};
// An inclusive range of codes sharing one class. Runs must be ascending and must not overlap, as
// CombiningClass searches them by halving.
struct CombiningRun {
  int32_t first, last, cls;
};
struct LigatureRow {
  int32_t code;
  const char* text;  // UTF-8
};

}  // namespace

#include "kodrel/utf8tables.inc"

namespace {

bool IsCont(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// The caller owns the result and releases it with std::free. Empty text still gets a one-byte
// buffer holding the closing zero.
char* HeapText(const char* s, size_t n) {
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

int32_t CombiningClass(int32_t c) {
  int32_t lo = 0, hi = kCombiningRunCount - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (c < kCombiningRuns[mid].first)
      hi = mid - 1;
    else if (c > kCombiningRuns[mid].last)
      lo = mid + 1;
    else
      return kCombiningRuns[mid].cls;
  }
  // Codes outside the runs have class 0: they are base characters, which the reordering in
  // Utf8Decompose does not move or cross.
  return 0;
}

template <class Row>
const Row* FindRow(const Row* rows, int32_t n, int32_t code) {
  int32_t lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (rows[mid].code < code)
      lo = mid + 1;
    else if (rows[mid].code > code)
      hi = mid - 1;
    else
      return &rows[mid];
  }
  return nullptr;
}

void AppendCode(Str& out, int32_t c, int32_t& escaped) {
  // Undoes the escape made by Utf8ToCodes: 0xDCE9 is written as the single byte E9. 0xDC00 would
  // be a zero byte and end the text, so it is counted but not written.
  if (c >= 0xDC00 && c <= 0xDCFF) {
    if (c != 0xDC00) out.AppendChar(static_cast<char>(c - 0xDC00));
    ++escaped;
    return;
  }
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  AppendUtf8CodePoint(out, static_cast<uint32_t>(c));
}

}  // namespace

int32_t Utf8DecodeChar(const char* text, int32_t& length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  // Stays 1 on every failure, so a caller steps over one bad byte and tries again at the next. At
  // the closing zero the result is 0, also with length 1, so callers must test for the end
  // themselves.
  length = 1;
  const unsigned char b = p[0];
  if (b < 0x80) return b;
  // Lead bytes C0 and C1 could only encode values below 0x80 in a needlessly long form. The tests
  // run left to right and a zero byte is no continuation, so a cut-off sequence is not read past
  // its end. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (b >= 0xC2 && b <= 0xDF && IsCont(p[1])) {
    length = 2;
    return ((b & 0x1F) << 6) | (p[1] & 0x3F);
  }
  if (b >= 0xE0 && b <= 0xEF && IsCont(p[1]) && IsCont(p[2])) {
    const int32_t c = ((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    // Refuses overlong forms and surrogates. Refusing surrogates is what keeps the 0xDC00 range
    // free for escaped bytes.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      length = 3;
      return c;
    }
    return -1;
  }
  if (b >= 0xF0 && b <= 0xF4 && IsCont(p[1]) && IsCont(p[2]) && IsCont(p[3])) {
    const int32_t c = ((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      length = 4;
      return c;
    }
  }
  return -1;
}

int32_t Utf8ToCodes(const char* text, Tab<int32_t>& codes) {
  codes.SetCount(0);
  int32_t bad = 0;
  if (!text) return 0;
  for (const char* p = text; *p;) {
    int32_t n;
    int32_t c = Utf8DecodeChar(p, n);
    if (c < 0) {
      // "a", the byte FF and "b" become 0x61, 0xDCFF, 0x62, and the result is 1.
      c = 0xDC00 + static_cast<unsigned char>(*p);
      ++bad;
    }
    codes.Append(c);
    p += n;
  }
  return bad;
}

int32_t CodesToUtf8(const Tab<int32_t>& codes, Str& out) {
  out.Clear();
  int32_t escaped = 0;
  for (int32_t i = 0; i < codes.Count(); ++i) AppendCode(out, codes[i], escaped);
  return escaped;
}

// A malformed byte counts as one character, as in Utf8ToCodes, so counts and positions agree with
// those of Utf8Mid.
int32_t Utf8CharCount(const char* text) {
  int32_t count = 0;
  if (!text) return 0;
  for (const char* p = text; *p; ++count) {
    int32_t n;
    Utf8DecodeChar(p, n);
    p += n;
  }
  return count;
}

namespace {

int32_t Find(const char* text, const char* sub, bool last) {
  if (!text || !sub || !*sub) return -1;
  const size_t k = std::strlen(sub);
  int32_t found = -1, index = 0;
  // Compares at character starts only and returns a character index, not a byte offset: "t" in
  // "été" is found at 1, although it is byte 2. An empty sub is reported as not found.
  for (const char* p = text; *p; ++index) {
    if (std::strncmp(p, sub, k) == 0) {
      found = index;
      if (!last) return found;
    }
    int32_t n;
    Utf8DecodeChar(p, n);
    p += n;
  }
  return found;
}

}  // namespace

int32_t Utf8FindFirst(const char* text, const char* sub) { return Find(text, sub, false); }
int32_t Utf8FindLast(const char* text, const char* sub) { return Find(text, sub, true); }

int32_t Utf8Mid(Str& out, const char* text, int32_t start, int32_t count) {
  Tab<int32_t> codes;
  Utf8ToCodes(text, codes);
  const int32_t n = codes.Count();
  // 64 bits, so that start + count cannot overflow. A negative start counts from the end: -2 in a
  // text of five characters starts at 3. One that reaches back beyond the beginning becomes 0, and
  // count is applied from there.
  int64_t s = start;
  if (s < 0) s += n;
  if (s < 0) s = 0;
  if (s > n) s = n;
  int64_t e = count < 0 ? n : s + count;
  if (e > n) e = n;
  out.Clear();
  int32_t escaped = 0;
  for (int64_t i = s; i < e; ++i) AppendCode(out, codes[static_cast<int32_t>(i)], escaped);
  return escaped;
}

char* CodePageToUtf8(const char* text, int32_t codePage) {
  if (!text) text = "";
  const size_t len = std::strlen(text);
  bool ascii = true;
  for (size_t i = 0; i < len && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (ascii || codePage == 65001) return HeapText(text, len);
  // Windows-1252's 0x80-0x9F; the five bytes it leaves undefined stand for the
  // C1 controls of the same value.
  static const uint16_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  Str out;
  for (size_t i = 0; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    uint32_t c = b;
    // Only 0x80 to 0x9F needs the table; from 0xA0 on, the byte is the code point. Code page 28591
    // (ISO 8859-1) keeps the C1 controls, and any other number is treated as Windows-1252: byte 80
    // becomes U+20AC, written E2 82 AC.
    if (b >= 0x80 && b <= 0x9F && codePage != 28591) c = k1252[b - 0x80];
    AppendUtf8CodePoint(out, c);
  }
  return HeapText(out.Text(), static_cast<size_t>(out.Len()));
}

char* Utf8Decompose(const char* text) {
  Tab<int32_t> in, codes;
  Utf8ToCodes(text, in);
  Tab<int32_t> lig;
  for (int32_t i = 0; i < in.Count(); ++i) {
    const int32_t c = in[i];
    if (const LigatureRow* l = FindRow(kLigatureRows, kLigatureRowCount, c)) {
      Utf8ToCodes(l->text, lig);
      for (int32_t k = 0; k < lig.Count(); ++k) codes.Append(lig[k]);
    } else if (c >= 0xAC00 && c <= 0xD7A3) {
      // Hangul syllables are computed, not looked up: 28 finals per vowel, and 21 vowels, hence
      // 588, per initial. U+D55C gives s = 10588, so initial 18, vowel 0, final 4: U+1112, U+1161,
      // U+11AB. Remainder 0 means there is no final.
      const int32_t s = c - 0xAC00;
      codes.Append(0x1100 + s / 588);
      codes.Append(0x1161 + (s % 588) / 28);
      if (s % 28) codes.Append(0x11A7 + s % 28);
    } else if (const DecompRow* d = FindRow(kDecompRows, kDecompRowCount, c)) {
      // Entries are copied without being looked up again, so the pool has to hold complete
      // decompositions.
      for (int32_t k = 0; k < d->count; ++k) codes.Append(kDecompPool[d->first + k]);
    } else {
      codes.Append(c);
    }
  }
  // Canonical order: each run of marks sorted by class, stably.
  int32_t* p = codes.Data();
  const int32_t n = codes.Count();
  for (int32_t i = 1; i < n; ++i) {
    const int32_t cls = CombiningClass(p[i]);
    if (cls == 0) continue;
    int32_t j = i;
    const int32_t v = p[i];
    // Strictly greater, so marks of equal class keep their order, and a base character with class
    // 0 stops the move. Classes 0, 230, 220 become 0, 220, 230.
    while (j > 0 && CombiningClass(p[j - 1]) > cls) {
      p[j] = p[j - 1];
      --j;
    }
    p[j] = v;
  }
  Str out;
  CodesToUtf8(codes, out);
  return HeapText(out.Text(), static_cast<size_t>(out.Len()));
}

char* Utf8ToSingleByte(const char* text, const Utf8To1252Row* table, int32_t rows) {
  std::string out;
  if (!text) text = "";
  for (const char* p = text; *p;) {
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
      out += *p++;
      continue;
    }
    int32_t n;
    const int32_t c = Utf8DecodeChar(p, n);
    p += n;
    // A malformed byte arrives as -1 and, like a character the table lacks, becomes 0x95, the
    // bullet in Windows-1252. Table entries are strings, so one character may turn into several
    // bytes.
    const Utf8To1252Row* r = FindRow(table, rows, c);
    if (r)
      out += r->text;
    else
      out += '\x95';
  }
  return HeapText(out.data(), out.size());
}

// ---- script functions

namespace {

bool Has(Tab<KdvRef*>& a, int32_t i) { return i < a.Count() && a[i] != nullptr; }
bool AllHave(Tab<KdvRef*>& a, int32_t n) {
  if (a.Count() != n) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!a[i]) return false;
  return true;
}
KdvRef* Text(KdvInterp* in, const char* s, int32_t line) { return NewStringThing(in, s, line); }
KdvRef* Num(KdvInterp* in, double v, int32_t line) { return NewDoubleThing(in, v, line); }
// Takes over heap, which must come from malloc as HeapText's results do. The caller must not use
// it afterwards.
KdvRef* Adopt(KdvInterp* in, char* heap, int32_t line) {
  KdvRef* r = NewStringThing(in, heap, line);
  std::free(heap);
  return r;
}
std::string ArgText(KdvRef* a) {
  Str s;
  if (a) a->GetText(s);
  return s.Text();
}

KDV_BUILTIN_CLASS(UTF8OrdThing, "UTF8Ord");
KDV_BUILTIN_CLASS(UTF8CharThing, "UTF8Char");
KDV_BUILTIN_CLASS(UTF8SubStrThing, "UTF8SubStr");
// One class serves both searches: mode 0 finds the first match, mode 1 the last.
KDV_BUILTIN_CLASS(UTF8IndexThing, "UTF8Index", void Describe(char* b) override {
  std::snprintf(b, kDescribeSize, "%s", mode ? "UTF8RIndex" : "UTF8Index");
});
KDV_BUILTIN_CLASS(UTF8StrLenThing, "UTF8StrLen");
KDV_BUILTIN_CLASS(UTF8ErrorsThing, "UTF8Errors");
KDV_BUILTIN_CLASS(UTF8TranslateThing, "UTF8Translate");
KDV_BUILTIN_CLASS(UTF8To1252Thing, "UTF8To1252");
KDV_BUILTIN_CLASS(UTF8From1252Thing, "UTF8From1252");
KDV_BUILTIN_CLASS(UTF8DecomposeThing, "UTF8Decompose");

}  // namespace

KdvRef* UTF8OrdThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 1)) return Text(interp, "", line);
  const std::string t = ArgText(args[0]);
  if (t.empty()) return Num(interp, 0, line);
  int32_t n;
  const int32_t c = Utf8DecodeChar(t.c_str(), n);
  // A malformed first byte is returned as 0xDC00 plus its value, which UTF8Char turns back into
  // that byte.
  return Num(interp, c < 0 ? 0xDC00 + static_cast<unsigned char>(t[0]) : c, line);
}

KdvRef* UTF8CharThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 1)) return Text(interp, "", line);
  const int32_t c = KdvInt32(args[0]->ToDouble());
  Str out;
  // 0xDC00 itself is left out because it would stand for a zero byte. It, the other surrogates and
  // numbers out of range give an empty string.
  if (c > 0xDC00 && c <= 0xDCFF)
    out.AppendChar(static_cast<char>(c - 0xDC00));
  else if ((c >= 1 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0x10FFFF))
    AppendUtf8CodePoint(out, static_cast<uint32_t>(c));
  return Text(interp, out.Text(), line);
}

KdvRef* UTF8SubStrThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() < 2 || args.Count() > 3 || !Has(args, 0) || !Has(args, 1)) return Text(interp, "", line);
  const std::string t = ArgText(args[0]);
  const int32_t start = KdvInt32(args[1]->ToDouble());
  const int32_t count = Has(args, 2) ? KdvInt32(args[2]->ToDouble()) : -1;
  Str out;
  // Script position 1 is index 0, and 0 is treated like 1. Negative positions pass unchanged and
  // count from the end. A missing count is -1, meaning the rest of the text.
  Utf8Mid(out, t.c_str(), start > 0 ? start - 1 : start, count);
  return Text(interp, out.Text(), line);
}

KdvRef* UTF8IndexThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 2)) return Num(interp, 0, line);
  const std::string t = ArgText(args[0]), sub = ArgText(args[1]);
  const int32_t at = mode ? Utf8FindLast(t.c_str(), sub.c_str()) : Utf8FindFirst(t.c_str(), sub.c_str());
  // Turns index 0 into position 1, and the -1 of a failed search into 0.
  return Num(interp, at + 1, line);
}

KdvRef* UTF8StrLenThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 1)) return Num(interp, 0, line);
  return Num(interp, Utf8CharCount(ArgText(args[0]).c_str()), line);
}

KdvRef* UTF8ErrorsThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 1)) return Text(interp, "", line);
  Tab<int32_t> codes;
  return Num(interp, Utf8ToCodes(ArgText(args[0]).c_str(), codes), line);
}

// Character by character: a character of from at position i becomes the
// character of to at i (the later position wins); others stay.
KdvRef* UTF8TranslateThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 3)) return Text(interp, "", line);
  Tab<int32_t> t, from, to;
  Utf8ToCodes(ArgText(args[0]).c_str(), t);
  Utf8ToCodes(ArgText(args[1]).c_str(), from);
  Utf8ToCodes(ArgText(args[2]).c_str(), to);
  // Characters of from without a partner in to are left out of the mapping and so stay as they
  // are.
  const int32_t k = from.Count() < to.Count() ? from.Count() : to.Count();
  for (int32_t i = 0; i < t.Count(); ++i)
    for (int32_t j = k - 1; j >= 0; --j)
      if (from[j] == t[i]) {
        // Leaving the loop here means a replaced character is not translated again, so "ab" to
        // "ba" swaps the two letters.
        t[i] = to[j];
        break;
      }
  Str out;
  CodesToUtf8(t, out);
  return Text(interp, out.Text(), line);
}

KdvRef* UTF8To1252Thing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 1)) return Text(interp, "", line);
  return Adopt(interp, Utf8ToSingleByte(ArgText(args[0]).c_str(), Utf8To1252Table, kUtf8To1252Rows), line);
}

KdvRef* UTF8From1252Thing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 1)) return Text(interp, "", line);
  return Adopt(interp, CodePageToUtf8(ArgText(args[0]).c_str(), 1252), line);
}

KdvRef* UTF8DecomposeThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!AllHave(args, 1)) return Text(interp, "", line);
  return Adopt(interp, Utf8Decompose(ArgText(args[0]).c_str()), line);
}

void RegisterUtf8Builtins(KdvInterp& in) {
  KdvInterp* p = &in;
  in.DefineGlobal("utf8ord", new UTF8OrdThing(p));
  in.DefineGlobal("utf8char", new UTF8CharThing(p));
  in.DefineGlobal("utf8substr", new UTF8SubStrThing(p));
  in.DefineGlobal("utf8index", new UTF8IndexThing(p, 0));
  in.DefineGlobal("utf8rindex", new UTF8IndexThing(p, 1));
  in.DefineGlobal("utf8length", new UTF8StrLenThing(p));
  in.DefineGlobal("utf8errors", new UTF8ErrorsThing(p));
  in.DefineGlobal("utf8translate", new UTF8TranslateThing(p));
  in.DefineGlobal("utf8to1252", new UTF8To1252Thing(p));
  in.DefineGlobal("utf8from1252", new UTF8From1252Thing(p));
  in.DefineGlobal("utf8decompose", new UTF8DecomposeThing(p));
}
