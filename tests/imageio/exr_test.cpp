/*
 * Checks the EXR reader, the settings parser and two ways of writing EXR, the still saver and the
 * movie output. The tests take their input from the test images or write it first into a TempDir,
 * then read it through ReadEXRFile and look at pixels, mask and metadata. Several also run
 * oiiotool or exrheader on the same file, so that the result is held against an independent
 * reading and not just against the library's own. WriteChannels goes straight to OpenEXR for files
 * whose channel names and attributes must be exact.
 */
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>

#include <string>
#include <utility>
#include <vector>

#include "imageio/exr.h"
#include "imageio/testkit.h"
#include "imageio/movout.h"
#include "imageio/stills.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace {

// Ends in a slash, so relative names can be appended directly.
const std::string kImages = TestDataDir() + "/images/";

TEST(ExrFormat, DataWindowGivesTheImageSize) {
  ReadOptions o;
  o.depth = -1;
  ImgRef img(ReadEXRFile((kImages + "conformance/grid-overscan.exr").c_str(), &o));
  ASSERT_TRUE(img);
  EXPECT_TRUE(img->HasMeta("box2i_dataWindow"));
  int x0, y0, x1, y1;
  // The text holds both corners as "x0,y0 x1,y1". All four numbers must parse before they are
  // used, as sscanf leaves the rest unset.
  ASSERT_EQ(sscanf(img->MetaValue("box2i_dataWindow"), "%d,%d %d,%d", &x0, &y0, &x1, &y1), 4);
  // The window's corners are inclusive, hence the + 1: a window from 0 to 999 is 1000 pixels wide.
  EXPECT_EQ(img->Wid(), x1 - x0 + 1);
  EXPECT_EQ(img->Hei(), y1 - y0 + 1);
  EXPECT_TRUE(img->HasMeta("box2i_displayWindow"));
  // The capture date is split into a dashed date and a time, while the attribute's own text stays
  // under its type-prefixed key.
  EXPECT_STREQ(img->MetaValue("shootDate"), "2012-01-23");
  EXPECT_STREQ(img->MetaValue("shootTime"), "13:52:44");
  EXPECT_STREQ(img->MetaValue("string_capDate"), "2012:01:23 13:52:44");

  // oiiotool writes the display window: our image holds it at (250, 250).
  o.depth = 1;
  ImgRef i16(ReadEXRFile((kImages + "conformance/grid-overscan.exr").c_str(), &o));
  ASSERT_TRUE(i16);
  TempDir tmp;
  const std::string out = tmp.File("g.tif");
  ASSERT_EQ(std::system(("oiiotool '" + kImages + "conformance/grid-overscan.exr' --ch R,G,B -d uint16 -o '" + out + "'").c_str()), 0);
  ReadOptions t;
  t.depth = 1;
  ImgRef ref(ReadImageFile(out.c_str(), &t));
  ASSERT_TRUE(ref);
  ASSERT_EQ(ref->Wid(), 1000);
  ASSERT_EQ(ref->Hei(), 1000);
  // GetRow16 fills four values per pixel, so pixel x starts at 4 * x. The comparison below uses
  // the first three and skips the fourth.
  std::vector<uint16_t> row(1000 * 4), rrow(1000 * 4);
  size_t bad = 0;
  for (int y = 0; y < 1000; ++y) {
    // The data window starts 250 pixels left of and above the display window, so row y of the
    // reference is row 250 + y here.
    i16->GetRow16(250, 250 + y, 1000, row.data());
    ref->GetRow16(0, y, 1000, rrow.data());
    for (int x = 0; x < 1000; ++x)
      for (int c = 0; c < 3; ++c) bad += std::abs(int(row[4 * x + c]) - int(rrow[4 * x + c])) > 1;
  }
  // Counting the differences gives one failure message instead of up to three million. One step of
  // 16 bits is allowed for rounding.
  EXPECT_EQ(bad, 0u);
}

