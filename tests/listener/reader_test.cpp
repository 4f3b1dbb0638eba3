/*
 * Checks how the listener turns received bytes into tokens and replies. The number parser is
 * tested alone, then a reader and a connection without a socket are fed input split at different
 * places, and last an external Python model is run against the real listener port.
 */
#include "listener/reader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "testkit.h"
#include "support/testpaths.h"

namespace {

// Parsing stops at the first character that does not fit, so "1e3" gives 1 and "_x" gives 0.
// Values outside 32 bits stick to the nearer limit.
TEST(ListenerTokenIntTest, AsAtoiWithinRangeClampedBeyond) {
  struct Case {
    const char* token;
    int32_t want;
  } cases[] = {
      {"0", 0},          {"-7", -7},        {"1e3", 1},           {"_x", 0},          {"+12", 12},
      {"2147483647", INT32_MAX},           {"2147483648", INT32_MAX},             {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},          {"99999999999999999999999", INT32_MAX}, {"\v\f5", 5},
      {"12abc", 12},     {"", 0},           {"-", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ListenerTokenInt(c.token), c.want) << c.token;
}

// Words run, numbers and texts pushed, line ends answered: a reader without a
// socket gives the same bytes as the connection loop.
TEST(ListenerReaderTest, BlocksSplitAnywhere) {
  // After the PIN line the stack holds 1, the text and its copy, so DEPTH gives 3. RETRIEVE1 takes
  // the copy and POP1 the text, which leaves 1.
  const std::string input = std::string(listener_test::kPin) + "\n1 \"a\\\"b\" DUPL1 DEPTH RETRIEVE1\nPOP1 DEPTH\n";
  const std::string want = "3 \"a\\\"b\" \r\n1 \r\n";
  // Both ends are included, so an empty block is also fed, once first and once last.
  for (size_t cut = 0; cut <= input.size(); ++cut) {
    ListenerConn conn;
    conn.Init(nullptr);
    ListenerReader reader(listener_test::kPin);
    std::string got;
    ASSERT_TRUE(reader.Feed(conn, input.data(), cut));
    got += conn.Output();
    conn.ClearOutput();
    ASSERT_TRUE(reader.Feed(conn, input.data() + cut, input.size() - cut));
    got += conn.Output();
    EXPECT_EQ(got, want) << cut;
  }
  ListenerConn conn;
  conn.Init(nullptr);
  ListenerReader reader(listener_test::kPin);
  // A wrong PIN makes Feed return false, and the DEPTH behind it in the same block is not
  // answered.
  EXPECT_FALSE(reader.Feed(conn, "nope\nDEPTH\n", 11));
  EXPECT_EQ(conn.Output(), "");
}

// A model written apart from this code, fed random bytes (python3-hypothesis),
// against the listener over a real socket.
TEST(ListenerReaderTest, ModelAgreesOnRandomBytes) {
  if (std::system("/usr/bin/python3 -c 'import hypothesis' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-hypothesis is not installed";
  const std::string dir = SourceDir() + "/tests/listener/data/";
  // The error stream is joined to the output so that a failure message shows the script's own
  // report.
  const std::string cmd = "/usr/bin/python3 '" + dir + "reader_model.py' " + std::to_string(listener_test::Port()) +
                          " '" + listener_test::kPin + "' '" + dir + "verbs.txt' 300 2>&1";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("model and listener agree"), std::string::npos) << out;
}

}  // namespace
