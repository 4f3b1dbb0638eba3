/*
 * Turns menu ids into work on a document and implements the document side of the File, Edit, View,
 * Track, Shot and time bar commands. RegisterDocumentMenuCommands fills two process-wide maps, one
 * for single ids and one for id ranges, and must run before DoMenuCommand can find these handlers.
 * A command that arrives while another runs, or while the document is on hold, waits in a queue
 * and runs once both conditions have cleared. Windows, tracker work and tools are reached through
 * replaceable hook objects. Playback and time bar state sits in a MenuDocState attached to each
 * document.
 */
#include "commands/menucmd.h"
#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/editsel.h"
#include "commands/helpdocs.h"
#include "commands/undoui.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/crash.h"
#include "foundation/fileutil.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/docsave.h"
#include "scene/merge.h"
#include "scene/newscene.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scene/ptimport.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "commands/recent.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/sepalphacmd.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "shots/vozurdr.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "tracking/zwt.h"
#include "foundation/hookslot.h"

namespace {

// The hook pointers start at these default objects, so commands can call through them before the
// program has installed its own forms.
MenuHooks g_defaultHooks;
MenuHooks* g_hooks = &g_defaultHooks;
MenuTrackHooks g_defaultTrackHooks;
MenuTrackHooks* g_trackHooks = &g_defaultTrackHooks;
MenuViewHooks g_defaultViewHooks;
MenuViewHooks* g_viewHooks = &g_defaultViewHooks;
MenuToolHooks g_defaultToolHooks;
MenuToolHooks* g_toolHooks = &g_defaultToolHooks;

// A function-local static is built on first use, so registering from another file's static
// initialiser works whatever the initialisation order. No lock guards this map, the ranges, the
// queue or the depth, so commands and registrations must not run on several threads at once.
std::map<int32_t, MenuHandler>& Handlers() {
  static std::map<int32_t, MenuHandler> h;
  return h;
}
// Keyed by the first id of a range as RangeOf returns it; a handler stored under another number is
// not found.
std::map<int32_t, MenuHandler>& Ranges() {
  static std::map<int32_t, MenuHandler> r;
  return r;
}

// A command waiting for its turn. The document pointer is borrowed, so the document must outlive
// its entry in the queue.
struct HeldCommand {
  SceneDoc* doc;
  int32_t id, flag;
};
std::deque<HeldCommand>& Held() {
  static std::deque<HeldCommand> q;
  return q;
}
// Above zero while a handler runs. It counts for the whole process, so a command on one document
// also holds back commands sent to another.
int32_t g_depth = 0;

constexpr const char* kProduct = "Zentrovue";

// First id of the dynamic range holding id; 0 for none.
int32_t RangeOf(int32_t id) {
  // Each row is a half-open range: the first id belongs to it, the end does not. Rows are tried in
  // order and the first match wins, so a new range must not overlap an earlier one. Zero stands
  // for no range.
  static const int32_t firsts[][2] = {
      {IDM_OBJECT_FIRST, 51000},         {IDM_RECENT_FILE_FIRST, 51080}, {IDM_RECENT_EXPORT_FIRST, 51090},
      {IDM_RECENT_SCRIPT_FIRST, 51100},  {IDM_SAFE_AREA_FIRST, 51200},   {IDM_SCRIPT_BAR_FIRST, 51300},
      {IDM_UNDO_LIST_FIRST, 51500},      {IDM_EXPORTER_FIRST, 53000},    {IDM_IMPORTER_FIRST, 54000},
      {IDM_TOOL_SCRIPT_FIRST, 55000},    {IDM_PRIMITIVE_FIRST, 56100},
  };
  for (const auto& f : firsts)
    if (id >= f[0] && id < f[1]) return f[0];
  return 0;
}

// Goes through the hook current at the moment of the call, unlike UpdateTitle, which is handed the
// hooks its command picked up at the start.
void Redraw(SceneDoc& doc) { g_hooks->RedrawAll(doc); }
// The title through the document forms the command read when it began.
void UpdateTitle(DocHooks& hooks, SceneDoc& doc) { hooks.UpdateWindowTitle(doc); }
void RestartTimers(SceneDoc& doc) {
  doc.autosave_timer.Start();
  doc.version_timer.Start();
}
int32_t ShotStart(const SceneDoc& doc) { return ShotRow(doc, doc.activeShot).Start(); }
int32_t ShotEnd(const SceneDoc& doc) { return ShotRow(doc, doc.activeShot).End(); }

// A command's change of the scene in one undo group.
template <typename F>
void InGroup(SceneDoc& doc, const char* name, F&& f) {
  // The group is accepted whatever f does. A command that may end without a change, such as the
  // mesh drop or the deletion, opens its group itself so that it can abandon it.
  doc.BeginUndo();
  f();
  doc.AcceptUndo(name);
}

void Warn(const char* text) { UiMessageBox(kProduct, text, UIB_OK | UII_WARNING); }

// ---------------------------------------------------------------- dynamic ranges

void RecentFileCommand(SceneDoc& doc, int32_t k) {
  StopPlayback(doc);
  Str name;
  RecentFile(k, name);
  if (name.Len() == 0) return;
  // The file is opened just to learn whether it can be read, before the tracker cache is reset, so
  // a stale entry in the list leaves the current scene untouched.
  FILE* f = std::fopen(name.Text(), "rb");
  if (!f) return;  // a file that is gone is ignored quietly
  std::fclose(f);
  CurrentMenuTrackHooks().ResetTrkCache(doc);
  if (!OpenScene(doc, name.Text(), false)) return;
  SceneLoaded(doc, false);
}

void RunDynamic(SceneDoc& doc, int32_t id, int32_t flag) {
  const int32_t first = RangeOf(id);
  if (!first) return;
  auto it = Ranges().find(first);
  if (it == Ranges().end() || !it->second) return;
  (void)flag;
  // A range handler receives the offset within its range as its second argument, where a single
  // command receives the flag. The id three above the range's first gives 3.
  it->second(doc, id - first);
}

}  // namespace

// Changes a nonzero play state to 2 and leaves 0 alone, so an idle document is not marked. It
// returns at once and does not wait for the playback thread.
void StopPlayback(SceneDoc& doc) {
  std::atomic<int32_t>& state = MenuStateOf(doc).play_state;
  if (state != 0) state = 2;
}

// Common end of opening a scene: recent list, windows, version name and title. With unnamed set,
// the name is dropped first, so the file does not enter the recent list and gets no version name.
void SceneLoaded(SceneDoc& doc, bool unnamed) {
  DocHooks& docHooks = CurrentDocHooks();
  if (unnamed) doc.file_name.Clear();
  if (doc.file_name.Len()) AddRecentFile(doc.file_name.Text());
  g_viewHooks->SetupWindowsFromState(doc);
  // With incOpen on, the document takes its next version name as soon as it is open. The name it
  // was opened under was listed above, before this replaces it, so both names end up in the recent
  // list. The title is updated last to show the final name.
  if (!unnamed && PrefInt(PREF_incOpen)) {
    doc.NextVersionName();
    if (doc.file_name.Len()) AddRecentFile(doc.file_name.Text());
  }
  UpdateTitle(docHooks, doc);
}

