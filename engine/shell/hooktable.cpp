/*
 * Fills the engine's hook slots with the engine's own implementations for runs without the
 * program's windows, and empties them again. One constant list names the slots for the checks, a
 * second gives a factory for each slot it fills, and a third registers menu commands, which depend
 * on those slots. InstallBatchHookTable goes through the slot rows and then the commands, and
 * UninstallBatchHookTable goes back the other way. Both work under one lock and one counter, so
 * nested calls do the full work only at the first install and the last uninstall. The remaining
 * functions add the joined probe list to the routines of foundation/hookrows.h.
 */
#include "shell/hooktable.h"

#include "foundation/hookform.h"

#include <map>
#include <memory>
#include <mutex>

#include "commands/ctlcmd.h"
#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "exchange/abcvtxcache.h"
#include "features/blip.h"
#include "features/blipassign.h"
#include "features/lgridtrk.h"
#include "features/nnmatch.h"
#include "foundation/progjob.h"
#include "foundation/uihooks.h"
#include "foundation/undo.h"
#include "imaging/kurvehist.h"
#include "imageio/movout.h"
#include "prefs/colors.h"
#include "kodrel/kdvcancel.h"
#include "kodrel/kdvdialog.h"
#include "phases/passthru.h"
#include "phases/phasehooks.h"
#include "phases/phaseops.h"
#include "phases/phleaf.h"
#include "phases/phvshift.h"
#include "reproject/vsrun.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/geohkeys.h"
#include "scene/doc.h"
#include "scene/merge.h"
#include "scene/newshot.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scene/ptimport.h"
#include "scene/timeshift.h"
#include "scene/upgrade.h"
#include "shell/aftersolve.h"
#include "shell/batch.h"
#include "listener/launchers.h"
#include "listener/server.h"
#include "exchange/filmimp.h"
#include "scripting/zvxobjcall.h"
#include "scripting/zvxobjtools.h"
#include "scripting/zvxprefs.h"
#include "scripting/zvxsceneio.h"
#include "features/harvest.h"
#include "geoh/geohforms.h"
#include "geoh/geohnode.h"
#include "geoh/geohautoweight.h"
#include "geoh/geohexpand.h"
#include "geoh/geohmap.h"
#include "geoh/geohnorm.h"
#include "geoh/geohops.h"
#include "geoh/geohunwrap.h"
#include "geoh/geohview.h"
#include "geoh/jeoreroot.h"
#include "geoh/jeosolve.h"
#include "mesh/gmcache.h"
#include "mesh/meshfile.h"
#include "mesh/vtxcache.h"
#include "viewmodel/base/geohcmds.h"
#include "scripting/kdvscene.h"
#include "shell/keymarks.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/lockspinal.h"
#include "viewmodel/panels/lineupui.h"
#include "viewmodel/base/meshcmds.h"
#include "shell/meshhooks.h"
#include "viewmodel/base/movehooks.h"
#include "shell/rooms.h"
#include "shell/startup.h"
#include "viewmodel/base/rotohooks.h"
#include "roto/rotoalpha.h"
#include "roto/rotoaxs.h"
#include "mesh/meshalign.h"
#include "tracking/moveobj.h"
#include "mesh/pinfit.h"
#include "viewmodel/camera/cammesh.h"
#include "viewmodel/persp/jeomodes.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/camera/camrotosrc.h"
#include "viewmodel/persp/perflexsrc.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/prep/prepui.h"
#include "viewmodel/persp/perburn.h"
#include "viewmodel/persp/saveseqmesh.h"
#include "shots/fetchbuild.h"
#include "shots/kurveframes.h"
#include "viewmodel/panels/nnlists.h"
#include "viewmodel/panels/sceneinfo.h"
#include "solver/indyhooks.h"
#include "viewmodel/panels/texhooks.h"
#include "texture/mtgextract.h"
#include "shell/timebar.h"
#include "shell/update.h"
#include "shots/saveseq.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "commands/lensgridscene.h"
#include "solver/solveroutline.h"
#include "solver/solverun.h"
#include "viewmodel/panels/spinal.h"
#include "viewmodel/camera/eaglei.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/trktask.h"
#include "tracking/zwt.h"
#include "scene/map3d.h"
#include "viewmodel/persp/alignlinks.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/panels/lenspanel.h"
#include "viewmodel/base/chanitems.h"
#include "viewmodel/panels/coordpanel.h"
#include "viewmodel/base/create.h"
#include "viewmodel/panels/solverpanel.h"
#include "viewmodel/panels/featpanel.h"
#include "viewmodel/panels/lockctl.h"
#include "viewmodel/panels/summary.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingdoc.h"
#include "viewmodel/persp/screenkey.h"
#include "viewmodel/base/thinghooks.h"
#include "viewmodel/panels/threedpanel.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/trkcmds.h"
#include "viewmodel/panels/texpanel.h"
#include "viewmodel/panels/vshiftwin.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/base/vucache.h"
#include "uikit/areavals.h"
#include "scripting/scriptcmds.h"
#include "scripting/zvxscene.h"
#include "planar/zplnaxs.h"
#include "planar/zplntrack.h"

