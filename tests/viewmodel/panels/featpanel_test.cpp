#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/featpanel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "features/blip.h"
#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/nnmodel.h"
#include "features/testkit.h"
#include "foundation/config.h"
#include "foundation/parallel.h"
#include "foundation/undo.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/sceneundo.h"
#include "shots/skipframes.h"
#include "support/ui_script.h"
#include "viewmodel/panels/advfeat.h"
#include "viewmodel/base/bliprun.h"

namespace {

using namespace feattest;

constexpr int32_t W = 192, H = 128;

// The panel's user interface: frames in memory, the blip run on the calling
// thread, and a record of what the panel asked for.
class FakeFeatureUi final : public FeatureHooks {
 public:
  explicit FakeFeatureUi(MemFrames& frames) : frames_(frames) {}
  std::shared_ptr<BlipFrameSource> Frames(SceneDoc&) override {
    return std::shared_ptr<BlipFrameSource>(&frames_, [](BlipFrameSource*) {});
  }
  int32_t RunBlipDialog(SceneDoc& doc, int32_t first, int32_t last) override {
    runs.emplace_back(first, last);
    return RunBlipsHeadless(doc, Frames(doc), first, last);
  }
  void RedrawAll(SceneDoc&) override { ++redraws; }
  void RestoreMainWindow() override { ++restores; }
  bool ShiftDown() override { return shift; }
  void RefreshDisplayArea() override { ++areaRefreshes; }
  void SetPeelButton(bool on) override { peelButton.push_back(on); }
  void ToggleAdvancedDialog(SceneDoc&) override { ++advanced; }

  std::vector<std::pair<int32_t, int32_t>> runs;
  std::vector<bool> peelButton;
  int32_t redraws = 0, restores = 0, areaRefreshes = 0, advanced = 0;
  bool shift = false;

 private:
  MemFrames& frames_;
};

// Per frame, every blip's previous and following link.
using Links = std::vector<std::vector<std::pair<int32_t, int32_t>>>;

class FeaturePanel : public BlipFixture {
 protected:
  void SetUp() override {
    prev_ = SetFeatureHooks(&ui);
    Fill([&] {
      doc.SetInt(W, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(H, A_SHOT, shot, SHOT_IMGHEIGHT);
      doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT);
      SetBlipDefaults(doc, shot, 1);
      doc.SetInt(0, A_SCENE, SCENE_SPLCHG);
    });
  }
  void TearDown() override { SetFeatureHooks(prev_); }