// Writes a file of the given channels (float), each holding value v * (channel index + 1).
void WriteChannels(const std::string& path, const std::vector<std::string>& names, float v) {
  // Three pixels wide and two high, which makes the six floats per channel below.
  Imf::Header h(3, 2);
  // The frame buffer keeps bare pointers into these vectors, so they must stay alive and unmoved
  // until writePixels has run. Sizing the outer vector up front sees to that.
  std::vector<std::vector<float>> data(names.size(), std::vector<float>(6));
  Imf::FrameBuffer fb;
  for (size_t i = 0; i < names.size(); ++i) {
    h.channels().insert(names[i].c_str(), Imf::Channel(Imf::FLOAT));
    for (float& f : data[i]) f = v * static_cast<float>(i + 1);
    // The strides are in bytes: 4 from one float to the next, 12 from one row of three to the
    // next. Pixel (2, 1) is at 2 * 4 + 12 = 20 bytes, the sixth float.
    fb.insert(names[i].c_str(), Imf::Slice(Imf::FLOAT, (char*)data[i].data(), 4, 12));
  }
  // Attributes must be in the header before OutputFile is constructed, because the constructor
  // writes the header.
  h.insert("focus", Imf::FloatAttribute(1.5f));
  h.insert("expTime", Imf::FloatAttribute(0.02f));
  h.insert("tc", Imf::TimeCodeAttribute(Imf::TimeCode(1, 2, 3, 4, true)));
  Imf::OutputFile out(path.c_str(), h);
  out.setFrameBuffer(fb);
  // Writes both scan lines. The file is complete when out is destroyed at the end of the function,
  // so callers can read it straight away.
  out.writePixels(2);
}

TEST(ExrFormat, ChannelsAndAttributes) {
  TempDir tmp;
  const std::string y = tmp.File("y.exr"), rgb = tmp.File("rgb.exr");
  WriteChannels(y, {"Y"}, 0.5f);
  WriteChannels(rgb, {"B", "G", "R"}, 0.125f);  // stored by name: B 0.125, G 0.25, R 0.375
  ReadOptions o;
  o.depth = 3;
  o.wantAlpha = 1;
  ImgRef gy(ReadEXRFile(y.c_str(), &o));
  ASSERT_TRUE(gy);
  float px[9];
  gy->GetRowFloat(0, 1, 3, px);
  for (float f : px) EXPECT_FLOAT_EQ(f, 0.5f);  // luminance alone reads as grey
  // Alpha was asked for, but the file has no A channel: the image reports -1 and still reads.
  EXPECT_EQ(gy->MaskState(), -1);
  // An attribute is kept under its type-prefixed key as stored, and under a common key in the
  // program's unit: focus 1.5 becomes 1500, a factor of 1000.
  EXPECT_STREQ(gy->MetaValue("float_focus"), "1.5");
  EXPECT_STREQ(gy->MetaValue("focus"), "1500");
  EXPECT_STREQ(gy->MetaValue("exposure"), "0.02");
  // The semicolon before the frame number marks drop-frame, set by the last argument of TimeCode.
  // The type-prefixed text adds a "d" for it.
  EXPECT_STREQ(gy->MetaValue("timecode"), "01:02:03;04");
  EXPECT_STREQ(gy->MetaValue("timecode_tc"), "01:02:03;04d");
  ImgRef c(ReadEXRFile(rgb.c_str(), &o));
  ASSERT_TRUE(c);
  c->GetRowFloat(0, 0, 1, px);
  // GetRowFloat gives red first, whatever order the channels have in the file.
  EXPECT_FLOAT_EQ(px[0], 0.375f);
  EXPECT_FLOAT_EQ(px[1], 0.25f);
  EXPECT_FLOAT_EQ(px[2], 0.125f);
  EXPECT_EQ(c->FloatKind(), IMG_FLOAT_FULL);
  o.depth = 0;
  o.rangeAdjust = 2;  // twice as bright
  ImgRef c8(ReadEXRFile(rgb.c_str(), &o));
  // GetRow8 gives blue first, the reverse of GetRowFloat, so red is b[2] and blue is b[0].
  uint8_t b[3];
  c8->GetRow8(0, 0, 1, b);
  EXPECT_EQ(b[2], 191);  // 0.375 * 2 * 255 = 191.25
  // Rounded to nearest: cutting off the fraction would give 63.
  EXPECT_EQ(b[0], 64);   // 0.125 * 2 * 255 = 63.75
}