using zv::ChannelItemHooks;
using zv::CurrentChannelItemHooks;
using zv::CurrentTextureHooks;
using zv::TextureHooks;
using zv::MeshAlignHooks;
using zv::CurrentMeshAlignHooks;
using zv::MoveObjHooks;
using zv::CurrentMoveObjHooks;
using zv::SetChannelItemHooks;
using zv::SetMeshAlignHooks;
using zv::SetMoveObjHooks;
using zv::SetTextureHooks;
using zv::MeshFileHooks;
using zv::CurrentMeshFileHooks;
using zv::SetMeshFileHooks;
using zv::VtxCacheAbcHooks;
using zv::CurrentVtxCacheAbcHooks;
using zv::SetVtxCacheAbcHooks;

namespace {


// A new hierarchy object becomes the current item through the views'
// creation hooks.
class SelectGeoHHooks final : public GeoHHooks {
 public:
  // Keeps a reference and no copy, so the creation form passed in has to outlive this object. The
  // GeoHHooks row hands over the form that the same install pass gives for CreateHooks.
  explicit SelectGeoHHooks(CreateHooks& create) : create_(create) {}
  void SelectObject(SceneDoc& doc, int32_t obj) override { create_.SetCurrentThing(doc, A_OBJECT, obj); }

 private:
  CreateHooks& create_;
};

// The edit hooks of the tracker layer: re-tracking a repaired frame by the
// pattern tracker, frames from the shot caches, the average colour of a
// planar tracker (its rectified patch, in 2-D and 3-D alike).
class ShotTrkEditHooks final : public TrkEditHooks {
 public:
  void Retrack(TrkAxs& axs, int32_t t, int32_t n) override { TrackTrkFrameTask(axs, t, n, nullptr, nullptr, 0); }
  ImgBuffer* FetchFrame(SceneDoc& doc, int32_t shot, int32_t frame) override {
    // The cache table is looked up from the document at each call. The object therefore holds no
    // state of its own, and the single instance gTrkEdit can serve whichever document asks.
    return FetchShotFrameAt(DocShotCacheTable(doc), shot, frame);
  }
  // The unnamed bool has no influence on the result. The three colour values are written on both
  // outcomes, so a caller has to look at the return value, 1 for a colour and 0 for none, before
  // it uses rgb.
  int32_t PlanarAvgColor(TrkAxs& axs, int32_t t, int32_t n, double rgb[3], bool) override {
    Vector c;
    const bool ok = AvgPlnColor(axs, t, n, &c);
    rgb[0] = c.x, rgb[1] = c.y, rgb[2] = c.z;
    return ok ? 1 : 0;
  }
};

// The tracking tasks track the hierarchies after the trackers.
class GeoHTrkTaskHooks final : public TrkTaskHooks {
 public:
  void GeoHTrackAll(SceneDoc& doc, int32_t frame, int32_t dir) override {
    // Playback stops only for a result above zero. With zero or a negative result the tracking
    // task leaves the playback as it is.
    if (GeoHTrackAfterTrackers(doc, frame, dir) > 0) StopPlayback(doc);
  }
};

// Start-up's jobs: the batch processor of -b and the remote-control listeners.
class ShellStartupJobs final : public StartupJobHooks {
 public:
  void RunBatchJobs(SceneDoc& doc) override { RunBatchProcessor(doc); }
  // The leading colons select the free function. Without them the name would be found in this
  // class first, and the member would call itself without end.
  bool StartListener(int32_t port, const char* pin) override { return ::StartListener(port, pin); }
};

// A short name for the list below alone; it is undefined straight after the list so that it cannot
// collide with anything later in the file. The second argument is the note shown beside a slot,
// empty where there is nothing to explain.
#define PROBE(Iface, pending) HOOK_PROBE(Iface, pending)

// The install steps and checks learn of the engine's slots through this list, so a new hook
// interface needs an entry here as well as a row in the table that fills it. A note does not mean
// that the slot stays empty: TextureHooks carries one and still has a row among the batch slot
// rows.
const std::vector<HookProbe> kProbes = {
    PROBE(AlignLinksHooks, ""),
    PROBE(BatchHooks, ""),
    PROBE(BatchUiHooks, ""),
    PROBE(BlipHooks, ""),
    PROBE(CamPickHooks, ""),
    PROBE(CamRotoSource, ""),
    PROBE(CancellableHooks, ""),
    PROBE(ChannelItemHooks, ""),
    PROBE(ControlHooks, ""),
    PROBE(CoordToolHooks, ""),
    PROBE(CreateHooks, ""),
    PROBE(CreateUiHooks, ""),
    PROBE(DeleteHooks, ""),
    PROBE(DocHooks, ""),
    PROBE(DocRoomHooks, ""),
    PROBE(DocTrackHooks, ""),
    PROBE(DocMeshHooks, ""),
    PROBE(FbxImportHooks, ""),
    PROBE(FeatureHooks, ""),
    PROBE(FramePrepHooks, "its headless form is the one form: the preprocessor itself"),
    PROBE(GeoHHooks, ""),
    PROBE(GMSkinHooks, ""),
    PROBE(HarvestHooks, ""),
    PROBE(GeoHJointHooks, ""),
    PROBE(KdvHost, ""),
    PROBE(KeyMarkHooks, ""),
    PROBE(LensGridSceneHooks, ""),
    PROBE(LensGridTrackHooks, ""),
    PROBE(LensUiHooks, ""),
    PROBE(LockControlsHooks, ""),
    PROBE(Map3DHooks, ""),
    PROBE(MenuHooks, ""),
    PROBE(MenuTrackHooks, ""),
    PROBE(MeshFileHooks, ""),
    PROBE(MergeHooks, ""),
    PROBE(MeshAlignHooks, ""),
    PROBE(ModelListHooks, ""),
    PROBE(MoveObjHooks, ""),
    PROBE(NoteHooks, ""),
    PROBE(ObjHooks, ""),
    PROBE(ObjectHooks, ""),
    PROBE(PaneHooks, ""),
    PROBE(PerspFlexSource, ""),
    PROBE(PhaseUiHooks, ""),
    PROBE(PointImportHooks, ""),
    PROBE(PrefHooks, ""),
    PROBE(PrepUIHooks, "the Image Preprocessor window: batch has no windows"),
    PROBE(PrepViewWarpHooks, ""),
    PROBE(ProgressJobHooks, ""),
    PROBE(RotoHooks, ""),
    PROBE(SaveSeqHooks, ""),
    PROBE(ScreenKeyHooks, ""),
    PROBE(ScriptDialogHooks, ""),
    PROBE(ScrubHooks, ""),
    PROBE(ShotHooks, ""),
    PROBE(ShotSetupHooks, ""),
    PROBE(SolveAskHooks, ""),
    PROBE(SolveStepHooks, ""),
    PROBE(ScriptRunHooks, ""),
    PROBE(SolverPanelHooks, ""),
    PROBE(SoundHooks, "the engine plays no sounds: the program's form does, also in batch mode"),
    PROBE(SpinalUiHooks, ""),
    PROBE(StartupJobHooks, ""),
    PROBE(SummaryHooks, ""),
    PROBE(TextureHooks,
          "texture files and stroke repainting (texture files and alpha painting)"),
    PROBE(ThingHooks, ""),
    PROBE(ThreeDHooks, "texture panel and vertex-cache dialog: batch has no windows"),
    PROBE(TimeBarHooks, ""),
    PROBE(TimeShiftHooks, ""),
    PROBE(TrkCmdHooks, ""),
    PROBE(TrkHooks, "ClearCurrentThing stays default on purpose"),
    PROBE(UiHooks, ""),
    PROBE(UndoHooks, ""),
    PROBE(UpdateHooks, ""),
    PROBE(UpgradeHooks, ""),
    PROBE(ViewHooks, ""),
    PROBE(ViewShiftHooks, "settings window and movie playing: batch has none"),
    PROBE(VucOpenHooks, "reopening script dialogs and bars: script dialogs and script bars"),
    PROBE(VucScreenHooks, ""),
    PROBE(ZvxSceneHooks, ""),
    PROBE(ZvxObjToolHooks, ""),
    PROBE(WriterSettingsHooks, "the writers' settings dialogs: batch has no windows"),
    PROBE(DrawHandleHooks, ""),
    PROBE(TrkTrackHooks, ""),
    PROBE(VtxCacheAbcHooks, ""),
    // The executor's keys, bars, views and solve are windows: program only.
    PROBE(ControlKeyHooks, ""),
    PROBE(ControlPlayHooks, ""),
    PROBE(ControlViewHooks, ""),
    // Batch keeps the panels' and layouts' default: it has no panels, and its
    // views' hooks (MenuViewHooks, DocRoomHooks) make no layout views either.
    PROBE(ControlPanelHooks, ""),
    PROBE(ControlTrackHooks, ""),
    PROBE(ControlThingHooks, ""),
    PROBE(ControlSolveHooks, ""),
    // The menu commands' views, shot caches and opened files: program only,
    // batch runs have no windows.
    PROBE(MenuViewHooks, ""),
    PROBE(MenuToolHooks, ""),
    PROBE(TrkEditHooks, ""),
    PROBE(TrkTaskHooks, ""),
    PROBE(KurveFrameHooks, ""),
};
#undef PROBE

// Held for the whole of an install or uninstall, so the counter and the slots change together and
// a second thread waits until the first has finished. The mutex is not recursive: a factory or
// install function run from the tables must not call InstallBatchHookTable or
// UninstallBatchHookTable itself, or it would wait for its own thread.
std::mutex gLock;
// Installs not yet taken back. The step from 0 to 1 does the full install and the step from 1 to 0
// the full removal; other steps leave the batch rows alone.
int32_t gInstalls = 0;
// These forms have static storage, so a slot can refer to them for the whole run, and installing a
// second time puts back the same objects with whatever state they hold. The factories of the slot
// rows return references to them and hand over no ownership.
TrackingBatchHooks gBatch;
ThingControlHooks gControlThing;
TrackingControlHooks gControlTrack;
TrackingDocHooks gTrackerDoc;
// Objects of one source file are constructed in the order of their definitions. gTrackerDoc
// therefore has to stand above this line, or the constructor would receive an object not yet
// constructed.
ThingDocTrackHooks gDocTrack(gTrackerDoc);
ThingDocMeshHooks gDocMesh;
ThingDocHooks gDoc;
TrackerKeyMarks gMarks;
AutoTrackSummaryHooks gSummary;
PatternLensGridTrackHooks gLensGrid;
PrepShotHooks gShotResets;
// The same order rule holds here: gShotResets is constructed first because gShots takes it in its
// constructor. The ShotHooks row then puts the blip form over gShots, so the slot does not receive
// this object directly.
ShotCacheHooks gShots(gShotResets);
InstalledModelLists gModels;
ShotCacheMap3DHooks gMap3D;
TrackingTrkCmdHooks gTrkCmd;
ScriptSolverPanelHooks gScriptPanel;
ThingChannelItemHooks gChannelItems;
SpinalLockControlsHooks gSpinalLocks;
// Scripts over the scene, with the factory room list.
class RoomsKdvHost final : public SceneKdvHost {
 public:
  bool ResetRoomsToFactory() override {
    ResetPrefRoomsToFactory();
    return true;
  }
};
RoomsKdvHost gSceneKdv;
ShellStartupJobs gStartupJobs;
ShotTrkEditHooks gTrkEdit;
GeoHTrkTaskHooks gTrkTask;
// One form made by Make over each object below it, kept for the run.
template <class I, std::unique_ptr<I> (*Make)(I&)>
I& MadeOver(I& below) {
  static std::map<I*, std::unique_ptr<I>> forms;
  // An address not seen before gets an empty pointer here, which the next line fills. The
  // reference stays good because a std::map does not move its elements when others are added.
  std::unique_ptr<I>& f = forms[&below];
  // An empty pointer marks the first use for this address. Make has to return an object, since the
  // result is dereferenced without a further test. For gShots, the first install calls
  // MakeBlipShotForm and a later one returns that same form.
  if (!f) f = Make(below);
  return *f;
}

// The batch table's slot rows: one per slot, its factory given the headless
// form; a form that wraps others makes them over it, lowest first.
const HookRow kBatchSlotRows[] = {
    HOOK_ROW(BlipHooks, [](BlipHooks&) -> BlipHooks& { return RotoBlipForm(); }),
    HOOK_ROW(CamRotoSource, [](CamRotoSource&) -> CamRotoSource& { return RotoCamForm(); }),
    HOOK_ROW(RotoHooks, [](RotoHooks&) -> RotoHooks& { return RotoThingForm(); }),
    HOOK_ROW(TextureHooks, [](TextureHooks&) -> TextureHooks& { return RotoTextureForm(); }),
    HOOK_ROW(PerspFlexSource, [](PerspFlexSource&) -> PerspFlexSource& { return RotoPerspFlexForm(); }),
    HOOK_ROW(ShotSetupHooks, [](ShotSetupHooks&) -> ShotSetupHooks& { return RotoShotSetupForm(); }),
    HOOK_ROW(DeleteHooks, [](DeleteHooks& b) -> DeleteHooks& {
      // Read such nests from the inside out. The roto form is made over the headless form b, the
      // phase form over that one, and the mesh form over both; the last is what the slot receives
      // and what a caller meets first. Changing the nesting changes the order in which the layers
      // see a deletion.
      return zv::MeshDeleteForm(PhaseDeleteForm(RotoDeleteForm(b)));
    }),
    HOOK_ROW(ObjectHooks, [](ObjectHooks& b) -> ObjectHooks& { return zv::MeshObjectForm(RotoObjectForm(b)); }),
    HOOK_ROW(CreateHooks, [](CreateHooks& b) -> CreateHooks& { return MeshCreateForm(b); }),
    HOOK_ROW(TrkHooks, [](TrkHooks& b) -> TrkHooks& { return MeshTrkForm(b); }),
    // The mesh files' current item and FBX import, under the textures' loading.
    HOOK_ROW(MeshFileHooks, [](MeshFileHooks&, HookForms& f) -> MeshFileHooks& {
      // The headless form of this slot is ignored. The form for CreateHooks is asked from f, the
      // set of forms being installed, and not from the slot's present content, so loading a mesh
      // selects it through the same creation form that the rest of the engine will use.
      return TextureLoadForm(MeshFileForm(HOOK_FORM(f, CreateHooks)));
    }),
    HOOK_ROW(TimeShiftHooks, [](TimeShiftHooks& b) -> TimeShiftHooks& {
      // MakeBlipTimeShiftForm returns a unique_ptr, where the two inner calls return references.
      // MadeOver takes over the ownership, so the row can return a reference like its neighbours,
      // and the blip form ends up outermost.
      return MadeOver<TimeShiftHooks, MakeBlipTimeShiftForm>(PhaseTimeShiftForm(RotoTimeShiftForm(b)));
    }),
    HOOK_ROW(SaveSeqHooks, [](SaveSeqHooks& b) -> SaveSeqHooks& {
      // From the bottom up the layers are roto, mesh and burn, with b below them all. The slot
      // receives the burn form.
      return BurnSaveSeqForm(MeshSaveSeqForm(RotoSaveSeqForm(b)));
    }),
    // Texture steps, individual trackers, then the tracker clean-up and the post-solve script.
    HOOK_ROW(SolveStepHooks, [](SolveStepHooks& b) -> SolveStepHooks& {
      return AfterSolveStepForm(IndySolveStepForm(TextureSolveStepForm(RotoSolveStepForm(b))));
    }),
    HOOK_ROW(ThingHooks, [](ThingHooks& b) -> ThingHooks& { return SceneMoveThingForm(RotoFlexThingForm(b)); }),
    // The tracker layer's, under the solved tracker positions and the meshes'.
    HOOK_ROW(ObjHooks, [](ObjHooks&) -> ObjHooks& { return MeshSolvedObjForm(TrackingHookForms().obj); }),
    HOOK_ROW(PointImportHooks, [](PointImportHooks&) -> PointImportHooks& { return TrackingHookForms().point; }),
    // Documents: the current item, saved meshes and mesh caches.
    HOOK_ROW(DocTrackHooks, [](DocTrackHooks&) -> DocTrackHooks& { return gDocTrack; }),
    HOOK_ROW(DocMeshHooks, [](DocMeshHooks&) -> DocMeshHooks& { return gDocMesh; }),
    HOOK_ROW(DocHooks, [](DocHooks&) -> DocHooks& { return gDoc; }),
    // Hierarchy mesh weights under the phases' upgrades.
    HOOK_ROW(UpgradeHooks, [](UpgradeHooks& b) -> UpgradeHooks& {
      return PhaseUpgradeForm(GeoHUpgradeForm(b));
    }),
    HOOK_ROW(MergeHooks, [](MergeHooks&) -> MergeHooks& { return PhaseMergeForm(); }),
    HOOK_ROW(ShotHooks, [](ShotHooks&) -> ShotHooks& { return MadeOver<ShotHooks, MakeBlipShotForm>(gShots); }),
    HOOK_ROW(BatchHooks, [](BatchHooks&) -> BatchHooks& { return gBatch; }),
    HOOK_ROW(StartupJobHooks, [](StartupJobHooks&) -> StartupJobHooks& { return gStartupJobs; }),
    HOOK_ROW(ControlThingHooks, [](ControlThingHooks&) -> ControlThingHooks& { return gControlThing; }),
    HOOK_ROW(ControlTrackHooks, [](ControlTrackHooks&) -> ControlTrackHooks& { return gControlTrack; }),
    HOOK_ROW(MenuTrackHooks, [](MenuTrackHooks&, HookForms& f) -> MenuTrackHooks& {
      // UiHooks has no row in this table, so there is no object to name here. Asking f lets a
      // table above supply its own form for UiHooks, which the menu hooks are then made over.
      return HookFormOver<TrackingMenuHooks>(HOOK_FORM(f, UiHooks));
    }),
    HOOK_ROW(KeyMarkHooks, [](KeyMarkHooks&) -> KeyMarkHooks& { return gMarks; }),
    HOOK_ROW(SummaryHooks, [](SummaryHooks&) -> SummaryHooks& { return gSummary; }),
    HOOK_ROW(TrkCmdHooks, [](TrkCmdHooks&) -> TrkCmdHooks& { return gTrkCmd; }),
    HOOK_ROW(GeoHHooks, [](GeoHHooks&, HookForms& f) -> GeoHHooks& {
      // The hierarchy form needs the creation form to make a new object current. In a plain batch
      // install f answers with the result of the CreateHooks row, MeshCreateForm over the headless
      // form; with a row above for that slot it answers with the upper form.
      return HookFormOver<SelectGeoHHooks>(HOOK_FORM(f, CreateHooks));
    }),
    HOOK_ROW(GMSkinHooks, [](GMSkinHooks&) -> GMSkinHooks& { return GeoHSkinForm(); }),
    HOOK_ROW(SolverPanelHooks, [](SolverPanelHooks&) -> SolverPanelHooks& { return gScriptPanel; }),
    HOOK_ROW(ScriptRunHooks, [](ScriptRunHooks&, HookForms& f) -> ScriptRunHooks& {
      return HookFormOver<LauncherScriptRunHooks>(HOOK_FORM(f, UiHooks));
    }),
    HOOK_ROW(LensGridSceneHooks, [](LensGridSceneHooks&) -> LensGridSceneHooks& { return PrepLensGridSceneForm(); }),
    HOOK_ROW(LensGridTrackHooks, [](LensGridTrackHooks&) -> LensGridTrackHooks& { return gLensGrid; }),
    HOOK_ROW(ModelListHooks, [](ModelListHooks&) -> ModelListHooks& { return gModels; }),
    HOOK_ROW(Map3DHooks, [](Map3DHooks&) -> Map3DHooks& { return gMap3D; }),
    HOOK_ROW(MoveObjHooks, [](MoveObjHooks&) -> MoveObjHooks& { return GeoHMoveObjForm(); }),
    HOOK_ROW(ZvxObjToolHooks, [](ZvxObjToolHooks&) -> ZvxObjToolHooks& { return ObjectToolForm(); }),
    HOOK_ROW(GeoHJointHooks, [](GeoHJointHooks&) -> GeoHJointHooks& { return GeoHJointForm(); }),
    HOOK_ROW(KdvHost, [](KdvHost&) -> KdvHost& { return gSceneKdv; }),
    // Checklines, lights and blips under the mesh picks.
    HOOK_ROW(CamPickHooks, [](CamPickHooks& b) -> CamPickHooks& { return MeshCamPickForm(OverlayCamPickForm(b)); }),
    HOOK_ROW(ChannelItemHooks, [](ChannelItemHooks&) -> ChannelItemHooks& { return gChannelItems; }),
    HOOK_ROW(ScreenKeyHooks, [](ScreenKeyHooks&) -> ScreenKeyHooks& { return ShotScreenKeyerHooks(); }),
    HOOK_ROW(MeshAlignHooks, [](MeshAlignHooks&) -> MeshAlignHooks& { return SceneMoveAlignForm(); }),
    HOOK_ROW(LockControlsHooks, [](LockControlsHooks&) -> LockControlsHooks& { return gSpinalLocks; }),
    HOOK_ROW(LensUiHooks, [](LensUiHooks&, HookForms& f) -> LensUiHooks& {
      // MenuHooks has no row in this table either, so its form is asked from f in the same way as
      // UiHooks is for the tracking menu.
      return HookFormOver<SceneLensUiHooks>(HOOK_FORM(f, MenuHooks));
    }),
    // Tracking: planar trackers over the neural match.
    HOOK_ROW(TrkTrackHooks, [](TrkTrackHooks& b) -> TrkTrackHooks& { return PlanarTrackForm(NNMatchTrackForm(b)); }),
    // Tracker edits: re-tracking, shot frames, planar colour; zero-weighted
    // re-solves on the pass-through phase.
    HOOK_ROW(TrkEditHooks, [](TrkEditHooks&) -> TrkEditHooks& { return PhaseTrkEditForm(gTrkEdit); }),
    HOOK_ROW(TrkTaskHooks, [](TrkTaskHooks&) -> TrkTaskHooks& { return gTrkTask; }),
    // The colour-curve editor's frames: the active shot's.
    HOOK_ROW(KurveFrameHooks, [](KurveFrameHooks&) -> KurveFrameHooks& { return HookFormOnce<ShotKurveFrames>(); }),
    // The views' copies of the open preprocessor's plan and checklines.
    HOOK_ROW(PrepViewWarpHooks, [](PrepViewWarpHooks&) -> PrepViewWarpHooks& { return PrepViewWarpForm(); }),
    // ViewShift jobs: the renderer's run.
    HOOK_ROW(ViewShiftHooks, [](ViewShiftHooks&) -> ViewShiftHooks& { return ViewShiftRunForm(); }),
    // Taken back after the mesh commands' uninstall closes the caches.
    HOOK_ROW(VtxCacheAbcHooks, [](VtxCacheAbcHooks&) -> VtxCacheAbcHooks& { return AbcVtxCacheForm(); }),
};

// The batch table's other installs, after the slot rows: command
// registrations, which fill no slot; UninstallHookRows takes them back in the
// reverse order, before the slot rows' forms go.
const HookInstall kBatchRows[] = {
    {"solver menu commands", "", RegisterSolverMenuCommands, nullptr},
    // Add many trackers: without a window it runs with the remembered settings.
    {"Add many trackers", "", [] {
       RegisterMenuCommand(IDM_TRACK_MANYMORE, [](SceneDoc& d, int32_t) {
         // Object, frame and lasso are read when the command runs, not when it is registered. Each
         // run therefore works on the document's state at that moment, and the lambda needs no
         // capture that could go stale.
         AddManyTrackers(d, d.activeObject, d.currentFrame, UiState(d).lastLasso, nullptr);
       });
     }, nullptr},
    {"script menu commands", "", RegisterScriptMenuCommands, nullptr},
    // Its uninstall closes the vertex caches, before the slot rows' forms go.
    {"mesh menu commands", "", RegisterMeshMenuCommands, [] { zv::DestroyAllVtxCaches(); }},
    {"the texture command", "", [] { RegisterTextureCommand(true); }, [] { RegisterTextureCommand(false); }},
    {"hierarchy commands", "", InstallGeoHCommands, UninstallGeoHCommands},
    {"the Shot menu's ViewShift command", "", [] {
       // The second parameter belongs to the signature that RegisterMenuCommand expects; this
       // command takes all it needs from the document.
       RegisterMenuCommand(IDM_SHOT_VIEWSHIFT, [](SceneDoc& d, int32_t) { NewViewShiftCommand(d); });
     }, nullptr},
};

// Emptied by the first install and added to by the nested ones, so it collects the faults of one
// whole nest of installs. They can still be read after the last uninstall, until the next first
// install clears them.
std::vector<std::string> gFaults;
// Filled by InstallRowStack and read by UninstallRows to take back the batch table's slot rows.
// Rows above the table are recorded in the caller's own object, never in this one.
HookRowsInstalled gSlotsInstalled;
// Empty until SetProgramHookProbes is called, and then a copy, so the caller's array need not live
// on.
std::vector<HookProbe> gProgramProbes;

// The engine's probes, then the program's.
std::vector<HookProbe> Probes() {
  // The list is joined afresh at each call, because the program's probes are set at run time and
  // may arrive after an earlier call. The engine's entries come first. Nothing is sorted out: an
  // interface named in both lists would appear twice.
  std::vector<HookProbe> out = kProbes;
  out.insert(out.end(), gProgramProbes.begin(), gProgramProbes.end());
  return out;
}

}  // namespace

