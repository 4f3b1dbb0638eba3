// The movie preferences handed to the movie library, and its messages in the
// error log.
#include "shell/movieprefs.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "movie/proresrdr.h"
#include "movie/proreswr.h"
#include "movie/qtmovie.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "foundation/errlog.h"
#include "shell/imgprefs.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// Keeps the movie options, the message route and the user folder of the test program.
struct KeepMovieSettings {
  ProResMovieOptions options = CurrentProResMovieOptions();
  MovieMessageHook hook = SetMovieMessageHook(nullptr);
  const char* userFolder = UserFolder;
  KeepMovieSettings() { ResetProResDefaults(); }
  ~KeepMovieSettings() {
    SetProResMovieOptions(options);
    SetMovieMessageHook(hook);
    UserFolder = userFolder;
    ResetProResDefaults();
  }
};

// An error log the test flushes itself, as the program's log.
struct LogScope {
  TempDir dir;
  std::unique_ptr<ErrorLog> log;
  LogScope() {
    log = ErrorLog::Open(dir.Path().c_str(), 0);
    AppErrorLog = log.get();
  }
  ~LogScope() { AppErrorLog = nullptr; }
  std::string Close() {
    AppErrorLog = nullptr;
    log.reset();
    return ReadBytes(dir.File(ErrorLog::kFileName));
  }
};

TEST(MoviePrefs, EachOptionComesFromItsPreferenceWithinItsRange) {
  KeepMovieSettings keep;
  TempDir user;
  const std::string folder = user.Path() + "/";
  UserFolder = folder.c_str();
  struct {
    int buffers, decoders, verbose, compression, color;
    int wantBuffers, wantDecoders, wantVerbose, wantCompression;
  } cases[] = {
      {8, 2, 1, 0, 0, 8, 2, 1, 0},        // the factory values
      {1, 1, 0, 5, 3, 1, 1, 0, 5},        // lowest counts, last codec row
      {100, 10, 2, 2, 5, 100, 10, 2, 2},  // highest counts
      {0, 0, -1, 6, 1, 1, 1, 0, 0},       // below the ranges; a row past the table is row 0
      {101, 11, 3, -1, 2, 100, 10, 2, 0}, // above the ranges; a negative row is row 0
  };
  for (auto& c : cases) {
    ScopedPrefs prefs;
    SetPrefInt(PREF_proresBuffers, c.buffers);
    SetPrefInt(PREF_proresDecoders, c.decoders);
    SetPrefInt(PREF_proresVerbose, c.verbose);
    SetPrefInt(PREF_proresCompression, c.compression);
    SetPrefInt(PREF_proresColor, c.color);
    ApplyMoviePrefs();
    ProResMovieOptions o = CurrentProResMovieOptions();
    EXPECT_EQ(o.buffers, c.wantBuffers) << c.buffers;
    EXPECT_EQ(o.decoders, c.wantDecoders) << c.decoders;
    EXPECT_EQ(o.verbose, c.wantVerbose) << c.verbose;
    EXPECT_EQ(o.compression, c.wantCompression) << c.compression;
    EXPECT_EQ(o.color, c.color);
    EXPECT_EQ(o.logFolder, folder);
  }
}

TEST(MoviePrefs, WithoutAStoreEachOptionIsItsDefault) {
  KeepMovieSettings keep;
  SceneDb* saved = AppPrefs;
  AppPrefs = nullptr;
  UserFolder = "";
  SetProResMovieOptions({3, 50, 5, 4, 2, "elsewhere"});
  ApplyMoviePrefs();
  AppPrefs = saved;
  ProResMovieOptions o = CurrentProResMovieOptions(), want;
  EXPECT_EQ(o.buffers, want.buffers);
  EXPECT_EQ(o.decoders, want.decoders);
  EXPECT_EQ(o.verbose, want.verbose);
  EXPECT_EQ(o.compression, want.compression);
  EXPECT_EQ(o.color, want.color);
  EXPECT_EQ(o.logFolder, "");  // no user folder: no reader log
}

// Applying the image preferences, as start-up and the preferences dialog do,
// reaches the writer's defaults and the reader's log.
TEST(MoviePrefs, AppliedPreferencesReachTheWriterAndTheReaderLog) {
  KeepMovieSettings keep;
  TempDir user;
  UserFolder = user.Path().c_str();
  ScopedPrefs prefs;
  SetPrefInt(PREF_proresCompression, 2);
  SetPrefInt(PREF_proresColor, 3);
  SetPrefInt(PREF_proresVerbose, 1);
  ApplyImagePrefs();
  EXPECT_EQ(ProResSettingsText(ParseProResSettings("")), ProResSettingsText({2, 3}));

  const std::string path = user.File("m.mov");
  {
    ProResWr wr;
    OutputSettings s;
    s.path.Assign(path.c_str());
    s.width = 32, s.height = 16, s.frameRate = 24, s.color = 1;
    ASSERT_TRUE(wr.Open(s));
    EXPECT_EQ(wr.Codec(), kProResCodecs[2].fourcc);
    std::vector<uint8_t> px(32 * 16 * 4, 128);
    ASSERT_TRUE(wr.WriteRgba8Frame(px.data()));
    ASSERT_EQ(wr.Close(), 1);
  }
  ProResRdr rdr;
  Str name;
  name.Assign(path.c_str());
  ASSERT_EQ(rdr.Open(name), 1);
  EXPECT_NE(ReadBytes(user.File("prores_log.txt")).find("parsed ok"), std::string::npos);
}

TEST(MoviePrefs, WriterMessagesGoToTheErrorLog) {
  KeepMovieSettings keep;
  TempDir out;
  std::string text;
  {
    LogScope log;
    // A width that is not a multiple of 16 is reported and shown; writing goes on.
    ProResWr wr;
    OutputSettings s;
    s.path.Assign(out.File("w.mov").c_str());
    s.settings.Assign("prores: <prores422>,0");
    s.width = 18, s.height = 16, s.frameRate = 25, s.color = 1;
    ASSERT_TRUE(wr.Open(s));
    // A folder that does not exist: the writer's own log line, time-stamped.
    ProResWr bad;
    s.path.Assign(out.File("none/w.mov").c_str());
    s.width = 32;
    EXPECT_FALSE(bad.Open(s));
    wr.Close();
    text = log.Close();
  }
  EXPECT_TRUE(std::regex_search(text, std::regex("(^|\\n)ProRes works best when width is a multiple of 16\\.")))
      << text;
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\\n?\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d >>> Couldn't create the ProRes file")))
      << text;
  // A route of a test's own takes the messages instead of the log.
  static std::string routed;
  SetMovieMessageHook([](const char* t, int show) { routed += std::string(t) + (show ? " shown" : ""); });
  LogScope quiet;
  MovieMessage("elsewhere", 1);
  EXPECT_EQ(quiet.Close(), "");
  EXPECT_EQ(routed, "elsewhere shown");
}

}  // namespace
