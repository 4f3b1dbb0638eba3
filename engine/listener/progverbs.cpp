// Time, playback and program verbs. The reading verbs read one field each;
// the play state and rate are atomics the playback thread also writes.
#include "listener/progverbs.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <thread>

#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/verbs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr int32_t kPhasePanel = 11;

ListenerProgramHooks g_defaultHooks;
ListenerProgramHooks* g_hooks = &g_defaultHooks;

void Frame(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? doc->currentFrame : 0); }

void SetFrame(ListenerConn& c, SceneDoc* doc) {
  const int32_t f = c.ArgInt(1);
  c.Pop(1);
  if (!doc || !RowExists(*doc, A_SHOT, doc->activeShot)) return;
  SetCurrentFrame(*doc, f);
  CurrentDocHooks().ShowFrameNumber(*doc);
}

// Stored as given: a client may set a range before the shot that holds it.
void SetPlayEnd(ListenerConn& c, SceneDoc* doc, int32_t SceneDoc::*end) {
  const int32_t f = c.ArgInt(1);
  c.Pop(1);
  if (doc) doc->*end = f;
}

void Play(ListenerConn&, SceneDoc* doc) {
  if (doc && MenuStateOf(*doc).play_state.load() == 0) CurrentControlPlayHooks().StartPlayback(*doc);
}

void Stop(ListenerConn&, SceneDoc* doc) {
  if (!doc) return;
  int32_t playing = 1;
  MenuStateOf(*doc).play_state.compare_exchange_strong(playing, 2);
}

void IsPlaying(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? MenuStateOf(*doc).play_state.load() : 0); }
void PbRate(ListenerConn& c, SceneDoc* doc) { c.SendDouble(doc ? MenuStateOf(*doc).pbrate.load() : 0.0); }

void SetPbRate(ListenerConn& c, SceneDoc* doc) {
  const double rate = c.ArgDouble(1);
  c.Pop(1);
  if (!doc) return;
  MenuStateOf(*doc).pbrate = rate;
  CurrentControlPlayHooks().UpdatePlayButtons(*doc);
  CurrentMenuHooks().RedrawAll(*doc);
}

void CurPanel(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? doc->currentPanel : -1); }
void FloatPanel(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? UiState(*doc).float_panel : 0); }

void RunSolver(ListenerConn& c, SceneDoc* doc) {
  const int32_t mode = c.ArgInt(1);
  c.Pop(1);
  if (!doc || !g_hooks->PostRunSolve(*doc, mode, doc->currentPanel == kPhasePanel)) c.SendWord("BADCMD");
}

void Quit(ListenerConn& c, SceneDoc*) {
  if (!g_hooks->CloseMainWindow()) c.SendWord("BADCMD");
}

void MSleep(ListenerConn& c, SceneDoc*) {
  const int32_t ms = c.ArgInt(1);
  c.Pop(1);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SendName(ListenerConn& c, bool (ListenerProgramHooks::*get)(std::string&)) {
  std::string name;
  if (!(g_hooks->*get)(name)) return c.SendWord("BADCMD");
  if (name.size() > kListenerNameMax) name.resize(kListenerNameMax);
  c.SendQuoted(name.c_str());
}

void GetCurDir(ListenerConn& c, SceneDoc*) {
  char buf[kListenerFolderMax + 1];
  c.SendQuoted(getcwd(buf, sizeof buf) ? buf : "");
}

void SetCurDir(ListenerConn& c, SceneDoc*) {
  const std::string path = c.ArgString(1);
  c.Pop(1);
  c.SendInt(path.find('\0') == std::string::npos && chdir(path.c_str()) == 0 ? 1 : 0);
}

}  // namespace

bool ListenerProgramHooks::ComputerName(std::string& out) {
  char buf[kListenerNameMax + 1] = {};
  if (gethostname(buf, kListenerNameMax) != 0) return false;
  out = buf;
  return true;
}

bool ListenerProgramHooks::UserName(std::string& out) {
  passwd entry{}, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &entry, buf, sizeof buf, &found) != 0 || !found || !found->pw_name) return false;
  out = found->pw_name;
  return true;
}

ListenerProgramHooks* SetListenerProgramHooks(ListenerProgramHooks* hooks) {
  ListenerProgramHooks* old = g_hooks == &g_defaultHooks ? nullptr : g_hooks;
  g_hooks = hooks ? hooks : &g_defaultHooks;
  return old;
}

ListenerProgramHooks& CurrentListenerProgramHooks() { return *g_hooks; }

void RegisterListenerProgramVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
    bool shared;
  } rows[] = {
      {LVERB_FRAME, Frame, false},
      {LVERB_SETFRAME1, SetFrame, false},
      {LVERB_ANIMSTART, [](ListenerConn& c, SceneDoc* d) { c.SendInt(d ? d->playFirst : 0); }, false},
      {LVERB_SETANIMSTART1, [](ListenerConn& c, SceneDoc* d) { SetPlayEnd(c, d, &SceneDoc::playFirst); }, false},
      {LVERB_ANIMEND, [](ListenerConn& c, SceneDoc* d) { c.SendInt(d ? d->playLast : 0); }, false},
      {LVERB_SETANIMEND1, [](ListenerConn& c, SceneDoc* d) { SetPlayEnd(c, d, &SceneDoc::playLast); }, false},
      {LVERB_PLAY, Play, false},
      {LVERB_STOP, Stop, false},
      {LVERB_ISPLAYING, IsPlaying, false},
      {LVERB_PBRATE, PbRate, false},
      {LVERB_SETPBRATE1, SetPbRate, false},
      {LVERB_CURPANEL, CurPanel, true},
      {LVERB_FLOATPANEL, FloatPanel, true},
      {LVERB_RUNSOLVER, RunSolver, true},
      {LVERB_QUIT, Quit, false},
      {LVERB_MSLEEP1, MSleep, false},
      {LVERB_ZVVERSION, [](ListenerConn& c, SceneDoc*) { c.SendQuoted(kListenerVersion); }, false},
      {LVERB_ZVPLATFORM, [](ListenerConn& c, SceneDoc*) { c.SendQuoted(kListenerPlatform); }, false},
      {LVERB_BEEP, [](ListenerConn&, SceneDoc*) { CurrentSoundHooks().Beep(-1); }, false},
      {LVERB_COMPUTERNAME, [](ListenerConn& c, SceneDoc*) { SendName(c, &ListenerProgramHooks::ComputerName); }, false},
      {LVERB_USERNAME, [](ListenerConn& c, SceneDoc*) { SendName(c, &ListenerProgramHooks::UserName); }, false},
      {LVERB_USERDIR, [](ListenerConn& c, SceneDoc*) { c.SendQuoted(UserFolder ? UserFolder : ""); }, false},
      {LVERB_APPDIR, [](ListenerConn& c, SceneDoc*) { c.SendQuoted(ProgramFolder ? ProgramFolder : ""); }, false},
      {LVERB_GETCURDIR, GetCurDir, false},
      {LVERB_SETCURDIR1, SetCurDir, false},
  };
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, r.shared);
}
