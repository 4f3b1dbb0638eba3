/*
 * Reads a text file of points, one per line with optional colours, into the vertex and colour
 * lists of a mesh. ReadLidar drives it: Open samples the file to estimate the number of points and
 * find the columns, Prepare copies what is needed from the document, the dialog hook gets the
 * reading under way, and Install hands the lists over. Read may run on its own thread, so it works
 * from the reader's members and leaves the document alone; progress, cancelling and failure pass
 * between the threads through atomics. Install must wait until the reading has ended successfully.
 */
#include "mesh/lidar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/rrand48.h"
#include "foundation/threads.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/axes.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Below INT32_MAX, so capacities and point numbers fit the int32_t that the lists take.
constexpr int64_t kMaxPoints = 0x7fff0000;
// A fixed seed makes the random thinning repeatable: the same file and options keep the same
// points.
constexpr int32_t kSeed = 343984784;
constexpr uint32_t kDefaultColor = 0xFF000000u;
// The shortest line that gives a point ("1 2 3" and its line end): no file
// holds more points than its size over this.
constexpr int64_t kShortestPoint = 6;

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\v' || c == '\f'; }

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common plain decimal ("-123.456", no exponent) when its digits fit in
// 53 bits and at most 22 follow the point: then the digits and the power of
// ten are exact doubles and one division rounds correctly. Null otherwise.
inline const char* PlainDecimal(const char* p, const char* end, double& out) {
  const char* q = p;
  const bool neg = q < end && *q == '-';
  if (neg || (q < end && *q == '+')) ++q;
  uint64_t m = 0;
  int digits = 0, frac = 0;
  while (q < end && static_cast<unsigned>(*q - '0') < 10) m = m * 10 + static_cast<unsigned>(*q++ - '0'), ++digits;
  if (q < end && *q == '.') {
    ++q;
    while (q < end && static_cast<unsigned>(*q - '0') < 10) m = m * 10 + static_cast<unsigned>(*q++ - '0'), ++digits, ++frac;
  }
  // The digit count has to be tested along with m: past 19 digits m may have wrapped and look
  // small. For "-123.456" m is 123456 and frac is 3, so the result is -(123456 / 1000).
  if (digits == 0 || digits > 19 || frac > 22 || m > (uint64_t(1) << 53)) return nullptr;
  // A number that goes on with an exponent or a second point is left to from_chars; otherwise
  // "1e5" would be taken as 1.
  if (q < end && (*q == 'e' || *q == 'E' || *q == 'x' || *q == 'X' || *q == 'p' || *q == 'P' || *q == '.'))
    return nullptr;
  const double v = static_cast<double>(m) / kPow10[frac];
  out = neg ? -v : v;
  return q;
}

// Up to nine numbers of a line as a "%lg %lg ..." scan with commas as blanks
// reads them: reading stops at the first text that is not a number. The
// words' ends are noted for the colour check.
int ScanNumbers(const char* p, const char* end, double* out, const char** wordStart = nullptr,
                const char** wordEnd = nullptr) {
  int n = 0;
  while (n < 9) {
    while (p < end && IsBlank(*p)) ++p;
    if (p >= end) break;
    const char* start = p;
    double v;
    if (const char* fast = PlainDecimal(p, end, v)) {
      if (wordStart) wordStart[n] = start;
      if (wordEnd) wordEnd[n] = fast;
      out[n++] = v;
      p = fast;
      continue;
    }
    const char* q = p;
    // from_chars accepts no leading plus, so it is stepped over, except in "+-5", which has to
    // stay invalid.
    if (*q == '+' && q + 1 < end && q[1] != '-') ++q;
    const auto r = std::from_chars(q, end, v, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr == q) break;
    if (r.ec == std::errc::result_out_of_range) {
      // Too large or too small for a double: the scan gives an infinity or 0.
      const char* e = q;
      while (e < r.ptr && *e != 'e' && *e != 'E') ++e;
      long long ex = 0;
      // from_chars leaves v unset when out of range, so the sign of the exponent decides: 1e400
      // becomes infinity and 1e-400 becomes 0. The plus is skipped for the same reason as above.
      // Point later drops lines with infinite coordinates.
      if (e < r.ptr) std::from_chars(e + 1 + (e[1] == '+'), r.ptr, ex);
      v = ex > 0 ? HUGE_VAL : 0.0;
      if (*q == '-') v = -v;
    }
    if (wordStart) wordStart[n] = start;
    if (wordEnd) wordEnd[n] = r.ptr;
    out[n++] = v;
    p = r.ptr;
  }
  return n;
}

