#include "scenedb/ruid.h"

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <string>
#include <unistd.h>

#include "foundation/crash.h"
#include "foundation/folders.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

std::atomic<RUID> LastRuid{0};

namespace {

// Seconds from 1601-01-01 to 1970-01-01, in file-time units.
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;
// LastRuid is never raised above this, so NewRuid always has room to count.
constexpr RUID kRuidCeiling = std::numeric_limits<RUID>::max() - (RUID{1} << 40);


std::atomic<RuidClockFn> g_clock{nullptr};
std::atomic<ClockNoticeFn> g_notice{nullptr};

// The identity attribute of each row table.
struct RuidTable {
  int32_t table;
  int32_t attr;
};
constexpr RuidTable kRuidTables[] = {
    {A_SHOT, SHOT_RUID},     {A_TRACKER, TRACKER_RUID}, {A_OBJECT, OBJ_RUID}, {A_MESH, MESH_RUID},
    {A_EXTRA, EXTRA_RUID},   {A_LITE, LITE_RUID},       {A_SPLINE, SPLINE_RUID}, {A_PREPSET, PREPSET_RUID},
    {A_FLEX, FLEX_RUID},     {A_CURVE, CURVE_RUID},     {A_PHASE, PHASE_RUID},   {A_NOTE, NOTE_RUID},
};

// The int64 of a DT_LONGID datum in slot idx of t; false when there is none.
bool LongIdAt(const NodeTab* t, int32_t idx, RUID& out) {
  if (!t || idx < 0 || idx >= t->Count()) return false;
  const NodeHdr* n = t->Get(idx);
  if (!n || n->Type() != DT_LONGID) return false;
  const Datum* d = static_cast<const Datum*>(n);
  if (d->Elem_Len() != 8) return false;
  std::memcpy(&out, d->Bytes(), 8);
  return true;
}

const NodeTab* TabAt(const NodeTab* t, int32_t idx) {
  if (!t || idx < 0 || idx >= t->Count()) return nullptr;
  const NodeHdr* n = t->Get(idx);
  return n && n->Type() == DT_NOD ? static_cast<const NodeTab*>(n) : nullptr;
}

// ---- machine token ----

std::mutex g_tokenLock;
bool g_tokenLoaded = false;
int64_t g_token = 0;

void PutLe64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t GetLe64(const unsigned char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

bool ReadTokenFile(const std::string& path, int64_t& token) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char b[17];
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  if (n != 16) return false;  // short or over-long: damaged
  uint64_t t = GetLe64(b);
  if (GetLe64(b + 8) != MachineTokenCheck(static_cast<int64_t>(t))) return false;
  token = static_cast<int64_t>(t);
  return true;
}

bool WriteAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Writes the file through a temporary beside it, so a reader never sees a
// partly written token. Failures are ignored: the token still serves the run.
void WriteTokenFile(const std::string& path, int64_t token) {
  unsigned char b[16];
  PutLe64(b, static_cast<uint64_t>(token));
  PutLe64(b + 8, MachineTokenCheck(token));
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(getpid()), counter.fetch_add(1));
    std::string temp = path + suffix;
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    bool ok = WriteAll(fd, b, sizeof b) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
    return;
  }
}

}  // namespace

int64_t SystemFileTime() {
  using namespace std::chrono;
  int64_t ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return ns / 100 + kUnixEpochFileTime;
}

RuidClockFn SetRuidClock(RuidClockFn fn) { return g_clock.exchange(fn); }

RUID NewRuid() {
  RuidClockFn clock = g_clock.load(std::memory_order_relaxed);
  const RUID t = clock ? clock() : SystemFileTime();
  RUID cur = LastRuid.load();
  RUID next;
  do {
    ZV_ASSERT_TEXT(cur < std::numeric_limits<RUID>::max(), "LastRuid < INT64_MAX");
    next = t > cur ? t : cur + 1;
  } while (!LastRuid.compare_exchange_weak(cur, next));
  return next;
}

bool RaiseLastRuid(RUID v) {
  if (v > kRuidCeiling) v = kRuidCeiling;
  RUID cur = LastRuid.load();
  while (cur < v) {
    if (LastRuid.compare_exchange_weak(cur, v)) return true;
  }
  return false;
}

int32_t RuidAttribute(int32_t table) {
  for (const RuidTable& r : kRuidTables)
    if (r.table == table) return r.attr;
  return -1;
}

