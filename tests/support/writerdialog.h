// A test's writer-settings dialog: its function answers every dialog while
// the scope lasts.
#pragma once

#include "imageio/movout.h"

// Installs itself as the writer-settings hooks when built and puts the previous ones back when
// destroyed, so nested scopes must end in reverse order.
class ScopedWriterDialog final : public WriterSettingsHooks {
 public:
  using Answer = int (*)(void* window, const char* tag, Str& settings);
  explicit ScopedWriterDialog(Answer answer) : answer_(answer), before_(SetWriterSettingsHooks(this)) {}
  ~ScopedWriterDialog() override { SetWriterSettingsHooks(before_); }
  ScopedWriterDialog(const ScopedWriterDialog&) = delete;
  ScopedWriterDialog& operator=(const ScopedWriterDialog&) = delete;
  int Show(void* window, const char* tag, Str& settings) override { return answer_(window, tag, settings); }

 private:
  // Declared ahead of before_ so that it is set before the constructor installs the hook.
  Answer answer_;
  WriterSettingsHooks* before_;
};
