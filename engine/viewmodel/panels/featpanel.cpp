/*
 * Runs the commands behind the blip, skip-frame, peel and motion controls, and reads document
 * state back into a plain view struct for display. FeaturePanelCommand dispatches on the control
 * id. The work then runs inside an undo step on the SceneDoc, and window effects such as cursor,
 * redraw and dialogs go through the global gHooks object. SCENE_SPLCHG is the state shared between
 * commands: relinking or detecting over a range sets it to 0, and FeatureLinkDecision reads it
 * before a peel. Blip links must stay consistent with the skip flags, so frames are unskipped
 * through ToggleSkipFrame and not by writing the flag alone.
 */
#include "viewmodel/panels/featpanel.h"

#include <cstring>
#include <vector>

#include "commands/recent.h"
#include "features/autorefine.h"
#include "features/blip.h"
#include "features/blipassign.h"
#include "features/blipframes.h"
#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/megapeel.h"
#include "features/nnmodel.h"
#include "foundation/config.h"
#include "foundation/hookslot.h"
#include "foundation/tab.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"
#include "shots/skipframes.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/bliprun.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/summary.h"

// The trail length in minbliptrail counts only while usemintrail is on. The find commands switch
// that preference off after a run, so freshly found short trails are not hidden.
const SettingDef kFeatureDisplayDefs[kFeatureDisplayRows] = {
    {0, DC_CHECK, PREF_showbliptrails, {-1, -1, -1}, "showbliptrails", "Show Trails", "", "0",
     "Show blip trails when Feature panel displayed", "User Interface"},
    {0, DC_CHECK, PREF_onlyunass, {-1, -1, -1}, "onlyunass", "Only Unassigned", "", "1",
     "Show only trails not already assigned to a tracker", "User Interface"},
    {0, DC_CHOICE, PREF_showbltype, {-1, -1, -1}, "showbltype", "Show type", "All|Spot|Corner", "0",
     "Which types of blips and trails to show using the Feature panel", "User Interface"},
    {0, DC_INT, PREF_minbliptrail, {-1, -1, -1}, "minbliptrail", "Min. Trail", "0 300", "0",
     "Blips must form a trail at least this long to be shown, if the following checkbox is on.", "User Interface"},
    {0, DC_CHECK, PREF_enforceBlipTrail, {-1, -1, -1}, "usemintrail", "Min.Trail Enforced", "", "0",
     "When checked, the Minimum trail length value is enforced, when off, it is ignored and all blips are shown.",
     "User Interface"},
};

const FeatureTip kFeaturePanelTips[] = {
    {IDC_FEAT_MOTION_LIST, "Set object's motion configuration"},
    {IDC_FEAT_NN_LIST,
     "Change this to select a neural net to find blips for auto-tracking. Neural Nets are much slower than normal "
     "processing, so we can recommend this only if needed, for example when looking for specific feature types."},
    {IDC_FEAT_CLEAR_ALL_BLIPS, "Clear blips from all frames"},
    {IDC_FEAT_BLIPS_THIS_FRAME, "Compute blips for this frame"},
    {IDC_FEAT_BLIPS_PLAYBACK_RANGE, "Compute blips over playback range"},
    {IDC_FEAT_BLIPS_ALL_FRAMES, "Compute blips for all frames"},
    {IDC_FEAT_CLEAR, "Clear skip-frame track from here on (SHIFT-click for all)"},
    {IDC_FEAT_SKIP_FRAME, "Skip this frame in automatic tracking and solving"},
    {IDC_FEAT_ADVANCED, "Open the advanced settings dialog"},
    {IDC_FEAT_LINK_FRAMES, "Relink blips in frame range"},
    {IDC_FEAT_PEEL, "Peel manually-selected trackers"},
    {IDC_FEAT_PEEL_ALL, "Peel all objects on current shot"},
    {IDC_FEAT_TO_GOLDEN, "Make selected trackers 'golden'"},
    {IDC_FEAT_DELETE_LEADEN, "Remove non-golden automatic trackers"},
    {0, nullptr},
};

