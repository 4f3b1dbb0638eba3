// Stills by extension and first bytes, numbered names, and image-sequence lists.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "imageio/ifl.h"
#include "imaging/imgbuf.h"
#include "imageio/stills.h"
#include "imageio/testkit.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

Str S(const std::string& s) { return Str::FromCStr(s.c_str()); }

// The number counted up is the one right before the last dot, or at the end if there is no dot.
// Leading zeros keep its width, 0009 to 0010, and it grows when a carry needs another digit, 999
// to 1000. Where there are no digits a 1 is put in their place.
TEST(IoStills, IncrementFileNumber) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"img0009.jpg", "img0010.jpg"}, {"img999.jpg", "img1000.jpg"}, {"img.jpg", "img1.jpg"},
      {"shot_12", "shot_13"},         {"x99", "x100"},               {"x9.tif", "x10.tif"},
      {"9", "10"},                    {"a0008.jpg", "a0009.jpg"},    {"f.0099.exr", "f.0100.exr"},
      {"/d1.x/shot", "/d2.x/shot"},  // the last dot of the whole text, here in the folder
      {"noext", "noext1"},
  };
  for (const Case& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    EXPECT_TRUE(IncrementFileNumber(buf, sizeof buf));
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // A carry that would not fit leaves the name as it was.
  char tight[8] = "img99";
  // The size includes the closing zero. "img100" needs 6 + 1 = 7 bytes, so 6 is refused and 7 is
  // just enough.
  EXPECT_FALSE(IncrementFileNumber(tight, 6));
  EXPECT_STREQ(tight, "img99");
  EXPECT_TRUE(IncrementFileNumber(tight, 7));
  EXPECT_STREQ(tight, "img100");
}

// Does the same step on a Str, which can grow, so there is no size to run out of. A long run of
// leading zeros keeps its width too.
TEST(IoStills, MakeSequencePattern) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"img0099.png", "img0100.png"}, {"img9999.png", "img10000.png"}, {"img.png", "img1.png"},
      {"img", "img1"},                {"a1", "a2"},                    {"s.0007.dpx", "s.0008.dpx"},
      {"img00000000000000000009.png", "img00000000000000000010.png"},
  };
  for (const Case& c : cases) {
    Str s = Str::FromCStr(c.in);
    MakeSequencePattern(s);
    EXPECT_STREQ(s.Text(), c.out) << c.in;
  }
}

// A known extension decides without a look at the content, so the empty a.JPEG is a ".jpg". An
// unknown one such as ".0001" leaves it to the bytes. The answer is one fixed spelling per format,
// whatever the name used.
TEST(IoStills, GuessByNameAndFirstBytes) {
  TempDir d;
  struct Case {
    std::string name;
    // Cases containing a zero byte give their length, because a plain literal would end at the
    // first zero: "II*" would lose its fourth byte.
    std::string bytes;
    // An empty text means that the file is not identified.
    const char* ext;
  } cases[] = {
      {"a.JPEG", "", ".jpg"},
      {"a.tiff", "", ".tif"},
      {"a.rgb", "", ".sgi"},
      {"a.0001", std::string("\x01\xDA\x01\x01", 4), ".sgi"},
      {"b", "BM....", ".bmp"},
      {"c", std::string("\x80\x2A\x5F\xD7", 4), ".cin"},
      {"d", "SDPX", ".dpx"},
      {"e", "XPDS", ".dpx"},
      {"f", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11), ".jpg"},
      {"g", std::string("II*\x00", 4), ".tif"},
      {"h", std::string("MM\x00*", 4), ".tif"},
      {"i", "\x89PNG\r\n", ".png"},
      {"j", std::string("\x76\x2F\x31\x01", 4), ".exr"},
      {"k", "8BPS", ".psd"},
      {"l", std::string(20, 'x') + "TRUEVISION-XFILE." + std::string(1, '\0'), ".tga"},
      {"m", std::string("\xFF\xD8\xFF\xE1\x00\x10" "Exif", 10), ".jpg"},  // any marker after the start of image
      {"p", std::string("\xFF\xD8\xFF", 3), ".jpg"},
      {"q", std::string("\xFF\xD8\x00\xE0", 4), ""},  // no marker
      {"n", "hello world", ""},
      {"o", "", ""},
  };
  for (const Case& c : cases) {
    WriteText(d.File(c.name.c_str()), c.bytes);
    Str err;
    Str got = GuessImageExtension(d.File(c.name.c_str()).c_str(), &err);
    EXPECT_STREQ(got.Text(), c.ext) << c.name;
    // Compares the 22 characters of the fixed part, since the file's own bytes follow it.
    if (*c.ext == 0) {
      EXPECT_EQ(std::strncmp(err.Text(), "Unidentified file type", 22), 0) << c.name;
    }
  }
  Str err;
  EXPECT_STREQ(GuessImageExtension(d.File("n").c_str(), &err).Text(), "");
  // The message lists the first eight bytes in hex, here "hello wo" of the eleven in the file.
  EXPECT_STREQ(err.Text(), "Unidentified file type 68 65 6c 6c 6f 20 77 6f");
  // ReadImageFile answers none for them, with the reason, and shows nothing.
  ScriptedUi ui;
  // err still holds the text from above, and without clearing it the length check would pass by
  // itself.
  err.Clear();
  EXPECT_EQ(ReadImageFile(d.File("n").c_str(), nullptr, &err), nullptr);
  EXPECT_GT(err.Len(), 0);
  // This file does not exist, and the call passes no error text to fill.
  EXPECT_EQ(ReadImageFile(d.File("a.xyz").c_str(), nullptr), nullptr);
  EXPECT_TRUE(ui.boxes.empty());
  // By first bytes, a BMP without an extension reads.
  WriteBytes(d.File("pic"), MakeBmp(3, 2));
  ImgBuffer* img = ReadImageFile(d.File("pic").c_str(), nullptr);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Wid(), 3);
  // ReadImageFile hands its image to the caller, who has to release it.
  img->Release();
}

