// Runs one script file in a fresh interpreter with the built-in functions, as
// a script run has it (parse and evaluation), and prints the process CPU
// seconds it took, then the script's output; the comparison with other
// interpreters is driven by bench/kodrel_interp.sh.
//   bench_kodrel_interp SCRIPT
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodrel/interp.h"

namespace {
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
    return 2;
  }
  char* buf = nullptr;
  size_t len = 0;
  double seconds = 0;
  int32_t errors = 0;
  {
    KdvInterp in(nullptr, false);
    in.scriptFile = std::fopen(argv[1], "r");
    if (!in.scriptFile) {
      std::fprintf(stderr, "cannot open %s\n", argv[1]);
      return 1;
    }
    in.scriptName = strdup(argv[1]);
    in.output.file = open_memstream(&buf, &len);
    const double t0 = CpuSeconds();
    if (in.Parse() == 0 && in.root) KdvHold(in.root->Eval());
    seconds = CpuSeconds() - t0;
    errors = in.errors;
  }
  std::printf("%.6f %s\n", seconds, buf ? buf : "");
  std::free(buf);
  return errors ? 1 : 0;
}
