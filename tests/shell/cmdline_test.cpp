/*
 * Checks the command line from raw text to what it asks for: SplitCommandLine cuts the words,
 * ParseCommandLine sorts them into a CommandLine, and ListenerRequests pairs its ports and pins
 * into requests and refusals. Tables of texts drive these steps, and small helpers copy the Tab
 * results into std vectors so that gtest can compare and print them. The version test also checks
 * the box shown by ShowVersionBox, through a scripted interface.
 */
#include "shell/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ui_script.h"

namespace {

// The words are copied into std::string before FreeWords releases them, so the result does not
// depend on the table.
std::vector<std::string> Words(const char* text) {
  Tab<char*> w;
  SplitCommandLine(text, w);
  std::vector<std::string> v;
  for (int32_t i = 0; i < w.Count(); ++i) v.push_back(w[i]);
  FreeWords(w);
  return v;
}

using V = std::vector<std::string>;

TEST(CommandLine, SplitsIntoWords) {
  // A quote opens a quoted word only at the start of a word: ab"cd ef" splits at the space and
  // keeps both quotes. A closing quote ends the word even with no space after it, so "a b"c gives
  // two words. Without a closing quote the word runs to the end, trailing space included, and an
  // empty pair counts as an empty word.
  const struct {
    const char* text;
    V words;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"a b", {"a", "b"}},
      {"\ta\r\nb  c\n", {"a", "b", "c"}},
      {"\"C:\\My Files\\shot 1.zvj\" -b", {"C:\\My Files\\shot 1.zvj", "-b"}},
      {"\"\"", {""}},
      {"\"\" \"\"", {"", ""}},
      {"\"a\"\"b\"", {"a", "b"}},
      {"\"a b\"c", {"a b", "c"}},
      {"ab\"cd ef\"", {"ab\"cd", "ef\""}},
      {"x \"open to the end ", {"x", "open to the end "}},
      {"\"\xC3\xA9t\xC3\xA9 d\xE2\x80\x99hiver\"", {"\xC3\xA9t\xC3\xA9 d\xE2\x80\x99hiver"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Words(c.text), c.words) << "[" << c.text << "]";
}

std::vector<std::string> Texts(const Tab<const char*>& t) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < t.Count(); ++i) v.push_back(t[i]);
  return v;
}
std::vector<std::string> Texts(const Tab<char*>& t) {
  std::vector<std::string> v;
  for (int32_t i = 0; i < t.Count(); ++i) v.push_back(t[i]);
  return v;
}

// The defaults let a row stop after its last interesting field. A null `run` or `start` means the
// option was not taken, an empty `openFile` that no file is to be opened.
struct Expect {
  const char* text;
  const char* openFile;
  V scriptArgs;
  int32_t batch = 0, wheel = 0;
  const char* run = nullptr;
  const char* start = nullptr;
  V folders = {};
};