const std::vector<HookProbe>& EngineHookProbes() { return kProbes; }

// Replaces the earlier list and does not add to it, so the program has to pass all its probes in
// one call.
void SetProgramHookProbes(std::span<const HookProbe> probes) { gProgramProbes.assign(probes.begin(), probes.end()); }

// Both spans look at constant arrays with static storage. They copy nothing and stay valid for the
// whole run.
std::span<const HookInstall> BatchHookRows() { return kBatchRows; }
std::span<const HookRow> BatchSlotRows() { return kBatchSlotRows; }

void InstallRows(std::span<const HookRow> rows, HookRowsInstalled& state, std::vector<std::string>& faults) {
  // The extra first argument selects the overload declared with the probes in front, so this is no
  // recursion. The other wrappers below work in the same way.
  InstallRows(Probes(), rows, state, faults);
}
void InstallHookRows(std::span<const HookInstall> rows, std::vector<std::string>& faults) {
  InstallHookRows(Probes(), rows, faults);
}
void KeepInstalledHooks() { KeepInstalledHooks(Probes()); }
void CheckInstalledHooks(HookSide side, std::vector<std::string>& faults) { CheckInstalledHooks(Probes(), side, faults); }
std::string HookTableText() { return HookTableText(Probes()); }
void DumpHookTableIfAsked(const std::vector<std::string>& faults) { DumpHookTableIfAsked(Probes(), faults); }