  // A textured plate drifting right and up.
  void PutFrames(int32_t n) {
    for (int32_t f = 0; f < n; ++f) {
      std::vector<Spot> s = GridSpots(W, H, 16, 1.5, 9000, 23);
      for (Spot& p : s) p.x += 0.6 * f, p.y -= 0.3 * f;
      frames.Put(shot, f, W, H, RenderSpots(W, H, s, 150, static_cast<uint32_t>(f + 1)));
    }
  }
  void DetectAndLink(int32_t first, int32_t last) {
    Fill([&] {
      AutoTrackStatus status;
      ASSERT_TRUE(FindBlips(doc, frames, shot, first, last, status));
      LinkBlips(doc, shot, first, last);
    });
  }
  Links LinksOf(int32_t first, int32_t last) const {
    Links out;
    for (int32_t f = first; f <= last; ++f) {
      auto& row = out.emplace_back();
      for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) {
        const Blip b = GetBlip(doc, shot, f, i);
        row.emplace_back(b.previous, b.following);
      }
    }
    return out;
  }
  // Every blip of the frames linked to nothing (call without undo).
  void CutAllLinks(int32_t first, int32_t last) {
    for (int32_t f = first; f <= last; ++f) {
      const int32_t n = BlipCount(doc, shot, f);
      if (n == 0) continue;
      ListHdr* l = NewBlipList(n);
      Blip* d = static_cast<Blip*>(l->Data());
      for (int32_t i = 0; i < n; ++i) {
        d[i] = GetBlip(doc, shot, f, i);
        d[i].previous = d[i].following = -1;
      }
      doc.PutNode(l, A_BLIP, shot, f);
    }
  }
  // The links a fresh LinkBlips makes over the same blips and skip list.
  Links FreshLinks(int32_t first, int32_t last) {
    Fill([&] {
      CutAllLinks(first, last);
      LinkBlips(doc, shot, first, last);
    });
    return LinksOf(first, last);
  }
  int32_t Steps() const {
    int32_t n = 0;
    Str s;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string Newest() const {
    Str s;
    doc.GetUndoText(s, 0);
    return s.Text();
  }
  // The newest step keeps a copy of the whole scene.
  bool NewestIsWholeTree() const {
    if (doc.undolist.Count() == 0) return false;
    const auto* unit = dynamic_cast<const AcceptUnit*>(doc.undolist.Last());
    return unit && unit->records.Count() == 1 && dynamic_cast<const Mondo*>(unit->records[0]) != nullptr;
  }
  int32_t SceneInt(int32_t attr) const { return doc.GetInt(A_SCENE, attr); }

  FakeFeatureUi ui{frames};

 private:
  FeatureHooks* prev_ = nullptr;
};

// Each detection command: its undo step and kind, the trail enforcement off
// without a step of its own, the frames it covers.
TEST_F(FeaturePanel, DetectionCommandsAndTheirSteps) {
  PutFrames(40);
  doc.playFirst = 2, doc.playLast = 5;
  doc.currentFrame = 7;
  struct Case {
    int32_t id;
    const char* label;
    bool wholeTree;
    int32_t first, last;  // the frames that get blips
  } cases[] = {
      {IDC_FEAT_BLIPS_THIS_FRAME, "Blips this frame", false, 7, 7},
      {IDC_FEAT_BLIPS_PLAYBACK_RANGE, "Find Blips", true, 2, 5},
      {IDC_FEAT_BLIPS_ALL_FRAMES, "Find Blips", true, 0, 39},
  };
  for (const Case& c : cases) {
    Fill([&] { doc.MakeNode(A_BLIP, shot); });
    SetPrefInt(PREF_enforceBlipTrail, 1);
    const int32_t before = Steps(), refreshes = ui.areaRefreshes;
    FeaturePanelCommand(doc, c.id, 0, 0);
    EXPECT_EQ(Steps(), before + 1) << c.label;
    EXPECT_EQ(Newest(), c.label);
    EXPECT_EQ(NewestIsWholeTree(), c.wholeTree) << c.label;
    EXPECT_EQ(PrefInt(PREF_enforceBlipTrail), 0) << c.label;
    EXPECT_EQ(ui.areaRefreshes, refreshes + 1) << c.label;
    for (int32_t f = 0; f < 40; ++f) EXPECT_EQ(BlipCount(doc, shot, f) > 20, f >= c.first && f <= c.last) << c.label << f;
  }
  // The ranges went to the blip run; the runs restored the main window.
  ASSERT_EQ(ui.runs.size(), 2u);
  EXPECT_EQ(ui.runs[0], std::make_pair(2, 5));
  EXPECT_EQ(ui.runs[1], std::make_pair(0, 39));
  EXPECT_EQ(ui.restores, 2);
  // A linked frame: the whole-range run's links equal a fresh linking.
  const Links made = LinksOf(0, 39);
  EXPECT_EQ(made, FreshLinks(0, 39));
  int32_t linked = 0;
  for (const auto& row : made)
    for (const auto& l : row) linked += l.second >= 0;
  EXPECT_GT(linked, 200);
}

TEST_F(FeaturePanel, LinkFramesStepFollowsMondoLink) {
  PutFrames(6);
  DetectAndLink(0, 5);
  const Links fresh = LinksOf(0, 5);
  for (int32_t mondo : {1, 0}) {
    // Links cut before, made again by the command; splines marked changed.
    Fill([&] {
      CutAllLinks(0, 5);
      doc.SetInt(1, A_SCENE, SCENE_SPLCHG);
    });
    SetPrefInt(PREF_mondoLink, mondo);
    FeaturePanelCommand(doc, IDC_FEAT_LINK_FRAMES, 0, 0);
    EXPECT_EQ(Newest(), "Relink frame");
    EXPECT_EQ(NewestIsWholeTree(), mondo == 1);
    EXPECT_EQ(SceneInt(SCENE_SPLCHG), 0);
    EXPECT_EQ(LinksOf(0, 5), fresh) << mondo;
  }
}

// Peel All: one whole-tree step even with mondoLink off, every object of the
// shot peeled in object order.
TEST_F(FeaturePanel, PeelAllPeelsACameraAndTwoObjectsInOrder) {
  PutFrames(16);
  const int32_t o1 = scene.AddMoving(), o2 = scene.AddMoving();
  Fill([&] {
    AutoTrackStatus status;
    ASSERT_TRUE(FindBlips(doc, frames, shot, 0, 15, status));
    // Thirds of the image belong to the camera and the two objects.
    for (int32_t f = 0; f < 16; ++f) {
      Blip* b = const_cast<Blip*>(BlipData(doc, shot, f));
      for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i)
        b[i].obj = static_cast<int16_t>(b[i].u < -1.0f / 3 ? scene.camera : b[i].u < 1.0f / 3 ? o1 : o2);
    }
    LinkBlips(doc, shot, 0, 15);
  });
  SetPrefInt(PREF_mondoLink, 0);
  const int32_t before = doc.GetSafeCount(A_TRACKER), steps = Steps();
  FeaturePanelCommand(doc, IDC_FEAT_PEEL_ALL, 0, 0);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Peel All");
  EXPECT_TRUE(NewestIsWholeTree());
  std::vector<int32_t> owners;
  for (int32_t t = before; t < doc.GetSafeCount(A_TRACKER); ++t) {
    const int32_t o = doc.GetInt(A_TRACKER, t, TRACKER_OBJ);
    if (owners.empty() || owners.back() != o) owners.push_back(o);
  }
  EXPECT_EQ(owners, (std::vector<int32_t>{scene.camera, o1, o2}));
  doc.UndoStep();
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), before);
}

