// Tracker, selection and mesh verbs. Indexes are checked before the access
// layers see them: a position, object or tracker that is not there answers
// "BADARG" (and -1 where a row was due); changes need the connection's own
// undo group.
#include "listener/trkverbs.h"

#include <string>

#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/sceneverbs.h"
#include "listener/verbs.h"
#include "mesh/dxfimport.h"
#include "mesh/lidar.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "phases/phaseops.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"

namespace {

// For the change verbs this is the whole answer: they return right after it, with no -1 row behind
// it as "BADARG" may have.
void BadCmd(ListenerConn& c) { c.SendWord("BADCMD"); }
void BadArg(ListenerConn& c) { c.SendWord("BADARG"); }

// False for a null document, so a handler that passes this test may dereference doc.
bool IsObject(SceneDoc* doc, int32_t o) { return doc && RowExists(*doc, A_OBJECT, o); }
bool IsTracker(SceneDoc* doc, int32_t t) { return doc && RowExists(*doc, A_TRACKER, t); }

// The row at position n of a list of count rows, or -1 after "BADARG".
template <class F>
void SendNth(ListenerConn& c, int32_t n, int32_t count, F nth) {
  // Positions run from 0, so with count 3 the last one accepted is 2. A count of 0 refuses every
  // n, which is how callers with no document keep nth, which dereferences it, from running.
  if (n < 0 || n >= count) {
    BadArg(c);
    return c.SendInt(-1);
  }
  c.SendInt(nth(n));
}

void ClearSelection(ListenerConn& c, SceneDoc* doc) {
  if (!ListenerOwnGroup(c, doc)) return BadCmd(c);
  TrkAxs(*doc).ClearTrkSelection();
}

void NewTracker(ListenerConn& c, SceneDoc* doc) {
  // Position 1 is the top of the stack. The argument is popped before the checks, so a refused
  // call has still consumed it.
  const int32_t o = c.ArgInt(1);
  c.Pop(1);
  if (!ListenerOwnGroup(c, doc)) return BadCmd(c);
  if (!IsObject(doc, o)) {
    BadArg(c);
    return c.SendInt(-1);
  }
  // The client receives -1 if CreateTrk leaves t as it was.
  int32_t t = -1;
  TrkAxs(*doc).CreateTrk(t, o);
  c.SendInt(t);
}

void DeleteTracker(ListenerConn& c, SceneDoc* doc) {
  const int32_t t = c.ArgInt(1);
  c.Pop(1);
  if (!ListenerOwnGroup(c, doc)) return BadCmd(c);
  // Below 0 deletes nothing: an empty list would delete the selection.
  if (t < 0) return;
  // Only an index of 0 or more that names no row gets "BADARG"; a negative one has already
  // returned without an answer.
  if (!IsTracker(doc, t)) return BadArg(c);
  DeleteTrackers(*doc, &t, 1);
}

// Answers 0 for an object that is not there, so NthTracker may pass -1 as the object and have
// SendNth refuse the position.
int32_t TrackerCount(SceneDoc* doc, int32_t o) { return IsObject(doc, o) ? TrkAxs(*doc).NTrkInObj(o) : 0; }

void NumTracker(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? TrackerCount(doc, doc->activeObject) : 0); }

void NthTracker(ListenerConn& c, SceneDoc* doc) {
  const int32_t n = c.ArgInt(1);
  c.Pop(1);
  const int32_t o = doc ? doc->activeObject : -1;
  SendNth(c, n, TrackerCount(doc, o), [&](int32_t i) { return TrkAxs(*doc).NthObjTrk(o, i); });
}

void NumTracker1(ListenerConn& c, SceneDoc* doc) {
  const int32_t o = c.ArgInt(1);
  c.Pop(1);
  // An unknown object gets "BADARG" and then 0, whereas NumTracker sends a plain 0 when the active
  // object is missing.
  if (!IsObject(doc, o)) {
    BadArg(c);
    return c.SendInt(0);
  }
  c.SendInt(TrackerCount(doc, o));
}

// Pops n only: the object index stays on the stack for the next verb.
void NthTracker2(ListenerConn& c, SceneDoc* doc) {
  const int32_t o = c.ArgInt(2);
  const int32_t n = c.ArgInt(1);
  c.Pop(1);
  SendNth(c, n, IsObject(doc, o) ? TrackerCount(doc, o) : 0, [&](int32_t i) { return TrkAxs(*doc).NthObjTrk(o, i); });
}

void NumSelTrk(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? TrkAxs(*doc).NSelected() : 0); }

void NthSelTrk(ListenerConn& c, SceneDoc* doc) {
  const int32_t n = c.ArgInt(1);
  c.Pop(1);
  // The accessor below needs a document, so this case goes through SendNth with a count of 0 and
  // gives the same answer as a position out of range.
  if (!doc) return SendNth(c, n, 0, [](int32_t) { return -1; });
  TrkAxs axs(*doc);
  SendNth(c, n, axs.NSelected(), [&](int32_t i) { return axs.NthSelected(i); });
}

void NumSelMesh(ListenerConn& c, SceneDoc* doc) { c.SendInt(doc ? zv::NMeshSelected(*doc) : 0); }

void NthSelMesh(ListenerConn& c, SceneDoc* doc) {
  const int32_t n = c.ArgInt(1);
  c.Pop(1);
  SendNth(c, n, doc ? zv::NMeshSelected(*doc) : 0, [&](int32_t i) { return zv::NthSelectedMesh(*doc, i); });
}

