// The scene database: a tree of nodes reached by paths of small indexes from
// the root table, with every change recorded on its own undo manager.
//
// A path is a fixed number of int32 indexes; the first -1 ends it. Only tables
// are descended through; a list may stand at the end of a path or one step
// before it (the last index is then the element index); a datum only at the
// end. A caller's type matches a stored type when they are equal or either is
// DT_NUL. Wrong types, lengths or paths are internal errors.
#pragma once

#include <cstdint>

#include "foundation/undo.h"
#include "scenedb/node.h"

struct Vector;
struct FVector;

class SceneDb : public UndoMgr {
 public:
  SceneDb();
  // An undo manager on the given hooks rather than the installed ones.
  explicit SceneDb(UndoHooks& hooks);
  ~SceneDb() override;

  // Empties the database and its undo history (no group may be open); the
  // change count and the edit generation stay.
  void Reset();

  // ---- slot writers (path 1-4) ----
  // A new empty table in the slot (replacing what was there; the table grows).
  void MakeNode(int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  // A new empty list of that element type, default element and length.
  void MakeList(int32_t ty, const void* dflt, int32_t len, int32_t a0, int32_t a1 = -1, int32_t a2 = -1,
                int32_t a3 = -1);
  // Puts a node built by the caller into the slot; takes ownership.
  void PutNode(NodeHdr* node, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);

  // ---- structure ----
  // n empty slots (table) or n default elements (list) at the last index.
  void InsertItems(int32_t n, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  void InsertItem5(int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1, int32_t a4 = -1);
  // n slots or elements from the last index, clipped to the end.
  void DeleteItems(int32_t n, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  void DeleteItems5(int32_t n, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1, int32_t a4 = -1);
  // Exchanges the slot or element at the last index with the next one.
  void SwapItems(int32_t a0, int32_t a1 = -1, int32_t a2 = -1);

  // ---- values ----
  // A list element (the list grows with default elements up to it), or a new
  // datum in a table slot (the table grows).
  void SetValue(int32_t ty, const void* src, int32_t len, int32_t a0, int32_t a1 = -1, int32_t a2 = -1,
                int32_t a3 = -1);
  void SetValue5(int32_t ty, const void* src, int32_t len, int32_t a0, int32_t a1 = -1, int32_t a2 = -1,
                 int32_t a3 = -1, int32_t a4 = -1);
  void SetListDefault(int32_t ty, const void* src, int32_t len, int32_t a0, int32_t a1 = -1, int32_t a2 = -1);
  // Copies a value; an element past the end of a list reads as the default element.
  void GetValue(int32_t ty, void* dst, int32_t len, int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1,
                int32_t a3 = -1) const;
  void GetValue5(int32_t ty, void* dst, int32_t len, int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1,
                 int32_t a3 = -1, int32_t a4 = -1) const;
  void GetListDefault(int32_t ty, void* dst, int32_t len, int32_t a0 = -1, int32_t a1 = -1,
                      int32_t a2 = -1) const;

  // ---- typed values (ezscene.cpp); paths as for SetValue/GetValue ----
  // The int32 of the datum at (a, b, c), read straight through the nodes
  // without checks: every node on the way must exist.
  int32_t PeekInt(int32_t a, int32_t b, int32_t c) const;
  int32_t GetInt(int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  double GetDouble(int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  int64_t GetLongId(int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  // Copies the text with its zero byte into buf; the stored length must be
  // below mxln (else an internal error and a cut copy).
  void GetStringBuf(char* buf, int32_t mxln, int32_t a0, int32_t a1 = -1, int32_t a2 = -1) const;
  // The text; an empty or missing value gives the empty text, a value without
  // its zero byte loses its last character.
  void GetString(Str& out, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  // Element of a tracker's attribute list of FVectors.
  void GetTrackerFVector(FVector& dst, int32_t tracker, int32_t attribute, int32_t element) const;
  void SetInt(int32_t v, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  void SetDouble(double v, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  void SetLongId(int64_t v, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  // Stores the text with its zero byte (null stores the empty text).
  void SetString(const char* text, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  void SetVector(const Vector& v, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  // Stores the low byte of v.
  void SetChar(int32_t v, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);

  // ---- queries (path 0-4) ----
  // DT_NOD, DT_LIS, a list's element type (when an element index follows), a
  // datum's type, or DT_NUL for an empty slot.
  int32_t GetType(int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  // As GetType, but DT_NUL for an index past the end of its table (path 0-5).
  int32_t GetSafeType(int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1,
                      int32_t a4 = -1) const;
  // Number of slots or elements; 0 for an empty slot.
  int32_t GetCount(int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  // As GetCount, but 0 when a node on the path is missing.
  int32_t GetSafeCount(int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  // Element length of a list, byte length of a datum, 0 for a table or empty slot.
  int32_t GetLen(int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  // The node at the path (the root for an empty path, null for an empty slot).
  NodeHdr* GetNode(int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  NodeTab* Root() const { return root; }

  // Copies count consecutive subtrees of src into this database: the
  // destination path, then the source path, each of 1-4 indexes and each ended
  // by a negative value; the last index of both grows by one per copy.
  template <typename... I>
  void CopyNodesFrom(int32_t count, const SceneDb& src, I... paths) {
    const int32_t args[] = {static_cast<int32_t>(paths)...};
    CopyNodesFromArgs(count, src, args, static_cast<int32_t>(sizeof...(I)));
  }
  void CopyNodesFromArgs(int32_t count, const SceneDb& src, const int32_t* args, int32_t nargs);

  // ---- in-place access, without undo (the caller records its own) ----
  // Address of a list element (path 1-5); null for element 0 of an empty list
  // or at a datum.
  void* GetElemAddr(int32_t ty, int32_t len, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1,
                    int32_t a4 = -1);
  // Address of a datum's bytes (path 1-4); null at a list.
  void* GetDatumAddr(int32_t ty, int32_t len, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1);
  // Raises the growth step of the list at (mesh table, mesh, attribute) to 2040.
  void ReserveMeshList(int32_t mesh, int32_t attribute);

  // ---- annotations (never saved, never undone) ----
  // Pushes s (may be null) at the head of the chain of the table or list at
  // the path, taking ownership; answers the address of the chain head.
  NodeScratch** AddScratch(NodeScratch* s, int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1);
  NodeScratch* FindScratch(int32_t id, int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1) const;
  // Unlinks s from the chain at (mesh table, mesh, attribute) and deletes it;
  // nothing when it is not in the chain.
  void RemoveMeshScratch(NodeScratch* s, int32_t mesh, int32_t attribute);
  int32_t GetScratchValue(int32_t id, int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) const;
  void SetScratchValue(int32_t id, int32_t value, int32_t a0 = -1, int32_t a1 = -1, int32_t a2 = -1,
                       int32_t a3 = -1);

  // Converts DT_STR values of the table (the root when null) and its subtables
  // from a code page to UTF-8; answers how many changed.
  int32_t ConvertStringsToUtf8(int32_t codePage, NodeTab* table = nullptr);

  // ---- whole-tree groups ----
  // Opens a group whose undo is a saved copy of the whole tree; no other
  // record is kept until AcceptMondo.
  void BeginMondo();

 private:
  friend class Mondo;
  NodeTab* SwapRoot(NodeTab* t) {
    NodeTab* old = root;
    root = t;
    return old;
  }
  NodeHdr* NodeForScratch(const int32_t* p, int32_t k) const;
  void SetValueP(int32_t ty, const void* src, int32_t len, const int32_t* p, int32_t k);
  void GetValueP(int32_t ty, void* dst, int32_t len, const int32_t* p, int32_t k) const;
  void InsertP(int32_t n, const int32_t* p, int32_t k);
  void DeleteP(int32_t n, const int32_t* p, int32_t k);
  void PutSlot(NodeHdr* node, const int32_t* p, int32_t k);

  NodeTab* root;
};

// Converts a zero-terminated text from a code page to UTF-8: answers a new
// C-heap copy (freed with std::free); an unchanged copy when the text has no
// byte with the high bit set or the code page is not known.
using CodePageToUtf8Fn = char* (*)(const char* text, int32_t codePage);
// Installs the converter (null restores the built-in one, which knows the
// Western code pages 1252 and 28591); returns the previous one.
CodePageToUtf8Fn SetCodePageConverter(CodePageToUtf8Fn fn);
