/*
 * Turns script values into YAML text and YAML text back into values. Writing is recursive:
 * YAMLwrite walks lists through Element, and strings are quoted unless PlainText accepts them.
 * Reading runs over a copy of the text with uniform line breaks and keeps a stack of open frames
 * above a bottom sequence that collects the documents. A line first closes the frames indented
 * deeper than its column, then Items fills the top frame or pushes new ones, and Merge hands a
 * finished frame's value to its parent. The first error stops the reading, and Read reports it.
 */
#include "kodrel/yaml.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "kodrel/interp.h"

namespace {

bool SameNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Texts that a reader (this one, or a YAML 1.1 reader) takes for something
// other than a string when written plain.
bool LooksTyped(const char* t) {
  // ScalarFromText converts the first three; the others are plain strings to this reader but typed
  // values to others.
  static const char* const kWords[] = {"true", "false", "null", "yes", "no", "on", "off", "~"};
  for (const char* w : kWords)
    if (SameNoCase(t, w)) return true;
  // Numbers in every form (0x10, 1_000, .5, timestamps and sexagesimals
  // begin the same way): a leading digit, sign or point.
  const unsigned char c = static_cast<unsigned char>(t[0]);
  // So "12 apples" and "-x" are quoted too, although ScalarFromText would keep them as strings.
  return std::isdigit(c) || c == '+' || c == '-' || c == '.';
}

// Written without quotes: reads back as the same string here and in peers.
bool PlainText(const char* t) {
  const size_t n = std::strlen(t);
  // A leading comma is a flow indicator to other readers.
  if (n == 0 || t[0] == ' ' || t[0] == ',' || t[n - 1] == ' ') return false;
  // "a - b" is quoted for its "- ", though its characters alone would pass the loop below; "a-b"
  // may stay plain.
  if (std::strstr(t, "- ") || std::strstr(t, ": ")) return false;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // The test against 0x80 keeps UTF-8 bytes out whatever the C locale counts as a letter, so
    // text outside ASCII is quoted.
    if (!(std::isalnum(c) && c < 0x80) && c != ' ' && c != '+' && c != ',' && c != '-' && c != '.' && c != '_')
      return false;
  }
  return !IsNumberText(t) && !LooksTyped(t);
}

// Writes t between double quotes with escapes that DoubleQuoted reads. Bytes from 0x80 up pass
// unchanged, so UTF-8 sequences stay whole.
void Quoted(const char* t, Str& out) {
  out.Append("\"");
  char esc[8];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(t); *p; ++p) {
    switch (*p) {
      case '"': out.Append("\\\""); break;
      case '\\': out.Append("\\\\"); break;
      case '\n': out.Append("\\n"); break;
      case '\r': out.Append("\\r"); break;
      case '\t': out.Append("\\t"); break;
      default:
        if (*p < 0x20 || *p == 0x7F) {
          // Exactly two digits, because the reader takes two after \x: byte 0x1B becomes \x1B, and
          // a digit that follows in the text is not drawn in.
          std::snprintf(esc, sizeof esc, "\\x%02X", *p);
          out.Append(esc);
        } else {
          const char one[2] = {static_cast<char>(*p), 0};
          out.Append(one);
        }
    }
  }
  out.Append("\"");
}

void Scalar(const char* t, Str& out) {
  if (PlainText(t))
    out.Append(t);
  else
    Quoted(t, out);
}

void Indent(Str& out, int32_t depth) {
  for (int32_t i = 0; i < depth; ++i) out.Append("  ");
}

// The casts to ListThing in the writer rely on this test of the type name; null is no list.
bool IsList(KdvRef* v) { return v && std::strcmp(v->TypeName(), "List") == 0; }

// An element after "- " or "key: ": lists with elements on the next lines,
// anything else (an empty list "[]" included) on this one.
void Element(KdvRef* e, Str& out, int32_t depth, int32_t line) {
  // A list with elements needs lines of its own, since YAMLwrite indents its first element as
  // well; "[]" fits behind the dash or key.
  if (IsList(e) && e->Count() > 0) {
    out.Append("\n");
    YAMLwrite(e, out, depth + 1, line);
  } else {
    YAMLwrite(e, out, depth + 1, line);
  }
}

}  // namespace

