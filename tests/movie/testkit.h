// Helpers of the movie tests: shell commands, ffmpeg fixtures made once per run
// into a temporary folder, raw reference frames, a builder of small QuickTime
// files whose atoms each test varies, and (in movietest) small movies of other
// containers with ffmpeg's own decodes of them as raw 24-bit rows.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "movie/qtmovie.h"
#include "support/imgref.h"
#include "support/tempdir.h"

// Standard output of a shell command (standard error dropped).
inline std::string RunText(const std::string& cmd) {
  // Collects raw bytes with their count, so binary output with zero bytes, such as decoded frames,
  // arrives whole. The exit status is not reported: a command that fails early gives whatever it
  // had printed, often "".
  std::string out;
  // The redirection is appended to the text, so in a line of several commands it applies to the
  // last one.
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// True only when the shell could run the command and it exited with status 0. All its output is
// dropped; RunText is the one that keeps it.
inline bool Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers see
// the difference only through a later check.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> d;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return d;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
  fclose(f);
  return d;
}

// Replaces what the file held. Nothing is reported when it cannot be opened or written.
inline void WriteAll(const std::string& path, const std::vector<uint8_t>& d) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(d.data(), 1, d.size(), f);
  fclose(f);
}

// One folder of ffmpeg fixtures for the whole test run.
inline TempDir& FixtureDir() {
  // Made at the first call and kept until the program ends, so paths handed out by FfmpegMovie
  // stay good across tests.
  static TempDir dir;
  return dir;
}

// Makes (once) an ffmpeg movie named name from the extra arguments; its path, or
// "" when ffmpeg failed.
inline std::string FfmpegMovie(const std::string& name, const std::string& args) {
  std::string path = FixtureDir().File(name.c_str());
  struct stat st {};
  // The name alone decides whether the movie exists already. Two callers that use one name with
  // different arguments both get the movie of the first, so each set of arguments needs its own
  // name.
  if (stat(path.c_str(), &st) == 0) return path;
  // -nostdin keeps ffmpeg from consuming the input of the test run. The path stands in plain
  // single quotes, so the name must not contain one.
  if (!Sh("ffmpeg -nostdin -y " + args + " '" + path + "'")) return "";
  return path;
}

// The frames of a movie decoded by ffmpeg as 16-bit RGBA (little-endian).
inline std::vector<uint16_t> FfmpegFrames(const std::string& path, const std::string& filter = "") {
  // The filter text is pasted in as output options, so it must bring its own option name. Frames
  // follow each other without headers: one takes width * height * 4 values, and the caller divides
  // by that to count them.
  std::string out = RunText("ffmpeg -nostdin -v error -i '" + path + "' " + filter +
                            " -sws_flags accurate_rnd+full_chroma_int -f rawvideo -pix_fmt rgba64le -");
  std::vector<uint16_t> v(out.size() / 2);
  // Copies the bytes as they are, so the values are right on a little-endian machine, matching the
  // rgba64le output.
  std::memcpy(v.data(), out.data(), v.size() * 2);
  return v;
}

// The value of key=value in ffprobe's flat output, "" when missing.
inline std::string FlatValue(const std::string& flat, const std::string& key) {
  size_t at = 0;
  for (;;) {
    at = flat.find(key + "=", at);
    if (at == std::string::npos) return "";
    // Accepts the key only at the start of a line; a search for width must not stop at
    // coded_width=64.
    if (at == 0 || flat[at - 1] == '\n') break;
    ++at;
  }
  // Without a newline after the value, e is npos and the length is huge, which substr cuts to the
  // end of the text.
  size_t b = at + key.size() + 1, e = flat.find('\n', b);
  std::string v = flat.substr(b, e - b);
  // Strings come quoted and numbers bare. Only the outer quotes go; escapes inside stay as
  // printed.
  if (v.size() >= 2 && v.front() == '"') v = v.substr(1, v.size() - 2);
  return v;
}

