/*
 * Finds the matte file belonging to each frame of a shot and copies that matte into the frame's
 * alpha plane. A set-up routine, chosen by reader kind, turns either a named alpha file or the
 * shot's image name plus a suffix into a SepAlphaSpec, then scans the folder for the highest matte
 * number. Later lookups rebuild a file name from that spec and the frame's number, and the merge
 * step reads the file. The spec's kind decides how its other fields are read, and it stays 0 until
 * a set-up has fully succeeded, so lookups ignore a half-filled spec.
 */
#include "shots/sepalpha.h"

#include <dirent.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/reader.h"
#include "imageio/stills.h"
#include "imaging/image.h"

namespace {

using std::string;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Joined in order, the four pieces give back the path that Split took apart; drive keeps its colon
// and folder its closing slash.
struct Pieces {
  string drive, folder, stem, ext;
};

// Cuts a path without touching the disk. "D:\shots\plate.0012.png" gives "D:", "\shots\",
// "plate.0012" and ".png".
Pieces Split(const string& p) {
  Pieces r;
  size_t at = 0;
  if (p.size() >= 2 && p[1] == ':') {
    r.drive = p.substr(0, 2);
    at = 2;
  }
  const size_t slash = p.find_last_of("/\\");
  size_t nameAt = at;
  if (slash != string::npos && slash >= at) {
    r.folder = p.substr(at, slash + 1 - at);
    nameAt = slash + 1;
  }
  const string name = p.substr(nameAt);
  const size_t dot = name.rfind('.');
  // An all-digit ending is a frame number, not an extension: "plate.0012" stays whole as the stem,
  // so TrailingDigits can still find its 0012.
  bool digitsOnly = dot != string::npos && dot + 1 < name.size();
  if (dot != string::npos)
    for (size_t i = dot + 1; i < name.size(); ++i)
      if (!IsDigit(name[i])) digitsOnly = false;
  if (dot == string::npos || digitsOnly) {
    r.stem = name;
  } else {
    r.stem = name.substr(0, dot);
    r.ext = name.substr(dot);
  }
  return r;
}

// The colon and the closing separator are added when missing, so pieces edited by a caller still
// form a path. Callers clear ext first when they want just the text in front of a frame number.
string Join(const Pieces& p) {
  string s = p.drive;
  if (!s.empty() && s.back() != ':') s += ':';
  s += p.folder;
  if (!p.folder.empty() && p.folder.back() != '/' && p.folder.back() != '\\') s += '\\';
  return s + p.stem + p.ext;
}

size_t TrailingDigits(const string& s) {
  size_t n = 0;
  while (n < s.size() && IsDigit(s[s.size() - 1 - n])) ++n;
  return n;
}

// Opening for reading also tells whether the file is readable, so a file without read permission
// counts as absent.
bool Exists(const string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Suffix stem and extension of the preference text.
void SplitSuffix(const char* alphaSuffix, string& stem, string& ext) {
  const string s = alphaSuffix ? alphaSuffix : "";
  const size_t dot = s.rfind('.');
  if (dot == string::npos) {
    stem = s;
    ext.clear();
  } else {
    stem = s.substr(0, dot);
    ext = s.substr(dot);
  }
}

// digits is a minimum width: 7 with 4 digits gives "0007", while 1234 with 3 digits gives "1234"
// uncut.
string Padded(int64_t v, int32_t digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", static_cast<int>(digits), static_cast<long long>(v));
  return buf;
}

Str ToStr(const string& s) { return Str::FromCStr(s.c_str()); }

// The limit of nine digits keeps every accepted value (at most 999999999) within an int32_t, which
// ScanPattern relies on when it narrows its result. Empty text and signs are refused, and v is
// then left as it was.
bool ParseNumber(const string& t, int64_t& v) {
  if (t.empty() || t.size() > 9) return false;
  for (char c : t)
    if (!IsDigit(c)) return false;
  v = std::strtoll(t.c_str(), nullptr, 10);
  return true;
}

// Scans for files matching before + "*" + after; the "*" must be in the file part.
bool ScanPattern(SepAlphaSpec& mattes, const string& before, const string& after) {
  const size_t slash = before.find_last_of("/\\");
  if (after.find_first_of("/\\") != string::npos) return false;
  string dir = slash == string::npos ? string(".") : before.substr(0, slash + 1);
  if (dir.size() == 2 && dir[1] == ':') dir += '.';
  const string head = slash == string::npos ? before : before.substr(slash + 1);
  // Wildcard characters in the fixed text would make fnmatch match names of other lengths. With
  // head and after literal, a matching name is at least as long as both together, so the substr
  // arithmetic below cannot underflow.
  if (head.find_first_of("*?[") != string::npos || after.find_first_of("*?[") != string::npos) return false;
  const string pattern = head + "*" + after;
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  int64_t best = 0;
  string bestText;
  while (dirent* e = readdir(d)) {
    const string name = e->d_name;
    if (fnmatch(pattern.c_str(), name.c_str(), 0) != 0) continue;
    // Any match counts as success, even when the text in place of the "*" is not a number; such
    // names just don't compete for the highest number.
    any = true;
    int64_t v = 0;
    if (ParseNumber(name.substr(head.size(), name.size() - head.size() - after.size()), v) && v > best) {
      best = v;
      // The text is kept beside the value because the padding matters when the name is rebuilt:
      // "0120" must not come back as "120".
      bestText = name.substr(head.size(), name.size() - head.size() - after.size());
    }
  }
  closedir(d);
  mattes.highestNumber = static_cast<int32_t>(best);
  mattes.highestNumberText = ToStr(bestText);
  return any;
}

// The alpha name around a number text.
string NameAround(const SepAlphaSpec& mattes, const string& number) {
  const string p = mattes.prefix.Text();
  // For kind 2 the prefix holds a whole template, so the number replaces its digit run. With
  // "/s/A_0001_alpha.png", position 5 and count 4, number "0057" gives "/s/A_0057_alpha.png". The
  // suffix is not appended, since the template already ends in it.
  if (mattes.kind == 2) {
    const size_t at = static_cast<size_t>(mattes.templateDigitPosOrFirst);
    return p.substr(0, at) + number + p.substr(at + static_cast<size_t>(mattes.digitCount));
  }
  return p + number + mattes.suffix.Text();
}

bool Fail(SepAlphaSpec& mattes) {
  mattes.kind = 0;
  return false;
}

}  // namespace

// Walks from the end of the text, so the first run long enough is the right-most one. In
// "A001_0005_12.dng" the 12 is too short, and the result is position 5 with count 4. The count is
// left alone when nothing is found.
int FindDigitRun(const char* text, int32_t* count) {
  const string t = text ? text : "";
  int run = 0;
  for (int i = static_cast<int>(t.size()) - 1; i >= 0; --i) {
    if (IsDigit(t[i])) {
      ++run;
      continue;
    }
    if (run > 3) {
      if (count) *count = run;
      return i + 1;
    }
    run = 0;
  }
  // A run that reaches the start of the text meets no non-digit to end it, so it is tested once
  // more after the loop.
  if (run > 3) {
    if (count) *count = run;
    return 0;
  }
  return -1;
}

// The kind is passed in because mattes.kind is still 0 while a set-up runs. Prefix and suffix must
// be filled first, and for kind 2 the digit position and count too.
bool ScanSepAlphaFiles(SepAlphaSpec& mattes, int32_t kind) {
  if (kind == 2) {
    const string p = mattes.prefix.Text();
    const size_t at = static_cast<size_t>(mattes.templateDigitPosOrFirst);
    const size_t end = at + static_cast<size_t>(mattes.digitCount);
    // Stops a digit run that does not fit the template before substr could throw.
    if (end > p.size()) return false;
    return ScanPattern(mattes, p.substr(0, at), p.substr(end));
  }
  return ScanPattern(mattes, mattes.prefix.Text(), mattes.suffix.Text());
}

bool SetupSepAlphaForList(SepAlphaSpec& mattes, const char* shotImage, const char* alphaName, const char* alphaSuffix) {
  mattes.kind = 0;
  if (alphaName && *alphaName) {
    if (!Exists(alphaName)) return Fail(mattes);
    Pieces a = Split(alphaName);
    const size_t n = TrailingDigits(a.stem);
    // Without a number at the end of the stem there is nothing to swap from frame to frame.
    if (n == 0) return Fail(mattes);
    a.stem.resize(a.stem.size() - n);
    const string ext = a.ext;
    a.ext.clear();
    mattes.prefix = ToStr(Join(a));
    mattes.suffix = ToStr(ext);
  } else {
    // Derives the matte name from the image name, keeping the image's own extension when the
    // suffix has none. "/s/plate.0012.jpg" with "_alpha.png" gives prefix "/s/plate_alpha." and
    // suffix ".png".
    string sstem, sext;
    SplitSuffix(alphaSuffix, sstem, sext);
    Pieces im = Split(shotImage ? shotImage : "");
    const string suffix = sext.empty() ? im.ext : sext;
    const size_t n = TrailingDigits(im.stem);
    if (n == 0) return Fail(mattes);
    string stem = im.stem.substr(0, im.stem.size() - n);
    // The suffix goes in front of a dot that separates the number, so "plate.0012" leads to
    // "plate_alpha.0012"; without the dot, "plate0012" leads to "plate_alpha0012".
    if (!stem.empty() && stem.back() == '.') {
      stem.pop_back();
      stem += sstem + ".";
    } else {
      stem += sstem;
    }
    im.stem = stem;
    im.ext.clear();
    mattes.prefix = ToStr(Join(im));
    mattes.suffix = ToStr(suffix);
  }
  if (!ScanSepAlphaFiles(mattes, 1)) return Fail(mattes);
  mattes.kind = 1;
  return true;
}

bool SetupSepAlphaForDigitRun(SepAlphaSpec& mattes, const char* shotImage, const char* alphaName,
                              const char* alphaSuffix) {
  mattes.kind = 0;
  const string image = shotImage ? shotImage : "";
  int32_t shotCount = 0;
  const int shotPos = FindDigitRun(image.c_str(), &shotCount);
  if (shotPos < 0) return Fail(mattes);
  // Position and count refer to the full path of the shot image, not just its file part.
  // SepAlphaFileForFrame cuts the same span from each frame's path, so those paths need the same
  // length in front of the run.
  mattes.shotDigitPos = shotPos;
  mattes.shotDigitCount = shotCount;
  // Searches the digit run afresh in the template, because inserted words shift it away from the
  // shot's position. The fields are written before the scan since the scan reads them; a failed
  // try leaves them set but kind at 0.
  auto tryTemplate = [&](const string& tmpl, const string& ext) {
    int32_t c = 0;
    const int pos = FindDigitRun(tmpl.c_str(), &c);
    if (pos < 0) return false;
    mattes.prefix = ToStr(tmpl);
    mattes.suffix = ToStr(ext);
    mattes.templateDigitPosOrFirst = pos;
    mattes.digitCount = c;
    return ScanSepAlphaFiles(mattes, 2);
  };
  if (alphaName && *alphaName) {
    if (!Exists(alphaName)) return Fail(mattes);
    if (!tryTemplate(alphaName, Split(alphaName).ext)) return Fail(mattes);
    mattes.kind = 2;
    return true;
  }
  string sstem, sext;
  SplitSuffix(alphaSuffix, sstem, sext);
  if (sext.empty()) sext = ".png";
  // First try puts the suffix at the end of the stem: "/s/A_0001.dng" with "_alpha.png" looks for
  // "/s/A_0001_alpha.png" and its neighbours.
  Pieces im = Split(image);
  Pieces first = im;
  first.stem += sstem;
  first.ext = sext;
  if (tryTemplate(Join(first), sext)) {
    mattes.kind = 2;
    return true;
  }
  // Second try: the word before the digit run, the separator before the digits.
  const string noExt = image.substr(0, image.size() - im.ext.size());
  // A digit run reaching into the extension cannot be split off from noExt, so the second try is
  // given up.
  if (static_cast<size_t>(shotPos + shotCount) > noExt.size()) return Fail(mattes);
  const string a = noExt.substr(0, shotPos), dgt = noExt.substr(shotPos, shotCount),
               b = noExt.substr(shotPos + shotCount);
  string sep, word = sstem;
  // A leading separator in the suffix moves behind the word. "/s/A_0001.dng" with "_alpha.png" has
  // sep "_" and word "alpha", which gives "/s/A_alpha_0001.png".
  if (!sstem.empty() && (sstem[0] == ' ' || sstem[0] == '-' || sstem[0] == '.' || sstem[0] == '_')) {
    sep = sstem.substr(0, 1);
    word = sstem.substr(1);
  }
  if (!tryTemplate(a + word + b + sep + dgt + sext, sext)) return Fail(mattes);
  mattes.kind = 2;
  return true;
}

bool SetupSepAlphaForNumbered(SepAlphaSpec& mattes, const char* shotImage, const char* alphaName,
                              const char* alphaSuffix) {
  mattes.kind = 0;
  if (alphaName && *alphaName) {
    if (!Exists(alphaName)) return Fail(mattes);
    Pieces a = Split(alphaName);
    const size_t n = TrailingDigits(a.stem);
    // More than nine digits could overflow the int32_t first number.
    if (n == 0 || n > 9) return Fail(mattes);
    const string digits = a.stem.substr(a.stem.size() - n);
    a.stem.resize(a.stem.size() - n);
    const string ext = a.ext;
    a.ext.clear();
    mattes.prefix = ToStr(Join(a));
    mattes.suffix = ToStr(ext);
    mattes.digitCount = static_cast<int32_t>(n);
    // The named file belongs to reader frame 0: naming "m0101.png" stores 101 and 4 digits, so
    // frame 5 looks for "m0106.png".
    mattes.templateDigitPosOrFirst = static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
  } else {
    string sstem, sext;
    SplitSuffix(alphaSuffix, sstem, sext);
    Pieces im = Split(shotImage ? shotImage : "");
    im.stem += sstem;
    im.ext.clear();
    mattes.prefix = ToStr(Join(im));
    mattes.suffix = ToStr(sext);
    bool found = false;
    // Probes for the first file with one to six digits, starting at 0 or 1, narrowest first. For
    // "/s/clip.mov" and "_alpha.png" it tries "/s/clip_alpha0.png", "/s/clip_alpha1.png",
    // "/s/clip_alpha00.png" and so on. The probe reads prefix and suffix, so they are set above.
    for (int32_t d = 1; d <= 6 && !found; ++d) {
      for (int32_t first = 0; first <= 1 && !found; ++first) {
        if (SepAlphaNumberedExists(mattes, d, first)) {
          mattes.digitCount = d;
          mattes.templateDigitPosOrFirst = first;
          found = true;
        }
      }
    }
    if (!found) return Fail(mattes);
  }
  if (!ScanSepAlphaFiles(mattes, 3)) return Fail(mattes);
  mattes.kind = 3;
  return true;
}

bool SetupSepAlpha(SepAlphaSpec& mattes, int readerKind, const char* shotImage, const char* alphaName,
                   const char* alphaSuffix) {
  // Resetting first means an early return cannot leave the previous sequence in force. explicit_
  // must be set after it, as ApplySepAlpha later uses it to choose between two alphas.
  mattes = SepAlphaSpec{};
  mattes.explicit_ = (alphaName && *alphaName) ? 1 : 0;
  if (!shotImage || !*shotImage) return false;
  if (readerKind == RDR_IFL) return SetupSepAlphaForList(mattes, shotImage, alphaName, alphaSuffix);
  if (readerKind == RDR_DNG) return SetupSepAlphaForDigitRun(mattes, shotImage, alphaName, alphaSuffix);
  return SetupSepAlphaForNumbered(mattes, shotImage, alphaName, alphaSuffix);
}

bool SepAlphaFileByDigits(const SepAlphaSpec& mattes, const char* frameFile, Str& alphaName) {
  const Pieces f = Split(frameFile ? frameFile : "");
  const size_t n = TrailingDigits(f.stem);
  // Ignores the kind and takes the digits as they stand in the frame's name, padding included. The
  // name is handed out even when the file does not exist.
  alphaName = ToStr(string(mattes.prefix.Text()) + f.stem.substr(f.stem.size() - n) + mattes.suffix.Text());
  return Exists(alphaName.Text());
}

bool SepAlphaNumberedExists(const SepAlphaSpec& mattes, int32_t digitCount, int32_t number) {
  return Exists(string(mattes.prefix.Text()) + Padded(number, digitCount) + mattes.suffix.Text());
}

// Gets the number as text by kind: from the frame file's trailing digits, from the span found in
// the shot image, or by counting on from the first number. alphaName may be filled although the
// result is false, so callers must go by the result.
bool SepAlphaFileForFrame(const SepAlphaSpec& mattes, int32_t readerFrame, const char* frameFile, Str& alphaName) {
  string number;
  const string file = frameFile ? frameFile : "";
  switch (mattes.kind) {
    case 1: {
      const Pieces f = Split(file);
      number = f.stem.substr(f.stem.size() - TrailingDigits(f.stem));
      break;
    }
    case 2:
      if (static_cast<size_t>(mattes.shotDigitPos + mattes.shotDigitCount) > file.size()) return false;
      number = file.substr(mattes.shotDigitPos, mattes.shotDigitCount);
      break;
    case 3:
      number = Padded(static_cast<int64_t>(readerFrame) + mattes.templateDigitPosOrFirst, mattes.digitCount);
      break;
    default:
      return false;
  }
  const string name = NameAround(mattes, number);
  alphaName = ToStr(name);
  if (Exists(name)) return true;
  // Only frames past the sequence's end take its last matte; a gap takes none.
  int64_t v = 0;
  // With a highest number of 120, frame 125 reuses matte "0120", whereas a missing matte 100
  // yields false. A number text that is empty or longer than nine digits gets no such substitute.
  if (mattes.highestNumberText.Len() == 0 || !ParseNumber(number, v) || v <= mattes.highestNumber) return false;
  const string last = NameAround(mattes, mattes.highestNumberText.Text());
  alphaName = ToStr(last);
  return Exists(last);
}

bool MergeSepAlpha(const char* alphaFile, ImgBuffer* frame) {
  if (!alphaFile || !frame) return false;
  ReadOptions opt;
  opt.wantAlpha = 1;  // so that a matte's own alpha plane is read
  ImgBuffer* a = ReadImageFile(alphaFile, &opt);
  if (!a) return false;
  const int w = frame->Wid(), h = frame->Hei();
  // SetMaskState comes last in the test so that the frame gets an alpha plane only after the sizes
  // are known to agree.
  if (a->Wid() != w || a->Hei() != h || !frame->SetMaskState(1)) {
    a->Release();
    return false;
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3), out(static_cast<size_t>(w));
  const bool ownAlpha = a->MaskState() == 1 && a->MaskPlane();
  for (int y = 0; y < h; ++y) {
    if (ownAlpha) {
      a->GetMaskRow(0, y, w, out.data());
    } else {
      a->GetRow8(0, y, w, row.data());
      // Three bytes per pixel, of which index 1 is green, so pixel 2 reads byte 7.
      for (int x = 0; x < w; ++x) out[x] = row[3 * x + 1];
    }
    frame->PutMaskRow(0, y, w, out.data());
  }
  a->Release();
  return true;
}

void ApplySepAlpha(const SepAlphaSpec& mattes, Reader* reader, int32_t readerFrame, const char* shotImage,
                   int32_t wantAlpha, ImgBuffer* frame) {
  if (mattes.kind == 0 || !wantAlpha || !frame) return;
  // A sequence the user named overrides alpha read with the frame, while one found by its suffix
  // gives way to it.
  if (!mattes.explicit_ && frame->MaskState() == 1) return;
  // The reader hands over a malloc'ed name that is freed below. When it has none, the shot's image
  // name stands in. A missing or unusable matte is not reported, and the frame then stays as it
  // was read.
  char* own = reader ? reader->FrameFileName(readerFrame) : nullptr;
  Str alpha;
  if (SepAlphaFileForFrame(mattes, readerFrame, own ? own : shotImage, alpha)) MergeSepAlpha(alpha.Text(), frame);
  std::free(own);
}
