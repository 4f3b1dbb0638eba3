// The run's output and input files, the Output object, getline, file copies
// and deletions, starting programs, and exit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/procio.h"
#include "kodrel/builtin.h"
#include "kodrel/kdvnodes.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kLineBuffer = 16384;
std::atomic<uint32_t> gTempSerial{0};

bool IsStd(FILE* f) { return f == stdin || f == stdout || f == stderr; }
KdvRef* Num(KdvInterp* in, double v, int32_t line) { return NewDoubleThing(in, v, line); }

char* HeapCopy(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s, n);
  return p;
}

bool HasOutput(const KdvOutput& o) { return o.file || o.path; }

// 32-bit integer by truncation toward zero; outside the range -2147483648.
int32_t Trunc32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// IEEE single to half, to nearest with ties to even.
uint16_t FloatToHalf(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const uint32_t exp = (x >> 23) & 0xFFu;
  uint32_t mant = x & 0x7FFFFFu;
  if (exp == 0xFF) return static_cast<uint16_t>(sign | 0x7C00u | (mant ? 0x200u | (mant >> 13) : 0));
  const int32_t e = static_cast<int32_t>(exp) - 127 + 15;
  if (e >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  if (e <= 0) {
    if (e < -10) return static_cast<uint16_t>(sign);
    mant |= 0x800000u;
    const int shift = 14 - e;
    uint32_t h = mant >> shift;
    const uint32_t rest = mant & ((1u << shift) - 1);
    const uint32_t half = 1u << (shift - 1);
    if (rest > half || (rest == half && (h & 1u))) ++h;
    return static_cast<uint16_t>(sign | h);
  }
  uint32_t h = (static_cast<uint32_t>(e) << 10) | (mant >> 13);
  const uint32_t rest = mant & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;  // may carry into the exponent: right
  return static_cast<uint16_t>(sign | h);
}

// The bytes of a value as a method writes them, byte order applied.
int32_t ValueBytes(const std::string& method, double v, bool big, unsigned char* out) {
  int32_t n = 0;
  if (method == "OutByte") {
    out[0] = static_cast<unsigned char>(KdvInt32(v) & 0xFF);
    return 1;
  }
  if (method == "OutShort" || method == "OutUShort" || method == "ShortToHex") {
    const uint16_t s = static_cast<uint16_t>(KdvInt32(v) & 0xFFFF);
    std::memcpy(out, &s, 2);
    n = 2;
  } else if (method == "HalfToHex") {
    const uint16_t s = FloatToHalf(static_cast<float>(v));
    std::memcpy(out, &s, 2);
    n = 2;
  } else if (method == "OutInt" || method == "OutUInt") {
    const int32_t i = KdvInt32(v);
    std::memcpy(out, &i, 4);
    n = 4;
  } else if (method == "IntToHex" || method == "UIntToHex") {
    const int32_t i = Trunc32(v);
    std::memcpy(out, &i, 4);
    n = 4;
  } else if (method == "OutFloat" || method == "FloatToHex") {
    const float f = static_cast<float>(v);
    std::memcpy(out, &f, 4);
    n = 4;
  } else if (method == "OutDouble" || method == "DoubleToHex") {
    std::memcpy(out, &v, 8);
    n = 8;
  }
  if (big)
    for (int32_t i = 0; i < n / 2; ++i) std::swap(out[i], out[n - 1 - i]);
  return n;
}

bool IsWriteMethod(const std::string& m) {
  return m == "OutByte" || m == "OutShort" || m == "OutUShort" || m == "OutInt" || m == "OutUInt" ||
         m == "OutFloat" || m == "OutDouble";
}
bool IsHexMethod(const std::string& m) {
  return m == "ShortToHex" || m == "HalfToHex" || m == "IntToHex" || m == "UIntToHex" || m == "FloatToHex" ||
         m == "DoubleToHex";
}

// Words of a command line: blanks separate, double quotes group, \" is a quote.
std::vector<std::string> SplitCommand(const std::string& s) {
  std::vector<std::string> words;
  std::string w;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
      w += '"';
      ++i;
      inWord = true;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) words.push_back(w);
      w.clear();
      inWord = false;
    } else {
      w += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(w);
  return words;
}

}  // namespace

