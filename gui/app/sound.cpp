#include "controls/gui.h"

#include "app/sound.h"

#include <mmsystem.h>

#include <cstdio>

#include "commands/recent.h"
#include "controls/testdoors.h"

namespace {

// Played asynchronously: the call returns at once, and a file that cannot be
// played gives the system's default sound (without a sound device, none).
class Win32SoundHooks final : public SoundHooks {
 public:
  void PlayFile(const char* path) override {
    if (!path || !*path) return;
    NoteForTests(path);
    PlaySoundA(path, nullptr, SND_FILENAME | SND_ASYNC);
  }
  void Beep(int32_t kind) override { MessageBeep(static_cast<UINT>(kind)); }

 private:
  // Test door: every file played is added to sounds.txt in the user folder.
  static void NoteForTests(const char* path) {
    if (!TestDoorsOpen()) return;
    if (FILE* f = std::fopen(TestDoorFile("sounds.txt").c_str(), "ab")) {
      std::fprintf(f, "%s\n", path);
      std::fclose(f);
    }
  }
};

Win32SoundHooks g_sound;

}  // namespace

SoundHooks& ProgramSoundHooks() { return g_sound; }