// Loads the file into a scratch document and merges that into doc as one undo step. Answers -1
// when the file does not load, 0 when the merge is refused and 1 on success. The scratch document
// is freed on return, so the merge must not leave references into it.
int32_t MergeSceneFromFile(SceneDoc& doc, const char* path, bool uniqueTrackerNames, Str* why) {
  g_hooks->SetWaitCursor(true);
  auto src = std::make_unique<SceneDoc>(true);
  // A file that does not load is reported by the reader and merges nothing.
  const bool loaded = OpenScene(*src, path, true) != 0;
  int32_t merged = 0;
  if (loaded) {
    doc.BeginMondo();
    merged = MergeScene(doc, *src, uniqueTrackerNames, why);
    // A refused merge abandons its group, so no step named File Merge is recorded for it.
    if (merged)
      doc.AcceptMondo("File Merge");
    else
      doc.AbandonUndo();
  }
  g_hooks->SetWaitCursor(false);
  // A failed load leaves before the refresh and the timer restart, since doc was not touched.
  if (!loaded) return -1;
  RefreshActiveObject(doc);
  g_viewHooks->RefitCamViews(doc);
  RestartTimers(doc);
  return merged ? 1 : 0;
}

// The default form sends the command straight to DoMenuCommand with flag 0. Called from within a
// handler, it finds the depth above zero, so the command is queued and starts after that handler
// has returned.
void MenuHooks::SendCommand(SceneDoc& doc, int32_t id) { DoMenuCommand(doc, id, 0); }

MenuHooks* SetMenuHooks(MenuHooks* hooks) {
  return SwapHooks(g_hooks, &g_defaultHooks, hooks);
}
MenuHooks& CurrentMenuHooks() { return *g_hooks; }

MenuTrackHooks* SetMenuTrackHooks(MenuTrackHooks* hooks) {
  return SwapHooks(g_trackHooks, &g_defaultTrackHooks, hooks);
}
MenuTrackHooks& CurrentMenuTrackHooks() { return *g_trackHooks; }

MenuViewHooks* SetMenuViewHooks(MenuViewHooks* hooks) { return SwapHooks(g_viewHooks, &g_defaultViewHooks, hooks); }
MenuViewHooks& CurrentMenuViewHooks() { return *g_viewHooks; }


MenuToolHooks* SetMenuToolHooks(MenuToolHooks* hooks) { return SwapHooks(g_toolHooks, &g_defaultToolHooks, hooks); }
MenuToolHooks& CurrentMenuToolHooks() { return *g_toolHooks; }

// Gives the document's menu state, making it on first use. The lock covers the creation alone; the
// reference is used after it is released, so fields shared with the playback thread need to be
// atomic, as play_state is.
MenuDocState& MenuStateOf(SceneDoc& doc) {
  // The playback thread may be the first to ask.
  static std::mutex made;
  std::lock_guard<std::mutex> g(made);
  if (!doc.menuPart) doc.menuPart = std::make_shared<MenuDocState>();
  // The cast is unchecked, so menuPart must hold nothing but a MenuDocState.
  return *static_cast<MenuDocState*>(doc.menuPart.get());
}

// A read makes the state as a write would.
const MenuDocState& MenuStateOf(const SceneDoc& doc) { return MenuStateOf(const_cast<SceneDoc&>(doc)); }

TrackStep TrackStepOf(const SceneDoc& doc) {
  const MenuDocState& st = MenuStateOf(doc);
  // A rate of exactly zero counts as forward, since the second member is set for negative rates
  // alone.
  return {st.tracking_on.load() != 0, st.pbrate.load() < 0};
}

// A later registration for the same id replaces the earlier one, and an empty handler removes the
// entry. The map therefore holds no empty handlers, and DoMenuCommand can call what it finds.
void RegisterMenuCommand(int32_t id, MenuHandler handler) {
  if (handler)
    Handlers()[id] = std::move(handler);
  else
    Handlers().erase(id);
}

void ServeMenuRange(int32_t first, MenuHandler handler) {
  if (handler)
    Ranges()[first] = std::move(handler);
  else
    Ranges().erase(first);
}

// For a range this tells whether the range is served, not whether the entry exists: an id past the
// end of the recent file list still answers true.
bool HasMenuHandler(int32_t id) {
  if (id >= IDM_FIRST && id <= IDM_LAST) return Handlers().count(id) != 0;
  const int32_t first = RangeOf(id);
  return first != 0 && Ranges().count(first) != 0;
}

// Held commands are dropped without being run, along with the handlers that would have served
// them.
void ClearMenuCommands() {
  Handlers().clear();
  Ranges().clear();
  Held().clear();
}

size_t HeldMenuCommandCount() { return Held().size(); }

int32_t RunHeldMenuCommands(SceneDoc& doc) {
  int32_t ran = 0;
  // The tests are repeated on each pass because the command just run may have put the document on
  // hold or added to the queue.
  while (!Held().empty() && doc.holding == 0 && g_depth == 0) {
    HeldCommand c = Held().front();
    // The entry leaves the queue before it runs, because DoMenuCommand calls back into this
    // function when it finishes. Were it still at the front, the same command would be started
    // again.
    Held().pop_front();
    DoMenuCommand(*c.doc, c.id, c.flag);
    ++ran;
  }
  return ran;
}

// Entry point for menu ids. It queues the command when the document is on hold or a handler is
// running; otherwise it runs the handler and then drains the queue. An id without a handler does
// nothing.
void DoMenuCommand(SceneDoc& doc, int32_t id, int32_t flag) {
  if (doc.holding != 0 || g_depth > 0) {
    // A key or script arrived while another command runs (a box of it is
    // up): it runs once that command has ended and its group has closed.
    Held().push_back({&doc, id, flag});
    // At a depth above zero the running command drains the queue when it ends. When the hold alone
    // blocks the command, nothing here will come back to the queue, so the hook is told that a
    // command is waiting.
    if (g_depth == 0) g_hooks->CommandHeld(doc);
    return;
  }
  g_hooks->DropFocus();
  // Raised before the handler is looked up and lowered after it returns, so whatever the handler
  // sends through DoMenuCommand, directly or from a message box, is queued rather than nested.
  ++g_depth;
  if (id >= IDM_FIRST && id <= IDM_LAST) {
    auto it = Handlers().find(id);
    if (it != Handlers().end()) {
      MenuHandler h = it->second;  // a handler may re-register
      h(doc, flag);
    }
  } else if (id >= IDM_OBJECT_FIRST && id < 51000) {
    auto it = Ranges().find(IDM_OBJECT_FIRST);
    if (it != Ranges().end()) it->second(doc, id - IDM_OBJECT_FIRST);
  } else {
    RunDynamic(doc, id, flag);
  }
  --g_depth;
  if (g_depth == 0) RunHeldMenuCommands(doc);
}

// ---------------------------------------------------------------- commands

int32_t TimeBarFrameAt(const MenuDocState& st, int32_t x) {
  const double s = st.tbarScale > 0 ? st.tbarScale : 1.0;
  // Rounds down rather than toward zero so that pixels left of frame 0 keep their own frames. With
  // offset 20 and scale 10, pixel 5 gives -1.5 and so frame -2, where truncation would give -1.
  return static_cast<int32_t>(std::floor((x - st.tbarOffset) / s));
}