bool KdvOpenOutput(KdvOutput& o, const char* path) {
  o.file = nullptr;
  o.path = HeapCopy(path);
  o.tempPath = nullptr;
  struct stat st;
  const bool exists = ::stat(path, &st) == 0;
  // A file we may not write is not replaced either: opening it reports.
  if (!exists || (S_ISREG(st.st_mode) && ::access(path, W_OK) == 0)) {
    // Beside the target, so that the rename on closing stays on its file system.
    for (int attempt = 0; attempt < 16 && !o.file; ++attempt) {
      std::string tmp = std::string(path) + ".~zv" + std::to_string(getpid()) + "-" +
                        std::to_string(gTempSerial.fetch_add(1));
      const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        break;
      }
      if (exists) (void)::fchmod(fd, st.st_mode & 07777);
      o.file = ::fdopen(fd, "w");
      if (!o.file) {
        ::close(fd);
        ::unlink(tmp.c_str());
        break;
      }
      o.tempPath = HeapCopy(tmp.c_str());
    }
  }
  if (!o.file) o.file = std::fopen(path, "w");
  return o.file != nullptr;
}

void KdvCloseOutput(KdvOutput& o, bool keep) {
  if (o.file && !IsStd(o.file)) {
    const bool written = std::fclose(o.file) == 0;
    if (o.tempPath) {
      // A symbolic link is written through: the file it names is replaced.
      std::string target = o.path ? o.path : "";
      struct stat st;
      if (!target.empty() && ::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
          target = real;
          std::free(real);
        }
      }
      if (keep && written && !target.empty() && std::rename(o.tempPath, target.c_str()) == 0) {
      } else {
        std::remove(o.tempPath);
      }
    } else if (!keep && o.path && *o.path) {
      std::remove(o.path);
    }
  }
  o.file = nullptr;
  std::free(o.path);
  std::free(o.tempPath);
  o.path = nullptr;
  o.tempPath = nullptr;
}

KdvRef* ExitThing::Call(const char*, Tab<KdvRef*>&, int32_t) {
  interp->flow = 12;
  return nullptr;
}

KdvRef* OpenOutThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str path;
  if (args.Count() != 1 || !KdvArgText(args[0], path) || path.Len() == 0) return nullptr;
  interp->outputStack.Append(interp->output);
  interp->output = KdvOutput{};
  if (!KdvOpenOutput(interp->output, path.Text())) interp->RunTimeError("Can't open output file", line);
  return nullptr;
}

KdvRef* CloseOutThing::Call(const char*, Tab<KdvRef*>&, int32_t line) {
  Tab<KdvOutput>& st = interp->outputStack;
  if (st.Count() > 0) {
    KdvCloseOutput(interp->output, true);
    interp->output = st[st.Count() - 1];
    st.SetCount(st.Count() - 1);
  } else if (HasOutput(interp->output)) {
    KdvCloseOutput(interp->output, true);
  } else {
    interp->RunTimeError("can't close output, none open", line);
  }
  return nullptr;
}

KdvRef* OpenInpThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str path;
  if (args.Count() != 1 || !KdvArgText(args[0], path)) return Num(interp, 0, line);
  FILE* f = std::fopen(path.Text(), "r");
  if (!f) return Num(interp, 0, line);
  if (interp->input) interp->inputStack.Append(interp->input);
  interp->input = f;
  return Num(interp, 1, line);
}

KdvRef* BinaryInpThing::Call(const char*, Tab<KdvRef*>&, int32_t line) {
  // POSIX streams translate no line ends: there is nothing to switch.
  if (!interp->input) interp->RunTimeError("can't make input binary, none open", line);
  return nullptr;
}

KdvRef* CloseInpThing::Call(const char*, Tab<KdvRef*>&, int32_t line) {
  if (interp->input) {
    if (!IsStd(interp->input)) std::fclose(interp->input);
    if (interp->scriptFile == interp->input) interp->scriptFile = nullptr;
    interp->input = nullptr;
  } else {
    interp->RunTimeError("can't close input, none open", line);
  }
  Tab<FILE*>& st = interp->inputStack;
  if (st.Count() > 0) {
    interp->input = st[st.Count() - 1];
    st.SetCount(st.Count() - 1);
  }
  return nullptr;
}

KdvRef* GetLineThing::Call(const char*, Tab<KdvRef*>&, int32_t line) {
  char buf[kLineBuffer];
  buf[0] = 0;
  if (!interp->input || !std::fgets(buf, sizeof buf, interp->input)) buf[0] = 0;
  return NewStringThing(interp, buf, line);
}

