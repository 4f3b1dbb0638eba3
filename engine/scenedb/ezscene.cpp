// Typed helpers over the scene database's value operations.
#include "scenedb/ezscene.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/crash.h"

// Walks the three node levels directly, with no check on the way. The caller must already know
// that the path exists and ends in a value of at least four bytes.
int32_t SceneDb::PeekInt(int32_t a, int32_t b, int32_t c) const {
  const NodeTab* ta = static_cast<const NodeTab*>(root->Get(a));
  const NodeTab* tb = static_cast<const NodeTab*>(ta->Get(b));
  const Datum* d = static_cast<const Datum*>(tb->Get(c));
  int32_t v;
  // Copying the bytes avoids relying on the alignment or type of the stored data.
  std::memcpy(&v, d->Bytes(), sizeof v);
  return v;
}

int32_t SceneDb::GetInt(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  // The 0 is the answer if GetValue leaves v untouched; the other number readers here do the same.
  int32_t v = 0;
  GetValue(DT_INT, &v, 4, a0, a1, a2, a3);
  return v;
}

double SceneDb::GetDouble(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  double v = 0;
  GetValue(DT_DBL, &v, 8, a0, a1, a2, a3);
  return v;
}

int64_t SceneDb::GetLongId(int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  int64_t v = 0;
  GetValue(DT_LONGID, &v, 8, a0, a1, a2, a3);
  return v;
}

// The stored length counts the zero byte that SetString adds, yet it must still be below mxln:
// with mxln 8, a length of 7 is read straight into buf, and 8 takes the path that cuts the text.
void SceneDb::GetStringBuf(char* buf, int32_t mxln, int32_t a0, int32_t a1, int32_t a2) const {
  const int32_t ln = GetLen(a0, a1, a2);
  ZV_ASSERT_TEXT(ln < mxln, "ln < mxln");
  if (!buf || mxln <= 0) return;
  if (ln <= 0) {
    buf[0] = 0;
    return;
  }
  if (ln < mxln) {
    GetValue(DT_STR, buf, ln, a0, a1, a2);
    buf[ln] = 0;  // room is left: ends a stored text that lacks its zero byte
    return;
  }
  // Too long (after the report): hand back as much as fits.
  std::unique_ptr<char[]> tmp(new char[ln]);
  // The whole value is read into a temporary block first, because buf has no room for ln bytes;
  // then mxln - 1 bytes are copied and the last place is kept for the zero.
  GetValue(DT_STR, tmp.get(), ln, a0, a1, a2);
  std::memcpy(buf, tmp.get(), static_cast<std::size_t>(mxln - 1));
  buf[mxln - 1] = 0;
}

void SceneDb::GetString(Str& out, int32_t a0, int32_t a1, int32_t a2, int32_t a3) const {
  const int32_t n = GetLen(a0, a1, a2, a3);
  if (n <= 0) {
    out.Clear();
    return;
  }
  // Long text is read straight into a malloc block that out then adopts, which saves a second
  // copy; the block must not be freed here afterwards. Shorter text goes through a local buffer.
  if (n > Str::kInlineSize) {
    char* block = static_cast<char*>(std::malloc(static_cast<std::size_t>(n)));
    if (!block) {
      out.Clear();
      return;
    }
    GetValue(DT_STR, block, n, a0, a1, a2, a3);
    // n includes the ending zero, so this puts a zero where one belongs and loses no character:
    // "abc" has n = 4 and its zero at index 3.
    block[n - 1] = 0;
    out.Adopt(block);
    return;
  }
  char local[Str::kInlineSize];
  GetValue(DT_STR, local, n, a0, a1, a2, a3);
  local[n - 1] = 0;
  out.Assign(local);
}

void SceneDb::GetTrackerFVector(FVector& dst, int32_t tracker, int32_t attribute, int32_t element) const {
  // The length 12 is passed by hand, so the build must stop if the struct's size ever differs.
  static_assert(sizeof(FVector) == 12, "FVector is three packed floats");
  GetValue(DT_FVEC, &dst, 12, A_TRACKER, tracker, attribute, element);
}

void SceneDb::SetInt(int32_t v, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  SetValue(DT_INT, &v, 4, a0, a1, a2, a3);
}

void SceneDb::SetDouble(double v, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  SetValue(DT_DBL, &v, 8, a0, a1, a2, a3);
}

void SceneDb::SetLongId(int64_t v, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  SetValue(DT_LONGID, &v, 8, a0, a1, a2, a3);
}

void SceneDb::SetString(const char* text, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  // Null is stored as empty text, a single zero byte.
  if (!text) text = "";
  const std::size_t n = std::strlen(text);
  ZV_ASSERT_TEXT(n < static_cast<std::size_t>(Str::kMaxLen), "len <= kMaxLen");
  // Text that is too long is dropped after the report, and the stored value stays as it was. This
  // check also keeps the length within int32_t for the cast below.
  if (n >= static_cast<std::size_t>(Str::kMaxLen)) return;
  // Stores the ending zero too, so "abc" takes 4 bytes; GetStringBuf and GetString count on that
  // length.
  SetValue(DT_STR, text, static_cast<int32_t>(n + 1), a0, a1, a2, a3);
}

void SceneDb::SetVector(const Vector& v, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  static_assert(sizeof(Vector) == 24, "Vector is three packed doubles");
  SetValue(DT_VEC, &v, 24, a0, a1, a2, a3);
}

void SceneDb::SetChar(int32_t v, int32_t a0, int32_t a1, int32_t a2, int32_t a3) {
  // Keeps the low eight bits only: 300 is stored as 44 and -1 as 255.
  const unsigned char b = static_cast<unsigned char>(v & 0xff);
  SetValue(DT_CHAR, &b, 1, a0, a1, a2, a3);
}
