/*
 * Holds the state of a script run: global variables in a hash table, open files, error counts,
 * lists of rows to delete, and the frame, axis and rotation settings. Construction registers the
 * built-ins and then the scene globals, which come from the current KdvHost, the replaceable link
 * to the surrounding program. Run-time errors pass through one method that counts them before a
 * sink or the host shows them. Values are reference counted, so the destructor closes files,
 * empties the variables to break cycles, and only then releases them.
 */
#include "kodrel/interp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/errlog.h"
#include "foundation/hookslot.h"
#include "foundation/uihooks.h"
#include "kodrel/builtin.h"
#include "kodrel/kdvdialog.h"
#include "kodrel/utf8.h"

namespace {

KdvHost gHeadless;
// Shared by the whole process: interpreters look the host up at each use, so a swap also affects
// those already built.
KdvHost* gHost = &gHeadless;

// Uses malloc because the names are later released with free; null becomes an empty string.
char* HeapCopy(const char* s) {
  if (!s) s = "";
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s, n);
  return p;
}

bool IsStd(FILE* f) { return f == stdin || f == stdout || f == stderr; }

// Standard streams are left open, but the pointer is cleared in either case, so a second call does
// nothing.
void CloseFile(FILE*& f) {
  if (f && !IsStd(f)) std::fclose(f);
  f = nullptr;
}

void Drop(KdvRef*& r) {
  if (r) r->Release();
  r = nullptr;
}

}  // namespace

int32_t KdvHost::ErrorBox(SceneDoc*, const char* title, const char* text) {
  Str line;
  line.Format("%s: %s", title ? title : "", text ? text : "");
  // The message ends in a line feed; the log keeps lines without one.
  if (line.Len() > 0 && line.CharAt(line.Len() - 1) == '\n') {
    Str cut;
    cut.AssignMidCStr(line.Text(), 0, line.Len() - 1);
    line = cut;
  }
  if (AppErrorLog)
    AppErrorLog->Add(line.Text());
  else
    std::fprintf(stderr, "%s\n", line.Text());
  // A user-interface hook installed without a script host still sees it.
  return UiMessageBox(title, text, UIB_OK | UII_WARNING);
}

void KdvHost::RegisterSceneGlobals(KdvInterp& interp, bool) {
  DefineFrameGlobals(interp, CurrentFrame(interp.doc), 0, 0);
}

int32_t KdvHost::CurrentFrame(SceneDoc*) { return 0; }

// Returns the mode used, with -1 taken as 0, or -2 for a mode out of range; UserAxes treats a
// negative result as failure.
int32_t KdvHost::AxisXforms(SceneDoc*, int32_t mode, Transform* toInternal, Transform* toUser) {
  if (mode == -1) mode = 0;
  return KdvAxisRows(mode, toInternal, toUser) ? mode : -2;
}

bool KdvAxisRows(int32_t mode, Transform* toInternal, Transform* toUser) {
  if (mode < 0 || mode > 2) return false;
  Transform a, b;
  // Modes 1 and 2 exchange y and z, mode 1 with one sign flipped. The two y/z blocks are inverses:
  // for mode 1, rows (0, 1), (-1, 0) times rows (0, -1), (1, 0) give the identity.
  if (mode != 0) {
    const double s = mode == 1 ? -1.0 : 1.0;
    a.m[1][1] = 0, a.m[1][2] = 1, a.m[2][1] = s, a.m[2][2] = 0;
    b.m[1][1] = 0, b.m[1][2] = s, b.m[2][1] = 1, b.m[2][2] = 0;
  }
  if (toInternal) *toInternal = a;
  if (toUser) *toUser = b;
  return true;
}

KdvHost* SetKdvHost(KdvHost* hooks) { return SwapHooks(gHost, &gHeadless, hooks); }
KdvHost& CurrentKdvHost() { return *gHost; }

void DefineFrameGlobals(KdvInterp& interp, double frame, double axisMode, double rotOrder) {
  struct {
    const char* name;
    double value;
    KdvRef** keep;
  } globals[] = {{"frame", frame, &interp.frameVar},
                 {"axisMode", axisMode, &interp.axisModeVar},
                 {"rotOrder", rotOrder, &interp.rotOrderVar}};
  // The table and the interpreter each hold a reference to the same container, so ScriptFrame,
  // AxisMode and RotOrder see what is assigned to it later.
  for (auto& g : globals) {
    ContainerObThing* c = new ContainerObThing(&interp, 0);
    interp.DefineGlobal(g.name, c);
    Drop(*g.keep);
    *g.keep = c->AddRef();
    c->Assign(NewDoubleThing(&interp, g.value, 0));
  }
  interp.DefineGlobal("null", new ContainerObThing(&interp, 0));
}

