// Connection threads still tearing down when a test program ends would use
// what its exit destroys: programs that open listener connections wait for
// them after their last test (ten seconds at most). One file of the program
// includes it.
#pragma once

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "listener/server.h"

namespace listendrain {

class ConnectionDrain final : public ::testing::Environment {
 public:
  void TearDown() override {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ListenerConnectionThreads() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

inline ::testing::Environment* const kDrain = ::testing::AddGlobalTestEnvironment(new ConnectionDrain);

}  // namespace listendrain