void CheckSelection(ListenerConn&, SceneDoc* doc) {
  if (doc) TrkAxs(*doc).RebuildSelCache();
}

// The id arrives as text because it may need 64 bits, more than the int32 that ArgInt is read into
// here. Text out of range gives -1 without "BADARG", and the result is pushed on the stack, not
// sent.
void FindIdxByUid(ListenerConn& c, SceneDoc* doc) {
  const std::string text = c.ArgString(1);
  c.Pop(1);
  int64_t ruid = 0;
  const bool inRange = ListenerParseRuid(text.c_str(), ruid);
  c.PushInt(doc && inRange ? TrkAxs(*doc).FindTrkByRuid(ruid) : -1);
}

void FlashTracker(ListenerConn& c, SceneDoc* doc) {
  const int32_t t = c.ArgInt(1);
  c.Pop(1);
  if (!doc) return;
  // A negative index empties the list; each valid one is appended, repeats included, until
  // FlashTrackers hands the whole list to the views.
  if (t < 0) return UiState(*doc).flash_list.clear();
  if (!IsTracker(doc, t)) return BadArg(c);
  UiState(*doc).flash_list.push_back(t);
}

void FlashTrackers(ListenerConn&, SceneDoc* doc) {
  if (doc) CurrentPhaseUiHooks().FlashViews(*doc, UiState(*doc).flash_list);
}

void FindIdxByName(ListenerConn& c, SceneDoc* doc) {
  if (!doc) {
    // PopItemByName is not reached without a document, so the two arguments are dropped here to
    // keep the stack level.
    c.Pop(2);
    return c.SendInt(-1);
  }
  c.SendInt(c.PopItemByName(*doc));
}

using MeshReader = bool (*)(SceneDoc&, const char*, int32_t*);

void ReadMesh(ListenerConn& c, SceneDoc* doc, MeshReader read) {
  const std::string file = c.ArgString(2);
  int32_t mesh = c.ArgInt(1);
  c.Pop(2);
  if (!ListenerOwnGroup(c, doc)) return BadCmd(c);
  // A negative index passes this test: it asks the reader for a new mesh, whose number comes back
  // through the pointer.
  if (mesh >= 0 && !RowExists(*doc, A_MESH, mesh)) {
    BadArg(c);
    return c.SendInt(-1);
  }
  // An embedded NUL would cut the path short at c_str() and name a different file, so the reader
  // is not called for one. A failed read answers -1 even if the reader has already stored a mesh
  // number.
  if (file.find('\0') != std::string::npos || !read(*doc, file.c_str(), &mesh)) mesh = -1;
  c.SendInt(mesh);
  FlushMeshCaches(*doc);
}

}  // namespace

bool ListenerParseRuid(const char* text, int64_t& out) {
  out = 0;
  const bool negative = *text == '-';
  if (negative) ++text;
  uint64_t v = 0;
  // The negative side reaches one further: 9223372036854775808 is accepted only with a minus sign.
  const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const uint64_t d = static_cast<uint64_t>(*text - '0');
    // Tested before multiplying, so v cannot wrap. For the last digit of 9223372036854775808, v is
    // 922337203685477580 and (limit - 8) / 10 is 922337203685477579, so it is refused; with a
    // minus sign the quotient equals v and it passes. On refusal out stays 0.
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  // Negated while still unsigned, because the magnitude of the lowest 64-bit value does not fit in
  // int64_t.
  out = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

void RegisterListenerTrackerVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
    bool shared;
  } rows[] = {
      {LVERB_CLEARSELECTION, ClearSelection, true},
      {LVERB_NEWTRACKER1, NewTracker, true},
      {LVERB_DELETETRACKER1, DeleteTracker, true},
      {LVERB_NUMTRACKER, NumTracker, true},
      {LVERB_NTHTRACKER1, NthTracker, true},
      {LVERB_NUMTRACKER1, NumTracker1, true},
      {LVERB_NTHTRACKER2, NthTracker2, true},
      {LVERB_NUMSELTRK, NumSelTrk, true},
      {LVERB_NTHSELTRK1, NthSelTrk, true},
      {LVERB_NUMSELMESH, NumSelMesh, true},
      {LVERB_NTHSELMESH1, NthSelMesh, true},
      {LVERB_CHECKSELECTION, CheckSelection, true},
      {LVERB_FINDIDXBYUID1, FindIdxByUid, true},
      {LVERB_FLASHTRACKER1, FlashTracker, true},
      {LVERB_FLASHTRACKERS, FlashTrackers, false},
      {LVERB_FINDIDXBYNAME2, FindIdxByName, true},
      {LVERB_READDXF2, [](ListenerConn& c, SceneDoc* d) { ReadMesh(c, d, zv::ReadDXF); }, false},
      {LVERB_READMESH2, [](ListenerConn& c, SceneDoc* d) { ReadMesh(c, d, zv::ReadMeshFileByType); }, false},
      {LVERB_READOBJ2, [](ListenerConn& c, SceneDoc* d) { ReadMesh(c, d, zv::ReadOBJ); }, false},
      {LVERB_READQBM2, [](ListenerConn& c, SceneDoc* d) { ReadMesh(c, d, zv::ReadQBM); }, false},
      {LVERB_READXYZ2, [](ListenerConn& c, SceneDoc* d) { ReadMesh(c, d, zv::ReadLidar); }, false},
  };
  // The import rows each wrap ReadMesh in a lambda that fixes the reader, which gives them the
  // same two-argument form as the other handlers.
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, r.shared);
}
