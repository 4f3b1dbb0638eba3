// Notes in scripts: the "Note" list (named "Note%d" by number) and one note
// with its text, place, frames, colour, show and stationary flags and user
// attributes; deletion waits for the run's end.
#pragma once

#include <cstdint>

#include "scene/kdvwrap.h"

class ZvxNoteListThing : public ZvxThing {
 public:
  ZvxNoteListThing(KdvInterp* interp, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxNoteListThing(interp, line); }
  int32_t Elements() override;
  KdvRef* MakeItem(int32_t row, int32_t line) override;
  bool ElementName(int32_t row, Str& out) override;
  KdvRef* Create() override;
  KdvRef* Invoke(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

class ZvxNoteThing : public ZvxThing {
 public:
  ZvxNoteThing(KdvInterp* interp, int32_t row, int32_t line);

 protected:
  ZvxThing* Copy() override { return new ZvxNoteThing(interp, Row(), line); }
  KdvRef* ReadAttr(const char* name, int32_t line) override;
  int32_t WriteAttr(const char* name, KdvRef* value, KdvRef* target) override;
};

KdvRef* ZvxMakeNote(KdvInterp* interp, int32_t row, int32_t line);