void FitTimeBarToPlay(SceneDoc& doc, int32_t width) {
  MenuDocState& st = MenuStateOf(doc);
  if (width <= 0) return;
  // Spreads the play range over the width. For width 500 and frames 10 to 109, the scale is 5 and
  // the offset -50; pixel 0 then maps to frame 10 and pixel 499 to frame 109. The divisor is at
  // least 1 as long as playLast is not below playFirst.
  st.tbarScale = static_cast<double>(width) / (doc.playLast - doc.playFirst + 1);
  st.tbarOffset = static_cast<int32_t>(std::lround(-doc.playFirst * st.tbarScale));
}

void KeepFrameInPlay(SceneDoc& doc) {
  if (doc.currentFrame >= doc.playFirst && doc.currentFrame <= doc.playLast) return;
  // A frame outside the play range goes to the end where playback would enter it: the last frame
  // when the rate is negative, otherwise the first.
  SetCurrentFrame(doc, MenuStateOf(doc).pbrate < 0 ? doc.playLast : doc.playFirst);
}

// Runs one time bar command. The clicked frame and the shot's range are read once before the
// switch, so the cases work with the values from before their own edits. Cases that leave the
// switch by break share the redraw at the end; an unknown id returns without one.
void TimeBarCommand(SceneDoc& doc, int32_t id) {
  MenuDocState& st = MenuStateOf(doc);
  const int32_t click = TimeBarFrameAt(st, st.tbarClickX);
  const int32_t shot = doc.activeShot;
  const int32_t start = ShotStart(doc), end = ShotEnd(doc);
  const int32_t count = ShotRow(doc, shot).Int(SHOT_QLEN, 0);
  // Writes just the bounds that differ from the shot's present ones, both within one undo group,
  // so a single undo restores the range.
  auto setShot = [&](int32_t s, int32_t e, const char* name) {
    InGroup(doc, name, [&] {
      if (s != start) ShotEdit(doc, shot).SetStart(s);
      if (e != end) ShotEdit(doc, shot).SetEnd(e);
    });
  };
  switch (id) {
    case IDM_TBAR_GOTOCLICK: SetCurrentFrame(doc, click); break;
    case IDM_TBAR_STARTSHOTATCLICK: {
      // The click is held between frame 0 and the shot's end. With the end at 99, a click at frame
      // 120 gives 99; playFirst becomes 99, and playLast is raised to meet it if it lies lower.
      const int32_t h = std::min(std::max(click, 0), end);
      doc.playFirst = std::max(doc.playFirst, h);
      if (doc.playLast < doc.playFirst) doc.playLast = doc.playFirst;
      setShot(h, end, "Set shot start to click");
      if (doc.currentFrame < h) doc.currentFrame = h;
      break;
    }
    case IDM_TBAR_STARTSHOTATCURR: {
      const int32_t h = doc.currentFrame;
      doc.playFirst = std::max(doc.playFirst, h);
      setShot(h, end, "Set shot start at current");
      break;
    }
    case IDM_TBAR_ENDSHOTATCLICK: {
      // The end may grow to the last frame of the image sequence, count - 1, but not fall below
      // the start. The start is applied last, so it wins if the sequence is shorter than the
      // start.
      const int32_t h = std::max(std::min(click, count - 1), start);
      doc.playLast = std::min(doc.playLast, h);
      if (doc.playFirst > doc.playLast) doc.playFirst = doc.playLast;
      setShot(start, h, "Set shot end to click");
      if (doc.currentFrame > h) doc.currentFrame = h;
      break;
    }
    case IDM_TBAR_ENDSHOTATCURRENT: {
      const int32_t h = doc.currentFrame;
      doc.playLast = std::min(doc.playLast, h);
      setShot(start, h, "Set shot end at current");
      break;
    }
    case IDM_TBAR_SETSHOTPLAYBACK:
      setShot(doc.playFirst, doc.playLast, "Set shot range to playback");
      KeepFrameInPlay(doc);
      break;
    case IDM_TBAR_ZOOM2PLAY:
      FitTimeBarToPlay(doc, g_hooks->TimeBarWidth(doc));
      KeepFrameInPlay(doc);
      break;
    case IDM_TBAR_SETPBVIS: {
      st.prevFirst = doc.playFirst;
      st.prevLast = doc.playLast;
      const int32_t w = g_hooks->TimeBarWidth(doc);
      // Both visible edges must be turned into frames before FitTimeBarToPlay changes the scale
      // and offset they are read with. The last visible pixel is w - 1. The results are cut to the
      // shot, as the bar can show frames outside it.
      doc.playFirst = std::max(TimeBarFrameAt(st, 0), start);
      doc.playLast = std::min(TimeBarFrameAt(st, w > 0 ? w - 1 : 0), end);
      if (doc.playLast < doc.playFirst) doc.playLast = doc.playFirst;
      FitTimeBarToPlay(doc, w);
      KeepFrameInPlay(doc);
      break;
    }
    case IDM_TBAR_PBENTIRE:
      doc.playFirst = start;
      doc.playLast = end;
      break;
    case IDM_TBAR_PBPRIOR:
      // The remembered range may come from a shot with other bounds, so it is cut to the present
      // one. If the two do not overlap, playLast is raised to playFirst to keep the range from
      // turning negative.
      doc.playFirst = std::max(st.prevFirst, start);
      doc.playLast = std::min(st.prevLast, end);
      if (doc.playLast < doc.playFirst) doc.playLast = doc.playFirst;
      KeepFrameInPlay(doc);
      break;
    case IDM_TBAR_SAVE1: case IDM_TBAR_SAVE2: case IDM_TBAR_SAVE3: case IDM_TBAR_SAVE4: {
      // The index relies on the four save ids lying two apart: an id 4 above the first gives slot
      // 2. The restore ids are read in the same way, so both sets must keep that spacing.
      const int32_t n = (id - IDM_TBAR_SAVE1) / 2;
      st.savedFirst[n] = doc.playFirst;
      st.savedLast[n] = doc.playLast;
      st.prevFirst = doc.playFirst;
      st.prevLast = doc.playLast;
      break;
    }
    case IDM_TBAR_RESTORE1: case IDM_TBAR_RESTORE2: case IDM_TBAR_RESTORE3: case IDM_TBAR_RESTORE4: {
      const int32_t n = (id - IDM_TBAR_RESTORE1) / 2;
      // The range being replaced is remembered first, so the prior-range command can bring it back
      // after a restore.
      st.prevFirst = doc.playFirst;
      st.prevLast = doc.playLast;
      doc.playFirst = std::max(st.savedFirst[n], start);
      doc.playLast = std::min(st.savedLast[n], end);
      if (doc.playLast < doc.playFirst) doc.playLast = doc.playFirst;
      KeepFrameInPlay(doc);
      break;
    }
    case IDM_TBAR_STARTPBCLICK:
      doc.playFirst = std::min(std::max(click, start), end);
      if (doc.playLast < doc.playFirst) doc.playLast = doc.playFirst;
      break;
    case IDM_TBAR_STARTPBCURR:
      doc.playFirst = doc.currentFrame;
      if (doc.playLast < doc.playFirst) doc.playLast = doc.playFirst;
      break;
    case IDM_TBAR_ENDPBCLICK:
      doc.playLast = std::min(std::max(click, start), end);
      if (doc.playFirst > doc.playLast) doc.playFirst = doc.playLast;
      break;
    case IDM_TBAR_ENDPBCURR:
      doc.playLast = doc.currentFrame;
      if (doc.playFirst > doc.playLast) doc.playFirst = doc.playLast;
      break;
    case IDM_TBAR_GOTOPBSTART: SetCurrentFrame(doc, doc.playFirst); break;
    case IDM_TBAR_GOTOPBEND: SetCurrentFrame(doc, doc.playLast); break;
    case IDM_TBAR_WHOLESHOT: setShot(0, count - 1, "Set shot to full length"); break;
    case IDM_TBAR_GOTOBEG: case IDM_TBAR_GOTOEND: case IDM_TBAR_SETBEGCURR: case IDM_TBAR_SETENDCURR: {
      int32_t o = 0;
      // These four commands act on the examined object, which need not be the active one; object 0
      // stands if the call leaves o alone.
      GetExaminedObject(doc, &o);
      if (id == IDM_TBAR_GOTOBEG) SetCurrentFrame(doc, GetObjStartF(doc, o));
      if (id == IDM_TBAR_GOTOEND) SetCurrentFrame(doc, GetObjEndF(doc, o));
      if (id == IDM_TBAR_SETBEGCURR)
        InGroup(doc, "Set solver Begin frame at current", [&] {
          SetObjStartF(doc, o, doc.currentFrame);
          // Setting the frame by hand also turns off the object's automatic begin, in the same
          // group, so one undo brings back both.
          SetObjAutoBeg(doc, o, 0);
        });
      if (id == IDM_TBAR_SETENDCURR)
        InGroup(doc, "Set solver End frame at current", [&] {
          SetObjEndF(doc, o, doc.currentFrame);
          SetObjAutoEnd(doc, o, 0);
        });
      break;
    }
    default: return;
  }
  Redraw(doc);
}

