/*
 * Tells whether a clip's file is still the one a reader was given, loads per-frame metadata from a
 * text file beside the clip, and supplies the readers that make empty images. SetFileName stores
 * the name and its stamp together; IsUnchanged later stamps the file again and compares.
 * LoadFrameMetadata fills the frameMeta_ list that ApplyFrameMetadata indexes by frame and the
 * destructor frees, so metadata has to be loaded before frames can receive it.
 */
#include "imageio/reader.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "imageio/options.h"
#include "imaging/imgbuf.h"

FileStamp StampFile(const char* path) {
  FileStamp s;
  struct stat st;
  if (!path || !*path || stat(path, &st) != 0) return s;
  s.size = static_cast<int64_t>(st.st_size);
  // Seconds and nanoseconds join into one 64-bit count, so two writes within the same second still
  // give different stamps where the file system records the fraction.
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.device = static_cast<uint64_t>(st.st_dev);
  s.inode = static_cast<uint64_t>(st.st_ino);
  s.valid = true;
  return s;
}

double DefaultFrameRate() { return CurrentImageIoOptions().defaultFrameRate; }

bool IsEmptyShotName(const Str& path) {
  Str name;
  path.SplitPath(nullptr, nullptr, &name, nullptr);
  return std::strncmp(name.Text(), "empty_shot_", 11) == 0;
}

Reader::~Reader() {
  for (int i = 0; i < frameMeta_.Count(); ++i) delete frameMeta_[i];
}

void Reader::SetFileName(const Str& name) {
  fileName_ = name;
  stamp_ = StampFile(name.Text());
}

bool Reader::IsSameFile(const Str& name) { return fileName_.Compare(name) == 0; }

bool Reader::IsUnchanged() {
  if (fileName_.Len() == 0) return false;
  if (IsEmptyShotName(fileName_)) return true;
  FileStamp now = StampFile(fileName_.Text());
  // A file missing now or when the name was set counts as changed; without the valid tests two
  // all-zero stamps would compare equal.
  return now.valid && stamp_.valid && now == stamp_;
}

namespace {

// Splits a line at tabs into fields (the line is changed in place).
void SplitTabs(char* line, Tab<char*>& out) {
  out.Clear();
  char* p = line;
  for (;;) {
    out.Append(p);
    char* t = std::strchr(p, '\t');
    if (!t) break;
    *t = 0;
    p = t + 1;
  }
}

void CutLineEnd(char* line) {
  line[std::strcspn(line, "\r\n")] = 0;
}

}  // namespace

void Reader::LoadFrameMetadata(const char* fileName) {
  if (!fileName) return;
  Str path(Str::FromCStr(fileName)), drive, folder, name;
  path.SplitPath(&drive, &folder, &name, nullptr);
  name.Append("_meta");
  Str side;
  side.MakePath(drive.Text(), folder.Text(), name.Text(), "txt");
  FILE* f = std::fopen(side.Text(), "r");
  if (!f) return;
  constexpr int kLine = 20000;
  char* line = new char[kLine];
  Tab<char*> fields;
  Tab<char*> header;   // owned copies of the column names
  Tab<char*> current;  // owned copies of each column's current value
  bool haveHeader = false;
  while (std::fgets(line, kLine, f)) {
    CutLineEnd(line);
    SplitTabs(line, fields);
    if (!haveHeader) {
      haveHeader = true;
      for (int i = 0; i < fields.Count(); ++i) {
        header.Append(strdup(fields[i]));
        current.Append(strdup(""));
      }
      continue;
    }
    // With columns take and lens, a line holding 1 and 35 followed by a line holding an empty
    // field and 50 gives take=1 lens=35, then take=1 lens=50. Fields beyond the header's columns
    // are dropped, and columns a short line does not reach keep their values.
    for (int i = 0; i < fields.Count() && i < header.Count(); ++i) {
      if (!*fields[i]) continue;  // an empty field keeps the column's value
      std::free(current[i]);
      current[i] = strdup(fields[i]);
    }
    ImgMetadata* m = new ImgMetadata;
    for (int i = 0; i < header.Count(); ++i)
      if (*header[i]) m->Set(header[i], current[i]);
    frameMeta_.Append(m);
  }
  for (int i = 0; i < header.Count(); ++i) std::free(header[i]);
  for (int i = 0; i < current.Count(); ++i) std::free(current[i]);
  delete[] line;
  std::fclose(f);
}

void Reader::ApplyFrameMetadata(ImgBuffer* image, int frame) {
  if (!image || frame < 0 || frame >= frameMeta_.Count() || !frameMeta_[frame]) return;
  image->MergeMeta(frameMeta_[frame]);
}

double NullReader::FrameRate() { return DefaultFrameRate(); }

ImgBuffer* NullReader::ReadFrame(int, const ReadOptions*, Str*) { return new EmptyImgBuffer(Width(), Height()); }

EmptyReader::EmptyReader() {
  width_ = 1920;
  height_ = 1080;
  count_ = 10;
  aspect_ = 16.0 / 9.0;
  rate_ = DefaultFrameRate();
}

int EmptyReader::Open(Str& name) {
  int w, h, n;
  double a, r;
  // The numbers go to locals first, so a name that does not parse leaves the constructor's
  // defaults in place.
  if (std::sscanf(name.Text(), "empty_shot_%d_%d_%lg_%d_%lg", &w, &h, &a, &n, &r) != 5) return 0;
  if (w <= 0 || h <= 0 || n < 0) return 0;
  width_ = w;
  height_ = h;
  count_ = n;
  rate_ = r;
  // A negative aspect is multiplied by the frame's shape: 1440 x 1080 with -1.5 gives 1440 / 1080
  // * 1.5 = 2.0.
  aspect_ = a < 0 ? static_cast<double>(w) / h * -a : a;
  return 1;
}

ImgBuffer* EmptyReader::ReadFrame(int, const ReadOptions*, Str*) { return new EmptyImgBuffer(width_, height_); }
