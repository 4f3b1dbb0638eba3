// Fuzz target for scripts: the input is a script's text, lexed, parsed and run
// with a step budget, INCLUDE refused and output to /dev/null. Nothing may be
// left alive after the interpreter goes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kodrel/interp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int64_t live = KdvRef::LiveCount();
  {
    KdvInterp in;
    in.SetQuiet(true);
    in.noIncludes = true;
    in.stepBudget = 20000;
    in.scriptFile = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!in.scriptFile) return 0;
    in.output.file = std::fopen("/dev/null", "w");
    in.Parse();
    if (in.root && in.errors == 0) {
      KdvHold root(in.root);
      KdvHold(root->Eval());
    }
  }
  if (KdvRef::LiveCount() != live) std::abort();
  return 0;
}
