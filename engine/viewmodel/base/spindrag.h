// A spinner's drag as one undo step, as the panels and tool windows run it.
#pragma once

#include <cstdint>
#include <functional>

class SceneDoc;

// Notification flags of a spinner (as the control toolkit sends them).
enum : int32_t { SPN_BEGIN = 1, SPN_CHANGE = 2, SPN_END = 4, SPN_CANCEL = 8, SPN_KEYCLICK = 16 };

// SPN_BEGIN opens the group and records the control in dragged, each
// SPN_CHANGE drops what the drag wrote so far and calls write, SPN_END accepts
// the group under label, SPN_CANCEL rolls it back.
// False, with an error-log line under who, for a begin while another change
// is open or a notification without its drag.
bool SpinnerDragStep(SceneDoc& doc, int32_t& dragged, int32_t id, int32_t flags, const char* who, const char* label,
                     const std::function<void()>& write);
