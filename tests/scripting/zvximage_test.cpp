// Images in scripts: the pixel, attribute and metadata edge cases as a table
// of scripts, files written by scripts read back by ImageMagick, OpenCV and
// oiiotool, UV-map application against cv::remap, and read-only frames.
#include "scripting/zvximage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#if ZV_HAVE_OPENCV
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "imageio/movout.h"
#include "imaging/image.h"
#include "kodrel/interp.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scripting/testkit.h"

namespace {

// Fixture for the image tests. The scene document and the host are members, so each test starts
// with its own pair, and `host.errors` is where a failing script's messages are looked up. `tmp`
// comes from the base class and gives the folder for written files.
class ScriptImages : public DocTest {
 protected:
  // The base class is set up first, then the generated scene is put into the document the scripts
  // run on.
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  // Clears the error list before running, so that afterwards `host.errors` holds just the messages
  // of this run and a test may compare both their count and their text. The return value is the
  // text the script printed.
  std::string Run(const std::string& body) {
    host.errors.clear();
    return RunScript(doc, body);
  }
  SceneHost host;
  SceneDoc doc;
};

TEST_F(ScriptImages, PixelAttributeAndMetadataEdgeCases) {
  // Prefix for the 8-bit cases: a 4 x 3 image, so valid x is 0 to 3 and valid y is 0 to 2. Each
  // case that starts with it gets a new image, so pixels don't carry over from one row to the
  // next.
  const std::string n8 = "i = Scene.NewImage(0, 4, 3) ";
  // A row is a script, its expected output and its expected error. The strings behind `c_str()`
  // are temporaries that live until this whole call ends, so the table can't be moved into a
  // variable of raw pointers. Worked numbers: 1 + 2 * 256 + 3 * 65536 reads back as 1 * 65536 + 2
  // * 256 + 3 = 66051; alpha 1.5 gives 382.5, rounded to 382, whose low byte is 126. Fill includes
  // both corners, and a fill whose first x exceeds its last draws nothing without an error.
  RunScriptCases(doc, host,
                 {
                     // Colour numbers: red low going in, blue low coming out.
                     {(n8 + "i.SetColor(1, 1, 255) i.Color(1, 1)").c_str(), "16711680", ""},
                     {(n8 + "i.SetColor(1, 1, 255 * 256) i.Color(1, 1)").c_str(), "65280", ""},
                     {(n8 + "i.SetColor(2, 1, 1 + 2 * 256 + 3 * 65536) i.Color(2, 1)").c_str(), "66051", ""},
                     {(n8 + "i.Fill(0, 0, 3, 2, 255) i.Color(0, 0) \" \" i.Color(3, 2)").c_str(), "16711680 16711680",
                      ""},
                     {(n8 + "i.Fill(1, 1, 2, 1, 255) i.Color(0, 0) \" \" i.Color(1, 1) \" \" i.Color(2, 1) \" \" "
                            "i.Color(3, 1) \" \" i.Color(1, 2)")
                          .c_str(),
                      "0 16711680 16711680 0 0", ""},
                     {(n8 + "i.Fill(0, 0, 4, 2, 255)").c_str(), "", "Image XY coordinates off edge"},
                     {(n8 + "i.Fill(-1, 0, 3, 2, 255)").c_str(), "", "Image XY coordinates off edge"},
                     {(n8 + "i.Fill(2, 0, 1, 2, 255) i.Color(1, 0) \" \" i.Color(2, 0)").c_str(), "0 0", ""},
                     {(n8 + "i.Color(4, 0)").c_str(), "", "Image XY coordinates off edge"},
                     {(n8 + "i.Color(0, -1)").c_str(), "", "Image XY coordinates off edge"},
                     {(n8 + "i.Red(3.5, 0)").c_str(), "", "Image XY coordinates off edge"},  // 3.5 -> 4
                     {(n8 + "i.SetColor(2.5, 0, 255) i.Color(2, 0)").c_str(), "16711680", ""},  // 2.5 -> 2
                     {(n8 + "i.SetColor(1e12, 0, 255)").c_str(), "", "Image XY coordinates off edge"},
                     // Float channels; 8-bit rows store 1.0 as 255.
                     {"i = Scene.NewImage(3, 4, 3) i.SetRGB(1, 1, 0.25, 0.5, 2) i.Red(1, 1) \" \" i.Green(1, 1) \" \" "
                      "i.Blue(1, 1)",
                      "0.25 0.5 2", ""},
                     {"i = Scene.NewImage(3, 4, 3) i.Fill(0, 0, 3, 2, 0.125, 0.25, 0.75) i.SetGreen(3, 2, 1) "
                      "i.Red(3, 2) \" \" i.Green(3, 2) \" \" i.Blue(0, 0)",
                      "0.125 1 0.75", ""},
                     {(n8 + "i.SetRed(0, 0, 1) i.SetBlue(0, 0, 1) i.Color(0, 0)").c_str(), "16711935", ""},
                     // Alpha: the low byte of a x 255 to nearest even, no clamping.
                     {(n8 + "i.hasAlpha = 1 i.hasAlpha \" \" (i.Alpha(0, 0) == 1) \" \" i.SetAlpha(0, 0, 1.5) "
                            "(i.Alpha(0, 0) == 126 / 255)")
                          .c_str(),
                      "1 1 1", ""},
                     {(n8 + "i.Alpha(0, 0) \" \" i.SetColor(0, 0, 1) i.Alpha(0, 0) \" \" i.SetAlpha(0, 0, 0) "
                            "i.Alpha(0, 0) \" \" i.hasAlpha")
                          .c_str(),
                      "0 1 1 0", ""},
                     {(n8 + "i.hasAlpha = 1 i.hasAlpha = 0 i.hasAlpha").c_str(), "0", ""},
                     // Kinds.
                     {"i = Scene.NewImage(0, 4, 3) i.format \" \" i.is16Bit \" \" i.isFloat \" \" i.isMonochrome",
                      "0 0 0 0", ""},
                     {"i = Scene.NewImage(1, 4, 3) i.format \" \" i.is16Bit \" \" i.isFloat", "1 1 0", ""},
                     {"i = Scene.NewImage(2, 4, 3) i.format \" \" i.is16Bit \" \" i.isFloat", "2 0 1", ""},
                     {"i = Scene.NewImage(3, 4, 3) i.format \" \" i.is16Bit \" \" i.isFloat \" \" i.width \" \" "
                      "i.height \" \" i.readOnly",
                      "3 0 2 4 3 0", ""},
                     {"i = Scene.NewImage(3, 4, 3) i.scaling = 2 i.scaling \" \" i.SetRed(0, 0, 1) i.Red(0, 0)",
                      "2 1", ""},
                     {"i = Scene.NewImage(0, 4, 3) i.scaling = 2 i.scaling", "1", ""},  // fixed for 8-bit
                     {"i = Scene.NewImage(0, 4, 3) isNull(i.noSuchAttribute)", "1", ""},
                     {"i = Scene.NewImage(0, 4, 3) i.width = 5", "", "Can't assign to this object"},
                     {"i = Scene.NewImage(0, 4, 3) i.hasAlpha = \"1\"", "", "Can't assign to this object"},
                     // Copies share the buffer.
                     {(n8 + "other = i other.SetColor(0, 0, 255) i.Color(0, 0)").c_str(), "16711680", ""},
                     // Argument counts.
                     {(n8 + "i.Color(1)").c_str(), "", "Call, but not a function, or no member functions"},
                     {(n8 + "i.Fill(0, 0, 1, 1)").c_str(), "", "Call, but not a function, or no member functions"},
                     {(n8 + "i.SetColor(0, 0, null)").c_str(), "",
                      "Call, but not a function, or no member functions"},
                     // Metadata.
                     {(n8 + "i.MetaCount() \" \" i.SetMetaValue(\"b\", 2) i.SetMetaValue(\"a\", \"x\") "
                            "i.MetaCount() \" \" i.MetaValue(\"b\") \" \" i.MetaPresent(\"a\") \" \" "
                            "i.MetaPresent(\"c\") \" \" i.MetaNameByIndex(1) i.MetaValueByIndex(1) \" [\" "
                            "i.MetaNameByIndex(0) \"][\" i.MetaNameByIndex(3) \"][\" i.MetaValueByIndex(3) \"]\"")
                          .c_str(),
                      "0 2 2 1 0 ax [][][]", ""},
                     {(n8 + "i.SetMetaValue(\"k\") \"[\" i.MetaValue(\"k\") \"] \" i.MetaPresent(\"k\")").c_str(),
                      "[] 1", ""},
                     // Sizes that cannot be made.
                     {"i = Scene.NewImage(0, 40000, 2)", "", "NewImage: image size out of range"},
                     {"i = Scene.NewImage(3, 32768, 0)", "", "NewImage: image size out of range"},
                     {"i = Scene.NewImage(3, 1e300, 1e300)", "", "NewImage: image size out of range"},
                     {"i = Scene.NewImage(0, 4, 3) i.InvertUVMap(40000, 4)", "", "InvertUVMap: image size out of range"},
                 });
}

// Builds the image object directly instead of through a script, because the read-only mark is
// given to the constructor. Both the object's answers and the underlying buffer are checked.
TEST_F(ScriptImages, ReadOnlyFramesRefuseChangesButTakeMetadata) {
  KdvInterp in(&doc, false);
  ImgBuffer* frame = NewImgBufferByDepth(4, 3, IMG_DEPTH_8, IMG_DEPTH_8);
  // One row of four pixels at three bytes each. Writing it to all three rows gives the pixels a
  // known value, which the later read of colour 0 depends on.
  const uint8_t black[12] = {};
  for (int y = 0; y < 3; ++y) frame->PutRow8(0, y, 4, black);
  ZvxImageThing img(&in, 1, frame, true);
  // Calls a method by name with plain numbers. `args` takes bare pointers while `held` keeps a
  // holder for each number until the lambda returns, so the pointers stay usable during the call.
  // A null result becomes -1, which keeps "no result" apart from a real 0.
  auto call = [&](const char* name, std::vector<double> nums) {
    Tab<KdvRef*> args;
    std::vector<KdvHold> held;
    for (double v : nums) {
      held.emplace_back(NewDoubleThing(&in, v, 1));
      args.Append(held.back().Get());
    }
    // Cleared on every call, so the loop below can demand exactly one message per setter.
    host.errors.clear();
    KdvHold r(img.Call(name, args, 3));
    return r.Get() ? r.Get()->ToDouble() : -1.0;
  };
  // The pixel-changing calls, with Fill in both its forms: one packed colour number, or three
  // channel values. The coordinates all lie inside the 4 x 3 image, so a refusal can't be mistaken
  // for an off-edge error.
  const struct {
    const char* name;
    std::vector<double> args;
  } setters[] = {{"SetColor", {0, 0, 255}}, {"SetRGB", {0, 0, 1, 1, 1}}, {"SetRed", {0, 0, 1}},
                 {"SetGreen", {0, 0, 1}},   {"SetBlue", {0, 0, 1}},       {"SetAlpha", {0, 0, 1}},
                 {"Fill", {0, 0, 3, 2, 255}}, {"Fill", {0, 0, 3, 2, 1, 1, 1}}};
  for (const auto& s : setters) {
    call(s.name, s.args);
    // The count is asserted before the first message is read; with an empty list the index below
    // would be out of bounds.
    ASSERT_EQ(host.errors.size(), 1u) << s.name;
    EXPECT_EQ(host.errors[0], "Attempt to change a read-only image") << s.name;
  }
  // A result of 0 says two things: the pixel is still black after the attempted writes, and the
  // read itself was allowed, since a call without a result would give -1.
  EXPECT_EQ(call("Color", {0, 0}), 0);  // nothing was written
  EXPECT_TRUE(host.errors.empty());
  KdvHold two(NewDoubleThing(&in, 2, 1));
  // Cleared once for both attribute writes, so two messages are expected afterwards, one from
  // each.
  host.errors.clear();
  EXPECT_EQ(img.SetAttr("scaling", two.Get(), nullptr), 0);
  EXPECT_EQ(img.SetAttr("hasAlpha", two.Get(), nullptr), 0);
  ASSERT_EQ(host.errors.size(), 2u);
  EXPECT_EQ(host.errors[1], "Attempt to change a read-only image");
  // Looks at the buffer itself: the refused `hasAlpha` write must not have switched its mask state
  // to 1.
  EXPECT_EQ(frame->MaskState() == 1, false);
  // Metadata is not guarded.
  Tab<KdvRef*> meta;
  KdvHold key(NewStringThing(&in, "Note", 1)), value(NewStringThing(&in, "kept", 1));
  meta.Append(key.Get());
  meta.Append(value.Get());
  // The temporary holder takes the call's result and gives it up at the end of the statement.
  KdvHold(img.Call("SetMetaValue", meta, 3));
  // Read from the buffer, not from the script object, which shows that the note was stored with
  // the frame itself.
  EXPECT_STREQ(frame->MetaValue("Note"), "kept");
  KdvHold ro(img.GetAttr("readOnly", 1));
  EXPECT_EQ(ro.Get()->ToDouble(), 1);
  // A copy keeps the mark.
  KdvHold copy(img.Clone());
  // Copies share pixels, so a copy that lost the mark would let a script change the frame through
  // a second variable.
  EXPECT_TRUE(static_cast<ZvxImageThing*>(copy.Get())->ReadOnly());
}

// Each depth filled by a script and written by it; ImageMagick, OpenCV and
// oiiotool read back the pixels the script set.
TEST_F(ScriptImages, WrittenFilesReadBackByPeersWithEqualPixels) {
  const std::string dir = tmp.Path();
  // Four quadrants of a 6 x 4 image: float colours chosen to be exact in
  // half precision and at 8 and 16 bits (k / 255 for the 8-bit file).
  const char* fills =
      "i.Fill(0, 0, 2, 1, %s, %s, %s) i.Fill(3, 0, 5, 1, %s, %s, %s) i.Fill(0, 2, 2, 3, %s, %s, %s) "
      "i.Fill(3, 2, 5, 3, %s, %s, %s) ";
  // In quadrant order: top left red, top right green, bottom left blue, bottom right a mixed
  // colour. The mixed values also fall on whole 16-bit steps: 0.2, 0.4 and 0.6 of 65535 are 13107,
  // 26214 and 39321. Three different channels there expose a swapped channel order.
  const double q[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2, 0.4, 0.6}};  // 51, 102, 153 at 8 bits
  // Builds the script that makes, fills and writes one image. `i.Write` comes last, so its result
  // is the script's whole output. The format has twelve slots, matching the four colours of three
  // channels flattened into `v`; a change to `fills` or `q` has to keep these counts equal.
  auto script = [&](int code, const std::string& file) {
    char body[1024];
    std::vector<std::string> v;
    for (auto& c : q)
      for (double x : c) v.push_back(std::to_string(x));
    std::snprintf(body, sizeof body, fills, v[0].c_str(), v[1].c_str(), v[2].c_str(), v[3].c_str(), v[4].c_str(),
                  v[5].c_str(), v[6].c_str(), v[7].c_str(), v[8].c_str(), v[9].c_str(), v[10].c_str(),
                  v[11].c_str());
    return "i = Scene.NewImage(" + std::to_string(code) + ", 6, 4) " + body + "i.Write(\"" + file + "\")";
  };
  // Maps a pixel to its row in `q`, following the same borders as the fills: x = 3 starts the
  // right half and y = 2 the lower half. Pixel (4, 3) gives 2 + 1 = 3, the mixed colour, and pixel
  // (2, 1) gives 0, red.
  auto quadrant = [](int x, int y) { return (y >= 2 ? 2 : 0) + (x >= 3 ? 1 : 0); };
  struct Case {
    int code;
    const char* file;
    // Also selects the readers below: a positive value goes to ImageMagick and OpenCV, and 0 goes
    // to oiiotool.
    double full;  // integer full scale, 0 for float files
  } cases[] = {{0, "a8.png", 255}, {1, "a16.png", 65535}, {1, "a16.tif", 65535}, {2, "ah.exr", 0}, {3, "af.exr", 0}};
  for (const Case& c : cases) {
    const std::string path = dir + "/" + c.file;
    ASSERT_EQ(Run(script(c.code, path)), "1") << c.file << (host.errors.empty() ? "" : host.errors[0]);
    ASSERT_TRUE(std::filesystem::exists(path));
    // The folder is shared by all cases, so each pass looks again at the files of the earlier ones
    // as well.
    for (auto& e : std::filesystem::directory_iterator(dir))  // no temporary left
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    if (c.full > 0) {
      // A machine without the tool skips this comparison and the test can still pass.
      if (HaveTool("convert")) {
        // ImageMagick's text dump: "x,y: (r,g,b)" at the file's depth.
        const std::string txt = ShellOutput("convert '" + path + "' -depth " + (c.full > 255 ? "16" : "8") + " txt:-");
        std::istringstream lines(txt);
        std::string line;
        int seen = 0;
        while (std::getline(lines, line)) {
          int x, y;
          double r, g, b;
          // Lines that don't yield all five numbers, such as the dump's header, are skipped. A
          // pixel line like "4,3: (51,102,153)" fills them all.
          if (std::sscanf(line.c_str(), "%d,%d: (%lf,%lf,%lf", &x, &y, &r, &g, &b) != 5) continue;
          const double* w = q[quadrant(x, y)];
          // Rounding to a whole level removes the tiny floating-point error of products such as
          // 0.2 * 255, so an exact comparison is possible.
          EXPECT_EQ(r, std::nearbyint(w[0] * c.full)) << c.file << " " << x << "," << y;
          EXPECT_EQ(g, std::nearbyint(w[1] * c.full)) << c.file << " " << x << "," << y;
          EXPECT_EQ(b, std::nearbyint(w[2] * c.full)) << c.file << " " << x << "," << y;
          ++seen;
        }
        // All 6 x 4 pixels must have been parsed. Without this count a dump in an unexpected
        // format would skip each line and pass.
        EXPECT_EQ(seen, 24) << c.file << ": " << txt;
        const std::string id = ShellOutput("identify -format '%w %h %z' '" + path + "'");
        EXPECT_EQ(id, std::string("6 4 ") + (c.full > 255 ? "16" : "8")) << c.file;
      }
#if ZV_HAVE_OPENCV
      // The unchanged mode keeps the file's own depth and channels; the default mode would convert
      // to 8-bit colour and make the depth check below meaningless.
      cv::Mat m = cv::imread(path, cv::IMREAD_UNCHANGED);
      ASSERT_FALSE(m.empty()) << c.file;
      // Asserted, not just expected, because the typed pixel access below requires three channels.
      ASSERT_EQ(m.channels(), 3) << c.file;
      EXPECT_EQ(m.depth(), c.full > 255 ? CV_16U : CV_8U) << c.file;
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
          const double* w = q[quadrant(x, y)];
          for (int k = 0; k < 3; ++k) {  // OpenCV rows are blue, green, red
            // For k = 0, red, this reads element 2. The element type has to follow the file's
            // depth, as `at` doesn't convert.
            const double got = c.full > 255 ? m.at<cv::Vec3w>(y, x)[2 - k] : m.at<cv::Vec3b>(y, x)[2 - k];
            EXPECT_EQ(got, std::nearbyint(w[k] * c.full)) << c.file << " " << x << "," << y << " " << k;
          }
        }
#endif
    } else if (HaveTool("oiiotool")) {
      const std::string info = ShellOutput("oiiotool --info '" + path + "'");
      EXPECT_NE(info.find(c.code == 2 ? "half" : "float"), std::string::npos) << c.file << ": " << info;
      // "Pixel (x, y): r g b" per pixel.
      const std::string dump = ShellOutput("oiiotool --dumpdata '" + path + "'");
      std::istringstream lines(dump);
      std::string line;
      int seen = 0;
      while (std::getline(lines, line)) {
        int x, y;
        float r, g, b;
        // The leading blank in the format accepts any amount of white space, including none. Other
        // lines of the dump fail to give five values and are skipped.
        if (std::sscanf(line.c_str(), " Pixel (%d, %d): %f %f %f", &x, &y, &r, &g, &b) != 5) continue;
        const double* w = q[quadrant(x, y)];
        // Half values between 0.5 and 1 lie 1/2048 apart, so rounding 0.6 costs at most about
        // 0.00025, well inside 1e-3. Full floats are far closer and get the tighter bound.
        const double tol = c.code == 2 ? 1e-3 : 1e-6;  // 0.2 and 0.6 are not exact halves
        EXPECT_NEAR(r, w[0], tol) << c.file << " " << x << "," << y;
        EXPECT_NEAR(g, w[1], tol) << c.file << " " << x << "," << y;
        EXPECT_NEAR(b, w[2], tol) << c.file << " " << x << "," << y;
        ++seen;
      }
      EXPECT_EQ(seen, 24) << c.file << ": " << dump;
    }
  }
  // ReadImage of what was written gives the same pixels back.
  EXPECT_EQ(Run("i = Scene.ReadImage(\"" + dir + "/a16.png\") i.is16Bit \" \" i.Color(4, 3)"),
            "1 " + std::to_string(153 | 102 << 8 | 51 << 16));  // 16 to 8 bits: the high byte
  // A file that cannot be written: 0, and what was there stays whole.
  ASSERT_EQ(Run(script(0, dir + "/a8.png")), "1");
  // Taken after the good write just above, so the failing writes are compared with the file in its
  // final state.
  const auto size = std::filesystem::file_size(dir + "/a8.png");
  EXPECT_EQ(Run(script(0, dir + "/no/such/folder/x.png")), "0");
  EXPECT_EQ(Run(script(0, dir + "/noextension")), "0");
  // Neither failed write, one into a folder that doesn't exist and one to a name without an
  // extension, may disturb the neighbouring file.
  EXPECT_EQ(std::filesystem::file_size(dir + "/a8.png"), size);
}

