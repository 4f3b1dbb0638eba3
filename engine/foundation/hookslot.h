// Installing hooks in a slot that falls back to its headless form.
#pragma once

// Puts hooks (null: the headless form) in the slot; answers the hooks installed
// before, null when that was the headless form.
template <class T>
T* SwapHooks(T*& slot, T* headless, T* hooks) {
  T* old = slot == headless ? nullptr : slot;
  slot = hooks ? hooks : headless;
  return old;
}