// First colour number of a line of n numbers (seven: intensity first).
inline int ColorFirst(int n) { return n == 7 ? 4 : 3; }

}  // namespace

// The preferences are read once, at the first call. The reference gives access to the one shared
// object, so a choice changed through it lasts until the program ends.
LidarOptions& LidarChoices() {
  static LidarOptions choices = [] {
    LidarOptions o;
    o.axisMode = PrefInt(PREF_lidarAxes, 0);
    if (o.axisMode < 0 || o.axisMode > 2) o.axisMode = 0;
    o.recenter = PrefInt(PREF_lidarEnCtr, 1) != 0;
    o.colorMode = kLidarColorAuto;
    return o;
  }();
  return choices;
}

// Starts from the shared choices but reads limit and pattern afresh each time. The limit
// preference is in millions of points: 10 becomes 10000000.
LidarOptions LidarOptionsFromPrefs() {
  LidarOptions o = LidarChoices();
  const double millions = PrefDouble(PREF_lidarLimit, 10.0);
  o.limit = std::isfinite(millions) && millions > 0 ? millions * 1e6 : 0.0;
  o.pattern = PrefInt(PREF_lidarPattern, 0) == 1 ? 1 : 0;
  return o;
}

LidarReader::LidarReader() {
  for (Transform& t : xforms_) t.SetIdentity();
}

// The thread uses the members, so it must have ended before they go. Lists that Install passed on
// are null by now; those of a failed or cancelled reading are freed here.
LidarReader::~LidarReader() {
  Wait();
  if (fd_ >= 0) ::close(fd_);
  delete vtx_;
  delete color_;
}

// Belongs before the reading starts, since it copies the three axis transforms and the world size
// that the thread will use without looking at the document.
void LidarReader::Prepare(SceneDoc& doc) {
  for (int32_t mode = 0; mode < 3; ++mode) GetAxisXforms(doc, &xforms_[mode], nullptr, mode);
  // The camera of the active object: parents are followed until an object is its own.
  int32_t o = doc.activeObject;
  const int32_t n = TableRows(doc, A_OBJECT);
  // The step limit ends the walk when the parents form a loop. A parent outside the table ends it
  // too and leaves the world size at 0.
  for (int32_t steps = 0; o >= 0 && o < n && steps < n; ++steps) {
    if (doc.GetSafeType(A_OBJECT, o, OBJ_PARENT) != DT_INT) break;
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
    if (p == o) break;
    o = p;
  }
  worldSize_ = 0;
  if (o >= 0 && o < n && doc.GetSafeType(A_OBJECT, o, OBJ_WLDSZ) == DT_DBL)
    worldSize_ = ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 0.0);
}

// Estimates the number of points as file size over mean line length: 1000000 bytes at 25 bytes a
// line give 40000. The estimate steers thinning and the reservation; Read still copes with more
// points than that.
bool LidarReader::Open(const char* path) {
  path_ = path ? path : "";
  fd_ = path && *path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd_ < 0) {
    error_ = std::string("Cannot open ") + path_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    error_ = "The lidar file " + path_ + " is empty.";
    return false;
  }
  size_ = st.st_size;
  double sum = 0;
  int32_t positive = 0, lines = 0;
  bool sawLine = false;
  for (int32_t j = 0; j < kSamples; ++j) {
    double s = 0;
    int32_t l = 0;
    Sample(j, s, l, sawLine);
    // Samples with fewer than two line ends report -1 and failed reads report 0, so neither enters
    // the mean.
    if (s > 0) sum += s, ++positive;
    lines = std::max(lines, l);
  }
  if (!sawLine) {
    // No sample saw a line after a line end: the first line tells the columns.
    char head[kMaxLine + 1];
    const ssize_t got = ::pread(fd_, head, sizeof head, 0);
    if (got > 0) {
      size_t k = 0;
      while (k < static_cast<size_t>(got) && head[k] != '\n' && head[k] != '\r') ++k;
      if (k <= static_cast<size_t>(kMaxLine)) ExamineColumns(head, k);
    }
  }
  // Without two line ends in any sample, one point a line found, at least one.
  estimate_ = positive > 0 ? static_cast<double>(size_) / (sum / positive) : std::max<int32_t>(lines, 1);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

