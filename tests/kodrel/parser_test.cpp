// The script language's conformance table (conformance.txt): each case is a
// script and the exact output bytes and error boxes it must give. INCLUDE
// cases run against the fixture tree in incfix/.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "kodrel/kdvnodes.h"
#include "kodrel/runkit.h"
#include "kodrel/testkit.h"
#include "support/testpaths.h"

namespace {

const std::string kDir = SourceDir() + "/tests/kodrel/";

struct Case {
  std::string name, script, file = "script.kdv", output;
  std::vector<std::string> errors;
  int lineNo = 0;
};

// \n \r \t \\ \" \xHH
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
    else if (c == 'x' && i + 2 < s.size()) {
      o += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else o += c;
  }
  return o;
}

std::vector<Case> LoadCases() {
  std::ifstream in(kDir + "conformance.txt", std::ios::binary);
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
    if (line.rfind("out: ", 0) == 0 || line == "out:") {
      c.output = Unescape(line.size() > 5 ? line.substr(5) : "");
      inScript = false;
    } else if (line.rfind("err: ", 0) == 0) {
      c.errors.push_back(Unescape(line.substr(5)) + "\n");
      inScript = false;
    } else if (line.rfind("file: ", 0) == 0 && inScript && c.script.empty()) {
      c.file = kDir + "incfix/" + line.substr(6);
    } else if (inScript) {
      c.script += line + "\n";
    }
  }
  return cases;
}

class Folders {
 public:
  Folders() {
    user_ = kDir + "incfix/user/";
    prevUser_ = UserFolder;
    UserFolder = user_.c_str();
    for (const char* f : {"pathA", "pathB"}) {
      const std::string p = kDir + "incfix/" + f;
      ScriptPathList.Append(strdup(p.c_str()));
    }
    SetKdvSystemScriptFolder((kDir + "incfix/system").c_str());
  }
  ~Folders() {
    UserFolder = prevUser_;
    for (int32_t i = 0; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
    ScriptPathList.Clear();
    SetKdvSystemScriptFolder(nullptr);
  }

 private:
  std::string user_;
  const char* prevUser_;
};

TEST(KodrelConformance, EveryCase) {
  const std::vector<Case> cases = LoadCases();
  ASSERT_GT(cases.size(), 60u);
  Folders folders;
  const bool show = std::getenv("KODREL_SHOW") != nullptr;
  for (const Case& c : cases) {
    RecordingHost host;
    const int64_t live = KdvRef::LiveCount();
    const KdvRunResult r = KdvRunText(c.script, c.file.c_str());
    EXPECT_EQ(r.output, c.output) << "case at line " << c.lineNo << ": " << c.name;
    EXPECT_EQ(host.texts, c.errors) << "case at line " << c.lineNo << ": " << c.name;
    EXPECT_EQ(KdvRef::LiveCount(), live) << "objects left alive, case at line " << c.lineNo;
    for (const auto& t : host.titles) EXPECT_EQ(t, "Kodrel Scripting");
    if (show) {
      std::printf("--- %s\nout: [%s]\n", c.name.c_str(), r.output.c_str());
      for (const auto& t : host.texts) std::printf("err: %s", t.c_str());
    }
  }
}

// The tables come from grammar.txt: 106 rules, 239 states, 3575 pairs.
TEST(KodrelConformance, TablesMatchGrammar) {
  const std::string cmd = "python3 " + SourceDir() + "/scripts/kodrel_lr.py --check " +
                          SourceDir() + "/engine/kodrel/grammar.txt " + SourceDir() +
                          "/engine/kodrel/parsetab.inc";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(SourceDir() + "/engine/kodrel/parsetab.inc");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string t = ss.str();
  EXPECT_NE(t.find("kRules[106][2]"), std::string::npos);
  EXPECT_NE(t.find("kStateCount = 239;"), std::string::npos);
  EXPECT_NE(t.find("kPairs[3575][2]"), std::string::npos);
}

}  // namespace

