// Scene items as script values from a remote client, in the forms that need
// only the scene: finding an item by name or row id (the row and its type
// word pushed for the next verb), the connection's script settings, and
// creating and deleting items by kind.
#pragma once

#include <cstdint>

// Registers the verbs' handlers (done by the listener itself).
void RegisterListenerItemVerbs();

// The table and row-id attribute of an item word ("TRK", "SHOT", ...);
// false for a word without one. Words are compared exactly.
bool ListenerItemTable(const char* word, int32_t& table, int32_t& attr);
