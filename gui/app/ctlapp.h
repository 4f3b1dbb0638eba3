// The executor's play bar and panel commands in the program: the time bar's
// fit, scale and offset, the play bar's refresh, the panel switches and the
// layouts chosen by name. The play bar's buttons stay the controls' form,
// which the play-bar form holds.
#pragma once

class ControlPanelHooks;
class ControlPlayHooks;

ControlPlayHooks& ProgramControlPlayHooks();
ControlPanelHooks& ProgramControlPanelHooks();