// A QuickTime file laid out by hand: each field a test may change.
struct MovieSpec {
  // Codes of this kind need all four characters, padded with spaces, since the builder reads
  // exactly four bytes of each.
  std::string major = "qt  ";
  std::vector<std::string> brands = {"qt  "};
  bool ftyp = true;
  int frames = 10;
  uint32_t sampleSize = 40;
  // 2400 / 100 gives the 24 frames per second the tests expect. Ten frames last 1000 units.
  uint32_t timeScale = 2400, sampleDuration = 100;
  std::string codec = "apcn";
  int depth = 24;
  // Written to the fiel atom; 2 makes the parser refuse the movie as interlaced.
  int fieldCount = 1;
  std::string drefType = "alis";
  // Flag 1 says that the media data is in this same file. A "url " reference is accepted with it
  // and refused without.
  uint32_t drefFlags = 1;
  // 16.16 fixed point, so 64u << 16 is 64.0. The sample description gets only the whole part,
  // while the track header keeps the fraction.
  uint32_t tkhdWidth = 64u << 16, tkhdHeight = 32u << 16;
  bool tapt = false;
  uint32_t enofWidth = 0, enofHeight = 0;
  uint32_t paspH = 1, paspV = 1;
  bool pasp = true;
  // stsc entries (first chunk, samples per chunk); empty: all in one chunk
  std::vector<std::pair<uint32_t, uint32_t>> stsc;
  bool co64 = false;       // 64-bit chunk offsets
  bool bothOffsets = false;  // "stco" with bad offsets and a good "co64"
  bool reverseTables = false;
  // Set apart from the real number of chunks to make a table that disagrees with stsc. Entries
  // beyond the real chunks are written as offset 0.
  int64_t chunkOffsetCount = -1;  // -1: as many as chunks
  bool commonSize = false;
  // The sample count written beside the common size. It is used only with commonSize and must
  // equal frames for the movie to be accepted.
  uint32_t commonCount = 0;
  // timecode track
  bool timecode = false;
  uint32_t tcFlags = 0;
  // Written twice in the timecode description, as the frame count byte and as a time scale of 100
  // times it, so 0 spoils both.
  uint8_t tcFps = 24;
  int32_t tcCounter = 0;
  std::string tcType = "tmcd";
  // metadata: keys and typed values
  std::vector<std::string> keys;
  struct Item {
    // The number of the key, from 1. The builder does not compare it with the number of keys,
    // which lets a test point past them.
    uint32_t index;
    uint32_t type;
    std::vector<uint8_t> value;
  };
  std::vector<Item> items;
  // user data: (item four bytes, records of (language, bytes))
  struct Udta {
    std::string type;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> records;
  };
  std::vector<Udta> udta;
  bool audioTrack = false;
  bool trackWithoutHandler = false;
  bool wideMdat = false;  // media data begun with room for a 64-bit size
  bool zeroSizeAtomAtEnd = false;  // a last atom of size 0 (to the end of the file)
};

