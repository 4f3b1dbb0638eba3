#include "imageio/ifl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <thread>
#include <utility>

#include "foundation/uihooks.h"
#include "imaging/imgbuf.h"
#include "imageio/options.h"
#include "imageio/stills.h"

namespace {

std::atomic<IflSavePathHook> gSavePathHook{nullptr};

const char kPrepareTitle[] = "Zentrovue Image Sequence Reader";

bool CanOpenForReading(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The text of a path after its last folder separator.
const char* FilePart(const char* path) {
  const char* a = std::strrchr(path, '/');
  const char* b = std::strrchr(path, '\\');
  const char* s = a > b ? a : b;
  return s ? s + 1 : path;
}

void DriveAndFolder(const char* path, Str& out) {
  Str p(Str::FromCStr(path)), drive, folder;
  p.SplitPath(&drive, &folder, nullptr, nullptr);
  out = drive;
  out.AppendStr(folder);
}

// The whole text of a list, or false when a name cannot be stored in one.
bool ListText(IFLReader* r, std::string& out) {
  static const char* const kModeLines[] = {nullptr, "; PAD", "; PADDBL", "; RESIZE"};
  out.clear();
  int mode = r->PadMode();
  if (mode > 0 && mode <= IFL_RESIZE) {
    out += kModeLines[mode];
    out += "\r\n";
  }
  for (int i = 0; i < r->NameCount(); ++i) {
    const char* n = r->Name(i);
    // Such names would not read back as the same frame.
    if (std::strlen(n) > static_cast<size_t>(kIflMaxLine) || std::strpbrk(n, "\r\n") || n[0] == ';') return false;
    out += n;
    out += "\r\n";
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Creates path with the list, failing when a file of that name exists.
bool WriteListExclusive(IFLReader* r, const char* path) {
  std::string text;
  if (!ListText(r, text)) return false;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, text);
  if (close(fd) != 0) ok = false;
  if (!ok) unlink(path);
  return ok;
}

bool FileHoldsText(const char* path, const std::string& text) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::string got;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && got.size() <= text.size()) got.append(buf, n);
  std::fclose(f);
  return got == text;
}

int ParseTrailingNumber(const char* path) {
  Str p(Str::FromCStr(path)), name;
  p.SplitPath(nullptr, nullptr, &name, nullptr);
  const char* t = name.Text();
  int32_t end = name.Len(), d = end;
  while (d > 0 && t[d - 1] >= '0' && t[d - 1] <= '9') --d;
  if (d == end) return 0;
  // Keep the last nine digits so the value fits.
  if (end - d > 9) d = end - 9;
  return std::atoi(t + d);
}

}  // namespace

IflSavePathHook SetIflSavePathHook(IflSavePathHook hook) { return gSavePathHook.exchange(hook); }

IFLReader::~IFLReader() { ClearNames(); }

void IFLReader::AppendName(const char* name) { names_.Append(strdup(name ? name : "")); }

void IFLReader::ClearNames() {
  for (int i = 0; i < names_.Count(); ++i) std::free(names_[i]);
  names_.Clear();
}

void IFLReader::RemoveName(int i) {
  if (i < 0 || i >= names_.Count()) return;
  const bool sized = sizes_.Count() == names_.Count();
  std::free(names_[i]);
  for (int k = i; k + 1 < names_.Count(); ++k) names_[k] = names_[k + 1];
  names_.SetCount(names_.Count() - 1);
  if (sized) {
    for (int k = i; k + 1 < sizes_.Count(); ++k) sizes_[k] = sizes_[k + 1];
    sizes_.SetCount(sizes_.Count() - 1);
  }
}

void IFLReader::InsertName(int i, const char* name) {
  if (i < 0) i = 0;
  if (i > names_.Count()) i = names_.Count();
  const bool sized = sizes_.Count() == names_.Count();
  names_.Append(nullptr);
  for (int k = names_.Count() - 1; k > i; --k) names_[k] = names_[k - 1];
  names_[i] = strdup(name ? name : "");
  if (sized) {
    sizes_.Append(Size{0, 0});
    for (int k = sizes_.Count() - 1; k > i; --k) sizes_[k] = sizes_[k - 1];
    MeasureFrame(this, i);
  }
}

void IFLReader::SwapNames(int i) {
  if (i < 0 || i + 1 >= names_.Count()) return;
  std::swap(names_[i], names_[i + 1]);
  if (sizes_.Count() == names_.Count()) std::swap(sizes_[i], sizes_[i + 1]);
}