void LidarReader::Sample(int32_t j, double& sample, int32_t& lines, bool& sawLine) {
  // Starts in the middle of the j-th of kSamples equal parts, which spreads the samples over the
  // file.
  const int64_t off = j * size_ / kSamples + size_ / (2 * kSamples);
  const int64_t want = std::min<int64_t>(kSampleBytes, size_ - off);
  sample = 0;
  lines = 0;
  if (want <= 0) return;
  static thread_local char block[kSampleBytes];
  // pread leaves the file position alone. A short read is ignored as if the sample had not been
  // taken.
  if (::pread(fd_, block, static_cast<size_t>(want), off) != want) return;
  int32_t nlf = 0, ncr = 0;
  int64_t firstLf = -1, lastLf = -1, firstCr = -1, lastCr = -1;
  for (int64_t i = 0; i < want; ++i) {
    if (block[i] == '\n') {
      if (firstLf < 0) firstLf = i;
      lastLf = i, ++nlf;
    } else if (block[i] == '\r') {
      if (firstCr < 0) firstCr = i;
      lastCr = i, ++ncr;
    }
  }
  // The more frequent line end is counted. With CR LF pairs both are equally frequent and LF wins,
  // so a line is not counted twice.
  const bool lf = nlf >= ncr;
  const int32_t count = lf ? nlf : ncr;
  const int64_t first = lf ? firstLf : firstCr, last = lf ? lastLf : lastCr;
  lines = count + 1;
  if (count < 2) {
    sample = -1;
  } else {
    // Measures only between line ends, leaving out the cut lines at both edges of the block: ends
    // at 10, 35 and 60 give 50 / 2 = 25 bytes a line.
    sample = static_cast<double>(last - first) / (count - 1);
  }
  if (count < 1) return;
  // Text before the first line end is probably the tail of a cut line, so the columns are judged
  // on the line after it.
  int64_t p = std::min(firstLf < 0 ? want : firstLf, firstCr < 0 ? want : firstCr);
  while (p < want && (block[p] == '\n' || block[p] == '\r')) ++p;
  int64_t e = p;
  while (e < want && block[e] != '\n' && block[e] != '\r' && e - p <= kMaxLine + 1) ++e;
  if (p >= want) return;
  sawLine = true;
  if (e - p > kMaxLine + 1) return;
  ExamineColumns(block + p, static_cast<size_t>(e - p));
}

// Six or more numbers on a sampled line mean the file has colours. One colour number with a
// fraction or a written point, such as 0.5 or 1.0, is enough to treat them as 0 to 1 and scale by
// 255. Samples only switch these on, so one plain line does not undo what another showed.
void LidarReader::ExamineColumns(const char* p, size_t n) {
  double v[9];
  const char* ws[9];
  const char* we[9];
  const int k = ScanNumbers(p, p + n, v, ws, we);
  if (k < 6) return;
  hasColor_ = true;
  const int c0 = ColorFirst(k);
  for (int i = c0; i < c0 + 3; ++i) {
    if (v[i] != std::floor(v[i]) || std::memchr(ws[i], '.', static_cast<size_t>(we[i] - ws[i])))
      sampledScale_ = 255.0;
  }
}

