// The built-in functions: the case table (builtins.txt) run script by script
// in a fresh temporary folder, the global table's order and shapes, and the
// output files that a cancelled run throws away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "kodrel/builtin.h"
#include "kodrel/runkit.h"
#include "kodrel/testkit.h"
#include "kodrel/utf8.h"
#include "support/testpaths.h"

namespace fs = std::filesystem;

namespace {

const std::string kDir = SourceDir() + "/tests/kodrel/";

// One entry of the case table: a "### name" line, the script lines, then "out:" and any number of
// "err:" lines. A case without "out:" expects empty output, one without "err:" expects no
// messages. lineNo is the header's line, for the failure trace.
struct Case {
  std::string name, script, output;
  std::vector<std::string> errors;
  int lineNo = 0;
};

// Turns \n, \r, \t and \xHH into bytes; any other character after a backslash stands for itself,
// so a doubled backslash gives one. A backslash at the very end is kept. In a\x41b the two digits
// after the x give "A", and the index skips them so that "b" is read next.
std::string Unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      o += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n') o += '\n';
    else if (c == 'r') o += '\r';
    else if (c == 't') o += '\t';
    else if (c == 'x' && i + 2 < s.size() + 1) {
      o += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else o += c;
  }
  return o;
}

// Reads line by line with inScript as the only state. A header starts a case and turns it on; the
// first "out:" or "err:" line turns it off, so blank lines between cases don't end up in a script.
// Lines ahead of the first header are skipped.
std::vector<Case> LoadCases(const std::string& file) {
  std::ifstream in(kDir + file, std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  int n = 0;
  bool inScript = false;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("### ", 0) == 0) {
      cases.push_back(Case{});
      cases.back().name = line.substr(4);
      cases.back().lineNo = n;
      inScript = true;
      continue;
    }
    if (cases.empty()) continue;
    Case& c = cases.back();
    // "out:" alone is accepted as well, for an empty output whose trailing space is gone. The size
    // test avoids a substr beyond the end of that shorter line.
    if (line.rfind("out: ", 0) == 0 || line == "out:") {
      c.output = Unescape(line.size() > 5 ? line.substr(5) : "");
      inScript = false;
    } else if (line.rfind("err: ", 0) == 0) {
      // The newline is added because the messages the host records end in one, which saves writing
      // it in the table.
      c.errors.push_back(Unescape(line.substr(5)) + "\n");
      inScript = false;
    } else if (inScript) {
      c.script += line + "\n";
    }
  }
  return cases;
}

// A fresh folder, current while it lives.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp writes the chosen name into its argument, so this has to be an array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kdvbuiltinXXXXXX";
    path_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(path_);
  }
  ~TempFolder() {
    // Leaves the folder before deleting it; otherwise the process would stand in a folder that no
    // longer exists, and the next current_path() would throw. The error code keeps remove_all from
    // throwing out of the destructor.
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  fs::path old_;
};

TEST(Builtins, CaseTable) {
  const std::vector<Case> cases = LoadCases("builtins.txt");
  // A file that can't be opened gives no cases, and the loop would then pass without testing
  // anything.
  ASSERT_GE(cases.size(), 40u);
  for (const Case& c : cases) {
    SCOPED_TRACE("builtins.txt:" + std::to_string(c.lineNo) + " " + c.name);
    TempFolder dir;
    RecordingHost host;
    // Counted after the host is set up and compared after the run, so values made before it don't
    // matter and only what the script left behind shows.
    const int64_t live = KdvRef::LiveCount();
    const KdvRunResult r = KdvRunText(c.script, "script.kdv", -1, false, false);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(host.texts, c.errors);
    EXPECT_EQ(KdvRef::LiveCount(), live) << "objects outlived the run";
  }
}

