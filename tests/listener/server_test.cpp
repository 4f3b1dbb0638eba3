#include "listener/server.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "listener/execute.h"
#include "listener/verbs.h"
#include "support/listendrain.h"  // for the whole test program
#include "support/logcapture.h"
#include "testkit.h"

namespace {

using listener_test::Client;
using listener_test::kPin;
using listener_test::WaitFor;

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Lines sent after the PIN and the bytes that come back, on one connection.
TEST(ListenerProtocolTest, BytesSentAndReplies) {
  const std::string longText(2000, 'x');
  struct Case {
    const char* what;
    std::string send;
    std::string reply;
  } cases[] = {
      {"a new stack", "DEPTH\n", "0 \r\n"},
      {"three kinds pushed", "1 2.5 \"a b\" DEPTH\n", "3 \r\n"},
      {"what they hold", "1 2.5 \"a b\" RETRIEVE1 RETRIEVE1 RETRIEVE1\n", "\"a b\" 2.500000000000000e+00 1 \r\n"},
      {"numbers only", "1 2 3\n", "\r\n"},
      {"case matters", "depth\n", "BADCMD \r\n"},
      {"negative", "-7 RETRIEVE1\n", "-7 \r\n"},
      {"atoi stops at e", "1e3 RETRIEVE1\n", "1 \r\n"},
      {"not a number", "_x RETRIEVE1\n", "0 \r\n"},
      {"a point makes a double", ".5 RETRIEVE1\n", "5.000000000000000e-01 \r\n"},
      {"beyond 32 bits clamps", "99999999999 -99999999999 RETRIEVE1 RETRIEVE1\n", "-2147483648 2147483647 \r\n"},
      {"text over a line end: no line end sent", "\"a\nb\" RETRIEVE1\n", "\"a\\nb\" \r\n"},
      {"backslash quote goes on", "\"x\\\"y\" RETRIEVE1\n", "\"x\\\"y\" \r\n"},
      {"two backslashes leave one, a quote after ends", "\"a\\\\\" RETRIEVE1\n", "\"a\\\\\" \r\n"},
      {"backslash n and b", "\"\\n\\b\" RETRIEVE1\n", "\"\\n\\b\" \r\n"},
      {"backslash other keeps both", "\"\\q\" RETRIEVE1\n", "\"\\\\q\" \r\n"},
      {"DUPL1", "5 DUPL1 DEPTH RETRIEVE1 RETRIEVE1\n", "2 5 5 \r\n"},
      {"DUPL1 on empty", "DUPL1\n", "BADCMD \r\n"},
      {"RETRIEVE1 on empty", "RETRIEVE1 DEPTH\n", "BADARG 0 \r\n"},
      {"POP1 on empty", "POP1 DEPTH\n", "0 \r\n"},
      {"POP1", "1 2 POP1 RETRIEVE1\n", "1 \r\n"},
      {"CLEARSTACK", "1 2 3 CLEARSTACK DEPTH\n", "0 \r\n"},
      {"quote escapes", "\"q\\\"b\\\\l\nf\" RETRIEVE1\n", "\"q\\\"b\\\\l\\nf\" \r\n"},
      {"long text: token cut at 1024, reply at 1017", "\"" + longText + "\" RETRIEVE1\n",
       "\"" + std::string(1017, 'x') + "\" \r\n"},
      {"constants", "SHOT SHOT_NAME SHOT_BLIPAR_SMLSIZE RETRIEVE1 RETRIEVE1 RETRIEVE1\n", "1 0 1 \r\n"},
      {"mixed case constant", "PREF_MMorIN RETRIEVE1 PREF_MMORIN\n", "29 BADCMD \r\n"},
      {"DISCARDCHANGES", "DISCARDCHANGES\n", "BADCMD \r\n"},
      {"a verb whose work is not in the build", "MAINWINDOW\n", "BADCMD \r\n"},
      {"backspace in a word", "DEPTHX\b DEPTH\n", "0 0 \r\n"},
      {"backspace closing a token", "1\b DEPTH\n", "0 \r\n"},
      {"backspace closing a text", "\"\b DEPTH\n", "0 \r\n"},
      {"tabs, CR and blanks between", "\t1\r 2 DEPTH\r\n", "2 \r\n"},
      {"two lines", "DEPTH\n1 DEPTH\n", "0 \r\n1 \r\n"},
      {"lock depth", "LOCK LOCK ISLOCKEDBYME UNLOCK ISLOCKED UNLOCK ISLOCKED ISLOCKEDBYME\n", "2 1 0 0 \r\n"},
      {"UNLOCK without a grant", "UNLOCK ISLOCKEDBYME\n", "0 \r\n"},
      {"SOFTLOCK", "SOFTLOCK SOFTLOCK UNLOCK UNLOCK ISLOCKED\n", "1 2 0 \r\n"},
  };
  for (const Case& c : cases) {
    Client cl;
    ASSERT_TRUE(cl.Connected());
    ASSERT_TRUE(cl.Login());
    int lines = 0;
    for (size_t i = 0; i + 1 < c.reply.size(); ++i)
      if (c.reply[i] == '\r' && c.reply[i + 1] == '\n') ++lines;
    cl.Send(c.send);
    EXPECT_EQ(cl.ReadLines(lines), c.reply) << c.what;
  }
}

TEST(ListenerProtocolTest, PinLine) {
  struct Case {
    const char* what;
    std::vector<std::string> blocks;
    bool in;
  } cases[] = {
      {"right", {std::string(kPin) + "\nDEPTH\n"}, true},
      {"split over two receives, commands in the same block", {"s3cr", std::string("et-PIN\nDEPTH\n")}, true},
      {"CR dropped", {std::string(kPin) + "\r\nDEPTH\n"}, true},
      {"backspace mends it", {"s3cretX\b-PIN\nDEPTH\n"}, true},
      {"case matters", {"S3CRET-PIN\nDEPTH\n"}, false},
      {"a prefix", {"s3cret\nDEPTH\n"}, false},
      {"longer", {std::string(kPin) + "x\nDEPTH\n"}, false},
      {"empty", {"\nDEPTH\n"}, false},
  };
  for (const Case& c : cases) {
    Client cl;
    ASSERT_TRUE(cl.Connected());
    for (const std::string& b : c.blocks) {
      cl.Send(b);
      usleep(20000);
    }
    if (c.in) {
      EXPECT_EQ(cl.ReadLines(1), "0 \r\n") << c.what;
    } else {
      size_t got = 0;
      EXPECT_TRUE(cl.ClosedSilently(5000, &got)) << c.what;
      EXPECT_EQ(got, 0u) << c.what;
    }
  }
}

TEST(ListenerServerTest, RefusesWithoutPinAndOffLoopback) {
  EXPECT_FALSE(StartListener(0, ""));
  EXPECT_FALSE(StartListener(0, nullptr));
  EXPECT_FALSE(StartListener(70000, "x"));
  ASSERT_GT(listener_test::Port(), 0);
  // The port is bound to 127.0.0.1 only: this machine's other addresses refuse.
  ifaddrs* list = nullptr;
  int tried = 0;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next) {
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      if (std::string(text).rfind("127.", 0) == 0) continue;
      Client off(listener_test::Port(), text);
      EXPECT_FALSE(off.Connected()) << text;
      ++tried;
    }
    freeifaddrs(list);
  }
  if (tried == 0) GTEST_SKIP() << "no address but loopback on this machine";
}

