// The program's command line: split into words and interpreted once at start-up.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"

// Splits a command-line text into words appended to words (C-heap copies the
// caller frees). Words are separated by spaces, tabs, CR and LF; a word that
// starts with a double quote runs to the next double quote (both dropped) or
// to the end; there is no escape character.
void SplitCommandLine(const char* text, Tab<char*>& words);
// Frees the copies and empties the table.
void FreeWords(Tab<char*>& words);

// What the command line asked for. Pointers other than scriptFolders and pins
// point into args.
struct CommandLine {
  CommandLine() = default;
  ~CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  Tab<char*> args;                       // every word, owned
  int32_t batchMode = 0;                 // -b
  int32_t wheelToMain = 0;               // -mw
  const char* runScriptName = nullptr;   // -run value
  const char* startFile = nullptr;       // -start value
  Tab<char*> scriptFolders;              // -scripts values, owned copies
  Tab<int32_t> ports;                    // -port / -l values
  Tab<char*> pins;                       // -pin values, owned copies
  Tab<const char*> scriptArgs;           // words handed to scripts
  Str openFile;                          // the last plain word; empty when none
  int32_t showVersion = 0;               // -v or --version: the rest was not looked at
};

// Splits and interprets text into cmd, which must be fresh. Answers false when
// the version was asked for: the caller shows VersionBox and ends with exit code
// 0; options before it have taken effect, words after it are not interpreted.
bool ParseCommandLine(const char* text, CommandLine& cmd);

// The version text, and the task-modal information box that shows it.
const char* VersionText();
void ShowVersionBox();

// One remote-control listener to start.
struct ListenerRequest {
  int32_t port;
  const char* pin;  // points into cmd.pins
};

// Pairs the n-th port with the n-th PIN. A port without a PIN, or with an empty
// PIN, is refused: the listener must not accept unauthenticated control; each
// refusal appends its reason to refused. PINs beyond the ports are ignored.
void ListenerRequests(const CommandLine& cmd, Tab<ListenerRequest>& out, Tab<Str*>& refused);