int32_t FindRowByRuid(const SceneDb& db, RUID id, int32_t table, int32_t attr) {
  int32_t lo = -1, hi = db.GetSafeCount(table);
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    RUID v = 0;
    db.GetValue(DT_LONGID, &v, 8, table, mid, attr);
    if (id < v) {
      hi = mid;
    } else if (id == v) {
      return mid;
    } else {
      lo = mid;
    }
  }
  return -1;
}

RUID MaxSceneRuid(const SceneDb& db) {
  const NodeTab* root = db.Root();
  RUID best = 0, v = 0;
  const NodeTab* scene = TabAt(root, A_SCENE);
  if (LongIdAt(scene, SCENE_MAXRUID, v) && v > best) best = v;
  if (LongIdAt(scene, SCENE_RUID, v) && v > best) best = v;
  for (const RuidTable& r : kRuidTables) {
    const NodeTab* rows = TabAt(root, r.table);
    if (!rows) continue;
    // Rows are in increasing order, but a damaged file need not be: look at all.
    for (int32_t i = 0; i < rows->Count(); ++i)
      if (LongIdAt(TabAt(rows, i), r.attr, v) && v > best) best = v;
  }
  return best;
}

ClockNoticeFn SetClockNotice(ClockNoticeFn fn) { return g_notice.exchange(fn); }

void FormatClockGap(double x, Str& out) {
  if (x > 604800) {
    out.Format("%.1lf weeks", x / 604800);
  } else if (x > 86400) {
    out.Format("%.1lf days", x / 86400);
  } else if (x > 3600) {
    out.Format("%.1lf hours", x / 3600);
  } else {
    out.Format("%.1lf minutes", x / 60);
  }
}

bool CheckRuidClock(SceneDb& doc) {
  const RUID now = NewRuid();
  const RUID m = MaxSceneRuid(doc);
  if (now >= m) return true;
  const double x = static_cast<double>(m - now) * 1e-7;
  RaiseLastRuid(m);
  if (x > 60) {
    ClockNoticeFn notice = g_notice.load();
    if (notice) {
      Str gap, text;
      FormatClockGap(x, gap);
      text.Format(
          "Unsynchronized clocks: this file was written by a clock %s ahead of this computer's. "
          "New items are numbered after the file's own; check the system clock.",
          gap.Text());
      notice(text.Text());
    }
  }
  return true;
}

uint64_t MachineTokenCheck(int64_t token) {
  uint64_t z = static_cast<uint64_t>(token) ^ 0x6d616368746f6b6eULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

int64_t ReadOrMakeMachineToken(const char* folder) {
  const std::string path = FolderFile(folder, "machtoken.dat");
  int64_t token = 0;
  if (ReadTokenFile(path, token)) return token;
  token = NewRuid();
  WriteTokenFile(path, token);
  return token;
}

int64_t LoadMachineToken() {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  if (!g_tokenLoaded) {
    // Without a user folder (tests, early start-up) the token lives in memory
    // only, never in the current folder.
    g_token = UserFolder && *UserFolder ? ReadOrMakeMachineToken(UserFolder) : NewRuid();
    g_tokenLoaded = true;
  }
  return g_token;
}

void ForgetMachineToken() {
  std::lock_guard<std::mutex> lock(g_tokenLock);
  g_tokenLoaded = false;
  g_token = 0;
}

void NewPhaseName(const SceneDb& db, Str& out) {
  int64_t n = 0;
  const NodeTab* rows = TabAt(db.Root(), A_PHASE);
  for (int32_t r = 0; rows && r < rows->Count(); ++r) {
    const NodeTab* row = TabAt(rows, r);
    const NodeHdr* nm = row && row->Count() > PHASE_NAME ? row->Get(PHASE_NAME) : nullptr;
    if (!nm || nm->Type() != DT_STR) continue;
    const Datum* d = static_cast<const Datum*>(nm);
    // The stored text up to its zero byte (or the end of the value).
    const char* s = static_cast<const char*>(d->Bytes());
    std::string name(s ? s : "", s ? strnlen(s, static_cast<size_t>(d->Elem_Len())) : 0);
    if (name.size() <= 5 || name.compare(0, 5, "Phase") != 0) continue;
    long long v = std::strtoll(name.c_str() + 5, nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max() - 1) v = std::numeric_limits<int32_t>::max() - 1;
    if (v < std::numeric_limits<int32_t>::min()) v = std::numeric_limits<int32_t>::min();
    n = v;
  }
  out.Format("Phase%lld", static_cast<long long>(n + 1));
}
