/*
 * Keeps the screen-keying hooks behind one pointer, which starts at a built-in set that refuses
 * both picture requests with a fixed text. Callers reach the current set through
 * CurrentScreenKeyHooks, and SetScreenKeyHooks swaps it.
 */
#include "viewmodel/screenkey.h"

#include "foundation/hookslot.h"

const char kScreenKeyNotAvailable[] = "Screen keying is not available.";

bool ScreenKeyHooks::GetKeyedFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                                        std::string& why) {
  (void)doc, (void)shot, (void)frame, (void)header, (void)buf;
  // The reason is set before the refusal, while header and buf stay untouched.
  why = kScreenKeyNotAvailable;
  return false;
}

bool ScreenKeyHooks::GetShotMatteDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                                       std::string& why) {
  (void)doc, (void)shot, (void)frame, (void)header, (void)buf;
  why = kScreenKeyNotAvailable;
  return false;
}

namespace {

ScreenKeyHooks gHeadless;
ScreenKeyHooks* gHooks = &gHeadless;

}  // namespace

ScreenKeyHooks* SetScreenKeyHooks(ScreenKeyHooks* hooks) { return SwapHooks(gHooks, &gHeadless, hooks); }
ScreenKeyHooks& CurrentScreenKeyHooks() { return *gHooks; }
