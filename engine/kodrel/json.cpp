/*
 * Turns JSON text into script values with a recursive-descent reader, and script values into
 * indented JSON text with a recursive writer. JSONread sets up a Reader whose Value picks a
 * routine from the next character; arrays and objects call Value again for their elements, and
 * they all advance the same cursor. A failed value comes back as an empty hold, just as JSON null
 * does, so only the reported errors tell the two apart. In the other direction Write appends to
 * one string and tells its caller how much of the value was written, which lets a list take back
 * an element that produced nothing.
 */
#include "kodrel/json.h"

#include "kodrel/interp.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

const char kRanOff[] = "Ran off end of JSON file";
const char kTooDeep[] = "JSON nested too deeply";

// NUL is not blank, so loops over blanks stop at the end of the text without a check of their own.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Ignores case in s only, so word must be given in lower case. s need not end at n; the final test
// rejects a mere beginning, such as "tru" for "true".
bool SameWord(const char* s, size_t n, const char* word) {
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (word[i] == 0 || c != word[i]) return false;
  }
  return word[n] == 0;
}

class Reader {
 public:
  Reader(KdvInterp* interp, const char* start, int32_t line, JsonReadError* err)
      : interp_(interp), begin_(start), p_(start), line_(line), err_(err) {}

  KdvHold Value(int32_t depth);
  const char* Cursor() const { return p_; }

 private:
  void SkipBlanks() {
    while (IsBlank(*p_)) ++p_;
  }
  void Error(const char* at, const char* message);
  KdvHold String();
  // The text up to the closing quote with its escapes read into s; at the
  // end of the file, `unterminated` reported at `open` (kRanOff where null).
  bool Text(std::string& s, const char* open, const char* unterminated);
  KdvHold Number();
  KdvHold Word();
  // At the closing bracket (consumed): 1; at the end of the text: -1
  // (reported); else 0.
  int32_t AtClose(char close);
  // After an element: a comma is skipped, then as AtClose; a missing comma
  // is reported (-1).
  int32_t AfterElement(char close);
  KdvHold Array(int32_t depth);
  KdvHold Object(int32_t depth);
  void SkipNested();
  // Reads the four characters after "\u" at q; false when the text ends among them.
  static bool Hex4(const char* q, uint32_t& code);

  KdvInterp* interp_;
  const char* begin_;
  const char* p_;
  int32_t line_;
  JsonReadError* err_;
};

// Each call raises a run-time error, but only the first fills in the position. Row and column are
// found by rescanning from begin_, and columns count bytes. In "[1,", a line feed, then " 2 3]",
// the missing comma is reported at the 3: offset 7, row 2, column 4. The line_ passed on is the
// script's line, not a row of the JSON text.
void Reader::Error(const char* at, const char* message) {
  if (err_) {
    if (err_->count == 0) {
      err_->offset = static_cast<int32_t>(at - begin_);
      err_->row = 1;
      err_->column = 1;
      for (const char* q = begin_; q < at; ++q) {
        if (*q == '\n') {
          ++err_->row;
          err_->column = 1;
        } else {
          ++err_->column;
        }
      }
      err_->reason.Assign(message);
    }
    ++err_->count;
  }
  KdvRuntimeError(interp_, line_, message);
}

bool Reader::Hex4(const char* q, uint32_t& code) {
  // All four characters are checked before decoding because the caller then advances by four
  // whatever they hold; otherwise it could step past the NUL. "4G12" gives code 4 and is still
  // consumed whole.
  for (int i = 0; i < 4; ++i)
    if (q[i] == 0) return false;
  code = 0;  // the leading hex digits, as "%x" reads them
  for (int i = 0; i < 4; ++i) {
    int v = HexValue(q[i]);
    if (v < 0) break;
    code = code * 16u + static_cast<uint32_t>(v);
  }
  return true;
}