const std::vector<std::string>& BatchHookFaults() { return gFaults; }

void InstallBatchHookTable() {
  // The longer form needs a record for the rows above. There are none here, so nothing has to be
  // remembered for a later uninstall and a local object will do.
  HookRowsInstalled none;
  InstallBatchHookTable({}, none);
}

// The first call installs both tables; a nested one adds only rowsAbove, since the batch forms are
// already in their slots. If a batch run calls the plain version first, the counter goes from 0 to
// 1 and all is installed. A program call with its own rows then takes it from 1 to 2, adds those
// rows and registers no command a second time. Each call needs its own UninstallBatchHookTable,
// and the caller must keep the record passed as above until it takes its rows back.
void InstallBatchHookTable(std::span<const HookRow> rowsAbove, HookRowsInstalled& above) {
  std::lock_guard<std::mutex> hold(gLock);
  // The increment comes after the test, so the old value decides: 0 goes on to the full install, 1
  // or more takes the short way.
  if (gInstalls++ > 0) {
    // Faults are added to those already collected, as the list is cleared only on the full path.
    InstallRows(rowsAbove, above, gFaults);
    return;
  }
  gFaults.clear();
  // The lowest table comes first. Each entry of states belongs to the table at the same index, so
  // the two arrays have to be changed together.
  const std::span<const HookRow> tables[] = {kBatchSlotRows, rowsAbove};
  HookRowsInstalled* const states[] = {&gSlotsInstalled, &above};
  // Both tables go through in a single pass so that forms can refer to each other across them. If
  // the batch table were finished first, SelectGeoHHooks would be given the batch form for
  // CreateHooks and would go past a form that a row above puts over it.
  InstallRowStack(Probes(), tables, states, gFaults);
  // The commands follow once the slots are filled, so that code run by a registration finds the
  // installed forms and not the headless ones.
  InstallHookRows(kBatchRows, gFaults);
  KeepInstalledHooks();
}

void UninstallBatchHookTable() {
  std::lock_guard<std::mutex> hold(gLock);
  // An uninstall without a matching install returns at the first test, which keeps the counter
  // from going below zero. Otherwise the counter goes down: from 2 to 1 everything stays in place,
  // from 1 to 0 the removal goes on.
  if (gInstalls == 0 || --gInstalls > 0) return;
  UninstallHookRows(kBatchRows);
  UninstallRows(gSlotsInstalled);
  // The empty list selects the overload that takes probes. A call without an argument would pass
  // the joined list instead.
  KeepInstalledHooks({});  // nothing kept
}

