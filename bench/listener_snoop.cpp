// Snooping costs: a user-interface event with nobody snooping beside an empty
// call through a function pointer (rounds alternate, same clock; the
// difference per call, min and median over the rounds), then notes per second
// queued to one snooper reading them over 127.0.0.1.
//   bench_listener_snoop [rounds [calls]]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "listener/handoff.h"
#include "listener/snoop.h"
#include "listener/testkit.h"

namespace {

__attribute__((noinline)) void EmptyCall(int64_t id, void* w, int32_t kind) {
  asm volatile("" ::"r"(id), "r"(w), "r"(kind) : "memory");
}

double Clock() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double PerCall(void (*volatile fn)(int64_t, void*, int32_t), int64_t calls) {
  const double t0 = Clock();
  for (int64_t i = 0; i < calls; ++i) fn(i, nullptr, 1);
  return (Clock() - t0) / static_cast<double>(calls) * 1e9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const int64_t calls = argc > 2 ? std::atoll(argv[2]) : 50000000;
  std::vector<double> empty, notify, diff;
  for (int r = 0; r < rounds; ++r) {
    empty.push_back(PerCall(EmptyCall, calls));
    notify.push_back(PerCall(NotifyUiEvent, calls));
    diff.push_back(notify.back() - empty.back());
  }
  std::printf("no snooper: empty call %.3f ns min / %.3f median; NotifyUiEvent %.3f / %.3f; "
              "more per call %.3f ns min / %.3f median\n",
              *std::min_element(empty.begin(), empty.end()), Median(empty),
              *std::min_element(notify.begin(), notify.end()), Median(notify),
              *std::min_element(diff.begin(), diff.end()), Median(diff));

  // One snooper over a real socket, fetching in bursts of 1000.
  listener_test::Client c;
  if (!c.Login() || c.Ask("STARTSNOOPING") != "\r\n") return std::puts("no listener"), 1;
  while (SnooperCount() != 1) usleep(1000);
  constexpr int kNotes = 50000, kBurst = 1000;  // under the queue bound
  std::string burst;
  for (int i = 0; i < kBurst; ++i) burst += "SNOOP ";
  burst += "\n";
  std::vector<double> rates;
  for (int r = 0; r < rounds; ++r) {
    const double t0 = Clock();
    std::thread ui([] {
      for (int i = 0; i < kNotes; ++i) NotifyUiEvent(i, nullptr, UIEV_SOLVE_DONE);
    });
    for (int b = 0; b < kNotes / kBurst; ++b) {
      c.Send(burst);
      c.ReadLines(1, 20000);
    }
    ui.join();
    rates.push_back(kNotes / (Clock() - t0));
  }
  std::printf("one snooper: %.0f notes/s max / %.0f median\n", *std::max_element(rates.begin(), rates.end()),
              Median(rates));
  return 0;
}
