// Script values on the stack and the verbs that use them. A value that the
// stack cannot carry replies "BADTYPE". Run-time errors of the script objects
// are collected while the verb runs and shown as the run-time shows them
// once the context is gone: at once on the user-interface thread, else posted
// to it (a connection holding the hand-off has that thread parked, so a box
// asked for from the connection's thread would never come).
#include "listener/scriptverbs.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/errlog.h"
#include "foundation/uihooks.h"
#include "kodrel/interp.h"
#include "kodrel/kdvcore.h"
#include "kodrel/kdvglobal.h"
#include "kodrel/kdvnodes.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/sceneverbs.h"
#include "listener/verbs.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scripting/scriptrun.h"
#include "scripting/zvxprefs.h"
#include "scripting/zvxprep.h"
#include "scripting/zvxscene.h"
#include "scripting/zvxshot.h"
#include "scripting/zvxspline.h"
#include "scripting/zvxwrap.h"

namespace {

std::atomic<int64_t> g_valuesLeft{0};

// How an item word's row becomes a script value.
enum ItemForm { FORM_ITEM, FORM_STEREO, FORM_LIVEPREP, FORM_STOREPREP, FORM_SPLINE };

struct ItemWord {
  const char* word;
  int32_t table;
  ItemForm form;
};

constexpr ItemWord kItemWords[] = {
    {"OBJ", A_OBJECT, FORM_ITEM},        {"TRK", A_TRACKER, FORM_ITEM},   {"SHOT", A_SHOT, FORM_ITEM},
    {"STER", A_SHOT, FORM_STEREO},       {"LIVEPREP", A_SHOT, FORM_LIVEPREP},
    {"STOREPREP", A_PREPSET, FORM_STOREPREP}, {"PHASE", A_PHASE, FORM_ITEM}, {"MESH", A_MESH, FORM_ITEM},
    {"NOTE", A_NOTE, FORM_ITEM},         {"EXTRA", A_EXTRA, FORM_ITEM},   {"SPLINE", A_SPLINE, FORM_SPLINE},
    {"LIGHT", A_LITE, FORM_ITEM},
};

// The word each item wrapper is sent back as ("ZvxPrepSet" is decided by its table).
struct TypeWord {
  const char* typeName;
  const char* word;
};

constexpr TypeWord kTypeWords[] = {
    {"ZvxTrk", "TRK"},     {"ZvxShot", "SHOT"},     {"ZvxObj", "OBJ"},   {"ZvxPhase", "PHASE"},
    {"ZvxMesh", "MESH"},   {"ZvxNote", "NOTE"},     {"ZvxSpline", "SPLINE"}, {"ZvxLite", "LIGHT"},
    {"ZvxExtraPt", "EXTRA"},
};

KdvRef* MakeItem(KdvInterp& in, const ItemWord& w, int32_t row) {
  switch (w.form) {
    case FORM_STEREO: return new ZvxStereoShotThing(&in, row, 0);
    case FORM_LIVEPREP: return new ZvxPrepSetThing(&in, A_SHOT, row, 0);
    case FORM_STOREPREP: return new ZvxPrepSetThing(&in, A_PREPSET, row, 0);
    case FORM_SPLINE: return ZvxMakeSpline(&in, row, 0);
    case FORM_ITEM: break;
  }
  return ZvxMakeItem(&in, w.table, row, 0);
}

// One verb's script context: made with the connection's settings, and on its
// end the queued deletions carried out, the context deleted and its errors
// shown. Declared before the verb's values, so it outlives them.
class VerbContext {
 public:
  VerbContext(ListenerConn& c, SceneDoc* doc) : doc_(doc), in_(c.MakeScriptContext(doc)), ui_(CurrentUiHooks()) {
    in_->errorSink = [](void* self, const char* text) { static_cast<VerbContext*>(self)->errors_.emplace_back(text); };
    in_->errorSinkUser = this;
  }
  ~VerbContext() {
    if (doc_) {
      in_->SortDeletions();
      ApplySceneDeletions(*in_);
    }
    const int32_t left = in_->LiveValues();
    delete in_;
    if (left != 0) {
      ++g_valuesLeft;
      Str t;
      t.Format("Remote control: a script verb left %d script values alive.", left);
      LogTimestamped(t.Text());
    }
    for (const std::string& e : errors_) {
      SceneDoc* doc = doc_;
      auto show = [doc, e] { CurrentKdvHost().ErrorBox(doc, KdvInterp::kErrorTitle, e.c_str()); };
      if (ui_.IsUiThread())
        show();
      else
        ui_.PostToUi(show);
    }
  }
  VerbContext(const VerbContext&) = delete;
  VerbContext& operator=(const VerbContext&) = delete;
  KdvInterp& In() { return *in_; }

