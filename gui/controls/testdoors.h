// Test doors: the registered messages, logs and stand-ins the user-interface
// tests drive. They are open only when the program was started with
// ZENTROVUE_TEST_DOORS=1, read once here; every window asks TestDoorsOpen.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <span>
#include <string>

bool TestDoorsOpen();

// The registered message of the door named; 0 (no message) while the doors are closed.
UINT TestDoorMessage(const char* name);

// The path of a file the tests read back, in the user folder.
std::string TestDoorFile(const char* name);

// One door of a window's test message: the codes first..last (ids of the test
// range in commands/cmdids.h) and the handler that answers them.
template <typename Window>
struct TestDoor {
  const char* name;
  int32_t first, last;
  LRESULT (*serve)(Window& w, int32_t code, LPARAM arg);
};

// Serves code through the first door whose codes hold it; false when none does.
template <typename Window>
bool ServeTestDoor(std::span<const TestDoor<Window>> doors, Window& w, int32_t code, LPARAM arg, LRESULT& answer) {
  for (const TestDoor<Window>& d : doors)
    if (code >= d.first && code <= d.last) {
      answer = d.serve(w, code, arg);
      return true;
    }
  return false;
}
