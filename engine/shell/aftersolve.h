// The steps that follow a solve where the program and batch runs meet them:
// the tracker clean-up of a full-automatic run and the post-solve script.
#pragma once

class SolveStepHooks;

// The two steps over the solve-step hooks below (their other steps stay),
// made once over the first below given.
SolveStepHooks& AfterSolveStepForm(SolveStepHooks& below);
