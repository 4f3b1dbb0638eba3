// Wrong PIN lines slow down the PIN checks that follow them, from the same
// address and in all: a few pass freely, beyond them the checks are spaced
// out, and a check that would have to wait too long is refused unchecked.
// Each address and the whole are a leaky bucket of failures.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

struct ListenerGateRule {
  double free = 0;       // failures that cost no wait
  double perSecond = 1;  // failures forgotten per second, checks per second beyond the free ones
};

class ListenerLoginGate {
 public:
  ListenerLoginGate(ListenerGateRule peer, ListenerGateRule all, double maxWaitSeconds);

  // For a PIN line from address at time now (seconds): the seconds to wait
  // before it is checked, or -1 when it is refused unchecked. A check counts
  // as a failure until Passed says otherwise. The wait does not depend on
  // whether the line is right.
  double Reserve(uint32_t address, double now);
  // A reserved check found the right PIN.
  void Passed(uint32_t address, double now);
  // A reserved check found a wrong PIN; answers the error-log line when it
  // starts a burst of them (from the address, or in all), else empty.
  std::string Failed(uint32_t address, double now);

  // Addresses with failures not yet forgotten (the table stays small).
  size_t AddressesKept();

 private:
  struct Bucket {
    double level = 0;
    double at = 0;
    bool burst = false;
  };
  void Leak(Bucket& b, const ListenerGateRule& r, double now);
  void Prune(double now);

  const ListenerGateRule peer_, all_;
  const double maxWait_;
  std::mutex lock_;
  Bucket total_;
  std::map<uint32_t, Bucket> peers_;
};

// The listeners' rule: after 5 wrong lines from an address one check a
// second from it, after 20 in all two a second, at most 10 s of waiting.
ListenerLoginGate& ListenerGate();
