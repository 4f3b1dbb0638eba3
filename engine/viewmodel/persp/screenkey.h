// Screen keying as the perspective view's shot images use it: a shot frame
// keyed by the shot's green-screen settings, and the frame with its
// green-screen matte as alpha. The headless form has no keyer: it answers
// "not available" and the callers keep their unkeyed images.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;
struct DibBuffer;
struct DibHeader;

// The reason the headless form gives.
extern const char kScreenKeyNotAvailable[];

class ScreenKeyHooks {
 public:
  virtual ~ScreenKeyHooks() = default;
  // Whether a keyer is installed.
  virtual bool Available() const { return false; }
  // The frame as a 32-bit bottom-up bitmap (red, green, blue, alpha) whose
  // alpha is 0 on pixels keyed out by the shot's green-screen settings and 255
  // elsewhere, in buf. False with the reason when it cannot be had.
  virtual bool GetKeyedFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                                  std::string& why);
  // The frame as a 32-bit bottom-up bitmap whose fourth byte holds the
  // green-screen matte, in buf. False with the reason when it cannot be had.
  virtual bool GetShotMatteDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibHeader& header, DibBuffer& buf,
                                 std::string& why);
};

// Installs hooks (null: the headless form); answers the previous ones, null
// when those were the headless form.
ScreenKeyHooks* SetScreenKeyHooks(ScreenKeyHooks* hooks);
ScreenKeyHooks& CurrentScreenKeyHooks();

// The keyer of the shots' own settings: the matte image of the frame.
ScreenKeyHooks& ShotScreenKeyerHooks();

// What the shots' keyer answers with: its own keying (the default), the
// stand-in keyer below, or the headless answers (no keyer). The program's
// test doors switch it.
enum class ShotKeyerMode : int32_t { Shots, GreenStandIn, None };
void SwitchShotScreenKeyer(ShotKeyerMode mode);

// A stand-in keyer for the program's test doors: pure green (green at least
// 250, red and blue at most 5) keyed out for keyed frames and mattes alike.
ScreenKeyHooks& GreenStandInKeyerHooks();
