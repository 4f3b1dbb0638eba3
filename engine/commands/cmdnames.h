// The name text of every command of commands/cmdids.h ("IDM_FILE_NEW" for
// 40001): the names by which scripts and the remote-control listener call
// commands.
#pragma once

#include <cstdint>

struct CommandIdName {
  int32_t id;
  const char* name;
};
// Every command, in the order of their ids.
extern const CommandIdName kCommandIdNames[];
extern const int32_t kCommandIdNameCount;

// The name of a command id; null for an id that names no command.
const char* CommandIdNameOf(int32_t id);
// The id of a command name, matched exactly; -1 for a name of no command.
int32_t CommandIdOfName(const char* name);
