// The QuickTime atom parser: atom walk, track and sample tables, frame index,
// metadata and the timecode track.
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "movie/qtmovie.h"

namespace {

constexpr uint32_t C4(const char (&s)[5]) { return QtFourCC(s); }

// The text is cut at 511 characters. The longest number printed through here, a double with twelve
// decimals, needs fewer than 330, so numeric texts fit whole.
std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Writes at most three bytes, so c must not exceed 0xFFFF; both callers pass 16-bit values. For
// example 0x20AC takes the last branch and becomes E2 82 AC.
void AppendUtf8(std::string& s, uint32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

// Windows code page 1252 upper half (0x80-0x9F differ from Latin-1).
const uint16_t kCp1252High[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Big-endian UTF-16 to UTF-8; characters beyond the basic plane are dropped, a
// stray surrogate empties the text.
std::string Utf16BeToUtf8(const uint8_t* p, int64_t n) {
  std::string s;
  for (int64_t i = 0; i + 1 < n; i += 2) {
    uint32_t u = (uint32_t(p[i]) << 8) | p[i + 1];
    if (u == 0) break;
    if (u < 0xD800 || u > 0xDFFF) {
      AppendUtf8(s, u);
    } else if (u <= 0xDBFF && i + 3 < n) {
      // A high surrogate followed by a low one is consumed as a pair without output: the extra
      // step here plus the loop's own step moves past four bytes.
      uint32_t lo = (uint32_t(p[i + 2]) << 8) | p[i + 3];
      if (lo < 0xDC00 || lo > 0xDFFF) return std::string();
      i += 2;
    } else {
      return std::string();
    }
  }
  return s;
}

std::string Cp1252ToUtf8(const uint8_t* p, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n && p[i]; ++i) {
    uint8_t c = p[i];
    // From 0xA0 upwards the code page and Unicode share their numbers, so only 0x80-0x9F goes
    // through the table: byte 0x80 takes entry 0 and becomes 0x20AC.
    AppendUtf8(s, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
  }
  return s;
}

// Stops at the first zero byte or after n bytes, whichever comes first, so the field needs no
// terminator and padding after one is dropped. The bytes are taken over without conversion.
std::string BytesToZero(const uint8_t* p, int64_t n) {
  int64_t k = 0;
  while (k < n && p[k]) ++k;
  return std::string(reinterpret_cast<const char*>(p), size_t(k));
}

// item holds the three characters that follow the 0xA9 byte in a user data atom's type; Udta
// compares them with the low 24 bits of that type.
struct UdtaName {
  const char* item;
  const char* name;
};
const UdtaName kUdtaNames[] = {
    {"arg", "Arranger"}, {"ark", "Arranger Keywords"}, {"cok", "Composer Keywords"}, {"com", "Composer"},
    {"cpy", "Copyright"}, {"day", "Created"}, {"dir", "Director"}, {"ed1", "Edit1"}, {"ed2", "Edit2"},
    {"ed3", "Edit3"}, {"ed4", "Edit4"}, {"ed5", "Edit5"}, {"ed6", "Edit6"}, {"ed7", "Edit7"}, {"ed8", "Edit8"},
    {"ed9", "Edit9"}, {"fmt", "Movie Format"}, {"inf", "Information"}, {"isr", "ISRC code"},
    {"lab", "Record Label"}, {"lal", "Record Label URL"}, {"mak", "Maker"}, {"mal", "Maker URL"},
    {"nak", "Title Keywords"}, {"nam", "Title"}, {"pdk", "Producer Keywords"}, {"phg", "Recording Copyright"},
    {"prd", "Producer"}, {"prf", "Performers"}, {"prk", "Performer Keywords"}, {"prl", "Performer URL"},
    {"req", "Requirements"}, {"snk", "Subtitle Keywords"}, {"snm", "Subtitle"}, {"src", "Credits"},
    {"swf", "Songwriter"}, {"swk", "Songwriter Keywords"}, {"swr", "Software"}, {"wrt", "Writer"},
};

struct Range {
  int64_t begin, end;
};

// Reads big-endian fields through a cursor, pos_, that may not pass end_, the end of the atom
// being read. The first failure clears ok_; after that the field readers return 0 and the walks
// stop, so handlers may read several fields in a row and test ok_ once before using them. The file
// bytes are borrowed and must outlive the parser, and results go straight into m_.
class Parser {
 public:
  Parser(const uint8_t* base, int64_t len, QtMovie& m, FILE* log, int level)
      : b_(base), len_(len), m_(m), log_(log), level_(level) {}

  bool Run();

 private:
  // ---- field reads, bounded by the current atom
  bool Have(int n, const char* kind) {
    if (!ok_) return false;
    // Comparing the remaining length with n, rather than pos_ + n with end_, keeps the test free
    // of overflow.
    if (pos_ < 0 || end_ - pos_ < n) {
      Fail(std::string(kind));
      return false;
    }
    return true;
  }
  // Overwrites the message without a look at ok_, so callers must test ok_ first, as Have and Skip
  // do; that way the first failure is the one reported.
  void Fail(const std::string& kind) {
    ok_ = false;
    m_.error = "No data for " + kind;
    if (kind == "skip") m_.error = "No data to skip";
  }
  // Does no bounds check of its own: the caller must have called Have for the same n.
  uint64_t Be(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b_[pos_ + i];
    pos_ += n;
    return v;
  }
  uint32_t C4r() { return Have(4, "C4") ? uint32_t(Be(4)) : 0; }
  uint32_t U32() { return Have(4, "uint32") ? uint32_t(Be(4)) : 0; }
  int32_t S32() { return Have(4, "sint32") ? int32_t(uint32_t(Be(4))) : 0; }
  uint16_t U16() { return Have(2, "unsigned short") ? uint16_t(Be(2)) : 0; }
  int16_t S16() { return Have(2, "signed short") ? int16_t(uint16_t(Be(2))) : 0; }
  uint8_t U8() { return Have(1, "byte") ? uint8_t(Be(1)) : 0; }
  uint64_t U64() { return Have(8, "int64") ? Be(8) : 0; }
  // Fails without moving when n passes the end of the atom. BuildIndex and Stbl use this on
  // purpose, asking for Left() + 1 bytes to turn a truncated table into a read failure.
  void Skip(int64_t n) {
    if (!ok_) return;
    if (n < 0 || end_ - pos_ < n) {
      Fail("skip");
      return;
    }
    pos_ += n;
  }
  int64_t Left() const { return end_ - pos_; }

  // Refuses the whole movie. A later error does not replace the first, which is usually the cause
  // of the others.
  void Error(const std::string& e) {
    if (ok_) m_.error = e;
    ok_ = false;
  }
  void Info(const std::string& s) { m_.info += s; }
  // Indents by two spaces per open level in stack_. The implicit this counts as argument 1, hence
  // positions 3 and 4 in the format attribute.
  void Log(int lev, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    if (!log_ || level_ < lev) return;
    fprintf(log_, "%*s", int(stack_.size() * 2), "");
    va_list ap;
    va_start(ap, fmt);
    vfprintf(log_, fmt, ap);
    va_end(ap);
  }

  // ---- atom walk
  struct Atom {
    uint32_t type;
    int64_t start, size;
    Range payload;
  };
  // Reads the atom header at p within [p, limit); false ends the walk.
  bool Header(int64_t p, int64_t limit, Atom& a) {
    if (limit - p < 8) return false;
    uint64_t sz = (uint64_t(b_[p]) << 24) | (uint64_t(b_[p + 1]) << 16) | (uint64_t(b_[p + 2]) << 8) | b_[p + 3];
    a.type = (uint32_t(b_[p + 4]) << 24) | (uint32_t(b_[p + 5]) << 16) | (uint32_t(b_[p + 6]) << 8) | b_[p + 7];
    a.start = p;
    int64_t head = 8;
    // Size 0 means the atom runs to the end of the file, whatever the enclosing range is; the
    // payload is still clipped to limit below. Size 1 means the real size is the 64-bit number
    // after the type, which makes the header 16 bytes long.
    if (sz == 0) {
      sz = uint64_t(len_ - p);
    } else if (sz == 1) {
      if (limit - p < 16) return false;
      sz = 0;
      for (int i = 0; i < 8; ++i) sz = (sz << 8) | b_[p + 8 + i];
      head = 16;
    }
    // A size smaller than its own header would leave a walk standing still or moving backwards.
    // The upper bound makes the conversion to int64_t lossless.
    if (sz < uint64_t(head) || sz > uint64_t(INT64_MAX)) return false;  // would not advance
    a.size = int64_t(sz);
    a.payload.begin = p + head;
    // The payload is clipped to the range, but a.size keeps the claimed value. A caller must
    // therefore compare a.size with what is left before adding it to its position.
    a.payload.end = (int64_t(sz) > limit - p) ? limit : p + int64_t(sz);
    return true;
  }
  void LogAtom(const Atom& a) {
    if (!log_ || level_ < 1) return;
    char t[5];
    for (int i = 0; i < 4; ++i) {
      uint8_t c = uint8_t(a.type >> (24 - 8 * i));
      // Control bytes would garble the log. They do occur: the items of an "ilst" have a small key
      // number as their type, so item 1 is shown as '----' with 00000001 in hex beside it.
      t[i] = c < 32 ? '-' : char(c);
    }
    fprintf(log_, "%*s'%c%c%c%c'(%02x%02x%02x%02x) size %lld\n", int(stack_.size() * 2), "", t[0], t[1], t[2], t[3],
            (a.type >> 24) & 255, (a.type >> 16) & 255, (a.type >> 8) & 255, a.type & 255, (long long)a.size);
  }
  // Calls each for the atoms directly inside r, with the cursor set to the atom's payload. The
  // cursor is put back afterwards, so a handler may leave fields unread or move freely. Fewer than
  // 8 bytes left over, such as a 32-bit zero terminator, end the walk without an error.
  template <class F>
  void Walk(uint32_t type, Range r, F&& each) {
    stack_.push_back(type);
    int64_t p = r.begin;
    Atom a;
    while (ok_ && r.end - p >= 8 && Header(p, r.end, a)) {
      LogAtom(a);
      int64_t savePos = pos_, saveEnd = end_;
      pos_ = a.payload.begin;
      end_ = a.payload.end;
      each(a);
      pos_ = savePos;
      end_ = saveEnd;
      // An atom that claims more than the range holds has been handled with its clipped payload;
      // nothing can follow it, so the walk ends here.
      if (a.size > r.end - p) break;
      p += a.size;
    }
    stack_.pop_back();
  }
  // The first child of the type in the range, searched at one level.
  bool Find(Range r, uint32_t type, Atom& out) {
    // Works on its own position and leaves pos_, end_ and ok_ alone, so it can look ahead in the
    // middle of a walk. A child that is absent is no error here; the caller decides.
    int64_t p = r.begin;
    Atom a;
    while (r.end - p >= 8 && Header(p, r.end, a)) {
      if (a.type == type) {
        out = a;
        return true;
      }
      if (a.size > r.end - p) break;
      p += a.size;
    }
    return false;
  }
  // Does not save the old cursor. Callers either save and restore it themselves or run inside a
  // Walk, which restores it after the handler.
  void Enter(const Atom& a) {
    pos_ = a.payload.begin;
    end_ = a.payload.end;
  }

  void Moov(Range r);
  void Mvhd();
  void Trak(const Atom& trak);
  void Tkhd();
  void Tapt(Range r);
  void Elst();
  void Mdia(Range r, bool timecode);
  void Mdhd(bool timecode);
  void MediaHdlr();
  void Minf(Range r, bool timecode);
  void DataHdlr(bool timecode);
  void Dref();
  void Stbl(Range r, bool timecode);
  bool VideoDescription(const Atom& a);
  bool TimecodeDescription(const Atom& a);
  bool BuildIndex(Range stbl, std::vector<MovieSample>& samples, std::vector<MovieChunk>& chunks, uint32_t timeScale,
                  std::string& why);
  void Meta(Range r);
  void Udta(Range r);
  void MatrixCheck(const char* warning);
  // Gives up the timecode but leaves ok_ set, so the movie itself still opens. Running out of data
  // inside a timecode atom is different: that goes through Fail and refuses the movie.
  void TcError(const std::string& s) {
    m_.tc.on = false;
    if (log_) fprintf(log_, "***TCERR: %s\n", s.c_str());
  }

  const uint8_t* b_;
  int64_t len_;
  QtMovie& m_;
  FILE* log_;
  int level_;
  // Once false it stays false for the life of the parser.
  bool ok_ = true;
  int64_t pos_ = 0, end_ = 0;
  // Types of the atoms being walked; its depth sets the log indentation. Whoever pushes must pop
  // on each way out.
  std::vector<uint32_t> stack_;
  // Metadata key names by number. Entry 0 is a placeholder because "ilst" items count keys from 1.
  std::vector<std::string> keys_;
  bool haveVideo_ = false;
  bool sawTimecode_ = false;
};

bool Parser::Run() {
  m_ = QtMovie{};
  Walk(0, Range{0, len_}, [&](const Atom& a) {
    if (a.type == C4("ftyp")) {
      // The major brand and its version are read past; it is the list of compatible brands after
      // them that must contain "qt  ". A file with no "ftyp" atom at all is not refused by this
      // test.
      C4r();
      U32();
      bool qt = false;
      while (ok_ && Left() >= 4)
        if (C4r() == C4("qt  ")) qt = true;
      if (ok_ && !qt) Error("Not an Apple Quicktime file");
    } else if (a.type == C4("moov")) {
      Moov(a.payload);
    } else if (a.type == C4("mdat")) {
      Log(2, "    MDAT file offset 0x%llx size %lld\n", (unsigned long long)a.start, (long long)a.size);
    }
  });
  if (!stack_.empty() && log_) fprintf(log_, "Typestack isn't empty, %d entries.\n", int(stack_.size()));
  if (ok_ && !haveVideo_) Error("No video track");
  return ok_;
}

void Parser::MatrixCheck(const char* warning) {
  static const int32_t kId[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
  bool id = true;
  // All nine values are read even after a mismatch, because the fields after the matrix are found
  // by position.
  for (int i = 0; i < 9; ++i)
    if (S32() != kId[i]) id = false;
  if (ok_ && !id) Info(warning);
}

void Parser::Moov(Range r) {
  Walk(C4("moov"), r, [&](const Atom& a) {
    switch (a.type) {
      case C4("mvhd"): Mvhd(); break;
      case C4("trak"): Trak(a); break;
      case C4("meta"): Meta(a.payload); break;
      case C4("udta"): Udta(a.payload); break;
      case C4("clip"): Walk(a.type, a.payload, [&](const Atom&) {}); break;
      default: break;
    }
  });
}

void Parser::Mvhd() {
  U32();
  U32();
  U32();
  // This time scale and duration are provisional: the video track's "mdhd" replaces them with the
  // media's own.
  m_.timeScale = U32();
  m_.duration = U32();
  U32();
  U16();
  Skip(10);
  MatrixCheck("Warning: movie has a non-identity coordinate transform, it will be ignored.\n");
  for (int i = 0; i < 7; ++i) U32();
  Log(1, "time scale %u duration %u\n", m_.timeScale, m_.duration);
}

// Looks ahead to the media handler to learn the kind of track before walking it, since atoms such
// as "tkhd" are usually stored ahead of "mdia" and would otherwise change the movie's size for a
// sound track too.
void Parser::Trak(const Atom& trak) {
  Atom mdia, hdlr;
  if (!Find(trak.payload, C4("mdia"), mdia) || !Find(mdia.payload, C4("hdlr"), hdlr)) {
    Info("Warning: track with no media handler, ignored\n");
    return;
  }
  int64_t savePos = pos_, saveEnd = end_;
  Enter(hdlr);
  U32();
  uint32_t type = C4r();
  uint32_t sub = C4r();
  pos_ = savePos;
  end_ = saveEnd;
  if (!ok_) return;
  // When the first word is not "mhlr", that word itself is taken as the kind of track. MediaHdlr
  // later refuses a video track that got through this way.
  uint32_t kind = type == C4("mhlr") ? sub : type;
  if (kind == C4("tmcd")) {
    if (sawTimecode_) return;
    sawTimecode_ = true;
    // Switched on before anything has been read; TcError or an index without counters switches it
    // off again. Only the first timecode track gets this far.
    m_.tc.on = true;
    Walk(C4("trak"), trak.payload, [&](const Atom& a) {
      if (a.type == C4("mdia")) Mdia(a.payload, true);
    });
    return;
  }
  if (kind != C4("vide")) {
    Log(1, "Skipping non-video track with type %c%c%c%c\n", char(kind >> 24), char(kind >> 16), char(kind >> 8),
        char(kind));
    return;
  }
  if (haveVideo_) {
    Info("Only the first video track is read; another one is ignored.\n");
    return;
  }
  // Set before the walk, so a second video track is passed over; Run also uses it to tell a movie
  // without video.
  haveVideo_ = true;
  Walk(C4("trak"), trak.payload, [&](const Atom& a) {
    switch (a.type) {
      case C4("tkhd"): Tkhd(); break;
      case C4("tapt"): Tapt(a.payload); break;
      case C4("edts"):
        Walk(a.type, a.payload, [&](const Atom& e) {
          if (e.type == C4("elst")) Elst();
        });
        break;
      case C4("mdia"): Mdia(a.payload, false); break;
      case C4("clip"): Walk(a.type, a.payload, [&](const Atom&) {}); break;
      case C4("meta"): Meta(a.payload); break;
      case C4("udta"): Udta(a.payload); break;
      default: break;
    }
  });
  // Runs after the whole track, when "tkhd", "tapt" and "pasp" have had their say. With a track
  // size of 1920x1080 and an encoded size of 1440x1080 the heights agree, the widths do not, and
  // the aspect becomes 1920 / 1440 = 1.333.
  if (ok_ && m_.displayHeight == m_.height && m_.displayWidth != m_.width && m_.pixelAspect == 1.0 && m_.width > 0) {
    m_.pixelAspect = m_.displayWidth / m_.width;
    Info(Printf("Missing pixel aspect tag, display res %gx%g, encoded image res %dx%d, set pixel aspect to %g.\n",
                m_.displayWidth, m_.displayHeight, m_.width, m_.height, m_.pixelAspect));
  }
}

void Parser::Tkhd() {
  U32();
  U32();
  U32();
  U32();
  Skip(4);
  U32();
  Skip(8);
  U16();
  U16();
  U16();
  Skip(2);
  MatrixCheck("Warning: track has a non-identity coordinate transform, it will be ignored.\n");
  // Declarators are evaluated from left to right, so w is surely read before h; the same two reads
  // as arguments of one call would have no fixed order. Both are 16.16 fixed point: 0x07800000 /
  // 65536 is 1920.
  uint32_t w = U32(), h = U32();
  if (!ok_) return;
  m_.displayWidth = w / 65536.0;
  m_.displayHeight = h / 65536.0;
  m_.width = int32_t(std::lround(m_.displayWidth));
  m_.height = int32_t(std::lround(m_.displayHeight));
  if ((w & 0xFFFF) || (h & 0xFFFF))
    Info(Printf("Warning: Non-integer track width %lg or height %lg.\n", m_.displayWidth, m_.displayHeight));
}

void Parser::Tapt(Range r) {
  Walk(C4("tapt"), r, [&](const Atom& a) {
    if (a.type != C4("clef") && a.type != C4("prof") && a.type != C4("enof")) return;
    U32();
    int32_t w = int32_t(std::lround(U32() / 65536.0)), h = int32_t(std::lround(U32() / 65536.0));
    if (!ok_ || (w == m_.width && h == m_.height)) return;
    // Only "enof", the encoded size, changes the movie's size; a difference in the other two is
    // merely reported. displayWidth and displayHeight stay as "tkhd" set them, which is what lets
    // Trak derive a pixel aspect from the difference.
    if (a.type == C4("enof")) {
      Info(Printf("Using the actual encoded pixel resolution, %dx%d, as the result size, overriding the post-scaled "
                  "dimensions %dx%d.\n",
                  w, h, m_.width, m_.height));
      m_.width = w;
      m_.height = h;
    } else {
      Info(Printf("Aperture doesn't match track, %s %dx%d vs %dx%d\n", FourCCText(a.type).c_str(), w, h, m_.width,
                  m_.height));
    }
  });
}

void Parser::Elst() {
  U32();
  uint32_t n = U32();
  // The count comes from the file, but a false one cannot keep the loop going: the first read past
  // the atom clears ok_. Edits are compared with one plain pass over the movie and reported, not
  // applied.
  for (uint32_t i = 0; i < n && ok_; ++i) {
    uint32_t d = U32();
    int32_t t = S32();
    uint32_t rate = U32();
    if (ok_ && (t != 0 || d != m_.duration || rate != 0x10000))
      Info(Printf("WARNING: Edit list present with duration %d != %d, start time %d != 0, or playback rate %g != "
                  "1.0. Ignored.\n",
                  int(d), int(m_.duration), t, rate / 65536.0));
  }
}

// With tc set, the handler check and the metadata are left out, so a timecode track cannot add to
// or replace the movie's own names and values.
void Parser::Mdia(Range r, bool tc) {
  Walk(C4("mdia"), r, [&](const Atom& a) {
    switch (a.type) {
      case C4("mdhd"): Mdhd(tc); break;
      case C4("hdlr"):
        if (!tc) MediaHdlr();
        break;
      case C4("minf"): Minf(a.payload, tc); break;
      case C4("meta"):
        if (!tc) Meta(a.payload);
        break;
      case C4("udta"):
        if (!tc) Udta(a.payload);
        break;
      default: break;
    }
  });
}

void Parser::Mdhd(bool tc) {
  U32();
  U32();
  U32();
  uint32_t scale = U32(), dur = U32();
  U16();
  U16();
  if (!ok_) return;
  // Timecode timing is kept apart and a mismatch is only reported. The time scale stored here is
  // replaced when TimecodeDescription reads the one in the sample description.
  if (tc) {
    m_.tc.timeScale = scale;
    m_.tc.duration = dur;
    if (scale != m_.timeScale || dur != m_.duration)
      Info(Printf("WARNING: Timecode timing doesn't match media timing, duration %u != %u or time scale %u != %u or "
                  "%lg sec != %lg sec. \n",
                  dur, m_.duration, scale, m_.timeScale, scale ? double(dur) / scale : 0.0,
                  m_.timeScale ? double(m_.duration) / m_.timeScale : 0.0));
    return;
  }
  if (scale != m_.timeScale || dur != m_.duration)
    Info(Printf("WARNING: Movie timing doesn't match media timing, duration %u != %u or time scale %u != %u. Media "
                "(2nd #s) win!\n",
                m_.duration, dur, m_.timeScale, scale));
  // The sample durations count in media units, and Stbl hands this time scale to BuildIndex for
  // the frame rate. It therefore has to be in place before "minf" is walked.
  m_.timeScale = scale;
  m_.duration = dur;
}

void Parser::MediaHdlr() {
  U32();
  uint32_t t = C4r(), s = C4r();
  if (ok_ && (t != C4("mhlr") || s != C4("vide"))) Error("Processing a non-video track?");
}

void Parser::Minf(Range r, bool tc) {
  Walk(C4("minf"), r, [&](const Atom& a) {
    switch (a.type) {
      case C4("vmhd"): break;
      case C4("hdlr"): DataHdlr(tc); break;
      case C4("dinf"):
        Walk(a.type, a.payload, [&](const Atom& d) {
          if (d.type == C4("dref")) Dref();
        });
        break;
      case C4("stbl"): Stbl(a.payload, tc); break;
      default: break;
    }
  });
}

void Parser::DataHdlr(bool tc) {
  U32();
  uint32_t t = C4r(), s = C4r();
  if (!ok_) return;
  if (t != C4("dhlr") || (s != C4("alis") && s != C4("url "))) {
    if (tc)
      TcError("trak/mdia/minf/hdlr is not dhlr/alis");
    else
      Error("trak/mdia/minf/hdlr is not dhlr/alis");
  }
}

// Accepts only references with version 0 and flags 1, which marks the media as being in this same
// file, and with nothing after that word. Sample offsets are later applied to this file, so media
// stored elsewhere has to be refused.
void Parser::Dref() {
  U32();
  uint32_t n = U32();
  int64_t p = pos_;
  for (uint32_t i = 0; i < n && ok_; ++i) {
    Atom a;
    if (!Header(p, end_, a)) {
      Error("No data for dref entry");
      return;
    }
    int64_t savePos = pos_, saveEnd = end_;
    Enter(a);
    uint32_t vf = U32();
    int64_t extra = Left();
    pos_ = savePos;
    end_ = saveEnd;
    if (!ok_) return;
    if ((a.type != C4("alis") && a.type != C4("url ")) || vf != 1 || extra != 0) {
      Error(Printf("Bad trak/mdia/minf/dinf/dref element %s v_f %d xtra %d", FourCCText(a.type).c_str(), int(vf),
                   int(extra)));
      return;
    }
    if (a.size > end_ - p) break;
    p += a.size;
  }
}

// The fields are read strictly in order and unused ones are read only to move on. The fixed part
// is 78 bytes long; the extension atoms start right after it, so adding or dropping a read here
// would shift all of them.
bool Parser::VideoDescription(const Atom& a) {
  static const std::pair<uint32_t, const char*> kNames[] = {
      {C4("ap4h"), "Apple ProRes 4444"},   {C4("ap4x"), "Apple ProRes 4444 XQ"}, {C4("apch"), "Apple ProRes 422 HQ"},
      {C4("apcn"), "Apple ProRes 422"},    {C4("apco"), "Apple ProRes 422 PROXY"},
      {C4("apcs"), "Apple ProRes 422 LT"}};
  Skip(6);
  U16();
  const char* name = nullptr;
  for (auto& k : kNames)
    if (k.first == a.type) name = k.second;
  if (!ok_) return false;
  if (!name) {
    Error("Not a ProRes-codec movie, " + FourCCText(a.type) + ".");
    return false;
  }
  m_.codec = a.type;
  m_.codecName = name;
  MovieMetaSet(m_.meta, "compression", name);
  U16();
  U16();
  C4r();
  U32();
  U32();
  uint16_t w = U16(), h = U16();
  U32();
  U32();
  uint32_t dataSize = U32();
  uint16_t frames = U16();
  Skip(32);
  m_.depth = U16();
  int16_t ctab = S16();
  if (!ok_) return false;
  // The size in the description is only logged; the movie's width and height come from "tkhd" and
  // "tapt".
  Log(1, "%ux%u depth %u\n", w, h, m_.depth);
  // Error returns nothing, so the comma expression reports the problem and yields false in one
  // statement. -1 is the 16-bit 65535 named in the message and means no colour table.
  if (ctab != -1) return Error(Printf("Color table ID = %d, != 65535", ctab)), false;
  if (dataSize != 0) return Error(Printf("Data size %d != 0, unacceptable", int(dataSize))), false;
  if (frames != 1) return Error(Printf("Frames per sample %d != 1", frames)), false;
  Walk(a.type, Range{pos_, end_}, [&](const Atom& e) {
    switch (e.type) {
      case C4("pasp"): {
        uint32_t hs = U32(), vs = U32();
        // A zero vertical spacing would divide by zero; such an atom leaves the aspect at 1.0.
        if (ok_ && vs != 0) m_.pixelAspect = double(hs) / vs;
        break;
      }
      case C4("fiel"): {
        uint8_t n = U8();
        U8();
        if (ok_ && n != 1) Error("Incoming movie is interlaced, no decode available!");
        break;
      }
      case C4("colr"): {
        C4r();
        uint16_t p = U16(), t = U16(), mx = U16();
        if (!ok_) break;
        static const struct {
          uint16_t p, t, m;
          const char* name;
        } kColr[] = {{1, 1, 1, "R.709"},    {9, 1, 9, "R.2020"},  {9, 16, 9, "ST2084PQ"},
                     {9, 18, 9, "HLG10"},   {6, 1, 6, "SD_NTSC"}, {5, 1, 6, "SD_PAL"}};
        for (auto& c : kColr)
          if (c.p == p && c.t == t && c.m == mx) MovieMetaSet(m_.meta, "colorimetry", c.name);
        break;
      }
      case C4("clap"): break;
      default: Log(1, "Unhandled atom %s\n", FourCCText(e.type).c_str()); break;
    }
  });
  return ok_;
}

// Returning false without clearing ok_ tells Stbl to skip the index and carry on without timecode.
bool Parser::TimecodeDescription(const Atom& a) {
  if (a.type != C4("tmcd")) {
    TcError("Not a timecode sample, " + FourCCText(a.type) + "?");
    return false;
  }
  Skip(6);
  U16();
  Skip(4);
  m_.tc.flags = U32();
  m_.tc.timeScale = U32();
  m_.tc.frameDuration = U32();
  m_.tc.fps = U8();
  U8();
  if (!ok_) return false;
  // The nominal rate is the divisor that splits a counter into seconds and frames, so 0 cannot be
  // used.
  if (m_.tc.fps == 0) {
    TcError("Timecode with 0 frames per second");
    return false;
  }
  return true;
}

// Builds a frame index from an "stbl"; false with why set for a table that does
// not hold together.
bool Parser::BuildIndex(Range stbl, std::vector<MovieSample>& samples, std::vector<MovieChunk>& chunks,
                        uint32_t timeScale, std::string& why) {
  Atom a;
  // stts
  if (!Find(stbl, C4("stts"), a)) return why = "No Time-to-sample data (likely not ProRes)", false;
  Atom stsc, stsz, stco;
  if (!Find(stbl, C4("stsc"), stsc)) return why = "No Sample-to-chunk data", false;
  if (!Find(stbl, C4("stsz"), stsz)) return why = "No Sample Size data", false;
  bool wide = Find(stbl, C4("co64"), stco);
  if (!wide && !Find(stbl, C4("stco"), stco)) return why = "No chunk offset data", false;

  Enter(a);
  U32();
  uint32_t n = U32();
  if (!ok_) return false;
  // The multiplication is done in 64 bits: 0x20000000 entries of 8 bytes would come to 0 in 32
  // bits and pass. The oversized Skip fails on purpose, leaving why empty and ok_ false, which is
  // how callers tell truncated data from a table that contradicts itself.
  if (uint64_t(n) * 8 > uint64_t(Left())) return Skip(Left() + 1), false;
  uint64_t total = 0, sumDur = 0;
  std::vector<std::pair<uint32_t, uint32_t>> stts(n);
  for (uint32_t i = 0; i < n; ++i) {
    stts[i].first = U32();
    stts[i].second = U32();
    total += stts[i].first;
  }
  // The size table is looked at before the index is made: it bounds the count.
  {
    Enter(stsz);
    U32();
    uint32_t common = U32(), count = U32();
    if (!ok_) return false;
    if (count != total)
      return why = Printf("%d sample size table entries, != %d samples", int(count), int(total)), false;
    if (common == 0 && uint64_t(count) * 4 > uint64_t(Left())) return Skip(Left() + 1), false;
    // With one common size there is no table to bound the count, so the file length does it. total
    // equals a 32-bit count by now, so the product fits in 64 bits. Without this test a tiny file
    // could ask for billions of samples.
    if (common != 0 && total * common > uint64_t(len_)) return why = "More samples than the file can hold", false;
  }
  samples.assign(size_t(total), MovieSample{});
  size_t k = 0;
  int64_t t = 0;
  for (auto& e : stts)
    for (uint32_t j = 0; j < e.first; ++j, ++k) {
      samples[k].start = int32_t(t);
      samples[k].duration = int32_t(e.second);
      t += e.second;
      sumDur += e.second;
    }
  // The same function indexes the timecode track; comparing addresses makes sure only the video
  // table sets length and rate. For 48 samples of 1001 units at 24000 per second, sumDur is 48048,
  // giving 2.002 seconds and 23.976 frames per second.
  if (&samples == &m_.samples) {
    m_.seconds = timeScale ? double(sumDur) / timeScale : 0;
    m_.frameRate = sumDur ? double(total) * timeScale / double(sumDur) : 0;
  }

  // stsc
  Enter(stsc);
  U32();
  uint32_t ne = U32();
  if (!ok_) return false;
  if (uint64_t(ne) * 12 > uint64_t(Left())) return Skip(Left() + 1), false;
  if (ne == 0) return why = "No sample to chunk table entries", false;
  struct E {
    uint32_t first, per, id;
  };
  std::vector<E> es(ne);
  for (uint32_t i = 0; i < ne; ++i) {
    es[i].first = U32();
    es[i].per = U32();
    es[i].id = U32();
    // Chunk numbers count from 1 in the file and are stored from 0, so 0 would become index -1. An
    // entry with 0 samples per chunk would step through chunks without placing a sample.
    if (es[i].first == 0) return why = "Chunk number 0 in the sample to chunk table", false;
    if (es[i].per == 0) return why = "0 samples per chunk in the sample to chunk table", false;
    if (i > 0 && es[i].id != es[i - 1].id) return why = "Multiple different sample descriptor IDs", false;
  }
  // Must come before samples.back() below, which needs at least one sample.
  if (total == 0) return why = "The movie has no frames", false;
  size_t s = 0;
  for (uint32_t i = 0; i < ne && s < total; ++i) {
    // An entry holds until the next entry's first chunk, and the last one until the samples run
    // out. With entries (first 1, 4 per chunk) and (first 3, 2 per chunk) and 10 samples, chunks 1
    // and 2 take 4 each, chunk 3 takes 2, and nChunks becomes 3.
    uint64_t stop = i + 1 < ne ? es[i + 1].first : UINT64_MAX;
    for (uint64_t c = es[i].first; c < stop && s < total; ++c) {
      if (c > 0x7FFFFFFF) return why = "Chunk numbers out of range", false;
      for (uint32_t j = 0; j < es[i].per && s < total; ++j, ++s) {
        samples[s].chunk = int32_t(c - 1);
        samples[s].indexInChunk = int32_t(j);
      }
    }
  }
  if (s < total) return why = "Samples without a chunk in the sample to chunk table", false;
  int64_t nChunks = int64_t(samples.back().chunk) + 1;

  // stsz
  Enter(stsz);
  U32();
  uint32_t common = U32(), count = U32();
  if (!ok_) return false;
  if (common == 0 && uint64_t(count) * 4 > uint64_t(Left())) return Skip(Left() + 1), false;
  if (count != total) return why = Printf("%d sample size table entries, != %d samples", int(count), int(total)), false;
  // U32 is called only when there is no common size; with one, the atom carries no table to read
  // from.
  for (auto& smp : samples) smp.size = int32_t(common ? common : U32());

  // chunk offsets, sized against their atom before the table is made
  Enter(stco);
  U32();
  uint32_t nOff = U32();
  if (!ok_) return false;
  // Compared before the table is allocated: a first chunk number near 0x7FFFFFFF would otherwise
  // ask for some two billion entries, while the offsets actually stored must fit in the atom.
  if (int64_t(nOff) != nChunks)
    return why = Printf("Number of chunk offsets %d != #chunks %d", int(nOff), int(nChunks)), false;
  if (uint64_t(nOff) * (wide ? 8 : 4) > uint64_t(Left())) return Skip(Left() + 1), false;
  chunks.assign(size_t(nChunks), MovieChunk{});
  for (auto& smp : samples) {
    MovieChunk& c = chunks[size_t(smp.chunk)];
    // For now the offset is relative to the chunk, the bytes of the samples before it. Sizes 100,
    // 120 and 90 give 0, 100 and 220 and a chunk of 310 bytes; the last loop adds the chunk's own
    // offset, so at 4096 they become 4096, 4196 and 4316.
    smp.offset = c.bytes;
    c.bytes += uint32_t(smp.size);
  }
  // Clearing the top bit keeps a 64-bit offset from turning negative as int64_t.
  for (auto& c : chunks) c.offset = wide ? int64_t(U64() & 0x7FFFFFFFFFFFFFFFull) : int64_t(U32());
  for (auto& smp : samples) smp.offset += chunks[size_t(smp.chunk)].offset;
  if (log_ && level_ >= 2) {
    for (size_t i = 0; i < samples.size(); ++i)
      Log(2, "sample[%d] t0 %d dur %d chunk# %d sampno %d sz %d offs %lld\n", int(i), samples[i].start,
          samples[i].duration, samples[i].chunk, samples[i].indexInChunk, samples[i].size,
          (long long)samples[i].offset);
    for (size_t i = 0; i < chunks.size(); ++i)
      Log(2, "Chunk[%d] start %lld size %lld\n", int(i), (long long)chunks[i].offset, (long long)chunks[i].bytes);
  }
  return ok_;
}

void Parser::Stbl(Range r, bool tc) {
  // Pushed by hand because the tables are fetched with Find, in whatever order the file has them,
  // instead of through Walk. The cursor is left where it ends up; the walk over "minf" restores
  // it.
  stack_.push_back(C4("stbl"));
  Atom stsd;
  std::string why;
  if (!Find(r, C4("stsd"), stsd)) {
    if (tc)
      TcError("No TC Sample Description data");
    else
      Error("No Sample Description data");
    stack_.pop_back();
    return;
  }
  Enter(stsd);
  U32();
  uint32_t n = U32();
  int64_t p = pos_, e = end_;
  bool good = true;
  for (uint32_t i = 0; i < n && ok_ && good; ++i) {
    Atom d;
    if (!Header(p, e, d)) {
      // The count promises more descriptions than there are, so the read is made to fail and the
      // movie is refused.
      Skip(Left() + 1);
      break;
    }
    LogAtom(d);
    Enter(d);
    good = tc ? TimecodeDescription(d) : VideoDescription(d);
    if (d.size > e - p) break;
    p += d.size;
  }
  // The index comes after the descriptions because the timecode's time scale is read from its
  // description.
  if (ok_ && good) {
    if (tc) {
      if (!BuildIndex(r, m_.tc.samples, m_.tc.chunks, m_.tc.timeScale, why) && ok_) {
        TcError(why == "Multiple different sample descriptor IDs" ? "Multiple different TC sample descriptor IDs" : why);
      } else if (ok_) {
        std::vector<MovieSample> kept;
        int64_t counters = 0;
        // Empty samples hold no counter and are dropped. A counter takes 4 bytes, so the common
        // single sample of 4 bytes gives a count of 1; with none at all the timecode is switched
        // off.
        for (auto& s : m_.tc.samples)
          if (s.size > 0) {
            kept.push_back(s);
            counters += uint32_t(s.size) / 4;
          }
        m_.tc.samples.swap(kept);
        m_.tc.counters = int32_t(std::min<int64_t>(counters, 0x7FFFFFFF));
        if (counters != 1) Log(1, "TcTRAK..STBL unusual #tc samples %d vs %d\n", int(counters), 1);
        if (counters == 0) m_.tc.on = false;
      }
    } else if (!BuildIndex(r, m_.samples, m_.chunks, m_.timeScale, why) && ok_) {
      Error(why);
    }
  }
  stack_.pop_back();
}

void Parser::Meta(Range r) {
  // The ISO form (inside "udta", as other muxers write it) starts with a version
  // and flags word before its children.
  if (r.end - r.begin >= 12 && std::memcmp(b_ + r.begin + 4, "hdlr", 4) != 0 &&
      std::memcmp(b_ + r.begin + 8, "hdlr", 4) == 0)
    r.begin += 4;
  Atom hdlr;
  if (Find(r, C4("hdlr"), hdlr)) {
    int64_t savePos = pos_, saveEnd = end_;
    Enter(hdlr);
    uint32_t vf = U32(), pre = U32(), h = C4r();
    pos_ = savePos;
    end_ = saveEnd;
    // Only the "mdta" handler pairs a "keys" list with numbered items, as the walk below expects;
    // other metadata is passed over without a message.
    if (!ok_ || vf != 0 || pre != 0 || h != C4("mdta")) return;
  } else {
    return;
  }
  Walk(C4("meta"), r, [&](const Atom& a) {
    if (a.type == C4("keys")) {
      U32();
      uint32_t n = U32();
      keys_.assign(1, "(unused)");
      for (uint32_t i = 0; i < n && ok_ && Left() >= 8; ++i) {
        uint32_t ks = U32();
        C4r();
        // The stored size includes 8 bytes of size and namespace, so a name of 10 bytes has ks =
        // 18. The test comes before the cursor is moved directly, without Skip.
        if (ks < 8 || ks - 8 > uint64_t(Left())) break;  // a key that cannot be ends the list
        keys_.push_back(BytesToZero(b_ + pos_, ks - 8));
        pos_ += ks - 8;
      }
    } else if (a.type == C4("ilst")) {
      Walk(a.type, a.payload, [&](const Atom& item) {
        int32_t idx = int32_t(item.type);
        // The item's type is the number of its key, so "keys" must come before "ilst". A number
        // outside the list still keeps its value, under "(bad key)".
        std::string name = idx < 0 || idx >= int32_t(keys_.size()) ? "(bad key)" : keys_[size_t(idx)];
        Walk(item.type, item.payload, [&](const Atom& d) {
          if (d.type != C4("data")) return;
          uint32_t type = U32();
          U32();
          if (!ok_) return;
          const uint8_t* v = b_ + pos_;
          int64_t n = Left();
          // Reads from the value without a bounds check, so the cases below test n first. A value
          // too short for its type leaves text empty and is stored that way.
          auto be = [&](int64_t off, int bytes) {
            uint64_t x = 0;
            for (int i = 0; i < bytes; ++i) x = (x << 8) | v[off + i];
            return x;
          };
          auto f32 = [&](int64_t off) {
            uint32_t x = uint32_t(be(off, 4));
            float f;
            std::memcpy(&f, &x, 4);
            return double(f);
          };
          std::string text;
          switch (type) {
            case 1: text = BytesToZero(v, n); break;
            case 2: text = Utf16BeToUtf8(v, n); break;
            case 21:
            case 22:
              if (n >= 1 && n <= 4) {
                uint64_t x = be(0, int(n));
                if (type == 21) {
                  // Moves the value's top bit to bit 63 and shifts back arithmetically to extend
                  // the sign. The two bytes FF FE give 0xFFFE, shifted by 48 each way, and come
                  // out as -2.
                  int64_t sx = int64_t(x << (64 - 8 * n)) >> (64 - 8 * n);
                  text = Printf("%lld", (long long)sx);
                } else {
                  text = Printf("%llu", (unsigned long long)x);
                }
              }
              break;
            case 23:
              if (n >= 4) text = Printf("%.7f", f32(0));
              break;
            case 24:
              if (n >= 8) {
                uint64_t x = be(0, 8);
                double d2;
                std::memcpy(&d2, &x, 8);
                text = Printf("%.12lf", d2);
              }
              break;
            case 65: if (n >= 1) text = Printf("%d", int(int8_t(v[0]))); break;
            case 66: if (n >= 2) text = Printf("%d", int(int16_t(be(0, 2)))); break;
            case 67: if (n >= 4) text = Printf("%d", int(int32_t(be(0, 4)))); break;
            case 70: if (n >= 8) text = Printf("x=%.7f, y=%.7f", f32(0), f32(4)); break;
            case 71: if (n >= 8) text = Printf("w=%.7f, h=%.7f", f32(0), f32(4)); break;
            case 72:
              if (n >= 16) text = Printf("x=%.7f, y=%.7f, w=%.7f, h=%.7f", f32(0), f32(4), f32(8), f32(12));
              break;
            case 74: if (n >= 8) text = Printf("%lld", (long long)int64_t(be(0, 8))); break;
            case 75: if (n >= 1) text = Printf("%u", unsigned(v[0])); break;
            case 76: if (n >= 2) text = Printf("%u", unsigned(be(0, 2))); break;
            case 77: if (n >= 4) text = Printf("%u", unsigned(be(0, 4))); break;
            case 78: if (n >= 8) text = Printf("%llu", (unsigned long long)be(0, 8)); break;
            default: text = Printf("(unsupported type %d)", int(type)); break;
          }
          // An item with several "data" atoms keeps the last one, since setting a name again
          // replaces its value.
          MovieMetaSet(m_.meta, name, text);
        });
      });
    }
  });
}

void Parser::Udta(Range r) {
  Walk(C4("udta"), r, [&](const Atom& a) {
    if (a.type == C4("meta")) Meta(a.payload);
    if ((a.type >> 24) != 0xA9) return;
    std::string name;
    for (auto& u : kUdtaNames)
      if (((a.type & 0xFFFFFF) == ((uint32_t(uint8_t(u.item[0])) << 16) | (uint32_t(uint8_t(u.item[1])) << 8) |
                                   uint8_t(u.item[2]))))
        name = u.name;
    if (name.empty()) {
      name = "\xC2\xA9" + FourCCText(a.type).substr(1);
    }
    bool have = false;
    uint16_t keptLang = 0;
    std::string kept;
    while (ok_ && Left() >= 4) {
      uint16_t size = U16(), lang = U16();
      // A text claiming more than the atom holds is cut to what is left instead of refusing the
      // movie.
      if (size > Left()) size = uint16_t(Left());
      const uint8_t* p = b_ + pos_;
      std::string text;
      // Codes up to 1023 are Macintosh language numbers and their text is read as code page 1252.
      // Larger codes are packed three-letter languages, with UTF-16 recognised by its byte order
      // mark and other text taken as it is.
      if (lang <= 1023)
        text = Cp1252ToUtf8(p, size);
      else if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF)
        text = Utf16BeToUtf8(p, size);
      else
        text = BytesToZero(p, size);
      pos_ += size;
      // One text is kept per atom: packed "eng" (0x15C7) beats the rest, then language 0, then
      // whichever came first. Languages 1, 0, 0x15C7 in that order end with the third; 0x15C7
      // followed by 0 keeps the first.
      if (!have || (keptLang != 0x15C7 && lang == 0x15C7) || (keptLang != 0 && keptLang != 0x15C7 && lang == 0)) {
        kept = text;
        keptLang = lang;
        have = true;
      }
    }
    if (have) MovieMetaSet(m_.meta, name, kept);
  });
}

}  // namespace

std::string FourCCText(uint32_t c) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(c >> (24 - 8 * i));
  return s;
}

void MovieMetaSet(MovieMeta& m, const std::string& name, const std::string& value) {
  for (auto& e : m)
    if (e.first == name) {
      e.second = value;
      return;
    }
  m.emplace_back(name, value);
}

const std::string* MovieMetaFind(const MovieMeta& m, const std::string& name) {
  // The pointer goes into the list itself, so adding an entry may invalidate it.
  for (auto& e : m)
    if (e.first == name) return &e.second;
  return nullptr;
}

bool ParseQtMovie(const uint8_t* base, int64_t length, QtMovie& out, FILE* log, int logLevel) {
  // Run resets out first, so nothing from an earlier movie remains. After a refusal out still
  // holds what was read up to that point, along with the error.
  Parser p(base, length, out, log, logLevel);
  return p.Run();
}

std::string FormatTimecode(int32_t counter, const QtTimecode& tc) {
  const int64_t r = tc.fps;
  if (r == 0) return std::string();
  bool neg = counter < 0;
  // Widened before negating, because the smallest int32_t has no positive counterpart.
  int64_t n = neg ? -int64_t(counter) : counter;
  const bool drop = (tc.flags & TC_DROP) && r > 2;
  const int64_t block = r * 600 - 18;
  if (neg && (tc.flags & TC_WRAP24) && !(tc.flags & TC_NEGATIVE)) {
    // Counted back from midnight: frame -1 is the last frame of the day.
    const int64_t day = drop ? 144 * block : r * 86400;
    // At 24 frames per second a day has 2073600 frames, so counter -1 becomes 2073599, shown as
    // 23:59:59:23. The outer remainder turns an exact multiple of a day into 0 rather than a full
    // day.
    n = (day - n % day) % day;
    neg = false;
  }
  if (drop) {
    int64_t minute = r * 60;
    int64_t q = n / block, m = n % block;
    int64_t add = 18 * q;
    // Adds back the skipped labels so that plain division works afterwards. At 30 frames per
    // second, counter 1800 has q = 0 and m = 1800, gains 2 and reads 0:01:00;02; counter 17982 is
    // one full ten-minute block, gains 18 and reads 0:10:00;00.
    if (m >= minute) add += 2 * ((m - minute) / (minute - 2)) + 2;
    n += add;
  }
  int64_t frames = n % r, total = n / r;
  int64_t sec = total % 60, min = (total / 60) % 60, hours = total / 3600;
  if (tc.flags & TC_WRAP24) hours %= 24;
  char buf[64];
  snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld%s%02lld", neg ? "-" : "", (long long)hours, (long long)min,
           (long long)sec, drop ? ";" : ":", (long long)frames);
  return buf;
}

bool TimecodeCounterOf(const QtTimecode& tc, const uint8_t* base, int64_t length, int32_t g, int32_t& counter) {
  if (!tc.on || tc.samples.empty() || g < 0) return false;
  const MovieSample* s = nullptr;
  int64_t idx = g, h = 0;
  for (auto& x : tc.samples)
    if (g < x.size / 4) {
      s = &x;
      break;
    }
  if (!s) {
    s = &tc.samples.back();
    int64_t count = s->size / 4;
    idx = count - 1;
    // Frames past the last stored counter continue from it one by one. With a single counter and g
    // = 10, count is 1, idx is 0 and h is 10, so the result is the stored value plus 10.
    h = int64_t(g) - count + 1;
  }
  int64_t at = s->offset + 4 * idx;
  // A last sample shorter than 4 bytes gives idx = -1 and is turned down here, before any byte is
  // read.
  if (at < 0 || at + 4 > length || idx < 0) return false;
  const uint8_t* p = base + at;
  // The sum is made unsigned, where wrapping is defined, and then converted, so stored negative
  // counters come out negative.
  counter = int32_t(((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]) + uint32_t(h));
  return true;
}