// Moves one pointer over the parts of a number; the text passes only if the pointer ends on the
// terminating zero. "5.", ".5" and "-1e3" pass; ".", "1e" and "1 " do not.
int32_t IsNumberText(const char* t) {
  const char* p = t;
  if (*p == '+' || *p == '-') ++p;
  int32_t digits = 0;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    int32_t e = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p, ++e;
    if (e == 0) return 0;
  }
  return *p == 0 ? 1 : 0;
}

// Null is a regular result here, not a failure: callers store it as the element. Empty text is no
// number and becomes an empty string.
KdvRef* ScalarFromText(KdvInterp* in, const char* t, int32_t line) {
  if (SameNoCase(t, "true")) return NewBooleanThing(in, true, line);
  if (SameNoCase(t, "false")) return NewBooleanThing(in, false, line);
  if (SameNoCase(t, "null")) return nullptr;
  if (IsNumberText(t)) return NewDoubleThing(in, std::atof(t), line);
  return NewStringThing(in, t, line);
}

// Chooses the form by type name and goes through Element for the parts of a list. depth matters to
// lists only; a scalar is written where out stands. No line break follows the last element, so the
// caller adds what comes next.
int32_t YAMLwrite(KdvRef* v, Str& out, int32_t depth, int32_t line) {
  if (!v) {
    out.Append("null");
    return 1;
  }
  const char* type = v->TypeName();
  char num[64];
  if (std::strcmp(type, "Double") == 0) {
    const double d = v->ToDouble();
    // Whole values lose the point, 3.0 becoming "3"; others keep at most ten significant digits,
    // so a third is written 0.3333333333.
    std::snprintf(num, sizeof num, d == std::round(d) ? "%.0f" : "%.10g", d);
    out.Append(num);
  } else if (std::strcmp(type, "Boolean") == 0) {
    out.Append(v->ToDouble() != 0 ? "true" : "false");
  } else if (std::strcmp(type, "String") == 0) {
    Str t;
    v->GetText(t);
    Scalar(t.Text(), out);
  } else if (IsList(v)) {
    auto* l = static_cast<ListThing*>(v);
    const int32_t n = l->Count();
    // A single key makes the whole list a mapping. Elements without a key are then named by
    // position, counted from 1: the one at i = 2 becomes "index3".
    const bool keyed = l->KeyedCount() > 0;
    if (n == 0) out.Append("[]");
    for (int32_t i = 0; i < n; ++i) {
      if (i) out.Append("\n");
      Indent(out, depth);
      if (keyed) {
        const char* k = l->Key(i);
        if (k && *k) {
          // Keys follow the same quoting rule as strings, so a key containing ": " cannot end
          // early at its own colon.
          Scalar(k, out);
        } else {
          std::snprintf(num, sizeof num, "index%d", i + 1);
          out.Append(num);
        }
        out.Append(": ");
      } else {
        out.Append("- ");
      }
      KdvRef* e = l->GetChild(i);
      Element(e, out, depth, line);
    }
  } else {
    KdvRuntimeError(v->Interp(), line, "Unknown object type in YAMLwrite, must be List, String, Double, or null");
  }
  return 1;
}

int32_t YamlFromValue(KdvRef* v, int32_t line, Str& out) {
  out.Clear();
  // An empty list has no keys either, so it leaves out empty. IsList comes first because it also
  // turns null away before the cast.
  if (IsList(v) && static_cast<ListThing*>(v)->KeyedCount() == 0) {
    for (int32_t i = 0; i < v->Count(); ++i) {
      YAMLwrite(v->GetChild(i), out, 0, line);
      out.Append("\n---\n");
    }
  } else {
    YAMLwrite(v, out, 0, line);
  }
  return 1;
}

// ---- reading

