// Test kit of the scene wrappers: a host with the scene globals that records
// the error boxes, and a runner of script text over a document inside one
// undo group, with the printed output captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kodrel/interp.h"
#include "scene/axes.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scripting/zvxwrap.h"

// True when the peer tool is on the path.
inline bool HaveTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// What the shell command printed on its standard output.
inline std::string ShellOutput(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class SceneHost : public KdvHost {
 public:
  SceneHost() { prev_ = SetKdvHost(this); }
  ~SceneHost() override { SetKdvHost(prev_); }
  int32_t ErrorBox(SceneDoc*, const char*, const char* text) override {
    std::string m = text ? text : "";
    const size_t comma = m.find(", ", m.find("line "));
    if (comma != std::string::npos) m = m.substr(comma + 2);
    if (!m.empty() && m.back() == '\n') m.pop_back();
    errors.push_back(m);
    return 1;
  }
  void RegisterSceneGlobals(KdvInterp& in, bool minimal) override { ::RegisterSceneGlobals(in, minimal); }
  void ApplyDeletions(KdvInterp& in) override { ApplySceneDeletions(in); }
  int32_t CurrentFrame(SceneDoc* doc) override { return doc ? doc->currentFrame : 0; }
  int32_t AxisXforms(SceneDoc* doc, int32_t mode, Transform* a, Transform* b) override {
    if (mode < -1 || mode > 2) return -2;
    if (!doc) return KdvHost::AxisXforms(doc, mode, a, b);
    return GetAxisXforms(*doc, a, b, mode);
  }
  std::vector<std::string> errors;

 private:
  KdvHost* prev_;
};

// Runs the script body (no header line) on the document as one undo step
// named "script"; answers what it printed. With flush the queued deletions
// are carried out before the step closes.
inline std::string RunScript(SceneDoc& doc, const std::string& body, bool flush = true, int32_t* errors = nullptr) {
  const std::string text = "//KODRELT test\n" + body + "\n";
  KdvInterp in(&doc, false);
  in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  in.scriptName = strdup("test.kdv");
  char* out = nullptr;
  size_t outLen = 0;
  in.output.file = open_memstream(&out, &outLen);
  doc.BeginUndo();
  if (in.Parse() == 0 && in.root) {
    KdvHold root(in.root);
    KdvHold(root->Eval());
  }
  if (flush) in.FlushDeletions();
  doc.AcceptUndo("script");
  if (errors) *errors = in.errors;
  std::fclose(in.output.file);
  in.output.file = nullptr;
  std::string printed(out ? out : "", outLen);
  std::free(out);
  return printed;
}

// The document written as a scene file at path, as its bytes (undo tests
// compare them before and after).
inline std::string SceneFileBytes(SceneDoc& doc, const std::string& path) {
  EXPECT_EQ(WriteScene(doc, path.c_str()), 1) << path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A script body, what it prints and the first error it reports ("" none).
struct ScriptCase {
  const char* body;
  const char* printed;
  const char* error;
};

// Runs each case as its own script and checks what it printed and reported;
// with assignFollows, a failing write may be followed by the assignment's own
// "Can't assign to this object".
inline void RunScriptCases(SceneDoc& doc, SceneHost& host, const std::vector<ScriptCase>& cases,
                           bool assignFollows = false) {
  for (const ScriptCase& c : cases) {
    host.errors.clear();
    const std::string out = RunScript(doc, c.body);
    EXPECT_EQ(out, c.printed) << c.body;
    std::string all;
    for (const std::string& e : host.errors) all += e + "; ";
    if (!*c.error) {
      EXPECT_TRUE(host.errors.empty()) << c.body << ": " << all;
      continue;
    }
    const size_t n = host.errors.size();
    if (assignFollows)
      EXPECT_TRUE(n == 1 || (n == 2 && host.errors[1] == "Can't assign to this object")) << c.body << ": " << all;
    else
      ASSERT_GT(n, 0u) << c.body;
    if (n > 0) EXPECT_EQ(host.errors[0], c.error) << c.body << ": " << all;
  }
}