namespace {

// Every grammar rule is reduced by some case of the table.
TEST(KodrelConformance, EveryRuleIsCovered) {
  Folders folders;
  std::vector<int64_t> before(KdvRuleCounts(), KdvRuleCounts() + 106);
  for (const Case& c : LoadCases()) {
    RecordingHost host;
    KdvRunText(c.script, c.file.c_str());
  }
  for (int r = 1; r <= 105; ++r) EXPECT_GT(KdvRuleCounts()[r], before[r]) << "rule " << r;
}

// A built-in that ends the run as the exit function does.
class ExitThing : public KdvRef {
 public:
  using KdvRef::KdvRef;
  KdvRef* Clone() override { return new ExitThing(interp, line); }
  const char* TypeName() override { return "Builtin"; }
  KdvRef* Call(const char*, Tab<KdvRef*>&, int32_t) override {
    interp->flow = 12;
    return nullptr;
  }
};

std::string RunWithExit(const std::string& text, int32_t* flow) {
  char* buf = nullptr;
  size_t len = 0;
  {
    KdvInterp in;
    in.DefineGlobal("exit", new ExitThing(&in, 0));
    in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    in.scriptName = strdup("x.kdv");
    in.output.file = open_memstream(&buf, &len);
    EXPECT_EQ(in.Parse(), 0);
    if (in.root) KdvHold(in.root->Eval());
    *flow = in.flow;
  }
  std::string out(buf ? buf : "", len);
  std::free(buf);
  return out;
}

// exit stays in force: neither a later body, nor a loop, nor a function return
// clears it.
TEST(KodrelRun, ExitIsSticky) {
  struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"//t\n\"a\" exit() \"b\"", "a"},
      {"//t\nfunction f() exit() return 1 end\nif (f()) \"then\" end \"after\"", ""},
      {"//t\nfunction f() exit() return 0 end\nif (f()) \"then\" else \"else\" end \"after\"", ""},
      {"//t\nfunction f() exit() return 1 end\nwhile (f()) \"body\" end \"after\"", ""},
      {"//t\nfunction g() exit() end\nfunction f() g() \"in f\" end\nf() \"after\"", ""},
      {"//t\nfor (i = 0; i < 3; i++) i if (i == 1) exit() end end \"after\"", "01"},
      {"//t\nfor (e in [1, 2, 3]) e exit() end \"after\"", "1"},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    int32_t flow = 0;
    EXPECT_EQ(RunWithExit(c.script, &flow), c.output) << c.script;
    EXPECT_EQ(flow, 12) << c.script;
    EXPECT_TRUE(host.texts.empty()) << c.script;
  }
}

// Parameters hide the globals of their names during a call and give them back
// afterwards, also when the run stops with an error inside the call: the
// globals' values are read from the interpreter after the run.
TEST(KodrelRun, ParametersComeBackAfterAnError) {
  struct {
    const char* script;
    const char* error;  // the message of the one error box (as formatted)
    const char* globals;  // "name=text|..." after the run
  } cases[] = {
      // Plain-number arguments; the globals hold a number and a text.
      {"//t\np = 7 q = \"s\"\nfunction f(p, q) p = p * 2 q += 1 return p + nosuch() end\nf(3 + 1, 2 * 2)",
       "Call to an undefined function 'nosuch'\n", "p=7|q=s"},
      // The error deep in a recursion: every level's parameter comes back.
      {"//t\nn = \"top\"\nfunction c(n) if (n < 1) l = [1] return l[5] end return c(n - 1) + 1 end\nc(3)",
       "Object list index out of bounds", "n=top"},
      // Five parameters, globals that held computed numbers.
      {"//t\na = 1 + 1 b = 2 * 2 e = 3 - 4\nfunction g(a, b, c, d, e) a = d return g(1) end\ng(5, 6, 7, 8, 9)",
       "Wrong number of arguments supplied", "a=2|b=4|c=|d=|e=-1"},
      // A function whose body ends with the error as a statement of its own.
      {"//t\nx = 3\nfunction h(x) x = 10 undefined() x = 11 end\nh(x * 2)",
       "Call to an undefined function 'undefined'\n", "x=3"},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    const int64_t live = KdvRef::LiveCount();
    std::string globals;
    {
      const std::string text = c.script;
      KdvInterp in;
      in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
      in.scriptName = strdup("x.kdv");
      in.output.file = std::fopen("/dev/null", "w");
      ASSERT_EQ(in.Parse(), 0) << c.script;
      if (in.root) KdvHold(in.root->Eval());
      EXPECT_EQ(in.errors, 1) << c.script;
      std::string names = c.globals;
      for (size_t at = 0; at < names.size();) {
        const size_t eq = names.find('=', at), bar = names.find('|', at);
        const std::string name = names.substr(at, eq - at);
        Str text;
        if (KdvRef* v = in.LookupGlobal(name.c_str())->Eval()) v->GetText(text);
        if (!globals.empty()) globals += "|";
        globals += name + "=" + text.Text();
        at = bar == std::string::npos ? names.size() : bar + 1;
      }
    }
    EXPECT_EQ(globals, c.globals) << c.script;
    ASSERT_EQ(host.texts.size(), 1u) << c.script;
    EXPECT_EQ(host.Message(0), c.error) << c.script;
    EXPECT_EQ(KdvRef::LiveCount(), live) << c.script;
  }
}

