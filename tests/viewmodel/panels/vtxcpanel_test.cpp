// The Vertex Cache Control Panel's portable half: the axis mode and frame
// offset of a picked file, what the controls show for the selection, and the
// undo steps of its commands and of the offset spinner.
#include "viewmodel/panels/vtxcpanel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "mesh/testkit.h"
#include "mesh/vtxcache.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "viewmodel/base/thingmesh.h"

namespace {

// A point cache of one point and n frames starting at file frame start.
std::string Pc2(int32_t frames, float start) {
  std::string b("POINTCACHE2\0", 12);
  const auto put = [&](const void* p) { b.append(static_cast<const char*>(p), 4); };
  const int32_t one = 1, points = 1;
  const float rate = 1;
  put(&one), put(&points), put(&start), put(&rate), put(&frames);
  for (int32_t i = 0; i < frames; ++i)
    for (int k = 0; k < 3; ++k) {
      const float v = static_cast<float>(i);
      put(&v);
    }
  return b;
}

class PickHooks : public meshtest::CountingDocHooks {
 public:
  bool AskFileName(SceneDoc&, bool save, Str& path, const char*, const char* title, const char*) override {
    asked = title;
    if (save || answer.empty()) return false;
    path.Assign(answer.c_str());
    return true;
  }
  std::string answer, asked;
};

class VtxcPanelTest : public ::testing::Test {
 protected:
  VtxcPanelTest() {
    zv::DestroyAllVtxCaches();
    prev_ = SetDocHooks(&hooks);
    m = s.AddMesh({{0, 0, 0}}, {});
    m2 = s.AddMesh({{0, 0, 0}}, {});
    s.Fill([&] {
      s.doc.SetInt(10, A_SHOT, 0, SHOT_START);
      s.doc.SetInt(109, A_SHOT, 0, SHOT_END);
      s.doc.SetInt(120, A_SHOT, 0, SHOT_FRAMECNT);
      s.doc.SetInt(0, A_SHOT, 0, SHOT_INTLC);
    });
    s.doc.activeShot = 0;
  }
  ~VtxcPanelTest() override {
    SetDocHooks(prev_);
    zv::DestroyAllVtxCaches();
  }
  std::string Write(const std::string& bytes, const char* name) {
    const std::string path = s.dir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  void Select(std::initializer_list<int32_t> meshes) {
    s.Fill([&] {
      thingmesh::ClearSelection(s.doc);
      for (int32_t k : meshes) thingmesh::Select(s.doc, k, true);
    });
  }
  std::string UndoName() {
    Str t;
    return s.doc.GetUndoText(t, 0) ? t.Text() : "";
  }
  meshtest::MeshScene s;
  PickHooks hooks;
  int32_t m = -1, m2 = -1;

 private:
  DocHooks* prev_ = nullptr;
};

TEST_F(VtxcPanelTest, AxisModeOfAPickedFile) {
  struct Case {
    int32_t pref;
    const char* path;
    int32_t axis;
  } cases[] = {
      {-1, "/c/walk.pc2", 0}, {-1, "/c/walk.PC2", 0}, {-1, "/c/walk.abc", 1},
      {-1, "/c/walk.mdd", 1}, {-1, "/c/walk.0001", 1}, {1, "/c/walk.pc2", 1},
      {0, "/c/walk.mdd", 0},
  };
  for (const Case& c : cases) {
    ++AppPrefs->suppress;
    SetPrefInt(PREF_vtcAxisMode, c.pref);
    --AppPrefs->suppress;
    EXPECT_EQ(VtxCacheAxisForFile(c.path), c.axis) << c.pref << " " << c.path;
  }
}

TEST_F(VtxcPanelTest, FrameOffsetFromTheCacheAndTheShot) {
  // The shot: range 10..109 of 120 media frames.
  struct Case {
    int32_t frames;
    float start;
    int32_t offset;
  } cases[] = {{120, 1001, 1001}, {48, 1001, 991}, {100, 5, -5}, {200, 1001, 1001}};
  for (const Case& c : cases)
    EXPECT_EQ(VtxCacheOffsetForFile(s.doc, Write(Pc2(c.frames, c.start), "c.pc2").c_str()), c.offset) << c.frames;
  EXPECT_EQ(VtxCacheOffsetForFile(s.doc, s.dir.File("missing.pc2").c_str()), 0);
  // Interlaced: the media count doubles.
  s.Fill([&] { s.doc.SetInt(1, A_SHOT, 0, SHOT_INTLC); });
  EXPECT_EQ(VtxCacheOffsetForFile(s.doc, Write(Pc2(240, 7), "c.pc2").c_str()), 7);
  EXPECT_EQ(VtxCacheOffsetForFile(s.doc, Write(Pc2(120, 7), "c.pc2").c_str()), 7);
}

TEST_F(VtxcPanelTest, ControlsFollowTheSelectionAndCommandsAreUndoSteps) {
  VtxCachePanelView v;
  VtxCachePanelState(s.doc, v);
  EXPECT_FALSE(v.enabled);
  EXPECT_EQ(v.fileCaption, "Set file");
  EXPECT_FALSE(VtxCacheSetFileCommand(s.doc));
  const std::string walk = Write(Pc2(48, 1001), "walk.pc2");
  Select({m});
  // Cancel in the file dialog: nothing changes, no step.
  EXPECT_FALSE(VtxCacheSetFileCommand(s.doc));
  EXPECT_EQ(hooks.asked, "Select Vertex Cache File");
  EXPECT_EQ(UndoName(), "");
  hooks.answer = walk;
  ASSERT_TRUE(VtxCacheSetFileCommand(s.doc));
  EXPECT_EQ(UndoName(), "Set vertex cache");
  VtxCachePanelState(s.doc, v);
  EXPECT_TRUE(v.enabled);
  EXPECT_EQ(v.fileCaption, "walk.pc2");
  EXPECT_FALSE(v.yUp);
  EXPECT_EQ(v.offset, 991);
  EXPECT_EQ(VtxCacheFolderToShow(s.doc), s.dir.File(""));
  // Two selected: the panel is disabled; the axis and Clear act on both.
  Select({m, m2});
  VtxCachePanelState(s.doc, v);
  EXPECT_FALSE(v.enabled);
  ASSERT_TRUE(VtxCacheAxisCommand(s.doc, true));
  EXPECT_EQ(UndoName(), "Set axis-up mode");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m2, MESH_VCAXISMODE), 1);
  ASSERT_TRUE(VtxCacheClearCommand(s.doc));
  EXPECT_EQ(UndoName(), "Clear vertex cache");
  Str f;
  s.doc.GetString(f, A_MESH, m, MESH_VCFILE);
  EXPECT_STREQ(f.Text(), "");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_VCAXISMODE), 1);  // the axis mode and offset stay
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_VCFRAMEOFFSET), 991);
  EXPECT_TRUE(zv::OpenVtxCachePaths().empty());
  s.doc.UndoStep();
  s.doc.GetString(f, A_MESH, m, MESH_VCFILE);
  EXPECT_EQ(f.Text(), walk);
}

