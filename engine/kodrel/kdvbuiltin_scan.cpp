// Formatted reading: scanf from the current input through the C library, with
// every conversion rebuilt before it gets there, and sscanf's own scanner.
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

#include "kodrel/builtin.h"
#include "kodrel/kdvnodes.h"

namespace {

// Both scanners read their format into a local array of this size, so at most 1023 bytes of it are
// used and the last byte stays free for the terminator.
constexpr int32_t kFormatBytes = 1024;
// Bounds one text read by %s or a set. The width passed to fscanf is capped at 4095, one less than
// the buffer, because fscanf writes a terminator after the characters it counts.
constexpr int32_t kScanString = 4096;
constexpr int32_t kSscanfWidth = 4000;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The argument expression's value as text into buffer; empty without one.
void ExprText(KdvRef* expr, char* buffer, int32_t size) {
  // Cleared first, so a missing expression or one that evaluates to nothing leaves an empty text
  // and not stale bytes.
  buffer[0] = 0;
  if (!expr) return;
  KdvHold v(expr->Eval());
  if (v) v->TextInto(buffer, size);
}

void ExprText(KdvRef* expr, Str& out) {
  out.Clear();
  if (!expr) return;
  KdvHold v(expr->Eval());
  if (v) v->GetText(out);
}

// Stores into a plain variable expression; false (after the error) otherwise.
bool Store(KdvInterp* in, KdvRef* target, KdvRef* value, int32_t line) {
  // The value arrives as a fresh object that nobody owns yet. Holding it here frees it on the
  // error path and keeps it alive through Assign on the other.
  KdvHold keep(value);
  if (!target || std::strcmp(target->TypeName(), "Eval") != 0 || target->ChildCount() != 1 || !target->GetChild(0)) {
    in->RunTimeError("Scanf with non-writeable", line);
    return false;
  }
  target->GetChild(0)->Assign(value);
  return true;
}

}  // namespace