// Deep nesting ends in a syntax or run-time error, never on the native stack's end.
TEST(KodrelRun, DeepNestingIsBounded) {
  struct {
    std::string script;
    std::string error;
  } cases[] = {
      {"//t\n" + std::string(100000, '(') + "1" + std::string(100000, ')'),
       "Syntax error, line 2, Nesting too deep\n"},
      {"//t\n" + std::string(100000, '$') + "x", "Syntax error, line 2, Nesting too deep\n"},
      {"//t\n" + std::string(100000, '#') + "x", "Syntax error, line 2, Nesting too deep\n"},
      {"//t\nx = " + std::string(100000, '[') + "1" + std::string(100000, ']'),
       "Syntax error, line 2, Nesting too deep\n"},
      {"//t\nfunction f(n) return (((f(n + 1)))) end\nf(0)", "Run-time error, line 2, Recursion too deep\n"},
      {"//t\nfunction f(n) return g(n) end\nfunction g(n) local n n = 1 return f(n) end\nf(0) \"x\"",
       ""},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    const int64_t live = KdvRef::LiveCount();
    const KdvRunResult r = KdvRunText(c.script);
    ASSERT_EQ(host.texts.size(), 1u) << c.script.substr(0, 60);
    if (c.error.empty())  // the line is the one where the stack ran short
      EXPECT_NE(host.texts[0].find(", Recursion too deep\n"), std::string::npos) << host.texts[0];
    else
      EXPECT_EQ(host.texts[0], c.error);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(KdvRef::LiveCount(), live);
  }
  // Lists nested by a loop stop before their copies would recurse too deep.
  {
    RecordingHost host;
    const int64_t live = KdvRef::LiveCount();
    const KdvRunResult r = KdvRunText("//t\nx = 1 for (i = 0; i < 100000; i++) x = [x] end \"end\"");
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_NE(host.texts[0].find(", Recursion too deep\n"), std::string::npos) << host.texts[0];
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(KdvRef::LiveCount(), live);
    host.texts.clear();
    const KdvRunResult ok = KdvRunText("//t\nx = 1 for (i = 0; i < 900; i++) x = [x] end #x");
    EXPECT_EQ(ok.output, "1");
    EXPECT_TRUE(host.texts.empty());
  }
  // Nesting below the bound parses and runs.
  RecordingHost host;
  const KdvRunResult r = KdvRunText("//t\n" + std::string(300, '(') + "7" + std::string(300, ')'));
  EXPECT_EQ(r.output, "7");
  EXPECT_TRUE(host.texts.empty());
}

