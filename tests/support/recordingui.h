// User-interface hooks that answer every message box with OK and keep its
// text and type, for tests of operations that tell the user something.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/uihooks.h"

class RecordingUi : public UiHooks {
 public:
  int32_t MessageBox(const char*, const char* text, int32_t type) override {
    texts.emplace_back(text);
    types.push_back(type);
    return UIA_OK;
  }
  std::vector<std::string> texts;
  std::vector<int32_t> types;
};
