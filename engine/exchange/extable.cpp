/*
 * Answers lookups from one constant table by script name, so callers reach a writer or reader
 * through its function pointer without knowing the format's own header.
 */
#include "exchange/extable.h"

#include <cstring>

#include "exchange/abcexport.h"
#include "exchange/filmbox.h"
#include "exchange/filmimp.h"

namespace {

int32_t WriteFBX(SceneDoc& doc, const char* path, const char* options, std::string* why) {
  return ExportFBX(doc, path, options, why);
}
int32_t WriteABC(SceneDoc& doc, const char* path, const char* options, std::string* why) {
  return ExportABC(doc, path, options, why);
}

const ExporterRow kRows[] = {
    {"ExportFBX", "FBX", {".fbx"}, &WriteFBX, nullptr, nullptr},
    {"ExportABC", "Alembic", {".abc"}, &WriteABC, nullptr, nullptr},
    {"ImportFBX", "FBX", {".fbx"}, nullptr, &ImportFBX, "fbximplog.txt"},
};

}  // namespace

std::span<const ExporterRow> ExporterTable() { return kRows; }

const ExporterRow* FindExporter(const char* name) {
  // strcmp must not get a null pointer; the comparison is exact, so "exportfbx" finds no row.
  if (!name) return nullptr;
  for (const ExporterRow& r : kRows)
    if (std::strcmp(r.name, name) == 0) return &r;
  return nullptr;
}
