// The mesh dispatch with recording steps: which routine runs on which mesh
// in which order for every display-flag combination, software switch and
// view kind; when the buffer is taken, markers drawn and spans rasterised;
// and the pick order of each rendering.
#include "render/meshdispatch.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scenedb/objattr.h"

namespace {

class Recorder final : public MeshDrawSteps {
 public:
  bool TakeBuffer() override {
    log.push_back("buffer");
    return bufferOk;
  }
  void DrawMesh(MeshRoutine r, int32_t m) override { log.push_back(Name(r) + std::to_string(m)); }
  void DrawMarker(int32_t o) override { log.push_back("marker" + std::to_string(o)); }
  void RenderSpans() override { log.push_back("spans"); }
  void Present() override { log.push_back("present"); }
  static std::string Name(MeshRoutine r) {
    switch (r) {
      case MESHR_SOLID_FRAG: return "solidfrag";
      case MESHR_SOLID_GDI: return "solidgdi";
      case MESHR_TOON_GDI: return "toon";
      case MESHR_WIRE_FRAG: return "wirefrag";
      case MESHR_WIRE_GDI: return "wiregdi";
      case MESHR_VPT_WIRE_FRAG: return "vptfrag";
      case MESHR_VPT_WIRE_GDI: return "vptgdi";
    }
    return "?";
  }
  std::vector<std::string> log;
  bool bufferOk = true;
};

using Log = std::vector<std::string>;

// Four meshes: 0 shown, 1 shown and selected, 2 hidden, 3 with MESH_SHOW 2;
// the camera and (with objects) two moving objects, the second hidden.
struct DispatchScene : meshtest::MeshScene {
  explicit DispatchScene(bool meshes = true, int32_t moving = 2) {
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    meshtest::Box(v, f);
    if (meshes)
      for (int i = 0; i < 4; ++i) AddMesh(v, f);
    Fill([&] {
      if (meshes) {
        doc.SetInt(1, A_MESH, 0, MESH_SHOW);
        doc.SetInt(1, A_MESH, 1, MESH_SHOW);
        doc.SetInt(0, A_MESH, 2, MESH_SHOW);
        doc.SetInt(2, A_MESH, 3, MESH_SHOW);
        zv::SelectMesh(doc, 1, true);
      }
    });
    for (int i = 0; i < moving; ++i) {
      const int32_t o = AddMoving();
      Fill([&] { doc.SetInt(i == 0 ? 1 : 0, A_OBJECT, o, OBJ_SHOW); });
    }
    Fill([&] { doc.SetInt(1, A_OBJECT, camera, OBJ_SHOW); });
  }
  Log Run(bool viewport, uint32_t flags, bool software, bool bufferOk = true) {
    Recorder r;
    r.bufferOk = bufferOk;
    MeshDrawChoice c;
    c.viewport = viewport;
    c.viewFlags = flags;
    c.software = software;
    RunMeshDrawPlan(doc, c, r);
    return r.log;
  }
};

TEST(MeshDispatch, RoutineAndPassOrderForEveryChoice) {
  DispatchScene s;
  const uint32_t S = MESHVIEW_SOLID, O = MESHVIEW_OUTLINE_SOLID, T = MESHVIEW_TOON;
  const struct {
    bool viewport;
    uint32_t flags;
    bool software;
    Log want;
  } rows[] = {
      // Camera view: MESH_SHOW 1 only; unselected (0) then selected (1).
      {false, S, true, {"buffer", "solidfrag0", "solidfrag1", "marker0", "marker1", "spans", "present"}},
      {false, S | O, true, {"buffer", "solidfrag0", "solidfrag1", "marker0", "marker1", "spans", "present"}},
      {false, S | T, true, {"buffer", "solidfrag0", "solidfrag1", "marker0", "marker1", "spans", "present"}},
      {false, S, false, {"solidgdi0", "solidgdi1"}},
      {false, S | T, false, {"solidgdi0", "solidgdi1"}},
      {false, T, true, {"toon0", "toon1"}},
      {false, T, false, {"toon0", "toon1"}},
      {false, T | O, false, {"toon0", "toon1"}},
      {false, 0, true, {"buffer", "wirefrag0", "wirefrag1", "marker0", "marker1", "spans", "present"}},
      {false, O, true, {"buffer", "wirefrag0", "wirefrag1", "marker0", "marker1", "spans", "present"}},
      {false, 0, false, {"wiregdi0", "wiregdi1"}},
      {false, O, false, {"wiregdi0", "wiregdi1"}},
      // Viewports: every non-zero MESH_SHOW, whatever the flags.
      {true, 0, false, {"vptgdi0", "vptgdi3", "vptgdi1"}},
      {true, S | O, false, {"vptgdi0", "vptgdi3", "vptgdi1"}},
      {true, T, false, {"vptgdi0", "vptgdi3", "vptgdi1"}},
      {true, S, true, {"buffer", "vptfrag0", "vptfrag3", "vptfrag1", "present"}},
      {true, T, true, {"buffer", "vptfrag0", "vptfrag3", "vptfrag1", "present"}},
  };
  // The markers go to objects with OBJ_SHOW set: the camera (0) and the first moving object (1).
  for (const auto& r : rows)
    EXPECT_EQ(s.Run(r.viewport, r.flags, r.software), r.want)
        << "viewport " << r.viewport << " flags " << std::hex << r.flags << " software " << r.software;
}

TEST(MeshDispatch, SolidSoftwareIsOnePassInTableOrder) {
  DispatchScene s;
  // Select mesh 0 and not 1: the solid fragment pass keeps table order, the others put 0 last.
  s.Fill([&] {
    zv::SelectMesh(s.doc, 1, false);
    zv::SelectMesh(s.doc, 0, true);
  });
  EXPECT_EQ(s.Run(false, MESHVIEW_SOLID, true),
            (Log{"buffer", "solidfrag0", "solidfrag1", "marker0", "marker1", "spans", "present"}));
  EXPECT_EQ(s.Run(false, MESHVIEW_SOLID, false), (Log{"solidgdi1", "solidgdi0"}));
  EXPECT_EQ(s.Run(false, 0, true),
            (Log{"buffer", "wirefrag1", "wirefrag0", "marker0", "marker1", "spans", "present"}));
}

TEST(MeshDispatch, SceneCasesOfTheMarkersAndTheBuffer) {
  {
    // No mesh and one camera: nothing at all, no buffer.
    DispatchScene s(false, 0);
    for (bool vp : {false, true})
      for (uint32_t f : {0u, MESHVIEW_SOLID, MESHVIEW_TOON})
        for (bool sw : {false, true}) EXPECT_TRUE(s.Run(vp, f, sw).empty());
  }
  {
    // No mesh and a moving object under software rendering: its marker is drawn.
    DispatchScene s(false, 1);
    EXPECT_EQ(s.Run(false, 0, true), (Log{"buffer", "marker0", "marker1", "spans", "present"}));
    EXPECT_EQ(s.Run(false, MESHVIEW_SOLID, true), (Log{"buffer", "marker0", "marker1", "spans", "present"}));
  }
  {
    // Meshes and only the camera: the marker pass and the rasterising are skipped.
    DispatchScene s(true, 0);
    EXPECT_EQ(s.Run(false, 0, true), (Log{"buffer", "wirefrag0", "wirefrag1", "present"}));
    EXPECT_EQ(s.Run(false, MESHVIEW_SOLID, true), (Log{"buffer", "solidfrag0", "solidfrag1", "present"}));
  }
  {
    // No buffer to be had: nothing is drawn.
    DispatchScene s;
    EXPECT_EQ(s.Run(false, 0, true, false), Log{"buffer"});
    EXPECT_EQ(s.Run(true, 0, true, false), Log{"buffer"});
  }
}

class PickRecorder final : public MeshPickSteps {
 public:
  double Solid(int32_t m) override { return log.push_back("solid" + std::to_string(m)), depth[m]; }
  bool Toon(int32_t m) override { return log.push_back("toon" + std::to_string(m)), hits[m]; }
  bool Wire(int32_t m) override { return log.push_back("wire" + std::to_string(m)), hits[m]; }
  bool Viewport(int32_t m) override { return log.push_back("vpt" + std::to_string(m)), hits[m]; }
  std::map<int32_t, double> depth;
  std::map<int32_t, bool> hits;
  Log log;
};

TEST(MeshDispatch, PickOrderOfEachRendering) {
  DispatchScene s;
  auto pick = [&](bool vp, uint32_t flags, PickRecorder& r, int32_t& m) {
    MeshDrawChoice c;
    c.viewport = vp;
    c.viewFlags = flags;
    return RunMeshPickPlan(s.doc, c, r, m);
  };
  {
    // Solid: the nearest non-zero depth whatever the selection; 0 never counts.
    PickRecorder r;
    r.depth = {{0, 3.0}, {1, 5.0}, {3, 1.0}};
    int32_t m = 7;
    EXPECT_TRUE(pick(false, MESHVIEW_SOLID, r, m));
    EXPECT_EQ(m, 0);
    EXPECT_EQ(r.log, (Log{"solid0", "solid1"}));
    PickRecorder z;
    z.depth = {{0, 0.0}, {1, 5.0}};
    EXPECT_TRUE(pick(false, MESHVIEW_SOLID | MESHVIEW_TOON, z, m));
    EXPECT_EQ(m, 1);
    PickRecorder none;
    m = 7;
    EXPECT_FALSE(pick(false, MESHVIEW_SOLID, none, m));
    EXPECT_EQ(m, -1);
  }
  {
    // Cartoon and wire: selected first, first hit wins, the index untouched without a hit.
    for (uint32_t flags : {MESHVIEW_TOON, 0u}) {
      const std::string k = flags ? "toon" : "wire";
      PickRecorder r;
      r.hits = {{0, true}, {1, true}};
      int32_t m = 7;
      EXPECT_TRUE(pick(false, flags, r, m));
      EXPECT_EQ(m, 1);
      EXPECT_EQ(r.log, (Log{k + "1"}));
      PickRecorder miss;
      EXPECT_FALSE(pick(false, flags, miss, m));
      EXPECT_EQ(m, 1);
      EXPECT_EQ(miss.log, (Log{k + "1", k + "0"}));
    }
  }
  {
    // Viewport: selected first, then every other non-zero MESH_SHOW in table order.
    PickRecorder r;
    r.hits = {{3, true}};
    int32_t m = 7;
    EXPECT_TRUE(pick(true, MESHVIEW_SOLID, r, m));
    EXPECT_EQ(m, 3);
    EXPECT_EQ(r.log, (Log{"vpt1", "vpt0", "vpt3"}));
  }
}

}  // namespace