namespace {

// Default hooks that show nothing. gHooks starts here, so commands can call through it without a
// window and without a null test.
FeatureHooks gHeadless;
FeatureHooks* gHooks = &gHeadless;

// Reads an integer slot only if it holds an int or char; a missing or differently typed slot
// yields dflt. PeelAll passes -1 for OBJ_SHOT, so an object without a shot does not count as
// belonging to shot 0.
int32_t Int(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2, int32_t dflt = 0) {
  const int32_t t = db.GetSafeType(a0, a1, a2);
  return t == DT_INT || t == DT_CHAR ? db.GetInt(a0, a1, a2) : dflt;
}
int32_t ShotStart(const SceneDoc& doc, int32_t shot) { return Int(doc, A_SHOT, shot, SHOT_START); }
int32_t ShotEnd(const SceneDoc& doc, int32_t shot) { return Int(doc, A_SHOT, shot, SHOT_END); }
int32_t Objects(const SceneDb& db) { return TableRows(db, A_OBJECT); }

// The wait cursor while a command runs.
struct WaitCursor {
  // Tying the cursor to a scope restores it on each way out of a command, early returns included.
  WaitCursor() { gHooks->SetWaitCursor(true); }
  ~WaitCursor() { gHooks->SetWaitCursor(false); }
};

void SetPrefWithoutUndo(int32_t id, int32_t v) {
  // AppPrefs can be null when no preference store is loaded; the setting is then dropped.
  if (AppPrefs) SetPrefInt(id, v);
}

// Re-evaluates the objects of the blips and links the shot's whole range.
void RelinkShot(SceneDoc& doc, BlipFrameSource& frames, int32_t shot) {
  const int32_t start = ShotStart(doc, shot), end = ShotEnd(doc, shot);
  // An empty range leaves SCENE_SPLCHG as it was, because nothing has been relinked.
  if (start > end) return;
  // Objects are assigned before linking because blips without their object link to nothing.
  // Clearing the flag records that the links match the splines again, so the next
  // FeatureLinkDecision returns 0 without asking.
  AssignBlipObjects(doc, frames, shot, start, end);
  MarkSplinesChanged(doc, 0);
  LinkBlips(doc, shot, start, end);
}

// Sets the previous or following links of every blip of a frame to -1.
void CutLinks(SceneDoc& doc, int32_t shot, int32_t frame, bool previous, bool following) {
  const int32_t n = BlipCount(doc, shot, frame);
  const Blip* src = BlipData(doc, shot, frame);
  if (n <= 0 || !src) return;
  bool linked = false;
  // Looks for a link to cut first, so a frame that has none is not copied or written to the
  // document.
  for (int32_t i = 0; i < n; ++i) linked |= (previous && src[i].previous >= 0) || (following && src[i].following >= 0);
  if (!linked) return;
  // The stored list is read-only here: the edit goes into a full copy, which PutNode then puts in
  // its place. Only this frame's side of each link changes; the neighbouring frames keep theirs
  // until they are cut or relinked.
  ListHdr* l = NewBlipList(n);
  Blip* d = static_cast<Blip*>(l->Data());
  std::memcpy(d, src, sizeof(Blip) * static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (previous) d[i].previous = -1;
    if (following) d[i].following = -1;
  }
  doc.PutNode(l, A_BLIP, shot, frame);
}

// Searches forward within the shot. With frames 5 and 6 skipped, a call from 4 returns 7; -1 means
// no unskipped frame follows.
int32_t NextUnskipped(const SceneDoc& doc, int32_t shot, int32_t f) {
  const int32_t end = ShotEnd(doc, shot);
  for (int32_t g = f + 1; g <= end; ++g)
    if (!IsSkipFrame(doc, shot, g)) return g;
  return -1;
}
// Mirror of NextUnskipped: the nearest unskipped frame before f, or -1 when f is the first usable
// one.
int32_t PrevUnskipped(const SceneDoc& doc, int32_t shot, int32_t f) {
  const int32_t start = ShotStart(doc, shot);
  for (int32_t e = f - 1; e >= start; --e)
    if (!IsSkipFrame(doc, shot, e)) return e;
  return -1;
}

void LinkOne(SceneDoc& doc, int32_t shot, int32_t f) { LinkBlips(doc, shot, f, f, nullptr, nullptr, true); }

// "Link frames", as its own undo step.
void LinkFrames(SceneDoc& doc) {
  const int32_t shot = doc.activeShot;
  // The preference is read once, so the begin and accept calls below are sure to be of the same
  // kind.
  const bool mondo = PrefInt(PREF_mondoLink, 1) != 0;
  {
    WaitCursor wait;
    if (mondo)
      doc.BeginMondo();
    else
      doc.BeginUndo();
    std::shared_ptr<BlipFrameSource> frames = gHooks->Frames(doc);
    RelinkShot(doc, *frames, shot);
    if (mondo)
      doc.AcceptMondo("Relink frame");
    else
      doc.AcceptUndo("Relink frame");
  }
}

// A detection over a range inside the whole-tree step "Find Blips".
void FindBlipsOver(SceneDoc& doc, int32_t first, int32_t last, bool allFrames) {
  if (allFrames) TaskDoneSound(0);
  doc.BeginMondo();
  // The hook detects and links, which is why the splines flag can be cleared right after it, still
  // inside the step.
  gHooks->RunBlipDialog(doc, first, last);
  MarkSplinesChanged(doc, 0);
  doc.AcceptMondo("Find Blips");
  // Written after the step is accepted and outside undo. The display area is refreshed afterwards
  // so that its checkbox shows the new value.
  SetPrefWithoutUndo(PREF_enforceBlipTrail, 0);
  gHooks->RestoreMainWindow();
  gHooks->RefreshDisplayArea();
  gHooks->RedrawAll(doc);
  if (allFrames) TaskDoneSound(1);
}

void PeelAll(SceneDoc& doc) {
  // Asked before the step opens, so Cancel can return without leaving an undo step to close.
  const int32_t link = FeatureLinkDecision(doc);
  if (link < 0) return;
  const int32_t shot = doc.activeShot;
  WaitCursor wait;
  doc.BeginMondo();
  std::shared_ptr<BlipFrameSource> frames = gHooks->Frames(doc);
  // Calls RelinkShot directly, since LinkFrames would open an undo step of its own inside this
  // one.
  if (link > 0) RelinkShot(doc, *frames, shot);
  for (int32_t o = 0; o < Objects(doc); ++o)
    if (Int(doc, A_OBJECT, o, OBJ_SHOT, -1) == shot) {
      PeelBlips(doc, o);
      if (frames) RefineAutoTrackers(doc, *frames, o);
    }
  doc.AcceptMondo("Peel All");
}

void ClearSkipFrames(SceneDoc& doc, bool all) {
  const int32_t shot = doc.activeShot;
  const int32_t from = all ? ShotStart(doc, shot) : doc.currentFrame, end = ShotEnd(doc, shot);
  doc.BeginUndo();
  std::shared_ptr<BlipFrameSource> frames = gHooks->Frames(doc);
  // Frames are unskipped one at a time so that ToggleSkipFrame repairs the links at each. With 22
  // and 23 skipped, clearing 22 links 22 and 24, then clearing 23 links 23 and 24 again.
  // Truncating first would remove the flags this loop looks for, and the links would stay cut.
  for (int32_t f = from; f <= end; ++f)
    if (IsSkipFrame(doc, shot, f)) ToggleSkipFrame(doc, *frames, shot, f);
  TruncateSkipFrames(doc, shot, all ? 0 : doc.currentFrame);
  doc.AcceptUndo("Kill skip-frame track");
}

}  // namespace

