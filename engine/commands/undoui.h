// The undo history as the user reaches it: the multi-step entries of the Undo
// and Redo drop-down lists, and the rows and tool-tips of the branch chooser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/str.h"

class SceneDoc;
class UndoList;
class UndoMgr;
class BranchPoint;

// Steps behind drop-down entry i: entry i of the count table when inside it,
// else i itself.
int32_t UndoStepCount(const std::vector<int32_t>& counts, int32_t i);

// Size suffix of a stored branch: "" up to 1 MB, " (5.0Mb)", " (50Mb)", " (2.0Gb)".
std::string BranchSizeText(int64_t bytes);
// Size suffix of one unit in a tool-tip: "" up to 1 MB, " (5.0mb)", " (50mb)".
std::string UnitSizeText(int64_t bytes);

// Tool-tip of a list of units: the first head and the last tail units, one
// line each (CR LF separated), with one "..." line for the ones skipped.
void UndoListTip(const UndoList& list, int32_t head, int32_t tail, Str& out);
// The same with the head and tail from the preferences.
void UndoListTip(const UndoList& list, Str& out);

// Rows of the branch chooser: each stored branch with its size, then
// "Redo current: ..." and "Leave undone: ...".
std::vector<std::string> BranchRows(const UndoMgr& mgr, BranchPoint& bp);
// The name the current-branch rows stand for: the manager's branch name, else
// the description of its redo list.
std::string CurrentBranchName(const UndoMgr& mgr);

// Runs drop-down entry id (51400..51449 undo, 51450..51499 redo), then brings
// the document's windows up to date.
void UndoRedoToItem(SceneDoc& doc, int32_t id);
