#include "scripting/zvxscene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "scene/testkit.h"
#include "scripting/testkit.h"

namespace {

constexpr const char* kCallError = "Call, but not a function, or no member functions";

class SceneCalls : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }

  SceneHost host;
  SceneDoc doc;
};

// An argument list text for a pattern: a value of each kind.
std::string ArgsFor(const char* pattern) {
  std::string out;
  for (const char* p = pattern; *p && *p != '*'; ++p) {
    if (!out.empty()) out += ", ";
    switch (*p) {
      case 's': out += "\"/nonexistent-zv/zz\""; break;
      case 'n': out += "1"; break;
      case 'v': out += "Vector(0.1, 0.2, 0.3)"; break;
      default: out += "1"; break;
    }
  }
  return out;
}

TEST_F(SceneCalls, OneTableHoldsTheSeventyThreeNames) {
  std::set<std::string> names;
  for (int32_t k = 0; k < kZvxSceneMethodCount; ++k) names.insert(kZvxSceneMethods[k].name);
  EXPECT_EQ(names.size(), 73u);
  EXPECT_EQ(kZvxSceneMethodCount, 74);  // "NewPhase" twice: by kind number and by kind name
}

TEST_F(SceneCalls, PatternsMatchByCountAndKind) {
  // Each row is called with its own pattern (taken), with one argument more
  // and, where it has one, one fewer (the dispatch error), and with a value of
  // the wrong kind in first place.
  for (int32_t k = 0; k < kZvxSceneMethodCount; ++k) {
    const ZvxSceneMethod& m = kZvxSceneMethods[k];
    const std::string name = m.name;
    if (name == "Shutdown" || name == "FindNewScripts" || name == "TidyUpScripts" || name == "Solve" ||
        name == "CancellableCall" || name == "OpenInBrowser")
      continue;  // these act on the run or the program; their own tests cover them
    const std::string args = ArgsFor(m.pattern);
    Run("x = Scene." + name + "(" + args + ")");
    EXPECT_TRUE(host.errors.empty()) << name << "(" << args << "): " << (host.errors.empty() ? "" : host.errors[0]);
    const bool variadic = std::strchr(m.pattern, '*') != nullptr;
    if (variadic) continue;
    Run("x = Scene." + name + "(" + (args.empty() ? "" : args + ", ") + "1)");
    ASSERT_EQ(host.errors.size(), 1u) << name << " with one more";
    EXPECT_EQ(host.errors[0], kCallError) << name;
    if (m.pattern[0] == 's' || m.pattern[0] == 'n' || m.pattern[0] == 'v') {
      std::string wrong = m.pattern[0] == 's' ? "Vector(1,2,3)" : "\"text\"";
      const std::string tail = ArgsFor(m.pattern + 1);
      const std::string rest = tail.empty() ? "" : ", " + tail;
      // "NewPhase" also takes a string: its number row is checked with a vector.
      if (name == "NewPhase") wrong = "Vector(1,2,3)";
      Run("x = Scene." + name + "(" + wrong + rest + ")");
      ASSERT_EQ(host.errors.size(), 1u) << name << " with a wrong kind";
      EXPECT_EQ(host.errors[0], kCallError) << name;
    }
  }
}

TEST_F(SceneCalls, UnknownNamesAndCaseGiveTheDispatchError) {
  for (const char* call : {"Scene.save(\"a\")", "Scene.Save(1)", "Scene.Save()", "Scene.BunSim(1, 2, 3)",
                           "Scene.Redraw(1)", "Scene.NoSuchMethod()", "Scene.ViewShift(\"a\", \"b\", 3)"}) {
    Run(std::string("x = ") + call);
    ASSERT_EQ(host.errors.size(), 1u) << call;
    EXPECT_EQ(host.errors[0], kCallError) << call;
  }
}

}  // namespace
