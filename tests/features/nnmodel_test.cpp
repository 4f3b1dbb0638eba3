/*
 * Checks how a folder's description file becomes an NNModel, how a scan of the program folder
 * fills the shared NNModelTable, and how models are then counted, found by folder and listed for a
 * combo box. The parser tests write small files into a temporary folder and read them into a local
 * model, with warnings caught by a scripted UI. The scan tests go through the global table, so
 * each frees it before and after. The last test edits a plain model in memory and asks whether its
 * layout can be used.
 */
#include "features/nnmodel.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "features/testkit.h"
#include "support/ui_script.h"

using namespace feattest;

namespace {

// Parent folders are created first, so a case can name a nested path directly. Binary mode keeps
// line ends exactly as given, which the CRLF case relies on. A failed ASSERT returns from this
// helper only; the calling test carries on.
void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Empties the table on both sides of a test. A scan does nothing while the table is filled, so
// models left by an earlier test would otherwise hide the folders of the next one.
struct TableGuard {
  TableGuard() { FreeNNModels(); }
  ~TableGuard() { FreeNNModels(); }
};

TEST(NNConfig, ReadsTheDescriptionFile) {
  // The length is chosen to fill one read piece exactly. Text put straight after it starts a new
  // piece and is parsed as if it began a line, so a key there takes effect although it follows a
  // comment. With 1502 characters of comment, the last 479 form a second piece without the leading
  // mark, hence one warning.
  const std::string longComment = "# " + std::string(1021, 'c');  // exactly 1023 characters
  struct Case {
    const char* what;
    std::string text;
    int warnings;
    std::function<void(const NNModel&)> check;
  };
  // Warnings count lines, not distinct keys: colour, weight and colour again give 3. A value that
  // cannot be read as a number warns nothing, because its key is known.
  const Case cases[] = {
      {"every key",
       "name \"My  Model\"\ninput_name \"in:0\"\nminrng_name \"minrng\"\noutput_name \"out\"\nkernel_size 15\n"
       "decimation 2\nchannel_axis 3\ninput_channels 3\noutput_channels 1\nkind 2\ngpu_requirement 1\n"
       "parity_requirement 0\ntile_width 100\ntile_height 90\ntiles_per_batch 0\nminimum_ampl 0.5\n"
       "minimum_contrast 0.25\nblip_density 0.01\nsupv_search 0.75\nsupv_reduction 0.6\n",
       0,
       [](const NNModel& m) {
         // The two spaces inside the quotes survive, so quoted text is not split or squeezed.
         EXPECT_STREQ(m.name.Text(), "My  Model");
         EXPECT_STREQ(m.input_name.Text(), "in:0");
         EXPECT_STREQ(m.minrng_name.Text(), "minrng");
         EXPECT_STREQ(m.output_name.Text(), "out");
         EXPECT_EQ(m.kernel_size, 15);
         EXPECT_EQ(m.decimation, 2);
         EXPECT_EQ(m.channel_axis, 3);
         EXPECT_EQ(m.nInpChan, 3);
         EXPECT_EQ(m.nOutChan, 1);
         EXPECT_EQ(m.kind, 2);
         EXPECT_EQ(m.gpu_requirement, 1);
         EXPECT_EQ(m.parity_requirement, 0);
         EXPECT_EQ(m.tile_width, 100);
         EXPECT_EQ(m.tile_height, 90);
         EXPECT_EQ(m.tiles_per_batch, 0);
         EXPECT_DOUBLE_EQ(m.minimum_ampl, 0.5);
         EXPECT_DOUBLE_EQ(m.minimum_contrast, 0.25);
         EXPECT_DOUBLE_EQ(m.blip_density, 0.01);
         EXPECT_DOUBLE_EQ(m.supv_search, 0.75);
         EXPECT_DOUBLE_EQ(m.supv_reduction, 0.6);
       }},
      {"defaults stay where the file is silent", "name \"x\"\n", 0,
       [](const NNModel& m) {
         // Only name is set in this file, so these are the values a fresh NNModel starts with.
         EXPECT_EQ(m.kernel_size, 0);
         EXPECT_EQ(m.kind, -1);
         EXPECT_EQ(m.parity_requirement, -1);
         EXPECT_EQ(m.tile_width, 128);
         EXPECT_EQ(m.tiles_per_batch, 128);
         EXPECT_DOUBLE_EQ(m.minimum_ampl, 0.02);
         EXPECT_DOUBLE_EQ(m.supv_reduction, 0.8);
       }},
      {"comments and blank lines", "  # name \"no\"\n//kernel_size 5\n/x kind 9\n\n   \t\nkernel_size 7\n", 0,
       [](const NNModel& m) {
         // Leading blanks do not stop a comment from being seen, and a single slash is enough to
         // start one: "/x kind 9" leaves kind at -1 without a warning.
         EXPECT_STREQ(m.name.Text(), "");
         EXPECT_EQ(m.kernel_size, 7);
         EXPECT_EQ(m.kind, -1);
       }},
      {"quotes: unquoted, empty and unclosed", "name Unquoted\ninput_name \"\"\noutput_name \"open\n", 0,
       [](const NNModel& m) {
         // A word without quotes yields an empty string, not the word itself.
         EXPECT_STREQ(m.name.Text(), "");
         EXPECT_STREQ(m.input_name.Text(), "");
         // Without a closing quote the value runs to the end of the piece, newline included.
         EXPECT_STREQ(m.output_name.Text(), "open\n");
       }},
      {"a failed quote scan empties an earlier value", "name \"first\"\nname second\n", 0,
       [](const NNModel& m) { EXPECT_STREQ(m.name.Text(), ""); }},
      {"missing and bad numbers keep the value",
       "kernel_size 9\nkernel_size\nkernel_size abc\ntile_width 99999999999\nminimum_ampl nan\nblip_density x\n"
       "tile_height 77px\n",
       0,
       [](const NNModel& m) {
         // Neither the bare key nor "abc" resets the 9 read before them.
         EXPECT_EQ(m.kernel_size, 9);
         // 99999999999 does not fit in 32 bits, so the default stays rather than a wrapped or
         // clamped number.
         EXPECT_EQ(m.tile_width, 128);
         // Leading digits are enough; the "px" after them is ignored.
         EXPECT_EQ(m.tile_height, 77);
         // "nan" is refused although the standard number readers accept it.
         EXPECT_DOUBLE_EQ(m.minimum_ampl, 0.02);
         EXPECT_DOUBLE_EQ(m.blip_density, 0.002);
       }},
      {"later lines win, keys are case-sensitive", "kind 1\nkind 2\nKind 3\nNAME \"x\"\n", 2,
       [](const NNModel& m) {
         // Kind and NAME do not match the lower-case keys, so they are unknown lines and make up
         // the two warnings.
         EXPECT_EQ(m.kind, 2);
         EXPECT_STREQ(m.name.Text(), "");
       }},
      {"unknown keys warn once per line", "colour 3\nweight 2\ncolour 4\nkernel_size 5\n", 3,
       [](const NNModel& m) { EXPECT_EQ(m.kernel_size, 5); }},
      {"names are cut at 250 characters", "name \"" + std::string(300, 'n') + "\"\n", 0,
       [](const NNModel& m) { EXPECT_EQ(m.name.Len(), 250); }},
      {"a 1023-character line is one piece", longComment + "\nkernel_size 3\n", 0,
       [](const NNModel& m) { EXPECT_EQ(m.kernel_size, 3); }},
      {"longer lines are read in 1023-character pieces", longComment + "kernel_size 11\n", 0,
       [](const NNModel& m) { EXPECT_EQ(m.kernel_size, 11); }},
      {"a long piece that is not a key warns", "# " + std::string(1500, 'z') + "\n", 1,
       [](const NNModel&) {}},
      {"crlf line ends", "name \"Win\"\r\nkernel_size 13\r\n", 0,
       [](const NNModel& m) {
         // The carriage return stays out of the quoted name and does not spoil the number on the
         // next line.
         EXPECT_STREQ(m.name.Text(), "Win");
         EXPECT_EQ(m.kernel_size, 13);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteText(dir.File("m/nnconfig.txt"), c.text);
    ScriptedUi ui;
    NNModel m;
    ASSERT_TRUE(ParseNNConfig(m, dir.File("m").c_str(), "m"));
    EXPECT_STREQ(m.folder.Text(), "m");
    EXPECT_EQ(std::string(m.path.Text()), dir.File("m"));
    c.check(m);
    // This has to hold before the loop, which would pass without checking anything if no box had
    // been recorded.
    ASSERT_EQ(static_cast<int>(ui.boxes.size()), c.warnings);
    for (const auto& b : ui.boxes) {
      EXPECT_EQ(b.text, "Unknown specification line in neural net configuration");
      EXPECT_EQ(b.title, "Zentrovue");
      EXPECT_EQ(b.type, UIB_OK | UII_WARNING);
    }
  }
}

TEST(NNConfig, AFolderWithoutTheFileFails) {
  TempDir dir;
  NNModel m;
  EXPECT_FALSE(ParseNNConfig(m, dir.Path().c_str(), "x"));
  // The folder is stored even when the parse fails, so a false result does not mean the model is
  // untouched.
  EXPECT_STREQ(m.folder.Text(), "x");
  // A trailing separator is not doubled.
  WriteText(dir.File("nnconfig.txt"), "kernel_size 5\n");
  EXPECT_TRUE(ParseNNConfig(m, (dir.Path() + "/").c_str(), "x"));
  EXPECT_EQ(m.kernel_size, 5);
}

TEST(NNModels, ScanInstallsUsableFoldersAndLooksThemUp) {
  TableGuard guard;
  TempDir prog;
  const std::string nn = prog.File("NNModels");
  // The folders are written out of name order, so the a, b, c order expected below has to come
  // from the scan.
  WriteText(nn + "/b_super/nnconfig.txt", "name \"Tracker net\"\nkernel_size 15\nkind 2\n");
  WriteText(nn + "/a_blips/nnconfig.txt", "name \"Blip net\"\nkernel_size 9\nkind 1\n");
  WriteText(nn + "/c_both/nnconfig.txt", "name \"Blip net\"\nkernel_size 9\n");  // kind -1
  WriteText(nn + "/d_noname/nnconfig.txt", "kernel_size 9\n");
  // A key without a number leaves kernel_size at 0, and a model without a kernel size is not
  // installed.
  WriteText(nn + "/e_nokernel/nnconfig.txt", "name \"k0\"\nkernel_size\n");
  WriteText(nn + "/f_nofile/readme.txt", "name \"x\"\n");
  // The contents would do for a model, so only the leading dot can keep this folder out.
  WriteText(nn + "/.hidden/nnconfig.txt", "name \"hidden\"\nkernel_size 9\n");
  WriteText(nn + "/plain.txt", "name \"file\"\n");
  ScanNNModels(prog.Path().c_str());
  ASSERT_EQ(NNModelTable.size(), 3u);
  EXPECT_STREQ(NNModelTable[0]->folder.Text(), "a_blips");
  EXPECT_STREQ(NNModelTable[1]->folder.Text(), "b_super");
  EXPECT_STREQ(NNModelTable[2]->folder.Text(), "c_both");
  EXPECT_EQ(std::string(NNModelTable[0]->path.Text()), nn + "/a_blips");

  // The mask is matched bit by bit against kind. A kind of -1 has all bits set, so c_both is
  // counted under every mask here: with a_blips for blips, with b_super for supervised, and alone
  // for 4.
  EXPECT_EQ(CountNNModels(-1), 3);
  EXPECT_EQ(CountNNModels(NNKIND_BLIPS), 2);
  EXPECT_EQ(CountNNModels(NNKIND_SUPV), 2);
  EXPECT_EQ(CountNNModels(4), 1);  // only the kind -1 model

  // pos counts only the models that match the mask, so it is not an index into NNModelTable.
  // c_both is 2 among all models but 1 under either single kind, where one of the others drops
  // out.
  struct Find {
    const char* folder;
    int32_t mask, pos;
  };
  for (const Find& f : {Find{"a_blips", -1, 0}, Find{"b_super", -1, 1}, Find{"c_both", -1, 2},
                        Find{"c_both", NNKIND_SUPV, 1}, Find{"c_both", NNKIND_BLIPS, 1},
                        Find{"b_super", NNKIND_BLIPS, -1}, Find{"B_SUPER", -1, -1}, Find{"d_noname", -1, -1},
                        Find{"", -1, -1}}) {
    EXPECT_EQ(FindNNModel(f.folder, f.mask), f.pos) << f.folder << " " << f.mask;
    if (f.pos >= 0) EXPECT_STREQ(NNModelName(f.pos, f.mask).Text(), f.folder);
  }
  // Two models match this mask, so position 2 is just past the end and gives an empty name.
  EXPECT_STREQ(NNModelName(2, NNKIND_SUPV).Text(), "");
  EXPECT_STREQ(NNModelName(-1, -1).Text(), "");

  std::vector<std::string> items;
  // The entry for no network comes first, so a combo index is the model position plus one. Entries
  // show the name and not the folder, so equal names appear twice.
  FillNNModelCombo(items, NNKIND_BLIPS);
  EXPECT_EQ(items, (std::vector<std::string>{"(no neural net)", "Blip net", "Blip net"}));
  // The same vector is passed again: old entries are replaced, not added to.
  FillNNModelCombo(items, NNKIND_SUPV);
  EXPECT_EQ(items, (std::vector<std::string>{"(no neural net)", "Tracker net", "Blip net"}));

  // A second scan leaves the table alone.
  WriteText(nn + "/g_new/nnconfig.txt", "name \"new\"\nkernel_size 9\n");
  ScanNNModels(prog.Path().c_str());
  EXPECT_EQ(NNModelTable.size(), 3u);
}

TEST(NNModels, NoModelsLeaveTheCombosWithTheNoneEntry) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  // The last case has a usable description directly in NNModels, but only subfolders are taken as
  // models.
  const Case cases[] = {
      {"missing folder", [](const std::string&) {}},
      {"empty folder", [](const std::string& p) { std::filesystem::create_directories(p + "/NNModels"); }},
      {"only files", [](const std::string& p) { WriteText(p + "/NNModels/nnconfig.txt", "name \"x\"\nkernel_size 9\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableGuard guard;
    TempDir prog;
    c.make(prog.Path());
    ScanNNModels(prog.Path().c_str());
    EXPECT_EQ(CountNNModels(-1), 0);
    std::vector<std::string> items;
    FillNNModelCombo(items, -1);
    EXPECT_EQ(items, std::vector<std::string>{"(no neural net)"});
    EXPECT_EQ(FindNNModel("x", -1), -1);
  }
}

// NNModelLayoutProblem returns a text that is empty when the model can be used. Tile sizes matter
// for detection only: tile_width 0 is refused there and accepted for supervised use.
TEST(NNModels, LayoutsThatCannotServeAreNamed) {
  struct Case {
    const char* what;
    std::function<void(NNModel&)> edit;
    bool detection, usable;
  };
  const Case cases[] = {
      {"single channel", [](NNModel&) {}, true, true},
      {"three input channels", [](NNModel& m) { m.nInpChan = 3; }, true, false},
      {"two output channels", [](NNModel& m) { m.nOutChan = 2; }, false, false},
      {"axis 2", [](NNModel& m) { m.channel_axis = 2; }, true, false},
      {"even kernel", [](NNModel& m) { m.kernel_size = 8; }, true, false},
      {"negative kernel", [](NNModel& m) { m.kernel_size = -9; }, false, false},
      {"zero tiles", [](NNModel& m) { m.tile_width = 0; }, true, false},
      {"zero tiles, supervised", [](NNModel& m) { m.tile_width = 0; }, false, true},
      {"negative batch", [](NNModel& m) { m.tiles_per_batch = -1; }, true, false},
  };
  for (const Case& c : cases) {
    NNModel m;
    // This base passes, with tile sizes left at their defaults, so each edit is the sole cause of
    // a refusal. The kernel of -9 is odd and can fail only for its sign.
    m.kernel_size = 9, m.channel_axis = 1, m.nInpChan = 1, m.nOutChan = 1;
    c.edit(m);
    EXPECT_EQ(NNModelLayoutProblem(m, c.detection).empty(), c.usable) << c.what;
  }
}

}  // namespace