TEST_F(VtxcPanelTest, OffsetSpinnerDragClickAndCancel) {
  Select({m});
  // A click: begin, change and end in one notification.
  VtxCacheOffsetNotify(s.doc, 1 | 2 | 4, 12.4);
  EXPECT_EQ(UndoName(), "Set vtxc cache offset");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_VCFRAMEOFFSET), 12);
  // A drag: its end carries no change.
  VtxCacheOffsetNotify(s.doc, 1, 12);
  VtxCacheOffsetNotify(s.doc, 2, 13);
  VtxCacheOffsetNotify(s.doc, 2, 17.6);
  VtxCacheOffsetNotify(s.doc, 4, 18);
  EXPECT_EQ(UndoName(), "Unknown?");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_VCFRAMEOFFSET), 18);
  // A cancelled drag leaves no step and the value as it was.
  VtxCacheOffsetNotify(s.doc, 1, 18);
  VtxCacheOffsetNotify(s.doc, 2, 40);
  VtxCacheOffsetNotify(s.doc, 8, 40);
  EXPECT_FALSE(s.doc.holding);
  EXPECT_EQ(UndoName(), "Unknown?");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_VCFRAMEOFFSET), 18);
  s.doc.UndoStep();
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_VCFRAMEOFFSET), 12);
}

}  // namespace