namespace {

// F_EMPTY waits for its first content and then turns into another kind. F_PLAIN gathers text over
// several lines, F_SEQ and F_MAP gather elements, and F_DONE takes nothing more.
enum : int32_t { F_EMPTY = 0, F_PLAIN = 1, F_SEQ = 2, F_MAP = 3, F_DONE = 4 };

struct Frame {
  int32_t kind = F_EMPTY;
  // A line starting left of this column closes the frame; one starting at this column leaves it
  // open.
  int32_t indent = 0;
  KdvHold list;   // sequence or mapping
  KdvHold value;  // finished value
  // In a mapping, the key whose value is being read in the frame above; Merge uses it and clears
  // it.
  std::string key;
  // Plain text so far. It gets its type only when the frame closes, since later lines may extend
  // it.
  std::string text;
  bool hasText = false;
};

// Good for one Read per object: the position, line count, stack and error text are not reset.
class YamlReader {
 public:
  // Turns "\r", "\r\n" and "\n\r" into a single "\n", so the other methods test for one kind of
  // line end.
  YamlReader(KdvInterp* in, const char* text, int32_t line) : in_(in), line_(line) {
    for (const char* p = text; *p; ++p) {
      if (*p == '\r') {
        t_ += '\n';
        if (p[1] == '\n') ++p;
      } else if (*p == '\n') {
        t_ += '\n';
        if (p[1] == '\r') ++p;
      } else {
        t_ += *p;
      }
    }
  }

  KdvRef* Read() {
    // The bottom sequence stays open to the end, as no column lies left of -1. The empty frame
    // pushed above it is the first document, so an empty text gives one null document.
    Push(F_SEQ, -1);
    stack_.back().list = KdvHold(NewListThing(in_, line_));
    Push(F_EMPTY, 0);
    // Lines leaves the last document's frames open; the loop after it closes them from the
    // innermost outwards.
    bool ok = Lines();
    while (ok && stack_.size() > 1) ok = Merge();
    if (!ok) {
      char msg[320];
      std::snprintf(msg, sizeof msg, "at YAML line %d: %s", lines_, error_.c_str());
      KdvRuntimeError(in_, line_, msg);
      return nullptr;
    }
    ListThing* docs = NewListThing(in_, line_);
    KdvHold keep(docs);
    KdvRef* all = stack_[0].list.Get();
    for (int32_t i = 0; i < all->Count(); ++i) docs->Append(nullptr, all->GetChild(i));
    return keep.Detach();
  }

 private:
  bool Fail(const char* message) {
    // Keeps the first message, so a later failure cannot replace it. The false result lets callers
    // fail in one return statement.
    if (error_.empty()) error_ = message;
    return false;
  }
  bool End() const { return p_ >= t_.size(); }
  // Gives 0 past the end, so callers can look ahead without a test. A zero byte cannot occur
  // within t_, because the constructor stops at the first one.
  char At(size_t k = 0) const { return p_ + k < t_.size() ? t_[p_ + k] : 0; }
  // May reallocate stack_, so pointers and references to frames are stale afterwards.
  void Push(int32_t kind, int32_t indent) {
    stack_.emplace_back();
    stack_.back().kind = kind;
    stack_.back().indent = indent;
  }
  void SkipBlanks() {
    while (!End() && (At() == ' ' || At() == '\t')) ++p_;
  }
  void SkipSpace() {
    while (!End() && (At() == ' ' || At() == '\t' || At() == '\n')) {
      if (At() == '\n') ++lines_;
      ++p_;
    }
  }

