/*
 * Copies the whole checkline store into undo states and back, and rebuilds the advanced-lens page
 * from its own undo record.
 */
#include "shots/prepckl.h"

std::vector<PrepCheckline> PrepChecklines;
int32_t PrepChecklinesModified = 0;
int32_t PrepChecklineFrame = -1;
int32_t PrepChecklineSel = -1;

PrepCheckUndo::State PrepCheckUndo::Take() {
  State s;
  s.modified = PrepChecklinesModified;
  s.frame = PrepChecklineFrame;
  s.sel = PrepChecklineSel;
  s.lines = PrepChecklines;
  return s;
}

void PrepCheckUndo::Restore(const State& s) {
  PrepChecklinesModified = s.modified;
  PrepChecklineFrame = s.frame;
  PrepChecklineSel = s.sel;
  PrepChecklines = s.lines;
}

PrepCheckUndo::PrepCheckUndo() : before(Take()) {}

void PrepCheckUndo::Undo() {
  // The edit happens after the record is built, so its result can first be captured here. Redo
  // relies on this having run.
  if (after.modified == -1000) after = Take();
  Restore(before);
}

void PrepCheckUndo::Redo() { Restore(after); }

int64_t PrepCheckUndo::MemSize() const {
  return static_cast<int64_t>(sizeof(*this) + (before.lines.size() + after.lines.size()) * sizeof(PrepCheckline));
}

void ChangePUIAdvLensTypeUndo::Act() {
  if (rebuild) rebuild(doc);
}

void ChangePUIAdvLensTypeUndo::Undo() {
  // onRedo picks the one direction in which this record rebuilds the page.
  if (onRedo == 0) Act();
}

void ChangePUIAdvLensTypeUndo::Redo() {
  if (onRedo != 0) Act();
}
