// The lens grid's processed-image bounds with the hooks batch runs install: a
// 400 x 300 image shot padded on each side gives the source's box in the
// processed image (the shot's aspect at the padded width) as the padding says;
// a distortion opens the inner box inside the outer one, symmetric about the
// centre.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "scene/objects.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/objattr.h"
#include "shell/hooktable.h"
#include "shots/shotsetup.h"
#include "shots/testkit.h"
#include "commands/lensgridscene.h"
#include "support/tempdir.h"

namespace {

constexpr int kW = 400, kH = 300;  // not 2:1, which opens as a 360 VR shot

TEST(LensGridBounds, PaddedShotsGiveTheSourceBoxInTheProcessedImage) {
  InstallBatchHookTable();
  {
    TempDir dir;
    const std::string image = dir.File("plate.0001.png");
    const std::string cmd = "convert -size " + std::to_string(kW) + "x" + std::to_string(kH) + " xc:gray50 '" +
                            image + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ShotDocScope scope;
    SceneDoc& doc = scope.doc;
    doc.BeginUndo();
    const int32_t cam = NewCamera(doc);
    doc.AcceptUndo("New camera");
    int32_t shot = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
    Str name;
    name.Assign(image.c_str());
    ASSERT_EQ(OpenShot(doc, shot, nullptr, name, true), 1);

    struct Case {
      double pad[4];  // left, top, right, bottom
    };
    const Case cases[] = {{{0, 0, 0, 0}}, {{0.1, 0, 0.2, 0}}, {{0, 0.25, 0, 0.1}}, {{0.05, 0.1, 0.15, 0.3}}};
    LensGridSceneHooks& hooks = CurrentLensGridSceneHooks();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pad[0] + 10 * c.pad[1] + 100 * c.pad[2] + 1000 * c.pad[3]);
      doc.BeginUndo();
      SetShotPadding(doc, shot, c.pad);
      doc.AcceptUndo("Padding");
      // The processed image keeps the shot's aspect at the padded width
      // P = W (1 + L + R): H (1 + L + R) rows, the padded image (top and
      // bottom padding fractions of the height) centred in them.
      const double L = c.pad[0], T = c.pad[1], R = c.pad[2], B = c.pad[3];
      const double P = kW * (1 + L + R), rows = kH * (1 + L + R), Q = kH * (1 + T + B);
      const double top = (rows - Q) / 2 + kH * T;  // the source's first row
      const double want[4] = {-1 + 2 * kW * L / P, -1 + 2 * top / rows, 1 - 2 * kW * R / P, -1 + 2 * (top + kH) / rows};
      for (int32_t which : {0, 1}) {
        double box[4];
        hooks.ProcessedImageBounds(doc, shot, 0, which, box);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(box[i], want[i], 1e-9) << "box " << which << " side " << i;
      }
    }

    doc.BeginUndo();
    const double none[4] = {0, 0, 0, 0};
    SetShotPadding(doc, shot, none);
    KeyShotPreDistort(doc, shot, 0, 0.1);
    doc.AcceptUndo("Distortion");
    double inner[4], outer[4];
    hooks.ProcessedImageBounds(doc, shot, 0, 0, inner);
    hooks.ProcessedImageBounds(doc, shot, 0, 1, outer);
    EXPECT_GT(inner[0], outer[0] + 1e-3);
    EXPECT_GT(inner[1], outer[1] + 1e-3);
    EXPECT_LT(inner[2], outer[2] - 1e-3);
    EXPECT_LT(inner[3], outer[3] - 1e-3);
    EXPECT_NEAR(inner[0], -inner[2], 1e-9);
    EXPECT_NEAR(outer[1], -outer[3], 1e-9);
  }
  UninstallBatchHookTable();
}

}  // namespace
