// The solver's step for individual motion-capture trackers where the program
// and batch runs meet it.
#pragma once

class SolveStepHooks;

// The step over the solve-step hooks below (their other steps stay), made
// once over the first below given.
SolveStepHooks& IndySolveStepForm(SolveStepHooks& below);