// Long programs and long loops use no extra stack.
// Runs fn on a thread with a stack of the given bytes and waits for it.
void OnSmallStack(size_t bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t t;
  auto* call = new std::function<void()>(fn);
  ASSERT_EQ(pthread_create(&t, &attr, [](void* p) -> void* {
    auto* f = static_cast<std::function<void()>*>(p);
    (*f)();
    delete f;
    return nullptr;
  }, call), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

// An operator chain of n terms: "x = (t op t op ... op t)" then x written.
std::string Chain(const std::string& term, const std::string& op, int n) {
  std::string s = "//t\nx = (" + term;
  s.reserve(s.size() + static_cast<size_t>(n) * (op.size() + term.size()));
  for (int i = 1; i < n; ++i) s += op + term;
  return s + ")\nx";
}

// Long chains of binary operators build a left-deep tree: beyond the tree
// depth the parse stops with the language's error, shorter ones evaluate,
// on the main stack and on a 1 MB one.
TEST(KodrelRun, LongOperatorChainsAreBounded) {
  struct {
    std::string term, op;
    // The value of an n-term chain.
    std::string (*value)(int n);
  } cases[] = {
      {"1", " + ", [](int n) { return std::to_string(n); }},
      {"1", " - ", [](int n) { return std::to_string(2 - n); }},
      {"1", " * ", [](int n) { (void)n; return std::string("1"); }},
      {"1", " / ", [](int n) { (void)n; return std::string("1"); }},
      {"1", " && ", [](int n) { (void)n; return std::string("1"); }},
      {"0", " || ", [](int n) { (void)n; return std::string("0"); }},
      {"1", " | ", [](int n) { (void)n; return std::string("1"); }},
      {"\"a\"", " ", [](int n) { return std::string(static_cast<size_t>(n), 'a'); }},
      {"y", "[1]", [](int n) { (void)n; return std::string(); }},
      {"y", ".a", [](int n) { (void)n; return std::string(); }},
  };
  auto check = [&](const char* where) {
    for (const auto& c : cases) {
      for (int n : {200000, 30000, kKdvTreeDepth + 3}) {
        RecordingHost host;
        const int64_t live = KdvRef::LiveCount();
        const KdvRunResult r = KdvRunText(Chain(c.term, c.op, n));
        ASSERT_EQ(host.texts.size(), 1u) << where << c.op << n;
        EXPECT_EQ(host.texts[0], "Syntax error, line 2, Nesting too deep\n") << where << c.op << n;
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(KdvRef::LiveCount(), live);
      }
      // The longest chain the parse takes runs through every evaluation path.
      const int n = kKdvTreeDepth - 4;
      RecordingHost host;
      const KdvRunResult r = KdvRunText(Chain(c.term, c.op, n));
      if (c.term == "y") continue;  // no value: only the walk counts
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
      // Sanitized frames are larger: the evaluation's own stack guard may end it.
      if (host.texts.size() == 1 && host.Message(0) == "Recursion too deep") continue;
#endif
      EXPECT_TRUE(host.texts.empty()) << where << c.op << (host.texts.empty() ? "" : host.texts[0]);
      EXPECT_EQ(r.output, c.value(n)) << where << c.op;
    }
  };
  check("main stack");
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer's frames are several times the size of plain ones.
  OnSmallStack(4 << 20, [&] { check("1 MB stack, four times for the sanitizer's frames"); });
#else
  OnSmallStack(1 << 20, [&] { check("1 MB stack"); });
#endif
}

// The scripts fuzz target's kept finds, run as the target runs them (a step
// budget, INCLUDE refused, quiet): each ends without a crash and leaves
// nothing alive.
TEST(KodrelRun, FuzzFindsRunToTheirEnd) {
  const std::string dir = SourceDir() + "/tests/fuzz/regress/kodrel_parse";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    RecordingHost host;
    const int64_t live = KdvRef::LiveCount();
    KdvRunText(text.str(), "fuzz.kdv", 20000, true);
    EXPECT_EQ(KdvRef::LiveCount(), live) << entry.path();
    ++files;
  }
  EXPECT_GE(files, 6);
}

TEST(KodrelRun, LongProgramsAndLoops) {
  std::string s = "//t\nn = 0\n";
  for (int i = 0; i < 50000; ++i) s += "n += 1\n";
  s += "n \"|\" for (i = 0; i < 200000; i++) ; end i \"|\" x = \"\" for (i = 0; i < 1000; i++) x = (x \"ab\") end x ";
  RecordingHost host;
  const KdvRunResult r = KdvRunText(s);
  std::string ab;
  for (int i = 0; i < 1000; ++i) ab += "ab";
  EXPECT_EQ(r.output, "50000|200000|" + ab);
  EXPECT_TRUE(host.texts.empty());
}

// The step budget ends runaway loops and text growth.
// Assignment copies a list: a write through one name never shows through
// another, whether the list is written in place or copied first.
TEST(KodrelRun, ListWritesKeepValueSemantics) {
  struct {
    const char* script;
    const char* output;
  } cases[] = {
      {"a = [1, 2, 3] b = a a[2] = 9 b[2] \" \" a[2]", "2 9"},
      {"a = [1, 2] b = a b[1] = 5 a[1] \" \" b[1]", "1 5"},
      {"a = [[1, 2], [3, 4]] b = a a[1][2] = 9 b[1][2] \" \" a[1][2] c = a[2] a[2][1] = 7 \" \" c[1] \" \" a[2][1]",
       "2 9 3 7"},
      {"a = [1] b = [a, a] a[1] = 2 b[1][1] \" \" b[2][1] \" \" a[1] b[1][1] = 3 \" \" b[2][1]", "1 1 2 1"},
      {"t = [\"k\": [1, 2]] u = t t[\"k\"][1] = 5 u[\"k\"][1] \" \" t[\"k\"][1]", "1 5"},
      {"t[\"a\"] = 1 s = t t[\"a\"] = 2 t[\"b\"] = 3 s[\"a\"] \" \" t[\"a\"] \" \" #s \" \" #t", "1 2 1 2"},
      {"function f(l) l[1] = 99 return l[1] end a = [1, 2] f(a) \" \" a[1]", "99 1"},
      {"function g(l) l[1] = 7 return l end a = [1, 2] b = g(a) a[1] \" \" b[1]", "1 7"},
      {"a = [1, 2] a[3] = a a[3][1] = 8 a[1] \" \" a[3][1] \" \" #a", "1 8 3"},
      {"a = [1, 2, 3] for (e in a) a[e] = e * 10 end a[1] \" \" a[3]", "10 30"},
      {"for (i = 1; i <= 5; i++) l[i] = i * i end l[3] \" \" #l", "9 5"},
      {"a = [1, 2] b = a a[1] = 5 b[1] = 6 a[1] \" \" b[1] c = b c[2] = 0 \" \" b[2] \" \" c[2]", "5 6 2 0"},
      {"a = [1] a[3] = 2", ""},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    const int64_t live = KdvRef::LiveCount();
    const KdvRunResult r = KdvRunText(std::string("//t\n") + c.script);
    EXPECT_EQ(r.output, c.output) << c.script;
    if (std::string(c.script).find("a[3] = 2") != std::string::npos) {
      // The index is reported, then the assignment that could not be made.
      ASSERT_EQ(host.texts.size(), 2u);
      EXPECT_EQ(host.Message(1), "Can't assign to this object");
    } else {
      EXPECT_TRUE(host.texts.empty()) << c.script << ": " << host.texts[0];
    }
    EXPECT_EQ(KdvRef::LiveCount(), live) << c.script;
  }
}

// Under a step budget a copied list costs its elements: writing a list no
// other name holds costs one step, so a fill by position is linear (20,000
// elements) where copying would need 2e8 steps; reading the list under a
// budget pays for a copy once.
TEST(KodrelRun, UnsharedListWritesAreNotCopies) {
  RecordingHost host;
  const KdvRunResult r =
      KdvRunText("//t\nfor (i = 1; i <= 20000; i++) l[i] = i end #l \" \" l[20000] \" \" l[1]", "x.kdv", 300000);
  EXPECT_TRUE(host.texts.empty()) << host.texts[0];
  EXPECT_EQ(r.output, "20000 20000 1");
  // A copy kept by another name is still paid for on the next write.
  host.texts.clear();
  const KdvRunResult shared = KdvRunText(
      "//t\nfor (i = 1; i <= 1000; i++) l[i] = i end for (i = 1; i <= 200; i++) m = l l[i] = 0 end \"done\"", "x.kdv",
      100000);
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 2, Step budget spent\n");
}

// An output statement whose value failed writes nothing of it; what earlier
// statements wrote stays.
TEST(KodrelRun, FailedOutputWritesNothing) {
  struct {
    const char* script;
    const char* error;
  } cases[] = {
      {"\"x\" (\"a\" [1] \"b\")", "can not convert to string"},
      {"\"x\" (\"a\" (1 < [2]) \"b\")", "Mismatched comparison operands"},
      {"\"x\" (\"a\" \"b\" [3, 4] \"c\")", "can not convert to string"},
      {"\"x\" (\"ab\" ([1] \"c\"))", "can not convert to string"},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    const KdvRunResult r = KdvRunText(std::string("//t\n") + c.script + " \"y\"");
    EXPECT_EQ(r.output, "x") << c.script;
    ASSERT_FALSE(host.texts.empty()) << c.script;
    EXPECT_EQ(host.Message(0), c.error) << c.script;
  }
}

// A script that runs out of memory stops with "Out of memory" at the
// statement; what it held is freed and the process goes on. Run in a child
// process under a 3 GB address-space limit (the sanitizers reserve more than
// that for themselves).
TEST(KodrelRun, OutOfMemoryStopsTheScript) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limit under a sanitizer";
#else
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    rlimit limit{3ull << 30, 3ull << 30};
    setrlimit(RLIMIT_AS, &limit);
    std::string report;
    {
      RecordingHost host;
      const int64_t live = KdvRef::LiveCount();
      // 2^33 bytes by doubling, then a line that must not run.
      const KdvRunResult r =
          KdvRunText("//t\ns = \"x\"\nfor (i = 0; i < 33; i++) s = (s s) end\n\"after\"");
      report = std::to_string(host.texts.size()) + "|" + (host.texts.empty() ? "" : host.texts[0]) + "|" +
               r.output + "|" + std::to_string(KdvRef::LiveCount() - live);
    }
    // The memory is back: 1.5 GB fits again.
    void* big = std::malloc(3ull << 29);
    report += big ? "|freed" : "|held";
    std::free(big);
    if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(got, "1|Run-time error, line 3, Out of memory\n||0|freed");
#endif
}

