// The script lexer: header line, comments, numbers, strings with escapes,
// literal text blocks, operators, keywords and the INCLUDE file stack.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/folders.h"
#include "kodrel/interp.h"
#include "kodrel/kdvnodes.h"

namespace {

// Set through SetKdvSystemScriptFolder and consulted first by KdvSystemScriptFolder. Empty means
// the host's folder is used, and if that is empty too, "scripts" in the program folder.
std::string gSystemScripts;

constexpr int32_t kEnd = 257;
// Suspended files only. The file being read comes on top, so at most 22 are open at once.
constexpr int32_t kMaxSuspended = 21;

bool IsSep(char c) { return c == '/' || c == '\\'; }

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (IsSep(folder.back())) return folder + name;
  return folder + "/" + name;
}

// Tests with the same opener the caller uses later, so a directory or pipe counts as missing and
// the search moves on to the next folder.
bool Readable(const std::string& path) {
  FILE* f = KdvOpenScriptFile(path.c_str());
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The remainder of path after folder and a separator, or false.
bool Below(const std::string& path, const std::string& folder, std::string& rest) {
  std::string f = folder;
  while (!f.empty() && IsSep(f.back())) f.pop_back();
  // With folder "/s", "/s/a.k" leaves "a.k". "/s2/a.k" fails because the character after the
  // folder must be a separator, and "/s/" fails because nothing would be left. A folder made of
  // separators alone is stripped to nothing and matches no path.
  if (f.empty() || path.size() <= f.size() + 1 || path.compare(0, f.size(), f) != 0 || !IsSep(path[f.size()]))
    return false;
  rest = path.substr(f.size() + 1);
  return true;
}

struct Keyword {
  const char* word;
  int32_t code;
};
// Multi-character tokens have codes above 257, clear of the single characters, which stand for
// themselves. The parser looks these numbers up in its tables, so both must change together.
// Matching is case-sensitive.
const Keyword kKeywords[] = {{"for", 280},     {"end", 281},    {"while", 282},  {"in", 283},
                             {"break", 284},   {"continue", 285}, {"return", 286}, {"function", 287},
                             {"local", 289},   {"if", 290},     {"else", 291},   {"elsif", 292},
                             {"elseif", 293},  {"delete", 294}, {"new", 315}};

bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int HexVal(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void SetKdvSystemScriptFolder(const char* folder) { gSystemScripts = folder ? folder : ""; }

std::string KdvSystemScriptFolder() {
  if (!gSystemScripts.empty()) return gSystemScripts;
  const std::string f = CurrentKdvHost().SystemScriptFolder();
  if (!f.empty()) return f;
  return FolderFile(ProgramFolder, "scripts");
}

FILE* KdvOpenScriptFile(const char* path) {
  // Only regular files: a device or pipe would never end or would block.
  struct stat st;
  // stat comes before fopen because opening a pipe can itself block. It follows links, so a link
  // to a regular file is accepted.
  if (!path || !*path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  return std::fopen(path, "r");
}

// Returns 1 with path rewritten to the first readable candidate, or 0 with path unchanged.
// Candidates are tried from the last script folder back to the first, with the system folder at
// the end.
int32_t ResolveIncludePath(std::string& path) {
  const std::string user = FolderFile(UserFolder, "scripts");
  const std::string system = KdvSystemScriptFolder();
  const std::vector<std::string> folders = ScriptFolderList();
  const int32_t nf = static_cast<int32_t>(folders.size());
  auto take = [&](const std::string& candidate) {
    if (!Readable(candidate)) return false;
    path = candidate;
    return true;
  };
  std::string rest;
  // "$/lib.k" belongs to no particular folder, so the user folder is tried first and then the
  // rest.
  if (path.size() >= 2 && path[0] == '$' && IsSep(path[1])) {
    rest = path.substr(2);
    if (take(Join(user, rest))) return 1;
    for (int32_t i = nf - 1; i >= 0; --i)
      if (take(Join(folders[i], rest))) return 1;
    return take(Join(system, rest)) ? 1 : 0;
  }
  // The user folder itself is not tried again here: Include has already failed to open the path as
  // given.
  if (Below(path, user, rest)) {
    for (int32_t i = nf - 1; i >= 0; --i)
      if (take(Join(folders[i], rest))) return 1;
    return take(Join(system, rest)) ? 1 : 0;
  }
  for (int32_t i = nf - 1; i >= 0; --i) {
    if (!Below(path, folders[i], rest)) continue;
    // A file under folder i falls back to earlier folders only. With three folders, a path below
    // folders[2] tries folders[1], folders[0] and then the system folder.
    for (int32_t j = i - 1; j >= 0; --j)
      if (take(Join(folders[j], rest))) return 1;
    if (take(Join(system, rest))) return 1;
  }
  return 0;
}

void KdvInterp::SyntaxError(const char* message) {
  // Counted even when quiet, since the count is what stops Parse and keeps it from installing a
  // tree.
  ++errors;
  if (Quiet()) return;
  Str text;
  text.Format("Syntax error, line %d, %s\n", line, message ? message : "");
  CurrentKdvHost().ErrorBox(doc, kErrorTitle, text.Text());
}

namespace {

// Holds nothing but the interpreter reference. The position, the pushed-back character, the
// include stack and the literal mode live in KdvInterp, which is why NextToken can build a fresh
// Lexer on each call.
class Lexer {
 public:
  explicit Lexer(KdvInterp& in) : in_(in) {}

  int Get() {
    // -2 marks an empty slot, which leaves EOF free to be pushed back like a character.
    if (in_.pushedChar != -2) {
      const int c = in_.pushedChar;
      in_.pushedChar = -2;
      return c;
    }
    return in_.scriptFile ? std::fgetc(in_.scriptFile) : EOF;
  }
  // There is one slot: a second Unget before the next Get overwrites the first.
  void Unget(int c) { in_.pushedChar = c; }

  // Back to the suspended file; false at the end of the outermost one.
  bool PopInclude() {
    const int32_t n = in_.includeFiles.Count();
    // The outermost file stays open and current, so asking again simply reports EOF again.
    if (n == 0) return false;
    if (in_.scriptFile) std::fclose(in_.scriptFile);
    in_.scriptFile = in_.includeFiles[n - 1];
    in_.line = in_.includeLines[n - 1];
    // The name was allocated by Include, or handed over by it from the file before, and goes back
    // to free here. The suspended name then moves from the table into scriptName, so each name has
    // one owner.
    std::free(in_.scriptName);
    in_.scriptName = in_.includeNames[n - 1];
    in_.includeFiles.SetCount(n - 1);
    in_.includeLines.SetCount(n - 1);
    in_.includeNames.SetCount(n - 1);
    in_.pushedChar = -2;
    return true;
  }

  // The first line is consumed whatever it holds and yields no token. If it starts with the nine
  // characters "//KODRELX", the script begins as literal text instead of code.
  void SkipHeader() {
    char head[10];
    int32_t n = 0;
    int c;
    while ((c = Get()) != EOF && c != '\n')
      if (n < 9) head[n++] = static_cast<char>(c);
    if (c == '\n') ++in_.line;
    if (n == 9 && std::memcmp(head, "//KODRELX", 9) == 0) in_.literalMode = true;
  }

  KdvRef* Literal() {
    std::string text;
    for (;;) {
      const int c = Get();
      if (c == EOF) break;
      // Only "@[" ends the block. The character after a lone '@' is pushed back, not added,
      // because it may be an '@' that starts the real end: "a@@[" gives "a@".
      if (c == '@') {
        const int d = Get();
        if (d == '[') break;
        text += '@';
        Unget(d);
        continue;
      }
      if (c == '\n') ++in_.line;
      text += static_cast<char>(c);
    }
    // Must be cleared before returning, also at the end of the file, or Next would come straight
    // back here and never reach its EOF handling.
    in_.literalMode = false;
    return NewStringThing(&in_, text.c_str(), in_.line);
  }

  KdvRef* Number(int c) {
    char buf[252];
    int32_t n = 0;
    if (c == '0') {
      const int x = Get();
      if (x == 'x' || x == 'X') {
        uint64_t v = 0;
        int d;
        while ((d = Get()) != EOF && HexVal(d) >= 0) {
          // Sticks at UINT64_MAX once another shift would lose bits.
          v = v > (UINT64_MAX >> 4) ? UINT64_MAX : (v << 4) | static_cast<uint64_t>(HexVal(d));
        }
        Unget(d);
        // A saturated value becomes 0xFFFFFFFF, others keep their low 32 bits, and the result is
        // read as signed: 0xFFFFFFFF gives -1 and 0x100000001 gives 1. "0x" without digits gives
        // 0.
        const auto u = static_cast<uint32_t>(v > 0xFFFFFFFFull && v == UINT64_MAX ? 0xFFFFFFFFu : v);
        return NewDoubleThing(&in_, static_cast<int32_t>(u), in_.line);
      }
      // A leading zero does not mean octal: "017" goes on as decimal and gives 17.
      Unget(x);
    }
    // Leaves in c the first character it did not store, which the code below must either use or
    // push back. The limit of 250 keeps room in buf for the closing zero.
    auto collect = [&]() {
      while ((c = Get()) != EOF && (IsDigit(c) || c == '.') && n < 250) buf[n++] = static_cast<char>(c);
    };
    buf[n++] = static_cast<char>(c);
    collect();
    if ((c == 'e' || c == 'E') && n < 250) {
      buf[n++] = static_cast<char>(c);
      c = Get();
      if ((c == '+' || c == '-') && n < 250)
        buf[n++] = static_cast<char>(c);
      else
        Unget(c);
      collect();
    }
    Unget(c);
    buf[n] = 0;
    return NewDoubleThing(&in_, std::strtod(buf, nullptr), in_.line);
  }

  // Up to max digits of the base; -1 when there is none.
  int64_t Digits(int base, int max) {
    // Starting at -1 lets callers tell "no digit" from the value 0. The character that ends the
    // run is pushed back; when max digits have been read, nothing further is consumed.
    int64_t v = -1;
    for (int i = 0; i < max; ++i) {
      const int c = Get();
      const int d = base == 8 ? (c >= '0' && c <= '7' ? c - '0' : -1) : HexVal(c);
      if (d < 0) {
        Unget(c);
        break;
      }
      v = (v < 0 ? 0 : v) * base + d;
    }
    return v;
  }

  KdvRef* String() {
    Str text;
    std::string s;
    for (;;) {
      int c = Get();
      if (c == EOF || c == '"') break;
      if (c == '\n') {
        // The error stops the parse, but scanning continues to the closing quote so that the rest
        // of the string is not taken for code.
        in_.SyntaxError("Newline in string constant");
        ++in_.line;
        s += '\n';
        continue;
      }
      if (c != '\\') {
        s += static_cast<char>(c);
        continue;
      }
      c = Get();
      if (c == EOF) break;
      switch (c) {
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        // A backslash before a line break is the permitted way to span lines: the break stays in
        // the text and no error is raised.
        case '\n':
          ++in_.line;
          s += '\n';
          break;
        case '0': {
          // The '0' is already consumed and up to three octal digits follow: "\0101" reads 101,
          // which is 65, or 'A'. The mask keeps one byte, as three digits can reach 511.
          const int64_t v = Digits(8, 3);
          s += v < 0 ? '0' : static_cast<char>(v & 0xFF);
          break;
        }
        case 'x': {
          const int64_t v = Digits(16, 2);
          s += v < 0 ? 'x' : static_cast<char>(v);
          break;
        }
        case 'u':
        case 'U': {
          const int64_t v = Digits(16, c == 'u' ? 4 : 8);
          if (v < 0) {
            s += static_cast<char>(c);
          } else if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
            // Surrogates and values above 0x10FFFF have no UTF-8 form. A placeholder is added so
            // that scanning can go on.
            in_.SyntaxError("bad backslash unicode construct");
            s += '\x7f';
          } else {
            Str u;
            AppendUtf8CodePoint(u, static_cast<uint32_t>(v));
            s += u.Text();
          }
          break;
        }
        default:
          in_.SyntaxError("bad backslash construct");
          s += static_cast<char>(c);
      }
    }
    return NewStringThing(&in_, s.c_str(), in_.line);
  }

  // Called with the word INCLUDE just read. No blanks are accepted between it, the parenthesis and
  // the quote. On success the input simply switches files, and whatever follows the closing
  // parenthesis is read once the included file ends.
  void Include() {
    const char* bad = "INCLUDE must be followed by ( \"filename\" )";
    int c = Get();
    if (c != '(') {
      in_.SyntaxError(bad);
      return;
    }
    c = Get();
    if (c != '"') {
      in_.SyntaxError(bad);
      return;
    }
    std::string name;
    bool ok = true;
    for (;;) {
      c = Get();
      if (c == '"') break;
      if (c == EOF || c == '\n' || c == '\r') {
        if (c == '\n') ++in_.line;
        ok = false;
        break;
      }
      name += static_cast<char>(c);
    }
    if (ok && (c = Get()) != ')') {
      Unget(c);
      ok = false;
    }
    if (!ok) in_.SyntaxError(bad);
    std::string path = name;
    FILE* f = nullptr;
    if (!in_.noIncludes) {
      // A leading separator or a drive letter means the path is opened exactly as written, without
      // searching.
      const bool absolute = !name.empty() && (IsSep(name[0]) || (name.size() >= 2 && name[1] == ':'));
      if (absolute) {
        f = KdvOpenScriptFile(path.c_str());
      } else if (name.size() >= 2 && name[0] == '$' && IsSep(name[1])) {
        if (ResolveIncludePath(path)) f = KdvOpenScriptFile(path.c_str());
      } else {
        const std::string from = in_.scriptName ? in_.scriptName : "";
        const size_t cut = from.find_last_of("/\\");
        // Relative to the including file first: "lib.k" named in "/s/main.k" becomes "/s/lib.k".
        // Should that not open, ResolveIncludePath looks for the same remainder in the other
        // folders.
        path = cut == std::string::npos ? name : Join(from.substr(0, cut + 1), name);
        f = KdvOpenScriptFile(path.c_str());
        if (!f && ResolveIncludePath(path)) f = KdvOpenScriptFile(path.c_str());
      }
    }
    if (!f) {
      in_.SyntaxError("Can't open INCLUDE file");
      return;
    }
    // Also what ends a file that includes itself. The new file is already open here, so it has to
    // be closed before leaving.
    if (in_.includeFiles.Count() >= kMaxSuspended) {
      in_.SyntaxError("INCLUDE stack too deep, loop likely");
      std::fclose(f);
      return;
    }
    // The three tables grow and shrink together, since PopInclude reads them at one index. The old
    // name's ownership moves into the table, so it must not be freed here.
    in_.includeFiles.Append(in_.scriptFile);
    in_.includeLines.Append(in_.line);
    in_.includeNames.Append(in_.scriptName);
    in_.scriptFile = f;
    in_.line = 1;
    const size_t n = path.size() + 1;
    in_.scriptName = static_cast<char*>(std::malloc(n));
    if (!in_.scriptName) throw std::bad_alloc();
    std::memcpy(in_.scriptName, path.c_str(), n);
    in_.pushedChar = -2;
  }

  // Returns null for INCLUDE, which tells Next to go on with the new input; the parser sees no
  // token for it. A word longer than 249 characters is split, the remainder starting another
  // token.
  KdvRef* Word(int c) {
    char buf[252];
    int32_t n = 0;
    buf[n++] = static_cast<char>(c);
    while ((c = Get()) != EOF && (IsLetter(c) || IsDigit(c) || c == '_') && n < 249) buf[n++] = static_cast<char>(c);
    Unget(c);
    buf[n] = 0;
    for (const Keyword& k : kKeywords)
      if (std::strcmp(buf, k.word) == 0) return new KeywordThing(&in_, k.code, in_.line);
    if (std::strcmp(buf, "INCLUDE") == 0) {
      Include();
      return nullptr;
    }
    return NewIdentThing(&in_, buf, in_.line);
  }

  KdvRef* Op(int c) {
    // One character of lookahead decides: '<' followed by '=' gives 305, otherwise the second
    // character is pushed back and '<' stands for itself. '/' is missing because Next must first
    // rule out a comment.
    static const struct {
      char a, b;
      int32_t code;
    } pairs[] = {{'!', '=', 307}, {'^', '=', 301}, {'&', '=', 299}, {'&', '&', 303}, {'*', '=', 297},
                 {'*', '*', 310}, {'+', '=', 295}, {'+', '+', 311}, {'-', '=', 296}, {'-', '-', 312},
                 {'<', '=', 305}, {'<', '<', 308}, {'=', '=', 304}, {'>', '=', 306}, {'>', '>', 309},
                 {'|', '=', 300}, {'|', '|', 302}};
    const int d = Get();
    for (const auto& p : pairs)
      if (p.a == c && p.b == d) return new KeywordThing(&in_, p.code, in_.line);
    Unget(d);
    return new KeywordThing(&in_, c, in_.line);
  }

  KdvRef* Next() {
    for (;;) {
      // Tested on every turn, because "]@" below switches the mode and loops.
      if (in_.literalMode) return Literal();
      const int c = Get();
      if (c == EOF) {
        // The end of an included file is invisible to the parser: tokens continue from the
        // suspended file, and kEnd appears only when none is left.
        if (PopInclude()) continue;
        return new KeywordThing(&in_, kEnd, in_.line);
      }
      if (c == ' ' || c == '\t' || c == '\r') continue;
      if (c == '\n') {
        ++in_.line;
        continue;
      }
      if (c == '/') {
        const int d = Get();
        if (d == '/') {
          int e;
          while ((e = Get()) != EOF && e != '\n') {
          }
          if (e == '\n') ++in_.line;
          continue;
        }
        if (d == '=') return new KeywordThing(&in_, 298, in_.line);
        Unget(d);
        return new KeywordThing(&in_, '/', in_.line);
      }
      if (IsDigit(c)) return Number(c);
      if (c == '.') {
        const int d = Get();
        // Pushed back before the choice, because Number reads the digits after its first character
        // itself. ".5" is a number, while ".name" yields a '.' token.
        Unget(d);
        if (IsDigit(d)) return Number(c);
        return new KeywordThing(&in_, '.', in_.line);
      }
      if (c == '"') return String();
      if (c == ']') {
        const int d = Get();
        if (d == '@') {
          in_.literalMode = true;
          continue;
        }
        Unget(d);
        return new KeywordThing(&in_, ']', in_.line);
      }
      if (IsLetter(c)) {
        if (KdvRef* w = Word(c)) return w;
        continue;
      }
      if (std::strchr("!^&*+-<=>|", c)) return Op(c);
      return new KeywordThing(&in_, c & 0xFF, in_.line);
    }
  }

 private:
  KdvInterp& in_;
};

}  // namespace

int32_t KdvInterp::NextToken() {
  Lexer lex(*this);
  // The start token exists only before the first read, so the header line is skipped once per
  // script.
  if (token && token->TokenCode() == kTokenStart) {
    token->Release();
    token = nullptr;
    lex.SkipHeader();
  }
  // The token stays current until Parse takes it and clears the pointer. Several reductions in a
  // row therefore see the same lookahead without reading further.
  if (token && token->TokenCode() != 0) return token->TokenCode();
  if (token) token->Release();
  token = lex.Next()->AddRef();
  return token->TokenCode();
}