KdvInterp::KdvInterp(SceneDoc* d, bool minimal) : doc(d) {
  token = (new KeywordThing(this, kTokenStart, 0))->AddRef();
  // "NewDialog" joins between the built-ins and the text functions.
  if (!minimal) {
    RegisterBuiltins(*this);
    RegisterDialogGlobal(*this);
    RegisterUtf8Builtins(*this);
  }
  // Runs in minimal mode too. Since the first entry of a name wins in LookupGlobal, the built-ins
  // registered above take precedence over scene globals of the same name.
  CurrentKdvHost().RegisterSceneGlobals(*this, minimal);
  own_ = live_;
}

// Saved local values are released, not put back into their variables, as the variables are about
// to go as well.
KdvInterp::~KdvInterp() {
  for (int32_t i = localSaves.Count() - 1; i >= 0; --i) {
    if (localSaves[i].value) localSaves[i].value->Release();
    std::free(localSaves[i].name);
  }
  localSaves.Clear();
  Close();
  Drop(token);
  Drop(frameVar);
  Drop(axisModeVar);
  Drop(rotOrderVar);
  // Empties the variables first: a function whose body names its own
  // variable holds that variable, which holds the function.
  for (auto& bucket : globals_)
    for (int32_t i = 0; i < bucket.Count(); ++i)
      if (auto* c = dynamic_cast<ContainerObThing*>(bucket[i].value)) c->Assign(nullptr);
  // A separate pass, so that no entry is released before every container has let go of its value.
  for (auto& bucket : globals_) {
    for (int32_t i = 0; i < bucket.Count(); ++i) {
      if (bucket[i].value) bucket[i].value->Release();
      std::free(bucket[i].name);
    }
    bucket.Clear();
  }
  Drop(root);
  Drop(returnValue);
  for (int32_t i = 0; i < parseValues.Count(); ++i)
    if (parseValues[i]) parseValues[i]->Release();
  parseValues.Clear();
  std::free(scriptName);
  std::free(title);
  std::free(output.path);
  std::free(output.tempPath);
}

// Written outputs replace their targets here. Everything closed is nulled or cleared, so the
// destructor can call this again after an explicit Close.
void KdvInterp::Close() {
  // The script may itself be the current input; closing it through both pointers would close one
  // FILE twice.
  if (scriptFile != input) CloseFile(scriptFile);
  scriptFile = nullptr;
  CloseFile(input);
  KdvCloseOutput(output, true);
  for (int32_t i = outputStack.Count() - 1; i >= 0; --i) KdvCloseOutput(outputStack[i], true);
  outputStack.Clear();
  for (int32_t i = 0; i < includeFiles.Count(); ++i) CloseFile(includeFiles[i]);
  for (int32_t i = 0; i < includeNames.Count(); ++i) std::free(includeNames[i]);
  includeFiles.Clear();
  includeLines.Clear();
  includeNames.Clear();
  for (int32_t i = 0; i < inputStack.Count(); ++i) CloseFile(inputStack[i]);
  inputStack.Clear();
}

// To throw output away, call this before Close or the destructor, since both keep what was
// written.
void KdvInterp::DiscardOutputs() {
  KdvCloseOutput(output, false);
  for (int32_t i = outputStack.Count() - 1; i >= 0; --i) KdvCloseOutput(outputStack[i], false);
  outputStack.Clear();
}

// Errors are counted even when quiet, so callers can test errors afterwards. A sink takes the
// place of the host's box, and only the box gives a result other than 0.
int32_t KdvInterp::RunTimeError(const char* message, int32_t ln) {
  ++errors;
  if (quiet_) return 0;
  Str text;
  text.Format("Run-time error, line %d, %s\n", ln, message ? message : "");
  if (errorSink) {
    errorSink(errorSinkUser, text.Text());
    return 0;
  }
  return CurrentKdvHost().ErrorBox(doc, kErrorTitle, text.Text());
}

// Reading bytes as unsigned keeps names with bytes above 127 from hashing differently where char
// is signed. "ab" gives (97 * 277 + 98) % kBuckets; null and the empty name give 0.
int32_t KdvInterp::Bucket(const char* name) {
  uint32_t h = 0;
  if (name)
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) h = (h * 277 + *p) % kBuckets;
  return static_cast<int32_t>(h);
}

// An unknown name is defined on first use as an empty container, so asking for a variable also
// creates it. The pointer is returned without a reference added for the caller.
KdvRef* KdvInterp::LookupGlobal(const char* name) {
  if (!name) name = "";
  Tab<Entry>& bucket = globals_[Bucket(name)];
  for (int32_t i = 0; i < bucket.Count(); ++i)
    if (std::strcmp(bucket[i].name, name) == 0) return bucket[i].value;
  ContainerObThing* c = new ContainerObThing(this, line);
  DefineGlobal(name, c);
  return c;
}