TEST(ListenerServerTest, TwoListenersEachFindEveryVerb) {
  ASSERT_TRUE(StartListener(0, "other"));
  const int32_t second = ListenerPort();
  Client a, b(second);
  ASSERT_TRUE(a.Login());
  ASSERT_TRUE(b.Login("other"));
  std::string line;
  for (int i = 241; i < kListenerVerbCount; i += 37) line += std::string(kListenerVerbs[i].name) + " ";
  line += "DEPTH";
  const std::string want = std::to_string((kListenerVerbCount - 241 + 36) / 37) + " \r\n";
  a.Send(line + "\n");
  b.Send(line + "\n");
  EXPECT_EQ(a.ReadLines(1), want);
  EXPECT_EQ(b.ReadLines(1), want);
  // The first listener's PIN does not open the second.
  Client c(second);
  c.Login();
  EXPECT_TRUE(c.ClosedSilently(5000));
}

// ---- hostile clients ----

TEST(ListenerHostileTest, ThousandUnauthenticatedThenAGoodClient) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < 4096 && lim.rlim_max > lim.rlim_cur) {
    lim.rlim_cur = lim.rlim_max < 4096 ? lim.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 1000; ++i) idle.push_back(std::make_unique<Client>());
  // Beyond the bounds sockets close at once with nothing sent.
  int closed = 0;
  for (auto& c : idle)
    if (c->Connected() && c->ClosedSilently(300)) ++closed;
  EXPECT_EQ(closed, 1000 - kListenerMaxUnauthenticated);
  EXPECT_LE(ListenerConnectionThreads(), kListenerMaxConnections);
  idle.clear();
  EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0; }));
  Client good;
  ASSERT_TRUE(good.Login());
  EXPECT_EQ(good.Ask("DEPTH"), "0 \r\n");
}

