// Sounds through the system's multimedia calls: the task-done sound file and
// the message-box beeps.
#pragma once

class SoundHooks;

SoundHooks& ProgramSoundHooks();
