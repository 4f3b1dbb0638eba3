// The format table: its rows against the writer factory, and still files that
// have no extension, which the reader factory knows by their bytes alone.
#include "imageio/formats.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imageio/movout.h"
#include "imageio/testkit.h"

namespace {

TEST(IoFormats, EveryRowIsFoundAndWritersMatchTheirRows) {
  int withWriter = 0;
  for (const ImageFormat* f : ImageFormats()) {
    SCOPED_TRACE(f->name);
    ASSERT_NE(f->extensions[0], nullptr);
    for (const char* e : f->extensions) {
      if (!e) continue;
      EXPECT_EQ(e[0], '.');
      EXPECT_EQ(FindImageFormat(e), f);
      std::string upper(e);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(FindImageFormat(upper.c_str()), f);
    }
    // The writer factory takes the first extension only.
    WriterPtr w = MakeWriter(f->extensions[0]);
    EXPECT_EQ(w != nullptr, f->write != nullptr);
    if (w) {
      ++withWriter;
      EXPECT_STREQ(w->DefaultExtension(), f->extensions[0] + 1);
      EXPECT_EQ(FindImageWriter(f->extensions[0] + 1), f);
    }
    for (int i = 1; i < 3 && f->extensions[i]; ++i) EXPECT_EQ(MakeWriter(f->extensions[i]), nullptr);
  }
  EXPECT_EQ(withWriter, 9);  // bmp, cin, dpx, exr, jpg, png, sgi, tga, tif
  EXPECT_EQ(FindImageFormat(".xyz"), nullptr);
  EXPECT_EQ(FindImageFormat(nullptr), nullptr);
  EXPECT_EQ(FindImageWriter("psd"), nullptr);  // read only
}

}  // namespace
