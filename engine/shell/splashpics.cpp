/*
 * Finds, decodes and cross-fades the start page's pictures and checks recent files in the
 * background. SplashImageSet keeps one slot per picture; Setup must run first and loads the first
 * usable one, AfterPaint decodes the next, Tick starts a fade towards it and FadeStep ends it,
 * while Frame delivers the image for the current moment. That class has no lock of its own.
 * RecentFileCheck is separate: its threads share one list under a mutex, and a reference count
 * decides who deletes it.
 */
#include "shell/splashpics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/fileutil.h"
#include "foundation/folders.h"
#include "foundation/threads.h"
#include "foundation/errlog.h"

namespace {

void LogLine(const char* text) {
  if (AppErrorLog)
    AppErrorLog->AddQuiet(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

bool IsJpgName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".jpg";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int SplashFadeWeight(double seconds) {
  // Rounded to the nearest step and clamped: 1 second gives 127.5, so 128, and 2 seconds or more
  // give 255. A time before the start gives 0.
  const double w = std::round(255000.0 * seconds / 2000.0);
  return w <= 0 ? 0 : w >= 255 ? 255 : static_cast<int>(w);
}

std::string SplashSortName(const std::string& path) {
  size_t start = path.find_last_of("/\\");
  if (start != std::string::npos)
    ++start;
  else
    start = (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) ? 2 : 0;
  std::string base = path.substr(start);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = base.substr(dot + 1);
    // "shot.010" keeps its digits, so numbered names still differ when sorted, while "shot.jpg"
    // becomes "shot". A trailing dot has an empty extension and is cut off.
    const bool digits =
        !ext.empty() && std::all_of(ext.begin(), ext.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) base.resize(dot);
  }
  return base;
}

int FindCustomSplashImages(const char* programFolder, const char* userFolder, std::vector<std::string>* out) {
  namespace fs = std::filesystem;
  out->clear();
  const std::string userDir = FolderFile(userFolder, "Custom Splash");
  std::error_code ec;
  if (!fs::is_directory(userDir, ec)) fs::create_directories(userDir, ec);
  for (const std::string& dir : {FolderFile(programFolder, "Custom Splash"), userDir}) {
    std::vector<std::string> names;
    // A folder that cannot be opened sets ec, which ends the loop before the iterator is used;
    // that folder then adds no pictures.
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      std::error_code fe;
      if (IsJpgName(name) && !it->is_directory(fe)) names.push_back(name);
    }
    ec.clear();
    std::sort(names.begin(), names.end());  // a fixed order for equal sort names
    for (const std::string& n : names) out->push_back(dir + "/" + n);
  }
  // Being stable, this keeps equal sort names in the order they were added: the program folder's
  // before the user folder's.
  std::stable_sort(out->begin(), out->end(), [](const std::string& a, const std::string& b) {
    return Lower(SplashSortName(a)) < Lower(SplashSortName(b));
  });
  return static_cast<int>(out->size());
}

// ---- picture set -------------------------------------------------------------

void SplashImageSet::Setup(const std::vector<std::string>& custom, SplashPictureSource* source) {
  paths_ = custom;
  source_ = source;
  custom_ = !custom.empty();
  slots_.assign(custom_ ? custom.size() : SplashPictureSource::kBuiltinCount, Slot());
  refW_ = refH_ = 0;
  fading_ = false;
  fadesLeft_ = kFades;
  // Decodes from picture 0 on until one succeeds. If none does, shown_ falls back to 0, whose slot
  // is skipped, so Frame returns false.
  shown_ = Usable(0, -1);
  if (shown_ < 0) shown_ = 0;
  next_ = Count() == 1 ? 0 : (shown_ + 1) % Count();
}

bool SplashImageSet::Decode(int i, DibBytes* full, Str* why) {
  std::vector<uint8_t> bytes;
  bool have = false;
  if (custom_) {
    const int64_t size = GetFileSize64(paths_[i].c_str());
    if (size <= 0) {
      if (!source_ || !source_->Builtin(i, &bytes)) {
        why->Format("empty or unreadable, and no built-in picture %d to stand in", i);
        return false;
      }
      have = true;
    } else {
      int64_t got = 0;
      // The buffer is released with std::free, not delete. A read shorter than the size found
      // above is not used; built-in picture 0 is tried instead.
      std::unique_ptr<void, void (*)(void*)> data(ReadWholeFile(paths_[i].c_str(), &got), std::free);
      if (data && got >= size) {
        const uint8_t* p = static_cast<const uint8_t*>(data.get());
        bytes.assign(p, p + size);
        have = true;
      } else if (source_ && source_->Builtin(0, &bytes)) {
        have = true;
      }
    }
  } else if (source_) {
    have = source_->Builtin(i, &bytes);
  }
  if (!have) {
    why->Assign("no picture data");
    return false;
  }
  Str err;
  if (!DecodeJpegToBitmap(bytes.data(), bytes.size(), full, &err)) {
    *why = err;
    return false;
  }
  return true;
}

// Moves a slot from kEmpty to kLoaded or kSkipped. Both are final until the next Setup, so a bad
// picture is decoded and logged once, and later calls just repeat the answer.
bool SplashImageSet::Load(int i) {
  if (!Valid(i)) return false;
  Slot& s = slots_[i];
  if (s.state != kEmpty) return s.state == kLoaded;
  Str why;
  DibBytes full;
  if (Decode(i, &full, &why)) {
    const int w = DibWidth(full), h = DibHeight(full);
    if ((w & 1) || (h % 8) != 0)
      why.Format("%d x %d: the width must be even and the height divisible by 8", w, h);
    else if (refW_ && (w != refW_ || h != refH_))
      why.Format("%d x %d differs from the first picture's %d x %d", w, h, refW_, refH_);
    else if (HalveBitmap(full, &s.half)) {
      // The first picture that passes every test fixes the size for the rest, so the two sides of
      // a fade have equal dimensions. A picture that fails to halve does not set it.
      if (!refW_) refW_ = w, refH_ = h;
      s.full.swap(full);
      s.state = kLoaded;
      return true;
    } else {
      why.Assign("cannot be reduced");
    }
  }
  s.state = kSkipped;
  s.half.clear();
  Str line;
  if (custom_)
    line.Format("Start picture %s skipped: %s", paths_[i].c_str(), why.Text());
  else
    line.Format("Built-in start picture %d skipped: %s", i, why.Text());
  LogLine(line.Text());
  return false;
}

int SplashImageSet::Usable(int from, int avoid) {
  const int n = Count();
  for (int k = 0; k < n; ++k) {
    const int i = (from + k) % n;
    if (i == avoid) continue;
    if (slots_[i].state == kLoaded) return i;
    if (slots_[i].state == kEmpty && Load(i)) return i;
  }
  return -1;
}

bool SplashImageSet::Tick(bool minimised, double now) {
  if (fadesLeft_ <= 0 || minimised || fading_ || Count() == 0) return false;
  if (!Loaded(next_)) {
    // An untried picture costs no fade: the tick is passed over until AfterPaint has decoded it. A
    // skipped one is replaced by the next usable picture other than the one shown, or by the shown
    // one itself when nothing else is left.
    if (!Skipped(next_)) return false;  // not decoded yet: after the next paint
    int n = Usable(next_, Count() > 1 ? shown_ : -1);
    if (n < 0) n = Loaded(shown_) ? shown_ : -1;
    if (n < 0) return false;
    next_ = n;
  }
  --fadesLeft_;
  fading_ = true;
  fadeStart_ = now;
  return true;
}

bool SplashImageSet::FadeStep(double now) {
  if (!fading_) return false;
  // The weight reaches 255 at the same moment, so the switch from the last fade frame to the still
  // does not jump back.
  if ((now - fadeStart_) * 1000.0 < kFadeSeconds * 1000.0) return false;
  fading_ = false;
  shown_ = next_;
  next_ = (next_ + 1) % Count();
  return true;
}

bool SplashImageSet::Frame(bool large, double now, DibBytes* out) const {
  if (!Loaded(shown_)) return false;
  if (!fading_ || !Loaded(next_)) {
    *out = slots_[shown_].half;
    return true;
  }
  const int w = SplashFadeWeight(now - fadeStart_);
  const Slot& a = slots_[shown_];
  const Slot& b = slots_[next_];
  return large ? BlendSplashImages(a.full, b.full, w, out) : BlendSplashImages(a.half, b.half, w, out);
}

// ---- recent-file check -----------------------------------------------------------

bool RecentFileExists(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool found = false;
  if (std::fseek(f, 0, SEEK_END) == 0) found = std::ftell(f) > 0;
  std::fclose(f);
  return found;
}

RecentFileCheck::RecentFileCheck(const std::vector<std::string>& names) : names_(names), found_(names.size(), 1) {}

RecentFileCheck* RecentFileCheck::Start(const std::vector<std::string>& names, ThreadFactory* factory) {
  RecentFileCheck* check = new RecentFileCheck(names);
  // refs_ and running_ already count all the threads, so one that finishes during this loop cannot
  // free the check. For a thread that could not be created, its share of both counts is given back
  // here; the caller's own reference keeps the object alive.
  ThreadFactory& f = factory ? *factory : CurrentThreadFactory();
  for (int i = 0; i < kThreads; ++i) {
    std::unique_ptr<ThreadHandle> t = f.Create(&RecentFileCheck::CheckerMain, check);
    if (!t) {
      {
        std::lock_guard<std::mutex> g(check->lock_);
        --check->running_;
      }
      check->done_.notify_all();
      check->Release();
    }
    // Dropping the handle lets the thread run on its own.
  }
  return check;
}

void RecentFileCheck::CheckerMain(void* self) { static_cast<RecentFileCheck*>(self)->Check(); }

void RecentFileCheck::Check() {
  std::string name;
  size_t mine = SIZE_MAX;
  bool found = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      // One hold of the lock stores the previous result and claims the next index, so no two
      // threads test the same name. SIZE_MAX marks the first round, which has no result to store.
      if (mine != SIZE_MAX) found_[mine] = found ? 1 : 0;
      mine = next_++;
      if (mine >= names_.size()) {
        --running_;
        done_.notify_all();
        break;
      }
      name = names_[mine];
    }
    // Opened outside the lock, so a slow drive holds up neither Entry nor the other threads.
    found = RecentFileExists(name.c_str());
  }
  // Must come after the locked block: Release takes the same non-recursive mutex and may delete
  // this object, so no member may be touched afterwards.
  Release();
}

void RecentFileCheck::Release() {
  bool last;
  {
    std::lock_guard<std::mutex> g(lock_);
    last = --refs_ == 0;
  }
  // Deleted only after the guard has let go, since destroying a mutex that is still held is
  // undefined.
  if (last) delete this;
}

bool RecentFileCheck::Entry(int i, std::string* name, bool* found) {
  std::lock_guard<std::mutex> g(lock_);
  if (i < 0 || static_cast<size_t>(i) >= names_.size()) return false;
  if (name) *name = names_[i];
  if (found) *found = found_[i] != 0;
  return true;
}

void RecentFileCheck::WaitForCheckers() {
  std::unique_lock<std::mutex> g(lock_);
  done_.wait(g, [this] { return running_ == 0; });
}
