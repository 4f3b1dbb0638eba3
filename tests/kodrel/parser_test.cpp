// The script language's conformance table (conformance.txt): each case is a
// script and the exact output bytes and error boxes it must give. INCLUDE
// cases run against the fixture tree in incfix/.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "kodrel/kdvnodes.h"
#include "kodrel/runkit.h"
#include "kodrel/testkit.h"

namespace {

const std::string kDir = std::string(ZV_SOURCE_DIR) + "/tests/kodrel/";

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
      ScriptFolders.Append(strdup(p.c_str()));
    }
    SetKdvSystemScriptFolder((kDir + "incfix/system").c_str());
  }
  ~Folders() {
    UserFolder = prevUser_;
    for (int32_t i = 0; i < ScriptFolders.Count(); ++i) std::free(ScriptFolders[i]);
    ScriptFolders.Clear();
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
  const std::string cmd = "python3 " + std::string(ZV_SOURCE_DIR) + "/scripts/kodrel_lr.py --check " +
                          std::string(ZV_SOURCE_DIR) + "/engine/kodrel/grammar.txt " + std::string(ZV_SOURCE_DIR) +
                          "/engine/kodrel/parsetab.inc";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/engine/kodrel/parsetab.inc");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string t = ss.str();
  EXPECT_NE(t.find("kRules[106][2]"), std::string::npos);
  EXPECT_NE(t.find("kStateCount = 239;"), std::string::npos);
  EXPECT_NE(t.find("kPairs[3575][2]"), std::string::npos);
}

}  // namespace
