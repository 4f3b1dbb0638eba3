// A read-only script list of the names of a program table (colour maps, lens
// presets): each access takes one copy of the names, made by the table under
// its own lock, so a table reloaded meanwhile is never read half-changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kodrel/kdvcore.h"

class KdvNameListThing : public KdvRef {
 public:
  KdvNameListThing(KdvInterp* interp, int32_t line) : KdvRef(interp, line) {}
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_LIST; }
  void Describe(char* buffer) override;
  double Compare(KdvRef* other) override { return (void)other, 1; }
  int32_t Count() override;
  // A new string with name i (from 1); outside: "object index out of range".
  KdvRef* GetElem(int32_t index, int32_t line) override;

 protected:
  // The table's names in its order, copied under its lock.
  virtual std::vector<std::string> Names() = 0;
};
