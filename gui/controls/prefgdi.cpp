/*
 * Caches one pen and one brush per colour table entry, made on first request and remade when the
 * entry's colour has changed since. PrefPen and PrefBrush share the entry's slot, so a colour
 * change noticed by either deletes both handles. The hook object lets the colour table drop a slot
 * early.
 */
#include "controls/gui.h"

#include "controls/prefgdi.h"

#include <vector>

#include "prefs/colors.h"
#include "prefs/prefs.h"

namespace {

struct Slot {
  int32_t color = -1;  // the colour the handles were made for
  HPEN pen = nullptr;
  int32_t width = 0;
  HBRUSH brush = nullptr;
};
std::vector<Slot> gCache;

void Drop(Slot& s) {
  if (s.pen) DeleteObject(s.pen);
  if (s.brush) DeleteObject(s.brush);
  s = Slot();
}

// The colour table's pens and brushes and the dingbats' bitmaps as GDI objects.
class GdiDrawHandles final : public DrawHandleHooks {
 public:
  void DropColorHandles(int32_t index) override {
    if (index >= 0 && static_cast<size_t>(index) < gCache.size()) Drop(gCache[static_cast<size_t>(index)]);
  }
  void ReleaseBitmap(void* native) override {
    if (native) DeleteObject(static_cast<HBITMAP>(native));
  }
};
GdiDrawHandles gHandles;

// Growing the vector can move the slots, so the reference is good only until the next call with a
// larger index.
Slot& SlotOf(int32_t index) {
  if (index < 0) index = 0;
  if (gCache.size() <= static_cast<size_t>(index)) gCache.resize(static_cast<size_t>(index) + 1);
  return gCache[static_cast<size_t>(index)];
}

}  // namespace

DrawHandleHooks& ProgramDrawHandles() { return gHandles; }

COLORREF PrefColorRef(int32_t index) { return static_cast<COLORREF>(PrefColor(index) & 0xFFFFFF); }

HPEN PrefPen(int32_t index, int32_t width) {
  Slot& s = SlotOf(index);
  const int32_t c = PrefColor(index);
  if (s.color != c) {
    Drop(s);
    s.color = c;
  }
  // One width is kept per entry: asking for width 2 after width 0 deletes the first pen, so a
  // caller must be done with it by then.
  if (s.width != width) {
    if (s.pen) DeleteObject(s.pen);
    s.pen = nullptr;
    s.width = width;
  } else if (s.pen) {
    return s.pen;
  }
  s.pen = CreatePen(PS_SOLID, width, static_cast<COLORREF>(c & 0xFFFFFF));
  return s.pen;
}

HBRUSH PrefBrush(int32_t index) {
  Slot& s = SlotOf(index);
  const int32_t c = PrefColor(index);
  if (s.color == c && s.brush) return s.brush;
  if (s.color != c) {
    Drop(s);
    s.color = c;
  }
  s.brush = CreateSolidBrush(static_cast<COLORREF>(c & 0xFFFFFF));
  return s.brush;
}

void ReleasePrefGdi() {
  for (Slot& s : gCache) Drop(s);
  gCache.clear();
}
