/*
 * Duplicates a row and its parallel row, then overwrites the copied identity and name so that the
 * two items stay distinct.
 */
#include "roto/rowcopy.h"

#include "scenedb/node.h"
#include "scenedb/ruid.h"
#include "scenedb/scene.h"

void CopyRowPair(SceneDb& db, int32_t table, int32_t aux, int32_t src, int32_t dst, int32_t ruidAttr,
                 int32_t nameAttr, const std::string& name) {
  if (db.GetSafeType(aux) != DT_NOD) db.MakeNode(aux);
  db.CopyNodesFrom(1, db, table, dst, -1, table, src, -1);
  // Row dst of aux is made either way, keeping both tables index-parallel.
  if (db.GetSafeType(aux, src) == DT_NOD)
    db.CopyNodesFrom(1, db, aux, dst, -1, aux, src, -1);
  else
    db.MakeNode(aux, dst);
  db.SetLongId(NewRuid(), table, dst, ruidAttr);
  db.SetString(name.c_str(), table, dst, nameAttr);
}
