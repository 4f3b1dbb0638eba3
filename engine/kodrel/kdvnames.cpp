/*
 * Shows a table of names to scripts as a list counted from 1, taking a fresh copy of the names for
 * each count and each element read.
 */
#include "kodrel/kdvnames.h"

#include <cstdio>

#include "kodrel/interp.h"

void KdvNameListThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "%s", TypeName()); }

int32_t KdvNameListThing::Count() { return static_cast<int32_t>(Names().size()); }

KdvRef* KdvNameListThing::GetElem(int32_t i, int32_t ln) {
  const std::vector<std::string> names = Names();
  if (i < 1 || i > static_cast<int32_t>(names.size())) {
    KdvRuntimeError(interp, ln, "object index out of range");
    return nullptr;
  }
  return NewStringThing(interp, names[static_cast<size_t>(i - 1)].c_str(), ln);
}
