/*
 * Checks identity drawing against a hand-set clock, row lookup by identity, the comparison of a
 * scene's largest identity with the clock, the machine token file and the numbering of phase
 * names. LastRuid is process-wide and survives from test to test, so tests that need exact values
 * first install a clock that starts above it. The clock, the notice callback and UserFolder are
 * global hooks too: a test that swaps one puts the previous value back.
 */
#include "scenedb/ruid.h"

#include <filesystem>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/folders.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

constexpr int64_t kSecond = 10000000;  // file-time units

// A clock the tests set by hand.
std::atomic<int64_t> g_fakeNow{0};
int64_t FakeClock() { return g_fakeNow.load(); }

// Installs the hand clock for one test, starting safely above LastRuid.
class FakeClockScope {
 public:
  FakeClockScope() {
    // LastRuid may already lie past the system time because an earlier test raised it. Starting
    // below it would make NewRuid count up from the old value instead of returning the clock, and
    // an expectation such as {b, b} would fail.
    g_fakeNow = std::max<int64_t>(LastRuid.load(), SystemFileTime()) + 1000;
    prev = SetRuidClock(&FakeClock);
  }
  ~FakeClockScope() { SetRuidClock(prev); }
  RuidClockFn prev;
};

// The notice hook is a plain function pointer without user data, so the recorder has to write to a
// global.
std::vector<std::string> g_notices;
void RecordNotice(const char* text) { g_notices.push_back(text); }

class NoticeScope {
 public:
  NoticeScope() {
    g_notices.clear();
    prev = SetClockNotice(&RecordNotice);
  }
  ~NoticeScope() { SetClockNotice(prev); }
  ClockNoticeFn prev;
};

// Rows of a table with the given identities in attribute attr.
void AddRows(SceneDb& db, int32_t table, int32_t attr, const std::vector<RUID>& ids) {
  Unrecorded(db, [&] {
    // A later call finds the table already there and appends behind its rows.
    if (db.GetSafeType(table) != DT_NOD) db.MakeNode(table);
    for (RUID id : ids) {
      int32_t r = db.GetCount(table);
      db.MakeNode(table, r);
      db.SetValue(DT_LONGID, &id, 8, table, r, attr);
    }
  });
}

// Stores m in slot 72 of table 0, where CheckRuidClock finds the recorded maximum. It is separate
// from the identities in the rows, which can be larger.
void SetMaxRuid(SceneDb& db, RUID m) {
  Unrecorded(db, [&] {
    if (db.GetSafeType(0) != DT_NOD) db.MakeNode(0);
    db.SetValue(DT_LONGID, &m, 8, 0, 72);
  });
}

TEST(Ruid, NewRuidFollowsTheClockAndNeverGoesBack) {
  FakeClockScope clock;
  const int64_t b = g_fakeNow;
  struct Case {
    int64_t clock;
    int64_t want;
  };
  // The cases form one sequence, since LastRuid carries over: the result is the larger of the
  // clock and the last value plus one. After b + 12, a clock of b + 11 gives max(b + 11, b + 13) =
  // b + 13.
  const Case cases[] = {
      {b, b},               // the clock itself
      {b, b + 1},           // same tick: the next value
      {b, b + 2},           //
      {b + 10, b + 10},     // clock moved on
      {b - 500, b + 11},    // clock set back: count up from the last
      {b - 400, b + 12},    //
      {b + 11, b + 13},     // clock behind the count still
      {b + 100, b + 100},   // clock caught up
  };
  for (const Case& c : cases) {
    g_fakeNow = c.clock;
    EXPECT_EQ(NewRuid(), c.want) << "clock " << c.clock - b;
    EXPECT_EQ(LastRuid.load(), c.want);
  }
}

TEST(Ruid, SystemClockIdentitiesAreFileTimes) {
  // 2020-01-01 as a file time; any current clock is later.
  const int64_t y2020 = 132223104000000000LL;
  EXPECT_GT(SystemFileTime(), y2020);
  RUID a = NewRuid(), b = NewRuid();
  EXPECT_GT(a, y2020);
  EXPECT_GT(b, a);
}

TEST(Ruid, ConcurrentCallersGetUniqueIncreasingValues) {
  constexpr int kThreads = 4, kEach = 5000;
  std::vector<std::vector<RUID>> got(kThreads);
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([&got, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(NewRuid());
    });
  for (auto& t : ts) t.join();
  std::vector<RUID> all;
  for (auto& g : got) {
    // is_sorted accepts equal neighbours; the adjacent_find after it rules them out, so together
    // they prove strict growth within a thread.
    EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
    EXPECT_EQ(std::adjacent_find(g.begin(), g.end()), g.end());
    all.insert(all.end(), g.begin(), g.end());
  }
  // Sorting the merged values brings a duplicate drawn by two threads side by side, where
  // adjacent_find sees it.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_GE(LastRuid.load(), all.back());
}

