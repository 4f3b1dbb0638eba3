// Row references and their conversion. Rows point at rows of other tables by
// row index; RefSchema lists every place that holds such an index. Merging two
// scenes converts those indexes to positions in one combined row list per
// table (keyed by row identity) and, once the tables are combined and sorted,
// back to row indexes.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/tab.h"
#include "scenedb/ruid.h"

class SceneDb;

// One place that holds a row index: {referenced table, table, index 1,
// index 2, index 3}. The table and indexes form a path; -1 ends it, -2 stands
// for every row or element at that level. A referenced table of 0 marks
// places whose elements are records holding several references, converted by
// element type.
struct RefPlace {
  int32_t reftable;
  int32_t path[4];
};
constexpr int32_t kRefSchemaCount = 25;
extern const RefPlace RefSchema[kRefSchemaCount];

constexpr int32_t kRuidMapCount = 16;

// Rows of one table collected from the databases of a merge.
struct RuidMap {
  int32_t table = 0;
  int32_t attr = 0;       // the table's identity attribute
  int32_t base = 0;       // rows collected before the database collected last
  Tab<int64_t> ruids;     // identities of every collected row, in collection order
  Tab<int32_t> positions; // per row of the database collected last: base + row
  Tab<int64_t> sorted;    // filled by the merge with the identities it keeps
  Tab<int32_t> finals;    // per position: the row index after the merge, or -1
};

// One map per table kind that carries identities; lives for one merge.
struct RuidConverter {
  std::unique_ptr<RuidMap> maps[kRuidMapCount];
};

// Collection and conversion modes of ConvertRefs.
enum : int32_t {
  kRefsCollectDest = 0,  // collect the destination
  kRefsCollectSrc = 2,   // collect the source, renew its identities, indexes -> positions
  kRefsFinal = 3         // merged database: positions -> final row indexes
};

// Builds the empty converter: a map for each table with an identity attribute.
void RuidAttrTable(RuidConverter& cv);

// Runs one step of a merge on db (see the modes). A reference beyond the
// collected rows (only a damaged scene holds one) is treated as no reference:
// it becomes -1, or its list element is deleted in the final step. Answers the
// number of such references. Changes are recorded for undo.
int32_t ConvertRefs(RuidConverter& cv, SceneDb& db, int32_t mode);

// Replaces, everywhere below the path (up to five indexes ended by -1; -1
// first for the whole database), each stored identity found in oldIds by the
// newIds value at the same position: DT_LONGID values and list elements and
// the first eight bytes of DT_BLIP values and list elements. oldIds must be
// sorted ascending. Changes are recorded for undo.
void ConvertRefsInTree(SceneDb& db, const RUID* oldIds, const RUID* newIds, int32_t n, const int32_t* path);
