// The scene exchange of scripts through the engine: an importer of the
// exporter table ("ImportFBX") reads the file, and says why when it cannot.
#pragma once

#include <cstdint>

class DocHooks;
class SceneDoc;
class ZvxSceneHooks;
struct ExporterRow;

// Runs the importer: 1 when the file was read into the scene; a file it
// cannot read is said on status's line and in log's error log, with the
// importer's own log named.
int32_t ImportThroughRow(const ExporterRow& importer, SceneDoc& doc, const char* path, const char* options,
                         ZvxSceneHooks& status, DocHooks& log);