// Answers the number of values stored, 0 when there is no input, and null when there is no format
// argument. The format is walked by hand and each conversion goes to fscanf alone, so values
// stored before a mismatch stay stored.
KdvRef* ScanfThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() < 1 || !args[0]) return nullptr;
  char fmt[kFormatBytes];
  ExprText(args[0], fmt, sizeof fmt);
  FILE* f = interp->input;
  int32_t count = 0, index = 1;
  if (!f) return NewDoubleThing(interp, 0, line);
  const size_t n = std::strlen(fmt);
  for (size_t i = 0; i < n;) {
    const char c = fmt[i];
    // A blank in the format matches any run of blanks in the input, even an empty one. The first
    // other character is pushed back for the next step.
    if (IsBlank(static_cast<unsigned char>(c))) {
      int ch;
      while ((ch = std::fgetc(f)) != EOF && IsBlank(ch)) {
      }
      if (ch != EOF) std::ungetc(ch, f);
      ++i;
      continue;
    }
    // A literal must match one input character exactly. "%%" takes this path too: it compares one
    // '%' and then steps over two format bytes.
    if (c != '%' || (i + 1 < n && fmt[i + 1] == '%')) {
      const int ch = std::fgetc(f);
      if (ch != static_cast<unsigned char>(c)) {
        if (ch != EOF) std::ungetc(ch, f);
        break;
      }
      i += c == '%' ? 2 : 1;
      continue;
    }
    // The conversion: flags, width, the conversion; a "[" set runs to its "]".
    bool suppress = false;
    int64_t width = -1;
    std::string set;
    char conv = 0;
    size_t j = i + 1;
    for (; j < n; ++j) {
      const char d = fmt[j];
      if (d == '*') {
        suppress = true;
      } else if (d >= '0' && d <= '9') {
        if (width < 0) width = 0;
        // Digits stop being added once the width reaches 100000, so it can't pass 999999 and the
        // arithmetic can't overflow however long the digit run is.
        if (width < 100000) width = width * 10 + (d - '0');
      } else if (d == '[') {
        size_t k = j + 1;
        if (k < n && fmt[k] == '^') ++k;
        // A ']' directly after "[" or "[^" belongs to the set and doesn't close it, so "[]x]" runs
        // to its second ']'.
        if (k < n && fmt[k] == ']') ++k;
        while (k < n && fmt[k] != ']') ++k;
        if (k >= n) break;
        set.assign(fmt + j, k - j + 1);
        conv = ']';
        j = k;
        break;
      } else if (std::strchr("]cdfgsx", d)) {
        conv = d;
        break;
      }
      // "l", "h" and other letters: dropped.
    }
    if (!conv) break;  // the format ends inside a conversion
    i = j + 1;
    KdvRef* target = index < args.Count() ? args[index] : nullptr;
    // Without an argument to store into, the conversion is skipped and reads no input; a
    // suppressed one goes on, since it needs no target.
    if (!suppress && !target) {
      ++index;
      continue;
    }
    std::string one = "%";
    KdvHold value;
    int got = 0;
    if (conv == 's' || conv == ']') {
      const int64_t w = width > 0 && width < kScanString - 1 ? width : kScanString - 1;
      one += std::to_string(w) + (conv == 's' ? std::string("s") : set);
      char buf[kScanString];
      buf[0] = 0;
      got = std::fscanf(f, one.c_str(), buf);
      if (got == 1) value = KdvHold(NewStringThing(interp, buf, line));
    } else if (conv == 'c') {
      // Reads one byte without skipping blanks and stores its code: input "A" gives the number 65.
      const int ch = std::fgetc(f);
      got = ch == EOF ? 0 : 1;
      if (got) value = KdvHold(NewDoubleThing(interp, ch, line));
    } else if (conv == 'd' || conv == 'x') {
      if (width > 0) one += std::to_string(width);
      one += conv;
      unsigned int u = 0;
      // Both forms fill the same 32 bits and are then read as signed, so the hex input ffffffff is
      // stored as -1.
      got = conv == 'd' ? std::fscanf(f, one.c_str(), reinterpret_cast<int*>(&u)) : std::fscanf(f, one.c_str(), &u);
      if (got == 1) value = KdvHold(NewDoubleThing(interp, static_cast<int32_t>(u), line));
    } else {
      if (width > 0) one += std::to_string(width);
      // The "l" dropped while parsing is put back here, because fscanf writes a float without it
      // and the target is a double.
      one += "l";
      one += conv;
      double d = 0;
      got = std::fscanf(f, one.c_str(), &d);
      if (got == 1) value = KdvHold(NewDoubleThing(interp, d, line));
    }
    if (got != 1) break;
    // A suppressed value has consumed its input but neither counts nor uses up an argument.
    if (suppress) continue;
    if (!Store(interp, target, value.Get(), line)) break;
    ++count;
    ++index;
  }
  return NewDoubleThing(interp, count, line);
}

