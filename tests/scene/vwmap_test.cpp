/*
 * Checks that SetVertexWeightMapFile stores a file path together with a time stamp text, both
 * inside the undo group its caller has opened. The expected stamp shows local time followed by
 * GMT, so the test fixes the process time zone and the file's modification time first, and puts
 * the zone back at the end.
 */
#include "scene/vwmap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "foundation/str.h"
#include "foundation/timers.h"
#include "scene/testkit.h"

namespace {

std::string Attr(const SceneDoc& doc, int32_t o, int32_t a) {
  Str s;
  doc.GetString(s, A_OBJECT, o, a);
  return s.Text();
}

TEST(VertexWeightMap, PathAndStampStoredUndoably) {
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards old_tz only
  // tells whether the variable was set.
  const std::string saved = old_tz ? old_tz : "";
  // POSIX counts offsets westward, so "UTC-2" is two hours ahead of UTC: 09:21:44 GMT reads
  // 11:21:44 locally.
  setenv("TZ", "UTC-2", 1);
  tzset();

  const auto dir = std::filesystem::temp_directory_path() / ("zv_vwmap_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "weights.png").string();
  { std::ofstream(file) << "x"; }
  std::filesystem::last_write_time(
      file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1697620904))));

  SceneDoc doc;
  const int32_t shot = objtest::AddShot(doc, 10);
  objtest::AddObject(doc, shot);
  const int32_t obj = objtest::AddObject(doc, shot, 0);

  doc.BeginUndo();
  SetVertexWeightMapFile(doc, obj, file.c_str());
  doc.AcceptUndo("weight map");
  EXPECT_EQ(doc.GetType(A_OBJECT, obj, OBJ_VWMAP_FILE), DT_STR);
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_FILE), file);
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_STAMP), "2023-10-18T11:21:44 (2023-10-18T09:21:44GMT)");

  // A missing file: the path is kept and the stamp is of the current time.
  const std::string missing = (dir / "absent.png").string();
  // The clock may tick during the call, so the stamp may match the second read before or after it.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  doc.BeginUndo();
  SetVertexWeightMapFile(doc, obj, missing.c_str());
  doc.AcceptUndo("weight map");
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_FILE), missing);
  const std::string stamp = Attr(doc, obj, OBJ_VWMAP_STAMP);
  EXPECT_TRUE(stamp == TimeStampText(before) || stamp == TimeStampText(after)) << stamp;

  // Both values belong to the caller's undo group.
  doc.UndoStep();
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_FILE), file);
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_STAMP), "2023-10-18T11:21:44 (2023-10-18T09:21:44GMT)");
  doc.UndoStep();
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_FILE), "");  // a new row's empty defaults
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_STAMP), "");
  doc.RedoStep();
  EXPECT_EQ(Attr(doc, obj, OBJ_VWMAP_FILE), file);

  std::filesystem::remove_all(dir);
  if (old_tz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace
