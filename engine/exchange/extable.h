// The exporter table: one row per scene exporter or importer of this folder,
// with the script method that reaches it, the extensions of its files and its
// entry. Scripts (and through the exporter scripts the File menu's exports
// and batch runs) find an exchange here by name, as the still reader finds a
// format in imageio's table.
#pragma once

#include <cstdint>
#include <span>
#include <string>

class SceneDoc;

struct ExporterRow {
  const char* name;           // the script method: "ExportFBX", ...
  const char* label;          // the format in messages: "FBX", "Alembic"
  const char* extensions[3];  // with the dot, compared without regard to case; the first is the format's own
  // Writes the scene; 1 when written (why, when given, may then hold a note of
  // what was left out), 0 with why otherwise. Null for an importer.
  int32_t (*write)(SceneDoc& doc, const char* path, const char* options, std::string* why);
  // Reads the file into the scene; 1 when read, 0 otherwise. Null for an exporter.
  int32_t (*read)(SceneDoc& doc, const char* path, const char* options);
  const char* log;  // the importer's own log of why a read failed ("fbximplog.txt"); null for an exporter
};

// Every row, exporters and importers.
std::span<const ExporterRow> ExporterTable();
// The row of a script method's name (as scripts spell it); null when none.
const ExporterRow* FindExporter(const char* name);
