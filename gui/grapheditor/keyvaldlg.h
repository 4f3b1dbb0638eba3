// Dialog 181 "Set Key Value(s)" over the graph editor's keys.
#pragma once

#include "controls/gui.h"

#include <cstdint>

namespace zv {
class ChannelNode;
}  // namespace zv
class Gredit;

constexpr int IDD_SET_KEY_VALUES = 181;

// The selected keys (node null) or one channel's key at the current frame;
// nothing opens without a key value. OK keeps the result as one undo step.
void RunKeyValuesDialog(HWND owner, Gredit& ed, zv::ChannelNode* node, int32_t channel);