// Changes the speed but keeps the direction: a rate of -1 with magnitude 0.5 becomes -0.5. Callers
// pass a positive magnitude.
void SetPlaySpeed(SceneDoc& doc, double magnitude) { MenuStateOf(doc).pbrate = MenuStateOf(doc).pbrate < 0 ? -magnitude : magnitude; }

// Finds a number free for both eyes by taking the highest in use under either prefix and adding
// one. With LObject03 and RObject07 present the answer is 08; with neither it is 01. Two digits
// are the minimum width, so 99 is followed by 100.
std::string NextStereoObjectSuffix(const SceneDoc& doc) {
  int32_t high = 0;
  Str name;
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
    GetObjName(doc, o, name);
    int32_t n = 0;
    char tail = 0;
    // A result of exactly 1 means that the number ends the name. LObject07b also fills the tail
    // character, gives 2 and is passed over.
    if ((std::sscanf(name.Text(), "LObject%d%c", &n, &tail) == 1 ||
         std::sscanf(name.Text(), "RObject%d%c", &n, &tail) == 1) &&
        n > high)
      high = n;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d", high + 1);
  return buf;
}

// Adds a moving object under the active object's root, or a linked pair with one object under each
// eye's camera. A stereo request without a partner camera falls back to a single object. Answers
// the object left active.
int32_t AddMovingObject(SceneDoc& doc, bool stereo) {
  DocHooks& docHooks = CurrentDocHooks();
  const int32_t root = GetObjRoot(doc, doc.activeObject);
  ObjectHooks& oh = CurrentObjectHooks();
  if (stereo && HasStereoPartner(doc, root)) {
    const std::string suffix = NextStereoObjectSuffix(doc);
    const int32_t cams[2] = {LeftEyeObject(doc, root), RightEyeObject(doc, root)};
    int32_t made[2] = {-1, -1};
    doc.BeginUndo();
    for (int32_t side = 0; side < 2; ++side) {
      const int32_t o = NewObject(doc, true);
      SetObjShot(doc, o, GetObjShot(doc, cams[side]));
      SetObjParent(doc, o, cams[side]);
      oh.ApplyBlipLinkDefaults(doc, o);
      SetObjName(doc, o, ((side == 0 ? "LObject" : "RObject") + suffix).c_str());
      made[side] = o;
    }
    // The two objects are linked after the loop, because each link needs the index of the other.
    SetObjOther(doc, made[0], made[1]);
    SetObjOther(doc, made[1], made[0]);
    SetObjSolveMode(doc, made[0], SOLVE_STEREO);
    SetObjSolveMode(doc, made[1], SOLVE_STEREO);
    // The active object stays with the eye the user was working in: the right one if the root was
    // the right camera, else the left.
    SetActiveObject(doc, root == cams[1] ? made[1] : made[0]);
    doc.AcceptUndo("Add Stereo Object");
  } else {
    doc.BeginUndo();
    const int32_t o = NewObject(doc, true);
    SetObjParent(doc, o, root);
    SetActiveObject(doc, o);
    oh.ApplyBlipLinkDefaults(doc, o);
    doc.AcceptUndo("Add Object");
  }
  RefreshActiveObject(doc);
  Redraw(doc);
  UpdateTitle(docHooks, doc);
  return doc.activeObject;
}

// Makes object k active and carries the tracker selection over. An index outside the object table
// is refused before anything changes.
bool ChooseObject(SceneDoc& doc, int32_t k) {
  if (k < 0 || k >= TableRows(doc, A_OBJECT)) return false;
  const int32_t oldStart = ShotStart(doc), oldEnd = ShotEnd(doc);
  const int32_t pf = doc.playFirst, pl = doc.playLast;
  MenuTrackHooks& track = CurrentMenuTrackHooks();
  DocHooks& docHooks = CurrentDocHooks();
  doc.BeginUndoMerge("Change active object");
  // The selection is picked up while the old object is still active and put down once the new one
  // is. Both calls must stay on their own side of SetActiveObject.
  track.TransferTrkSelection(doc, 0);
  SetActiveObject(doc, k);
  track.TransferTrkSelection(doc, 1);
  doc.AcceptUndo("Change active object");
  g_hooks->FitTimeBar(doc);
  UpdateTitle(docHooks, doc);
  // The user's play range is put back when the two shots span the same frames: playing 20 to 40 of
  // a 0 to 99 shot survives a switch to another 0 to 99 shot. With different bounds the old range
  // is not carried over.
  if (ShotStart(doc) == oldStart && ShotEnd(doc) == oldEnd) {
    doc.playFirst = pf;
    doc.playLast = pl;
  } else {
    g_hooks->FitTimeBar(doc);
  }
  UpdateTitle(docHooks, doc);
  Redraw(doc);
  return true;
}