// Copies the name and adds a reference. It doesn't look for an existing entry, so a second
// definition of a name stays hidden behind the first.
void KdvInterp::DefineGlobal(const char* name, KdvRef* value) {
  globals_[Bucket(name)].Append(Entry{HeapCopy(name), value ? value->AddRef() : nullptr});
}

int32_t KdvInterp::BucketEntries(const char* name) const { return globals_[Bucket(name)].Count(); }

// Keeps each row at most once, so marking twice equals marking once. Unmarking closes the gap and
// keeps the order: {3, 7, 9} without 7 becomes {3, 9}.
void KdvInterp::MarkDeleted(Tab<int32_t>& list, int32_t row, bool on) {
  int32_t at = -1;
  for (int32_t i = 0; i < list.Count() && at < 0; ++i)
    if (list[i] == row) at = i;
  if (on) {
    if (at < 0) list.Append(row);
    return;
  }
  if (at < 0) return;
  int32_t* p = list.Data();
  std::memmove(p + at, p + at + 1, static_cast<size_t>(list.Count() - at - 1) * sizeof(int32_t));
  list.SetCount(list.Count() - 1);
}

int32_t KdvInterp::IsMarkedDeleted(const Tab<int32_t>& list, int32_t row) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list[i] == row) return 1;
  return 0;
}

// The host receives every list in ascending order, whatever order the script marked rows in.
void KdvInterp::FlushDeletions() {
  SortDeletions();
  CurrentKdvHost().ApplyDeletions(*this);
}

void KdvInterp::SortDeletions() {
  Tab<int32_t>* lists[] = {&deletedTrackers, &deletedLights,  &deletedMeshes,  &deletedPhases, &deletedExtras,
                           &deletedPrepSets, &deletedSplines, &deletedObjects, &deletedNotes};
  for (Tab<int32_t>* l : lists) std::sort(l->Data(), l->Data() + l->Count());
}

int32_t KdvInterp::RotOrder() {
  if (!rotOrderVar) return 0;
  const double r = std::nearbyint(rotOrderVar->ToDouble());
  // Written as a negated range test so that NaN gives 0 too; it must precede the cast, which is
  // undefined for values outside int32.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

namespace {
int32_t RoundedHeld(KdvRef* holder) {
  if (!holder) return 0;
  const double r = std::nearbyint(holder->ToDouble());
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}
}  // namespace

int32_t KdvInterp::ScriptFrame() { return RoundedHeld(frameVar); }

int32_t KdvInterp::AxisMode() { return RoundedHeld(axisModeVar); }

// Both transforms fall back together, so a failed host call can't leave a mismatched pair.
void KdvInterp::UserAxes(Transform* toInternal, Transform* toUser) {
  Transform a, b;
  const int32_t mode = AxisMode();
  if (mode < 0 || mode > 2 || CurrentKdvHost().AxisXforms(doc, mode, &a, &b) < 0) a = b = Transform();
  if (toInternal) *toInternal = a;
  if (toUser) *toUser = b;
}

void KdvInterp::VectorFromUser(Vector& v, uint32_t flags) {
  Transform toInternal;
  UserAxes(&toInternal, nullptr);
  v = v * toInternal;
  // Bit 0 asks for magnitudes, such as sizes, where an axis exchange must not leave a minus sign:
  // in mode 1, (1, 2, 3) becomes (1, 3, 2).
  if (flags & 1) v = Vector(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}

void KdvInterp::TransformFromUser(Transform& t, uint32_t flags) {
  Transform toInternal, toUser;
  UserAxes(&toInternal, &toUser);
  // Vectors multiply from the left, so the full form goes to user axes, applies t and comes back.
  // Bit 2 keeps only the final conversion, for a t that starts outside the user axes.
  t = (flags & 4) ? t * toInternal : toUser * t * toInternal;
}

// Without an interpreter there is no count, quiet flag or sink, so the message goes straight to
// the host.
void KdvRuntimeError(KdvInterp* interp, int32_t line, const char* message) {
  if (interp) {
    interp->RunTimeError(message, line);
    return;
  }
  Str text;
  text.Format("Run-time error, line %d, %s\n", line, message ? message : "");
  CurrentKdvHost().ErrorBox(nullptr, KdvInterp::kErrorTitle, text.Text());
}

// Takes an optional minus and then digits, stopping at the first other character: "-12ab" gives
// -12, while "+5" and " 5" give 0.
int64_t ParseInt64(const char* text) {
  if (!text) return 0;
  const char* p = text;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  uint64_t v = 0;  // wraps instead of overflowing
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<uint64_t>(*p++ - '0');
  // Negating while unsigned also handles the smallest int64, whose magnitude has no positive int64
  // form.
  if (negative) v = 0 - v;
  return static_cast<int64_t>(v);
}
