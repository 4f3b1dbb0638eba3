// Merging a second scene into the open one: every row of the source is
// appended to the destination with a new identity, names made unique, every
// row reference converted, and the tables kept in identity order. The
// destination records every change (one undo group of the caller's removes
// the merge); the source is changed unrecorded and thrown away afterwards.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class SceneDb;
class SceneDoc;

// What a merge needs of the phase graph. The base class is the headless form:
// a phase's solved flag (phase attribute 3) is cleared.
class MergeHooks {
 public:
  virtual ~MergeHooks() = default;
  // Marks a phase of the source unsolved and clears its results.
  virtual void UnsolvePhase(SceneDoc& src, int32_t phase);
};

// Installs the hooks (null restores the headless default); returns the previous ones.
MergeHooks* SetMergeHooks(MergeHooks* hooks);
MergeHooks& CurrentMergeHooks();

// Checks that the source can be merged: one blip store per shot, one spline
// link row per spline, one curve table per curve. False with the reason in
// why when it cannot.
bool CanMergeScene(const SceneDb& src, Str* why);

// Appends every row of src to dst. Answers 1; 0 (nothing changed in either)
// when CanMergeScene refuses the source.
int32_t MergeScene(SceneDoc& dst, SceneDoc& src, bool uniqueTrackerNames, Str* why = nullptr);

// Reads the scene file into a scratch document and merges it into dst.
// Answers 1; 0 with the reason in why when the file cannot be read or
// merged, and then nothing is merged.
int32_t MergeSceneFile(SceneDoc& dst, const char* path, bool uniqueTrackerNames, Str* why = nullptr);

// Renames rows from `first` on so that no row's name (the text at attribute
// attr) equals, without regard to case, the name of any row before it: the
// trailing number is raised (Tracker -> Tracker1, Tracker9 -> Tracker10,
// Cam19 -> Cam20) until the name is free. Empty names stay.
void MakeNameUnique(SceneDb& db, int32_t table, int32_t first, int32_t attr);

// Raises a name's trailing number once (see MakeNameUnique).
void IncrementNameNumber(Str& name);

// Sorts the rows of the table by increasing identity (attribute attr),
// swapping the rows of the parallel table (-1 for none) in step; answers the
// number of swaps.
int32_t SortRowsByRuid(SceneDb& db, int32_t table, int32_t attr, int32_t parallel);

// Adds the user-attribute definition at pair position pos of the source's
// table kind to the destination unless one of the same name is there.
void MergeUserAttrs(SceneDb& dst, const SceneDb& src, int32_t kind, int32_t pos);