TEST(CommandLine, InterpretsOptionsArgumentsAndTheFileToOpen) {
  // The last word not used by an option is the file to open: in "+a +b c d" that is d, while +a,
  // +b and c go to the script. In "first.zvj second.zvj" the first is dropped, and a final ""
  // leaves no file. An option's value is taken as it stands, so "-start -b" names a file -b and
  // leaves batch mode off. An option lacking its value, or an unknown one such as -V, is passed to
  // the script.
  const Expect cases[] = {
      {"", "", {}},
      {"scene.zvj", "scene.zvj", {}},
      {"first.zvj second.zvj", "second.zvj", {}},
      {"\"C:\\My Scenes\\a b.zvj\"", "C:\\My Scenes\\a b.zvj", {}},
      {"+mode fast scene.zvj", "scene.zvj", {"+mode", "fast"}},
      {"+a +b c d", "d", {"+a", "+b", "c"}},
      {"+a -b c", "c", {"+a"}, 1},
      {"scene.zvj \"\"", "", {}},
      {"+x \"\" y", "y", {"+x", ""}},
      {"-b -mw x", "x", {}, 1, 1},
      {"-run Export -start go.kdv", "", {}, 0, 0, "Export", "go.kdv"},
      {"-run", "", {"-run"}},
      {"-start -b", "", {}, 0, 0, nullptr, "-b"},
      {"-scripts /s1 -scripts \"/my scripts\"", "", {}, 0, 0, nullptr, nullptr, {"/s1", "/my scripts"}},
      {"-V -x --other -- f", "f", {"-V", "-x", "--other", "--"}},
      {"-run +x file", "file", {}, 0, 0, "+x"},
      {"-pin", "", {"-pin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine cmd;
    EXPECT_TRUE(ParseCommandLine(c.text, cmd));
    EXPECT_STREQ(cmd.openFile.Text(), c.openFile);
    EXPECT_EQ(Texts(cmd.scriptArgs), c.scriptArgs);
    EXPECT_EQ(cmd.batchMode, c.batch);
    EXPECT_EQ(cmd.wheelToMain, c.wheel);
    EXPECT_STREQ(cmd.runScriptName ? cmd.runScriptName : "(none)", c.run ? c.run : "(none)");
    EXPECT_STREQ(cmd.startFile ? cmd.startFile : "(none)", c.start ? c.start : "(none)");
    EXPECT_EQ(Texts(cmd.scriptFolders), c.folders);
    EXPECT_EQ(cmd.showVersion, 0);
  }
}

TEST(CommandLine, VersionStopsTheInterpretation) {
  for (const char* text : {"-b -v later.zvj", "-b --version later.zvj"}) {
    SCOPED_TRACE(text);
    CommandLine cmd;
    // False tells the caller that only the version was asked for.
    EXPECT_FALSE(ParseCommandLine(text, cmd));
    EXPECT_EQ(cmd.showVersion, 1);
    EXPECT_EQ(cmd.batchMode, 1);           // before it: taken effect
    EXPECT_STREQ(cmd.openFile.Text(), "");  // after it: not looked at
  }
  // The scripted interface has to exist before the call, as it is what collects the box.
  ScriptedUi ui;
  ShowVersionBox();
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
  EXPECT_EQ(ui.boxes[0].text, "Zentrovue 2024 aka 2310 (2023.10.1057), compiled Oct 18 2023 11:21:46.\n");
  EXPECT_EQ(ui.boxes[0].type, UIB_OK | UII_INFO);
}

struct ListenerCase {
  const char* text;
  std::vector<std::pair<int32_t, std::string>> started;
  V refused;
};

TEST(CommandLine, ListenersNeedAPinForEachPort) {
  // Ports and pins pair up by their order, not by standing side by side: with "-pin aa -pin bb -l
  // 7001 -port 7002", 7001 gets aa and 7002 gets bb. A port without a pin or with an empty one is
  // refused with a reason, while spare pins are ignored. Port numbers are read up to the first
  // non-digit, so 80abc gives 80 and none gives 0, and a too large number stops at 0x7fffffff.
  const ListenerCase cases[] = {
      {"-port 5000 -pin 1234", {{5000, "1234"}}, {}},
      {"-pin aa -pin bb -l 7001 -port 7002", {{7001, "aa"}, {7002, "bb"}}, {}},
      {"-port 5000", {}, {"Remote control on port 5000 not started: no -pin was given for it"}},
      {"-port 5000 -pin \"\"", {}, {"Remote control on port 5000 not started: its -pin is empty"}},
      {"-port 1 -port 2 -pin x",
       {{1, "x"}},
       {"Remote control on port 2 not started: no -pin was given for it"}},
      {"-pin x -pin y", {}, {}},
      {"-port 80abc -pin p -port none -pin q", {{80, "p"}, {0, "q"}}, {}},
      {"-port 99999999999 -pin p", {{0x7fffffff, "p"}}, {}},
      {"-port", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine cmd;
    ASSERT_TRUE(ParseCommandLine(c.text, cmd));
    Tab<ListenerRequest> req;
    Tab<Str*> refused;
    ListenerRequests(cmd, req, refused);
    std::vector<std::pair<int32_t, std::string>> got;
    for (int32_t i = 0; i < req.Count(); ++i) got.emplace_back(req[i].port, req[i].pin);
    EXPECT_EQ(got, c.started);
    V why;
    // The texts are copied out first, because DeleteAll destroys the Str objects that the table
    // points to.
    for (int32_t i = 0; i < refused.Count(); ++i) why.push_back(refused[i]->Text());
    refused.DeleteAll();
    EXPECT_EQ(why, c.refused);
  }
}

}  // namespace
