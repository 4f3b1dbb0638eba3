// Writing what a phase answers into the regular scene: every shot, object
// and tracker value the phase's queries give is compared with the scene's
// own, and only values that differ are written (each write recorded for undo
// in the caller's group). Nothing of the phase or its row is written.
#pragma once

class PhaseNode;

// A value that is not finite (NaN or infinity) is never written: it is
// skipped with a line in the solver and error logs.
void CommitPhase(PhaseNode& phase);