int ReadIflList(IFLReader* r, const char* path) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return 0;
  char line[kIflMaxLine + 3];  // the longest name, CR, LF and the terminator
  Tab<char*> names;
  int mode = -1;
  bool ok = true;
  while (std::fgets(line, sizeof line, f)) {
    size_t len = std::strlen(line);
    bool ended = len > 0 && line[len - 1] == '\n';
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) line[--len] = 0;
    // A line longer than a name can be is not taken for several names.
    if (len > static_cast<size_t>(kIflMaxLine) || (!ended && !std::feof(f))) {
      ok = false;
      break;
    }
    if (std::strncmp(line, "; RESIZE", 8) == 0)
      mode = IFL_RESIZE;
    else if (std::strncmp(line, "; PADDBL", 8) == 0)
      mode = IFL_PAD_DOUBLE;
    else if (std::strncmp(line, "; PAD", 5) == 0)
      mode = IFL_PAD;
    else if (line[0] != ';')
      names.Append(strdup(line));
  }
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  if (ok) {
    for (int i = 0; i < names.Count(); ++i) r->names_.Append(names[i]);
    if (mode >= 0) r->SetPadMode(mode);
    r->listPath_.Assign(path);
  } else {
    for (int i = 0; i < names.Count(); ++i) std::free(names[i]);
  }
  return ok ? 1 : 0;
}

int WriteIflList(IFLReader* r, const char* path) {
  std::string text;
  if (!path || !*path || !ListText(r, text)) return 0;
  // Written aside and renamed over the file, so a failed write loses nothing.
  std::string tmp = std::string(path) + ".tmpXXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return 0;
  fchmod(fd, 0644);  // mkstemp makes the file private
  bool ok = WriteAll(fd, text);
  if (close(fd) != 0) ok = false;
  if (ok) ok = std::rename(tmp.c_str(), path) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok ? 1 : 0;
}

void MeasureFrame(IFLReader* r, int i) {
  ReadOptions plain;
  ImgBuffer* img = ReadImageFile(r->names_[i], &plain);
  IFLReader::Size s{0, 0};
  if (img) {
    s = {img->Wid(), img->Hei()};
    img->Release();
  }
  r->sizes_[i] = s;
}

void MeasureFrames(IFLReader* r) {
  const int n = r->names_.Count();
  if (r->sizes_.Count() != n) {
    r->sizes_.SetCount(n);
    for (int i = 0; i < n; ++i) MeasureFrame(r, i);
  }
  int32_t maxW = 0, maxH = 0, minW = 1000000, minH = 1000000;
  for (int i = 0; i < n; ++i) {
    const IFLReader::Size& s = r->sizes_[i];
    if (s.w > maxW) maxW = s.w;
    if (s.h > maxH) maxH = s.h;
    if (s.w < minW) minW = s.w;
    if (s.h < minH) minH = s.h;
  }
  r->width_ = maxW;
  r->height_ = maxH;
  // Nothing readable: no size to take an aspect from; square is as good as any.
  r->aspect_ = maxH > 0 ? static_cast<double>(maxW) / maxH : 1.0;
  r->count_ = n;
  r->SetPadMode(minW == maxW && minH == maxH ? IFL_PAD_NONE : IFL_PAD);
}

