// The tool settings kept in the main window's view entry.
#include <gtest/gtest.h>

#include "viewmodel/persp/brushes.h"
#include "viewmodel/base/toolsettings.h"
#include "viewmodel/base/vucache.h"

namespace {

TEST(ToolSettingsTest, WritesAllAndReadsWhatIsThere) {
  ToolSettings s;
  s.spn_size = 0.1;
  const BrushSettings saved = Brush();
  Brush().softRange = 2.5;
  s.lidar_colormode = 3;
  s.meshAlignFlags = -7;
  VucEntry e;
  WriteToolSettings(e, s);
  ASSERT_EQ(e.values.size(), 25u);
  EXPECT_EQ(e.values.front().name, "g.spn_size");
  EXPECT_EQ(e.values.back().name, "g.lidar_colormode");
  ASSERT_NE(e.TextOf("g.spn_size", "d"), nullptr);
  EXPECT_EQ(*e.TextOf("g.spn_size", "d"), "0.1");
  EXPECT_EQ(*e.TextOf("g.meshAlignFlags", "i"), "-7");
  EXPECT_EQ(e.TextOf("g.meshAlignFlags", "d"), nullptr);

  ToolSettings back;
  back.lidar_colormode = 99;
  Brush().softRange = 7;
  ReadToolSettings(e, back);
  EXPECT_EQ(back.spn_size, 0.1);
  EXPECT_EQ(Brush().softRange, 2.5);
  EXPECT_EQ(back.lidar_colormode, 3);
  EXPECT_EQ(back.meshAlignFlags, -7);

  // A missing key leaves its setting.
  VucEntry partial;
  partial.SetDouble("g.fuzrad", 4.25);
  back.lidar_colormode = 42;
  ReadToolSettings(partial, back);
  EXPECT_EQ(Brush().brushSize, 4.25);
  EXPECT_EQ(back.lidar_colormode, 42);
  Brush() = saved;
}

TEST(ToolSettingsTest, AlignViaLinksStartsWithUniformScaling) {
  // A program with no saved word starts with 1: uniform scaling allowed.
  EXPECT_EQ(ToolSettings{}.meshAlignFlags, 1);
}

}  // namespace
