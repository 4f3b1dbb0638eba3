// The movie server: zvmoviesrv -l PORT, with the secret as the first line of
// its standard input.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "movie/moviesrv.h"

int main(int argc, char** argv) {
  int port = kMovieServerPort;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-l") == 0) port = std::atoi(argv[i + 1]);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "zvmoviesrv: bad port\n");
    return 2;
  }
  std::string secret;
  char c;
  while (secret.size() <= kMovieSecretHexLen && read(0, &c, 1) == 1 && c != '\n') secret += c;
  if (!IsMovieSecret(secret)) {
    std::fprintf(stderr, "zvmoviesrv: no key on standard input\n");
    return 2;
  }
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, 0);
    close(null);
  }
  signal(SIGPIPE, SIG_IGN);
  return RunMovieServer(port, secret);
}
