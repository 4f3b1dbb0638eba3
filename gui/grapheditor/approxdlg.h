// The Approximate Keys dialog of the graph editor: the key reduction shown
// at once as a preview, re-run on every change, committed by OK as one undo
// step or reverted by Cancel.
#pragma once

#include "controls/gui.h"

class Gredit;

constexpr int IDD_APPROX_KEYS = 182;

// Runs the dialog modally over the main window for the editor.
void RunApproxKeysDialog(Gredit& ed);