TEST(ListenerHostileTest, WrongAndSlowPins) {
  for (int i = 0; i < 20; ++i) {
    Client bad;
    bad.Send("guess" + std::to_string(i) + "\n");
    EXPECT_TRUE(bad.ClosedSilently(5000));
  }
  Client slow;
  slow.Send("s3cret");  // never ends the line
  const auto t0 = std::chrono::steady_clock::now();
  size_t got = 1;
  EXPECT_TRUE(slow.ClosedSilently(kListenerPinSeconds * 1000 + 3000, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(kListenerPinSeconds - 1));
  Client good;
  ASSERT_TRUE(good.Login());
  EXPECT_EQ(good.Ask("DEPTH"), "0 \r\n");
}

// A burst of wrong PINs from one address: the first few are checked at once,
// then one a second, the burst is told once in the error log, and the right
// PIN gets in once the burst stops.
TEST(ListenerHostileTest, WrongPinBurstIsSlowedAndLogged) {
  LogCapture log;
  const int wrong = 12;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < wrong; ++i) {
    Client bad;
    bad.Send("guess-" + std::to_string(i) + "\n");
    EXPECT_TRUE(bad.ClosedSilently(5000)) << i;
  }
  EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0; }));
  // Six at once (five free and one at the edge), then one a second.
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(took, wrong - 6 - 0.5);
  const std::string line = "Remote control: a burst of wrong PINs from 127.0.0.1; its PIN checks are slowed down.";
  EXPECT_EQ(std::count(log.Lines().begin(), log.Lines().end(), line), 1) << ::testing::PrintToString(log.Lines());
  Client good;
  ASSERT_TRUE(good.Login());
  EXPECT_EQ(good.Ask("DEPTH", 3000), "0 \r\n");
}

