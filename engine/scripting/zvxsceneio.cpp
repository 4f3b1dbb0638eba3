// The Scene's methods for meshes, scene exchange, images, colour maps, lens
// files, presets and textures.
#include <string>

#include "kodrel/interp.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxscene.h"

namespace {

using zvxargs::Is;
using zvxargs::Num;

// Says on the status line that the method cannot do its work here.
void NotAvailable(const char* name) {
  const std::string t = std::string(name) + ": not available";
  CurrentZvxSceneHooks().SetStatusText(t.c_str());
}

}  // namespace

KdvRef* ZvxSceneThing::IoCall(const char* name, Tab<KdvRef*>& a, int32_t ln, KdvRef*& done) {
  NotAvailable(name);
  if (Is(name, "ImportFBX") || Is(name, "ExportFBX") || Is(name, "ExportABC") || Is(name, "InvertUVMap") ||
      Is(name, "UpdatePrepSetsFromFile") || Is(name, "txComputeTextures"))
    return Num(interp, 0, ln);
  if (Is(name, "SetCompression")) {
    Str t;
    a[1]->GetText(t);
    return NewStringThing(interp, t.Text(), ln);
  }
  if (Is(name, "mapColor")) {
    Vector c;
    zvxargs::VectorOf(a[0], c);
    const double d[3] = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)};
    return new VectorThing(interp, Vector(d[0], d[1], d[2]), ln);
  }
  done = this;  // the mesh and image readers, NewImage, LoadColorMap, LoadLens
  return nullptr;
}