TEST(Ruid, RaiseLastRuidOnlyRaisesAndStaysBelowTheLimit) {
  FakeClockScope clock;
  RUID before = LastRuid.load();
  EXPECT_FALSE(RaiseLastRuid(before - 5));
  EXPECT_EQ(LastRuid.load(), before);
  EXPECT_TRUE(RaiseLastRuid(before + 50));
  EXPECT_EQ(LastRuid.load(), before + 50);
  // With the clock held back, the next identity comes from the count alone: before + 50 + 1.
  g_fakeNow = before;  // clock behind
  EXPECT_EQ(NewRuid(), before + 51);
}

TEST(Ruid, FindRowByRuid) {
  SceneDb db;
  EXPECT_EQ(FindRowByRuid(db, 5, 2, 16), -1);  // no table at all
  AddRows(db, 2, 16, {});
  EXPECT_EQ(FindRowByRuid(db, 5, 2, 16), -1);  // empty table
  SceneDb one;
  AddRows(one, 2, 16, {100});
  EXPECT_EQ(FindRowByRuid(one, 100, 2, 16), 0);
  for (RUID miss : {RUID{99}, RUID{101}, RUID{0}, RUID{-1}}) EXPECT_EQ(FindRowByRuid(one, miss, 2, 16), -1);

  SceneDb many;
  std::vector<RUID> ids;
  // Squares give uneven gaps (1000, 1007, 1028, 1063), the smallest being 7, so an identity plus
  // or minus one cannot hit another row.
  for (int i = 0; i < 37; ++i) ids.push_back(1000 + 7 * i * i);
  AddRows(many, 3, 58, ids);
  for (int i = 0; i < 37; ++i) {
    EXPECT_EQ(FindRowByRuid(many, ids[i], 3, 58), i);
    EXPECT_EQ(FindRowByRuid(many, ids[i] + 1, 3, 58), -1);
    EXPECT_EQ(FindRowByRuid(many, ids[i] - 1, 3, 58), -1);
  }
}

TEST(Ruid, AttributeTable) {
  // Indexed by table; -1 marks a table without an identity attribute. Entries 2 and 3 are the
  // pairs used in the lookups above.
  const int32_t want[16] = {-1, 105, 16, 58, 53, 2, 8, -1, 7, -1, 3, 16, 16, -1, 2, 0};
  for (int32_t t = 0; t < 16; ++t) EXPECT_EQ(RuidAttribute(t), want[t]) << t;
  EXPECT_EQ(RuidAttribute(16), -1);
  EXPECT_EQ(RuidAttribute(-1), -1);
}

TEST(Ruid, FormatClockGap) {
  struct Case {
    double seconds;
    const char* text;
  };
  // A length exactly at the next unit stays in the smaller one: 3600 s reads as 60.0 minutes and
  // 604800 s as 7.0 days, while 5400 s is past the hour and gives 5400 / 3600 = 1.5 hours.
  const Case cases[] = {
      {90, "1.5 minutes"},         {3600, "60.0 minutes"},     {5400, "1.5 hours"},
      {86400, "24.0 hours"},       {2 * 86400, "2.0 days"},    {604800, "7.0 days"},
      {3 * 604800, "3.0 weeks"},
  };
  for (const Case& c : cases) {
    Str s;
    FormatClockGap(c.seconds, s);
    EXPECT_STREQ(s.Text(), c.text) << c.seconds;
  }
}