 private:
  SceneDoc* doc_;
  KdvInterp* in_;
  UiHooks& ui_;  // where the verb's script errors are shown
  std::vector<std::string> errors_;
};

// The names of an attribute path, split at full stops.
std::vector<std::string> PathNames(const std::string& path) {
  std::vector<std::string> names(1);
  for (char ch : path) {
    if (ch == '.')
      names.emplace_back();
    else
      names.back().push_back(ch);
  }
  return names;
}

// The object that owns the path's last name: each name before it read as an
// attribute in turn; null once one reads null.
KdvHold Owner(const KdvHold& object, const std::vector<std::string>& names) {
  KdvHold cur = object;
  for (size_t i = 0; i + 1 < names.size() && cur; ++i) cur = KdvHold(cur->GetAttr(names[i].c_str(), 0));
  return cur;
}

// A script call may change the scene: inside the connection's own undo group,
// else in a group of its own, kept as one step when it recorded anything.
// A call is refused while someone else's group is open; a read runs in it.
class CallGroup {
 public:
  CallGroup(ListenerConn& c, SceneDoc* doc, bool refuseForeign) : doc_(doc) {
    if (!doc || ListenerOwnGroup(c, doc)) return;
    if (!ListenerSceneIdle(c, doc)) {
      refused_ = refuseForeign;
      return;
    }
    doc->BeginUndo();
    opened_ = true;
  }
  ~CallGroup() {
    if (!opened_) return;
    if (doc_->pending.Count() > 0)
      doc_->AcceptUndo("listener change");
    else
      doc_->AbandonUndo();
  }
  CallGroup(const CallGroup&) = delete;
  CallGroup& operator=(const CallGroup&) = delete;
  bool Refused() const { return refused_; }

 private:
  SceneDoc* doc_;
  bool opened_ = false;
  bool refused_ = false;
};

void GetAttr(ListenerConn& c, SceneDoc* doc) {
  CallGroup group(c, doc, false);
  VerbContext ctx(c, doc);
  const KdvHold object(c.PopKdvValue(ctx.In()));
  const std::string path = c.ArgString(1);
  c.Pop(1);
  const std::vector<std::string> names = PathNames(path);
  const KdvHold owner = Owner(object, names);
  const KdvHold result = owner ? KdvHold(owner->GetAttr(names.back().c_str(), 0)) : KdvHold();
  c.SendKdvValue(result.Get());
}

// Assigns to object.name1. ... .nameN as a script statement does, so a part
// of a value (a vector's x) is written back to the attribute that held it.
void SetAttr(ListenerConn& c, SceneDoc* doc) {
  VerbContext ctx(c, doc);
  KdvInterp& in = ctx.In();
  const KdvHold object(c.PopKdvValue(in));
  const std::string path = c.ArgString(1);
  c.Pop(1);
  const KdvHold value(c.PopKdvValue(in));
  // Changes record undo: only inside the connection's own group.
  if (!ListenerOwnGroup(c, doc)) return c.SendWord("BADCMD");
  if (!object) return;
  KdvHold target = object;
  for (const std::string& name : PathNames(path))
    target = KdvHold(new AttribThing(&in, 0, '.', target.Get(), NewIdentThing(&in, name.c_str(), 0)));
  target->Assign(value.Get());
}

void Call(ListenerConn& c, SceneDoc* doc, bool withArgs) {
  CallGroup group(c, doc, true);
  VerbContext ctx(c, doc);
  KdvInterp& in = ctx.In();
  const KdvHold object(c.PopKdvValue(in));
  const std::string path = c.ArgString(1);
  c.Pop(1);
  std::vector<KdvHold> held;
  if (withArgs) {
    const int32_t n = c.ArgInt(1);
    c.Pop(1);
    // Each value takes one entry at least: more than that is not a count.
    if (n < 0 || n > c.Depth()) return c.SendWord("BADARG");
    held.resize(static_cast<size_t>(n));
    for (int32_t i = n - 1; i >= 0; --i) held[static_cast<size_t>(i)] = KdvHold(c.PopKdvValue(in));
  }
  if (group.Refused()) return c.SendWord("BADCMD");
  Tab<KdvRef*> args;
  for (const KdvHold& h : held) args.Append(h.Get());
  const std::vector<std::string> names = PathNames(path);
  const KdvHold owner = Owner(object, names);
  const KdvHold result = owner ? KdvHold(owner->Call(names.back().c_str(), args, 0)) : KdvHold();
  c.SendKdvValue(result.Get());
}

void RunFile(ListenerConn& c, SceneDoc* doc) {
  const std::string path = c.ArgString(1);
  c.Pop(1);
  if (!doc) return c.SendWord("BADCMD");
  RunScriptFile(*doc, path.c_str());
}

}  // namespace

