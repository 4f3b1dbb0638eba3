#include "listener/launchers.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "listener/server.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "foundation/folders.h"
#include "support/listendrain.h"
#include "support/ui_script.h"
#include "support/tempdir.h"

namespace {

constexpr char kPinSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.";

// The PIN's characters, over many PINs, are uniform over the 64: the
// chi-square statistic with 63 degrees of freedom stays below 135 (a chance
// of about 1e-7 for a uniform source).
TEST(Launchers, PinsAreTwelveUniformCharactersOfTheSixtyFour) {
  int counts[64] = {};
  const int pins = 4000;
  std::set<std::string> seen;
  for (int i = 0; i < pins; ++i) {
    const std::string pin = MakeListenerPin();
    ASSERT_EQ(pin.size(), 12u);
    seen.insert(pin);
    for (char c : pin) {
      const char* p = std::strchr(kPinSet, c);
      ASSERT_TRUE(p && c) << pin;
      ++counts[p - kPinSet];
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(pins));
  const double expected = pins * 12.0 / 64;
  double chi2 = 0;
  for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
  EXPECT_LT(chi2, 135.0);
}

TEST(Launchers, PortsStayInTheirRange) {
  std::set<int32_t> seen;
  for (int i = 0; i < 10000; ++i) {
    const int32_t p = DrawListenerPort(59200, 59300);
    ASSERT_GE(p, 59200);
    ASSERT_LT(p, 59300);
    seen.insert(p);
  }
  EXPECT_EQ(seen.size(), 100u);  // every port of the range drawn
  EXPECT_EQ(DrawListenerPort(60000, 60000), 60000);
  EXPECT_EQ(DrawListenerPort(60000, 59000), 60000);
}

TEST(Launchers, CommandLinesAreTheArgumentsTheClientsRead) {
  const ClientListener l{59233, "Ab_.12cdEFgh"};
  EXPECT_EQ(PythonLaunchArgs("/usr/bin/python3", "/s/a b.py", l),
            (std::vector<std::string>{"/usr/bin/python3", "/s/a b.py", "-port", "59233", "-pin", "Ab_.12cdEFgh"}));
  EXPECT_EQ(AssistantLaunchArgs("/p/zvassistant", l, false, 10, -20),
            (std::vector<std::string>{"/p/zvassistant", "-port", "59233", "-pin", "Ab_.12cdEFgh", "-at", "10", "-20"}));
  EXPECT_EQ(AssistantLaunchArgs("/p/zvassistant", l, true, 0, 0),
            (std::vector<std::string>{"/p/zvassistant", "-port", "59233", "-pin", "Ab_.12cdEFgh", "-min", "-at", "0", "0"}));
}

std::string ReadWhenComplete(const std::string& path, int lines) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string s = ss.str();
    int n = 0;
    for (char c : s) n += c == '\n';
    if (n >= lines) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// Two Python launches get one listener's port and PIN as their arguments, and
// a client started with them logs in and is answered.
TEST(Launchers, PythonClientsConnectWithTheirArguments) {
  TempDir tmp;
  const std::string stub = tmp.File("stub.py");
  std::ofstream(stub) << "#!/usr/bin/env python3\n"
                         "import socket, sys\n"
                         "out = open(sys.argv[1] + '.out', 'w')\n"
                         "out.write(' '.join(sys.argv[1:]) + '\\n')\n"
                         "port = int(sys.argv[sys.argv.index('-port') + 1])\n"
                         "pin = sys.argv[sys.argv.index('-pin') + 1]\n"
                         "s = socket.create_connection(('127.0.0.1', port), timeout=10)\n"
                         "s.sendall((pin + '\\n1 2 DEPTH\\n').encode())\n"
                         "reply = b''\n"
                         "while not reply.endswith(b'\\r\\n'):\n"
                         "    reply += s.recv(100)\n"
                         "out.write(reply.decode().strip() + '\\n')\n";
  ::chmod(stub.c_str(), 0755);
  ::setenv("ZENTROVUE_PYTHON_PATH", stub.c_str(), 1);
  const std::string a = tmp.File("a.py"), b = tmp.File("b.py");
  ASSERT_TRUE(LaunchPython(a.c_str()));
  ASSERT_TRUE(LaunchPython(b.c_str()));
  ::unsetenv("ZENTROVUE_PYTHON_PATH");
  const ClientListener l = EnsureClientListener();
  ASSERT_GT(l.port, 0);
  const std::string args = a + " -port " + std::to_string(l.port) + " -pin " + l.pin + "\n";
  EXPECT_EQ(ReadWhenComplete(a + ".out", 2), args + "2\n");
  EXPECT_EQ(ReadWhenComplete(b + ".out", 2), b + args.substr(a.size()) + "2\n");
}

// A socket bound to 127.0.0.1 at port (0: any free one); -1 when taken.
int BindLoopback(int32_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  return s;
}

int32_t BoundPort(int s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// The lowest port the kernel hands out itself, to bind(0) and to outgoing
// connections (32768 when unreadable).
int32_t KernelPortsFrom() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int32_t lo = 0;
  return in >> lo && lo > 2048 ? lo : 32768;
}

// Two neighbouring ports, the first bound and listening (held), below the
// kernel's own range: a connection beside the test cannot take the second one
// before the listener binds it, as it can an ephemeral one. 0 when none found.
int32_t HoldPortBesideAFreeOne(int* held) {
  const int32_t top = KernelPortsFrom(), lo = std::max(1024, top - 12000);
  for (int tries = 0; tries < 200; ++tries) {
    const int32_t p = DrawListenerPort(lo, top - 1);
    *held = BindLoopback(p);
    if (*held < 0) continue;
    const int next = BindLoopback(p + 1);
    if (next >= 0) {
      close(next);
      return p;
    }
    close(*held);
  }
  return 0;
}

// The listener of a range of two ports whose first one is held, in a process
// of its own (one an earlier test started would answer instead): exits 0 when
// it took the second, else 1 saying what it took.
[[noreturn]] void ListenBesideAHeldPort() {
  int held = -1;
  const int32_t port = HoldPortBesideAFreeOne(&held);
  if (port == 0) {
    std::fprintf(stderr, "no two free neighbouring ports\n");
    std::exit(1);
  }
  ScopedPrefs prefs;
  SetPrefInt(PREF_minLisPort, port);
  SetPrefInt(PREF_maxLisPort, port + 1);
  const ClientListener l = EnsureClientListener();
  close(held);
  const bool ok = l.port == port + 1 && ListenerPort() == port + 1 && l.pin.size() == 12u;
  std::fprintf(stderr, "held %d: the listener took %d (running on %d), a PIN of %zu\n", port, l.port, ListenerPort(),
               l.pin.size());
  std::exit(ok ? 0 : 1);
}

// When the drawn port is held by another program the listener takes the
// next one of the range instead of failing the launch.
TEST(Launchers, AHeldPortMovesTheListenerOnThroughTheRange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no listener yet
  EXPECT_EXIT(ListenBesideAHeldPort(), testing::ExitedWithCode(0), "the listener took");
}

// Without its program the assistant is not started, and the user is told why
// in a box, not only in the log.
TEST(Launchers, AMissingAssistantSaysWhyInABox) {
  TempDir tmp;
  const char* saved = ProgramFolder;
  const std::string folder = tmp.Path();
  ProgramFolder = folder.c_str();
  const std::string exe = AssistantExecutable();
  ScriptedUi ui;
  EXPECT_FALSE(LaunchAssistant(false, 0, 0));
  ProgramFolder = saved;
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
  EXPECT_EQ(ui.boxes[0].text, "Morwena could not be started: its program " + exe + " is not installed.");
}

TEST(Launchers, NoInterpreterStartsNothing) {
  ::setenv("ZENTROVUE_PYTHON_PATH", "", 1);
  EXPECT_EQ(PythonInterpreter(), "");  // the preference is empty by default
  EXPECT_FALSE(LaunchPython("/nowhere/x.py"));
  ::unsetenv("ZENTROVUE_PYTHON_PATH");
}

}  // namespace
