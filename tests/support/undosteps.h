// The document's undo list as tests read it: the newest step's name and the
// number of steps.
#pragma once

#include <cstdint>
#include <string>

#include "scene/doc.h"

inline std::string NewestUndo(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

inline int32_t UndoSteps(const SceneDoc& doc) {
  int32_t n = 0;
  Str s;
  while (doc.GetUndoText(s, n)) ++n;
  return n;
}