// The question before linking: Yes, No and Cancel with askAboutLink on, no
// question with it off, nothing to link while the splines did not change.
TEST_F(FeaturePanel, PeelQuestions) {
  PutFrames(4);
  DetectAndLink(0, 3);
  struct Case {
    int32_t id, splchg, ask, answer;  // answer 0: no box expected
    bool linked;
    int32_t peelMode;
    const char* step;  // the new undo step, null for none
  } cases[] = {
      {IDC_FEAT_PEEL, 0, 1, 0, false, 1, nullptr},
      {IDC_FEAT_PEEL, 1, 0, 0, true, 1, "Relink frame"},
      {IDC_FEAT_PEEL, 1, 1, UIA_YES, true, 1, "Relink frame"},
      {IDC_FEAT_PEEL, 1, 1, UIA_NO, false, 1, nullptr},
      {IDC_FEAT_PEEL, 1, 1, UIA_CANCEL, false, 0, nullptr},
      {IDC_FEAT_PEEL_ALL, 0, 1, 0, false, 0, "Peel All"},
      {IDC_FEAT_PEEL_ALL, 1, 0, 0, true, 0, "Peel All"},
      {IDC_FEAT_PEEL_ALL, 1, 1, UIA_YES, true, 0, "Peel All"},
      {IDC_FEAT_PEEL_ALL, 1, 1, UIA_NO, false, 0, "Peel All"},
      {IDC_FEAT_PEEL_ALL, 1, 1, UIA_CANCEL, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.id) + " splchg " + std::to_string(c.splchg) + " ask " +
                             std::to_string(c.ask) + " answer " + std::to_string(c.answer);
    ScriptedUi answers;
    if (c.answer) answers.answers.push_back(c.answer);
    Fill([&] { doc.SetInt(c.splchg, A_SCENE, SCENE_SPLCHG); });
    SetPrefInt(PREF_askAboutLink, c.ask);
    UiState(doc).peel_mode = 0;
    ui.peelButton.clear();
    const int32_t steps = Steps();
    FeaturePanelCommand(doc, c.id, 0, 1);
    ASSERT_EQ(answers.boxes.size(), c.answer ? 1u : 0u) << what;
    if (c.answer) {
      EXPECT_EQ(answers.boxes[0].title, "Zentrovue");
      EXPECT_EQ(answers.boxes[0].text, "Splines have changed, and a 'Link frames' is needed. Do it now?");
      EXPECT_EQ(answers.boxes[0].type, UIB_YESNOCANCEL | UII_QUESTION);
    }
    EXPECT_EQ(SceneInt(SCENE_SPLCHG), c.linked ? 0 : c.splchg) << what;
    EXPECT_EQ(UiState(doc).peel_mode, c.peelMode) << what;
    EXPECT_EQ(Steps(), steps + (c.step ? 1 : 0)) << what;
    if (c.step) EXPECT_EQ(Newest(), c.step) << what;
    const bool off = c.id == IDC_FEAT_PEEL && c.answer == UIA_CANCEL;
    EXPECT_EQ(ui.peelButton, off ? std::vector<bool>{false} : std::vector<bool>{}) << what;
  }
}

