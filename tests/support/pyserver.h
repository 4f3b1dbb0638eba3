// A Python 3 server (standard library only) started by a test: the script
// prints its port on the first line of its output and serves until its
// standard input closes, which the destructor does before waiting for it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/tempdir.h"

class PyServer {
 public:
  // Starts python3 with the script and arguments; Port() is 0 when it failed.
  PyServer(const std::string& script, const std::vector<std::string>& args) {
    std::string path = dir_.File("server.py");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(script.data(), 1, script.size(), f);
      std::fclose(f);
    }
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>("python3"));
      argv.push_back(path.data());
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    FILE* r = fdopen(out[0], "r");
    char line[64] = {};
    if (r && std::fgets(line, sizeof line, r)) port_ = std::atoi(line);
    out_ = r;
  }
  ~PyServer() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    if (out_) std::fclose(out_);
  }
  PyServer(const PyServer&) = delete;
  PyServer& operator=(const PyServer&) = delete;

  int Port() const { return port_; }
  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* out_ = nullptr;
  int port_ = 0;
};