std::shared_ptr<BlipFrameSource> FeatureHooks::Frames(SceneDoc& doc) {
  return std::make_shared<ShotTableFrames>(DocShotCacheTable(doc));
}

int32_t FeatureHooks::RunBlipDialog(SceneDoc& doc, int32_t first, int32_t last) {
  return RunBlipsHeadless(doc, Frames(doc), first, last);
}

SceneDb* FeatureDisplayDb() { return AppPrefs; }

FeatureHooks* SetFeatureHooks(FeatureHooks* hooks) { return SwapHooks(gHooks, &gHeadless, hooks); }
FeatureHooks& CurrentFeatureHooks() { return *gHooks; }

MotionConfigs FeatureMotionConfigs() {
  MotionConfigs out;
  Tab<uint32_t> tags;
  ConfigSectionsWithKey(AppConfig, ConfigTag("ccft"), tags);
  for (int32_t i = 0; i < tags.Count(); ++i) {
    const uint32_t tag = tags[i];
    const char* name = ConfigGetText(AppConfig, tag, ConfigTag("name"));
    // Four tag characters plus the terminator. They stand in as the list entry when a section has
    // no name, which keeps names and tags the same length.
    char four[5];
    ConfigTagName(tag, four);
    out.tags.push_back(tag);
    out.names.emplace_back(name ? name : four);
  }
  return out;
}

