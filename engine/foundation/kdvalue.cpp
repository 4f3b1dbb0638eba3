#include "foundation/kdvalue.h"

#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"
#include "foundation/uihooks.h"

void KdvInterp::RuntimeError(int32_t line, const char* message) { KdvRuntimeError(this, line, message); }

void KdvRuntimeError(KdvInterp* interp, int32_t line, const char* message) {
  if (interp && interp->quiet_) {
    ++interp->errors_;
    return;
  }
  Str text;
  text.Format("Run-time error, line %d, %s\n", line, message ? message : "");
  UiMessageBox("Kodrel Scripting", text.Text(), UIB_OK | UII_WARNING);
  if (interp) ++interp->errors_;
}

KdvThing::KdvThing(KdvInterp* interp, int32_t line) : interp_(interp), line_(line) {
  if (interp_) ++interp_->live_;
}

KdvThing::~KdvThing() {
  if (interp_) --interp_->live_;
}

bool KdvBoolean::GetText(Str& out) const {
  out.Assign(value_ ? "true" : "false");
  return true;
}

KdvString::KdvString(KdvInterp* interp, const char* text, int32_t line) : KdvThing(interp, line) {
  text_.Assign(text ? text : "");
}

bool KdvString::GetText(Str& out) const {
  out = text_;
  return true;
}

KdvList::~KdvList() {
  for (int32_t i = 0; i < elems_.Count(); ++i) {
    Slot& s = elems_[i];
    if (s.value) s.value->Release();
    std::free(s.name);
  }
}

KdvThing* KdvList::Elem(int32_t i) const {
  if (i < 0 || i >= elems_.Count()) return nullptr;
  return elems_[i].value;
}

const char* KdvList::ElemName(int32_t i) const {
  if (i < 0 || i >= elems_.Count()) return nullptr;
  return elems_[i].name;
}

void KdvList::Append(const char* name, KdvRef value) {
  char* copy = nullptr;
  if (name) {
    size_t n = std::strlen(name) + 1;
    copy = static_cast<char*>(HeapRealloc(nullptr, n));
    std::memcpy(copy, name, n);
  }
  elems_.Append(Slot{value.Detach(), copy});
}

KdvRef NewDoubleThing(KdvInterp* interp, double v, int32_t line) {
  return KdvRef::Adopt(new KdvDouble(interp, v, line));
}

KdvRef NewPointThing(KdvInterp* interp, double x, double y, int32_t line) {
  return KdvRef::Adopt(new KdvPoint(interp, x, y, line));
}

KdvRef NewBooleanThing(KdvInterp* interp, bool v, int32_t line) {
  return KdvRef::Adopt(new KdvBoolean(interp, v, line));
}

KdvRef NewStringThing(KdvInterp* interp, const char* text, int32_t line) {
  return KdvRef::Adopt(new KdvString(interp, text, line));
}

KdvRef NewListThing(KdvInterp* interp, int32_t line) { return KdvRef::Adopt(new KdvList(interp, line)); }

void ListAppend(const KdvRef& list, const char* name, KdvRef value) {
  KdvList* l = dynamic_cast<KdvList*>(list.Get());
  if (!l) {
    ZV_ASSERT_TEXT(false, "list is a List");
    return;
  }
  l->Append(name, std::move(value));
}

void AppendUtf8CodePoint(Str& text, uint32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return;
  if (cp < 0x80) {
    text.AppendChar(static_cast<char>(cp));
  } else if (cp < 0x800) {
    text.AppendChar(static_cast<char>(0xC0 | (cp >> 6)));
    text.AppendChar(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    text.AppendChar(static_cast<char>(0xE0 | (cp >> 12)));
    text.AppendChar(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    text.AppendChar(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    text.AppendChar(static_cast<char>(0xF0 | (cp >> 18)));
    text.AppendChar(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    text.AppendChar(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    text.AppendChar(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
