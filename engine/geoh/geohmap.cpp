/*
 * Turns an image into a joint's vertex weights by sampling one pixel per mesh vertex at its
 * texture coordinate. The file name and time stamp are stored on the object first; the reader
 * later takes the name from there, and collects mask and weights in full before it replaces the
 * joint's tables.
 */
#include "geoh/geohmap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include "geoh/geohnode.h"
#include "geoh/georows.h"
#include "imageio/stills.h"
#include "foundation/str.h"
#include "imaging/image.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

struct Release {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};

// The pixel of a texture coordinate: row 0 is the image's top; a coordinate
// that is not finite reads pixel 0.
int32_t PixelOf(double t, int32_t size) {
  const double p = std::floor(t * size);
  // Tested before the cast, since converting a NaN or infinity to an integer is undefined.
  if (!std::isfinite(p)) return 0;
  // For size 256, t = 1.0 gives 256 and is held at 255, while t = -0.1 gives -26 and is held at 0.
  return static_cast<int32_t>(std::clamp(p, 0.0, size - 1.0));
}

}  // namespace

void SetGeoHWeightMapFile(SceneDoc& doc, int32_t obj, const std::string& name) {
  ObjectEdit(doc, obj).SetGeoHMapFile(name.c_str());
  struct stat st {};
  const std::time_t t = stat(name.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
  std::tm local {}, utc {};
  localtime_r(&t, &local);
  gmtime_r(&t, &utc);
  char a[64], b[64];
  std::strftime(a, sizeof a, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(b, sizeof b, " (%Y-%m-%dT%H:%M:%SGMT)", &utc);
  // The stamp is the local time followed by the same moment in GMT in parentheses.
  ObjectEdit(doc, obj).SetGeoHMapTime((std::string(a) + b).c_str());
}

// Each check returns its message before anything is written, so a failure leaves the joint's
// tables as they were.
std::string GeoReadVertexWeights(SceneDoc& doc, int32_t obj) {
  if (!IsGeoHObj(doc, obj)) return "not a GeoHTrack object";
  std::unique_ptr<GeoHNode> root;
  GeoHNode* node = BuildGeoHierarchy(doc, obj, root);
  if (!node) return "couldn't build GeoHTrack structure";
  // Taken from the built node rather than the object's own list, so a joint that inherits its mesh
  // from an ancestor works too.
  const int32_t mesh = node->mesh;
  if (mesh < 0) return "no attached mesh";
  std::string name;
  if (doc.GetSafeType(A_OBJECT, obj, OBJ_GEOHMAPFILE) == DT_STR) {
    Str s;
    doc.GetString(s, A_OBJECT, obj, OBJ_GEOHMAPFILE);
    name = s.Text();
  }
  if (name.empty()) return "no file name";
  ReadOptions opt;
  opt.wantAlpha = 1;
  std::unique_ptr<ImgBuffer, Release> img(ReadImageFile(name.c_str(), &opt));
  if (!img || img->Wid() <= 0 || img->Hei() <= 0) return "couldn't read image";
  // Channel 0 is red, 1 green, 2 blue and 3 alpha; another value reads green.
  const int32_t c = ObjectRow(doc, obj).Int(OBJ_GEOHMAPCHAN, 1);
  if (c == 3 && img->MaskState() != 1) return "no alpha data";
  const int32_t W = img->Wid(), H = img->Hei();
  const int32_t nv = zv::NMeshVtx(doc, mesh);
  const int32_t nt = MeshRow(doc, mesh).TexCoordCount();
  std::vector<uint8_t> mask(static_cast<size_t>(nv), 0);
  std::vector<float> weights(static_cast<size_t>(nv), 0.0f);
  std::vector<uint8_t> row(3 * static_cast<size_t>(W));
  for (int32_t i = 0; i < nv; ++i) {
    // Past the list's end a vertex reads the list's default element.
    const Point uv = i < nt ? zv::GetMeshTexCo(doc, mesh, i) : Point();
    // Texture v runs upward and image rows downward, hence 1 - uv.y.
    const int32_t x = PixelOf(uv.x, W), y = PixelOf(1.0 - uv.y, H);
    uint8_t v = 0;
    if (c == 3) {
      img->GetMaskRow(x, y, 1, &v);
    } else {
      img->GetRow8(x, y, 1, row.data());
      v = row[static_cast<size_t>(c == 0 ? 2 : c == 2 ? 0 : 1)];  // the row is blue, green, red
    }
    if (v != 0) mask[static_cast<size_t>(i)] = 1, weights[static_cast<size_t>(i)] = v / 255.0f;
  }
  InitGeoHWeights(doc, obj, mesh, mask.data(), weights.data());
  return std::string();
}