// The last mode line wins, so RESIZE followed by PAD gives 1, and text after the mode word is
// ignored. Other comment lines are dropped. An empty line between names counts as a name, which
// keeps later frames at their numbers, and a trailing space belongs to the name.
TEST(IoIfl, ListRoundTrips) {
  TempDir d;
  struct Case {
    const char* text;
    int mode;
    std::vector<std::string> names;
    // The writer puts out one mode line, or none for mode 0, and ends each line with CR LF
    // whatever the input used.
    const char* written;
  } cases[] = {
      {"a.jpg\r\nb c.jpg \r\n", 0, {"a.jpg", "b c.jpg "}, "a.jpg\r\nb c.jpg \r\n"},
      {"; PAD\na.jpg\n", 1, {"a.jpg"}, "; PAD\r\na.jpg\r\n"},
      {"; PADDBL x\na.jpg\n", 2, {"a.jpg"}, "; PADDBL\r\na.jpg\r\n"},
      {"; RESIZE\n; PAD\n; comment\na.jpg\n\nb.jpg", 1, {"a.jpg", "", "b.jpg"}, "; PAD\r\na.jpg\r\n\r\nb.jpg\r\n"},
      {"; PAD\n; RESIZE\n", 3, {}, "; RESIZE\r\n"},
      {"", 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(d.File("l.ifl"), c.text);
    IFLReader r;
    ASSERT_EQ(ReadIflList(&r, d.File("l.ifl").c_str()), 1);
    EXPECT_EQ(r.PadMode(), c.mode);
    ASSERT_EQ(r.NameCount(), static_cast<int>(c.names.size()));
    for (int i = 0; i < r.NameCount(); ++i) EXPECT_EQ(r.Name(i), c.names[i]);
    EXPECT_STREQ(r.ListPath().Text(), d.File("l.ifl").c_str());
    ASSERT_EQ(WriteIflList(&r, d.File("w.ifl").c_str()), 1);
    EXPECT_EQ(ReadText(d.File("w.ifl")), c.written);
    // Reading the written list again must give the same mode and names, even where the text itself
    // changed.
    IFLReader back;
    ASSERT_EQ(ReadIflList(&back, d.File("w.ifl").c_str()), 1);
    EXPECT_EQ(back.PadMode(), c.mode);
    ASSERT_EQ(back.NameCount(), r.NameCount());
    for (int i = 0; i < r.NameCount(); ++i) EXPECT_STREQ(back.Name(i), r.Name(i));
  }
  // Names append after those already there.
  WriteText(d.File("l.ifl"), "x\ny\n");
  IFLReader r;
  ReadIflList(&r, d.File("l.ifl").c_str());
  ReadIflList(&r, d.File("l.ifl").c_str());
  // Two names read twice make four: ReadIflList does not empty the reader first, so a caller
  // wanting a fresh list needs a fresh reader.
  EXPECT_EQ(r.NameCount(), 4);
  EXPECT_EQ(ReadIflList(&r, d.File("nothing.ifl").c_str()), 0);
}

TEST(IoIfl, OverlongLinesAndNamesAreErrors) {
  TempDir d;
  // The longest line allowed. The CR LF after it does not count towards the limit.
  std::string longest(kIflMaxLine, 'n');
  WriteText(d.File("ok.ifl"), longest + "\r\nb\n");
  IFLReader ok;
  EXPECT_EQ(ReadIflList(&ok, d.File("ok.ifl").c_str()), 1);
  EXPECT_EQ(ok.NameCount(), 2);
  // One character too many on a first line, an overlong last line without a line end, and one of
  // 5000 characters. In the last two a good name comes first, yet the reader must end up empty.
  for (const std::string& text : {longest + "x\na\n", "a\n" + longest + "xyz", "a\n" + std::string(5000, 'q') + "\n"}) {
    WriteText(d.File("bad.ifl"), text);
    IFLReader r;
    EXPECT_EQ(ReadIflList(&r, d.File("bad.ifl").c_str()), 0);
    EXPECT_EQ(r.NameCount(), 0);  // nothing split off into extra names
  }
  // Names a list cannot hold are not written; the old file stays whole.
  WriteText(d.File("keep.ifl"), "old\r\n");
  // Each of these would read back as something else: too long a line, two names instead of one, or
  // a comment.
  for (const std::string& name : {longest + "x", std::string("two\nlines"), std::string(";comment")}) {
    IFLReader r;
    r.AppendName(name.c_str());
    EXPECT_EQ(WriteIflList(&r, d.File("keep.ifl").c_str()), 0);
    EXPECT_EQ(ReadText(d.File("keep.ifl")), "old\r\n");
  }
  IFLReader r;
  r.AppendName("x");
  // Writing into a folder that does not exist fails and does not create it.
  EXPECT_EQ(WriteIflList(&r, d.File("no/such/folder.ifl").c_str()), 0);
  // The exact list of files also shows that the failed writes left no temporary file behind.
  EXPECT_EQ(d.Names(), (std::vector<std::string>{"bad.ifl", "keep.ifl", "ok.ifl"}));
}

TEST(IoIfl, OpenNumberedSequence) {
  TempDir d;
  // Four files, a0008 to a0011, so the sequence crosses from one digit to two. The number is also
  // the image's seed, which tells the frames apart later.
  for (int i = 8; i <= 11; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "a%04d.bmp", i);
    WriteBytes(d.File(n), MakeBmp(6, 4, 24, i));
  }
  // Open may replace the text it is given with the path of the list, so each call needs a Str
  // variable of its own.
  Str name = S(d.File("a0008.bmp"));
  IFLReader r;
  ASSERT_EQ(r.Open(name), 1);
  // The sequence runs from the named file up to the last number that exists: 8, 9, 10 and 11.
  EXPECT_EQ(r.FrameCount(), 4);
  EXPECT_EQ(r.FirstFileNumber(), 8);
  EXPECT_EQ(r.Width(), 6);
  EXPECT_EQ(r.Height(), 4);
  EXPECT_DOUBLE_EQ(r.Aspect(), 1.5);
  EXPECT_DOUBLE_EQ(r.FrameRate(), 0.0);
  EXPECT_EQ(r.PendingPrompt(), 0);
  // Open has written a list beside the images, named after the first one, and the shot now refers
  // to it.
  EXPECT_STREQ(name.Text(), d.File("a0008.ifl").c_str());
  std::string want;
  // The extra "0" keeps four digits: "a00" + "0" + "8" for 8, "a00" + "10" for 10.
  for (int i = 8; i <= 11; ++i) want += d.File(("a00" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bmp").c_str()) + "\r\n";
  EXPECT_EQ(ReadText(d.File("a0008.ifl")), want);
  char* f2 = r.FrameFileName(2);
  EXPECT_STREQ(f2, d.File("a0010.bmp").c_str());
  // The name comes back as malloc memory which the caller frees.
  std::free(f2);
  // Frames count from 0, so with four files the last valid one is 3.
  EXPECT_EQ(r.FrameFileName(4), nullptr);
  EXPECT_EQ(r.FrameFileName(-1), nullptr);
  // Frame 3 is file a0011: its blue channel carries the seed 11.
  ImgBuffer* img = r.ReadFrame(3, nullptr);
  ASSERT_NE(img, nullptr);
  uint8_t px[3];
  img->GetRow8(0, 0, 1, px);
  EXPECT_EQ(px[0], 11);
  img->Release();
  // Past the end and negative: empty images of the shot's size.
  for (int f : {-1, 4, 100}) {
    ImgBuffer* e = r.ReadFrame(f, nullptr);
    ASSERT_NE(e, nullptr);
    // The type is checked because an ordinary black image of the same size would also pass the
    // width test.
    EXPECT_NE(dynamic_cast<EmptyImgBuffer*>(e), nullptr);
    EXPECT_EQ(e->Wid(), 6);
    e->Release();
  }

  // Opening the same image again finds its own list and keeps it.
  Str again = S(d.File("a0008.bmp"));
  IFLReader r2;
  ASSERT_EQ(r2.Open(again), 1);
  EXPECT_STREQ(again.Text(), d.File("a0008.ifl").c_str());
  EXPECT_EQ(r2.PendingPrompt(), 0);

  // A different list of that name is the user's: left alone, the shot keeps the
  // image name and Prepare will ask for another place.
  WriteText(d.File("a0008.ifl"), "mine\r\n");
  Str third = S(d.File("a0008.bmp"));
  IFLReader r3;
  ASSERT_EQ(r3.Open(third), 1);
  EXPECT_EQ(ReadText(d.File("a0008.ifl")), "mine\r\n");
  EXPECT_STREQ(third.Text(), d.File("a0008.bmp").c_str());
  EXPECT_EQ(r3.PendingPrompt(), 2);
  // The names found on disk stay in memory, so there are four frames although the list in the
  // folder has one line.
  EXPECT_EQ(r3.FrameCount(), 4);

  // A single still serves every frame.
  WriteBytes(d.File("still.bmp"), MakeBmp(5, 3, 24, 77));
  Str still = S(d.File("still.bmp"));
  IFLReader s;
  ASSERT_EQ(s.Open(still), 1);
  EXPECT_EQ(s.FrameCount(), 1);
  // Unlike a sequence, a single image has no end: frame 5000 gives the same pixels as frame 0.
  for (int f : {0, 1, 5000}) {
    ImgBuffer* i2 = s.ReadFrame(f, nullptr);
    ASSERT_NE(i2, nullptr);
    i2->GetRow8(0, 0, 1, px);
    EXPECT_EQ(px[0], 77);
    i2->Release();
  }
  Str none = S(d.File("b0001.bmp"));
  IFLReader n;
  // With neither the image nor a name to go by, Open reports 0.
  EXPECT_EQ(n.Open(none), 0);
  Str empty;
  EXPECT_EQ(n.Open(empty), 0);
}

TEST(IoIfl, PaddingAndSizes) {
  TempDir d;
  WriteBytes(d.File("big.bmp"), MakeBmp(8, 6, 24, 1));
  WriteBytes(d.File("small.bmp"), MakeBmp(4, 2, 24, 2));
  const std::string big = d.File("big.bmp"), small = d.File("small.bmp");

  // "; PAD": measured; the largest size; smaller frames centred on black.
  WriteText(d.File("pad.ifl"), "; PAD\r\n" + big + "\r\n" + small + "\r\n");
  Str name = S(d.File("pad.ifl"));
  IFLReader r;
  // With a mode line every listed file is measured. Width and height are the largest found, here 8
  // and 6 from big.bmp.
  ASSERT_EQ(r.Open(name), 1);
  EXPECT_EQ(r.Width(), 8);
  EXPECT_EQ(r.Height(), 6);
  EXPECT_EQ(r.PadMode(), IFL_PAD);
  EXPECT_DOUBLE_EQ(r.FrameRate(), 0.0);
  ImgBuffer* img = r.ReadFrame(1, nullptr);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->Wid(), 8);
  EXPECT_EQ(img->Hei(), 6);
  uint8_t row[8 * 3];
  // The 4 by 2 image is placed at ((8 - 4) / 2, (6 - 2) / 2) = (2, 2), so rows 0 and 1 hold
  // nothing of it.
  img->GetRow8(0, 0, 8, row);
  for (uint8_t v : row) EXPECT_EQ(v, 0);  // above the image: black
  img->GetRow8(0, 2, 8, row);             // small's row 0 sits at (2, 2)
  EXPECT_EQ(row[0], 0);
  // Frame column 2 is the image's column 0 and column 3 its column 1. Column 6 is the first one
  // past its four columns and must be black again.
  EXPECT_EQ(row[2 * 3 + 0], 2);      // B = x * 7 + seed at x 0
  EXPECT_EQ(row[3 * 3 + 0], 7 + 2);  // x 1
  EXPECT_EQ(row[6 * 3 + 0], 0);
  img->Release();
  ASSERT_EQ(WriteIflList(&r, d.File("out.ifl").c_str()), 1);
  EXPECT_EQ(ReadText(d.File("out.ifl")).substr(0, 7), "; PAD\r\n");

  // "; RESIZE" with one size: pad mode 0, written without a mode line.
  WriteText(d.File("rs.ifl"), "; RESIZE\r\n" + big + "\r\n" + big + "\r\n");
  Str rs = S(d.File("rs.ifl"));
  IFLReader r2;
  ASSERT_EQ(r2.Open(rs), 1);
  // Opening measures the files and drops RESIZE as there is nothing to resize. ReadIflList alone
  // would keep the mode, as the round trip test shows.
  EXPECT_EQ(r2.PadMode(), IFL_PAD_NONE);
  ASSERT_EQ(WriteIflList(&r2, d.File("rs2.ifl").c_str()), 1);
  EXPECT_EQ(ReadText(d.File("rs2.ifl")), big + "\r\n" + big + "\r\n");

  // No mode line: the first file's size; a larger frame reads as an empty image,
  // a smaller one is centred and turns padding on.
  WriteText(d.File("plain.ifl"), small + "\r\n" + big + "\r\n\r\n");
  Str pl = S(d.File("plain.ifl"));
  IFLReader r3;
  ASSERT_EQ(r3.Open(pl), 1);
  EXPECT_EQ(r3.Width(), 4);
  // The empty line at the end counts as a third frame.
  EXPECT_EQ(r3.FrameCount(), 3);
  ImgBuffer* e = r3.ReadFrame(1, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(dynamic_cast<EmptyImgBuffer*>(e), nullptr);
  EXPECT_EQ(e->Wid(), 4);
  e->Release();
  Str err;
  EXPECT_EQ(r3.ReadFrame(2, nullptr, &err), nullptr);  // the empty line: no file
  // Neither the larger frame nor the empty name has turned padding on.
  EXPECT_EQ(r3.PadMode(), IFL_PAD_NONE);

  // A list of which nothing reads fails, unless a mode line makes it measure.
  WriteText(d.File("dead.ifl"), d.File("gone1.bmp") + "\n");
  Str dead = S(d.File("dead.ifl"));
  IFLReader r4;
  // Without a mode line the size comes from the first file, and there is none to read.
  EXPECT_EQ(r4.Open(dead), 0);
  WriteText(d.File("dead2.ifl"), "; PAD\n" + d.File("gone1.bmp") + "\n");
  Str dead2 = S(d.File("dead2.ifl"));
  IFLReader r5;
  // Measuring files that cannot be read leaves the size at 0 by 0, but the list itself opens. The
  // failure shows up when a frame is read.
  EXPECT_EQ(r5.Open(dead2), 1);
  EXPECT_EQ(r5.Width(), 0);
  EXPECT_EQ(r5.ReadFrame(0, nullptr), nullptr);
}

bool gAskAnswer = false;
std::string gAskPath;
// Takes the place of the save dialog through SetIflSavePathHook, and checks the filter and title
// it is called with. The path is changed just when the answer is true, as a cancelled dialog has
// nothing to give.
bool AskPath(Str& path, const char* filter, const char* title) {
  EXPECT_STREQ(filter, "IFL File|*.ifl");
  EXPECT_STREQ(title, "Select IFL to create");
  if (gAskAnswer) path = S(gAskPath);
  return gAskAnswer;
}

TEST(IoIfl, MovedListAndPrepare) {
  TempDir d;
  ASSERT_EQ(mkdir(d.File("new").c_str(), 0755), 0);
  WriteBytes(d.File("new/f1.bmp"), MakeBmp(4, 4));
  WriteBytes(d.File("new/f2.bmp"), MakeBmp(4, 4));
  // The list names the files where they were before they moved with it.
  const std::string listText = "/nowhere/old/f1.bmp\r\n/nowhere/old/f2.bmp\r\n";
  WriteText(d.File("new/l.ifl"), listText);
  // The hook is shared by the whole program, so the previous one is kept and put back at the end.
  IflSavePathHook prev = SetIflSavePathHook(AskPath);

  // Cancel gives -1 and stops the caller. No gives 0 and leaves the file as it is, while Yes gives
  // 0 as well but saves the corrected names.
  struct Case {
    std::vector<int> answers;
    int result;
    bool rewritten;
  } cases[] = {
      {{UIA_CANCEL}, -1, false},
      {{UIA_NO}, 0, false},
      {{UIA_YES}, 0, true},
  };
  for (const Case& c : cases) {
    // Restores the old text, since the Yes case rewrites the list.
    WriteText(d.File("new/l.ifl"), listText);
    Str name = S(d.File("new/l.ifl"));
    IFLReader r;
    ASSERT_EQ(r.Open(name), 1);
    EXPECT_EQ(r.PendingPrompt(), 1);
    // The name in memory already points to the folder of the list, where the file was found. The
    // prompt is just about saving that to disk.
    EXPECT_STREQ(r.Name(1), d.File("new/f2.bmp").c_str());
    ScriptedUi ui;
    ui.answers.assign(c.answers.begin(), c.answers.end());
    Str out = name;
    EXPECT_EQ(r.Prepare(nullptr, out), c.result);
    // One question per Prepare, however many names have moved.
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, "Zentrovue Image Sequence Reader");
    EXPECT_EQ(ui.boxes[0].type, UIB_YESNOCANCEL | UII_QUESTION);
    EXPECT_EQ(ReadText(d.File("new/l.ifl")) != listText, c.rewritten);
  }

  // Pending prompt 2: OK asks for a place; the chosen file gets the list.
  WriteBytes(d.File("s0001.bmp"), MakeBmp(2, 2));
  // A list of the name Open would use already exists with other content, which leads to prompt 2.
  WriteText(d.File("s0001.ifl"), "someone else's\r\n");
  Str name = S(d.File("s0001.bmp"));
  IFLReader r;
  ASSERT_EQ(r.Open(name), 1);
  ASSERT_EQ(r.PendingPrompt(), 2);
  {
    ScriptedUi ui;
    ui.answers = {UIA_OK};
    gAskAnswer = true;
    gAskPath = d.File("chosen.ifl");
    Str out = name;
    // The result 1 goes with a changed out: the shot must now refer to the chosen list. Rewriting
    // a list in place gave 0 above.
    EXPECT_EQ(r.Prepare(nullptr, out), 1);
    EXPECT_STREQ(out.Text(), gAskPath.c_str());
    // The sequence has one image, so the new list has one line.
    EXPECT_EQ(ReadText(gAskPath), d.File("s0001.bmp") + "\r\n");
    EXPECT_EQ(ui.boxes.at(0).type, UIB_OKCANCEL | UII_QUESTION);
  }
  {
    ScriptedUi ui;
    ui.answers = {UIA_OK};
    gAskAnswer = false;  // the dialog cancelled
    Str out = name;
    // The same reader asks again, even after a list was saved. OK followed by a cancelled dialog
    // gives 0, as declining does, while Cancel in the box gives -1.
    EXPECT_EQ(r.Prepare(nullptr, out), 0);
    ui.answers = {UIA_CANCEL};
    EXPECT_EQ(r.Prepare(nullptr, out), -1);
  }
  // Through all three answers the list that was there first is unchanged.
  EXPECT_EQ(ReadText(d.File("s0001.ifl")), "someone else's\r\n");
  SetIflSavePathHook(prev);
}

}  // namespace