TEST_F(FeaturePanel, DeleteLeadenKeepsGoldenTrackersAndOtherShots) {
  const int32_t onShot = scene.AddMoving(), elsewhere = scene.AddMoving();
  struct Row {
    int32_t object, blip;
    bool kept;
  } rows[] = {{scene.camera, 3, false}, {scene.camera, -1, true}, {elsewhere, 5, true}, {onShot, 0, false},
              {onShot, -1, true}};
  std::vector<int64_t> kept;
  Fill([&] {
    doc.SetInt(shot + 1, A_OBJECT, elsewhere, OBJ_SHOT);
    for (const Row& r : rows) {
      int32_t t = -1;
      scene.axs().CreateTrk(t, r.object);
      doc.SetInt(r.blip, A_TRACKER, t, TRACKER_BLIP);
      if (r.kept) kept.push_back(doc.GetLongId(A_TRACKER, t, TRACKER_RUID));
    }
  });
  FeaturePanelCommand(doc, IDC_FEAT_DELETE_LEADEN, 0, 0);
  EXPECT_EQ(Newest(), "Delete Leaden Trackers");
  EXPECT_FALSE(NewestIsWholeTree());
  std::vector<int64_t> left;
  for (int32_t t = 0; t < doc.GetSafeCount(A_TRACKER); ++t) left.push_back(doc.GetLongId(A_TRACKER, t, TRACKER_RUID));
  EXPECT_EQ(left, kept);
  doc.UndoStep();
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), 5);
}

TEST_F(FeaturePanel, ToGoldenDetachesTheSelectedTrackers) {
  std::vector<int32_t> t(3);
  Fill([&] {
    for (int32_t i = 0; i < 3; ++i) {
      t[i] = scene.AddTracker();
      doc.SetInt(2 + i, A_TRACKER, t[i], TRACKER_BLIP);
      doc.SetInt(5, A_TRACKER, t[i], TRACKER_BLFRM);
    }
    scene.axs().SetTrkSelected(t[0], true);
    scene.axs().SetTrkSelected(t[2], true);
  });
  FeaturePanelCommand(doc, IDC_FEAT_TO_GOLDEN, 0, 0);
  EXPECT_EQ(Newest(), "Changed to golden");
  const int32_t want[3][2] = {{-1, -1}, {3, 5}, {-1, -1}};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(doc.GetInt(A_TRACKER, t[i], TRACKER_BLIP), want[i][0]) << i;
    EXPECT_EQ(doc.GetInt(A_TRACKER, t[i], TRACKER_BLFRM), want[i][1]) << i;
  }
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_TRACKER, t[0], TRACKER_BLIP), 2);
}