TEST(RuidClock, SceneAheadOfTheClockRaisesLastRuidWithoutWaiting) {
  struct Case {
    const char* what;
    int64_t ahead;       // of the scene's largest identity over the clock, file-time units
    bool inRows;         // the largest identity is a row's, not the stored maximum
    const char* notice;  // expected text fragment, null for no notice
  };
  const Case cases[] = {
      {"behind", -100 * kSecond, false, nullptr},
      {"30 s ahead", 30 * kSecond, false, nullptr},
      {"2 days ahead", 2 * 86400 * kSecond, false, "2.0 days"},
      {"row 3 weeks ahead", 3 * 604800 * kSecond, true, "3.0 weeks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClockScope clock;
    NoticeScope notices;
    const int64_t now = g_fakeNow;  // the identity the check draws first
    const RUID m = now + c.ahead;
    SceneDb db;
    // In the row case the stored maximum is five units behind the clock, so the check can learn of
    // m only from the rows.
    SetMaxRuid(db, c.inRows ? now - 5 : m);
    AddRows(db, 2, 16, {now - 50, c.inRows ? m : now - 40});
    const std::string before = Dump(db);
    EXPECT_TRUE(CheckRuidClock(db));
    EXPECT_EQ(Dump(db), before);  // the scene is left alone
    // Ahead, LastRuid lands exactly on m; behind, it ends no higher than now, the value that the
    // check drew itself.
    if (c.ahead > 0) {
      EXPECT_EQ(LastRuid.load(), m);
    } else {
      EXPECT_LT(LastRuid.load(), now + 1);
    }
    // The clock still stands at now, so in the ahead cases this value comes from counting on from
    // m. Without the raise it could repeat an identity already in the scene.
    const RUID next = NewRuid();
    EXPECT_GT(next, m);
    EXPECT_GT(next, now);
    // A lead of 30 s is taken over silently and one of 2 days is announced; these cases do not fix
    // the point between them where notices begin.
    if (c.notice) {
      ASSERT_EQ(g_notices.size(), 1u);
      EXPECT_NE(g_notices[0].find(c.notice), std::string::npos) << g_notices[0];
      EXPECT_NE(g_notices[0].find("Unsynchronized clocks"), std::string::npos);
    } else {
      EXPECT_TRUE(g_notices.empty());
    }
  }
}

TEST(RuidClock, EmptySceneAndHeadlessNotice) {
  FakeClockScope clock;
  SceneDb empty;
  EXPECT_TRUE(CheckRuidClock(empty));
  // Without a notice installed, a far-ahead scene is still accepted quietly.
  ClockNoticeFn prev = SetClockNotice(nullptr);
  SceneDb db;
  const RUID m = g_fakeNow + 10 * 86400 * kSecond;
  SetMaxRuid(db, m);
  EXPECT_TRUE(CheckRuidClock(db));
  EXPECT_EQ(LastRuid.load(), m);
  SetClockNotice(prev);
}

TEST(RuidClock, AbsurdMaximumLeavesRoomToCount) {
  // A damaged file: the maximum at the very top of the range.
  const RUID saved = LastRuid.load();
  FakeClockScope clock;
  NoticeScope notices;
  SceneDb db;
  SetMaxRuid(db, std::numeric_limits<RUID>::max());
  EXPECT_TRUE(CheckRuidClock(db));
  RUID a = NewRuid(), b = NewRuid();
  EXPECT_GT(b, a);
  // Being above half the range shows that the stored maximum was followed, and b > a shows that
  // values were left above it. Counting on from the very top would overflow.
  EXPECT_GT(a, std::numeric_limits<RUID>::max() / 2);
  EXPECT_EQ(g_notices.size(), 1u);
  LastRuid.store(saved);  // later tests in this process count from a sane value again
}

// ---- machine token ----

class MachineTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    path = dir + "/machtoken.dat";
  }
  std::vector<std::string> Files() const { return tmp.Names(); }
  std::string ReadFile() const {
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char b[64];
      size_t n;
      while ((n = std::fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
      std::fclose(f);
    }
    return s;
  }
  void WriteFile(const std::string& s) const {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
  }
  // Builds the 16 bytes of the file: token, then check, both with the least significant byte first
  // whatever the machine's byte order. 0x0123456789abcdef starts with ef cd ab.
  static std::string Bytes(int64_t token, uint64_t check) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += static_cast<char>(static_cast<uint64_t>(token) >> (8 * i));
    for (int i = 0; i < 8; ++i) s += static_cast<char>(check >> (8 * i));
    return s;
  }
  // The file holds token and a valid check, and nothing else is in the folder.
  void ExpectValidFile(int64_t token) {
    EXPECT_EQ(ReadFile(), Bytes(token, MachineTokenCheck(token)));
    EXPECT_EQ(Files(), std::vector<std::string>{"machtoken.dat"});
  }

  // Has to stay declared before dir, which is initialised from it; members are built in
  // declaration order.
  TempDir tmp;
  const std::string dir = tmp.Path();
  std::string path;
};

TEST_F(MachineTokenTest, MadeOnceThenReadBack) {
  RUID before = LastRuid.load();
  int64_t t = ReadOrMakeMachineToken(dir.c_str());
  EXPECT_GT(t, before);  // drawn as a new identity
  ExpectValidFile(t);
  EXPECT_EQ(ReadOrMakeMachineToken(dir.c_str()), t);
  EXPECT_EQ(ReadOrMakeMachineToken((dir + "/").c_str()), t);
  ExpectValidFile(t);
}

