/*
 * Calls the importer's read function through its table row and returns the result unchanged; a
 * zero also puts one message on the status line and in the error log.
 */
#include "scripting/exchhooks.h"

#include "exchange/extable.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scripting/zvxscene.h"

int32_t ImportThroughRow(const ExporterRow& importer, SceneDoc& doc, const char* path, const char* options,
                         ZvxSceneHooks& status, DocHooks& log) {
  const int32_t read = importer.read(doc, path, options);
  if (!read) {
    Str line;
    line.Format("%s import: cannot read %s (see %s)", importer.label, path ? path : "", importer.log);
    status.SetStatusText(line.Text());
    log.ErrorLogAdd(line.Text());
  }
  return read;
}
