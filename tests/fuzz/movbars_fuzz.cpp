// Fuzz target for the movable toolbars' description reader and placement
// text. The input is split at its first NUL byte: the part before is read as
// a description, the part after as "movableSettings". Whatever reads must hold
// bounded counts and names, lay out inside the view, and write a description
// and a placement text that read back to the same texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "viewmodel/base/movbars.h"

namespace {
class Measurer : public MovMeasurer {
 public:
  bool UsesFont() const override { return false; }
  void Measure(const std::string& text, int32_t& w, int32_t& h) override {
    w = 7 * static_cast<int32_t>(text.size());
    h = 13;
  }
};

std::string Slurp(const char* path) {
  std::string s;
  if (FILE* f = std::fopen(path, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string desc = all.substr(0, nul);
  const std::string settings = nul == std::string::npos ? std::string() : all.substr(nul + 1);
  Measurer m;
  MovableBarSet set;
  set.nominalW = 800;
  set.nominalH = 600;
  if (!set.ReadXmlText(desc, "Cam", m) && !set.created.empty()) std::abort();
  if (set.created.size() > static_cast<size_t>(kMovMaxBars) || set.shown.size() != set.created.size()) std::abort();
  for (const auto& b : set.created) {
    if (b->name.size() > kMovMaxText || b->buttons.size() > static_cast<size_t>(kMovMaxButtons)) std::abort();
    for (const auto& k : b->buttons)
      if (k->label.size() > kMovMaxText || k->tip.size() > kMovMaxText || k->id < 0) std::abort();
  }
  set.Deserialize(settings, m);
  set.Layout(640, 480, 0, m);
  for (const auto& b : set.created) {
    if (b->x < 4 || b->y < 4) std::abort();
    if (b->Width() + 8 <= 640 && b->x + b->Width() + 4 > 640) std::abort();
    if (b->Height() + 8 <= 480 && b->y + b->Height() + 4 > 480) std::abort();
  }
  std::string once;
  set.Serialize(once);
  set.Deserialize(once, m);
  std::string again;
  set.Serialize(again);
  if (again != once) std::abort();

  char path[] = "/tmp/movbars-fuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  close(fd);
  if (set.WriteXml("CameraViewToolbars", path)) {
    const std::string written = Slurp(path);
    MovableBarSet back;
    if (!back.ReadXml(path, "Cam", m) || back.created.size() != set.created.size()) std::abort();
    if (back.WriteXml("CameraViewToolbars", path) && Slurp(path) != written) std::abort();
  }
  std::remove(path);
  return 0;
}
