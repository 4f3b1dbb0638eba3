// The locked warning: the text on the status line at every refusal, one beep
// per 1.25 seconds, none while the preference is off.
#include "commands/lockwarn.h"

#include <gtest/gtest.h>

#include "prefs/prefids.h"
#include "prefs/testkit.h"
#include "scene/doc.h"
#include "support/ui_script.h"

namespace {

double clockNow = 0;
double Clock() { return clockNow; }
int beeps = 0;
void Beep() { ++beeps; }

class LockWarning : public ::testing::Test {
 protected:
  void SetUp() override {
    prevClock_ = SetDocClock(Clock);
    prevBeep_ = SetLockBeep(Beep);
    ResetLockBeepTime();
    beeps = 0;
    clockNow = 0;
  }
  void TearDown() override {
    SetDocClock(prevClock_);
    SetLockBeep(prevBeep_);
    ResetLockBeepTime();
  }
  static void SetBeepPref(int32_t on) {
    ++AppPrefs->suppress;
    AppPrefs->SetInt(on, PREF_beepOnLockout);
    --AppPrefs->suppress;
  }

  ScopedPrefs prefs;
  ScriptedUi ui;
  SceneDoc doc{true};

 private:
  DocClockFn prevClock_ = nullptr;
  LockBeepFn prevBeep_ = nullptr;
};

TEST_F(LockWarning, OneBeepPerSpellAndTheTextEveryTime) {
  struct Step {
    double at;
    int32_t pref;
    int beepsAfter;
  };
  const Step steps[] = {
      // Three refusals in one command: one beep, three texts.
      {100.0, 1, 1}, {100.0, 1, 1}, {100.2, 1, 1},
      {101.25, 1, 1},  // not more than 1.25 seconds since the beep
      {101.3, 1, 2},
      // Off: no beep, and the time of the last beep stays where it was.
      {102.0, 0, 2}, {102.4, 0, 2},
      {102.6, 1, 3},  // 1.3 seconds after the last beep
      {103.0, 1, 3},
  };
  size_t n = 0;
  for (const Step& s : steps) {
    clockNow = s.at;
    SetBeepPref(s.pref);
    ComplainLocked(doc);
    ++n;
    EXPECT_EQ(beeps, s.beepsAfter) << s.at;
    ASSERT_EQ(ui.status.size(), n);
    EXPECT_EQ(ui.status.back(), "Trying to change something that is locked!");
  }
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(LockWarning, FactoryPreferenceBeeps) {
  EXPECT_EQ(PrefInt(PREF_beepOnLockout), 1);
  clockNow = 0;  // the first warning beeps whatever the clock says
  ComplainLocked(doc);
  EXPECT_EQ(beeps, 1);
}

}  // namespace