namespace {

// Puts an empty scene in place of the open one (Close).
void ReplaceWithNewScene(DocHooks& docHooks, SceneDoc& doc, int32_t flag);

void CloseScene(SceneDoc& doc, int32_t flag) {
  StopPlayback(doc);
  // A refused or cancelled save question ends the command with the scene still open.
  if (!doc.AskSave()) return;
  ReplaceWithNewScene(CurrentDocHooks(), doc, flag);
}

// Empties the document and sets up a new scene with its camera active. The caller has already
// asked about saving, since nothing is asked here. Flag 0 also shows the start layout;
// NewSceneOnImage passes 1 to skip it.
void ReplaceWithNewScene(DocHooks& docHooks, SceneDoc& doc, int32_t flag) {
  doc.file_name.Clear();
  MenuTrackHooks& track = CurrentMenuTrackHooks();
  // The windows of the old scene are closed and the tracker cache reset before NewScene replaces
  // the data they were built on.
  g_viewHooks->CloseSceneWindows(doc);
  track.ResetTrkCache(doc);
  int32_t cam = 0;
  NewScene(doc, &cam);
  // Suppression is a counter, so it can nest, and the decrement must be reached on each path. It
  // covers the moments when the views and the active object do not yet agree on the new camera.
  ++doc.suppress;
  track.SetCamViewsObject(doc, cam);
  SetActiveObject(doc, cam);
  --doc.suppress;
  g_viewHooks->SetupWindowsFromState(doc);
  if (flag == 0) {
    g_viewHooks->SelectRoomForPanel(doc, 9);
    g_viewHooks->ShowSplashLayout(doc);
  }
  RefreshActiveObject(doc);
  UpdateTitle(docHooks, doc);
  Redraw(doc);
  RestartTimers(doc);
}

// A new scene whose camera's shot is the named image file (or movie), then the
// shot's settings dialog.
void NewSceneOnImage(DocHooks& docHooks, SceneDoc& doc, Str& name) {
  ReplaceWithNewScene(docHooks, doc, 1);
  const int32_t cam = doc.activeObject;
  const int32_t shot = ObjectRow(doc, cam).Int(OBJ_SHOT, -1);
  int32_t s = shot;
  // A negative shot index stops the test before OpenShot is called. On failure the new scene stays
  // open without its image, as the previous one has already been replaced.
  if (s < 0 || OpenShot(doc, s, nullptr, name, true) != 1) {
    Warn("The new scene has no shot: the image file could not be opened");
  } else if (!RunShotSetup(doc, s, nullptr, 0, 0)) {
    CurrentUiHooks().PostStatusText("The shot keeps its measured settings");
  }
  // A missing shot, -1, becomes 0, so activeShot is not negative even though the shot table may be
  // empty.
  doc.activeShot = std::max(shot, 0);
  RefreshActiveObject(doc);
  g_hooks->FitTimeBar(doc);
  UpdateTitle(docHooks, doc);
  Redraw(doc);
}

// File > Open: a scene file is opened; an image file (or movie) becomes a new
// scene on it.
void OpenSceneCommand(SceneDoc& doc) {
  StopPlayback(doc);
  if (!doc.AskSave()) return;
  Str name;
  name.AssignStr(doc.file_name);
  CurrentMenuTrackHooks().ResetTrkCache(doc);
  // The kind decides the rest: 1 is an image, which gets a new scene, and 2 is a scene file. Any
  // other answer leaves the scene and its timers alone.
  const int32_t kind = OpenSceneOrImage(doc, name, nullptr);
  if (kind == 1 && name.Len() > 0) {
    NewSceneOnImage(CurrentDocHooks(), doc, name);
  } else if (kind == 2 && name.Len() > 0) {
    if (!OpenScene(doc, name.Text(), false)) {
      Warn("Couldn't open the file");
      return;
    }
    SceneLoaded(doc, false);
    Redraw(doc);
  }
  g_toolHooks->CheckProblemSoftware();
  if (kind == 1 || kind == 2) RestartTimers(doc);
}

// File > New: a new scene on an image file (or movie) chosen in the shot's
// file dialog.
void NewSceneCommand(SceneDoc& doc) {
  StopPlayback(doc);
  if (!doc.AskSave()) return;
  Str name;
  int32_t choose = -1;
  // The file is chosen before the scene is replaced, so cancelling the dialog returns before
  // ReplaceWithNewScene has run.
  if (OpenShot(doc, choose, nullptr, name, true) != 1 || name.Len() == 0) return;
  NewSceneOnImage(CurrentDocHooks(), doc, name);
  RestartTimers(doc);
}

void MergeCommand(SceneDoc& doc) {
  StopPlayback(doc);
  Str path;
  if (!CurrentDocHooks().AskFileName(doc, false, path, "Zentrovue Files|*.zvj", "Select Scene File to Merge",
                                      nullptr))
    return;
  const int32_t a = UiMessageBox(kProduct, "Make incoming tracker names unique?", UIB_YESNOCANCEL | UII_QUESTION);
  if (a == UIA_CANCEL) return;
  Str why;
  // Just 0 leads to a warning here. The answer -1 means that the file did not load, which the
  // reader has already reported.
  if (MergeSceneFromFile(doc, path.Text(), a == UIA_YES, &why) == 0) {
    std::string text = "Couldn't merge that file: ";
    text += why.Text();
    Warn(text.c_str());
  }
  Redraw(doc);
}

void SaveCommand(SceneDoc& doc, int32_t mode) {
  DocHooks& docHooks = CurrentDocHooks();
  if (mode == SAVE_AS) StopPlayback(doc);
  if (mode == SAVE_COPY) {
    // Saving a copy must leave the document as it was, so its name and changed state are kept
    // aside and put back. The recent list is updated in between, while file_name may still name
    // the copy.
    const Str kept = doc.file_name;
    const int32_t changed = doc.changed;
    if (SaveScene(doc, SAVE_COPY) && doc.file_name.Len()) AddRecentFile(doc.file_name.Text());
    doc.file_name = kept;
    doc.changed = changed;
    UpdateTitle(docHooks, doc);
    return;
  }
  const bool saved = SaveScene(doc, mode);
  if (saved && doc.file_name.Len()) AddRecentFile(doc.file_name.Text());
  UpdateTitle(docHooks, doc);
  doc.autosave_timer.Start();
  if (mode == SAVE_AS) doc.version_timer.Start();
}

void SaveNextVersion(SceneDoc& doc) {
  DocHooks& docHooks = CurrentDocHooks();
  if (doc.file_name.Len() == 0) {
    // A scene without a name has no version to count up, so Save As is sent instead. From a menu
    // handler this is queued and runs after this command has returned.
    g_hooks->SendCommand(doc, IDM_FILE_SAVE_AS);
    return;
  }
  doc.NextVersionName();
  if (SaveScene(doc, SAVE_NORMAL) && doc.file_name.Len()) AddRecentFile(doc.file_name.Text());
  UpdateTitle(docHooks, doc);
  RestartTimers(doc);
}

void ImportPoints(SceneDoc& doc, bool trackers) {
  Str path;
  const char* filter = trackers ? "Tracker Location File|*.txt;*.*" : "Points File|*.txt;*.*";
  const char* title =
      trackers ? "Select File of Tracker Locations to Import" : "Select File of Points to Import";
  if (!CurrentDocHooks().AskFileName(doc, false, path, filter, title, nullptr)) return;
  std::vector<PointFileIssue> issues;
  doc.BeginUndo();
  const int32_t ok = trackers ? ImportTrackerLocations(doc, path.Text(), &issues)
                              : ImportExtraPoints(doc, path.Text(), &issues);
  // An import can succeed in part: the good lines are kept under one undo step and the rejected
  // ones are listed afterwards, ten at most. With 14 bad lines, 4 go unmentioned.
  if (ok) {
    doc.AcceptUndo(trackers ? "Tracker Location Import" : "Points Import");
  } else {
    doc.AbandonUndo();
    Warn("Couldn't open that file");
  }
  if (ok && !issues.empty()) {
    std::string text = "Some lines were not imported:";
    for (size_t i = 0; i < issues.size() && i < 10; ++i)
      text += "\rline " + std::to_string(issues[i].line) + ": " + issues[i].reason;
    Warn(text.c_str());
  }
  Redraw(doc);
}

// Switches to the other eye's object with its tracker selection, as ChooseObject does. The play
// range is put back whatever the bounds of the two shots are.
void OtherEye(SceneDoc& doc) {
  DocHooks& docHooks = CurrentDocHooks();
  const int32_t active = doc.activeObject;
  if (!HasStereoPartner(doc, active)) return;
  const int32_t pf = doc.playFirst, pl = doc.playLast;
  const int32_t left = LeftEyeObject(doc, active), right = RightEyeObject(doc, active);
  const int32_t target = active == left ? right : left;
  MenuTrackHooks& track = CurrentMenuTrackHooks();
  doc.BeginUndoMerge("Change active object");
  track.TransferTrkSelection(doc, 0);
  SetActiveObject(doc, target);
  track.TransferTrkSelection(doc, 1);
  doc.AcceptUndo("Change active object");
  doc.playFirst = pf;
  doc.playLast = pl;
  UpdateTitle(docHooks, doc);
  g_viewHooks->RelockPerspectives(doc, target, active);
  Redraw(doc);
}

void RemoveObject(SceneDoc& doc) {
  int32_t o = doc.activeObject;
  // The plain boxes the deletion shows wait until its undo group has closed.
  UiBoxHold held;
  doc.BeginUndo();
  // Object 0 is made active first, so that the active index does not refer to the row being
  // deleted. The index to delete was copied above for that reason.
  SetActiveObject(doc, 0);
  if (DeleteObject(doc, o))
    doc.AcceptUndo("Delete Object");
  else
    doc.AbandonUndo();
  held.Release();
  RefreshActiveObject(doc);
  Redraw(doc);
}

// Tracks in the direction of the play rate: a negative rate passes 1, otherwise 0.
void Retrack(SceneDoc& doc) { CurrentMenuTrackHooks().RetrackSelected(doc, MenuStateOf(doc).pbrate < 0 ? 1 : 0); }

// Raw: the menu items name the slots they set.
void ShotSetting(SceneDoc& doc, const char* name, std::initializer_list<std::pair<int32_t, int32_t>> values) {
  doc.BeginUndo();
  // Raw: each item's slot, as its table row names it.
  for (const auto& v : values) doc.SetInt(v.second, A_SHOT, doc.activeShot, v.first);
  // Tracking again happens while the group is open, so the new setting and its effect on the
  // selected trackers belong to the same undo step.
  Retrack(doc);
  doc.AcceptUndo(name);
  Redraw(doc);
}

// A document of the program folder; one that is not installed says so.
void HelpDocument(int32_t k) {
  if (!DocumentInstalled(k)) {
    Warn(MissingDocumentText(k).c_str());
    return;
  }
  const std::string path = DocumentPath(k);
  if (!g_toolHooks->OpenProgramFile(path.c_str())) {
    const std::string text = "Could not open " + path + ": no program on this system opens it.";
    Warn(text.c_str());
  }
}

}  // namespace

