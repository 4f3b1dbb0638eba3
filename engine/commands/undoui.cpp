/*
 * Turns the undo history into menu steps and display text. Picking a drop-down entry maps its id
 * to a step count through the table kept in the document's menu state, replays that many undo or
 * redo steps, and only then refreshes the windows. The text functions just read the unit lists and
 * add size suffixes.
 */
#include "commands/undoui.h"

#include <cstdio>

#include "foundation/crash.h"
#include "foundation/undo.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "commands/menucmd.h"

namespace {

constexpr int64_t kMb = 1048576;
// This is 1000 times kMb, not 1024 times, so 1500 Mb (1572864000 bytes) reads " (1.5Gb)".
constexpr int64_t kGbDiv = 1048576000;

}  // namespace

int32_t UndoStepCount(const std::vector<int32_t>& counts, int32_t i) {
  if (i >= 0 && static_cast<size_t>(i) < counts.size()) return counts[static_cast<size_t>(i)];
  return i;
}

std::string BranchSizeText(int64_t bytes) {
  if (bytes <= kMb) return {};
  char buf[64];
  if (bytes <= 10 * kMb)
    std::snprintf(buf, sizeof buf, " (%.1fMb)", static_cast<double>(bytes) / kMb);
  else if (bytes <= kGbDiv)
    std::snprintf(buf, sizeof buf, " (%.0fMb)", static_cast<double>(bytes) / kMb);
  else
    std::snprintf(buf, sizeof buf, " (%.1fGb)", static_cast<double>(bytes) / kGbDiv);
  return buf;
}

std::string UnitSizeText(int64_t bytes) {
  if (bytes <= kMb) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, bytes <= 10 * kMb ? " (%.1fmb)" : " (%.0fmb)", static_cast<double>(bytes) / kMb);
  return buf;
}

void UndoListTip(const UndoList& list, int32_t head, int32_t tail, Str& out) {
  std::string text;
  const int32_t n = list.Count();
  bool skipped = false;
  Str d;
  // With a head of 7, a tail of 4 and 20 units, units 0 to 6 and 16 to 19 get a line and the nine
  // between share one "...". With 11 units or fewer nothing is skipped.
  for (int32_t i = 0; i < n; ++i) {
    if (i < head || i >= n - tail) {
      list[i]->Describe(d);
      text += d.Text();
      text += UnitSizeText(list[i]->MemSize());
      text += "\r\n";
    } else if (!skipped) {
      skipped = true;
      text += "...\r\n";
    }
  }
  if (!text.empty()) text.pop_back();  // the final line feed
  out.Assign(text.c_str());
}

void UndoListTip(const UndoList& list, Str& out) {
  UndoListTip(list, PrefInt(PREF_branchDescHead, 7), PrefInt(PREF_branchDescTail, 4), out);
}

std::string CurrentBranchName(const UndoMgr& mgr) {
  if (mgr.branchname.Len() > 0) return mgr.branchname.Text();
  Str d;
  mgr.redolist.Describe(d);
  return d.Text();
}

std::vector<std::string> BranchRows(const UndoMgr& mgr, BranchPoint& bp) {
  std::vector<std::string> rows;
  Str d;
  for (int32_t i = 0; i < bp.BranchCount(); ++i) {
    bp.Branch(i).Describe(d);
    rows.push_back(std::string(d.Text()) + BranchSizeText(bp.Branch(i).MemSize()));
  }
  const std::string cur = CurrentBranchName(mgr);
  rows.push_back("Redo current: " + cur);
  rows.push_back("Leave undone: " + cur);
  return rows;
}

void UndoRedoToItem(SceneDoc& doc, int32_t id) {
  if (id < IDM_UNDO_LIST_FIRST || id > 51499) {
    ZV_ASSERT_TEXT(false, "0");
    return;
  }
  const bool redo = id >= IDM_REDO_LIST_FIRST;
  // Id 51452 is a redo entry with index 2. The step count is read before the first step, so
  // changes to the table while stepping cannot alter the loop.
  const int32_t i = id - (redo ? IDM_REDO_LIST_FIRST : IDM_UNDO_LIST_FIRST);
  const int32_t steps = UndoStepCount(MenuStateOf(doc).undoCounts, i);
  if (redo) {
    // A counter rather than a flag, so the raise nests; it must be lowered again right after the
    // steps, or later redos would run with it still raised.
    ++BranchNoQuestions;
    for (int32_t k = 0; k < steps; ++k) doc.RedoStep();
    --BranchNoQuestions;
  } else {
    for (int32_t k = 0; k < steps; ++k) doc.UndoStep(false);
    // The branch point stays on the undo side, so its redo can still ask.
    if (doc.redolist.Count() && dynamic_cast<BranchPoint*>(doc.redolist[0])) doc.RedoStep();
  }
  RefreshActiveObject(doc);
  CurrentDocHooks().UpdateWindowTitle(doc);
  SetCurrentFrame(doc, doc.currentFrame);
  CurrentMenuHooks().RedrawAll(doc);
  CurrentMenuHooks().RepaintMainWindow();
}
