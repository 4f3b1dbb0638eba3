/*
 * Writes new content to a uniquely named temporary in the target's own folder, syncs it and
 * renames it over the target. SafeFileWriter drives this as Open, writes to the stream, then
 * Commit; a writer using the free functions follows the same order and does its own write and sync
 * before ReplaceWithTemp. Temporary names carry the process id, which is how a later save tells a
 * leftover from a file still in use. The test hook is shared by all threads, while the step count
 * belongs to one thread.
 */
#include "foundation/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<SafeSaveStepHook> g_hook{nullptr};
// Per thread, so saves running at the same time on different threads number their steps
// independently.
thread_local int g_step = 0;

std::string FolderOf(const std::string& file) {
  std::string::size_type slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::string BaseOf(const std::string& file) {
  std::string::size_type slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Prefix of the short temporary names used when target's own name is too
// long to take a suffix: a hash of that name, so each target knows its own.
std::string ShortPrefix(const std::string& target) {
  // Must depend on the name alone: RemoveStaleTemps, perhaps in a later process, computes it again
  // to find leftovers. The result is always 15 characters, however long the name is.
  uint32_t h = 2166136261u;
  for (unsigned char c : BaseOf(target)) h = (h ^ c) * 16777619u;
  char buf[32];
  std::snprintf(buf, sizeof buf, ".save-%08x.", h);
  return buf;
}

// Parses "<pid>-<n>.tmp"; answers the process id or -1.
long TempPid(const char* rest) {
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(rest, &end, 10);
  // "812-3.tmp" gives 812; "812-.tmp" and "812-3.tmpx" give -1, so a user's file that merely
  // starts alike is not taken for a temporary.
  if (errno || end == rest || pid <= 0 || *end != '-') return -1;
  const char* n = end + 1;
  if (!*n || *n < '0' || *n > '9') return -1;
  while (*n >= '0' && *n <= '9') ++n;
  return std::strcmp(n, ".tmp") == 0 ? pid : -1;
}

// Parses the names earlier mesh and archive writers gave their temporaries,
// "part<pid>" and "tmp<pid>_<n>"; answers the process id or -1.
long OlderTempPid(const char* rest) {
  const bool part = std::strncmp(rest, "part", 4) == 0;
  if (!part && std::strncmp(rest, "tmp", 3) != 0) return -1;
  const char* digits = rest + (part ? 4 : 3);
  if (*digits < '0' || *digits > '9') return -1;
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(digits, &end, 10);
  if (errno || pid <= 0) return -1;
  // "part812" and "tmp812_3" give 812, but "part812_3" and "tmp812" give -1.
  if (part) return *end == '\0' ? pid : -1;
  if (*end != '_') return -1;
  const char* n = end + 1;
  if (*n < '0' || *n > '9') return -1;
  while (*n >= '0' && *n <= '9') ++n;
  return *n == '\0' ? pid : -1;
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means it exists but
// belongs to another user, so its files must stay.
bool ProcessAlive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// A name beside target that is free now: the temporary pattern.
std::string TempName(const std::string& target, bool shortName) {
  // The counter separates saves within this process and the process id separates processes:
  // "a.dat" becomes, say, "a.dat.812-0.tmp".
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%ld-%u.tmp", static_cast<long>(getpid()), counter.fetch_add(1));
  if (shortName) return FolderOf(target) + "/" + ShortPrefix(target) + suffix;
  return target + "." + suffix;
}

// True means the hook wants the coming operation to fail, and the caller then skips it. errno is
// set because callers build their error text from it.
bool Fail(const char* what) {
  if (SafeSaveStep(what)) return false;
  errno = EIO;
  return true;
}

// Copies target into a new file; answers false (and removes it) on failure.
bool CopyInto(const std::string& target, const std::string& copy) {
  if (Fail("copy backup")) return false;
  int in = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    close(in);
    return false;
  }
  struct stat st;
  // Set explicitly because the mode given to open is reduced by the umask; the copy should keep
  // the target's permission bits.
  if (fstat(in, &st) == 0) fchmod(out, st.st_mode & 07777);
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked, so the rest of the block is sent again from where it
    // stopped.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ok = ok && fsync(out) == 0;
  // close comes first in the expression so that it runs even when ok is already false; its own
  // error also spoils the copy.
  ok = close(out) == 0 && ok;
  close(in);
  if (!ok) unlink(copy.c_str());
  return ok;
}

// target's present content becomes the file backup: linked (or copied) to a
// new name first, which then replaces the old backup in one rename, so an
// interrupted backup leaves the old one or the new one.
void MakeBackup(const std::string& target, const std::string& backup) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;  // nothing to keep
  std::string aside;
  bool made = false;
  for (int attempt = 0; attempt < 100 && !made; ++attempt) {
    aside = TempName(target, false);
    // An injected failure leaves EIO in errno, which leads to the copy below just as a refused
    // link does.
    int rc = Fail("link backup") ? -1 : link(target.c_str(), aside.c_str());
    if (rc != 0 && errno == ENAMETOOLONG) {
      aside = TempName(target, true);
      rc = link(target.c_str(), aside.c_str());
    }
    if (rc == 0) {
      // Only a name already taken (EEXIST) leads to another attempt, with the next counter value.
      made = true;
    } else if (errno != EEXIST) {
      made = CopyInto(target, aside);  // a file system without hard links
      break;
    }
  }
  if (!made) return;
  if (!Fail("rename backup")) rename(aside.c_str(), backup.c_str());
  // Still there when the backup already was this very file (a rename then does nothing).
  unlink(aside.c_str());
}

}  // namespace

