// The movie readers registered for a test, the movie-server client pointed at
// the built server (MovieServerPath()) with a private key folder and a port of its
// own; the server it started is ended by its process id.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "imageio/rdrpool.h"
#include "movie/avi.h"
#include "movie/moviesrv.h"
#include "movie/moviesrv_client.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

struct MovieReadersScope {
  ReaderMakers saved = CurrentReaderMakers();
  MovieServerSettings savedServer = CurrentMovieServerSettings();
  TempDir keys;
  pid_t before = LastMovieServerPid();
  // slot: which of the test programs' ports (0-3) this one takes.
  explicit MovieReadersScope(const std::string& program, int slot = 0) {
    RegisterAvMovies();
    MovieServerSettings s;
    s.program = program.c_str();
    s.keyFolder = keys.Path();
    const char* e = std::getenv("ZENTROVUE_MOVIE_PORT");
    s.port = (e && std::atoi(e) > 0 ? std::atoi(e) + 15 : 24000 + static_cast<int>(getpid() % 2000) * 4) + slot;
    SetMovieServerSettings(s);
  }
  ~MovieReadersScope() {
    FlushReaderPool();
    const pid_t p = LastMovieServerPid();
    if (p && p != before) {
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
    SetMovieServerSettings(savedServer);
    CurrentReaderMakers() = saved;
  }
  MovieReadersScope(const MovieReadersScope&) = delete;
  MovieReadersScope& operator=(const MovieReadersScope&) = delete;
};