TEST(KodrelRun, StepBudget) {
  RecordingHost host;
  KdvRunResult r = KdvRunText("//t\nwhile (1) ; end", "x.kdv", 1000);
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 2, Step budget spent\n");
  host.texts.clear();
  r = KdvRunText("//t\nx = \"ab\" for (i = 0; i < 100; i++) x = (x x) end", "x.kdv", 100000);
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 2, Step budget spent\n");
  // Each concatenation is a step: a loop turn here is 1 + 40 steps, so 1000
  // steps end it after 24 turns (one "x" each), not after 1000.
  host.texts.clear();
  std::string chain = "\"\"";
  for (int i = 0; i < 40; ++i) chain += " \"\"";
  r = KdvRunText("//t\nwhile ((" + chain + ") == \"\") \"x\" end", "x.kdv", 1000);
  // The comparison then meets the concatenation's missing value.
  ASSERT_EQ(host.texts.size(), 2u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 2, Step budget spent\n");
  EXPECT_EQ(host.texts[1], "Run-time error, line 2, Bad CompareOp argument\n");
  EXPECT_EQ(r.output, std::string(1000 / 41, 'x'));
}

}  // namespace

namespace {

// Generated programs give the output a model of the language's rules (written
// in Python beside the generator) says they must; byte for byte, no errors.
TEST(KodrelDiff, GeneratedProgramsMatchTheModel) {
  const std::string out = ::testing::TempDir() + "kodrel_diff_cases.txt";
  const std::string cmd = "python3 " + kDir + "kodrel_diff.py 129 400 " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  std::string line, script, name;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.rfind("### ", 0) == 0) {
      name = line;
      script.clear();
    } else if (line.rfind("out: ", 0) == 0) {
      RecordingHost host;
      const KdvRunResult r = KdvRunText(script);
      EXPECT_EQ(r.output, Unescape(line.substr(5))) << name << "\n" << script;
      EXPECT_TRUE(host.texts.empty()) << name << ": " << (host.texts.empty() ? "" : host.texts[0]) << script;
      ++checked;
    } else {
      script += line + "\n";
    }
  }
  EXPECT_EQ(checked, 400);
  std::remove(out.c_str());
}

}  // namespace

