#include "listener/logingate.h"

#include <algorithm>

#include "foundation/str.h"

ListenerLoginGate::ListenerLoginGate(ListenerGateRule peer, ListenerGateRule all, double maxWaitSeconds)
    : peer_(peer), all_(all), maxWait_(maxWaitSeconds) {}

void ListenerLoginGate::Leak(Bucket& b, const ListenerGateRule& r, double now) {
  if (now > b.at) {
    b.level = std::max(0.0, b.level - r.perSecond * (now - b.at));
    b.at = now;
  }
  if (b.level <= 0) b.burst = false;
}

void ListenerLoginGate::Prune(double now) {
  for (auto it = peers_.begin(); it != peers_.end();) {
    Leak(it->second, peer_, now);
    it = it->second.level <= 0 ? peers_.erase(it) : std::next(it);
  }
}

double ListenerLoginGate::Reserve(uint32_t address, double now) {
  std::lock_guard<std::mutex> l(lock_);
  Prune(now);
  Leak(total_, all_, now);
  Bucket fresh;
  fresh.at = now;
  auto found = peers_.find(address);
  Bucket& p = found != peers_.end() ? found->second : fresh;
  const double wait = std::max({0.0, (p.level - peer_.free) / peer_.perSecond, (total_.level - all_.free) / all_.perSecond});
  if (wait > maxWait_) return -1;
  p.level += 1;
  total_.level += 1;
  if (found == peers_.end()) peers_[address] = p;
  return wait;
}

void ListenerLoginGate::Passed(uint32_t address, double now) {
  std::lock_guard<std::mutex> l(lock_);
  Leak(total_, all_, now);
  total_.level = std::max(0.0, total_.level - 1);
  auto it = peers_.find(address);
  if (it == peers_.end()) return;
  Leak(it->second, peer_, now);
  it->second.level = std::max(0.0, it->second.level - 1);
}

std::string ListenerLoginGate::Failed(uint32_t address, double now) {
  std::lock_guard<std::mutex> l(lock_);
  Leak(total_, all_, now);
  Bucket& p = peers_[address];
  Leak(p, peer_, now);
  Str line;
  if (p.level > peer_.free && !p.burst) {
    p.burst = true;
    line.Format("Remote control: a burst of wrong PINs from %u.%u.%u.%u; its PIN checks are slowed down.",
                address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
  } else if (total_.level > all_.free && !total_.burst) {
    total_.burst = true;
    line.Format("Remote control: a burst of wrong PINs; all PIN checks are slowed down.");
  }
  return line.Text();
}

size_t ListenerLoginGate::AddressesKept() {
  std::lock_guard<std::mutex> l(lock_);
  return peers_.size();
}

ListenerLoginGate& ListenerGate() {
  static ListenerLoginGate gate({5, 1}, {20, 2}, 10);
  return gate;
}