// Writes the file; answers false when it could not be made.
inline bool BuildMovie(const std::string& path, const MovieSpec& m) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  // Packs four characters with the first one highest: "moov" becomes 0x6D6F6F76. The cast to
  // uint8_t comes first because a byte such as 0xA9 may be a negative char, whose sign bits would
  // otherwise spill over the whole code.
  auto C = [](const std::string& s) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
  };
  int64_t mdatPos = 0;
  std::vector<int64_t> chunkStarts;
  std::vector<int> chunkOf(size_t(m.frames));
  {
    // The writer lives in this inner block so that it is gone before the descriptor is closed.
    QtAtomWriter o;
    o.Start(fd, 1 << 20);
    if (m.ftyp) {
      o.BeginAtom(C("ftyp"));
      o.Put32(C(m.major));
      o.Put32(0);
      for (auto& b : m.brands) o.Put32(C(b));
      o.EndAtom();
    }
    // samples: chunk assignment from the stsc entries (or all in chunk 1)
    std::vector<int> perChunk;
    if (m.stsc.empty()) {
      perChunk.push_back(m.frames);
    } else {
      int left = m.frames;
      for (size_t i = 0; i < m.stsc.size() && left > 0; ++i) {
        // An entry holds until the first chunk of the next one, and the last entry until the
        // samples run out. {1, 3}, {3, 2} puts 3 samples in chunks 1 and 2, then 2 in each later
        // chunk.
        uint32_t stop = i + 1 < m.stsc.size() ? m.stsc[i + 1].first : 0xFFFFFFFF;
        if (m.stsc[i].second == 0) {  // a refused table: the samples go in one chunk
          perChunk.push_back(left);
          break;
        }
        for (uint32_t c = m.stsc[i].first; c < stop && left > 0; ++c) {
          // The last chunk takes what is left: 10 samples at 3 per chunk end with a chunk of 1.
          int n = std::min<int>(left, int(m.stsc[i].second));
          perChunk.push_back(n);
          left -= n;
        }
      }
    }
    {
      // The media data goes before the moov atom, so every chunk position is known by the time the
      // offset tables are written.
      o.BeginAtom(C("mdat"), m.wideMdat);
      mdatPos = o.Position();
      int s = 0;
      std::vector<uint8_t> b(m.sampleSize);
      for (size_t c = 0; c < perChunk.size(); ++c) {
        chunkStarts.push_back(o.Position());
        for (int k = 0; k < perChunk[c]; ++k, ++s) {
          // Fills the sample with its own number modulo 256, which lets a test tell from one byte
          // which sample an offset leads to.
          std::memset(b.data(), uint8_t(s), b.size());
          o.PutBytes(b.data(), b.size());
        }
      }
      // The counter forms a chunk of its own, pushed last. The offset table relies on that: the
      // timecode track takes the last start and the video track all the others.
      if (m.timecode) {
        chunkStarts.push_back(o.Position());
        o.Put32(uint32_t(m.tcCounter));
      }
      o.EndAtom();
    }
    auto identity = [&] {
      // The unit matrix. Its entries are 16.16 fixed point except the last column, which is 2.30,
      // so 1.0 is 0x10000 in two places and 0x40000000 at the end.
      const uint32_t mx[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
      for (uint32_t v : mx) o.Put32(v);
    };
    auto table = [&](const std::string& t, bool video) {
      // The timecode track has one sample, the four-byte counter, whatever the number of frames.
      uint32_t frames = video ? uint32_t(m.frames) : 1;
      if (t == "stts") {
        o.BeginAtom(C("stts"));
        o.Put32(0);
        o.Put32(1);
        o.Put32(frames);
        o.Put32(m.sampleDuration);
        o.EndAtom();
      } else if (t == "stsc") {
        o.BeginAtom(C("stsc"));
        o.Put32(0);
        // One run that starts at chunk 1 and puts all samples into it, using sample description 1.
        // This matches the single chunk made above when stsc is empty.
        if (!video || m.stsc.empty()) {
          o.Put32(1);
          o.Put32(1);
          o.Put32(frames);
          o.Put32(1);
        } else {
          o.Put32(uint32_t(m.stsc.size()));
          for (auto& e : m.stsc) {
            o.Put32(e.first);
            o.Put32(e.second);
            o.Put32(1);
          }
        }
        o.EndAtom();
      } else if (t == "stsz") {
        o.BeginAtom(C("stsz"));
        o.Put32(0);
        // A common size other than 0 stands for all samples and no list follows. A size of 0
        // announces one size per sample.
        if (video && m.commonSize) {
          o.Put32(m.sampleSize);
          o.Put32(m.commonCount);
        } else {
          o.Put32(0);
          o.Put32(frames);
          for (uint32_t i = 0; i < frames; ++i) o.Put32(video ? m.sampleSize : 4);
        }
        o.EndAtom();
      } else {
        std::vector<int64_t> offs;
        if (video)
          offs.assign(chunkStarts.begin(), chunkStarts.end() - (m.timecode ? 1 : 0));
        else
          offs.push_back(chunkStarts.back());
        // The override applies to the video track only, so the timecode track keeps a good table
        // in the refusal cases.
        int64_t n = video && m.chunkOffsetCount >= 0 ? m.chunkOffsetCount : int64_t(offs.size());
        // These offsets lie far outside a small file and come before the good co64 table, so the
        // movie can be read only if the 64-bit table wins.
        if (video && m.bothOffsets) {
          o.BeginAtom(C("stco"));
          o.Put32(0);
          o.Put32(uint32_t(n));
          for (int64_t i = 0; i < n; ++i) o.Put32(0xFFFFFF00u);
          o.EndAtom();
        }
        bool wide = video && (m.co64 || m.bothOffsets);
        o.BeginAtom(wide ? C("co64") : C("stco"));
        o.Put32(0);
        o.Put32(uint32_t(n));
        for (int64_t i = 0; i < n; ++i) {
          int64_t v = i < int64_t(offs.size()) ? offs[size_t(i)] : 0;
          if (wide)
            o.Put64(uint64_t(v));
          else
            o.Put32(uint32_t(v));
        }
        o.EndAtom();
      }
    };
    auto hdlr = [&](const char* t, const char* s) {
      o.BeginAtom(C("hdlr"));
      o.Put32(0);
      o.Put32(C(t));
      o.Put32(C(s));
      o.PutZeros(12);
      // The component name, a counted string of length 0.
      o.Put8(0);
      o.EndAtom();
    };
    auto mdhd = [&] {
      o.BeginAtom(C("mdhd"));
      o.Put32(0);
      o.Put32(0);
      o.Put32(0);
      o.Put32(m.timeScale);
      o.Put32(m.sampleDuration * uint32_t(m.frames));
      o.Put16(0);
      o.Put16(0);
      o.EndAtom();
    };
    // The video and timecode tracks share this, so a changed drefType or drefFlags reaches both.
    auto dinf = [&] {
      o.BeginAtom(C("dinf"));
      o.BeginAtom(C("dref"));
      o.Put32(0);
      o.Put32(1);
      o.BeginAtom(C(m.drefType));
      o.Put32(m.drefFlags);
      o.EndAtom();
      o.EndAtom();
      o.EndAtom();
    };
    o.BeginAtom(C("moov"));
    o.BeginAtom(C("mvhd"));
    o.Put32(0);
    o.Put32(0);
    o.Put32(0);
    o.Put32(m.timeScale);
    o.Put32(m.sampleDuration * uint32_t(m.frames));
    o.Put32(0x10000);
    o.Put16(0x100);
    o.PutZeros(10);
    identity();
    for (int i = 0; i < 6; ++i) o.Put32(0);
    o.Put32(3);
    o.EndAtom();
    // This track and the audio one come before the video track, so the parser has to get past them
    // to find the picture. Neither has sample tables.
    if (m.trackWithoutHandler) {
      o.BeginAtom(C("trak"));
      o.BeginAtom(C("mdia"));
      mdhd();
      o.EndAtom();
      o.EndAtom();
    }
    if (m.audioTrack) {
      o.BeginAtom(C("trak"));
      o.BeginAtom(C("mdia"));
      hdlr("mhlr", "soun");
      o.EndAtom();
      o.EndAtom();
    }
    o.BeginAtom(C("trak"));
    o.BeginAtom(C("tkhd"));
    o.Put32(0xF);
    o.Put32(0);
    o.Put32(0);
    o.Put32(1);
    o.PutZeros(4);
    o.Put32(m.sampleDuration * uint32_t(m.frames));
    o.PutZeros(8);
    o.Put16(0);
    o.Put16(0);
    o.Put16(0);
    o.PutZeros(2);
    identity();
    o.Put32(m.tkhdWidth);
    o.Put32(m.tkhdHeight);
    o.EndAtom();
    if (m.tapt) {
      o.BeginAtom(C("tapt"));
      o.BeginAtom(C("enof"));
      o.Put32(0);
      o.Put32(m.enofWidth);
      o.Put32(m.enofHeight);
      o.EndAtom();
      o.EndAtom();
    }
    o.BeginAtom(C("mdia"));
    mdhd();
    hdlr("mhlr", "vide");
    o.BeginAtom(C("minf"));
    hdlr("dhlr", m.drefType == "url " ? "url " : "alis");
    dinf();
    o.BeginAtom(C("stbl"));
    std::vector<std::string> order = {"stsd", "stts", "stsc", "stsz", "stco"};
    // Reversed, the chunk offsets come first and the sample description last, so a parser cannot
    // count on knowing the sample count or codec when it meets a table.
    if (m.reverseTables) order = std::vector<std::string>(order.rbegin(), order.rend());
    for (auto& t : order) {
      if (t != "stsd") {
        table(t, true);
        continue;
      }
      o.BeginAtom(C("stsd"));
      o.Put32(0);
      o.Put32(1);
      o.BeginAtom(C(m.codec));
      o.PutZeros(6);
      o.Put16(1);
      o.Put16(0);
      o.Put16(0);
      o.Put32(C("appl"));
      o.Put32(0);
      o.Put32(0x3FF);
      // Only the whole pixels fit here: 1919.5 in the track header becomes 1919.
      o.Put16(uint16_t(m.tkhdWidth >> 16));
      o.Put16(uint16_t(m.tkhdHeight >> 16));
      // 72.0 dots per inch in 16.16 fixed point, across and then down.
      o.Put32(0x480000);
      o.Put32(0x480000);
      o.Put32(0);
      o.Put16(1);
      o.PutZeros(32);
      o.Put16(uint16_t(m.depth));
      o.Put16(0xFFFF);
      // Extension atoms follow the fixed fields inside the codec atom, so they must be written
      // before it ends.
      o.BeginAtom(C("fiel"));
      o.Put8(uint8_t(m.fieldCount));
      o.Put8(0);
      o.EndAtom();
      if (m.pasp) {
        o.BeginAtom(C("pasp"));
        o.Put32(m.paspH);
        o.Put32(m.paspV);
        o.EndAtom();
      }
      o.EndAtom();
      o.EndAtom();
    }
    o.EndAtom();  // stbl
    o.EndAtom();  // minf
    o.EndAtom();  // mdia
    o.EndAtom();  // trak
    if (m.timecode) {
      o.BeginAtom(C("trak"));
      o.BeginAtom(C("mdia"));
      mdhd();
      hdlr("mhlr", "tmcd");
      o.BeginAtom(C("minf"));
      hdlr("dhlr", "alis");
      dinf();
      o.BeginAtom(C("stbl"));
      o.BeginAtom(C("stsd"));
      o.Put32(0);
      o.Put32(1);
      o.BeginAtom(C(m.tcType));
      o.PutZeros(6);
      o.Put16(1);
      o.PutZeros(4);
      o.Put32(m.tcFlags);
      // With 24 fps this is a time scale of 2400 and, on the next line, a frame duration of 100,
      // the same rate as the video defaults.
      o.Put32(uint32_t(m.tcFps) * 100);
      o.Put32(100);
      o.Put8(m.tcFps);
      o.Put8(0);
      o.EndAtom();
      o.EndAtom();
      for (const char* t : {"stts", "stsc", "stsz", "stco"}) table(t, false);
      o.EndAtom();
      o.EndAtom();
      o.EndAtom();
      o.EndAtom();
    }
    if (!m.keys.empty() || !m.items.empty()) {
      o.BeginAtom(C("meta"));
      // The meta atom starts directly with its first child, as QuickTime has it, without the
      // version and flags that the ISO form puts there.
      o.BeginAtom(C("hdlr"));
      o.Put32(0);
      o.Put32(0);
      o.Put32(C("mdta"));
      o.PutZeros(12);
      o.Put8(0);
      o.EndAtom();
      o.BeginAtom(C("keys"));
      o.Put32(0);
      o.Put32(uint32_t(m.keys.size()));
      for (auto& k : m.keys) {
        // The length counts its own four bytes and the namespace: a key of 13 characters is
        // written as 21.
        o.Put32(uint32_t(k.size() + 8));
        o.Put32(C("mdta"));
        o.PutBytes(k.data(), k.size());
      }
      o.EndAtom();
      o.BeginAtom(C("ilst"));
      for (auto& it : m.items) {
        // Inside ilst the atom's type field holds the key number instead of four characters.
        o.BeginAtom(it.index);
        o.BeginAtom(C("data"));
        o.Put32(it.type);
        o.Put32(0);
        o.PutBytes(it.value.data(), it.value.size());
        o.EndAtom();
        o.EndAtom();
      }
      o.EndAtom();
      o.EndAtom();
    }
    if (!m.udta.empty()) {
      o.BeginAtom(C("udta"));
      for (auto& u : m.udta) {
        o.BeginAtom(C(u.type));
        for (auto& r : u.records) {
          // The size covers the text alone, not the four bytes of size and language. It is 16 bits
          // wide, so a record can hold at most 65535 bytes.
          o.Put16(uint16_t(r.second.size()));
          o.Put16(r.first);
          o.PutBytes(r.second.data(), r.second.size());
        }
        o.EndAtom();
      }
      o.EndAtom();
    }
    o.EndAtom();  // moov
    if (m.zeroSizeAtomAtEnd) {
      // Written by hand, since the size must stay 0, meaning up to the end of the file. Nothing
      // may follow this atom.
      o.Put32(0);
      o.Put32(C("free"));
      o.PutZeros(100);
    }
    o.Finish();
  }
  (void)mdatPos;
  close(fd);
  return true;
}

