// The script interpreter's hooks in the program: run-time errors in a warning
// box over the main window; a foreground run going on past a second shows the
// progress dialog, whose Cancel (or Escape) stops it; the scene's work is the
// form below's (the batch table's).
#pragma once

class KdvHost;

KdvHost& ProgramKdvHost(KdvHost& below);