void FeaturePanelRefresh(const SceneDoc& doc, const MotionConfigs& configs, FeaturePanelView& v) {
  const int32_t o = doc.activeObject, shot = doc.activeShot;
  // The attribute is stored as a signed integer while tags are unsigned, hence the cast before
  // comparing. An object without the attribute reads as 0.
  const uint32_t coco = static_cast<uint32_t>(Int(doc, A_OBJECT, o, OBJ_COCO));
  v.motionSel = -1;
  for (size_t i = 0; i < configs.tags.size(); ++i)
    if (configs.tags[i] == coco) v.motionSel = static_cast<int32_t>(i);
  FillNNModelCombo(v.nnModels, NNKIND_BLIPS);
  Str name = ShotRow(doc, shot).Text(SHOT_NNMODEL);
  // Entry 0 means no net, so installed models are shifted by one: model 2 is selected as entry 3,
  // and a failed search of -1 lands on 0.
  v.nnSel = name.Len() == 0 ? 0 : FindNNModel(name.Text(), NNKIND_BLIPS) + 1;
  v.skipFrame = IsSkipFrame(doc, shot, doc.currentFrame);
}

void MarkSplinesChanged(SceneDoc& doc, int32_t v) {
  // The type is tested first so that a slot not yet holding an integer is written, whatever v is.
  // An equal value is not written again.
  if (doc.GetSafeType(A_SCENE, SCENE_SPLCHG) != DT_INT || doc.GetInt(A_SCENE, SCENE_SPLCHG) != v)
    doc.SetInt(v, A_SCENE, SCENE_SPLCHG);
}

int32_t FeatureLinkDecision(SceneDoc& doc) {
  // A document that never stored the flag reads -1 here and counts as changed, so it gets linked
  // or asked about.
  if (Int(doc, A_SCENE, SCENE_SPLCHG, -1) == 0) return 0;
  if (PrefInt(PREF_askAboutLink, 0) == 0) return 1;
  const int32_t a = UiMessageBox("Zentrovue", "Splines have changed, and a 'Link frames' is needed. Do it now?",
                                 UIB_YESNOCANCEL | UII_QUESTION);
  return a == UIA_YES ? 1 : a == UIA_NO ? 0 : -1;
}

// Sets the flag first, then finds the nearest unskipped frames on both sides, g after and e
// before, and mends the links between them. The caller opens the undo step.
void ToggleSkipFrame(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t f) {
  const bool was = IsSkipFrame(doc, shot, f);
  SetSkipFrame(doc, shot, f, !was);
  const int32_t g = NextUnskipped(doc, shot, f);
  const int32_t e = PrevUnskipped(doc, shot, f);
  if (!was) {
    // A skipped frame keeps its blips but loses its links. Skipping 5 between 4 and 6 cuts both
    // sides of 5, then links 6 again so that its trails can bridge the gap to 4.
    CutLinks(doc, shot, f, true, true);
    if (g >= 0) {
      LinkOne(doc, shot, g);
      // With no frame before it, nothing links into g any more.
      if (e < 0) CutLinks(doc, shot, g, true, false);
    } else if (e >= 0) {
      // Nothing follows e any more.
      CutLinks(doc, shot, e, false, true);
    }
    return;
  }
  // No usable frame follows, so only the links from f back to earlier frames need rebuilding.
  if (g < 0) {
    LinkOne(doc, shot, f);
    return;
  }
  // Blips in the next frame show that this stretch has been detected, so f is filled in to match.
  // On a shot without blips, unskipping does not start a detection.
  if (BlipCount(doc, shot, g) > 0 && BlipCount(doc, shot, f) == 0) {
    FindBlipsAtFrame(doc, frames, shot, f, nullptr);
    // New blips belong to their objects, or they link to nothing.
    AssignBlipObjects(doc, frames, shot, f, f);
  }
  // Both frames need it: f joins the trails before it, and g, which was linked across the gap,
  // must now link to f.
  LinkOne(doc, shot, f);
  LinkOne(doc, shot, g);
}

bool ChooseShotNNModel(SceneDoc& doc, int32_t selection) {
  const bool changed = SetShotNNModel(doc, selection);
  if (changed) gHooks->RedrawAll(doc);
  return changed;
}

namespace {

// Finds and links the blips of the current frame as one step.
void FindBlipsThisFrame(SceneDoc& doc, int32_t shot) {
  {
    // The block closes the wait cursor and the undo step before the preference is written and the
    // display area refreshed.
    WaitCursor wait;
    const int32_t f = doc.currentFrame;
    doc.BeginUndo();
    std::shared_ptr<BlipFrameSource> frames = gHooks->Frames(doc);
    AutoTrackStatus status;
    FindBlips(doc, *frames, shot, f, f, status);
    LinkBlips(doc, shot, f, f, nullptr, nullptr, true);
    doc.AcceptUndo("Blips this frame");
  }
  SetPrefWithoutUndo(PREF_enforceBlipTrail, 0);
  gHooks->RefreshDisplayArea();
}

}  // namespace

