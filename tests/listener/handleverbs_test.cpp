#include "listener/handleverbs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/verbs.h"

namespace {

void* Handle(uint64_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }

TEST(StripMenuText, MarksGoAndTheAcceleratorIsCut) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"&Open", "Open"},
      {"Save &As...\tCtrl+Shift+S", "Save As..."},
      {"&&Fish && &Chips", "Fish  Chips"},
      {"\tCtrl+X", ""},
      {"", ""},
      {"Tab\tat\tends", "Tab"},
      {"no marks", "no marks"},
      {"&", ""},
  };
  for (const auto& k : cases) {
    std::string s = k.in;
    StripMenuText(s);
    EXPECT_EQ(s, k.out) << k.in;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", k.in);
    StripMenuText(buf);
    EXPECT_STREQ(buf, k.out) << k.in;
  }
}

TEST(ListenerHandleText, SixteenDigitsAndBack) {
  EXPECT_EQ(ListenerHandleText(nullptr), "0000000000000000");
  EXPECT_EQ(ListenerHandleText(Handle(0x1a2b)), "0000000000001a2b");
  EXPECT_EQ(ListenerHandleText(Handle(0xfedcba9876543210ull)), "fedcba9876543210");
  const struct {
    const char* text;
    bool ok;
    uint64_t value;
  } cases[] = {
      {"0000000000001a2b", true, 0x1a2b},  {"1A2B", true, 0x1a2b},
      {"  0x10050", true, 0x10050},        {"ffffffffffffffff", true, ~0ull},
      {"10000000000000000", false, 0},     {"", false, 0},
      {"xyz", false, 0},                   {"12zz", true, 0x12},
      {"0x", true, 0},                     {"-5", false, 0},
  };
  for (const auto& k : cases) {
    uint64_t v = 99;
    EXPECT_EQ(ListenerParseHandle(k.text, v), k.ok) << k.text;
    if (k.ok) EXPECT_EQ(v, k.value) << k.text;
  }
}

// The stack-only verbs, each with what it answers and what stays.
TEST(ListenerHandleVerbs, NullTestsAndHandleTexts) {
  const struct {
    const char* what;
    int32_t code;
    void* window;
    void* menu;
    bool pushMenu;
    const char* reply;
    int32_t depthAfter;
  } cases[] = {
      {"ISNULLWINDOW1 of a window keeps it", LVERB_ISNULLWINDOW1, Handle(0x40), nullptr, false, "0 ", 2},
      {"ISNULLWINDOW1 of null takes it", LVERB_ISNULLWINDOW1, nullptr, nullptr, false, "1 ", 1},
      {"TESTNULLWINDOW1 of a window takes it", LVERB_TESTNULLWINDOW1, Handle(0x40), nullptr, false, "0 ", 1},
      {"TESTNULLWINDOW1 of null", LVERB_TESTNULLWINDOW1, nullptr, nullptr, false, "1 ", 1},
      {"ISNULLMENU1 of a menu keeps it", LVERB_ISNULLMENU1, nullptr, Handle(0x77), true, "0 ", 2},
      {"ISNULLMENU1 of null takes it", LVERB_ISNULLMENU1, nullptr, nullptr, true, "1 ", 1},
      {"RETRIEVEWND1", LVERB_RETRIEVEWND1, Handle(0xabc0012), nullptr, false, "\"000000000abc0012\" ", 1},
      {"RETRIEVEMENU1", LVERB_RETRIEVEMENU1, nullptr, Handle(0x3f), true, "\"000000000000003f\" ", 1},
      {"ISNULLWINDOW1 of a menu: mistyped, taken as null", LVERB_ISNULLWINDOW1, nullptr, Handle(0x3f), true,
       "BADARG 1 ", 1},
  };
  for (const auto& k : cases) {
    ListenerConn c;
    c.Init(nullptr);
    c.PushInt(5);  // below, untouched
    if (k.pushMenu)
      c.PushMenu(k.menu);
    else
      c.PushWindow(k.window);
    ListenerExecute(&c, nullptr, k.code);
    EXPECT_EQ(c.Output(), k.reply) << k.what;
    EXPECT_EQ(c.Depth(), k.depthAfter) << k.what;
    EXPECT_EQ(c.At(k.depthAfter)->kind, LV_INT) << k.what;
  }
}

TEST(ListenerHandleVerbs, AnEmptyStackAnswersBadArg) {
  for (const int32_t code : {LVERB_ISNULLWINDOW1, LVERB_TESTNULLWINDOW1, LVERB_RETRIEVEWND1, LVERB_ISNULLMENU1}) {
    ListenerConn c;
    c.Init(nullptr);
    ListenerExecute(&c, nullptr, code);
    EXPECT_EQ(c.Output().rfind("BADARG ", 0), 0u) << code << ": " << c.Output();
    EXPECT_EQ(c.Depth(), 0);
  }
}

}  // namespace
