/*
 * Appends one light row, creating the light table first if the scene has none, and fills in its
 * attributes in place.
 */
#include "scene/lights.h"

#include <cstdio>
#include <cstring>

#include "numeric/xform.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"

namespace {

bool LightNameInUse(const SceneDoc& doc, const char* name) {
  for (int32_t l = 0; l < doc.GetSafeCount(A_LITE); ++l) {
    // Rows without a string name are skipped; the row NewLight has just made is one of them while
    // it looks for a name.
    if (doc.GetSafeType(A_LITE, l, LITE_NAME) != DT_STR) continue;
    Str n;
    doc.GetString(n, A_LITE, l, LITE_NAME);
    if (n.Text() && std::strcmp(n.Text(), name) == 0) return true;
  }
  return false;
}

}  // namespace

int32_t NewLight(SceneDoc& doc) {
  if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
  // The count before appending is the new row's index.
  const int32_t l = doc.GetCount(A_LITE);
  doc.MakeNode(A_LITE, l);
  char name[64];
  for (int32_t k = 1;; ++k) {
    // Two digits are a minimum: Light01 and Light03 in use give Light02, and the hundredth number
    // gives Light100.
    std::snprintf(name, sizeof name, "Light%02d", k);
    if (!LightNameInUse(doc, name)) break;
  }
  doc.SetString(name, A_LITE, l, LITE_NAME);
  doc.SetInt(0, A_LITE, l, LITE_KIND);
  doc.SetVector(Vector(0, 0, 0), A_LITE, l, LITE_POS);
  const int32_t none = -1;
  const double far = 0.0;
  // The ray lists start with one element each, and the third argument is that element's size in
  // bytes.
  doc.MakeList(DT_INT, &none, 4, A_LITE, l, LITE_RAYSRC);
  doc.MakeList(DT_INT, &none, 4, A_LITE, l, LITE_RAYDST);
  doc.MakeList(DT_DBL, &far, 8, A_LITE, l, LITE_RAYDIST);
  doc.SetInt(0, A_LITE, l, LITE_TIMODE);
  doc.MakeNode(A_LITE, l, LITE_UATTR);
  doc.SetLongId(NewRuid(), A_LITE, l, LITE_RUID);
  doc.SetInt(0xFFFFFF, A_LITE, l, LITE_COLOR);
  doc.SetInt(1, A_LITE, l, LITE_SHOWN);
  doc.SetInt(1, A_LITE, l, LITE_EXPORTABLE);
  for (int32_t a = LITE_ILLUMR; a <= LITE_ILLUMB; ++a) {
    const GenKey k{{1, 0, 0}, -1, kBreakKey};
    doc.MakeList(DT_GENKEY, &k, sizeof k, A_LITE, l, a);
  }
  doc.SetLongId(0, A_LITE, l, LITE_ILLUMSHOT);
  doc.SetInt(1, A_LITE, l, LITE_SHADOWS);
  return l;
}
