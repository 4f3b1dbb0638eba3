/*
 * Keeps numbers and texts in tables hashed by section and key, fills them from a line-based text
 * file or a binary record file, and writes them back. The readers append, so of several entries
 * with the same pair the one added first answers lookups. Reads and writes start by clearing the
 * thread's error text and then keep the first problem, even when they succeed with skipped lines.
 * Both writers go through a temporary file renamed over the target. The tables take no lock, so
 * callers must keep changes apart from other uses.
 */
#include "foundation/config.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/folders.h"

// Constant-initialised, so static initialisers in other files can use both tables whatever order
// they run in.
constinit ConfigTable AppConfig;
constinit ConfigTable ShotPresetTable;

namespace {

// Section of the entries that stand before the first section line of a text file.
constexpr uint32_t kDefaultSection = ConfigTag("def");
// Magic as a 32-bit value: its little-endian bytes are "gfcs", big-endian "scfg".
constexpr uint32_t kMagic = ConfigTag("scfg");
// Section 4, key 4, value 8 and text length 4 bytes; the text itself follows.
constexpr int kRecordHeader = 20;
// Texts come from lines of at most CONFIG_LINE_MAX characters; a longer one
// (with its NUL) marks a damaged binary file.
constexpr int32_t kMaxTextBytes = CONFIG_LINE_MAX + 1;

thread_local std::string g_error;

void ClearError() { g_error.clear(); }

// Records the first problem of the current operation.
void SetError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A later message is dropped while one is held, so code whose error must win has to clear g_error
// first.
void SetError(const char* fmt, ...) {
  if (!g_error.empty()) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_error = buf;
}

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

const char* SkipSpace(const char* p) {
  while (IsSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Characters after an opening quote up to the closing one or the end; returns
// the length, 0 when there are none.
size_t Quoted(const char* p, char quote, const char** start) {
  *start = p;
  // WriteConfigText relies on a missing closing quote being accepted here.
  const char* e = std::strchr(p, quote);
  return e ? static_cast<size_t>(e - p) : std::strlen(p);
}

// Packs like ConfigTag: "abcde" shifts the 'a' out and gives the code of "bcde", so names that
// agree in their last four characters are the same key.
uint32_t TagOf(const char* p, size_t n) {
  uint32_t tag = 0;
  for (size_t i = 0; i < n; ++i) tag = (tag << 8) | static_cast<unsigned char>(p[i]);
  return tag;
}

// Different pairs can share a bucket, so both codes are compared. The scan runs from the front,
// which makes the oldest entry win.
const ConfigEntry* Find(const ConfigTable& table, uint32_t section, uint32_t key) {
  const Tab<ConfigEntry>& b = table.buckets[ConfigTable::BucketOf(section, key)];
  for (int32_t i = 0; i < b.Count(); ++i) {
    const ConfigEntry& e = b[i];
    if (e.key == key && e.section == section) return &e;
  }
  return nullptr;
}

char* CopyText(const char* text, size_t n) {
  char* t = static_cast<char*>(std::malloc(n + 1));
  if (!t) throw std::bad_alloc();
  std::memcpy(t, text, n);
  t[n] = 0;
  return t;
}

// Takes over text, which may be null: the table frees it later, or it is freed here when the
// append throws.
void AppendOwned(ConfigTable& table, uint32_t section, uint32_t key, double value, char* text) {
  try {
    table.buckets[ConfigTable::BucketOf(section, key)].Append(ConfigEntry{section, key, value, text});
  } catch (...) {
    std::free(text);
    throw;
  }
}

uint32_t Load32(const unsigned char* p, bool big) {
  return big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
             : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The byte order also decides which 32-bit half comes first.
uint64_t Load64(const unsigned char* p, bool big) {
  uint64_t a = Load32(p, big), b = Load32(p + 4, big);
  return big ? (a << 32) | b : (b << 32) | a;
}

// Low byte first on any host, so 0x01020304 is stored as 04 03 02 01.
void Store32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void Store64(unsigned char* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Writes a file through a temporary beside it, so a failed write leaves any
// existing file untouched. write returns false on a write error.
template <class Fn>
bool WriteReplacing(const char* path, Fn write) {
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    SetError("Cannot create %s: %s", tmp.c_str(), std::strerror(errno));
    return false;
  }
  // Output is buffered, so a full disk may show up only when fclose flushes it; its result counts
  // as much as that of the writes.
  bool ok = write(f) && !std::ferror(f);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    SetError("Cannot write %s: %s", tmp.c_str(), std::strerror(errno));
    std::remove(tmp.c_str());
    return false;
  }
  if (std::rename(tmp.c_str(), path) != 0) {
    SetError("Cannot replace %s: %s", path, std::strerror(errno));
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// Walking each bucket from front to back keeps duplicates in their order, so a reloaded table
// answers lookups with the same entry.
bool WriteBinary(const ConfigTable& table, FILE* f) {
  unsigned char head[kRecordHeader];
  Store32(head, kMagic);
  if (std::fwrite(head, 1, 4, f) != 4) return false;
  for (const Tab<ConfigEntry>& b : table.buckets) {
    for (int32_t i = 0; i < b.Count(); ++i) {
      const ConfigEntry& e = b[i];
      // The length includes the NUL: an empty text is stored as 1, which keeps it apart from the 0
      // of a number entry.
      size_t len = e.text ? std::strlen(e.text) + 1 : 0;
      uint64_t bits;
      std::memcpy(&bits, &e.value, sizeof bits);
      Store32(head, e.section);
      Store32(head + 4, e.key);
      Store64(head + 8, bits);
      Store32(head + 16, static_cast<uint32_t>(len));
      if (std::fwrite(head, 1, kRecordHeader, f) != kRecordHeader) return false;
      if (len && std::fwrite(e.text, 1, len, f) != len) return false;
    }
  }
  return true;
}

// Reads one line into buf (at most CONFIG_LINE_MAX characters kept, the line
// end and a carriage return before it removed). Returns false at the end of
// the file; *too_long tells that characters were dropped.
bool ReadLine(FILE* f, char (&buf)[CONFIG_LINE_MAX + 2], bool* too_long) {
  // With a limit of 511, buf has room for 511 characters, a carriage return and the NUL. A line of
  // 511 characters ending in "\r\n" fills 512 places, loses the carriage return and passes; 512
  // characters before a bare "\n" are too long.
  size_t n = 0;
  bool any = false;
  *too_long = false;
  int c;
  while ((c = getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    // One place beyond the limit, for a carriage return before the line end.
    if (n < CONFIG_LINE_MAX + 1)
      buf[n++] = static_cast<char>(c);
    else
      *too_long = true;
  }
  // When characters were dropped, a carriage return in the last place was not at the line end, so
  // it stays.
  if (n > 0 && buf[n - 1] == '\r' && !*too_long) --n;
  if (n > CONFIG_LINE_MAX) *too_long = true;
  buf[n] = 0;
  return any;
}

}  // namespace

// Goes from the highest byte down. The code 0x646566 has a zero top byte, which is skipped as
// unprintable, and then gives "def".
void ConfigTagName(uint32_t tag, char name[5]) {
  int n = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    // The bytes from this one down; once they are all zero the name is finished. The top byte is a
    // case of its own because shifting a 32-bit value by 32 is undefined.
    uint32_t left = shift == 24 ? tag : tag & ((uint32_t{1} << (shift + 8)) - 1);
    if (left == 0) break;
    unsigned char c = static_cast<unsigned char>(tag >> shift);
    if (c >= 0x20 && c <= 0x7E && c != '\'' && c != '"') name[n++] = static_cast<char>(c);
  }
  name[n] = 0;
}

ConfigTable::~ConfigTable() { Clear(); }

void ConfigTable::Clear() {
  for (Tab<ConfigEntry>& b : buckets) {
    // Entries are plain structs that do not free their text, so this has to come before the bucket
    // is emptied.
    for (int32_t i = 0; i < b.Count(); ++i) std::free(b[i].text);
    b.Clear();
  }
}

// Does not replace: with the pair already present, lookups go on finding the older entry.
void ConfigTable::Add(uint32_t section, uint32_t key, double value, const char* text) {
  AppendOwned(*this, section, key, value, text ? CopyText(text, std::strlen(text)) : nullptr);
}

// The pointer refers to this thread's message and holds until the next read or write changes it.
const char* ConfigErrorText() { return g_error.c_str(); }

// Each line is blank, a comment, a section line or a key with a value. Skipped lines leave a
// message but the result is still 1; after a read error the entries already appended stay in the
// table.
int ReadConfigText(ConfigTable& table, const char* path) {
  ClearError();
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    SetError("Cannot open %s: %s", path, std::strerror(errno));
    return 0;
  }
  uint32_t section = kDefaultSection;
  bool skip_section = false;  // the current section's name was refused
  char line[CONFIG_LINE_MAX + 2];
  bool too_long;
  for (int lineno = 1; ReadLine(f, line, &too_long); ++lineno) {
    if (too_long) {
      SetError("%s line %d: longer than %d characters, skipped", path, lineno, CONFIG_LINE_MAX);
      continue;
    }
    const char* p = SkipSpace(line);
    if (*p == 0 || *p == '#') continue;

    // Without a quoted, non-empty name the line falls through and is read as a key: "config 5"
    // stores 5 under the code of "nfig", the last four letters.
    if (std::strncmp(p, "config", 6) == 0) {
      const char* q = SkipSpace(p + 6);
      const char* name;
      size_t n = *q == '\'' ? Quoted(q + 1, '\'', &name) : 0;
      if (n > 0) {
        skip_section = n > static_cast<size_t>(CONFIG_NAME_MAX);
        if (skip_section)
          SetError("%s line %d: section name longer than %d characters; its entries are skipped", path, lineno,
                   CONFIG_NAME_MAX);
        else
          section = TagOf(name, n);
        continue;
      }
    }

    const char* word = p;
    while (*p && !IsSpace(static_cast<unsigned char>(*p))) ++p;
    size_t wn = static_cast<size_t>(p - word);
    if (wn > static_cast<size_t>(CONFIG_NAME_MAX)) {
      SetError("%s line %d: name longer than %d characters, skipped", path, lineno, CONFIG_NAME_MAX);
      continue;
    }
    p = SkipSpace(p);
    // Entries below a refused section name must not land in the section before it.
    if (skip_section) continue;
    uint32_t key = TagOf(word, wn);

    char* end;
    // Whatever follows the number is ignored, so "12px" gives 12. A value opening with a quote
    // leaves end at p and is handled below.
    double value = std::strtod(p, &end);
    if (end != p) {
      AppendOwned(table, section, key, value, nullptr);
      continue;
    }
    const char* s;
    // An empty text adds no entry. The number of a text entry is 0.
    if (*p == '"') {
      size_t n = Quoted(p + 1, '"', &s);
      if (n > 0) AppendOwned(table, section, key, 0.0, CopyText(s, n));
    } else if (*p == '\'') {
      // A single-quoted name is stored as its code: 'def' becomes the number 6579558. A double
      // holds any 32-bit code exactly.
      size_t n = Quoted(p + 1, '\'', &s);
      if (n > 0) AppendOwned(table, section, key, static_cast<double>(TagOf(s, n)), nullptr);
    }
  }
  // Has to be asked before fclose, which ends the use of f.
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    // Otherwise the message of a skipped line would stay and hide the read error.
    g_error.clear();
    SetError("Cannot read %s", path);
    return 0;
  }
  return 1;
}

// The result turns 1 at one place, the clean end of the file; each break on damage leaves it 0.
int ReadConfigBinary(ConfigTable& table, const char* path) {
  ClearError();
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    SetError("Cannot open %s: %s", path, std::strerror(errno));
    return 0;
  }
  int result = 0;
  unsigned char head[kRecordHeader];
  long offset = 4;
  if (std::fread(head, 1, 4, f) != 4) {
    SetError("%s is not a configuration file: shorter than its header", path);
  } else if (Load32(head, false) != kMagic && Load32(head, true) != kMagic) {
    SetError("%s is not a configuration file: wrong header", path);
  } else {
    // The magic's byte order then applies to all the numbers in the file.
    const bool big = Load32(head, true) == kMagic;
    char text[kMaxTextBytes];
    for (;;) {
      size_t got = std::fread(head, 1, kRecordHeader, f);
      if (std::ferror(f)) {
        SetError("Cannot read %s", path);
        break;
      }
      // Ending exactly between two records is the regular end; a partial header is damage.
      if (got == 0) {
        result = 1;
        break;
      }
      if (got != kRecordHeader) {
        SetError("%s is damaged: it ends inside the entry at byte %ld", path, offset);
        break;
      }
      uint32_t section = Load32(head, big), key = Load32(head + 4, big);
      uint64_t bits = Load64(head + 8, big);
      // As a signed value, a length of 2^31 or more turns negative and is refused below.
      int32_t len = static_cast<int32_t>(Load32(head + 16, big));
      double value;
      std::memcpy(&value, &bits, sizeof value);
      // Checked before the read because text holds just kMaxTextBytes bytes.
      if (len < 0 || len > kMaxTextBytes) {
        SetError("%s is damaged: the entry at byte %ld has a text length of %d", path, offset, len);
        break;
      }
      if (len > 0) {
        if (std::fread(text, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len)) {
          SetError("%s is damaged: it ends inside the entry at byte %ld", path, offset);
          break;
        }
        // Without a NUL at the end, strlen below could run past the bytes read.
        if (text[len - 1] != 0) {
          SetError("%s is damaged: the text of the entry at byte %ld is not terminated", path, offset);
          break;
        }
      }
      AppendOwned(table, section, key, value, len > 0 ? CopyText(text, std::strlen(text)) : nullptr);
      // Counts the stored length, even if an earlier NUL made the copied text shorter.
      offset += kRecordHeader + len;
    }
  }
  std::fclose(f);
  return result;
}

// If reading the text fails, the binary file's entries are appended and its messages replace the
// text reader's. With the text read, the result depends on writing config.bin: a failed write
// gives 0 although AppConfig is filled.
int LoadConfigFile() {
  std::string txt = FolderFile(ProgramFolder, "config.txt");
  std::string bin = FolderFile(ProgramFolder, "config.bin");
  if (!ReadConfigText(AppConfig, txt.c_str())) return ReadConfigBinary(AppConfig, bin.c_str());
  // Keep a prepared binary copy for installations that ship only it.
  std::string skipped = g_error;
  // Set aside because SetError would otherwise drop a write failure in favour of the skipped-line
  // message, which comes back after a successful write.
  g_error.clear();
  bool ok = WriteReplacing(bin.c_str(), [](FILE* f) { return WriteBinary(AppConfig, f); });
  if (ok) g_error = skipped;
  return ok ? 1 : 0;
}

int WriteConfigText(const char* path) {
  ClearError();
  const ConfigTable& table = ShotPresetTable;
  // Entries of one section are spread over the buckets, so the distinct sections are collected
  // first and the table is then scanned once for each, giving one section line apiece.
  Tab<uint32_t> sections;
  for (const Tab<ConfigEntry>& b : table.buckets) {
    for (int32_t i = 0; i < b.Count(); ++i) {
      bool seen = false;
      for (int32_t k = 0; k < sections.Count() && !seen; ++k) seen = sections[k] == b[i].section;
      if (!seen) sections.Append(b[i].section);
    }
  }
  bool ok = WriteReplacing(path, [&](FILE* f) {
    char name[5];
    for (int32_t s = 0; s < sections.Count(); ++s) {
      ConfigTagName(sections[s], name);
      if (std::fprintf(f, "config '%s'\n", name) < 0) return false;
      for (const Tab<ConfigEntry>& b : table.buckets) {
        for (int32_t i = 0; i < b.Count(); ++i) {
          const ConfigEntry& e = b[i];
          if (e.section != sections[s]) continue;
          ConfigTagName(e.key, name);
          int r;
          if (e.text) {
            // Works on a copy, so the table keeps the original text. A quote would end the text
            // early when read back, and a line break would split the line.
            std::string t = e.text;
            for (char& c : t)
              if (c == '"' || static_cast<unsigned char>(c) < 0x20) c = '_';
            // The closing quote may be left out; it is, when the line would
            // otherwise be too long to read back.
            size_t room = CONFIG_LINE_MAX - std::strlen(name) - 2;
            // Name, space and opening quote leave 505 characters beside a four-letter key. A text
            // of 504 keeps its closing quote, one of 505 loses it, and a longer one is cut to 505;
            // each line then has 511 characters.
            const char* close = "\"";
            if (t.size() >= room) {
              close = "";
              if (t.size() > room) {
                SetError("%s: the text of key %s was cut to fit a line", path, name);
                t.resize(room);
              }
            }
            r = std::fprintf(f, "%s \"%s%s\n", name, t.c_str(), close);
          } else {
            // Twelve significant digits keep every 32-bit code and integer exact; longer fractions
            // are rounded, so 1/3 returns as 0.333333333333.
            r = std::fprintf(f, "%s %.12g\n", name, e.value);
          }
          if (r < 0) return false;
        }
      }
    }
    return true;
  });
  return ok ? 1 : 0;
}

int ConfigHas(const ConfigTable& table, uint32_t section, uint32_t key) {
  return Find(table, section, key) ? 1 : 0;
}

// A stored 0 and a missing entry look alike here; ConfigHas tells them apart.
double ConfigGetDouble(const ConfigTable& table, uint32_t section, uint32_t key) {
  const ConfigEntry* e = Find(table, section, key);
  return e ? e->value : 0.0;
}

int32_t ConfigGetInt(const ConfigTable& table, uint32_t section, uint32_t key) {
  const ConfigEntry* e = Find(table, section, key);
  if (!e || std::isnan(e->value)) return 0;
  double v = e->value;
  // Clamped before the cast, which is undefined for values outside the int32 range.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  double r = std::floor(v);
  double frac = v - r;
  // A half goes up only from an odd floor: 2.5 stays 2, 3.5 becomes 4, and -2.5 with floor -3
  // becomes -2.
  if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return static_cast<int32_t>(r);
}

// The text still belongs to the table; the pointer ends with the entry's removal or Clear.
const char* ConfigGetText(const ConfigTable& table, uint32_t section, uint32_t key) {
  const ConfigEntry* e = Find(table, section, key);
  return e ? e->text : nullptr;
}

int ConfigRemove(ConfigTable& table, uint32_t section, uint32_t key) {
  Tab<ConfigEntry>& b = table.buckets[ConfigTable::BucketOf(section, key)];
  int32_t n = b.Count();
  for (int32_t i = 0; i < n; ++i) {
    if (b[i].key != key || b[i].section != section) continue;
    std::free(b[i].text);
    // Closes the gap in order, so the next duplicate becomes the one found. The text pointers move
    // along, and the last slot's stale copy is cut off without being freed.
    for (int32_t k = i + 1; k < n; ++k) b[k - 1] = b[k];
    b.SetCount(n - 1);
    return 1;
  }
  return 0;
}

// The order is that of the buckets, not of the file, and a section holding the key twice is listed
// twice.
int32_t ConfigSectionsWithKey(const ConfigTable& table, uint32_t key, Tab<uint32_t>& list) {
  list.Clear();
  for (const Tab<ConfigEntry>& b : table.buckets)
    for (int32_t i = 0; i < b.Count(); ++i)
      if (b[i].key == key) list.Append(b[i].section);
  return list.Count();
}

void PresetSetDouble(uint32_t section, uint32_t key, double value) {
  // Add appends behind an existing entry, so the old one has to go first or lookups would still
  // return it.
  ConfigRemove(ShotPresetTable, section, key);
  ShotPresetTable.Add(section, key, value);
}

void PresetSetInt(uint32_t section, uint32_t key, int32_t value) {
  PresetSetDouble(section, key, static_cast<double>(value));
}
