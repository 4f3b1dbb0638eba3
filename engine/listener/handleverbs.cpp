#include "listener/handleverbs.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/verbs.h"

void StripMenuText(char* text) {
  if (!text) return;
  char* out = text;
  for (const char* p = text; *p && *p != '\t'; ++p)
    if (*p != '&') *out++ = *p;
  *out = '\0';
}

void StripMenuText(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\t' || c == '\0') break;
    if (c != '&') out += c;
  }
  text.swap(out);
}

std::string ListenerHandleText(const void* handle) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
  return buf;
}

bool ListenerParseHandle(const char* text, uint64_t& out) {
  out = 0;
  if (!text) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
  int digits = 0;
  uint64_t v = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    if (v >> 60) return false;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    ++digits;
  }
  if (digits == 0) return false;
  out = v;
  return true;
}

namespace {

// "ISNULLWINDOW1" and "ISNULLMENU1": a null handle is taken off, any other stays.
void IsNullWindow(ListenerConn& c, SceneDoc*) {
  if (c.ArgWindow(1)) return c.SendInt(0);
  c.Pop(1);
  c.SendInt(1);
}

void TestNullWindow(ListenerConn& c, SceneDoc*) {
  const bool null = c.ArgWindow(1) == nullptr;
  c.Pop(1);
  c.SendInt(null ? 1 : 0);
}

void IsNullMenu(ListenerConn& c, SceneDoc*) {
  if (c.ArgMenu(1)) return c.SendInt(0);
  c.Pop(1);
  c.SendInt(1);
}

void RetrieveWindow(ListenerConn& c, SceneDoc*) {
  const std::string t = ListenerHandleText(c.ArgWindow(1));
  c.Pop(1);
  c.SendQuoted(t.c_str());
}

void RetrieveMenu(ListenerConn& c, SceneDoc*) {
  const std::string t = ListenerHandleText(c.ArgMenu(1));
  c.Pop(1);
  c.SendQuoted(t.c_str());
}

}  // namespace

void RegisterListenerHandleVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
  } rows[] = {
      {LVERB_ISNULLWINDOW1, IsNullWindow}, {LVERB_TESTNULLWINDOW1, TestNullWindow},
      {LVERB_RETRIEVEWND1, RetrieveWindow}, {LVERB_ISNULLMENU1, IsNullMenu},
      {LVERB_RETRIEVEMENU1, RetrieveMenu},
  };
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, false);
}