// Decides how many points to keep and how much room to reserve. A limit of 10 million against an
// estimate of 40 million gives a ratio of 0.25 and thins; against 12 million the ratio is 0.83,
// above 0.75, and every point is kept. Written as a negated test so that a NaN ratio keeps
// everything as well.
void LidarReader::Plan(const LidarOptions& o) {
  options_ = o;
  RRand48 rng(kSeed);
  const double ratio = estimate_ > 0 ? o.limit / estimate_ : 1.0;
  double capacity;
  std::memset(pattern_, 0, sizeof pattern_);
  if (!(ratio <= 0.75)) {
    ratio_ = 0;
    thin_ = false;
    capacity = estimate_;
  } else {
    ratio_ = ratio;
    thin_ = true;
    capacity = estimate_ * ratio;
    if (o.pattern == 0) {
      // Each bit is set with a chance equal to the ratio, so the share kept is only near it.
      for (int32_t i = 0; i < kPatternBits; ++i)
        if (ratio > rng.Next() * (1.0 / 2147483648.0)) pattern_[i >> 3] |= uint8_t(1u << (i & 7));
    } else {
      double sum = 0;
      for (int32_t i = 0; i < kPatternBits; ++i) {
        // Spreads the kept points evenly: at a ratio of 0.25 the sum reaches 1 after four steps,
        // so bits 4, 8, 12 and so on are set.
        if (sum >= 1) {
          pattern_[i >> 3] |= uint8_t(1u << (i & 7));
          sum -= 1;
        }
        sum += ratio;
      }
    }
  }
  scale_ = o.colorMode == kLidarColor255 ? 1.0 : o.colorMode == kLidarColor1 ? 255.0 : sampledScale_;
  const int32_t mode = o.axisMode >= 0 && o.axisMode <= 2 ? o.axisMode : 0;
  xform_ = xforms_[mode];
  needXform_ = mode != 0;
  recenter_ = o.recenter;
  // The reservation: 1.01 times the plan, never more than the file can hold.
  const double planned = std::min<double>(std::floor(capacity) * 1.01 + 0.5, kMaxPoints);
  // The file size caps a bad estimate: 600 bytes cannot give more than 600 / 6 + 1 = 101 points of
  // room.
  cap_ = std::min<int64_t>(static_cast<int64_t>(planned), size_ / kShortestPoint + 1);
  if (cap_ < 0) cap_ = 0;
}

// Adds an eighth, at least 4096, when the estimate was too low. Both lists grow together because
// Point writes to them at the same index. At the maximum it sets tooMany_ instead, which ends the
// reading with an error.
void LidarReader::Grow() {
  if (cap_ >= kMaxPoints) {
    tooMany_ = true;
    return;
  }
  const int64_t step = std::max<int64_t>(cap_ / 8, 4096);
  cap_ = std::min<int64_t>(cap_ + step, kMaxPoints);
  vtx_->SetGrowthStep(static_cast<int32_t>(step));
  vtx_->Reserve(static_cast<int32_t>(cap_));
  if (color_) {
    color_->SetGrowthStep(static_cast<int32_t>(step));
    color_->Reserve(static_cast<int32_t>(cap_));
  }
}

// Stores one point. Lines with non-finite numbers are dropped before thinning, so they do not use
// up a pattern bit, and the box is widened only by points that are kept.
void LidarReader::Point(const double* v, int n) {
  const bool colored = hasColor_ && n >= 6;
  const int c0 = ColorFirst(n);
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
  if (colored && !(std::isfinite(v[c0]) && std::isfinite(v[c0 + 1]) && std::isfinite(v[c0 + 2]))) return;
  if (thin_) {
    // The pattern repeats after kPatternBits points, however long the file is.
    if (++index_ == kPatternBits) index_ = 0;
    if (!PatternBit(index_)) return;
  }
  if (count_ >= cap_) {
    Grow();
    if (tooMany_) return;
  }
  Vector p(v[0], v[1], v[2]);
  if (needXform_) p = p * xform_;
  lo_.x = std::min(lo_.x, p.x), lo_.y = std::min(lo_.y, p.y), lo_.z = std::min(lo_.z, p.z);
  hi_.x = std::max(hi_.x, p.x), hi_.y = std::max(hi_.y, p.y), hi_.z = std::max(hi_.z, p.z);
  // Written straight into reserved room; count_ alone tells how many are valid until Install
  // passes it to Truncate. Data is fetched anew each time because Grow may have moved the block.
  static_cast<Vector*>(vtx_->Data())[count_] = p;
  if (colored) {
    uint32_t ch[3];
    for (int i = 0; i < 3; ++i) {
      // Clamped before rounding so that a channel cannot spill into its neighbour: 0.5 times 255
      // is 127.5 and becomes 128.
      const double c = std::clamp(v[c0 + i] * scale_, 0.0, 255.0);
      ch[i] = static_cast<uint32_t>(std::lround(c));
    }
    // The first colour number goes into the lowest byte: 255, 128, 0 give 0xFF0080FF.
    static_cast<uint32_t*>(color_->Data())[count_] = kDefaultColor | ch[2] << 16 | ch[1] << 8 | ch[0];
    // One past the last coloured point, not the number of coloured ones, as lines without colours
    // may lie between.
    colorCount_ = count_ + 1;
  }
  ++count_;
}

