#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "foundation/timers.h"

namespace {

// Sets TZ for the duration of a test.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(HiResTimer, MeasuresSmallPositiveIntervalsAndGrows) {
  HiResTimer t;
  t.Start();
  const double a = t.Elapsed();
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 60.0);
  volatile double sink = 0;
  for (int i = 0; i < 100000; ++i) sink = sink + i;
  const double b = t.Elapsed();
  EXPECT_GT(b, 0.0);
  EXPECT_GE(b, a);
  // Never started: measured from clock value 0.
  HiResTimer never;
  EXPECT_GE(never.Elapsed(), b);
}

TEST(TimeStamp, LocalTimeThenUtc) {
  struct Case {
    const char* tz;
    int64_t seconds;
    const char* want;
  };
  const Case cases[] = {
      {"UTC-2", 1697620904, "2023-10-18T11:21:44 (2023-10-18T09:21:44GMT)"},
      {"UTC0", 0, "1970-01-01T00:00:00 (1970-01-01T00:00:00GMT)"},
      {"UTC+5", 1697620904, "2023-10-18T04:21:44 (2023-10-18T09:21:44GMT)"},
      {"UTC-3", 1704063600, "2024-01-01T02:00:00 (2023-12-31T23:00:00GMT)"},
  };
  for (const Case& c : cases) {
    ScopedTimeZone tz(c.tz);
    const std::string s = TimeStampText(c.seconds);
    EXPECT_EQ(s, c.want) << c.tz;
    EXPECT_EQ(s.size(), 44u);
  }
}

TEST(TimeStamp, OfAFileAndOfAMissingFile) {
  ScopedTimeZone tz("UTC0");
  const auto dir = std::filesystem::temp_directory_path() / ("zv_timers_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "map.png";
  { std::ofstream(file) << "x"; }
  const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1697620904)));
  std::filesystem::last_write_time(file, when);
  EXPECT_EQ(FileTimeStampText(file.string().c_str()), "2023-10-18T09:21:44 (2023-10-18T09:21:44GMT)");

  // A missing file gets the current time.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const std::string missing = FileTimeStampText((dir / "absent.png").string().c_str());
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_TRUE(missing == TimeStampText(before) || missing == TimeStampText(after)) << missing;
  std::filesystem::remove_all(dir);
}

}  // namespace

// The pool until the period-th call times the calling thread, then the form
// with the lower recent rate (each record halves the weight of the earlier
// ones), the other form once every period calls. Rates per call: pool,
// caller as recorded by whichever form ran.
TEST(FasterForm, TakesTheFasterLatelyAndNowAndThenTheOther) {
  struct Case {
    const char* name;
    int32_t period, first;
    double poolRate, callerRate;
    const char* expected;  // 'p' pool, 'c' caller, call by call
  } cases[] = {
      {"pool faster, every 8th", 8, -1, 1.0, 3.0, "pppppppcpppppppcpppp"},
      {"caller faster, every 8th", 8, -1, 3.0, 1.0, "pppppppccccccccpcccc"},
      {"pool faster, every 32nd", 32, -1, 1.0, 3.0, "pppppppppppppppppppppppppppppppcpppp"},
      {"caller faster, every 32nd, first at 7", 32, 7, 3.0, 1.0, "pppppppccccccccccccccccccccccccpcccc"},
      {"caller first at 1", 8, 1, 3.0, 1.0, "pccccccpcccccccpcccc"},
      {"equal rates take the pool", 8, -1, 2.0, 2.0, "pppppppcpppppppcpppp"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    FasterForm f(k.period, k.first);
    std::string ran;
    for (size_t i = 0; i < std::strlen(k.expected); ++i) {
      const bool pooled = f.Pooled();
      ran.push_back(pooled ? 'p' : 'c');
      f.Record(pooled, pooled ? k.poolRate : k.callerRate);
    }
    EXPECT_EQ(ran, k.expected);
  }
  // A recorded rate moves the form's recent one halfway.
  FasterForm f;
  f.Record(true, 4.0);
  f.Record(true, 2.0);
  EXPECT_EQ(f.pooled, 3.0);
  EXPECT_EQ(f.caller, 0.0);
}