#if ZV_HAVE_OPENCV
// A generated map applied by a script against cv::remap of the same map
// (pixel centres: the map's u, 1 - v times the size, less half a pixel).
TEST_F(ScriptImages, ApplyUVMapEqualsRemapWithinOneLevel) {
  // Source and map differ in size on purpose: the result must take its 32 x 24 from the map, not
  // its size from the source.
  const int sw = 40, sh = 30, w = 32, h = 24;
  cv::Mat src(sh, sw, CV_8UC3);
  // The ramps stay below 256, so no byte wraps round to a sharp edge: the first channel ends at 39
  // * 6 = 234, the second at 29 * 8 = 232, and the third stays under 60 + 136 + 30 = 226.
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      // Smooth ramps: remap's 1/32-pixel weights then stay within half a level.
      src.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t(x * 6), uint8_t(y * 8),
                                          uint8_t(60 + 2 * (x + y) + 30 * std::sin(x * 0.2)));
  const std::string dir = tmp.Path(), srcPath = dir + "/src.png", mapPath = dir + "/map.exr";
  ASSERT_TRUE(cv::imwrite(srcPath, src));
  // `cv::remap` wants absolute source pixel positions in two separate planes, while the script's
  // map holds fractions of the image size in one three-channel image.
  cv::Mat mapx(h, w, CV_32F), mapy(h, w, CV_32F);
  ImgBuffer* map = NewImgBufferByDepth(w, h, IMG_DEPTH_FLOAT, IMG_DEPTH_FLOAT);
  std::vector<float> row(3 * w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A swirl that stays inside the source.
      const double u = 0.15 + 0.7 * (x + 0.5) / w + 0.05 * std::sin(y * 0.4);
      // With the sway included, u stays between 0.10 and 0.90 and v between 0.06 and 0.94, so the
      // treatment of pixels beyond the edge can't influence the comparison.
      const double v = 0.1 + 0.8 * (y + 0.5) / h + 0.04 * std::cos(x * 0.3);
      row[3 * x] = float(u);
      row[3 * x + 1] = float(1 - v);
      row[3 * x + 2] = 0;
      // Worked out from the stored float and not from `u`, so both sides start from the same
      // rounded number. A stored 0.5 gives 0.5 * 40 - 0.5 = 19.5, halfway between source pixels 19
      // and 20.
      mapx.at<float>(y, x) = float(double(row[3 * x]) * sw - 0.5);
      mapy.at<float>(y, x) = float((1.0 - double(row[3 * x + 1])) * sh - 0.5);
    }
    map->PutRowFloat(0, y, w, row.data());
  }
  // The script reads the map from disk, so it must be saved before the run; the buffer is released
  // straight afterwards because nothing below uses it.
  ASSERT_TRUE(SaveImageFile(mapPath.c_str(), map, "none", 1.0));
  map->Release();
  const std::string out = dir + "/out.png";
  // Expected in order: the map's width and height, 2 for full float, 0 for writable, and 1 for a
  // successful write.
  ASSERT_EQ(Run("src = Scene.ReadImage(\"" + srcPath + "\") uv = Scene.ReadImage(\"" + mapPath +
                "\") r = src.ApplyUVMap(uv) r.width \" \" r.height \" \" r.isFloat \" \" r.readOnly \" \" r.Write(\"" +
                out + "\")"),
            "32 24 2 0 1")
      << (host.errors.empty() ? "" : host.errors[0]);
  cv::Mat want;
  cv::remap(src, want, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  // The result is float; a PNG of it holds 16 bits, compared in 8-bit levels.
  cv::Mat got = cv::imread(out, cv::IMREAD_UNCHANGED);
  // Fixes depth and channel count before the typed access in the loop below.
  ASSERT_EQ(got.type(), CV_16UC3);
  double worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::fabs(got.at<cv::Vec3w>(y, x)[k] * (255.0 / 65535.0) - want.at<cv::Vec3b>(y, x)[k]));
  // The limit has two parts: `cv::remap` rounds to whole 8-bit levels, up to half a level, and its
  // coarse weights add up to another half. Both images come through OpenCV in the same channel
  // order, so k needs no swap here.
  EXPECT_LE(worst, 1);
  std::printf("ApplyUVMap: worst difference %.3f levels against cv::remap\n", worst);
  // The map argument must be an image.
  Run("src = Scene.ReadImage(\"" + srcPath + "\") src.ApplyUVMap(3)");
  // An argument of the wrong type is reported with the same message as a wrong number of
  // arguments.
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "Call, but not a function, or no member functions");
}
#endif

// Results computed from an image must be new and open to change, whatever produced them.
TEST_F(ScriptImages, DenoiseAndCornerResponseMakeWritableImages) {
  // The second case paints two white squares that touch diagonally at (32, 32), a checkerboard
  // crossing. The response there must be lower than at (10, 50), which lies inside a flat black
  // square. A first argument of 0 gives null and no error.
  RunScriptCases(doc, host,
                 {
                     {"i = Scene.NewImage(3, 32, 24) i.Fill(0, 0, 15, 23, 1, 1, 1) d = i.Denoise(0.05) d.width \" \" "
                      "d.height \" \" d.readOnly \" \" d.isFloat",
                      "32 24 0 2", ""},
                     {"i = Scene.NewImage(0, 64, 64) i.Fill(0, 0, 31, 31, 16777215) i.Fill(32, 32, 63, 63, 16777215) "
                      "c = i.CheckeredCorners(3, 1) c.width \" \" c.height \" \" c.isMonochrome \" \" "
                      "(c.Red(32, 32) < c.Red(10, 50))",
                      "64 64 1 1", ""},
                     {"i = Scene.NewImage(0, 8, 8) isNull(i.CheckeredCorners(0, 1))", "1", ""},
                 });
}

}  // namespace
