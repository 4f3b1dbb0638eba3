/*
 * Keeps two process-wide tables behind locks and shows them to scripts: the argument texts as a
 * list, and a sorted vector of named values. A write checks that the value is plain data, clones
 * it away from its interpreter and swaps the clone in under the lock; a read clones the stored
 * copy and binds that clone to the reading interpreter. Attribute, keyed, positional and method
 * access end in the same vector, so they agree on the order of names. Values taken out of it are
 * released after the lock is dropped.
 */
#include "kodrel/kdvglobal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kodrel/interp.h"

namespace {

std::mutex& ArgsLock() {
  static std::mutex m;
  return m;
}

// The caller holds ArgsLock while it uses the reference.
std::vector<std::string>& Args() {
  static auto* const args = new std::vector<std::string>;  // lives for the process
  return *args;
}

// One stored value: the name and a copy of the value bound to no run (null
// allowed), holding one reference.
struct GlobalEntry {
  std::string name;
  KdvRef* value;
};

// The lock covers the vector and the values in it. std::mutex is not recursive, so code holding it
// must not enter the store again.
struct GlobalStore {
  std::mutex lock;
  std::vector<GlobalEntry> entries;  // ascending by unsigned bytes
};

GlobalStore& Store() {
  static auto* const store = new GlobalStore;  // lives for the process, never saved
  return *store;
}

int32_t RoundIndex(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Values made only of data (no functions or syntax) can outlive their run.
bool Storable(KdvRef* v) {
  // Null counts as data: a name may be stored with nothing in it.
  if (!v) return true;
  switch (v->Kind()) {
    case VK_STRING:
    case VK_NUMBER:
    case VK_OBJECT:
    case VK_LIST:
    case VK_TRANSFORM:
    case VK_VECTOR:
    case VK_POINT:
      break;
    default:
      return false;
  }
  // One function anywhere inside a nested list makes the whole list unfit.
  if (v->Kind() == VK_LIST)
    for (int32_t i = 0; i < v->ChildCount(); ++i)
      if (!Storable(v->GetChild(i))) return false;
  return true;
}

// The copy the store keeps: no interpreter, one reference.
KdvRef* Detached(KdvRef* v) {
  if (!v) return nullptr;
  KdvRef* c = v->Clone();
  if (!c) return nullptr;
  c->Rebind(nullptr);
  return c->AddRef();
}

// A copy for the reading run, floating (reference count 0).
KdvRef* ForRun(KdvRef* stored, KdvInterp* interp, int32_t line) {
  if (!stored) return nullptr;
  (void)line;
  KdvRef* c = stored->Clone();
  if (c) c->Rebind(interp);
  return c;
}

// Finds the first entry not below the name, which is also where a new one must go to keep the
// order. Callers compare the name again: a search for b in {a, c} lands on c.
auto Lower(std::vector<GlobalEntry>& e, const std::string& name) {
  return std::lower_bound(e.begin(), e.end(), name, [](const GlobalEntry& a, const std::string& b) {
    return std::strcmp(a.name.c_str(), b.c_str()) < 0;
  });
}

// Stores (or replaces) under the name; false, reported, for a value that
// cannot outlive the run.
bool Put(KdvInterp* interp, const char* name, KdvRef* value, int32_t line) {
  if (!Storable(value)) {
    KdvRuntimeError(interp, line, "Global can hold only values, not functions or code");
    return false;
  }
  // Cloned before the lock is taken, so a large list does not hold up other runs.
  KdvRef* copy = Detached(value);
  KdvRef* old = nullptr;
  {
    GlobalStore& s = Store();
    std::lock_guard<std::mutex> g(s.lock);
    const std::string key = name ? name : "";
    auto it = Lower(s.entries, key);
    if (it != s.entries.end() && it->name == key)
      old = std::exchange(it->value, copy);
    else
      s.entries.insert(it, GlobalEntry{key, copy});
  }
  // The replaced value goes only now, outside the lock, since freeing it can free a whole list.
  if (old) old->Release();
  return true;
}

KdvRef* Get(KdvInterp* interp, const char* name, int32_t line) {
  GlobalStore& s = Store();
  std::lock_guard<std::mutex> g(s.lock);
  const std::string key = name ? name : "";
  auto it = Lower(s.entries, key);
  if (it == s.entries.end() || it->name != key) return nullptr;
  // The clone is made under the lock, as another run could otherwise replace and free the stored
  // value meanwhile.
  return ForRun(it->value, interp, line);
}

void RemoveAt(std::vector<GlobalEntry>& e, size_t i, KdvRef*& released) {
  released = e[i].value;
  e.erase(e.begin() + static_cast<std::ptrdiff_t>(i));
}

}  // namespace

void SetKdvScriptArgs(const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> g(ArgsLock());
  Args() = args;
}

std::vector<std::string> KdvScriptArgs() {
  std::lock_guard<std::mutex> g(ArgsLock());
  return Args();
}

void ZvxARGVListThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ZvxARGVList"); }

int32_t ZvxARGVListThing::Count() { return static_cast<int32_t>(KdvScriptArgs().size()); }

KdvRef* ZvxARGVListThing::GetElem(int32_t i, int32_t ln) {
  // One copy serves both the range check and the read; with three texts, 1 to 3 are valid and 0 or
  // 4 is reported.
  const std::vector<std::string> args = KdvScriptArgs();
  if (i < 1 || i > static_cast<int32_t>(args.size())) {
    KdvRuntimeError(interp, ln, "object index out of range");
    return nullptr;
  }
  return NewStringThing(interp, args[static_cast<size_t>(i - 1)].c_str(), ln);
}

void ZvxGlobalThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ZvxGlobal"); }

KdvRef* ZvxGlobalThing::GetAttr(const char* name, int32_t ln) { return Get(interp, name, ln); }

int32_t ZvxGlobalThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  Put(interp, name, value, target ? target->Line() : line);
  // Put has already reported a refused value; answering 1 keeps an assignment from adding "Can't
  // assign to this object".
  return 1;
}