// Idle connections at the bound that keep reconnecting cannot keep a client
// with the right PIN out; logged-in connections have a bound of their own,
// beyond which a login is closed with nothing sent.
TEST(ListenerHostileTest, IdleCrowdCannotKeepALoginOut) {
  // The crowd: idle connections at the bound, each one the listener closes
  // opened again at once.
  std::atomic<bool> stop{false};
  std::atomic<int> reconnects{0};
  std::thread crowd([&] {
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < kListenerMaxUnauthenticated; ++i) idle.push_back(std::make_unique<Client>());
    for (int round = 0; round < 20000 && !stop; ++round) {
      for (auto& c : idle) {
        pollfd p{c->Fd(), POLLIN | POLLRDHUP, 0};
        if (c->Connected() && poll(&p, 1, 0) == 0) continue;
        c = std::make_unique<Client>();
        ++reconnects;
      }
      usleep(500);
    }
  });
  ASSERT_TRUE(WaitFor([] { return ListenerConnectionThreads() == kListenerMaxUnauthenticated; }));
  for (int i = 0; i < 20; ++i) {
    // The crowd is back at the bound: the one the last login put out has
    // connected again, so it is accepted before this login.
    ASSERT_TRUE(WaitFor([&] { return reconnects.load() >= i; })) << i;
    Client good;
    ASSERT_TRUE(good.Login());
    EXPECT_EQ(good.Ask("DEPTH", 3000), "0 \r\n") << i;
  }
  // Each login took the place of one of the crowd, which came back.
  EXPECT_TRUE(WaitFor([&] { return reconnects.load() >= 20; }));
  stop = true;
  crowd.join();
  EXPECT_GE(reconnects.load(), 20);
  EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0; }));

  LogCapture log;
  std::vector<std::unique_ptr<Client>> in;
  for (int i = 0; i < kListenerMaxConnections; ++i) {
    in.push_back(std::make_unique<Client>());
    ASSERT_TRUE(in.back()->Login());
    ASSERT_EQ(in.back()->Ask("DEPTH"), "0 \r\n") << i;
  }
  Client over;
  over.Login();
  EXPECT_TRUE(over.ClosedSilently(5000));
  EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == kListenerMaxConnections; }));
  EXPECT_NE(std::find(log.Lines().begin(), log.Lines().end(),
                      "Remote control: a login was refused: 64 connections are open."),
            log.Lines().end());
  // Waiting for the PIN still has its own room.
  Client waiting;
  EXPECT_FALSE(waiting.ClosedSilently(300));
  in.pop_back();
  EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == kListenerMaxConnections; }));
  ASSERT_TRUE(waiting.Login());
  EXPECT_EQ(waiting.Ask("DEPTH"), "0 \r\n");
}

TEST(ListenerHostileTest, HundredMegabyteLineWithoutLineEnd) {
  Client cl;
  ASSERT_TRUE(cl.Login());
  const std::string block(1 << 20, 'A');
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cl.Send(block));
  // One word cut at 1024 bytes: unknown.
  EXPECT_EQ(cl.Ask(" DEPTH"), "BADCMD 0 \r\n");
  const std::string text = "\"" + block;
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cl.Send(i ? block : text));
  EXPECT_EQ(cl.Ask("\" DEPTH"), "1 \r\n");
}

TEST(ListenerHostileTest, TenMillionPushesStayBounded) {
  Client cl;
  ASSERT_TRUE(cl.Login());
  std::string all;
  std::thread reader([&] { all = cl.ReadLines(1, 120000); });
  const std::string chunk = Repeat("1 ", 100000);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(cl.Send(chunk));
  cl.Send("DEPTH\n");
  reader.join();
  size_t badargs = 0;
  for (size_t p = 0; (p = all.find("BADARG ", p)) != std::string::npos; p += 7) ++badargs;
  EXPECT_EQ(badargs, static_cast<size_t>(10000000 - kListenerMaxStack));
  const size_t last = all.rfind("BADARG ");
  EXPECT_EQ(all.substr(last == std::string::npos ? 0 : last + 7), std::to_string(kListenerMaxStack) + " \r\n");
  // Text is bounded too: 16 MB of 1000-byte texts, then more is refused.
  Client t;
  ASSERT_TRUE(t.Login());
  const std::string one = "\"" + std::string(1000, 't') + "\" ";
  const int fit = static_cast<int>(kListenerMaxText / 1000);
  std::thread sender([&] {
    for (int i = 0; i < fit + 10; i += 1000) t.Send(Repeat(one, 1000));
    t.Send("DEPTH\n");
  });
  std::string r = t.ReadLines(1, 60000);
  sender.join();
  const int sent = ((fit + 10 + 999) / 1000) * 1000;
  size_t n = 0;
  for (size_t p = 0; (p = r.find("BADARG", p)) != std::string::npos; p += 6) ++n;
  EXPECT_EQ(static_cast<int>(n), sent - fit);
  EXPECT_NE(r.find(std::to_string(fit) + " \r\n"), std::string::npos);
}

}  // namespace
