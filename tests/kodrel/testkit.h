// Test kit of the script values: a host that records the error boxes, and
// small makers of held values and argument arrays.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "kodrel/interp.h"

// Records every error box instead of showing or logging it; installed for its
// lifetime.
class RecordingHost : public KdvHost {
 public:
  RecordingHost() { prev_ = SetKdvHost(this); }
  ~RecordingHost() override { SetKdvHost(prev_); }
  int32_t ErrorBox(SceneDoc*, const char* title, const char* text) override {
    titles.push_back(title ? title : "");
    texts.push_back(text ? text : "");
    return 1;
  }
  void ApplyDeletions(KdvInterp& interp) override {
    for (int32_t i = interp.deletedMeshes.Count() - 1; i >= 0; --i) meshesDeleted.push_back(interp.deletedMeshes[i]);
  }
  // The message of box i without its "Run-time error, line N, " and line end.
  std::string Message(size_t i) const {
    const std::string& t = texts.at(i);
    const size_t comma = t.find(", ", t.find("line "));
    std::string m = comma == std::string::npos ? t : t.substr(comma + 2);
    if (!m.empty() && m.back() == '\n') m.pop_back();
    return m;
  }
  std::vector<std::string> titles, texts;
  std::vector<int32_t> meshesDeleted;

 private:
  KdvHost* prev_;
};

// Argument arrays holding their values for the call.
struct Args {
  Args(std::initializer_list<KdvRef*> values) {
    for (KdvRef* v : values) {
      held.emplace_back(v);
      tab.Append(v);
    }
  }
  std::vector<KdvHold> held;
  Tab<KdvRef*> tab;
};

inline std::string TextOf(KdvRef* v) {
  Str s;
  KdvHold h(v);
  if (v) v->GetText(s);
  return s.Text();
}

inline std::vector<double> Components(KdvRef* v) {
  double c[12];
  KdvHold h(v);
  const int32_t n = v ? v->GetVector(c) : 0;
  return std::vector<double>(c, c + n);
}
