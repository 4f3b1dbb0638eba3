// The phase buttons' redraws and tracker blinks in the program's views.
#pragma once

class PhaseUiHooks;
class ViewHooks;

PhaseUiHooks& ProgramPhaseUiHooks(ViewHooks& views);