  // Closes the top frame into the one below it.
  bool Merge() {
    if (stack_.size() < 2) return Fail("YAML Parsing error, not two to merge.");
    // Moved out before pop_back destroys it; parent is taken only afterwards, from the new top.
    Frame top = std::move(stack_.back());
    stack_.pop_back();
    Frame& parent = stack_.back();
    KdvHold value;
    switch (top.kind) {
      case F_EMPTY:
        if (parent.kind == F_PLAIN) return true;
        // The value stays null, as for an empty document or a last key with nothing behind it.
        break;
      case F_PLAIN:
        if (parent.kind == F_PLAIN) {
          parent.text += top.text;
          return true;
        }
        // Only now is the text complete: "1" continued by a line "2" closes as the string "1 2",
        // not as a number.
        value = KdvHold(ScalarFromText(in_, top.text.c_str(), line_));
        break;
      case F_SEQ:
      case F_MAP: value = top.list; break;
      case F_DONE: value = top.value; break;
      default: return Fail("YAML Parsing error, unknown kind.");
    }
    if (parent.kind == F_SEQ) {
      ListAppend(parent.list, nullptr, value);
    } else if (parent.kind == F_MAP) {
      ListAppend(parent.list, parent.key.c_str(), value);
      parent.key.clear();
    } else {
      return Fail("YAML Parsing error, bad parent.");
    }
    return true;
  }
  bool CloseAbove(int32_t column) {
    // Strictly greater, so a frame at the column itself stays open for the next element. With "a:
    // 1" and then "b: 2", the value 1 has indent 1 and closes at column 0, while the mapping at 0
    // stays.
    while (stack_.size() > 1 && stack_.back().indent > column)
      if (!Merge()) return false;
    return true;
  }