namespace {

// The File menu.
void RegisterFileCommands() {
  RegisterMenuCommand(IDM_FILE_NEW, [](SceneDoc& d, int32_t) { NewSceneCommand(d); });
  RegisterMenuCommand(IDM_FILE_OPEN, [](SceneDoc& d, int32_t) { OpenSceneCommand(d); });
  RegisterMenuCommand(IDM_FILE_MERGE, [](SceneDoc& d, int32_t) { MergeCommand(d); });
  RegisterMenuCommand(IDM_FILE_SAVE, [](SceneDoc& d, int32_t) { SaveCommand(d, SAVE_NORMAL); });
  RegisterMenuCommand(IDM_FILE_SAVE_AS, [](SceneDoc& d, int32_t) { SaveCommand(d, SAVE_AS); });
  RegisterMenuCommand(IDM_FILE_SAVE_COPY, [](SceneDoc& d, int32_t) { SaveCommand(d, SAVE_COPY); });
  RegisterMenuCommand(IDM_FILE_SAVE_VERSION, [](SceneDoc& d, int32_t) { SaveNextVersion(d); });
  RegisterMenuCommand(IDM_FILE_CLOSE, [](SceneDoc& d, int32_t f) { CloseScene(d, f); });
  RegisterMenuCommand(IDM_FILE_EXIT, [](SceneDoc&, int32_t) { g_hooks->CloseMainWindow(); });
  RegisterMenuCommand(IDM_IMPTKP, [](SceneDoc& d, int32_t) { ImportPoints(d, true); });
  RegisterMenuCommand(IDM_IMPPNT, [](SceneDoc& d, int32_t) { ImportPoints(d, false); });
}

// The Help menu: documents of the program folder only.
void RegisterHelpCommands() {
  // The loop index is captured by value because the handler runs long after the loop has ended.
  for (int32_t k = 0; k < kHelpDocumentCount; ++k)
    RegisterMenuCommand(HelpDocumentCommand(k), [k](SceneDoc&, int32_t) { HelpDocument(k); });
}

// The Edit menu.
void RegisterEditCommands() {
  auto undoRedo = [](SceneDoc& d, bool redo) {
    DocHooks& docHooks = CurrentDocHooks();
    if (redo)
      d.RedoStep();
    else
      d.UndoStep();
    // The step may have changed which object is active and what it holds, so the object, the title
    // and the frame are set up again before the redraw.
    RefreshActiveObject(d);
    UpdateTitle(docHooks, d);
    SetCurrentFrame(d, d.currentFrame);
    Redraw(d);
  };
  RegisterMenuCommand(IDM_EDIT_UNDO, [undoRedo](SceneDoc& d, int32_t) { undoRedo(d, false); });
  RegisterMenuCommand(IDM_EDIT_REDO, [undoRedo](SceneDoc& d, int32_t) { undoRedo(d, true); });
  RegisterMenuCommand(IDM_EDIT_REDOTXTR, [](SceneDoc& d, int32_t) {
    InGroup(d, "Change auto-run texture at solve setting",
            [&] { d.SetInt(d.GetInt(A_SCENE, SCENE_RUNTEXTURE) ? 0 : 1, A_SCENE, SCENE_RUNTEXTURE); });
    Redraw(d);
  });
  RegisterMenuCommand(IDM_EDIT_ADDNOTE, [](SceneDoc& d, int32_t) {
    int32_t note = -1;
    InGroup(d, "Add note", [&] { note = AddNote(d); });
    // The note is made current and its editor opened after the group has closed, so the editor
    // does not run inside the undo step that adds the note.
    SetCurrentNote(d, GetNoteRuid(d, note));
    Redraw(d);
    g_toolHooks->OpenNoteEditor(d, note);
  });
  RegisterMenuCommand(IDM_LAUNCH_EDITNOTES, [](SceneDoc& d, int32_t) {
    // Without a note for the active shot the command adds one.
    const int32_t note = NoteToOpen(d, CurrentNoteRow(d));
    if (note < 0) {
      g_hooks->SendCommand(d, IDM_EDIT_ADDNOTE);
      return;
    }
    SetCurrentNote(d, GetNoteRuid(d, note));
    g_toolHooks->OpenNoteEditor(d, note);
  });
  RegisterMenuCommand(IDM_RESET_PREFS, [](SceneDoc&, int32_t) {
    if (UiMessageBox(kProduct, "Reset preferences to factory defaults?", UIB_OKCANCEL | UII_QUESTION) == UIA_OK) {
      InitPrefs(1);
      // Written to disk at once, so the defaults are there at the next start even if the program
      // ends without saving preferences.
      SavePrefsFile();
    }
    g_hooks->RepaintMainWindow();
  });
}

// The View menu: the switches of the document.
void RegisterViewCommands() {
  // Reset View as the play bar's Fill button does it.
  RegisterMenuCommand(IDM_VIEW_FILLWIN, [](SceneDoc& d, int32_t) { DoControlCommand(d, CMD_FILL, 0); });
  // Rewind and To End as the play bar's buttons do them.
  RegisterMenuCommand(IDM_VIEW_REWIND, [](SceneDoc& d, int32_t) { DoControlCommand(d, CMD_REWIND, 0); });
  RegisterMenuCommand(IDM_VIEW_TOEND, [](SceneDoc& d, int32_t) { DoControlCommand(d, CMD_TO_END, 0); });
  RegisterMenuCommand(IDM_VIEW_PLAYREV, [](SceneDoc& d, int32_t) {
    // Flips the sign and keeps the speed, so 0.5 becomes -0.5. It does not start or stop playback.
    MenuStateOf(d).pbrate = -MenuStateOf(d).pbrate;
    CurrentDocHooks().RefreshPlayBar(d);
    Redraw(d);
  });
  // These are magnitudes; SetPlaySpeed supplies the sign, so choosing a speed while playing
  // backwards keeps the direction.
  const std::pair<int32_t, double> speeds[] = {{IDM_VIEW_FBYF, 0.001},
                                               {IDM_VIEW_QSPEED, 0.25},
                                               {IDM_VIEW_HSPEED, 0.5},
                                               {IDM_VIEW_NSPEED, 1.0},
                                               {IDM_VIEW_DSPEED, 2.0}};
  for (const auto& s : speeds) {
    const double m = s.second;
    RegisterMenuCommand(s.first, [m](SceneDoc& d, int32_t) { SetPlaySpeed(d, m); });
  }
}

// The Track menu: the active shot's tracking settings and the document's switches.
void RegisterTrackCommands() {
  RegisterMenuCommand(IDM_TRACK_SELONLY, [](SceneDoc& d, int32_t) {
    d.BeginUndo();
    d.SetInt(d.GetInt(A_SCENE, SCENE_ONLYSEL) ? 0 : 1, A_SCENE, SCENE_ONLYSEL);
    Retrack(d);
    d.AcceptUndo("Track Only Selected");
    Redraw(d);
  });
  RegisterMenuCommand(IDM_TRACK_ZWTCALC, [](SceneDoc& d, int32_t) {
    int32_t& calc = Trk(d).enable_zwt_calc;
    const bool wasOff = calc == 0;
    calc = wasOff ? 1 : 0;
    // Turning the calculation off changes just the switch. Turning it on recalculates at once in
    // an undo group of its own; the switch itself is a plain field set outside that group.
    if (!wasOff) return;
    d.BeginUndo();
    CurrentMenuTrackHooks().RecalcZwts(d);
    d.AcceptUndo("Recalculate ZWTs");
    Redraw(d);
  });
  RegisterMenuCommand(IDM_TRACK_LITRACKING, [](SceneDoc& d, int32_t) {
    ShotSetting(d, "Toggle Light-invariant Tracking",
                {{SHOT_LIMATCH, ShotRow(d, d.activeShot).Int(SHOT_LIMATCH, 0) ? 0 : 1}});
  });
  const std::pair<int32_t, const char*> prediction[] = {{IDM_TRACK_STEADY, "Prediction mode: steady"},
                                                        {IDM_TRACK_HANDHELD_LAZY, "Prediction mode: hand-held"},
                                                        {IDM_TRACK_HANDHELD_PREDICT, "Prediction mode: use others"},
                                                        {IDM_TRACK_SAME, "Prediction mode: re-track"}};
  // The row number is the value stored in SHOT_HANDHELD, so the order of the table matters: the
  // third row, use others, stores 2. Moving rows would change what each menu item sets.
  for (int32_t m = 0; m < 4; ++m) {
    const char* name = prediction[m].second;
    RegisterMenuCommand(prediction[m].first, [m, name](SceneDoc& d, int32_t) {
      ShotSetting(d, name, {{SHOT_HANDHELD, m}});
    });
  }
  for (const auto& r : kResampleItems) {
    const int32_t rez = r.rez, filt = r.filter;
    RegisterMenuCommand(r.id, [rez, filt](SceneDoc& d, int32_t) {
      ShotSetting(d, "Set rez and filter type", {{SHOT_HIREZ, rez}, {SHOT_SUPVFILT, filt}});
    });
  }
  RegisterMenuCommand(IDM_TRACK_XLINK, [](SceneDoc& d, int32_t) {
    TrkAxs& axs = Trk(d);
    if (axs.NSelected() == 0) {
      UiMessageBox(kProduct, "Select the trackers to be cross-linked", UIB_OK);
      return;
    }
    int32_t missed = 0;
    InGroup(d, "Crosslink by name", [&] { missed = axs.LinkSelTrkByName(); });
    Redraw(d);
    // Trackers that found a match stay linked; the warning concerns the rest.
    if (missed != 0) Warn("Selected trackers had no match and were not cross-linked");
  });
  RegisterMenuCommand(IDM_TRACK_DROPONTO, [](SceneDoc& d, int32_t) {
    TrkAxs& axs = Trk(d);
    if (axs.NSelected() == 0) {
      UiMessageBox(kProduct, "Select the trackers to be dropped", UIB_OK);
      return;
    }
    d.BeginUndo();
    axs.DropSelTrkOnMesh(d.activeObject, d.currentFrame);
    // The number of pending changes shows whether anything was dropped. The group is abandoned
    // before the warning, so the undo list gains no empty step.
    if (d.pending.Count() == 0) {  // no ray met a shown mesh
      d.AbandonUndo();
      Warn("No selected tracker, valid on this frame, looks onto a shown mesh: nothing was dropped");
      return;
    }
    d.AcceptUndo("Drop trackers onto mesh");
    Redraw(d);
  });
}

// The Shot menu.
void RegisterShotCommands() {
  // The reader's stored frames go, then the shot is opened afresh: changed
  // files are read again.
  RegisterMenuCommand(IDM_SHOT_FLUSH, [](SceneDoc& d, int32_t) {
    const int32_t s = d.activeShot;
    // The active shot can be 0 while the shot table is empty, so the index is checked against the
    // table before the caches are touched.
    if (s < 0 || s >= TableRows(d, A_SHOT)) return;
    ShotCacheTable& table = DocShotCacheTable(d);
    FlushShotDiskCache(table, s);
    table.ReloadShot(s);
    Redraw(d);
  });
  RegisterMenuCommand(IDM_SHOT_ADDSEPALPHA, [](SceneDoc& d, int32_t) {
    if (SetSeparateAlpha(d, d.activeShot)) Redraw(d);
  });
  RegisterMenuCommand(IDM_SHOT_READ1F, [](SceneDoc&, int32_t) {
    // Toggled from the stored preference, and the result goes to both the global and the
    // preference, which brings the two together if they differed.
    ReadOneFrame = PrefInt(PREF_read1f) ? 0 : 1;
    SetPrefInt(PREF_read1f, ReadOneFrame);
  });
  RegisterMenuCommand(IDM_SHOT_RAWCACHE, [](SceneDoc& d, int32_t) {
    RawCache = RawCache ? 0 : 1;
    // The shot is reloaded after the switch has changed, so its frames are fetched under the new
    // setting.
    DocShotCacheTable(d).ReloadShot(d.activeShot);
    SetPrefInt(PREF_rawcache, RawCache);
    Redraw(d);
  });
  RegisterMenuCommand(IDM_STEREO_OTHEREYE, [](SceneDoc& d, int32_t) { OtherEye(d); });
  RegisterMenuCommand(IDM_SHOT_ADDOBJ, [](SceneDoc& d, int32_t) {
    StopPlayback(d);
    const int32_t root = GetObjRoot(d, d.activeObject);
    bool stereo = false;
    if (HasStereoPartner(d, root)) {
      const int32_t a = UiMessageBox(kProduct, "Create a Stereo Moving Object?", UIB_YESNOCANCEL | UII_QUESTION);
      // Cancel leaves without adding anything, while No adds a single object under the root
      // camera.
      if (a == UIA_CANCEL) return;
      stereo = a == UIA_YES;
    }
    AddMovingObject(d, stereo);
  });
  RegisterMenuCommand(IDM_SHOT_REMOBJ, [](SceneDoc& d, int32_t) { RemoveObject(d); });
}

// The Window menu.
void RegisterWindowCommands() {
  // A setting of the whole program, changed without an undo group or a stored preference.
  RegisterMenuCommand(IDM_WINDOW_CLICKON, [](SceneDoc&, int32_t) { ClickOnMode = ClickOnMode ? 0 : 1; });
}

// The context menus: creation objects and the time bar.
void RegisterContextCommands() {
  for (int32_t id = IDM_TBAR_GOTOCLICK; id <= IDM_TBAR_SETENDCURR; ++id) {
    // This id lies within the time bar's numbers but belongs to another command, so it must not be
    // claimed here. Other ids in the span without a case are registered too and end in
    // TimeBarCommand's default.
    if (id == IDM_PERSP_DUPLICATE) continue;
    RegisterMenuCommand(id, [id](SceneDoc& d, int32_t) { TimeBarCommand(d, id); });
  }
  // View commands that the time bar's menu shares are the playback controls'.
}

// The dynamic ranges.
void ServeDocumentRanges() {
  ServeMenuRange(IDM_OBJECT_FIRST, [](SceneDoc& d, int32_t k) { ChooseObject(d, k); });
  ServeMenuRange(IDM_RECENT_FILE_FIRST, [](SceneDoc& d, int32_t k) { RecentFileCommand(d, k); });
  // UndoRedoToItem expects the full menu id, so the range's first id is added back to the offset.
  ServeMenuRange(IDM_UNDO_LIST_FIRST, [](SceneDoc& d, int32_t k) { UndoRedoToItem(d, IDM_UNDO_LIST_FIRST + k); });
}

}  // namespace

