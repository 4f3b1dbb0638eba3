/*
 * Splits the command-line text into heap copies of its words, then walks them once to fill a
 * CommandLine. Most results are pointers into those copies, so they last as long as the
 * CommandLine does. ListenerRequests afterwards matches ports with PINs by position.
 */
#include "shell/cmdline.h"

#include <cstdlib>
#include <cstring>

#include "foundation/uihooks.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char* HeapCopy(const char* s, size_t n) {
  char* p = static_cast<char*>(HeapRealloc(nullptr, n + 1));
  std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// The leading decimal digits of text; 0 when there are none. Saturates.
int32_t LeadingNumber(const char* text) {
  // The 64-bit value is at most 0x7fffffff before each step, so multiplying by ten and adding a
  // digit cannot overflow. The text "80x" gives 80.
  int64_t v = 0;
  for (const char* s = text; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + (*s - '0');
    if (v > 0x7fffffff) return 0x7fffffff;
  }
  return static_cast<int32_t>(v);
}

void FreeTexts(Tab<char*>& t) {
  for (int32_t i = 0; i < t.Count(); ++i) std::free(t[i]);
  t.Clear();
}

}  // namespace

void SplitCommandLine(const char* text, Tab<char*>& words) {
  if (!text) return;
  const char* p = text;
  for (;;) {
    while (IsBlank(*p)) ++p;
    if (!*p) return;
    const char* start;
    size_t n;
    // A quote counts only at the start of a word: a"b c" splits into a"b and c", while "a b"c
    // gives a b and then c. A pair of quotes with nothing between them gives an empty word.
    if (*p == '"') {
      start = ++p;
      while (*p && *p != '"') ++p;
      n = static_cast<size_t>(p - start);
      if (*p) ++p;  // the closing quote
    } else {
      start = p;
      while (*p && !IsBlank(*p)) ++p;
      n = static_cast<size_t>(p - start);
    }
    words.Append(HeapCopy(start, n));
  }
}

void FreeWords(Tab<char*>& words) { FreeTexts(words); }

CommandLine::~CommandLine() {
  FreeTexts(args);
  FreeTexts(scriptFolders);
  FreeTexts(pins);
}

bool ParseCommandLine(const char* text, CommandLine& cmd) {
  SplitCommandLine(text, cmd.args);
  const int32_t n = cmd.args.Count();
  bool afterPlus = false;  // the word just interpreted began with "+"
  for (int32_t i = 0; i < n; ++i) {
    const char* w = cmd.args[i];
    // An option that needs a value but comes last fails its test and falls through to the "-"
    // case, so it is handed to the scripts.
    const bool hasValue = i + 1 < n;
    // A "+" word claims the one plain word after it: in "+x a b", the scripts get +x and a, while
    // b becomes openFile.
    const bool plusBefore = afterPlus;
    afterPlus = false;
    if (std::strcmp(w, "-b") == 0) {
      cmd.batchMode = 1;
    } else if (std::strcmp(w, "-mw") == 0) {
      cmd.wheelToMain = 1;
    } else if (std::strcmp(w, "-v") == 0 || std::strcmp(w, "--version") == 0) {
      cmd.showVersion = 1;
      return false;
    } else if (hasValue && std::strcmp(w, "-run") == 0) {
      // The value is taken whatever it looks like: "-run -b" names the script "-b" and leaves
      // batchMode at 0.
      cmd.runScriptName = cmd.args[++i];
    } else if (hasValue && std::strcmp(w, "-start") == 0) {
      cmd.startFile = cmd.args[++i];
    } else if (hasValue && std::strcmp(w, "-scripts") == 0) {
      const char* v = cmd.args[++i];
      cmd.scriptFolders.Append(HeapCopy(v, std::strlen(v)));
    } else if (hasValue && (std::strcmp(w, "-port") == 0 || std::strcmp(w, "-l") == 0)) {
      cmd.ports.Append(LeadingNumber(cmd.args[++i]));
    } else if (hasValue && std::strcmp(w, "-pin") == 0) {
      const char* v = cmd.args[++i];
      cmd.pins.Append(HeapCopy(v, std::strlen(v)));
    } else if (w[0] == '-') {
      cmd.scriptArgs.Append(w);
    } else if (w[0] == '+') {
      cmd.scriptArgs.Append(w);
      afterPlus = true;
    } else if (plusBefore) {
      cmd.scriptArgs.Append(w);
    } else {
      cmd.openFile.Assign(w);
    }
  }
  return true;
}

const char* VersionText() { return "Zentrovue 2024 aka 2310 (2023.10.1057), compiled Oct 18 2023 11:21:46.\n"; }

void ShowVersionBox() { UiMessageBox("Zentrovue", VersionText(), UIB_OK | UII_INFO); }

void ListenerRequests(const CommandLine& cmd, Tab<ListenerRequest>& out, Tab<Str*>& refused) {
  for (int32_t i = 0; i < cmd.ports.Count(); ++i) {
    const int32_t port = cmd.ports[i];
    // An empty PIN still takes up its position. With ports 5000 and 5001 and PINs "" and "42",
    // port 5000 is refused and 5001 gets "42".
    const char* pin = i < cmd.pins.Count() ? cmd.pins[i] : nullptr;
    if (!pin || !*pin) {
      Str* why = new Str;
      why->Format("Remote control on port %d not started: %s", port,
                  pin ? "its -pin is empty" : "no -pin was given for it");
      refused.Append(why);
      continue;
    }
    out.Append(ListenerRequest{port, pin});
  }
}
