// NetReader: a movie read through the movie server (movie/moviesrv.h), one
// connection per reader, made again when it is lost. A frame whose reply does
// not arrive whole within the image-server reply time (60 s by default) fails;
// a server that stalled is ended and the next read starts one and opens the
// movie again. A server that says nothing within the handshake time is not
// asked again by reads within the reply time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "imageio/reader.h"

class NetReader final : public SizedReader {
 public:
  NetReader() = default;
  ~NetReader() override;
  // Connects (starting the server when none answers), proves the secret both
  // ways, and opens the movie. A name holding a line end is refused.
  int Open(Str& name) override;
  int ReaderKind() override { return kind_; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;

  bool IsOpen() const { return fd_ >= 0; }

 private:
  void CloseSocket();
  // Connects (retrying once after a handshake the peer broke off) and opens the
  // movie; the socket, or -1 (silent, when given, says the server let the
  // handshake time pass without a word).
  int Connect(const std::string& name, int32_t& w, int32_t& h, int32_t& count, double& rate, double& aspect,
              int32_t& code, bool* silent);
  // A reader whose connection was lost: connects again and opens the same
  // movie, unless the server gave no answer within the reply time before.
  bool Reconnect(Str* err);

  int fd_ = -1;
  std::string name_;  // the movie, once opened
  int32_t kind_ = 0;
  std::vector<uint8_t> row_;
  std::mutex lock_;
};

// Parses an open reply; false unless width, height and count are nonzero and
// within the movie limits and rate and aspect are nonzero.
bool ParseMovieOpenReply(const char* line, int32_t& w, int32_t& h, int32_t& count, double& rate, double& aspect,
                         int32_t& code);

// Starts the server (the settings' program and port) with the secret on its
// standard input and waits up to 5 s for it to listen; true when it was started.
bool LaunchMovieServer();
// The process id of the last server started here, 0 when none.
pid_t LastMovieServerPid();
// Starts the server program with the secret; its process id, or 0.
pid_t SpawnMovieServer(const char* program, int port, const std::string& secret);