KdvRef* DeleteFileThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str path;
  if (args.Count() != 1 || !KdvArgText(args[0], path) || path.Len() == 0) return Num(interp, 0, line);
  std::error_code ec;
  // Files only, as the name says: a folder is never removed.
  const fs::file_status st = fs::symlink_status(path.Text(), ec);
  if (ec || fs::is_directory(st)) return Num(interp, 0, line);
  const bool ok = fs::remove(path.Text(), ec);
  return Num(interp, ok && !ec ? 1 : 0, line);
}

KdvRef* CopyFileThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 3 || !args[0] || !args[1] || !args[2]) return Num(interp, 0, line);
  Str from, to;
  if (!KdvArgText(args[0], from) || !KdvArgText(args[1], to) || from.Len() == 0 || to.Len() == 0)
    return Num(interp, 0, line);
  const bool failIfExists = KdvInt32(args[2]->ToDouble()) != 0;
  std::error_code ec;
  if (!fs::is_regular_file(from.Text(), ec)) return Num(interp, 0, line);
  const bool ok = fs::copy_file(from.Text(), to.Text(),
                                failIfExists ? fs::copy_options::none : fs::copy_options::overwrite_existing, ec);
  return Num(interp, ok && !ec ? 1 : 0, line);
}

KdvRef* SystemThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  const int32_t n = args.Count();
  if (n < 1 || n > 3 || (n == 3 && !args[2])) return Num(interp, 0, line);
  if (n >= 2 && !args[1]) return Num(interp, 0, line);
  const int32_t mode = n == 3 ? KdvInt32(args[2]->ToDouble()) : -1;
  Str folder, command;
  if (n >= 2) KdvArgText(args[1], folder);
  if (!KdvArgText(args[0], command)) return Num(interp, 0, line);
  std::vector<std::string> argv;
  if (mode < 0)
    argv = {"/bin/sh", "-c", command.Text()};
  else
    argv = SplitCommand(command.Text());
  if (argv.empty()) return Num(interp, 0, line);
  const pid_t pid = SpawnInFolder(argv, folder.Len() ? folder.Text() : nullptr);
  if (pid <= 0) return Num(interp, 0, line);
  if (mode >= 1) {
    ReapWhenDone(pid);
    return Num(interp, 0, line);
  }
  const int code = WaitExitCode(pid);
  return Num(interp, code < 0 ? 0 : code, line);
}

// ---- Output

KdvRef* ZvxOutputThing::GetAttr(const char* name, int32_t line) {
  if (std::strcmp(name, "chars") == 0) {
    const long pos = interp->output.file ? std::ftell(interp->output.file) : 0;
    return Num(interp, static_cast<double>(pos < 0 ? 0 : pos), line);
  }
  if (std::strcmp(name, "bigEndian") == 0) return Num(interp, mode, line);
  interp->RunTimeError("No such attribute", line);
  return nullptr;
}

int32_t ZvxOutputThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  const int32_t ln = target ? target->Line() : line;
  if (std::strcmp(name, "bigEndian") == 0 && value) {
    mode = KdvInt32(value->ToDouble());
    return 1;
  }
  if (std::strcmp(name, "binary") == 0 && value) {
    // Text and binary writing are the same on POSIX streams.
    (void)value->ToDouble();
    return 1;
  }
  interp->RunTimeError("No such attribute", ln);
  return 0;
}

KdvRef* ZvxOutputThing::Call(const char* name, Tab<KdvRef*>& args, int32_t line) {
  FILE* f = interp->output.file;
  if (!f) {
    interp->RunTimeError("can't change output, not open", line);
    return nullptr;
  }
  const std::string m = name ? name : "";
  const int32_t n = args.Count();
  if (IsWriteMethod(m) && n == 1 && args[0]) {
    unsigned char b[8];
    const int32_t k = ValueBytes(m, args[0]->ToDouble(), mode != 0, b);
    std::fwrite(b, 1, static_cast<size_t>(k), f);
    return nullptr;
  }
  if (m == "Unbuffered" && n == 0) {
    std::fflush(f);
    std::setvbuf(f, nullptr, _IONBF, 0);
    return nullptr;
  }
  if (IsHexMethod(m) && (n == 1 || n == 2) && args[0]) {
    Str sep;
    if (n == 2 && args[1]) KdvArgText(args[1], sep);
    unsigned char b[8];
    const int32_t k = ValueBytes(m, args[0]->ToDouble(), mode != 0, b);
    Str out;
    for (int32_t i = 0; i < k; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", b[i]);
      out.AppendStr(sep);
      out.Append(hex);
    }
    return NewStringThing(interp, out.Text(), line);
  }
  return KdvRef::Call(name, args, line);
}