SafeSaveStepHook SetSafeSaveStepHook(SafeSaveStepHook hook) { return g_hook.exchange(hook); }

void SafeSaveBegin() { g_step = 0; }

bool SafeSaveStep(const char* what) {
  // Counted even without a hook, so the numbering does not depend on when one is installed.
  ++g_step;
  SafeSaveStepHook hook = g_hook.load();
  return !hook || hook(g_step, what);
}

std::string SafeSaveTarget(const char* path) {
  std::string cur = path ? path : "";
  // Each link is read by hand, so a link to a file not there yet is followed too.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return cur;
    // One byte more than the reported length: a result that fills the buffer means the link may
    // have been cut short, and the walk stops there. A reported size of 0 gets 256 bytes.
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(cur.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return cur;
    to.resize(static_cast<size_t>(n));
    // A relative link counts from the folder of the link itself: "/a/b/l" pointing to "../c"
    // becomes "/a/b/../c".
    cur = to[0] == '/' ? to : FolderOf(cur) + "/" + to;
  }
  return std::string();  // a loop of links
}

int RemoveStaleTemps(const std::string& target) {
  const std::string folder = FolderOf(target);
  const std::string own = BaseOf(target) + ".";
  const std::string shortOwn = ShortPrefix(target);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  const long self = static_cast<long>(getpid());
  while (struct dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    long pid = -1;
    if (std::strncmp(name, own.c_str(), own.size()) == 0) {
      pid = TempPid(name + own.size());
      if (pid < 0) pid = OlderTempPid(name + own.size());
    }
    else if (std::strncmp(name, shortOwn.c_str(), shortOwn.size()) == 0)
      pid = TempPid(name + shortOwn.size());
    // This process's own temporaries are kept too, since another of its threads may be writing
    // one.
    if (pid < 0 || pid == self || ProcessAlive(pid)) continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    // lstat, not stat, so a symbolic link with a matching name is left alone, as is a folder.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (Fail("remove stale")) continue;
    if (unlink(path.c_str()) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

int CreateTempBeside(const std::string& target, std::string& name, bool readable) {
  const int mode = (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC;
  // SafeSaveTarget answers an empty name for a loop of links; ELOOP gives the caller a fitting
  // reason.
  if (target.empty()) {
    errno = ELOOP;
    return -1;
  }
  // Each leftover removed counts as a step, so the step number of "create" grows with the number
  // of leftovers.
  RemoveStaleTemps(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TempName(target, false);
    if (Fail("create")) return -1;
    // O_EXCL makes open fail on any existing name, even a dangling link, so no other file is ever
    // overwritten.
    int fd = open(name.c_str(), mode, 0666);
    if (fd < 0 && errno == ENAMETOOLONG) {
      name = TempName(target, true);  // a short hidden name in the same folder
      fd = open(name.c_str(), mode, 0666);
    }
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool ReplaceWithTemp(const std::string& temp, const std::string& target, const char* backup, std::string& error) {
  // Must come before the rename, while target still names the old content.
  if (backup && *backup) MakeBackup(target, backup);
  if (Fail("rename") || rename(temp.c_str(), target.c_str()) != 0) {
    // The reason is read before unlink, which could change errno.
    error = std::string("couldn't replace the output file: ") + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  SyncFolderOf(target);
  return true;
}

void SyncFolderOf(const std::string& file) {
  // Failures here are not reported: the rename has already taken effect and the new file is in
  // place.
  if (Fail("sync folder")) return;
  int fd = open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

SafeFileWriter::~SafeFileWriter() { Abandon(); }

FILE* SafeFileWriter::Open(const char* path) {
  // Opening again drops an uncommitted earlier file.
  Abandon();
  error_.clear();
  if (!path || !*path) {
    error_ = "no file name";
    return nullptr;
  }
  SafeSaveBegin();
  target_ = SafeSaveTarget(path);
  int fd = CreateTempBeside(target_, temp_);
  if (fd < 0) {
    error_ = std::string("couldn't create a file beside ") + path + ": " + std::strerror(errno);
    temp_.clear();
    return nullptr;
  }
  struct stat st;
  // The rename would otherwise give the target the new file's permissions; a target that does not
  // exist yet keeps the defaults under the umask.
  if (stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    error_ = std::string("couldn't open the output file: ") + std::strerror(errno);
    close(fd);
    unlink(temp_.c_str());
    temp_.clear();
  }
  return file_;
}

bool SafeFileWriter::Commit() {
  if (!file_) {
    // After a failed Open the reason from there is kept.
    if (error_.empty()) error_ = "no file open";
    return false;
  }
  // The order matters: fflush hands the stream's buffer to the system, ferror catches writes that
  // failed earlier, and only then can fsync put everything on disk.
  bool ok = !Fail("write") && std::fflush(file_) == 0 && !std::ferror(file_);
  if (ok && (Fail("sync") || fsync(fileno(file_)) != 0)) ok = false;
  if (!ok) error_ = std::string("couldn't write the output file: ") + std::strerror(errno);
  // Closed in every case, but its error is recorded only when no earlier one was.
  if (std::fclose(file_) != 0 && ok) {
    error_ = std::string("couldn't finish writing the output file: ") + std::strerror(errno);
    ok = false;
  }
  file_ = nullptr;
  if (!ok) {
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  ok = ReplaceWithTemp(temp_, target_, nullptr, error_);
  // On success the name is gone through the rename, on failure ReplaceWithTemp removed it, so
  // Abandon has nothing left to do either way.
  temp_.clear();
  return ok;
}

void SafeFileWriter::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}