KdvInterp* ListenerConn::MakeScriptContext(SceneDoc* doc) {
  auto* in = new KdvInterp(doc, true);
  const struct {
    KdvRef* holder;
    int32_t value;
  } settings[] = {{in->frameVar, scriptFrame}, {in->rotOrderVar, scriptRotOrder}, {in->axisModeVar, scriptAxisMode}};
  for (const auto& s : settings) {
    auto* holder = dynamic_cast<ContainerObThing*>(s.holder);
    if (!holder) continue;
    if (s.value >= 0)
      holder->SetNumber(s.value, 0);
    else if (KdvRef* old = holder->Exchange(nullptr))  // left unset
      old->Release();
  }
  in->recalc = scriptRecalc;
  in->MarkSetUp();
  return in;
}

KdvRef* ListenerConn::PopKdvValue(KdvInterp& in) {
  const std::string word = ArgString(1);
  auto number = [&](double v, int32_t entries) -> KdvRef* {
    Pop(entries);
    return NewDoubleThing(&in, v, 0);
  };
  if (word == "NULL") return Pop(1), nullptr;
  if (word == "INT") return number(ArgInt(2), 2);
  if (word == "DBL") return number(ArgDouble(2), 2);
  if (word == "STR") {
    const std::string text = ArgString(2);
    Pop(2);
    return NewStringThing(&in, text.c_str(), 0);
  }
  if (word == "PNT") {
    const double x = ArgDouble(3), y = ArgDouble(2);
    Pop(3);
    return NewPointThing(&in, x, y, 0);
  }
  if (word == "VEC") {
    const double v[3] = {ArgDouble(4), ArgDouble(3), ArgDouble(2)};
    Pop(4);
    return NewVectorThing(&in, v, 0);
  }
  if (word == "XFM") {
    Transform t;
    for (int32_t k = 0; k < 12; ++k) t.m[k / 3][k % 3] = ArgDouble(13 - k);
    Pop(13);
    return new TransformThing(&in, t, 0);
  }
  if (word == "SCENE") return Pop(1), new ZvxSceneThing(&in, 0);
  if (word == "GLOBAL") return Pop(1), new ZvxGlobalThing(&in, 0);
  if (word == "PREF") return Pop(1), new ZvxPrefListThing(&in, 0);
  for (const ItemWord& w : kItemWords) {
    if (word != w.word) continue;
    const ListenerValue* below = At(2);
    const int32_t row = below && below->kind == LV_INT ? below->intValue : -1;
    Pop(2);
    if (!in.doc || row < 0 || row >= in.doc->GetSafeCount(w.table)) return nullptr;
    return MakeItem(in, w, row);
  }
  return nullptr;
}

void ListenerConn::SendKdvValue(KdvRef* value) {
  // A variable's holder stands for what it holds.
  if (auto* holder = dynamic_cast<ContainerObThing*>(value)) value = holder->Held();
  if (!value) {
    SendQuoted("NULL");
    return SendInt(-1);
  }
  auto send = [&](const char* word, int32_t n) {
    double v[12];
    value->GetVector(v);
    SendQuoted(word);
    for (int32_t k = 0; k < n; ++k) SendDouble(v[k]);
  };
  switch (value->Kind()) {
    case VK_STRING: {
      Str text;
      value->GetText(text);
      SendQuoted("STR");
      return SendQuoted(text.Text(), static_cast<size_t>(text.Len()));
    }
    case VK_NUMBER:
      SendQuoted("DBL");
      return SendDouble(value->ToDouble());
    case VK_POINT: return send("PNT", 2);
    case VK_VECTOR: return send("VEC", 3);
    case VK_TRANSFORM: return send("XFM", 12);
    case VK_OBJECT: {
      auto* item = dynamic_cast<ZvxThing*>(value);
      if (!item) break;
      const char* type = value->TypeName();
      if (auto* prep = dynamic_cast<ZvxPrepSetThing*>(value)) {
        SendQuoted(prep->Live() ? "LIVEPREP" : "STOREPREP");
        return SendInt(item->Row());
      }
      for (const TypeWord& t : kTypeWords)
        if (std::strcmp(type, t.typeName) == 0) {
          SendQuoted(t.word);
          return SendInt(item->Row());
        }
      break;
    }
    default: break;
  }
  SendQuoted("BADTYPE");
}

int64_t ListenerScriptValuesLeft() { return g_valuesLeft.load(); }

void RegisterListenerScriptVerbs() {
  RegisterListenerVerb(LVERB_GETKDVATTRvar, GetAttr, true);
  RegisterListenerVerb(LVERB_SETKDVATTRvar, SetAttr, true);
  RegisterListenerVerb(LVERB_CALLKDVvar, [](ListenerConn& c, SceneDoc* d) { Call(c, d, false); }, true);
  RegisterListenerVerb(LVERB_CALLKDVvararg1, [](ListenerConn& c, SceneDoc* d) { Call(c, d, true); }, true);
  RegisterListenerVerb(LVERB_RUNSCRIPTFILE, RunFile, true);
}
