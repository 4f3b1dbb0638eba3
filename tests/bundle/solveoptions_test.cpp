// The solve's options and summary: the key-type rule, the defaults a Crank
// takes its knobs from, and the summary's log lines.
#include "bundle/solveoptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"

// Position and rotation each own three bits of the word, so the two flags combine by OR: position
// alone gives 0x07 = 7, rotation alone 0x38 = 56, and both 7 + 56 = 63. With neither flag the word
// is 0.
TEST(SolveOptions, KeyTypeRule) {
  struct Case { bool pos, rot; int32_t word; };
  for (const Case& k : {Case{false, false, 0}, Case{true, false, 0x07}, Case{false, true, 0x38}, Case{true, true, 63}})
    EXPECT_EQ(PathKeyTypes(k.pos, k.rot), k.word) << k.pos << k.rot;
}

// A Crank's knobs are the options', the defaults included.
TEST(SolveOptions, CrankTakesItsKnobsFromTheOptions) {
  MemPhase p;
  p.AddObject(-1, "Camera01");
  // Read again at the end of the test. It shows that the 200 comes from the options type itself
  // and stays 200 after another options object has been changed and handed to a Crank.
  const SolveOptions dflt;
  Crank a(p, p, nullptr);
  EXPECT_EQ(a.options.maxIterations, 200);
  EXPECT_EQ(a.options.stopOnErrorHpix, 15.0);
  EXPECT_EQ(a.options.stopOnIterations, 0);
  EXPECT_EQ(a.options.keepWorldSize, 0);
  EXPECT_EQ(a.options.troubleMode, 0);
  EXPECT_EQ(a.options.reduceBlock, 48);
  EXPECT_EQ(a.options.newKeyTypes, 63);
  EXPECT_EQ(a.options.selectAfterSolve, 1);
  SolveOptions o;
  // The explicit zeros must arrive as zeros. A Crank that took 0 to mean "not set" would fall back
  // to 15 and 48, and the checks below would fail.
  o.maxIterations = 7, o.stopOnErrorHpix = 0.0, o.reduceBlock = 0, o.cutset = "*";
  Crank b(p, p, nullptr, o);
  EXPECT_EQ(b.options.maxIterations, 7);
  EXPECT_EQ(b.options.stopOnErrorHpix, 0.0);
  EXPECT_EQ(b.options.reduceBlock, 0);
  EXPECT_EQ(b.schedule.size(), 1u);  // one character: the built-in cutset
  EXPECT_EQ(dflt.maxIterations, 200);
}

TEST(SolveSummary, LogLines) {
  struct Case {
    const char* what;
    SolveSummary s;
    std::vector<std::string> lines;
  };
  // The base case. Those copied from it change few fields, so a difference in the text can be
  // traced to those fields.
  SolveSummary done;
  done.solved = true;
  done.passes = 3, done.iterations = 41, done.stopReason = kStopConverged;
  done.initialCost = 12.5, done.finalCost = 0.25;
  done.framesUsed = 30, done.trackersUsed = 50;
  // Times are printed in list order with three decimals, so 0.0012 becomes 0.001. The total comes
  // from the seconds field and is not the sum of the stages, which would be 1.521 here.
  done.stageTimes = {{"checks", 0.0012}, {"stage 1", 1.5}, {"storing", 0.02}};
  done.seconds = 1.6;
  SolveSummary capped = done;
  capped.solved = false;
  capped.stopReason = kStopIterLimit;
  capped.framesUnsolved = 4;
  capped.warnings = {"Camera01: *** something", "*** another"};
  SolveSummary gaps = done;
  // The solved flag stays true, yet six unsolved frames are enough to turn the wording into
  // "partly solved".
  gaps.framesUnsolved = 6;
  // Zero trackers has the same effect, even with no frame left unsolved.
  SolveSummary pointless = done;
  pointless.trackersUsed = 0;
  // No pass was recorded, so the line leaves out the stop reason, the errors and the iteration
  // count.
  SolveSummary none;
  none.stageTimes = {{"checks", 0.5}};
  none.seconds = 0.5;
  const Case cases[] = {
      {"converged",
       done,
       {"Solve summary: solved, last pass converged, error 12.5000 -> 0.2500 hpix, 41 iterations in 3 passes, 30 "
        "frames and 50 trackers solved, 0 frames unsolved, 0 warnings.",
        "Solve summary: times: checks 0.001 s, stage 1 1.500 s, storing 0.020 s; total 1.600 s."}},
      {"capped",
       capped,
       {"Solve summary: not solved, last pass iteration limit reached, error 12.5000 -> 0.2500 hpix, 41 iterations in "
        "3 passes, 30 frames and 50 trackers solved, 4 frames unsolved, 2 warnings.",
        "Solve summary: times: checks 0.001 s, stage 1 1.500 s, storing 0.020 s; total 1.600 s."}},
      {"frames left unsolved",
       gaps,
       {"Solve summary: partly solved, last pass converged, error 12.5000 -> 0.2500 hpix, 41 iterations in 3 passes, "
        "30 frames and 50 trackers solved, 6 frames unsolved, 0 warnings.",
        "Solve summary: times: checks 0.001 s, stage 1 1.500 s, storing 0.020 s; total 1.600 s."}},
      {"no tracker solved",
       pointless,
       {"Solve summary: partly solved, last pass converged, error 12.5000 -> 0.2500 hpix, 41 iterations in 3 passes, "
        "30 frames and 0 trackers solved, 0 frames unsolved, 0 warnings.",
        "Solve summary: times: checks 0.001 s, stage 1 1.500 s, storing 0.020 s; total 1.600 s."}},
      {"no pass",
       none,
       {"Solve summary: not solved, no bundle pass ran, 0 frames and 0 trackers solved, 0 frames unsolved, 0 warnings.",
        "Solve summary: times: checks 0.500 s; total 0.500 s."}},
  };
  // Whole vectors are compared, which pins the number of lines as well as their text.
  for (const Case& k : cases) EXPECT_EQ(SolveSummaryLines(k.s), k.lines) << k.what;
}
