// Fuzz target for the YAML reader: the input is a YAML text, read into script
// values, written back and read again. Nothing may be left alive afterwards.
#include <cstdint>
#include <string>

#include "kodrel/interp.h"
#include "kodrel/yaml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t live = KdvRef::LiveCount();
  {
    KdvInterp in;
    in.SetQuiet(true);
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at a NUL, as a script text does
    KdvHold docs(YamlToValue(&in, text.c_str(), 1));
    if (docs) {
      Str out;
      YamlFromValue(docs.Get(), 1, out);
      KdvHold again(YamlToValue(&in, out.Text(), 1));
    }
  }
  if (KdvRef::LiveCount() != live) std::abort();
  return 0;
}
