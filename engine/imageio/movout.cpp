/*
 * Holds the state that writers share for the whole run and the path handling they have in common.
 * CreateMovieOutput looks among the registered makers first and then in the format table, and
 * SaveImageFile builds on it to open, write and close one image. The two maps are each made on
 * first use under their own lock, while the dialog hooks are swapped atomically, with a headless
 * object standing in when none are installed.
 */
#include "imageio/movout.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>

#include "imageio/formats.h"

namespace {

WriterSettingsHooks gHeadlessSettings;
std::atomic<WriterSettingsHooks*> gSettingsHooks{nullptr};
std::mutex gDefaultsLock;
std::map<std::string, std::string>* gDefaults;  // made on first use, kept for the run

}  // namespace

// Returns the hooks that were installed before, or null, so a caller can put them back. The hooks
// are not owned here and must outlive their use.
WriterSettingsHooks* SetWriterSettingsHooks(WriterSettingsHooks* hooks) { return gSettingsHooks.exchange(hooks); }

WriterSettingsHooks& CurrentWriterSettingsHooks() {
  WriterSettingsHooks* h = gSettingsHooks.load();
  return h ? *h : gHeadlessSettings;
}

int ShowWriterSettings(void* window, const char* tag, Str& settings) {
  return CurrentWriterSettingsHooks().Show(window, tag, settings);
}

// Copies the text while the lock is held, so a later change of the default cannot touch the
// result.
Str WriterDefaultSettings(const char* tag) {
  Str out;
  std::lock_guard<std::mutex> lock(gDefaultsLock);
  if (gDefaults && tag) {
    auto it = gDefaults->find(tag);
    if (it != gDefaults->end()) out.Assign(it->second.c_str());
  }
  return out;
}

void SetWriterDefaultSettings(const char* tag, const Str& settings) {
  if (!tag) return;
  std::lock_guard<std::mutex> lock(gDefaultsLock);
  if (!gDefaults) gDefaults = new std::map<std::string, std::string>;
  (*gDefaults)[tag] = settings.Text();
}

void OutputSettingsFree(OutputSettings& s) {
  s.path.Clear();
  s.settings.Clear();
  s.prepset.Clear();
  s.extra.Clear();
}

bool BaseMovieOutput::OpenBase(const OutputSettings& s) {
  // The longest path accepted has 259 characters. The test comes before the copy, which includes
  // the terminator.
  if (s.path.Len() >= kMaxOutputPath || s.width < 0 || s.height < 0) return false;
  std::memcpy(path_, s.path.Text(), s.path.Len() + 1);
  frameWidth = s.width;
  frameHeight = s.height;
  return true;
}

namespace {
std::mutex gMakersLock;
std::map<std::string, MovieOutputMaker>* gMakers;  // by lower-case extension
std::string LowerExt(const char* ext) {
  std::string e = ext;
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}
}  // namespace

void SetMovieOutputMaker(const char* ext, MovieOutputMaker maker) {
  if (!ext) return;
  if (*ext == '.') ++ext;
  std::lock_guard<std::mutex> lock(gMakersLock);
  if (!gMakers) gMakers = new std::map<std::string, MovieOutputMaker>;
  if (maker)
    (*gMakers)[LowerExt(ext)] = maker;
  else
    gMakers->erase(LowerExt(ext));
}

BaseMovieOutput* CreateMovieOutput(const char* ext) {
  if (!ext) return nullptr;
  if (*ext == '.') ++ext;
  {
    std::lock_guard<std::mutex> lock(gMakersLock);
    if (gMakers) {
      auto it = gMakers->find(LowerExt(ext));
      // The maker runs with gMakersLock held, so it must not call SetMovieOutputMaker or
      // CreateMovieOutput itself.
      if (it != gMakers->end()) return it->second();
    }
  }
  // The still formats' writers. The Media Foundation writers ("asf", "3gp",
  // "mp3", "mp4", "m4v", "wmv") come from a platform library that does not
  // exist here: they give no writer.
  if (const ImageFormat* f = FindImageWriter(ext)) return f->write();
  return nullptr;
}

// A purely numeric ending counts as a frame number: "shot.0001" gives "", "shot.0001.tif" gives
// "tif". A name ending in a dot also gives "".
Str OutputExtensionOf(const char* path) {
  Str ext;
  if (!path) return ext;
  const char* dot = std::strrchr(path, '.');
  if (!dot || std::strpbrk(dot, "/\\")) return ext;
  bool digitsOnly = true;
  for (const char* p = dot + 1; *p; ++p)
    if (*p < '0' || *p > '9') digitsOnly = false;
  if (!digitsOnly) ext.Assign(dot + 1);
  return ext;
}

// "shot.0001.tif" becomes "shot.0001.jpg", and "shot.0001" keeps its number and becomes
// "shot.0001.jpg". When the result is too long, path stays unchanged.
bool ReplaceOutputExtension(char* path, const char* ext) {
  size_t len = std::strlen(path);
  if (OutputExtensionOf(path).Len() > 0) len = static_cast<size_t>(std::strrchr(path, '.') - path);
  const size_t extLen = std::strlen(ext);
  if (len + 1 + extLen >= static_cast<size_t>(kMaxOutputPath)) return false;
  path[len] = '.';
  std::memcpy(path + len + 1, ext, extLen + 1);
  return true;
}

bool SaveImageFile(const char* path, ImgBuffer* image, const char* settings, double pixelAspect) {
  if (!path || !image) return false;
  Str ext = OutputExtensionOf(path);
  BaseMovieOutput* w = ext.Len() > 0 ? CreateMovieOutput(ext.Text()) : nullptr;
  if (!w) return false;
  OutputSettings s;
  s.path.Assign(path);
  s.color = 1;
  // Only a stored mask plane is alpha worth writing: a mask derived from black
  // pixels (state -1) would make them transparent.
  s.alpha = image->MaskState() == 1 ? 1 : 0;
  if (settings) s.settings.Assign(settings);
  s.width = image->Wid();
  s.height = image->Hei();
  s.pixelAspect = pixelAspect;
  bool ok = false;
  if (w->Open(s)) {
    Str copy(s.path);
    // True needs both steps: Close may be where the data is finished, so its 0 makes the save
    // fail. After a failed WriteImage the writer is deleted without Close.
    if (w->WriteImage(copy.Text(), image)) ok = w->Close() != 0;
  }
  delete w;
  OutputSettingsFree(s);
  return ok;
}
