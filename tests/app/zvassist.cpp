// The assistant's answer to a handshake challenge: zvassist CHALLENGE prints
// the response the listener expects.
#include <cstdio>
#include <cstdlib>

#include "listener/snoop.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zvassist CHALLENGE\n");
    return 2;
  }
  std::printf("%s\n", AssistantResponse(std::strtoll(argv[1], nullptr, 10)).c_str());
  return 0;
}