// A selection inside the list stores the section's tag and applies its
// defaults; one outside it stores nothing, and no step results.
TEST_F(FeaturePanel, MotionConfiguration) {
  ScopedConfig cfg;
  cfg.Set("mcf1", "ccft", 1);
  cfg.Set("mcf1", "mtkl", 25);
  cfg.Set("mcf2", "ccft", 1);
  cfg.Set("mcf2", "mtkl", 40);
  cfg.Set("mcf2", "sbsz", 9);
  AppConfig.Add(ConfigTag("mcf2"), ConfigTag("name"), 0, "Tripod");
  const MotionConfigs configs = FeatureMotionConfigs();
  ASSERT_GE(configs.tags.size(), 2u);
  const size_t n = configs.tags.size();
  EXPECT_EQ(configs.tags[n - 2], ConfigTag("mcf1"));
  EXPECT_EQ(configs.names[n - 2], "mcf1");  // no name: the tag
  EXPECT_EQ(configs.names[n - 1], "Tripod");
  const int32_t cam = scene.camera;
  FeaturePanelCommand(doc, IDC_FEAT_MOTION_LIST, 1, static_cast<int32_t>(n - 1));
  EXPECT_EQ(Newest(), "Object Motion Configuration");
  EXPECT_EQ(static_cast<uint32_t>(doc.GetInt(A_OBJECT, cam, OBJ_COCO)), ConfigTag("mcf2"));
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), 40);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE), 9);
  FeaturePanelView v;
  FeaturePanelRefresh(doc, configs, v);
  EXPECT_EQ(v.motionSel, static_cast<int32_t>(n - 1));
  const int32_t steps = Steps();
  for (int32_t sel : {-1, static_cast<int32_t>(n), 99}) FeaturePanelCommand(doc, IDC_FEAT_MOTION_LIST, 1, sel);
  FeaturePanelCommand(doc, IDC_FEAT_MOTION_LIST, 7, 0);  // a drop-down, not a selection
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(static_cast<uint32_t>(doc.GetInt(A_OBJECT, cam, OBJ_COCO)), ConfigTag("mcf2"));
  doc.UndoStep();
  EXPECT_EQ(doc.GetInt(A_OBJECT, cam, OBJ_LINKPAR, OBJ_LINKPAR_MINTRKLEN), 12);
  ConfigRemove(AppConfig, ConfigTag("mcf2"), ConfigTag("name"));
}

// Skipping cuts a frame's links and relinks the next unskipped frame over
// it; un-skipping links it back. Every state's links equal a fresh linking
// of the same blips with the same skip list.
TEST_F(FeaturePanel, SkipFramesRelinkAsAFreshLinking) {
  PutFrames(12);
  DetectAndLink(0, 11);
  const struct {
    int32_t frame;
    bool skipped;
  } toggles[] = {{5, true}, {6, true}, {11, true}, {0, true}, {5, false}, {0, false}, {11, false}, {6, false}};
  for (const auto& t : toggles) {
    doc.currentFrame = t.frame;
    FeaturePanelCommand(doc, IDC_FEAT_SKIP_FRAME, 0, 0);
    EXPECT_EQ(Newest(), "Skip frame");
    EXPECT_EQ(IsSkipFrame(doc, shot, t.frame), t.skipped) << t.frame;
    const Links got = LinksOf(0, 11);
    if (t.skipped)
      for (const auto& l : got[static_cast<size_t>(t.frame)]) EXPECT_EQ(l, std::make_pair(-1, -1)) << t.frame;
    EXPECT_EQ(got, FreshLinks(0, 11)) << "after toggling frame " << t.frame;
  }
  // Undo brings the skip back with the links it had.
  const Links unskipped = LinksOf(0, 11);
  doc.UndoStep();
  EXPECT_TRUE(IsSkipFrame(doc, shot, 6));
  EXPECT_NE(LinksOf(0, 11), unskipped);
}

// Un-skipping a frame without blips detects it first when the next
// unskipped frame has blips, and not when it has none.
TEST_F(FeaturePanel, UnskippingAnEmptyFrameDetectsItFirst) {
  PutFrames(10);
  DetectAndLink(0, 9);
  Fill([&] {
    for (int32_t f : {3, 4, 8}) doc.PutNode(NewBlipList(0), A_BLIP, shot, f);
    SetSkipFrame(doc, shot, 3, true);
    SetSkipFrame(doc, shot, 8, true);
  });
  FreshLinks(0, 9);
  doc.currentFrame = 8;
  FeaturePanelCommand(doc, IDC_FEAT_SKIP_FRAME, 0, 0);
  EXPECT_FALSE(IsSkipFrame(doc, shot, 8));
  EXPECT_GT(BlipCount(doc, shot, 8), 20);
  const Links got = LinksOf(0, 9);
  int32_t intoEight = 0;
  for (const auto& l : got[8]) intoEight += l.first >= 0;
  EXPECT_GT(intoEight, 10);  // the new blips have their objects: they link
  EXPECT_EQ(got, FreshLinks(0, 9));
  doc.currentFrame = 3;  // frame 4 has no blips: nothing is detected
  FeaturePanelCommand(doc, IDC_FEAT_SKIP_FRAME, 0, 0);
  EXPECT_FALSE(IsSkipFrame(doc, shot, 3));
  EXPECT_EQ(BlipCount(doc, shot, 3), 0);
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_TRUE(IsSkipFrame(doc, shot, 8));
  EXPECT_EQ(BlipCount(doc, shot, 8), 0);
}

