// User-interface hooks for tests: message boxes are recorded and answered
// from a queue of scripted answers (the headless answer when it runs out).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "foundation/uihooks.h"

class ScriptedUi : public UiHooks {
 public:
  struct Box {
    std::string title, text;
    int32_t type;
  };
  std::deque<int32_t> answers;
  std::vector<Box> boxes;
  std::vector<std::string> status;

  ScriptedUi() { prev_ = SetUiHooks(this); }
  ~ScriptedUi() override { SetUiHooks(prev_); }

  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    boxes.push_back({title ? title : "", text ? text : "", type});
    if (answers.empty()) return UiHooks::MessageBox(title, text, type);
    int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
  void PostStatusText(const char* text) override { status.push_back(text ? text : ""); }

 private:
  UiHooks* prev_;
};
