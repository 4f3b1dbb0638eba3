#include "foundation/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string FolderOf(const std::string& file) {
  std::string::size_type slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

std::string SafeSaveTarget(const char* path) {
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path, nullptr);
    if (real) {
      std::string r(real);
      std::free(real);
      return r;
    }
  }
  return path;
}

int CreateTempBeside(const std::string& target, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned n = counter.fetch_add(1);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u.tmp", static_cast<long>(getpid()), n);
    name = target + suffix;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENAMETOOLONG) {
      name = FolderOf(target) + "/.save" + suffix;  // a short hidden name in the same folder
      fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void SyncFolderOf(const std::string& file) {
  int fd = open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

SafeFileWriter::~SafeFileWriter() { Abandon(); }

FILE* SafeFileWriter::Open(const char* path) {
  Abandon();
  error_.clear();
  if (!path || !*path) {
    error_ = "no file name";
    return nullptr;
  }
  target_ = SafeSaveTarget(path);
  int fd = CreateTempBeside(target_, temp_);
  if (fd < 0) {
    error_ = std::string("couldn't create a file beside ") + path + ": " + std::strerror(errno);
    temp_.clear();
    return nullptr;
  }
  struct stat st;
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
    if (error_.empty()) error_ = "no file open";
    return false;
  }
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  if (ok && fsync(fileno(file_)) != 0) ok = false;
  if (!ok) error_ = std::string("couldn't write the output file: ") + std::strerror(errno);
  if (std::fclose(file_) != 0 && ok) {
    error_ = std::string("couldn't finish writing the output file: ") + std::strerror(errno);
    ok = false;
  }
  file_ = nullptr;
  if (ok && rename(temp_.c_str(), target_.c_str()) != 0) {
    error_ = std::string("couldn't replace the output file: ") + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  SyncFolderOf(target_);
  return true;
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
