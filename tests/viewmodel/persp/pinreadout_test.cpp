// The pin buttons' read-out: the generic texts without a current mesh, then
// the texts of the mesh's pin flags, pin shot and frame.
#include "viewmodel/persp/brushes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "commands/cmdids.h"
#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thinghooks.h"
#include "viewmodel/base/timescrub.h"

namespace {

// Returns the first text paired with the id. A missing id gives "?", which none of the expected
// texts use, so an absent button fails as an ordinary text mismatch.
std::string Text(const std::vector<std::pair<int32_t, std::string>>& t, int32_t id) {
  for (const auto& [i, s] : t)
    if (i == id) return s;
  return "?";
}

TEST(PinReadOut, TextsForATableOfPinStates) {
  meshtest::MeshScene s;
  SceneDoc& d = s.doc;
  // Taken before the scene gets its first mesh, so these are the generic texts for every button.
  auto none = PinToolbarTexts(d);
  EXPECT_EQ(Text(none, IDM_PERSP_PINFOVMD), "FOV changes or not");
  EXPECT_EQ(Text(none, IDM_PERSP_PINSCLXMD), "Width changes or not");
  EXPECT_EQ(Text(none, IDM_PERSP_PINSCLYMD), "Depth changes or not");
  EXPECT_EQ(Text(none, IDM_PERSP_PINSCLZMD), "Height changes or not");
  EXPECT_EQ(Text(none, IDM_PERSP_PINCAMMD), "(Pin mesh/cam/obj)");
  EXPECT_EQ(Text(none, IDM_PERSP_PINJMPMD), "Jump to frame/Re-pin");
  const int32_t m = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{7, {0, 1, 2}}});
  const int32_t obj = s.AddMoving();
  // The texts follow the current thing, so the mesh has to be made current before the cases run.
  // The camera's FOV seed goes in at the shot's start frame, the value the "F" text is built from.
  s.Fill([&] {
    MeshThing t(d, m);
    SetCurrentThing(d, &t);
    SetObjFovSeed(d, s.camera, d.GetInt(A_SHOT, 0, SHOT_START), 0.5, 1);
  });
  // Zero is what the cases store for a mesh without a pin shot, so a zero id here would make both
  // settings of pinShot the same.
  const int64_t ruid = d.GetLongId(A_SHOT, 0, SHOT_RUID);
  ASSERT_NE(ruid, 0);
  char fov[64];
  // The seed 0.5 is turned from radians into degrees: 0.5 * 57.2958 gives "FOV chgs: 28.65".
  std::snprintf(fov, sizeof fov, "FOV chgs: %.2lf", 0.5 * 57.29577951308232);
  const std::string jump = "Jump to " + std::to_string(4 + ShotFirstFrameNumber(d, 0)) + "/Re-pin";
  // Flag 8 with a pin shot shows the number ("F"); without one it shows only "FOV changes". With
  // 0x1000 set, the parent decides between object and camera, and 0x2000 wins over 0x1000. A frame
  // of -1 keeps the generic jump text.
  struct Case {
    int32_t flags;
    bool pinShot, parent;
    int32_t frame;
    const char* texts[6];  // FOV, width, depth, height, target, jump ("J": the frame's)
  } cases[] = {
      {0, true, false, -1, {"FOV is fixed", "Width is fixed", "Depth is fixed", "Height is fixed", "Pin the mesh", "Jump to frame/Re-pin"}},
      {8 | 0x10 | 0x20 | 0x40, true, false, 4, {"F", "Width changes", "Depth changes", "Height changes", "Pin the mesh", "J"}},
      {8 | 0x1000, false, false, 4, {"FOV changes", "Width is fixed", "Depth is fixed", "Height is fixed", "Pin the camera", "J"}},
      {0x1000, true, true, -1, {"FOV is fixed", "Width is fixed", "Depth is fixed", "Height is fixed", "Pin the object", "Jump to frame/Re-pin"}},
      {0x2000 | 0x1000, true, true, -1, {"FOV is fixed", "Width is fixed", "Depth is fixed", "Height is fixed", "Pin whole scene", "Jump to frame/Re-pin"}},
  };
  const int32_t ids[6] = {IDM_PERSP_PINFOVMD, IDM_PERSP_PINSCLXMD, IDM_PERSP_PINSCLYMD,
                          IDM_PERSP_PINSCLZMD, IDM_PERSP_PINCAMMD, IDM_PERSP_PINJMPMD};
  for (const Case& c : cases) {
    // Each case writes all four settings, so nothing carries over from the row before it.
    s.Fill([&] {
      d.SetInt(c.flags, A_MESH, m, MESH_PINFLAGS);
      d.SetInt(c.frame, A_MESH, m, MESH_PINFRAME);
      d.SetLongId(c.pinShot ? ruid : 0, A_MESH, m, MESH_PINSHOT);
      zv::SetMeshParent(d, m, c.parent ? obj : -1);
    });
    const auto got = PinToolbarTexts(d);
    for (int k = 0; k < 6; ++k) {
      // The table entries are wrapped in std::string because comparing two char pointers with ==
      // would compare addresses, not letters.
      const std::string want = std::string(c.texts[k]) == "F" ? fov : std::string(c.texts[k]) == "J" ? jump : c.texts[k];
      EXPECT_EQ(Text(got, ids[k]), want) << "flags " << c.flags << " button " << k;
    }
  }
}

}  // namespace
