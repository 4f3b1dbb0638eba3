// The extraction job: its titles, progress, its own undo step, cancellation
// that leaves the scene's bytes as they were, and a caller's open group left
// to the caller.
#include "texture/texjob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/progjob.h"
#include "foundation/str.h"
#include "texture/mtgextract.h"
#include "texture/texscene.h"

namespace {

using namespace textest;

const Plane kWall{Vector(-1, 0, -1), Vector(2, 0, 0), Vector(0, 0, 2), Smooth};

// Records what the job showed and how far its progress went.
class WatchJob : public ProgressJobHooks {
 public:
  WatchJob() { prev = SetProgressJobHooks(this); }
  ~WatchJob() override { SetProgressJobHooks(prev); }
  int32_t Run(ProgressJob& job, const std::function<int32_t()>& worker) override {
    title = job.title;
    const int32_t r = ProgressJobHooks::Run(job, worker);
    last = job.progress->load();
    return r;
  }
  std::string title;
  double last = -1;
  ProgressJobHooks* prev;
};

// Slows every frame (through the garbage outlines a masking mesh asks for)
// so that a poll can cancel in the middle of the run.
class SlowFrames : public zv::TextureHooks {
 public:
  SlowFrames() { prev = zv::SetTextureHooks(this); }
  ~SlowFrames() override { zv::SetTextureHooks(prev); }
  void GarbageOutlines(SceneDoc&, int32_t, int32_t, std::vector<zv::GarbageOutline>&) override {
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  std::atomic<int> frames{0};
  zv::TextureHooks* prev;
};

struct JobScene : TexScene {
  int32_t a = -1, b = -1;
  JobScene() {
    a = AddPlane(kWall);
    b = AddPlane(kWall, 32);
    Fill([&] {
      doc.SetString("Wall", A_MESH, a, MESH_NAME);
      doc.SetString("Wall_2", A_MESH, b, MESH_NAME);
    });
    std::vector<std::pair<Vector, Vector>> path;
    for (int f = 0; f < 6; ++f) path.push_back({Vector(0.05 * f, -3, 0), Vector(0, 0, 0)});
    Shoot(path);
    Textured(a, 0, 0, -1);
    Textured(b, 2, 1, 0);
  }
};

TEST(TextureJob, TitlesNameTheMeshOrAll) {
  JobScene s;
  EXPECT_EQ(zv::TextureJobTitle(s.doc, s.a), "Wall: Texture extraction in progress");
  EXPECT_EQ(zv::TextureJobTitle(s.doc, -1), "Texture extract all in progress");
}

TEST(TextureJob, RunsToOneUndoStepWithProgressAtTheEnd) {
  JobScene s;
  WatchJob watch;
  EXPECT_EQ(zv::RunTextureExtraction(s.doc, s.a), 1);
  EXPECT_EQ(watch.title, "Wall: Texture extraction in progress");
  EXPECT_EQ(watch.last, 100.0);
  EXPECT_EQ(s.doc.holding, 0);
  EXPECT_EQ(s.doc.background_job, 0);
  Str step;
  ASSERT_TRUE(s.doc.GetUndoText(step, 0));
  EXPECT_STREQ(step.Text(), "Compute textures");
  EXPECT_EQ(s.doc.GetLen(A_MESH, s.a, MESH_TXTR_DATA), 16 * 64 * 64);
  EXPECT_EQ(s.doc.GetInt(A_MESH, s.a, MESH_TXTR_SHOT), 0);
  // Undo takes the texture and the shot it filled in away again.
  s.doc.UndoStep();
  EXPECT_EQ(s.doc.GetLen(A_MESH, s.a, MESH_TXTR_DATA), 0);
  EXPECT_EQ(s.doc.GetInt(A_MESH, s.a, MESH_TXTR_SHOT), -1);
}

TEST(TextureJob, CancelLeavesTheSceneBytesAsTheyWere) {
  for (int32_t mesh : {0, -1}) {
    JobScene s;
    s.Set(s.a, MESH_TXTR_GARMASK, 1);
    s.Set(s.b, MESH_TXTR_GARMASK, 1);
    s.Fill([&] { s.doc.SetInt(0, A_MESH, s.a, MESH_TXTR_SHOT); });
    const std::string before = s.Bytes();
    SlowFrames slow;
    WatchJob watch;
    watch.onPoll = [](ProgressJob& job, double p) {
      if (p > 0) job.cancel->store(1);
    };
    EXPECT_EQ(zv::RunTextureExtraction(s.doc, mesh), 0) << mesh;
    EXPECT_LT(slow.frames.load(), 6) << mesh;  // stopped before the end
    EXPECT_GT(watch.last, 0.0) << mesh;
    EXPECT_LT(watch.last, 100.0) << mesh;
    EXPECT_EQ(s.doc.holding, 0);
    EXPECT_EQ(s.Bytes(), before) << mesh;
  }
}

TEST(TextureJob, InsideTheCallersGroupTheGroupStaysTheCallers) {
  JobScene s;
  const std::string before = s.Bytes();
  s.doc.BeginUndo();
  EXPECT_EQ(zv::RunTextureExtraction(s.doc, -1), 1);
  EXPECT_EQ(s.doc.holding, 1);
  EXPECT_EQ(s.doc.GetLen(A_MESH, s.b, MESH_TXTR_DATA), 16 * 32 * 32);
  EXPECT_EQ(s.doc.GetLen(A_MESH, s.a, MESH_TXTR_DATA), 0);  // its shot is unset: not in an all-meshes run
  s.doc.AbandonUndo();
  EXPECT_EQ(s.Bytes(), before);
}

}  // namespace