// A file whose channels are all in layers ("diffuse.R" ...) or none of R, G, B and Y
// is refused with the names of its channels, the names oiiotool lists for it.
TEST(ExrFormat, FileWithoutColourChannelsNamesItsChannels) {
  TempDir tmp;
  const std::string f = tmp.File("layers.exr");
  const struct {
    std::vector<std::string> channels;
    bool reads;
  } cases[] = {
      {{"diffuse.R", "diffuse.G", "diffuse.B", "diffuse.A"}, false},
      {{"Z"}, false},
      {{"A", "specular.R"}, false},
      {{"R", "diffuse.G"}, true},  // one colour channel is enough
      {{"Y", "diffuse.R"}, true},
  };
  // Each case overwrites the same file, so the image must be read within its own turn.
  for (const auto& c : cases) {
    std::string list;
    for (const std::string& n : c.channels) list += n + " ";
    SCOPED_TRACE(list);
    WriteChannels(f, c.channels, 0.25f);
    ReadOptions o;
    o.depth = 3;
    Str err;
    ImgRef img(ReadEXRFile(f.c_str(), &o, &err));
    // A readable file needs no further check; the rest of the loop is about the text of the
    // refusal.
    if (c.reads) {
      EXPECT_TRUE(img) << err.Text();
      continue;
    }
    EXPECT_FALSE(img);
    const std::string msg = err.Text();
    EXPECT_NE(msg.find("no R, G, B or Y channel"), std::string::npos) << msg;
    for (const std::string& n : c.channels) EXPECT_NE(msg.find(n), std::string::npos) << msg;
    // This cross-check is optional: without oiiotool the test still covers the reader's own
    // message.
    if (imgfmt::HasTool("oiiotool")) {
      // The reference tool sees the same channels.
      FILE* p = popen(("oiiotool --info -v " + imgfmt::Quote(f) + " 2>/dev/null").c_str(), "r");
      ASSERT_NE(p, nullptr);
      std::string info;
      char buf[512];
      while (fgets(buf, sizeof buf, p)) info += buf;
      pclose(p);
      for (const std::string& n : c.channels) EXPECT_NE(info.find(n), std::string::npos) << info;
    }
  }
}

TEST(ExrFormat, SettingsTexts) {
  // The compression name is matched without regard to case. An unknown name gives code 1 but its
  // level still counts, as "<Nothing>,20" shows. Settings for another format give code 1 and level
  // 45, and a level that is no number reads as 0.
  const struct {
    const char* text;
    int code;
    double level;
  } cases[] = {{"none", 0, 45}, {"exr: <zip-block>,45", 3, 45}, {"exr: <Nothing>,20", 1, 20},
               {"jpg: 90", 1, 45}, {"exr: <DWAB256 Lossy>,x", 9, 0}};
  for (const auto& c : cases) {
    // Both start at -1, which no case expects, so an output left unset shows up as a failure.
    int code = -1;
    double level = -1;
    ParseEXRSettings(c.text, &code, &level);
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_DOUBLE_EQ(level, c.level) << c.text;
  }
}