// Cases that end in break share the redraw at the bottom. Those that return either redraw for
// themselves, as FindBlipsOver does, or leave the document unchanged.
void FeaturePanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t value) {
  const int32_t shot = doc.activeShot, o = doc.activeObject;
  switch (id) {
    case IDC_FEAT_BLIPS_THIS_FRAME: FindBlipsThisFrame(doc, shot); break;
    case IDC_FEAT_BLIPS_PLAYBACK_RANGE: FindBlipsOver(doc, doc.playFirst, doc.playLast, false); return;
    case IDC_FEAT_BLIPS_ALL_FRAMES: FindBlipsOver(doc, ShotStart(doc, shot), ShotEnd(doc, shot), true); return;
    case IDC_FEAT_LINK_FRAMES: LinkFrames(doc); break;
    case IDC_FEAT_CLEAR_ALL_BLIPS: {
      WaitCursor wait;
      doc.BeginUndo();
      // The blip table is created only if it is not a node yet, since remaking it would drop the
      // blips of other shots. The fresh node for this shot then replaces all its frames at once.
      if (doc.GetSafeType(A_BLIP) != DT_NOD) doc.MakeNode(A_BLIP);
      doc.MakeNode(A_BLIP, shot);
      doc.AcceptUndo("Clear all blips");
      break;
    }
    case IDC_FEAT_PEEL: {
      UiState(doc).peel_mode = value != 0 ? 1 : 0;
      if (!UiState(doc).peel_mode) break;
      const int32_t link = FeatureLinkDecision(doc);
      if (link > 0) {
        LinkFrames(doc);
      } else if (link < 0) {
        // The mode was switched on before the question, so Cancel has to take back both the state
        // and the button. Answering No keeps peel mode on with the links as they are.
        UiState(doc).peel_mode = 0;
        gHooks->SetPeelButton(false);
      }
      break;
    }
    case IDC_FEAT_PEEL_ALL: PeelAll(doc); break;
    case IDC_FEAT_ADVANCED: gHooks->ToggleAdvancedDialog(doc); return;
    case IDC_FEAT_DELETE_LEADEN:
      doc.BeginUndo();
      DeleteShotTrackers(doc, shot);
      doc.AcceptUndo("Delete Leaden Trackers");
      break;
    case IDC_FEAT_TO_GOLDEN: {
      doc.BeginUndo();
      TrkAxs& axs = Trk(doc);
      // The selection cache must be current before NSelected and NthSelected are used. A selected
      // tracker becomes golden by clearing its blip.
      axs.RebuildSelCache();
      const int32_t n = axs.NSelected();
      for (int32_t i = 0; i < n; ++i) axs.ClearTrkBlip(axs.NthSelected(i));
      doc.AcceptUndo("Changed to golden");
      break;
    }
    case IDC_FEAT_MOTION_LIST: {
      if (code != 1) return;  // selection changes only
      // The list index is resolved against a freshly read table, which must have the same order as
      // the one the list was filled from.
      const MotionConfigs configs = FeatureMotionConfigs();
      doc.BeginUndo();
      if (value >= 0 && value < static_cast<int32_t>(configs.tags.size())) {
        ObjectEdit(doc, o).SetCocoConfig(static_cast<int32_t>(configs.tags[static_cast<size_t>(value)]));
        // Applied within the same step, so one undo takes back the configuration and the link
        // defaults together.
        CurrentObjectHooks().ApplyBlipLinkDefaults(doc, o);
      }
      doc.AcceptUndo("Object Motion Configuration");
      break;
    }
    case IDC_FEAT_SKIP_FRAME: {
      doc.BeginUndo();
      std::shared_ptr<BlipFrameSource> frames = gHooks->Frames(doc);
      ToggleSkipFrame(doc, *frames, shot, doc.currentFrame);
      doc.AcceptUndo("Skip frame");
      break;
    }
    case IDC_FEAT_CLEAR: ClearSkipFrames(doc, gHooks->ShiftDown()); break;
    case IDC_FEAT_NN_LIST:
      if (code != 1) return;
      // Calls SetShotNNModel rather than ChooseShotNNModel, as the shared redraw below would
      // otherwise come on top of that function's own.
      SetShotNNModel(doc, value);
      break;
    default: return;
  }
  gHooks->RedrawAll(doc);
}
