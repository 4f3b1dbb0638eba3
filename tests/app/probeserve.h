// A test helper that stays up and answers calls, one after another: a start
// of a Wine process costs far more than most calls take
// (tests/support/helperrun.sh is the other side).
//   HELPER --serve DIR
// DIR holds two FIFOs, req and rep. A call ID writes DIR/ID.args (the working
// folder, then the arguments, each ended by a NUL) and DIR/ID.env (the
// caller's ZV_ and ZENTROVUE_ variables as NAME=VALUE, each ended by a NUL),
// then the line ID to req. The helper runs the call with those variables set
// (the others of that kind unset), its output in DIR/ID.out and DIR/ID.err,
// and answers the line "ID STATUS" on rep. DIR/ready holds the helper's
// process id once it takes calls. Between calls it handles the messages of
// its thread, so that no window is kept waiting on it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "controls/gui.h"
#include "controls/winexit.h"
#include "../support/helpermark.h"

extern char** environ;

namespace zvserve {

// The NUL-ended records of a file; false when it cannot be read.
inline bool Records(const std::string& path, std::vector<std::string>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string all;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) all.append(chunk, n);
  std::fclose(f);
  out->clear();
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\0', at);
    if (end == std::string::npos) break;
    out->push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

inline bool Served(const char* name) {
  return std::strncmp(name, "ZV_", 3) == 0 || std::strncmp(name, "ZENTROVUE_", 10) == 0;
}

// The caller's variables of the served kinds in place of those set now.
inline void TakeEnvironment(const std::vector<std::string>& vars) {
  std::set<std::string> now;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq && Served(*e)) now.insert(std::string(*e, static_cast<size_t>(eq - *e)));
  }
  std::set<std::string> given;
  for (const std::string& v : vars) {
    const size_t eq = v.find('=');
    if (eq == std::string::npos || !Served(v.c_str())) continue;
    given.insert(v.substr(0, eq));
    setenv(v.substr(0, eq).c_str(), v.c_str() + eq + 1, 1);
  }
  for (const std::string& n : now)
    if (!given.count(n)) unsetenv(n.c_str());
}

inline void Answer(int rep, const std::string& id, int status) {
  const std::string line = id + " " + std::to_string(status) + "\n";
  if (write(rep, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    std::fprintf(stderr, "cannot answer call %s: %s\n", id.c_str(), std::strerror(errno));
}

// Runs the call ID; its status (the helper's own, or 1 when the call could not be read).
inline int Call(const char* name, const std::string& dir, const std::string& id, int (*run)(int, char**)) {
  std::vector<std::string> args, vars;
  const std::string base = dir + "/" + id;
  const bool read_args = Records(base + ".args", &args), read_vars = Records(base + ".env", &vars);
  unlink((base + ".args").c_str());
  unlink((base + ".env").c_str());
  const int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0) {
    std::fprintf(stderr, "call %s: cannot write its output: %s\n", id.c_str(), std::strerror(errno));
    if (out >= 0) close(out);
    if (err >= 0) close(err);
    return 1;
  }
  std::fflush(nullptr);
  const int keep_out = dup(1), keep_err = dup(2);
  dup2(out, 1);
  dup2(err, 2);
  close(out);
  close(err);
  int status = 1;
  if (!read_args || !read_vars || args.empty()) {
    std::fprintf(stderr, "%s: cannot read call %s\n", name, id.c_str());
  } else if (chdir(args[0].c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot change to %s: %s\n", name, args[0].c_str(), std::strerror(errno));
  } else {
    TakeEnvironment(vars);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name));
    for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    try {
      status = run(argc, argv.data());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: the call ended with an exception: %s\n", name, e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: the call ended with an exception of unknown type\n", name);
    }
    ZvHelperSayStatus(name, argc, argv.data(), status);
  }
  std::fflush(nullptr);
  dup2(keep_out, 1);
  dup2(keep_err, 2);
  close(keep_out);
  close(keep_err);
  return status;
}

[[noreturn]] inline void Serve(const char* name, const std::string& dir, int (*run)(int, char**)) {
  // Read-write: neither open waits for the other side, and no end of file comes.
  const int req = open((dir + "/req").c_str(), O_RDWR | O_CLOEXEC);
  const int rep = open((dir + "/rep").c_str(), O_RDWR | O_CLOEXEC);
  if (req < 0 || rep < 0) {
    std::fprintf(stderr, "%s: cannot open the FIFOs in %s: %s\n", name, dir.c_str(), std::strerror(errno));
    QuitBeforeWine(1);
  }
  if (FILE* f = std::fopen((dir + "/ready.new").c_str(), "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(getpid()));
    std::fclose(f);
    std::rename((dir + "/ready.new").c_str(), (dir + "/ready").c_str());
  } else {
    std::fprintf(stderr, "%s: cannot write %s/ready\n", name, dir.c_str());
    QuitBeforeWine(1);
  }
  std::string pending, last;
  for (;;) {
    pollfd p = {req, POLLIN, 0};
    const int ready = poll(&p, 1, 50);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    if (ready <= 0) continue;
    char chunk[512];
    const ssize_t n = read(req, chunk, sizeof chunk);
    if (n <= 0) continue;
    pending.append(chunk, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      const std::string id = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (id.empty() || id.find('/') != std::string::npos) continue;
      // The last call's output has been read by now: its caller let the next one in.
      if (!last.empty()) {
        unlink((dir + "/" + last + ".out").c_str());
        unlink((dir + "/" + last + ".err").c_str());
      }
      last = id;
      Answer(rep, id, Call(name, dir, id, run));
    }
  }
}

}  // namespace zvserve

// The helper's main: a call, or with --serve DIR the server of calls.
[[noreturn]] inline void ZvHelperRun(const char* name, int argc, char** argv, int (*run)(int, char**)) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) zvserve::Serve(name, argv[2], run);
  ZvHelperStart();
  ZvHelperEnd(name, argc, argv, run(argc, argv));
}
