// Window and menu handles on a connection's stack: the verbs that only look
// at the stack (null tests, handles as text), and the text helpers the
// program's window and menu verbs share. The handles themselves are opaque
// here; only the program turns them into windows and menus.
#pragma once

#include <cstdint>
#include <string>

// Registers the verbs' handlers (done by the listener itself).
void RegisterListenerHandleVerbs();

// A menu item's or control's text as a client names it: every '&' removed,
// the text ended at the first TAB (the accelerator part). In place.
void StripMenuText(char* text);
void StripMenuText(std::string& text);

// A handle as the 16 hexadecimal digits clients keep it as.
std::string ListenerHandleText(const void* handle);
// Hexadecimal text back to a handle value: blanks, an optional "0x", then the
// digits up to the first other character. False when there is no digit or the
// digits leave 64 bits.
bool ListenerParseHandle(const char* text, uint64_t& out);
