#include "listener/execute.h"

#include <atomic>

#include "foundation/errlog.h"
#include "foundation/str.h"
#include "listener/conn.h"
#include "listener/handleverbs.h"
#include "listener/handoff.h"
#include "listener/sceneverbs.h"
#include "listener/itemverbs.h"
#include "listener/progverbs.h"
#include "listener/scriptverbs.h"
#include "listener/shotverbs.h"
#include "listener/snoop.h"
#include "listener/trkverbs.h"
#include "listener/verbs.h"

namespace {

struct Slot {
  std::atomic<ListenerHandler> fn{nullptr};
  std::atomic<bool> shared{false};
  std::atomic<bool> reported{false};
};

Slot g_slots[kListenerCommandCount];

void Lock(ListenerConn& c, SceneDoc*) { ListenerLock(c); }
void SoftLock(ListenerConn& c, SceneDoc*) { ListenerSoftLock(c); }
void Unlock(ListenerConn& c, SceneDoc*) { ListenerUnlock(c); }
void IsLocked(ListenerConn& c, SceneDoc*) { c.SendInt(ListenerLockHolder() ? 1 : 0); }
void IsLockedByMe(ListenerConn& c, SceneDoc*) { c.SendInt(c.lockDepth); }

void ClearStack(ListenerConn& c, SceneDoc*) { c.Pop(c.Depth()); }

void Dupl(ListenerConn& c, SceneDoc*) {
  const ListenerValue* v = c.At(1);
  if (!v) return c.SendWord("BADCMD");
  switch (v->kind) {
    case LV_INT: return c.PushInt(v->intValue);
    case LV_DBL: return c.PushDouble(v->dblValue);
    case LV_STR: {
      const std::string t = v->text;
      return c.PushString(t.data(), t.size());
    }
    case LV_WND: return c.PushWindow(v->window);
    case LV_MENU: return c.PushMenu(v->menu);
    default: return c.SendWord("BADCMD");
  }
}

void Pop1(ListenerConn& c, SceneDoc*) { c.Pop(1); }

void Retrieve(ListenerConn& c, SceneDoc*) {
  const ListenerValue* v = c.At(1);
  if (!v) return c.SendWord("BADARG");
  if (v->kind == LV_INT) c.SendInt(v->intValue);
  if (v->kind == LV_DBL) c.SendDouble(v->dblValue);
  if (v->kind == LV_STR) c.SendQuoted(v->text.data(), v->text.size());
  c.Pop(1);
}

void Depth(ListenerConn& c, SceneDoc*) { c.SendInt(c.Depth()); }

bool RegisterOwn() {
  const struct {
    int32_t code;
    ListenerHandler fn;
  } own[] = {
      {LVERB_LOCK, Lock},         {LVERB_SOFTLOCK, SoftLock}, {LVERB_UNLOCK, Unlock},
      {LVERB_ISLOCKED, IsLocked}, {LVERB_ISLOCKEDBYME, IsLockedByMe},
      {LVERB_CLEARSTACK, ClearStack}, {LVERB_DUPL1, Dupl}, {LVERB_POP1, Pop1},
      {LVERB_RETRIEVE1, Retrieve}, {LVERB_DEPTH, Depth},
  };
  for (const auto& o : own) g_slots[o.code].fn = o.fn;
  RegisterListenerHandleVerbs();
  RegisterListenerSceneVerbs();
  RegisterListenerSnoopVerbs();
  RegisterListenerShotVerbs();
  RegisterListenerTrackerVerbs();
  RegisterListenerProgramVerbs();
  RegisterListenerItemVerbs();
  RegisterListenerScriptVerbs();
  return true;
}

const bool g_own = RegisterOwn();

}  // namespace

void RegisterListenerVerb(int32_t code, ListenerHandler fn, bool shared) {
  if (code < 0 || code >= kListenerCommandCount) return;
  g_slots[code].shared = shared;
  g_slots[code].fn = fn;
}

bool ListenerVerbShared(int32_t code) {
  return code >= 0 && code < kListenerCommandCount && g_slots[code].shared.load();
}

int32_t ListenerExecute(ListenerConn* conn, SceneDoc* doc, int32_t code) {
  (void)g_own;
  if (!conn) return 0;
  ListenerHandler fn = code >= 0 && code < kListenerCommandCount ? g_slots[code].fn.load() : nullptr;
  if (fn) {
    fn(*conn, doc);
    return 0;
  }
  conn->SendWord("BADCMD");
  // Once per verb, the log says why: the work behind it is not in this build.
  // ("DISCARDCHANGES" answers BADCMD by design.)
  if (code >= 0 && code < kListenerCommandCount && code != LVERB_DISCARDCHANGES &&
      !g_slots[code].reported.exchange(true)) {
    Str t;
    t.Format("Remote control: \"%s\" is not available in this version (answered BADCMD).",
             kListenerVerbs[code].name);
    LogAndShowError(t.Text());
  }
  return 0;
}