TEST(ExrFormat, DepthGoesWithTheNextFrames) {
  TempDir tmp;
  BaseMovieOutput* w = CreateMovieOutput(".EXR");
  ASSERT_NE(w, nullptr);
  OutputSettings s;
  // The number in the path counts up with each colour frame: d0001.exr, then d0002.exr.
  s.path.Assign(tmp.File("d0001.exr").c_str());
  s.width = 2;
  s.height = 2;
  s.color = 1;
  s.depth = 1;
  s.alpha = 1;
  ASSERT_EQ(w->Open(s), 1);
  const float depth[4] = {0.5f, 1.0f, 2.0f, 4.0f};
  // Bottom row first: opaque red and half-transparent green, then transparent blue and opaque
  // white as the top row.
  const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255};
  // The depth is handed over once, before the colour. Both frames that follow must carry it, so
  // the writer has to hold on to it after the first.
  EXPECT_EQ(w->WriteMonoFloatFrame(depth), 1);
  EXPECT_EQ(w->WriteRgba8Frame(px), 1);
  EXPECT_EQ(w->WriteRgba8Frame(px), 1);
  // The writer is destroyed before the files are inspected, so nothing is still open or unwritten.
  delete w;
  for (const char* name : {"d0001.exr", "d0002.exr"}) {
    FILE* p = popen(("exrheader '" + tmp.File(name) + "'").c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    // Depth keeps full 32-bit floats, while alpha is stored as half.
    EXPECT_NE(out.find("Z, 32-bit floating-point"), std::string::npos) << name;
    EXPECT_NE(out.find("A, 16-bit floating-point"), std::string::npos) << name;
    // Depth rows come top row first and stay so.
    const std::string zt = tmp.File("z.tif");
    // Z is copied into three channels so that the still reader sees an ordinary colour image.
    ASSERT_EQ(std::system(("oiiotool '" + tmp.File(name) + "' --ch Z,Z,Z -d float -o '" + zt + "'").c_str()), 0);
    ReadOptions zo;
    zo.depth = 3;
    ImgRef z(ReadImageFile(zt.c_str(), &zo));
    ASSERT_TRUE(z);
    float zr[6];
    z->GetRowFloat(0, 1, 2, zr);
    // Row 1 must hold the last two depths, 2 and 4. Flipping depth as the colour rows are flipped
    // would give 0.5 and 1 here. A pixel takes three floats, so the second starts at zr[3].
    EXPECT_FLOAT_EQ(zr[0], 2.0f);
    EXPECT_FLOAT_EQ(zr[3], 4.0f);
  }
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = 0;
  ImgRef img(ReadEXRFile(tmp.File("d0001.exr").c_str(), &o));
  ASSERT_TRUE(img);
  uint8_t row[6], m[2];
  img->GetRow8(0, 0, 2, row);  // top row = the buffer's last row
  img->GetMaskRow(0, 0, 2, m);
  EXPECT_EQ(row[0], 255);  // blue
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(row[3], 255);
  EXPECT_EQ(m[1], 255);
}