TEST_F(MachineTokenTest, DamagedFileIsReplaced) {
  const int64_t good = 0x0123456789abcdefLL;
  const std::string valid = Bytes(good, MachineTokenCheck(good));
  std::string flippedToken = valid, flippedCheck = valid;
  // Byte 3 lies in the token half (0 to 7) and byte 12 in the check half (8 to 15), so one changed
  // bit on either side has to be noticed.
  flippedToken[3] ^= 0x10;
  flippedCheck[12] ^= 0x01;
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"empty", ""},
      {"short", valid.substr(0, 15)},
      {"long", valid + "x"},
      {"token altered", flippedToken},
      {"check altered", flippedCheck},
      {"zeros", std::string(16, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(c.content);
    int64_t t = ReadOrMakeMachineToken(dir.c_str());
    EXPECT_NE(t, good);
    ExpectValidFile(t);
  }
  // The unaltered bytes are accepted, which shows that the refusals above come from the
  // alterations.
  WriteFile(valid);
  EXPECT_EQ(ReadOrMakeMachineToken(dir.c_str()), good);
}

TEST_F(MachineTokenTest, UnwritableFolderStillGivesAToken) {
  std::string missing = dir + "/no/such/folder";
  int64_t a = ReadOrMakeMachineToken(missing.c_str());
  int64_t b = ReadOrMakeMachineToken(missing.c_str());
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);  // nothing could be kept
  EXPECT_TRUE(Files().empty());
}

TEST_F(MachineTokenTest, LoadedOncePerRun) {
  const char* prevUser = UserFolder;
  UserFolder = dir.c_str();
  // A token kept from an earlier load would be returned without a look at the folder, so it is
  // dropped first.
  ForgetMachineToken();
  int64_t t = LoadMachineToken();
  ExpectValidFile(t);
  std::remove(path.c_str());
  EXPECT_EQ(LoadMachineToken(), t);  // kept for the run, the file is not read again
  EXPECT_TRUE(Files().empty());
  // UserFolder points into dir, which dies with the fixture, so the old pointer has to be back
  // before the test ends.
  ForgetMachineToken();
  UserFolder = prevUser;
}

// Without a user folder nothing is written into the current folder.
TEST_F(MachineTokenTest, NoUserFolderKeepsTheTokenInMemory) {
  const char* prevUser = UserFolder;
  UserFolder = "";
  ForgetMachineToken();
  int64_t t = LoadMachineToken();
  EXPECT_NE(t, 0);
  EXPECT_EQ(LoadMachineToken(), t);
  EXPECT_FALSE(std::filesystem::exists("machtoken.dat"));
  ForgetMachineToken();
  UserFolder = prevUser;
}

TEST(Ruid, NewPhaseName) {
  struct Case {
    std::vector<const char*> names;  // null: a row without a name
    const char* want;
  };
  // The last row whose name begins with Phase decides, not the largest number: Phase7 followed by
  // Phase2 gives 2 + 1 = 3. Reading stops at the first non-digit, and a number too large for 32
  // bits ends at 2147483647 instead of wrapping.
  const Case cases[] = {
      {{}, "Phase1"},
      {{"Phase7", "Phase2"}, "Phase3"},
      {{"Phase2", "Phase7"}, "Phase8"},
      {{"Phase", "Solve"}, "Phase1"},
      {{"Phase4", "PhaseX"}, "Phase1"},       // no number reads as 0, and overrides
      {{"Phase4", "phase9"}, "Phase5"},       // case matters
      {{"Phase12b", nullptr, "Other"}, "Phase13"},
      {{"Phase99999999999"}, "Phase2147483647"},
  };
  for (const Case& c : cases) {
    SceneDb db;
    Unrecorded(db, [&] {
      db.MakeNode(14);
      for (size_t i = 0; i < c.names.size(); ++i) {
        db.MakeNode(14, static_cast<int32_t>(i));
        // The length includes the terminator. For a null name the row exists but its slot 0 is
        // left unset.
        if (c.names[i]) db.SetValue(DT_STR, c.names[i], static_cast<int32_t>(strlen(c.names[i]) + 1), 14,
                                    static_cast<int32_t>(i), 0);
      }
    });
    Str out;
    NewPhaseName(db, out);
    EXPECT_STREQ(out.Text(), c.want);
  }
}

}  // namespace
