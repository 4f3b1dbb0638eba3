// The frame set-up of a ViewShift render: what it shares with its callers.
#pragma once

#include <string>

// Whether name is one of the comma-separated names of list: case-sensitive,
// spaces taken literally (",name," within ",list,"); false for an empty list.
bool NameInList(const std::string& name, const std::string& list);