int32_t ZvxGlobalThing::Count() {
  GlobalStore& s = Store();
  std::lock_guard<std::mutex> g(s.lock);
  return static_cast<int32_t>(s.entries.size());
}

KdvRef* ZvxGlobalThing::GetElem(int32_t i, int32_t ln) {
  {
    GlobalStore& s = Store();
    std::lock_guard<std::mutex> g(s.lock);
    if (i >= 1 && i <= static_cast<int32_t>(s.entries.size()))
      return ForRun(s.entries[static_cast<size_t>(i - 1)].value, interp, ln);
  }
  // Reached only for a position outside 1 to the count; a stored null returns above without an
  // error.
  KdvRuntimeError(interp, ln, "object index out of range");
  return nullptr;
}

KdvRef* ZvxGlobalThing::GetKeyed(KdvRef* key, int32_t ln) {
  if (!key || key->Kind() != VK_STRING) {
    KdvRuntimeError(interp, ln, "bad associative key");
    return nullptr;
  }
  Str k;
  key->GetText(k);
  return Get(interp, k.Text(), ln);
}

int32_t ZvxGlobalThing::SetKeyed(KdvRef* key, KdvRef* value, KdvRef* target) {
  const int32_t ln = target ? target->Line() : line;
  if (!key || key->Kind() != VK_STRING) {
    KdvRuntimeError(interp, ln, "bad associative key");
    return 0;
  }
  Str k;
  key->GetText(k);
  Put(interp, k.Text(), value, ln);
  return 1;
}

KdvRef* ZvxGlobalThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  KdvRef* a = args.Count() == 1 ? args[0] : nullptr;
  const int32_t kind = a ? a->Kind() : -1;
  if (std::strcmp(name, "Key") == 0 && kind == VK_NUMBER) {
    // Positions here start at 0, while GetElem counts from 1. Halves round to even in the default
    // mode, so 0.5 means 0 and 1.5 means 2. A position outside answers nothing, without an error.
    const int32_t p = RoundIndex(a->ToDouble());
    std::string key;
    {
      GlobalStore& s = Store();
      std::lock_guard<std::mutex> g(s.lock);
      if (p < 0 || p >= static_cast<int32_t>(s.entries.size())) return nullptr;
      key = s.entries[static_cast<size_t>(p)].name;
    }
    return NewStringThing(interp, key.c_str(), ln);
  }
  if (std::strcmp(name, "Delete") == 0 && (kind == VK_NUMBER || kind == VK_STRING)) {
    KdvRef* released = nullptr;
    {
      GlobalStore& s = Store();
      std::lock_guard<std::mutex> g(s.lock);
      if (kind == VK_NUMBER) {
        const int32_t p = RoundIndex(a->ToDouble());
        // Later entries move down by one: after position 0 of {a, b, c} is deleted, b is at 0.
        if (p >= 0 && p < static_cast<int32_t>(s.entries.size())) RemoveAt(s.entries, static_cast<size_t>(p), released);
      } else {
        Str k;
        a->GetText(k);
        const std::string key = k.Text();
        auto it = Lower(s.entries, key);
        if (it != s.entries.end() && it->name == key)
          RemoveAt(s.entries, static_cast<size_t>(it - s.entries.begin()), released);
      }
    }
    if (released) released->Release();
    return nullptr;
  }
  return KdvRef::Call(name, args, ln);
}

std::vector<std::string> KdvGlobalNames() {
  GlobalStore& s = Store();
  std::lock_guard<std::mutex> g(s.lock);
  std::vector<std::string> out;
  for (const GlobalEntry& e : s.entries) out.push_back(e.name);
  return out;
}

void ClearKdvGlobals() {
  // The entries are swapped out under the lock and released after it.
  std::vector<GlobalEntry> gone;
  {
    GlobalStore& s = Store();
    std::lock_guard<std::mutex> g(s.lock);
    gone.swap(s.entries);
  }
  for (GlobalEntry& e : gone)
    if (e.value) e.value->Release();
}