namespace {

// Runs text with vector and point globals defined first.
std::string RunWithGeometry(const std::string& text) {
  char* buf = nullptr;
  size_t len = 0;
  {
    KdvInterp in;
    const double a[3] = {1, 2, 3}, b[3] = {1, 2, 4};
    for (auto [name, value] : {std::pair<const char*, KdvRef*>{"va", NewVectorThing(&in, a, 0)},
                               {"va2", NewVectorThing(&in, a, 0)},
                               {"vb", NewVectorThing(&in, b, 0)},
                               {"p", NewPointThing(&in, 1.0, 2.0, 0)}}) {
      auto* c = new ContainerObThing(&in, 0);
      in.DefineGlobal(name, c);
      c->Assign(value);
    }
    in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    in.scriptName = strdup("x.kdv");
    in.output.file = open_memstream(&buf, &len);
    EXPECT_EQ(in.Parse(), 0) << text;
    if (in.root) KdvHold(in.root->Eval());
  }
  std::string out(buf ? buf : "", len);
  std::free(buf);
  return out;
}

// Geometry values: comparison by their own Compare, negation, and the
// messages for other unary operators and mixed types.
TEST(KodrelRun, GeometryOperands) {
  struct {
    const char* script;
    const char* output;
    std::vector<std::string> errors;
  } cases[] = {
      {"//t\n(va == va2) (va < va2) (va >= va2) (va > vb) (va != vb) (va == p) (va != p) \"|\"", "1011101|", {}},
      {"//t\n(va < p) \"x\"\n", "", {"Run-time error, line 2, Mismatched comparison operands\n"}},
      {"//t\nx = -va x \"|\" ; y = -p y\n", "{-1,-2,-3}|{-1,-2}", {}},
      {"//t\nx = !va \"x\"\n", "", {"Run-time error, line 2, Negate is the only unary operation on a vector\n"}},
      {"//t\nx = ~p \"x\"\n", "", {"Run-time error, line 2, Negate is the only unary operation on a point\n"}},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    EXPECT_EQ(RunWithGeometry(c.script), c.output) << c.script;
    EXPECT_EQ(host.texts, c.errors) << c.script;
  }
}

// Nodes built without an operand (the parser never builds them) report and
// yield their fallback.
TEST(KodrelRun, MissingOperands) {
  RecordingHost host;
  KdvInterp in;
  KdvRef* one = NewDoubleThing(&in, 1, 0);
  KdvHold keep(one);
  struct {
    KdvRef* node;
    const char* message;
    bool yieldsZero;
  } cases[] = {
      {new BinryOpThing(&in, 7, '+', "+", one, nullptr), "Bad BinryOp argument", false},
      {new CompareOpThing(&in, 7, '<', "<", nullptr, one), "Bad CompareOp argument", false},
      {new CondOpThing(&in, 7, '&', one, nullptr), "Bad CondOp argument", true},
      {new UnryOpThing(&in, 7, '-', nullptr), "Bad UnryOp argument", false},
      {new AssgnOpThing(&in, 7, ':', nullptr, one), "Bad AssgnOp argument", false},
      {new QuesComThing(&in, 7, one, one, nullptr), "Bad QuesCom argument", false},
      {new IncrOpThing(&in, 7, 0, nullptr), "Bad IncrOp argument", false},
      {new AttribThing(&in, 7, '.', nullptr, NewIdentThing(&in, "x", 7)), "Attempt to take attribute of nothing", false},
      {new SubscriptThing(&in, 7, in.LookupGlobal("l"), nullptr), "no index", false},
  };
  for (const auto& c : cases) {
    host.texts.clear();
    KdvHold node(c.node);
    KdvHold v(node->Eval());
    ASSERT_EQ(host.texts.size(), 1u) << c.message;
    EXPECT_EQ(host.texts[0], std::string("Run-time error, line 7, ") + c.message + "\n");
    if (c.yieldsZero) {
      ASSERT_TRUE(v);
      EXPECT_EQ(v->ToDouble(), 0.0);
    } else {
      EXPECT_FALSE(v) << c.message;
    }
  }
}

}  // namespace
