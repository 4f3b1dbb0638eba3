// Engine worker threads made with CreateThread, so that they may call Win32
// (post window messages); standard threads must not.
#pragma once

#include "foundation/threads.h"

class Win32ThreadFactory final : public ThreadFactory {
 public:
  std::unique_ptr<ThreadHandle> Create(void (*entry)(void*), void* arg) override;
};