int IFLReader::Open(Str& name) {
  if (name.Len() == 0) return 0;
  Str ext = ImageExtensionOf(name.Text());
  if (strcasecmp(ext.Text(), ".ifl") != 0) {
    // The first image of a numbered sequence: walk the numbers while files exist.
    std::string buf(name.Text());
    for (;;) {
      if (!CanOpenForReading(buf.c_str())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!CanOpenForReading(buf.c_str())) break;
      }
      AppendName(buf.c_str());
      buf.resize(buf.size() + 2);
      if (!IncrementFileNumber(buf.data(), buf.size())) break;
      buf.resize(std::strlen(buf.c_str()));
    }
    if (names_.Count() == 0) return 0;
    if (CurrentImageIoOptions().writeIflLists) {
      Str drive, folder, part, list;
      name.SplitPath(&drive, &folder, &part, nullptr);
      list.MakePath(drive.Text(), folder.Text(), part.Text(), "ifl");
      std::string text;
      // A file of that name is replaced only by the same list: any other is the
      // user's and stays, and the shot keeps the image name.
      if (WriteListExclusive(this, list.Text()) || (ListText(this, text) && FileHoldsText(list.Text(), text))) {
        name = list;
      } else {
        promptPath_ = list;
        pendingPrompt_ = 2;
      }
    }
  } else {
    if (!ReadIflList(this, name.Text()) || names_.Count() == 0) return 0;
    if (!CanOpenForReading(names_[0])) {
      Str base;
      DriveAndFolder(name.Text(), base);
      Str candidate(base);
      candidate.Append(FilePart(names_[0]));
      if (CanOpenForReading(candidate.Text())) {
        for (int i = 0; i < names_.Count(); ++i) {
          Str moved(base);
          moved.Append(FilePart(names_[i]));
          std::free(names_[i]);
          names_[i] = strdup(moved.Text());
        }
        promptPath_ = name;
        pendingPrompt_ = 1;
      }
    }
  }
  if (PadMode() != IFL_PAD_NONE) {
    MeasureFrames(this);
    rate_ = 0;
  } else {
    ReadOptions plain;
    ImgBuffer* img = ReadImageFile(names_[0], &plain);
    if (!img) return 0;
    width_ = img->Wid();
    height_ = img->Hei();
    aspect_ = height_ > 0 ? static_cast<double>(width_) / height_ : 1.0;
    count_ = names_.Count();
    double v;
    if (img->HasMeta("pixelAspect") && std::sscanf(img->MetaValue("pixelAspect"), "%lg", &v) == 1 && v > 0)
      aspect_ *= v;
    double rate = 0, num, den;
    if (img->HasMeta("rational_framesPerSecond")) {
      if (std::sscanf(img->MetaValue("rational_framesPerSecond"), "%lg/%lg", &num, &den) == 2 && den > 0)
        rate = num / den;
    } else {
      for (const char* key : {"double_framesPerSecond", "float_framesPerSecond", "framesPerSecond"})
        if (img->HasMeta(key)) {
          if (std::sscanf(img->MetaValue(key), "%lg", &v) == 1) rate = v;
          break;
        }
    }
    rate_ = (std::isfinite(rate) && rate > 0) ? rate : 0.0;
    img->Release();
  }
  LoadFrameMetadata(name.Text());
  firstNumber_ = ParseTrailingNumber(names_[0]);
  return 1;
}

int IFLReader::Prepare(void*, Str& name) {
  int buttons;
  if (pendingPrompt_ == 0) return 0;
  if (pendingPrompt_ == 1) {
    int a = UiMessageBox(kPrepareTitle,
                         "The IFL's images are not at their original locations,\rbut have been found with the IFL "
                         "itself. \rRe-write the IFL?",
                         UIB_YESNOCANCEL | UII_QUESTION);
    if (a == UIA_CANCEL) return -1;
    if (a == UIA_NO) return 0;
    if (WriteIflList(this, promptPath_.Text())) return 0;
    buttons = UIB_YESNOCANCEL;
  } else {
    buttons = UIB_OKCANCEL;
  }
  for (;;) {
    int a = UiMessageBox(kPrepareTitle, "The IFL file could not be written, select a new location?\r",
                         buttons | UII_QUESTION);
    if (a == UIA_CANCEL) return -1;
    if (a == UIA_NO) return 0;
    IflSavePathHook ask = gSavePathHook.load();
    Str path(promptPath_);
    if (!ask || !ask(path, "IFL File|*.ifl", "Select IFL to create") || path.Len() == 0 ||
        path.Len() >= 260)
      return 0;
    if (WriteIflList(this, path.Text())) {
      name = path;
      return 1;
    }
  }
}

ImgBuffer* IFLReader::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  auto empty = [this]() -> ImgBuffer* {
    return width_ > 0 && height_ > 0 ? new EmptyImgBuffer(width_, height_) : nullptr;
  };
  if (frame < 0) return empty();
  if (frame >= count_ || frame >= names_.Count()) {
    if (names_.Count() != 1) return empty();
    frame = 0;  // a single still serves every frame
  }
  ImgBuffer* img = ReadImageFile(names_[frame], options, err);
  if (!img) return nullptr;
  ApplyFrameMetadata(img, frame);
  const int w = img->Wid(), h = img->Hei();
  if (w == width_ && h == height_) return img;
  if (w <= width_ && h <= height_) {
    if (PadMode() == IFL_PAD_NONE) SetPadMode(IFL_PAD);
    return new ImgCapsule(img, width_, height_, (width_ - w) / 2, (height_ - h) / 2);
  }
  img->Release();
  return empty();
}

char* IFLReader::FrameFileName(int frame) {
  if (frame < 0 || frame >= names_.Count()) return nullptr;
  return strdup(names_[frame]);
}
