// User-interface events followed by remote clients ("STARTSNOOPING", "SNOOP"),
// and the assistant's link: its handshake, its count and its window position.
#pragma once

#include <cstdint>
#include <string>

#include "commands/uievents.h"
#include "listener/menunames.h"
#include "listener/notes.h"

class ListenerConn;

// Reports one user-interface event to every snooper; on the user-interface
// thread. One atomic read while nobody snoops.
void NotifyUiEvent(int64_t id, void* window, int32_t kind);
inline void NotifyWindowEvent(void* window, int64_t id, int32_t kind) { NotifyUiEvent(id, window, kind); }
// Queues a note with that text to every snooper.
void NotifySnoopers(int64_t id, void* window, int32_t kind, const std::string& text);
void StartSnooping(ListenerConn& conn);
void StopSnooping(ListenerConn& conn);
// Snooping connections.
int32_t SnooperCount();

// Snooping connections that passed the assistant's handshake.
int32_t CountAssistantClients();
// Sends the assistant's window position as a note of kind 15 when one is
// known (0); else the negative placement.
int32_t NotifyAssistantRect();
// The assistant's window position: left, top, right, bottom, placement.
struct AssistantRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t placement = -1;
};
AssistantRect AssistantPosition();
void SetAssistantPosition(const AssistantRect& r);
// The copy the launcher keeps of the position when it starts the assistant.
void SaveAssistantPosition();

// The handshake's answer to a challenge (shared with the assistant).
std::string AssistantResponse(int64_t challenge);

// At a connection's end: leaves the snooper list; a connection with a
// pairing tag closes the accepted snoopers of the same tag.
void EndSnooping(ListenerConn& conn);

// Registers the snooping, assistant and action-name verbs.
void RegisterListenerSnoopVerbs();
