#include "exchange/extable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "exchange/filmimp.h"
#include "exportkit.h"
#include "support/tempdir.h"

namespace {

std::string Head(const std::string& path, size_t n) {
  std::string out(n, '\0');
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string();
  out.resize(std::fread(out.data(), 1, n, f));
  std::fclose(f);
  return out;
}

// The files' own magic: binary FBX opens with "Kaydara FBX Binary", ASCII FBX
// with a "; FBX" comment; an Ogawa archive with "Ogawa".
bool LooksLike(const char* ext, const std::string& head) {
  if (std::strcmp(ext, ".fbx") == 0) return head.rfind("Kaydara FBX Binary", 0) == 0 || head.rfind("; FBX", 0) == 0;
  if (std::strcmp(ext, ".abc") == 0) return head.rfind("Ogawa", 0) == 0;
  return false;
}

TEST(ExporterTable, EachRowIsOneExporterOrImporterFoundByItsName) {
  std::set<std::string> names;
  for (const ExporterRow& r : ExporterTable()) {
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " twice";
    EXPECT_NE(!r.write, !r.read) << r.name << ": a row writes or reads";
    EXPECT_EQ(!r.read, !r.log) << r.name << ": an importer names its log";
    ASSERT_NE(r.extensions[0], nullptr) << r.name;
    EXPECT_EQ(r.extensions[0][0], '.') << r.name;
    EXPECT_EQ(FindExporter(r.name), &r);
  }
  EXPECT_EQ(names, (std::set<std::string>{"ExportFBX", "ExportABC", "ImportFBX"}));
  // Script methods are spelt as scripts spell them.
  for (const char* other : {"exportfbx", "ReadOBJ", "Export", ""}) EXPECT_EQ(FindExporter(other), nullptr) << other;
  EXPECT_EQ(FindExporter(nullptr), nullptr);
}

// Each exporter writes a file of its own extension's format; the importer of
// FBX files is the FBX import. (Reading the file back here would hand the
// process-wide FBX manager the importer's settings before the export tests
// read the exporter's through it.)
TEST(ExporterTable, ExportersWriteTheirFormat) {
  exporttest::Scene sc;
  const int32_t shot = sc.Shot(24, 0, 9);
  const int32_t cam = sc.Object(shot, "Camera01");
  sc.Active(cam);
  for (int32_t f = 0; f <= 9; ++f) sc.Pose(cam, f, Vector(0.1 * f, 1, 2), Vector(0.2, 0.01 * f, 0));
  TempDir dir;
  for (const ExporterRow& w : ExporterTable()) {
    if (!w.write) continue;
    const std::string path = dir.File((std::string("scene") + w.extensions[0]).c_str());
    std::string why;
    ASSERT_EQ(w.write(sc.doc, path.c_str(), "", &why), 1) << w.name << ": " << why;
    EXPECT_TRUE(LooksLike(w.extensions[0], Head(path, 32))) << w.name;
    why.clear();
    EXPECT_EQ(w.write(sc.doc, dir.File("missing/x").c_str(), "", &why), 0) << w.name;
    EXPECT_FALSE(why.empty()) << w.name;
  }
}

TEST(ExporterTable, TheFbxImporterIsTheFbxImport) {
  const ExporterRow* r = FindExporter("ImportFBX");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->read, &ImportFBX);
  EXPECT_STREQ(r->extensions[0], ".fbx");
  EXPECT_STREQ(r->log, "fbximplog.txt");
}

}  // namespace
