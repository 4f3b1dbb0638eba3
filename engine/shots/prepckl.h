// The image preprocessor's working checklines: a process-wide store (one
// window at most) of source-image points, its edit state, and the undo record
// that snapshots it around an edit.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/undo.h"
#include "numeric/xform.h"

class SceneDoc;

struct PrepCheckline {
  Point start, end;  // normalised source-image points
  int32_t type = 0;  // as in OBJ_CKLTYPE
};

extern std::vector<PrepCheckline> PrepChecklines;
// 1 once a checkline was added, moved or deleted since the window opened.
extern int32_t PrepChecklinesModified;
// The frame of the last add or move (-1: none since opening).
extern int32_t PrepChecklineFrame;
// -1, or index * 4 + part (0 whole line, 1 start, 2 end).
extern int32_t PrepChecklineSel;

// Snapshots the store when built (before) and at its first undo (after).
class PrepCheckUndo final : public IUndo {
 public:
  PrepCheckUndo();
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Prep Checkline"); }
  int64_t MemSize() const override;

  struct State {
    int32_t modified = -1000;  // -1000: not taken yet
    int32_t frame = -1;
    int32_t sel = -1;
    std::vector<PrepCheckline> lines;
  };
  static State Take();
  static void Restore(const State& s);

  State before, after;
};

// Rebuilds the preprocessor's advanced-lens page after a lens-type change is
// undone or redone, when the document's window shows that page.
// What rebuilds the preprocessor's advanced-lens page after a lens-type change.
using PrepAdvLensPageRebuild = void (*)(SceneDoc* doc);

class ChangePUIAdvLensTypeUndo final : public IUndo {
 public:
  ChangePUIAdvLensTypeUndo(SceneDoc* doc, int32_t onRedo, PrepAdvLensPageRebuild rebuild)
      : doc(doc), onRedo(onRedo), rebuild(rebuild) {}
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.Assign("Chg AdvLensType panel"); }
  int64_t MemSize() const override { return static_cast<int64_t>(sizeof(*this)); }
  void Act();

  SceneDoc* doc;
  int32_t onRedo;
  PrepAdvLensPageRebuild rebuild;
};