// Parses a file from disk.
inline bool ParseFile(const std::string& path, QtMovie& m) {
  // The bytes are freed on return. A test that needs them afterwards, as the timecode one does,
  // reads the file itself and calls ParseQtMovie.
  std::vector<uint8_t> d = ReadAll(path);
  return ParseQtMovie(d.data(), int64_t(d.size()), m);
}

// ---------------------------------------------------------------- other containers

namespace movietest {

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool Shell(const std::string& cmd) { return Sh(cmd); }
inline std::string Output(const std::string& cmd) { return RunText(cmd); }

// ffmpeg's decode of every frame, in presentation order, as blue, green, red rows.
inline std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string& file, int w, int h) {
  // The passthrough mode keeps ffmpeg from repeating or dropping frames to even out the rate, so
  // the frames match those stored in the file.
  const std::string all = Output("ffmpeg -v error -i " + Quote(file) +
                                 " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
  // Widened before multiplying so that large sizes do not overflow int. A 64x48 frame is 9216
  // bytes.
  const size_t fb = static_cast<size_t>(w) * h * 3;
  std::vector<std::vector<uint8_t>> frames;
  // A frame size of 0 would never advance, so it yields no frames. An incomplete frame at the end
  // is left out.
  for (size_t at = 0; fb > 0 && at + fb <= all.size(); at += fb)
    frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + fb));
  return frames;
}

