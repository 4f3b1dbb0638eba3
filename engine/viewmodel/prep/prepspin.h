// The keyed spinners of the preprocessor's pages, written once: control,
// page, spinner setup, the setting's accessors and the undo names of an edit
// and of a right-click key deletion.
#pragma once

#include <cstdint>

class SceneDb;

struct PrepSpinDef {
  int32_t control;
  int32_t page;  // -1: a page not built here (lens and stabiliser pages)
  double lo, dflt, hi, step;
  int32_t (*key)(SceneDb&, int32_t shot, int32_t frame, double v);
  double (*get)(const SceneDb&, int32_t shot, int32_t frame);
  int32_t (*find)(const SceneDb&, int32_t shot, int32_t frame);  // null: no key marker
  int32_t (*unkey)(SceneDb&, int32_t shot, int32_t frame, int32_t flags);
  bool halve;  // the key frame is halved on interlaced shots
  const char* undo;
  const char* undoDelete;
};

// The definition of a keyed spinner, or null.
const PrepSpinDef* FindPrepSpin(int32_t control);
// The keyed spinners of a page, count in n.
const PrepSpinDef* PrepPageSpins(int32_t page, int32_t& n);