TEST(ExrFormat, WrittenFilesReadBackWithHeader) {
  TempDir tmp;
  ImgRef src(NewImgBufferByDepth(16, 5, 2, 2));
  // The mask has to exist before PutMaskRow can fill it.
  ASSERT_TRUE(src->SetMaskState(1));
  std::vector<float> row(16 * 3);
  std::vector<uint8_t> m(16);
  for (int y = 0; y < 5; ++y) {
    // Runs over 16 * 3 components, not pixels. The values reach 0.25 * 47 + 4 = 15.75, well above
    // 1, which a float image may hold.
    for (int x = 0; x < 48; ++x) row[x] = 0.25f * x + y;
    for (int x = 0; x < 16; ++x) m[x] = static_cast<uint8_t>(x * 16);
    src->PutRowFloat(0, y, 16, row.data());
    src->PutMaskRow(0, y, 16, m.data());
  }
  const std::string f = tmp.File("w.exr");
  // The 20 is the DWA level and the 2.0 the pixel aspect; both are looked for in the header below.
  ASSERT_TRUE(SaveImageFile(f.c_str(), src.get(), "exr: <DWAA32 Lossy>,20", 2.0));
  ReadOptions o;
  o.depth = -1;
  o.wantAlpha = 1;
  ImgRef back(ReadEXRFile(f.c_str(), &o));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->FloatKind(), IMG_FLOAT_HALF);
  EXPECT_STREQ(back->MetaValue("pixelAspect"), "2");
  EXPECT_STREQ(back->MetaValue("float_dwaCompressionLevel"), "20");
  // Just the mask is compared exactly, since DWAA compression may change the colours.
  EXPECT_EQ(CountDiff(MaskOf(back.get()), MaskOf(src.get())), 0u);
  FILE* p = popen(("exrheader '" + f + "' 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  EXPECT_NE(out.find("dwaCompressionLevel"), std::string::npos);
  EXPECT_NE(out.find("pixelAspectRatio (type float): 2"), std::string::npos);
}

// The camera settings of a written image go into the header's standard
// attributes (as exrheader lists them) and read back under the same keys.
TEST(ExrFormat, WrittenFilesCarryTheCameraSettings) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> meta;
    std::vector<std::string> header, absent;               // exrheader lines present and attributes absent
    std::vector<std::pair<const char*, const char*>> back;  // keys read back
  };
  // Writing reverses the reader's conversions: focus 1500 is stored as 1.5, and date and time join
  // into one capDate with colons. A date without a time, an empty number or one that does not
  // parse yields no attribute at all.
  const Case cases[] = {
      {"all",
       {{"exposure", "0.004"}, {"fnumber", "2.8"}, {"iso", "400"}, {"focus", "1500"},
        {"shootDate", "2024-05-06"}, {"shootTime", "07:08:09"}},
       {"expTime (type float): 0.004", "aperture (type float): 2.8", "isoSpeed (type float): 400",
        "focus (type float): 1.5", "capDate (type string): \"2024:05:06 07:08:09\""},
       {},
       {{"exposure", "0.004"}, {"fnumber", "2.8"}, {"iso", "400"}, {"focus", "1500"},
        {"shootDate", "2024-05-06"}, {"shootTime", "07:08:09"}}},
      {"date without a time, empty and unreadable numbers",
       {{"shootDate", "2024-05-06"}, {"exposure", ""}, {"fnumber", "wide"}, {"iso", "100"}},
       {"isoSpeed (type float): 100"},
       {"capDate", "expTime", "aperture", "focus"},
       {{"iso", "100"}}},
      {"none", {}, {}, {"capDate", "expTime", "aperture", "isoSpeed", "focus"}, {}},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgRef src(NewImgBufferByDepth(4, 3, 0, 0));
    for (const auto& [k, v] : c.meta) src->SetMeta(k, v);
    const std::string f = tmp.File("cam.exr");
    ASSERT_TRUE(SaveImageFile(f.c_str(), src.get(), "exr: <ZIP-scanline>,45", 1.0));
    FILE* p = popen(("exrheader '" + f + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    // Must hold before the absence checks: they would pass on empty output if exrheader had failed
    // to run.
    ASSERT_NE(out.find("compression (type compression): zip"), std::string::npos) << out;
    for (const std::string& line : c.header) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // With " (type" appended, the search finds an attribute's line and not the same word elsewhere
    // in the output.
    for (const std::string& a : c.absent) EXPECT_EQ(out.find(a + " (type"), std::string::npos) << a << "\n" << out;
    ReadOptions o;
    o.depth = -1;
    ImgRef back(ReadEXRFile(f.c_str(), &o));
    ASSERT_TRUE(back);
    for (const auto& [k, v] : c.back) EXPECT_STREQ(back->MetaValue(k), v) << k;
  }
}

TEST(ExrFormat, MalformedFilesAreRefused) {
  TempDir tmp;
  // One file exists but has bad content, the other was not created. Both must give no image and a
  // reason in err.
  for (const std::string& f : {kImages + "malformed/openexr-bomb/src/bomb.exr", tmp.File("none.exr")}) {
    ReadOptions o;
    Str err;
    ImgRef img(ReadEXRFile(f.c_str(), &o, &err));
    EXPECT_FALSE(img) << f;
    EXPECT_GT(err.Len(), 0);
  }
}

}  // namespace