// An image's 8-bit rows (blue, green, red), top first.
inline std::vector<uint8_t> BgrOf(ImgBuffer* img) {
  std::vector<uint8_t> v(static_cast<size_t>(img->Wid()) * img->Hei() * 3);
  // Rows are packed with no padding, so row y starts at y * width * 3, the same layout as the
  // frames from ffmpeg.
  for (int y = 0; y < img->Hei(); ++y) img->GetRow8(0, y, img->Wid(), v.data() + static_cast<size_t>(y) * img->Wid() * 3);
  return v;
}

using ::ImgRef;

// Small movies of the kinds the movie server serves, made by ffmpeg.
struct Made {
  const char* name;
  const char* args;  // ffmpeg output options
  int w, h;
};
// The file extension picks the container. The source runs at 24 fps, so the -r option of the last
// entry makes ffmpeg convert the rate to 30000/1001.
inline const Made kMovies[] = {
    {"h264.mp4", "-c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p", 64, 48},
    {"mpeg2.ts", "-c:v mpeg2video -bf 2 -g 6", 64, 48},
    {"dnx.mxf", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 256, 144},
    {"ntsc.mov", "-c:v mpeg4 -bf 1 -g 5 -r 30000/1001", 64, 48},
};

// Makes one of them in the folder; its path.
inline std::string MakeMovie(const std::string& folder, const Made& m) {
  const std::string out = folder + "/" + m.name;
  char src[160];
  // One second at 24 fps, a test pattern of 24 frames before any rate conversion.
  std::snprintf(src, sizeof src, "-f lavfi -i testsrc2=size=%dx%d:rate=24:duration=1", m.w, m.h);
  // The result is not looked at: the path comes back even when ffmpeg fails, so callers notice
  // only when they open the movie.
  Shell(std::string("ffmpeg -v error -y ") + src + " " + m.args + " " + Quote(out));
  return out;
}

}  // namespace movietest
