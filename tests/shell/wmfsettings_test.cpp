/*
 * Follows codec settings from file extension to stored text. The extension selects an ordered list
 * of offered codecs, the stored text is parsed into a code and three numbers, and the dialog step
 * joins the two: its choice is an index into the offered list, and the result is formatted back to
 * text.
 */
#include "shell/wmfsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the order of the offers, because the dialog's choice indexes depend on it.
std::vector<std::string> Names(const std::string& ext) {
  std::vector<std::string> out;
  for (const WmfCodec* c : WmfOfferedCodecs(ext)) out.push_back(c->name);
  return out;
}

// The key is lower-cased, loses its outer dots and gains a bar on each side, so a search in a
// codec's list can match whole extensions only.
TEST(WmfSettingsTest, ExtensionKeysAndOffers) {
  EXPECT_EQ(WmfExtensionKey(".WMV"), "|wmv|");
  EXPECT_EQ(WmfExtensionKey("mp4"), "|mp4|");
  EXPECT_EQ(WmfExtensionKey("..Mp4."), "|mp4|");
  EXPECT_EQ(WmfExtensionKey(""), "||");
  EXPECT_EQ(Names("mp4"), (std::vector<std::string>{"H.264 video", "HEVC/H.265 video"}));
  EXPECT_EQ(Names(".WMV"), (std::vector<std::string>{"Windows Media Video 9 codec", "H.264 video", "HEVC/H.265 video",
                                                     "Windows Media Video 8 codec", "Windows Media Video 7 codec",
                                                     "SMPTE 421M -- VC-1"}));
  EXPECT_EQ(Names("asf").size(), 6u);
  EXPECT_TRUE(Names("avi").empty());
  EXPECT_TRUE(Names("").empty());  // "||" is in no list
  EXPECT_TRUE(Names("sf").empty());  // not a part of "asf"
}

// The code holds at most four characters. A longer or empty one also loses its numbers, while a
// missing B alone becomes 0 and leaves K and Q intact. Formatting writes all three numbers, so the
// text can come back longer than it went in.
TEST(WmfSettingsTest, ParseAndFormat) {
  struct Case {
    const char* text;
    const char* code;
    int32_t k, q, b;
    const char* again;
  } cases[] = {
      {"WMFC:'WMV3' K:30 Q:90 B:8000000", "WMV3", 30, 90, 8000000, "WMFC:'WMV3' K:30 Q:90 B:8000000"},
      {"WMFC:'H264' K:1 Q:2", "H264", 1, 2, 0, "WMFC:'H264' K:1 Q:2 B:0"},
      {"WMFC:'ABCDEFG' K:1 Q:2 B:3", "ABCD", 0, 0, 0, "WMFC:'ABCD' K:0 Q:0 B:0"},
      {"WMFC:'' K:1 Q:2 B:3", "", 0, 0, 0, "WMFC:'' K:0 Q:0 B:0"},
      {"garbage", "", 0, 0, 0, "WMFC:'' K:0 Q:0 B:0"},
      {"", "", 0, 0, 0, "WMFC:'' K:0 Q:0 B:0"},
  };
  for (const Case& c : cases) {
    const WmfSettings s = ParseWmfSettings(c.text);
    EXPECT_EQ(s.code, c.code) << c.text;
    EXPECT_EQ(s.k, c.k) << c.text;
    EXPECT_EQ(s.q, c.q) << c.text;
    EXPECT_EQ(s.b, c.b) << c.text;
    EXPECT_EQ(FormatWmfSettings(s), c.again) << c.text;
  }
}

TEST(WmfSettingsTest, DialogChoicesAndOk) {
  const std::string text = "WMFC:'WMV3' K:30 Q:90 B:8000000";
  // For mp4 the WMV3 code is not offered: the first entry is selected, OK stores H264.
  EXPECT_EQ(WmfInitialChoice(ParseWmfSettings(text), "mp4"), 0);
  EXPECT_EQ(WmfApplyDialog(text, "mp4", 0, 8000), "WMFC:'H264' K:30 Q:90 B:8000000");
  // For wmv it is selected as it stands; 2500 kbit/s writes B 2500000, K and Q kept.
  EXPECT_EQ(WmfInitialChoice(ParseWmfSettings(text), "wmv"), 0);
  // WVC1 is the last of the six wmv offers, hence index 5.
  EXPECT_EQ(WmfInitialChoice(ParseWmfSettings("WMFC:'WVC1' K:0 Q:0 B:0"), "wmv"), 5);
  EXPECT_EQ(WmfApplyDialog(text, "wmv", 0, 2500), "WMFC:'WMV3' K:30 Q:90 B:2500000");
  // The rate is multiplied by 1000 before the fraction is cut, so 2500.7 becomes 2500700 and not
  // 2500000.
  EXPECT_EQ(WmfApplyDialog(text, "wmv", 2, 2500.7), "WMFC:'HEVC' K:30 Q:90 B:2500700");
  EXPECT_EQ(WmfApplyDialog(text, "wmv", -1, 0.0019), "WMFC:'WMV3' K:30 Q:90 B:1");  // truncated
  EXPECT_EQ(WmfApplyDialog("junk", "mp4", -1, 100), "WMFC:'' K:0 Q:0 B:100000");
  // Index 9 is past the two mp4 offers, so the stored code stays even though mp4 does not offer
  // it. The rate would be 1e12, and is held at the largest 32-bit value.
  EXPECT_EQ(WmfApplyDialog(text, "mp4", 9, 1e9), "WMFC:'WMV3' K:30 Q:90 B:2147483647");
}

}  // namespace