// The globals in their registration order with their type names and kinds.
TEST(Builtins, TableOrderAndShapes) {
  // The describe text tells apart functions that share a class: index and rindex both have the
  // type IndexStr, and the MathLib functions differ by a number.
  KdvInterp in(nullptr, false);
  const struct {
    const char* name;
    const char* type;
    int32_t kind;
    const char* describe;
  } rows[] = {{"exit", "Exit", VK_FUNCTION, "Exit"},
              {"index", "IndexStr", VK_FUNCTION, "IndexStr"},
              {"rindex", "IndexStr", VK_FUNCTION, "RIndexStr"},
              {"atoi", "AtoF", VK_FUNCTION, "AtoF"},
              {"sqrt", "MathLib", VK_FUNCTION, "MathLib 1"},
              {"atan2", "MathLib", VK_FUNCTION, "MathLib 5"},
              {"random", "MathLib", VK_FUNCTION, "MathLib 14"},
              {"YesNoCancel", "Message", VK_FUNCTION, "Message 1"},
              {"Output", "ZvxOutput", VK_OBJECT, "ZvxOutput"},
              {"sscanf", "SScanf", VK_FUNCTION, "SScanf"},
              {"SplineInterpolator", "NewSplineInterpolator", VK_FUNCTION, "NewSplineInterpolator"},
              {"Demangle", "SpecialTransform", VK_FUNCTION, "SpecialTransform"},
              {"utf8rindex", "UTF8Index", VK_FUNCTION, "UTF8RIndex"},
              {"utf8decompose", "UTF8Decompose", VK_FUNCTION, "UTF8Decompose"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    KdvRef* g = in.LookupGlobal(r.name);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->TypeName(), r.type);
    EXPECT_EQ(g->Kind(), r.kind);
    char d[kDescribeSize];
    g->Describe(d);
    EXPECT_STREQ(d, r.describe);
    // A clone must carry the variant along and not just the class: a copy of sqrt that lost its
    // number would no longer describe itself as "MathLib 1".
    KdvHold copy(g->Clone());
    copy->Describe(d);
    EXPECT_STREQ(d, r.describe);
  }
  // scanf stores into its arguments and so needs the variables themselves, while printf only needs
  // their values.
  EXPECT_EQ(in.LookupGlobal("scanf")->TakesRefArgs(), 1);
  EXPECT_EQ(in.LookupGlobal("printf")->TakesRefArgs(), 0);
  // The constants are variables holding their values.
  EXPECT_STREQ(in.LookupGlobal("Pi")->TypeName(), "Container");
  EXPECT_EQ(in.LookupGlobal("Pi")->ToDouble(), 3.141592653589793);
  // A minimal interpreter has none of them.
  KdvInterp bare;
  // Looking up an unknown name creates a Container, so this type shows that no function of that
  // name was defined.
  EXPECT_STREQ(bare.LookupGlobal("sprintf")->TypeName(), "Container");
}

