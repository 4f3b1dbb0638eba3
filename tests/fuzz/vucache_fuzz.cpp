// Fuzz target for the view-configuration cache's stored form. The first byte
// picks what is loaded (both, placements only, all but placements); the rest
// is one stored entry. Whatever reads must write back to a text that reads
// to the same text, the typed getters read every value, and its scene-node
// annotations go only where their paths exist in a small scene.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numeric/xform.h"
#include "scenedb/scene.h"
#include "viewmodel/base/vucache.h"

namespace {

// Root tables 0-3, rows 0 and 1 of table 1, and a datum in row 0.
void MakeSmallScene(SceneDb& d) {
  ++d.suppress;
  for (int32_t t = 0; t < 4; ++t) d.MakeNode(t);
  d.MakeNode(1, 0);
  d.MakeNode(1, 1);
  d.SetInt(7, 1, 0, 0);
  --d.suppress;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t mode = data[0] % 3;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  VucEntry e;
  if (!e.Parse(text.c_str(), mode)) return 0;
  std::string once, twice;
  e.Format(once, false);
  VucEntry again;
  if (!again.Parse(once.c_str(), 0)) std::abort();
  again.Format(twice, false);
  if (once != twice) std::abort();

  for (const VucValue& v : e.values) {
    int32_t i;
    int64_t l;
    double d;
    Point p;
    std::string s;
    Transform x;
    VucRect r;
    e.GetInt(v.name, i, 0);
    e.GetInt64(v.name, l, 0);
    e.GetDouble(v.name, d, 0);
    e.GetPoint(v.name, p, Point());
    e.GetString(v.name, s, "");
    e.GetMatrix(v.name, x, Transform());
    e.GetRect(v.name, r);
  }
  int32_t pan[2];
  const int32_t none[2] = {0, 0};
  e.GetPan(pan, none);
  VucValidatePlacement(e);
  VucRect placed;
  e.GetPlacement(placed);
  SceneDb db;
  MakeSmallScene(db);
  e.LoadScratch(db);
  return 0;
}
