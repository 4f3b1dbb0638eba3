#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imageio/compout.h"
#include "imageio/movout.h"
#include "imageio/sgi.h"
#include "imageio/targa.h"
#include "support/ui_script.h"

// The compress setting of the SGI and Targa writers: read from the settings
// text, asked in a dialog, and kept as the default of new writers.
TEST(CompressedStillOutput, SettingsDialogOfEachWriter) {
  struct Case {
    const char* tag;
    const char* name;
    int32_t* compressDefault;
  };
  const Case cases[] = {
      {"sgi", "SGI", &SGICompressDefault},
      {"tga", "Targa", &TargaCompressDefault},
  };
  // The factory's writer of the tag, seen as the shared base.
  auto make = [](const char* tag) {
    BaseMovieOutput* w = CreateMovieOutput(tag);
    auto* c = dynamic_cast<CompressedStillOutput*>(w);
    if (!c) delete w;
    return std::unique_ptr<CompressedStillOutput>(c);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const int32_t saved = *c.compressDefault;
    *c.compressDefault = 1;
    std::unique_ptr<CompressedStillOutput> w = make(c.tag);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Compress(), 1);
    EXPECT_STREQ(w->DefaultExtension(), c.tag);
    Str text;
    text.Assign("none");
    EXPECT_EQ(w->EditSettings(nullptr, text), 0);  // no window: only read
    EXPECT_EQ(w->Compress(), 0);
    EXPECT_STREQ(text.Text(), "none");

    ScriptedUi ui;
    ui.answers = {UIA_NO, UIA_CANCEL};
    int window = 0;
    EXPECT_EQ(w->EditSettings(&window, text), 1);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].title, std::string("Zentrovue ") + c.name + " File Format Writer");
    EXPECT_EQ(ui.boxes[0].text, std::string("Write compressed ") + c.name + " files? (no)");
    EXPECT_EQ(text.Text(), std::string(c.tag) + ": 0");
    EXPECT_EQ(*c.compressDefault, 0);
    EXPECT_EQ(make(c.tag)->Compress(), 0);
    // Cancel keeps the settings text and the default.
    EXPECT_EQ(w->EditSettings(&window, text), 0);
    EXPECT_EQ(text.Text(), std::string(c.tag) + ": 0");
    EXPECT_EQ(*c.compressDefault, 0);
    *c.compressDefault = saved;
  }
}