// After the opening quote.
bool Reader::Text(std::string& s, const char* open, const char* unterminated) {
  Str utf8;
  for (;;) {
    char c = *p_;
    if (c == 0) {
      if (unterminated)
        Error(open, unterminated);
      else
        Error(p_, kRanOff);
      return false;
    }
    ++p_;
    if (c == '"') break;
    if (c != '\\') {
      s += c;
      continue;
    }
    char e = *p_;
    if (e == 0) {
      Error(p_, kRanOff);
      return false;
    }
    ++p_;
    switch (e) {
      case '"': s += '"'; break;
      case '\\': s += '\\'; break;
      case 'b': s += '\b'; break;
      case 'f': s += '\f'; break;
      case 'n': s += '\n'; break;
      case 'r': s += '\r'; break;
      case 't': s += '\t'; break;
      case 'u': {
        uint32_t code;
        if (!Hex4(p_, code)) {
          while (*p_) ++p_;
          Error(p_, kRanOff);
          return false;
        }
        p_ += 4;
        if (code >= 0xD800 && code <= 0xDBFF && p_[0] == '\\' && p_[1] == 'u') {
          // A surrogate pair stands for one code point above 0xFFFF.
          uint32_t low;
          // If the second escape is no low surrogate, the cursor stays in front of it and the main
          // loop reads it as an escape of its own.
          if (Hex4(p_ + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            // The six characters stepped over are the backslash, the u and four digits.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            p_ += 6;
          }
        }
        // Code 0 is dropped as well, since callers take the result through c_str() and a NUL would
        // cut the text short there.
        if (code != 0) {  // a lone surrogate appends nothing
          utf8.Clear();
          AppendUtf8CodePoint(utf8, code);
          s += utf8.Text();
        }
        break;
      }
      default:
        s += '\\';
        s += e;
    }
  }
  return true;
}

KdvHold Reader::String() {
  std::string s;
  if (!Text(s, p_, nullptr)) return KdvHold();
  return NewStringThing(interp_, s.c_str(), line_);
}

// Digits are counted on both sides of the point together, so "1." and "-.5" pass while "-" alone
// fails. Errors point at the start of the number, but the cursor stays after what was consumed.
KdvHold Reader::Number() {
  const char* start = p_;
  int digits = 0;
  if (*p_ == '-') ++p_;
  for (; IsDigit(*p_); ++p_) ++digits;
  if (*p_ == '.') {
    ++p_;
    for (; IsDigit(*p_); ++p_) ++digits;
  }
  if (digits == 0) {
    Error(start, "JSON Number with no digits");
    return KdvHold();
  }
  if (*p_ == 'e' || *p_ == 'E') {
    ++p_;
    if (*p_ == '+' || *p_ == '-') ++p_;
    int expDigits = 0;
    for (; IsDigit(*p_); ++p_) ++expDigits;
    if (expDigits == 0) {
      Error(start, "JSON Number with no exponent digits");
      return KdvHold();
    }
  }
  double v = 0.0;
  auto r = std::from_chars(start, p_, v);
  if (r.ec != std::errc() || r.ptr != p_) {
    // Out of range (infinity or underflow) and forms from_chars leaves to strtod.
    std::string copy(start, p_);
    v = std::strtod(copy.c_str(), nullptr);
  }
  return NewDoubleThing(interp_, v, line_);
}

// Only letters belong to a word: "true1" yields true and leaves the cursor on the 1, which an
// enclosing array then reports as a missing comma.
KdvHold Reader::Word() {
  const char* start = p_;
  while (IsLetter(*p_)) ++p_;
  size_t n = static_cast<size_t>(p_ - start);
  if (SameWord(start, n, "true")) return NewBooleanThing(interp_, true, line_);
  if (SameWord(start, n, "false")) return NewBooleanThing(interp_, false, line_);
  if (SameWord(start, n, "null")) return KdvHold();
  Error(start, "Bad identifier in JSON");
  return KdvHold();
}

// Steps over an array or object nested too deeply: to past its closing bracket,
// or onto the end of the text.
void Reader::SkipNested() {
  // Entered with the cursor on the opening bracket, so the first turn raises open to 1. Bracket
  // kinds are not matched against each other, and quoted text is stepped over so that brackets
  // inside it do not count.
  int64_t open = 0;
  do {
    char c = *p_;
    if (c == 0) return;
    ++p_;
    if (c == '[' || c == '{') {
      ++open;
    } else if (c == ']' || c == '}') {
      --open;
    } else if (c == '"') {
      while (*p_ && *p_ != '"') {
        // Steps over the escaped character too, so an escaped quote does not end the text; the
        // test of p_[1] keeps the cursor from passing the NUL.
        if (*p_ == '\\' && p_[1]) ++p_;
        ++p_;
      }
      if (*p_) ++p_;
    }
  } while (open > 0);
}

int32_t Reader::AtClose(char close) {
  SkipBlanks();
  if (*p_ == close) {
    ++p_;
    return 1;
  }
  if (*p_ == 0) {
    Error(p_, kRanOff);
    return -1;
  }
  return 0;
}

int32_t Reader::AfterElement(char close) {
  SkipBlanks();
  bool comma = false;
  if (*p_ == ',') {
    comma = true;
    ++p_;
  }
  // The bracket is looked for after the comma too, so a trailing comma is accepted: "[1,]" has one
  // element.
  const int32_t at = AtClose(close);
  if (at != 0) return at;
  if (!comma) {
    Error(p_, "Missing comma in JSON file");
    return -1;
  }
  return 0;
}

KdvHold Reader::Array(int32_t depth) {
  ++p_;  // '['
  ListThing* l = NewListThing(interp_, line_);
  KdvHold list(l);
  for (;;) {
    const int32_t at = AtClose(']');
    if (at > 0) return list;
    if (at < 0) return KdvHold();
    // A bad element is stored as null and keeps its place, whereas a missing comma gives up the
    // whole list. In "[[1 2],3]" the inner list becomes null with the cursor on the 2, where the
    // outer list misses its comma as well: two errors, and the result is null.
    l->Append(nullptr, Value(depth).Get());
    const int32_t next = AfterElement(']');
    if (next > 0) return list;
    if (next < 0) return KdvHold();
  }
}

KdvHold Reader::Object(int32_t depth) {
  ++p_;  // '{'
  ListThing* l = NewListThing(interp_, line_);
  KdvHold list(l);
  Str name;
  for (;;) {
    const int32_t at = AtClose('}');
    if (at > 0) return list;
    if (at < 0) return KdvHold();
    if (*p_ != '"') {
      Error(p_, "Missing quoted field name in JSON file");
      return KdvHold();
    }
    // Keeps the position of the opening quote, where an unterminated name is reported.
    const char* open = p_++;
    std::string text;
    if (!Text(text, open, "Unterminated field name in JSON file")) return KdvHold();
    name.Assign(text.c_str());
    SkipBlanks();
    if (*p_ == 0) {
      Error(p_, kRanOff);
      return KdvHold();
    }
    if (*p_ != ':') {
      Error(p_, "Missing colon in JSON file");
      return KdvHold();
    }
    ++p_;
    SkipBlanks();
    // Caught here so that the end is reported once; Value would report it and return null, and
    // AfterElement would then report it again.
    if (*p_ == 0) {
      Error(p_, kRanOff);
      return KdvHold();
    }
    l->Append(name.Text(), Value(depth).Get());
    const int32_t next = AfterElement('}');
    if (next > 0) return list;
    if (next < 0) return KdvHold();
  }
}

KdvHold Reader::Value(int32_t depth) {
  SkipBlanks();
  char c = *p_;
  if (c == 0) {
    Error(p_, kRanOff);
    return KdvHold();
  }
  if (c == '"') {
    ++p_;
    return String();
  }
  if (c == '-' || IsDigit(c)) return Number();
  if (IsLetter(c)) return Word();
  if (c == '[' || c == '{') {
    // The outermost value has depth 0, so 256 nested levels are read and the 257th is skipped and
    // becomes null. Skipping it whole lets the enclosing list go on after its bracket.
    if (depth >= kJsonMaxDepth) {
      Error(p_, kTooDeep);
      SkipNested();
      return KdvHold();
    }
    return c == '[' ? Array(depth + 1) : Object(depth + 1);
  }
  Error(p_, "Bad character in JSON file");
  // Moves past the bad character so that the enclosing list can go on: "[1,@,3]" finds its comma
  // next and keeps three elements, the middle one null.
  ++p_;
  return KdvHold();
}

// ---- writing ----

enum class Wrote { kWhole, kPartly, kNothing };

const char kUnknownType[] = "Unknown object type in JSONwrite, must be List, String, Double, or null";

void WriteString(const Str& s, std::string& out) {
  out += '"';
  for (const unsigned char* q = reinterpret_cast<const unsigned char*>(s.Text()); *q; ++q) {
    unsigned char c = *q;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Depth sets both the indentation and the nesting limit. On kNothing this call has appended
// nothing that stays; on kPartly the text is well formed but lacks some element further down.
Wrote Write(KdvRef* v, std::string& out, int32_t depth, int32_t line) {
  if (!v) {
    out += "null";
    return Wrote::kWhole;
  }
  const std::string type = v->TypeName();
  if (type == "Double") {
    double d = v->ToDouble();
    Str num;
    // Whole numbers are printed without an exponent: a million gives 1000000, where to_chars would
    // choose 1e+06.
    if (d == std::rint(d) || std::isnan(d)) {
      num.Format(std::isnan(d) ? "%.8g" : "%.0f", d);
      out += num.Text();
    } else {
      // The shortest text that reads back to the same double.
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, d);
      // to_chars writes no terminating NUL, so the text is taken up to r.ptr.
      out.append(buf, r.ptr);
    }
    return Wrote::kWhole;
  }
  if (type == "Boolean") {
    out += v->ToDouble() != 0.0 ? "true" : "false";
    return Wrote::kWhole;
  }
  if (type == "String") {
    Str s;
    v->GetText(s);
    WriteString(s, out);
    return Wrote::kWhole;
  }
  if (type != "List") {
    KdvRuntimeError(v->Interp(), line, kUnknownType);
    return Wrote::kNothing;
  }
  auto* list = dynamic_cast<ListThing*>(v);
  const int32_t n = list ? list->Count() : 0;
  // Tested before the depth limit, so an empty list is written at any depth. It has no names to
  // show, so an object read from "{}" is written as "[]".
  if (n == 0) {
    out += "[]";
    return Wrote::kWhole;
  }
  if (depth >= kJsonMaxDepth) {
    KdvRuntimeError(v->Interp(), line, kTooDeep);
    return Wrote::kNothing;
  }
  bool named = false;
  // One named element makes the whole list an object. Elements with a null or empty name are then
  // named by their position: "a" followed by an unnamed one gives "a" and "element2".
  for (int32_t i = 0; i < n && !named; ++i) named = list->Key(i) != nullptr;

  Wrote result = Wrote::kWhole;
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Taken before the separator and name are added, so cutting back to it removes them along with
    // the element.
    const size_t mark = out.size();
    // Depends on kept, not i: if the first element is left out, the next one must still write the
    // opening bracket.
    out += kept == 0 ? (named ? "{\n" : "[\n") : ",\n";
    out.append(static_cast<size_t>(2 * depth + 2), ' ');
    if (named) {
      // Names are escaped as texts are, so any name reads back as it was.
      const char* name = list->Key(i);
      WriteString(Str::FromCStr(name && *name ? name : ("element" + std::to_string(i + 1)).c_str()), out);
      out += ": ";
    }
    Wrote w = Write(list->GetChild(i), out, depth + 1, line);
    if (w != Wrote::kWhole) result = Wrote::kPartly;
    if (w == Wrote::kNothing) {
      out.resize(mark);  // the element is left out
      continue;
    }
    ++kept;
  }
  // Every element was cut back, opening bracket included, so the empty pair is written here. The
  // result stays kPartly, and an enclosing list therefore keeps this one.
  if (kept == 0) {
    out += named ? "{}" : "[]";
  } else {
    out += '\n';
    out.append(static_cast<size_t>(2 * depth), ' ');
    out += named ? '}' : ']';
  }
  return result;
}

}  // namespace

KdvHold JSONread(KdvInterp* interp, const char** cursor, int32_t line, JsonReadError* error) {
  // Cleared first because Reader::Error records a position only while the count is 0; a reused
  // record would otherwise keep its old one.
  if (error) *error = JsonReadError();
  Reader r(interp, *cursor, line, error);
  KdvHold v = r.Value(0);
  *cursor = r.Cursor();
  return v;
}

int JSONwrite(KdvRef* value, Str& text, int32_t depth, int32_t line) {
  std::string out;
  Wrote w = Write(value, out, depth, line);
  text.Append(out.c_str());
  // -1 does not mean that text is unchanged: a partly written list has been appended by then.
  return w == Wrote::kWhole ? 1 : -1;
}

int JSONwrite(const KdvHold& value, Str& text, int32_t depth, int32_t line) {
  return JSONwrite(value.Get(), text, depth, line);
}