  // Reads exactly n characters, so text behind the escape is untouched; eight digits just fill the
  // 32 bits of out.
  bool HexDigits(int32_t n, uint32_t& out) {
    out = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (End()) return Fail("Ran off end of YAML file");
      const char c = t_[p_++];
      const int32_t d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                    : -1;
      if (d >= 0) out = out * 16 + static_cast<uint32_t>(d);
    }
    return true;
  }
  // After the opening quote.
  bool DoubleQuoted(std::string& s) {
    for (;;) {
      if (End()) return Fail("Ran off end of YAML file");
      const char c = t_[p_++];
      if (c == '"') return true;
      // A line break inside quotes adds nothing to the value but still counts for the error
      // message.
      if (c == '\n') {
        ++lines_;
        continue;
      }
      if (c != '\\') {
        s += c;
        continue;
      }
      if (End()) return Fail("Ran off end of YAML file");
      const char e = t_[p_++];
      uint32_t code = 0;
      Str u;
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u':
        case 'U':
          // Four digits after u, eight after U; either way a code point, appended as UTF-8.
          if (!HexDigits(e == 'u' ? 4 : 8, code)) return false;
          AppendUtf8CodePoint(u, code);
          s += u.Text();
          break;
        case 'x':
          if (!HexDigits(2, code)) return false;
          s += static_cast<char>(code);
          break;
        default:
          // An unknown escape keeps its backslash: \q stays two characters.
          s += '\\';
          s += e;
      }
    }
  }
  bool SingleQuoted(std::string& s) {
    for (;;) {
      if (End()) return Fail("Ran off end of YAML file");
      const char c = t_[p_++];
      if (c == '\'') {
        // Two quotes in a row stand for one, so 'it''s' gives it's; a single one ends the string.
        if (At() == '\'') {
          s += '\'';
          ++p_;
          continue;
        }
        return true;
      }
      if (c == '\n') {
        ++lines_;
        continue;
      }
      s += c;
    }
  }
  // Expects p_ on the opening quote, which decides between the two sets of rules.
  bool QuotedAt(std::string& s) {
    const char q = t_[p_++];
    return q == '"' ? DoubleQuoted(s) : SingleQuoted(s);
  }

  // After "[" or "{".
  bool Inline(bool map, int32_t depth, KdvHold& out) {
    // Inline and InlineValue call each other once per open bracket, so this limit bounds the
    // native stack. Items starts at depth 1: 256 nested brackets are read, the 257th fails.
    if (depth > kYamlMaxDepth) return Fail("Inline lists and maps nest too deeply in YAML file");
    out = KdvHold(NewListThing(in_, line_));
    const char close = map ? '}' : ']';
    for (;;) {
      SkipSpace();
      if (End()) return Fail("Ran off end of YAML file");
      // Tested before an element is read, so "[]" is empty and a comma before the bracket adds
      // nothing: "[1, ]" has one element.
      if (At() == close) {
        ++p_;
        return true;
      }
      std::string key;
      if (map) {
        // A quoted key may contain a colon. A plain one ends at the first colon, which needs no
        // space behind it here, unlike in block mappings.
        if (At() == '"' || At() == '\'') {
          if (!QuotedAt(key)) return false;
          SkipBlanks();
          if (At() != ':') return Fail("Missing colon in YAML file");
          ++p_;
        } else {
          while (!End() && At() != ':') key += t_[p_++];
          if (End()) return Fail("Unterminated field name in YAML file");
          ++p_;
          while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        }
        SkipBlanks();
      }
      KdvHold v;
      if (!InlineValue(depth, v)) return false;
      ListAppend(out, map ? key.c_str() : nullptr, v);
      SkipSpace();
      if (At() == ',') {
        ++p_;
        continue;
      }
      if (At() == close) {
        ++p_;
        return true;
      }
      if (End()) return Fail("Ran off end of YAML file");
      return Fail(map ? "Missing comma in YAML file" : "Missing comma in inline [] list in YAML file");
    }
  }
  bool InlineValue(int32_t depth, KdvHold& v) {
    SkipSpace();
    if (End()) return Fail("Ran off end of YAML file");
    const char c = At();
    // Quoted text stays a string whatever it looks like; only plain text goes through
    // ScalarFromText.
    if (c == '"' || c == '\'') {
      std::string s;
      if (!QuotedAt(s)) return false;
      v = KdvHold(NewStringThing(in_, s.c_str(), line_));
      return true;
    }
    if (c == '[' || c == '{') {
      ++p_;
      return Inline(c == '{', depth + 1, v);
    }
    // Ends at a comma, a line break or either closing bracket, so plain text here cannot contain
    // them. "[a b , 2]" gives the string "a b" and the number 2.
    std::string s;
    while (!End() && At() != ',' && At() != '\n' && At() != ']' && At() != '}') s += t_[p_++];
    if (End()) return Fail("Ran off end of YAML file");
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    v = KdvHold(ScalarFromText(in_, s.c_str(), line_));
    return true;
  }

  // A key at column col: the mapping it belongs to, and a frame for its value.
  bool Key(const std::string& key, int32_t col) {
    // A list may stand at the column of its key, where CloseAbove leaves it open. With "a:", "- 1"
    // and "b: 2" all at column 0, the list must be merged into the mapping here before b can be
    // added.
    if (stack_.size() >= 3 && stack_.back().kind == F_SEQ && stack_[stack_.size() - 2].kind == F_MAP)
      if (!Merge()) return false;
    Frame& f = stack_.back();
    if (f.kind == F_EMPTY) {
      f.kind = F_MAP;
      f.indent = col;
      f.list = KdvHold(NewListThing(in_, line_));
    }
    if (f.kind != F_MAP) return Fail("Unexpected array data in YAML");
    // Set before Push, after which f may dangle.
    f.key = key;
    Push(F_EMPTY, col);
    return true;
  }
  bool LineEnds() const { return End() || At() == '\n'; }
  // The top frame becomes a finished value, which must end the line.
  bool Finish(const KdvHold& v, bool first, const char* extra) {
    Frame& f = stack_.back();
    f.kind = F_DONE;
    f.value = v;
    // A value behind a key or dash is indented one deeper than its frame, so a next line at the
    // key's column closes it. A value that begins its own line keeps the frame's column.
    if (!first) ++f.indent;
    return LineEnds() ? true : Fail(extra);
  }

  bool Lines() {
    while (!End()) {
      if (At() == '\n') {
        ++p_, ++lines_;
        continue;
      }
      // Counts only at the start of a line and together with its line break. The document's frames
      // are then merged down to the bottom sequence.
      if (t_.compare(p_, 4, "---\n") == 0) {
        p_ += 4, ++lines_;
        while (stack_.size() > 1)
          if (!Merge()) return false;
        // A separator at the very end opens no further document: "1\n---\n" holds one, in the form
        // YamlFromValue writes.
        if (End()) return true;
        Push(F_EMPTY, 0);
        continue;
      }
      const size_t start = p_;
      SkipBlanks();
      // Must come before Items, so that the frame this line belongs to is on top.
      if (!CloseAbove(static_cast<int32_t>(p_ - start))) return false;
      if (!Items(start)) return false;
      if (!End() && At() == '\n') ++p_, ++lines_;
    }
    return true;
  }

  // Takes a line piece by piece; a dash or key opens a frame and the loop goes on behind it. In "-
  // a: 1" the dash is at column 0, the key at 2 and the value at 5, so a next line "  b: 2" finds
  // the mapping still open at column 2.
  bool Items(size_t start) {
    bool first = true;
    for (;;) {
      const int32_t col = static_cast<int32_t>(p_ - start);
      if (!first && !CloseAbove(col)) return false;
      if (End()) return true;
      Frame* f = &stack_.back();
      const char c = At();
      // A dash without a space behind it is text, so "-5" can become a number.
      if (c == '-' && At(1) == ' ') {
        if (f->kind == F_EMPTY) {
          f->kind = F_SEQ;
          f->indent = col;
          f->list = KdvHold(NewListThing(in_, line_));
        }
        if (f->kind != F_SEQ) return Fail("Unexpected list data in YAML");
        ++p_;
        SkipBlanks();
        // One column right of the dash, so the next dash at col closes this item but not the
        // sequence.
        Push(F_EMPTY, col + 1);
        first = false;
        continue;
      }
      if (c == '"' || c == '\'') {
        std::string s;
        if (!QuotedAt(s)) return false;
        SkipBlanks();
        // Only what follows the closing quote tells a key from a value.
        if (At() == ':') {
          ++p_;
          if (!LineEnds() && At() != ' ') return Fail("Need space after colon in YAML");
          SkipBlanks();
          if (!Key(s, col)) return false;
          if (LineEnds()) return true;
          first = false;
          continue;
        }
        if (stack_.back().kind != F_EMPTY)
          return Fail(c == '"' ? "Unexpected double-quoted data in YAML" : "Unexpected single-quoted data in YAML");
        return Finish(KdvHold(NewStringThing(in_, s.c_str(), line_)), first, "Extra stuff after string in YAML");
      }
      if (c == '[' || c == '{') {
        if (f->kind != F_EMPTY) return Fail(c == '[' ? "Unexpected inline list in YAML" : "Unexpected inline array in YAML");
        ++p_;
        KdvHold v;
        if (!Inline(c == '{', 1, v)) return false;
        return Finish(v, first, "Extra stuff after inline in YAML");
      }
      // plain text, up to the line's end or a ": "
      std::string s;
      bool key = false;
      while (!End() && At() != '\n') {
        // A colon makes a key only before a space, a line break or the end, so "12:30" stays text.
        if (At() == ':' && (At(1) == ' ' || At(1) == '\n' || p_ + 1 >= t_.size())) {
          key = true;
          ++p_;
          break;
        }
        s += t_[p_++];
      }
      if (key) {
        SkipBlanks();
        if (!Key(s, col)) return false;
        if (LineEnds()) return true;
        first = false;
        continue;
      }
      f = &stack_.back();
      if (f->kind == F_EMPTY) {
        f->kind = F_PLAIN;
        // Same step as in Finish. Deeper lines can still continue the text: "a: foo" with an
        // indented "bar" below gives "foo bar".
        if (!first) ++f->indent;
      } else if (f->kind == F_PLAIN) {
        if (f->hasText) f->text += ' ';
      } else {
        return Fail("Unexpected data in YAML");
      }
      f->text += s;
      f->hasText = true;
      // Plain text must end with a line break, so "5" alone fails; quoted and inline values may
      // end with the text.
      if (End()) return Fail("Unexpected missing eol in YAML");
      return true;
    }
  }

  KdvInterp* in_;
  int32_t line_;
  std::string t_;
  size_t p_ = 0;
  int32_t lines_ = 0;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

KdvRef* YamlToValue(KdvInterp* in, const char* text, int32_t line) {
  // A null text reads like an empty one and gives a list with one null element.
  YamlReader r(in, text ? text : "", line);
  return r.Read();
}