// Clear un-skips from the current frame on (Shift: the whole shot) and cuts
// the list there (Shift: empties it).
TEST_F(FeaturePanel, ClearSkipFramesWithAndWithoutShift) {
  PutFrames(12);
  DetectAndLink(0, 11);
  for (int32_t f : {2, 6, 9}) {
    doc.currentFrame = f;
    FeaturePanelCommand(doc, IDC_FEAT_SKIP_FRAME, 0, 0);
  }
  doc.currentFrame = 5;
  FeaturePanelCommand(doc, IDC_FEAT_CLEAR, 0, 0);
  EXPECT_EQ(Newest(), "Kill skip-frame track");
  EXPECT_TRUE(IsSkipFrame(doc, shot, 2));
  EXPECT_FALSE(IsSkipFrame(doc, shot, 6));
  EXPECT_FALSE(IsSkipFrame(doc, shot, 9));
  EXPECT_EQ(doc.GetCount(A_SHOT, shot, SHOT_SKIPFRAME), 5);
  EXPECT_EQ(LinksOf(0, 11), FreshLinks(0, 11));
  ui.shift = true;
  FeaturePanelCommand(doc, IDC_FEAT_CLEAR, 0, 0);
  EXPECT_FALSE(IsSkipFrame(doc, shot, 2));
  EXPECT_EQ(doc.GetCount(A_SHOT, shot, SHOT_SKIPFRAME), 0);
  EXPECT_EQ(LinksOf(0, 11), FreshLinks(0, 11));
  doc.UndoStep();
  EXPECT_TRUE(IsSkipFrame(doc, shot, 2));
}

// The neural-net list: a model's settings are copied into the shot, entry 0
// empties the name; a name that is not installed shows as entry 0.
TEST_F(FeaturePanel, NeuralNetChoice) {
  auto* m = new NNModel;
  m->name.Assign("Test blips");
  m->folder.Assign("tblips");
  m->kind = NNKIND_BLIPS;
  m->kernel_size = 9;
  m->tile_width = 96, m->tile_height = 80, m->tiles_per_batch = 4;
  m->minimum_ampl = 0.05, m->minimum_contrast = 0.07, m->blip_density = 0.003;
  NNModelTable.push_back(m);
  const MotionConfigs none;
  FeaturePanelView v;
  FeaturePanelCommand(doc, IDC_FEAT_NN_LIST, 1, 1);
  EXPECT_EQ(Newest(), "Set Neural Net Model");
  Str name;
  doc.GetString(name, A_SHOT, shot, SHOT_NNMODEL);
  EXPECT_STREQ(name.Text(), "tblips");
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_NNTILEW), 96);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_NNTILEH), 80);
  EXPECT_EQ(doc.GetInt(A_SHOT, shot, SHOT_NNTILEBATCH), 4);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_NNMINAMP), 0.05);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_NNSETTING), 0.07);
  EXPECT_DOUBLE_EQ(doc.GetDouble(A_SHOT, shot, SHOT_NNDENSITY), 0.003);
  FeaturePanelRefresh(doc, none, v);
  EXPECT_EQ(v.nnModels.size(), NNModelTable.size() + 1);
  EXPECT_EQ(v.nnSel, FindNNModel("tblips", NNKIND_BLIPS) + 1);
  int32_t rows = 0;
  AdvFeatureDefs(doc, shot, &rows);
  EXPECT_EQ(rows, kAdvFeatureNNRows);
  FeaturePanelCommand(doc, IDC_FEAT_NN_LIST, 1, 0);
  doc.GetString(name, A_SHOT, shot, SHOT_NNMODEL);
  EXPECT_STREQ(name.Text(), "");
  AdvFeatureDefs(doc, shot, &rows);
  EXPECT_EQ(rows, kAdvFeatureClassicRows);
  Fill([&] { doc.SetString("gone", A_SHOT, shot, SHOT_NNMODEL); });
  FeaturePanelRefresh(doc, none, v);
  EXPECT_EQ(v.nnSel, 0);
  NNModelTable.pop_back();
  delete m;
}

}  // namespace