// Registers the handlers of this module and the edit selection commands. Calling it again stores
// the same handlers anew. Where two groups claim one id the later call wins, so the order of these
// lines can matter.
void RegisterDocumentMenuCommands() {
  RegisterFileCommands();
  RegisterHelpCommands();
  RegisterEditCommands();
  RegisterEditSelectionCommands();
  RegisterViewCommands();
  RegisterTrackCommands();
  RegisterShotCommands();
  RegisterWindowCommands();
  RegisterContextCommands();
  ServeDocumentRanges();
}

// ---------------------------------------------------------------- tracker work

void TrackingMenuHooks::SetCamViewsObject(SceneDoc& doc, int32_t o) {
  for (CamViewLink* v : doc.camViews) v->SetObject(doc, o);
}

// Carries a tracker selection from one active object to the next through moving_. Direction 0
// collects it and 1 applies and clears it, so calls come in pairs around the change of object.
void TrackingMenuHooks::TransferTrkSelection(SceneDoc& doc, int32_t direction) {
  if (TableRows(doc, A_TRACKER) <= 0) {
    // With no trackers in the scene, what an earlier collection left behind is discarded, so it
    // cannot be applied later.
    moving_.clear();
    return;
  }
  TrkAxs& axs = Trk(doc);
  if (direction == 0) {
    axs.TransferTrkSelection(moving_, 0);
    return;
  }
  axs.TransferTrkSelection(moving_, 1);
  moving_.clear();
}