// Walks the format with i and a copy of the source text with p. Targets start at the third
// argument, and the answer is the number of values stored, or null with fewer than two arguments.
KdvRef* SScanfThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() < 2) return nullptr;
  Str source;
  ExprText(args[0], source);
  char fmt[kFormatBytes];
  ExprText(args[1], fmt, sizeof fmt);
  const std::string s(source.Text());
  const size_t n = std::strlen(fmt), sn = s.size();
  size_t p = 0;
  int32_t count = 0, index = 2;
  auto skipBlanks = [&] {
    while (p < sn && IsBlank(static_cast<unsigned char>(s[p]))) ++p;
  };
  for (size_t i = 0; i < n;) {
    const char c = fmt[i];
    if (IsBlank(static_cast<unsigned char>(c))) {
      skipBlanks();
      ++i;
      continue;
    }
    if (c != '%') {
      if (p >= sn || s[p] != c) break;
      ++p;
      ++i;
      continue;
    }
    if (i + 1 < n && fmt[i + 1] == '%') {
      if (p >= sn || s[p] != '%') break;
      ++p;
      i += 2;
      continue;
    }
    size_t j = i + 1;
    int64_t width = 0;
    bool suppress = false;
    while (j < n) {
      const char d = fmt[j];
      if (d >= '0' && d <= '9') {
        // Growth stops above 4000, so the largest result is 40009. Such a width is then replaced
        // by the 4000 limit below.
        if (width <= kSscanfWidth) width = width * 10 + (d - '0');
      } else if (d == '*') {
        suppress = true;
      } else if (d != 'h' && d != 'l') {
        break;
      }
      ++j;
    }
    if (j >= n) break;  // a lone "%" at the end
    const char conv = fmt[j];
    i = j + 1;
    if (width <= 0 || width > kSscanfWidth) width = kSscanfWidth;
    const size_t w = static_cast<size_t>(width);
    std::string taken;
    if (conv == 'c') {
      if (p >= sn) break;
      taken.assign(1, s[p++]);
    } else if (conv == '[') {
      // One flag per byte value. A '^' at the front negates the whole test, while a later one
      // flips whether the following members are set or cleared: "[a-z^m]" accepts the lower-case
      // letters except m.
      bool member[256] = {};
      size_t k = i;
      bool negate = false, sense = true;
      if (k < n && fmt[k] == '^') {
        negate = true;
        ++k;
      }
      for (; k < n && fmt[k] != ']'; ++k) {
        unsigned char a = static_cast<unsigned char>(fmt[k]);
        // A backslash takes the next byte literally, which is how ']' or '^' gets into a set.
        if (a == '\\' && k + 1 < n) {
          a = static_cast<unsigned char>(fmt[++k]);
        } else if (a == '^') {
          sense = !sense;
          continue;
        }
        // A range such as "a-f" uses three format bytes, two skipped here and one by the loop. A
        // '-' just before the closing ']' stands for itself, and a reversed range adds nothing.
        if (k + 2 < n && fmt[k + 1] == '-' && fmt[k + 2] != ']') {
          const unsigned char b = static_cast<unsigned char>(fmt[k + 2]);
          if (b >= a)
            for (int x = a; x <= b; ++x) member[x] = sense;
          k += 2;
          continue;
        }
        member[a] = sense;
      }
      i = k < n ? k + 1 : n;
      while (p < sn && taken.size() < w && (member[static_cast<unsigned char>(s[p])] != negate)) taken += s[p++];
    } else {
      skipBlanks();
      auto isDigit = [](char d) { return d >= '0' && d <= '9'; };
      if (conv == 'd') {
        if (p >= sn || !(isDigit(s[p]) || s[p] == '-')) break;
        // The sign counts towards the width: "%3d" on "-1234" takes "-12".
        if (s[p] == '-') taken += s[p++];
        while (p < sn && taken.size() < w && isDigit(s[p])) taken += s[p++];
      } else if (conv == 'x' || conv == 'X') {
        if (p >= sn || !(std::isxdigit(static_cast<unsigned char>(s[p])) || s[p] == '-')) break;
        if (s[p] == '-') taken += s[p++];
        while (p < sn && taken.size() < w && std::isxdigit(static_cast<unsigned char>(s[p]))) taken += s[p++];
      } else if (conv == 'f' || conv == 'g') {
        if (p >= sn || !(isDigit(s[p]) || s[p] == '-')) break;
        while (p < sn && taken.size() < w && (isDigit(s[p]) || std::strchr("+-.Ee", s[p]))) taken += s[p++];
      } else {
        while (p < sn && taken.size() < w && !IsBlank(static_cast<unsigned char>(s[p]))) taken += s[p++];
      }
    }
    if (suppress) continue;
    KdvRef* target = index < args.Count() ? args[index] : nullptr;
    // The text has been consumed by now, so a missing target loses its value but later conversions
    // still read from the right place. ScanfThing reads nothing in that case.
    ++index;
    if (!target) continue;
    KdvRef* value;
    if (conv == 's' || conv == '[')
      value = NewStringThing(interp, taken.c_str(), line);
    else if (conv == 'c')
      value = NewDoubleThing(interp, static_cast<unsigned char>(taken[0]), line);
    else if (conv == 'd')
      value = NewDoubleThing(interp, static_cast<int32_t>(std::strtol(taken.c_str(), nullptr, 10)), line);
    else if (conv == 'x' || conv == 'X')
      value = NewDoubleThing(
          interp, static_cast<int32_t>(static_cast<uint32_t>(std::strtoull(taken.c_str(), nullptr, 16))), line);
    else if (conv == 'f' || conv == 'g')
      value = NewDoubleThing(interp, std::atof(taken.c_str()), line);
    else {
      interp->RunTimeError("Unknown format char", line);
      break;
    }
    if (!Store(interp, target, value, line)) break;
    ++count;
  }
  return NewDoubleThing(interp, count, line);
}
