#include "scripting/exchhooks.h"

#include "exchange/extable.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scripting/zvxscene.h"

int32_t ExchangeSceneIoHooks::Import(const ExporterRow& importer, SceneDoc& doc, const char* path,
                                     const char* options) {
  const int32_t read = importer.read(doc, path, options);
  if (!read) {
    Str line;
    line.Format("%s import: cannot read %s (see %s)", importer.label, path ? path : "", importer.log);
    CurrentZvxSceneHooks().SetStatusText(line.Text());
    CurrentDocHooks().ErrorLogAdd(line.Text());
  }
  return read;
}
