// The PIN checks' gate on a clock of the test's own: free failures, the
// spacing beyond them per address and in all, the bound on waiting, the
// right PIN given back, forgetting, and one log line per burst.
#include "listener/logingate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kA = 0x7F000001;  // 127.0.0.1
constexpr uint32_t kB = 0x7F000002;
constexpr uint32_t kC = 0x7F000003;

// Two free failures an address, one check a second beyond; four in all, two
// a second beyond; at most three seconds of waiting.
ListenerLoginGate Gate() { return ListenerLoginGate({2, 1}, {4, 2}, 3); }

TEST(ListenerLoginGateTest, WaitsFollowTheBuckets) {
  const struct {
    const char* what;
    struct Step {
      uint32_t address;
      double at;
      bool right;
      double wait;  // -1: refused unchecked
    };
    std::vector<Step> steps;
  } cases[] = {
      {"free, then one a second, then refused",
       {{kA, 0, false, 0}, {kA, 0, false, 0}, {kA, 0, false, 0}, {kA, 0, false, 1}, {kA, 0, false, 2},
        {kA, 0, false, 3}, {kA, 0, false, -1}, {kA, 0, false, -1}}},
      {"failures leak away",
       {{kA, 0, false, 0}, {kA, 0, false, 0}, {kA, 0, false, 0}, {kA, 0, false, 1}, {kA, 2, false, 0},
        {kA, 10, false, 0}, {kA, 10, false, 0}}},
      {"a right PIN is given back",
       {{kA, 0, false, 0}, {kA, 0, false, 0}, {kA, 0, true, 0}, {kA, 0, true, 0}, {kA, 0, false, 0},
        {kA, 0, false, 1}}},
      {"the whole is bounded across addresses",
       {{kA, 0, false, 0}, {kA, 0, false, 0}, {kB, 0, false, 0}, {kB, 0, false, 0}, {kC, 0, false, 0},
        {kC, 0, false, 0.5}, {kC, 0, false, 1}, {kB, 1, false, 0.5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ListenerLoginGate gate = Gate();
    int i = 0;
    for (const auto& s : c.steps) {
      EXPECT_DOUBLE_EQ(gate.Reserve(s.address, s.at), s.wait) << "step " << i;
      if (s.wait >= 0) {
        if (s.right)
          gate.Passed(s.address, s.at + s.wait);
        else
          gate.Failed(s.address, s.at);
      }
      ++i;
    }
  }
}

TEST(ListenerLoginGateTest, OneLogLinePerBurstAndASmallTable) {
  ListenerLoginGate gate = Gate();
  std::vector<std::string> lines;
  const auto fail = [&](uint32_t a, double t) {
    if (gate.Reserve(a, t) >= 0) {
      const std::string l = gate.Failed(a, t);
      if (!l.empty()) lines.push_back(l);
    }
  };
  // The third failure from an address starts its burst, the fifth in all the whole's.
  for (int k = 0; k < 6; ++k) fail(kA, 0);
  fail(kB, 0.1);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Remote control: a burst of wrong PINs from 127.0.0.1; its PIN checks are slowed down.",
                       "Remote control: a burst of wrong PINs; all PIN checks are slowed down."}));
  EXPECT_EQ(gate.AddressesKept(), 2u);
  // Forgotten, a later burst is told again.
  for (int k = 0; k < 4; ++k) fail(kA, 100);
  EXPECT_EQ(gate.AddressesKept(), 1u);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], lines[0]);
}

}  // namespace