void TrackingMenuHooks::RetrackSelected(SceneDoc& doc, int32_t direction) {
  if (TableRows(doc, A_TRACKER) <= 0) return;
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> list;
  // The selection is copied to a list first, so tracking works from a fixed set even if the
  // selection changes meanwhile.
  for (int32_t i = 0; i < axs.NSelected(); ++i) list.push_back(axs.NthSelected(i));
  if (list.empty()) {
    ui_.PostStatusText("No tracker is selected to track again");
    return;
  }
  const char* name = "Retrack Selected";
  // A merging group is used here, as for changes of the active object, under the same name at
  // begin and accept.
  doc.BeginUndoMerge(name);
  TrackTrackers(doc, direction, -1, &list, TrackStepOf(doc));
  doc.AcceptUndo(name);
}

// Updates the camera objects and skips moving ones. It opens no undo group; the menu command that
// calls it has one open already.
void TrackingMenuHooks::RecalcZwts(SceneDoc& doc) {
  if (TableRows(doc, A_TRACKER) <= 0) return;
  TrkAxs& axs = Trk(doc);
  for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o)
    if (ObjectRow(doc, o).IsCamera())
      UpdateObjZWTs(axs, o);
}

void TrackingMenuHooks::ResetTrkCache(SceneDoc& doc) { Trk(doc).ResetTrkCache(); }