// Reads block by block and cuts the lines itself. A line inside one block is scanned in place; one
// that crosses a block border is gathered in the line buffer, with pending and overlong carrying
// its state over. Exceptions for lack of memory are turned into an error here, since they must not
// leave a thread's entry function.
void LidarReader::Read(const LidarOptions& options) {
  succeeded_ = false;
  try {
    Plan(options);
    const Vector zero(0, 0, 0);
    vtx_ = new ListHdr(DT_VEC, &zero, static_cast<int32_t>(sizeof(Vector)));
    vtx_->SetGrowthStep(static_cast<int32_t>(std::max<int64_t>(cap_ / 8, 1)));
    vtx_->Reserve(static_cast<int32_t>(cap_));
    if (hasColor_) {
      const uint32_t black = kDefaultColor;
      color_ = new ListHdr(DT_INT, &black, static_cast<int32_t>(sizeof(uint32_t)));
      color_->SetGrowthStep(static_cast<int32_t>(std::max<int64_t>(cap_ / 8, 1)));
      color_->Reserve(static_cast<int32_t>(cap_));
    }
    std::unique_ptr<char[]> buf(new char[kBlock]);
    char line[kMaxLine + 4];
    size_t lineLen = 0;
    bool pending = false, overlong = false, endOfFile = false;
    double v[9];
    const auto take = [&](const char* p, const char* e) {
      if (cancel.load(std::memory_order_relaxed)) return;
      const int n = ScanNumbers(p, e, v);
      // Headers, comments and other lines with fewer than three leading numbers are skipped
      // silently.
      if (n >= 3) Point(v, n);
    };
    int64_t total = 0;
    ::lseek(fd_, 0, SEEK_SET);
    // Stops at the size Open saw, so text appended meanwhile is not read.
    while (!endOfFile && !tooMany_ && total < size_ && !cancel.load(std::memory_order_relaxed)) {
      const ssize_t got = ::read(fd_, buf.get(), static_cast<size_t>(std::min<int64_t>(kBlock, size_ - total)));
      if (got < 0 && errno == EINTR) continue;
      // An end of file before that size means the file became shorter, which counts as a read
      // error.
      if (got <= 0) {
        readError.store(true);
        break;
      }
      total += got;
      const char* p = buf.get();
      const char* e = p + got;
      while (p < e && !cancel.load(std::memory_order_relaxed)) {
        if (!pending) {
          while (p < e && (*p == '\n' || *p == '\r')) ++p;
          if (p == e) break;
          // A 0xFF byte where a line would begin ends the data; further on in a line it merely
          // ends that line.
          if (static_cast<unsigned char>(*p) == 0xFF) {
            endOfFile = true;
            break;
          }
        }
        const char* q = p;
        while (q < e && *q != '\n' && *q != '\r' && static_cast<unsigned char>(*q) != 0xFF) ++q;
        const size_t n = static_cast<size_t>(q - p);
        if (q == e) {
          // The line goes on in the next block.
          if (!overlong && lineLen + n <= static_cast<size_t>(kMaxLine)) {
            std::memcpy(line + lineLen, p, n);
            lineLen += n;
          } else {
            // A line longer than kMaxLine is dropped whole: the flag stays set until its end is
            // found, so its tail is not taken for a new line.
            overlong = true;
          }
          pending = true;
          p = q;
          break;
        }
        if (pending) {
          if (!overlong && lineLen + n <= static_cast<size_t>(kMaxLine)) {
            std::memcpy(line + lineLen, p, n);
            take(line, line + lineLen + n);
          }
        } else if (n <= static_cast<size_t>(kMaxLine)) {
          take(p, q);
        }
        pending = overlong = false;
        lineLen = 0;
        // Steps over one line end character; the second of a CR LF pair is skipped as an empty
        // line at the top of the loop.
        p = q + 1;
        if (tooMany_) break;
      }
      consumed.store(total, std::memory_order_relaxed);
    }
    // The last line may lack a line end and is then still waiting in the buffer.
    if (pending && !overlong && !endOfFile && !readError.load() && !cancel.load()) take(line, line + lineLen);
    if (tooMany_) {
      error_ = "The lidar file holds more points than a mesh can.";
      readError.store(true);
    }
    succeeded_ = !cancel.load() && !readError.load();
    if (succeeded_) Recenter();
  } catch (const std::bad_alloc&) {
    error_ = "Not enough memory for the lidar points.";
    readError.store(true);
    succeeded_ = false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Set last, after the lists and the error text, and with release order, so a thread that
  // acquires it sees them complete. It is set after failures and cancelling too; Succeeded tells
  // these apart. The callback runs on the reading thread.
  finished_.store(true, std::memory_order_release);
  if (onFinished) onFinished();
}

// Moves far-off points to the origin, but only if the centre is more than two world sizes away
// and, on some axis, more than four times the extent. Points from x = 500000 to 500100 have centre
// 500050 and extent 100, which passes the second test.
void LidarReader::Recenter() {
  if (!recenter_ || count_ == 0) return;
  const Vector c((lo_.x + hi_.x) / 2, (lo_.y + hi_.y) / 2, (lo_.z + hi_.z) / 2);
  const Vector e(hi_.x - lo_.x, hi_.y - lo_.y, hi_.z - lo_.z);
  const double len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  if (!(len > 2 * worldSize_)) return;
  if (!(std::fabs(c.x) > 4 * e.x || std::fabs(c.y) > 4 * e.y || std::fabs(c.z) > 4 * e.z)) return;
  // An axis wider than 6 gets a whole-number offset, so 500050.25 becomes 500050; a narrow one
  // keeps its exact centre.
  offset_ = Vector(e.x > 6 ? std::round(c.x) : c.x, e.y > 6 ? std::round(c.y) : c.y, e.z > 6 ? std::round(c.z) : c.z);
  Vector* pts = static_cast<Vector*>(vtx_->Data());
  lo_ = Vector(1e30, 1e30, 1e30), hi_ = Vector(-1e30, -1e30, -1e30);
  for (int32_t i = 0; i < count_; ++i) {
    Vector& p = pts[i];
    p = Vector(p.x - offset_.x, p.y - offset_.y, p.z - offset_.z);
    lo_.x = std::min(lo_.x, p.x), lo_.y = std::min(lo_.y, p.y), lo_.z = std::min(lo_.z, p.z);
    hi_.x = std::max(hi_.x, p.x), hi_.y = std::max(hi_.y, p.y), hi_.z = std::max(hi_.z, p.z);
  }
}

namespace {

void ReaderEntry(void* arg) {
  auto* r = static_cast<std::pair<LidarReader*, LidarOptions>*>(arg);
  r->first->Read(r->second);
  delete r;
}

}  // namespace

// Works once per reader. The options are copied into a heap pair that the thread frees when it is
// done; if no thread could be made, it is freed here.
bool LidarReader::Start(const LidarOptions& options) {
  if (thread_) return false;
  auto* arg = new std::pair<LidarReader*, LidarOptions>(this, options);
  thread_ = CurrentThreadFactory().Create(ReaderEntry, arg);
  if (!thread_) {
    delete arg;
    return false;
  }
  return true;
}

// ReadLidar calls this and the destructor calls it again, so Join has to accept a repeated call.
void LidarReader::Wait() {
  if (thread_) thread_->Join();
}

// Based on bytes, updated after each block, so it can be asked for from another thread while the
// reading goes on.
double LidarReader::Percent() const {
  return size_ > 0 ? static_cast<double>(consumed.load(std::memory_order_relaxed)) * 100.0 / size_ : 0.0;
}

// Needs a finished, successful Read. Each list pointer is cleared after it is handed to the mesh,
// or the destructor would free a list the mesh now uses. Returns the summary shown to the user.
std::string LidarReader::Install(SceneDoc& doc, int32_t mesh) {
  vtx_->Truncate(count_);
  vtx_->ShrinkToFit();
  MeshEdit(doc, mesh).SetVertices(vtx_);
  vtx_ = nullptr;
  bool colors = false;
  if (color_ && colorCount_ > 0) {
    color_->Truncate(colorCount_);
    color_->ShrinkToFit();
    MeshEdit(doc, mesh).SetVertexColors(color_);
    color_ = nullptr;
    colors = true;
  }
  std::string text;
  char part[160];
  std::snprintf(part, sizeof part, "Read %d points. ", count_);
  text = part;
  if (offset_.x != 0 || offset_.y != 0 || offset_.z != 0) {
    std::snprintf(part, sizeof part, " Offset by %.12lg,%.12lg,%.12lg (Z-Up).", offset_.x, offset_.y, offset_.z);
    text += part;
  }
  if (colors) text += " Includes color data.";
  if (ratio_ > 0) {
    const double inv = 1.0 / ratio_;
    // A ratio of 0.25 is reported as ~4 : 1, one of 0.4 as ~2.5 : 1; the decimal is shown only
    // below 4.
    std::snprintf(part, sizeof part, inv >= 4 ? " Decimated ~%.0lf : 1." : " Decimated ~%.1lf : 1.", inv);
    text += part;
  }
  SetMeshBBox(doc, mesh, lo_, hi_);
  UpdateTexCos(doc, mesh);
  return text;
}

namespace {
thread_local std::string gLidarError;
// A depth rather than a flag, so leaving an inner quiet scope does not end the outer one. Both
// variables belong to the calling thread.
thread_local int32_t gQuiet = 0;
}  // namespace

LidarQuietScope::LidarQuietScope() { ++gQuiet; }
LidarQuietScope::~LidarQuietScope() { --gQuiet; }
bool LidarQuietScope::Active() { return gQuiet > 0; }

const std::string& LastLidarError() { return gLidarError; }

// A null or negative *mesh asks for a new mesh, and *mesh is written only on success. The file is
// checked for access first, so an unreadable one fails before the document is changed.
bool ReadLidar(SceneDoc& doc, const char* path, int32_t* mesh) {
  LidarReader reader;
  gLidarError.clear();
  if (!path || !*path || ::access(path, R_OK) != 0) {
    gLidarError = path && *path ? std::strerror(errno) : "No file name.";
    return false;
  }
  const bool fresh = !mesh || *mesh < 0;
  const int32_t m = SetUpImportedMesh(doc, path, fresh ? -1 : *mesh);
  // A mesh that is read again keeps its own type and display settings.
  if (fresh) {
    MeshEdit(doc, m).SetType("Lidar");
    MeshEdit(doc, m).SetShowVertices(true);
  }
  if (!reader.Open(path)) {
    gLidarError = reader.Error();
    return false;
  }
  reader.Prepare(doc);
  MeshFileHooks headless;
  // Within a quiet scope the plain base hooks stand in for the installed ones, for the dialog and
  // for the closing message alike.
  MeshFileHooks& hooks = LidarQuietScope::Active() ? headless : CurrentMeshFileHooks();
  // Nothing else here starts the reading, so the hook has to do it. Wait follows even when the
  // dialog was refused, because the thread may still be using the reader.
  const bool accepted = hooks.RunLidarDialog(doc, reader);
  reader.Wait();
  // A cancel that came as the reading ended still cancels.
  if (!accepted || !reader.Finished() || !reader.Succeeded() || reader.cancel.load() != 0) {
    // A text from the reader comes first, then the general read error; what remains is reported as
    // a cancel.
    gLidarError = !reader.Error().empty() ? reader.Error()
                  : reader.readError.load() ? "The lidar file could not be read to its end."
                                            : "Cancelled.";
    return false;
  }
  const std::string text = reader.Install(doc, m);
  if (mesh) *mesh = m;
  hooks.Message(text.c_str());
  return true;
}

}  // namespace zv
