// The method cutset: which elimination path pays off for a problem's shape.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bundle/crank.h"
#include "foundation/str.h"

// Decides whether the reduced elimination path is worth using and how its columns are split.
// ParseCutset turns a text table into groups keyed by block size, each with pairs of block count
// and tracker count. ChooseReductionSize then looks up the threshold for the current problem, and
// ColumnBlockStarts cuts the columns into blocks.
const char* const kDefaultCutset =
    "(6) 50/80 100/100 120/120 450/160 1200/180(7) 50/80 90/100 120/120 450/160 950/180"
    "(12) 50/80 70/100 120/120 300/160 700/180(13) 50/100 90/120 300/160 550/180"
    "(24) 50/120 220/140 450/160 500/180 950/220 1300/240 1800/280";

void ParseCutset(const char* text, std::vector<ScheduleEntry>& groups, int32_t* timing) {
  groups.clear();
  ScheduleEntry cur;
  bool open = false;
  auto close = [&] {
    // Groups without pairs are dropped, so a stored group has at least one.
    if (open && !cur.pairs.empty()) groups.push_back(cur);
  };
  const char* p = text ? text : "";
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != ' ' && *e != '\t' && *e != '\r' && *e != '\n') ++e;
    const std::string word(p, e);
    p = e;
    int a = 0, b = 0;
    if (word[0] == '(' && std::sscanf(word.c_str(), "(%d)", &a) == 1) {
      close();
      cur = ScheduleEntry();
      cur.key = a;
      open = true;
    } else if (open && word.find('/') != std::string::npos) {
      if (std::sscanf(word.c_str(), "%d/%d", &a, &b) == 2) cur.pairs.emplace_back(a, b);
    } else if (word[0] == '*') {
      if (timing) *timing = 1;
    }
  }
  // The last group has no following key to close it.
  close();
}

// Returns 0 for the dense path. With group 6 holding 50/80 and 100/100, 70 blocks of 6 variables
// select 80: 90 trackers (colL 270) get the reduced path, 70 do not.
int32_t ChooseReductionSize(int32_t reduceBlockPref, const std::vector<ScheduleEntry>& groups, int32_t nvar0,
                            int32_t nblk, int32_t colL) {
  if (reduceBlockPref == 0) return 0;
  const ScheduleEntry* g = nullptr;
  for (const ScheduleEntry& e : groups)
    if (!g || std::abs(e.key - nvar0) < std::abs(g->key - nvar0)) g = &e;
  if (!g || g->pairs.empty()) return reduceBlockPref;
  size_t j = 0;
  while (j < g->pairs.size() && g->pairs[j].first <= nblk) ++j;
  const int32_t b = j >= 1 ? g->pairs[j - 1].second : g->pairs[0].second;
  return colL / 3 < b ? 0 : reduceBlockPref;
}

void SolverSchedule(Crank& crank) {
  const char* t = crank.options.cutset.c_str();
  ParseCutset(std::strlen(t) <= 1 ? kDefaultCutset : t, crank.schedule, &crank.timingOn);
}

void Crank::ChooseReduction() {
  redBlkSize = ChooseReductionSize(options.reduceBlock, schedule, nblk > 0 && !blkBnvar.empty() ? blkBnvar[0] : 0, nblk, colL);
}

// For blk 120, colL 300 and tLcol 7 the starts are 0, 120, 240, 300, 307, which makes 4 blocks.
int32_t ColumnBlockStarts(int32_t blk, int32_t colL, int32_t tLcol, std::vector<int32_t>& start) {
  start.clear();
  if (blk <= 0) return 0;
  for (int32_t c = 0; c < colL; c += blk) start.push_back(c);  // full blocks and the remainder
  if (tLcol > 0) start.push_back(colL);
  start.push_back(colL + tLcol);
  return static_cast<int32_t>(start.size()) - 1;
}
