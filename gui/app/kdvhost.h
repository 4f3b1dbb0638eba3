// The script interpreter's hooks in the program: run-time errors in a warning
// box over the main window; a foreground run going on past a second shows the
// progress dialog, whose Cancel (or Escape) stops it.
#pragma once

class KdvHost;

KdvHost& ProgramKdvHost();