// A file that can't be opened reads as an empty string, so a test for absence has to ask
// fs::exists instead.
std::string ReadFile(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A run that writes its export and is then cancelled leaves the earlier file
// as it was and no temporary beside it; a run that ends keeps what it wrote.
TEST(Builtins, CancelledRunKeepsTheEarlierFile) {
  TempFolder dir;
  RecordingHost host;
  // The length is given because the text holds a null byte, at which the constructor would
  // otherwise stop: 7 + 1 + 5 + 1 = 14 bytes.
  const std::string earlier = std::string("earlier\0bytes\xff", 14);
  {
    std::ofstream f("scene.ma", std::ios::binary);
    f << earlier;
  }
  // Declared outside the block below because fmemopen reads the string in place, so it has to
  // outlive the interpreter. The second openout comes while the first file is still open, so two
  // outputs are pending when they are discarded.
  const std::string script = "//KODRELX ma t\n]openout(\"scene.ma\") \"new\" openout(\"side.txt\") \"side\"\n";
  {
    // Parses and evaluates by hand instead of through KdvRunText, so that DiscardOutputs can be
    // called after the script has written and before the interpreter is destroyed.
    KdvInterp in(nullptr, false);
    in.scriptFile = fmemopen(const_cast<char*>(script.data()), script.size(), "r");
    in.scriptName = strdup("x.kdv");
    ASSERT_EQ(in.Parse(), 0);
    KdvHold root(in.root);
    KdvHold(root->Eval());
    EXPECT_EQ(in.errors, 0);
    in.DiscardOutputs();
  }
  EXPECT_EQ(ReadFile("scene.ma"), earlier);
  EXPECT_FALSE(fs::exists("side.txt"));
  int files = 0;
  // Counts whatever lies in the folder, so a leftover temporary shows under any name.
  for (const auto& e : fs::directory_iterator(".")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // Closed normally, the new text replaces it (its mode kept).
  fs::permissions("scene.ma", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  KdvRunText("//KODRELT t\nopenout(\"scene.ma\") \"new\" closeout() openout(\"two.txt\") \"2\"\n", "x.kdv", -1,
             false, false);
  EXPECT_EQ(ReadFile("scene.ma"), "new");
  EXPECT_EQ(ReadFile("two.txt"), "2");
  EXPECT_EQ(fs::status("scene.ma").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// An output through a symbolic link replaces the file it names and keeps the
// link; a file that may not be written is not replaced.
TEST(Builtins, OutputsThroughLinksAndReadOnlyFiles) {
  TempFolder dir;
  RecordingHost host;
  {
    std::ofstream f("real.txt");
    f << "old";
  }
  fs::create_symlink("real.txt", "link.txt");
  {
    std::ofstream f("locked.txt");
    f << "keep";
  }
  fs::permissions("locked.txt", fs::perms::owner_read);
  const bool root = geteuid() == 0;  // root writes read-only files anyway
  // The link is written first and the read-only file second, so a single run shows that the first
  // output is replaced although the second can't be opened.
  KdvRunText("//KODRELT t\nopenout(\"link.txt\") \"new\" closeout() openout(\"locked.txt\") \"x\" closeout()\n",
             "x.kdv", -1, false, false);
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(ReadFile("real.txt"), "new");
  if (!root) {
    EXPECT_EQ(ReadFile("locked.txt"), "keep");
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.Message(0), "Can't open output file");
  }
  int files = 0;
  // The link, its target and the locked file make three. A temporary left beside them would raise
  // the count.
  for (const auto& e : fs::directory_iterator(".")) files += 1;
  EXPECT_EQ(files, 3);
}

// Message and YesNoCancel ask the user-interface hook: the title, buttons and
// icon they ask for, and the answer each button gives.
class ScriptedUi : public UiHooks {
 public:
  // Notes the request as title|text|type and returns the preset answer at once, so a script that
  // asks a question runs through without a user.
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    asked.push_back(std::string(title) + "|" + text + "|" + std::to_string(type));
    return answer;
  }
  int32_t answer = UIA_OK;
  std::vector<std::string> asked;
};

TEST(Builtins, MessagesGoThroughTheUserInterfaceHook) {
  ScriptedUi ui;
  UiHooks* prev = SetUiHooks(&ui);
  RecordingHost host;
  const struct {
    int32_t answer;
    const char* result;
  } rows[] = {{UIA_YES, "yes"}, {UIA_NO, "no"}, {UIA_CANCEL, "cancel"}, {0, "cancel"}};
  // The last row answers with 0, which is none of the buttons, and still has to read as "cancel".
  for (const auto& r : rows) {
    ui.answer = r.answer;
    EXPECT_EQ(KdvRunText("//KODRELT t\nYesNoCancel(\"Continue?\")\n", "x.kdv", -1, false, false).output, r.result);
  }
  ui.answer = UIA_OK;
  // Message itself prints nothing: the bar comes from the script's own string, so any returned
  // value would show beside it.
  EXPECT_EQ(KdvRunText("//KODRELT t\nMessage(\"Done\") \"|\"\n", "x.kdv", -1, false, false).output, "|");
  // The earlier hook goes back before the first ASSERT, which could leave the test and let the
  // hook point to a destroyed object.
  SetUiHooks(prev);
  ASSERT_EQ(ui.asked.size(), 5u);
  EXPECT_EQ(ui.asked[0], "Zentrovue|Continue?|" + std::to_string(UIB_YESNOCANCEL | UII_QUESTION));
  EXPECT_EQ(ui.asked[4], "Zentrovue|Done|" + std::to_string(UIB_OK | UII_INFO));
  EXPECT_TRUE(host.texts.empty());
}

// A detached program returns at once; a waited one gives its exit code.
TEST(Builtins, SystemDetachedReturnsAtOnce) {
  TempFolder dir;
  RecordingHost host;
  const auto t0 = std::chrono::steady_clock::now();
  // The third argument 1 starts the program without waiting and gives 0; without it the call waits
  // and gives the exit code, here 3.
  const KdvRunResult r = KdvRunText("//KODRELT t\nsystem(\"sleep 3\", \"\", 1) \"|\" system(\"exit 3\")\n", "x.kdv",
                                    -1, false, false);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.output, "0|3");
  // The limit has to stay below the three seconds of the sleep, or a call that waited for it would
  // pass too.
  EXPECT_LT(s, 2.5);
}

// The 1252 table: sorted without repeats, 1 to 0xFB06, and the rows the
// classes name.
TEST(Builtins, Utf8To1252TableShape) {
  ASSERT_GT(kUtf8To1252Rows, 700);
  EXPECT_EQ(Utf8To1252Table[0].code, 1);
  EXPECT_EQ(Utf8To1252Table[kUtf8To1252Rows - 1].code, 0xFB06);
  // Strictly less, so this catches a repeated code as well as a wrong order.
  for (int32_t i = 1; i < kUtf8To1252Rows; ++i) EXPECT_LT(Utf8To1252Table[i - 1].code, Utf8To1252Table[i].code);
  for (int32_t i = 0; i < kUtf8To1252Rows; ++i) {
    // Each row has at least one byte, so no code is mapped to nothing; the longest texts have
    // three, such as "ffi" for U+FB03.
    const size_t n = std::strlen(Utf8To1252Table[i].text);
    EXPECT_TRUE(n >= 1 && n <= 3) << std::hex << Utf8To1252Table[i].code;
  }
  auto text = [](int32_t c) -> std::string {
    for (int32_t i = 0; i < kUtf8To1252Rows; ++i)
      if (Utf8To1252Table[i].code == c) return Utf8To1252Table[i].text;
    // A missing row gives "?", which differs from all the texts expected below, so the comparison
    // fails and names the code.
    return "?";
  };
  // 0x81 and 0x9D have no character in 1252 and stand for themselves, while the euro sign moves
  // from U+20AC to the byte 0x80.
  EXPECT_EQ(text(0x81), "\x81");
  EXPECT_EQ(text(0x9D), "\x9d");
  EXPECT_EQ(text(0x20AC), "\x80");
  EXPECT_EQ(text(0x0100), "A");
  EXPECT_EQ(text(0x0107), "c");
  EXPECT_EQ(text(0x0142), "l");
  EXPECT_EQ(text(0x0132), "IJ");
  EXPECT_EQ(text(0x01C4), "DZ");
  EXPECT_EQ(text(0x01E2), "AE");
  EXPECT_EQ(text(0xFB03), "ffi");
  EXPECT_EQ(text(0x3385), "KB");
  EXPECT_EQ(text(0x338F), "kg");
  EXPECT_EQ(text(0x339E), "km");
  // The squared metre keeps the superscript two, which 1252 has as \xb2, instead of falling back
  // to a plain digit.
  EXPECT_EQ(text(0x33A1), "m\xb2");
  EXPECT_EQ(text(0x3396), "m");
}

}  // namespace
