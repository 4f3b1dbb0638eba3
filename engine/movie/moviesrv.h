// The movie server and its protocol: a separate process that reads movies
// through libavformat and serves their frames as 8-bit blue, green, red rows
// over loopback TCP, one thread per connection.
//
// A connection starts with a mutual proof of the per-user secret: the server
// sends "ZVMS <nonce>", the client answers "<nonce> <HMAC-SHA256(secret,
// "client:" snonce ":" cnonce)>", the server answers its own HMAC over
// "server:" cnonce ":" snonce. Only then does the client send the reader-order
// digits and the file name; the server replies "W H COUNT RATE ASPECT CODE" and
// then, per frame index line, an int32 row count and the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/procio.h"  // SendAll, RecvAll, RecvLine

constexpr int kMovieServerPort = 59933;
// The server's reader code in the open reply.
constexpr int kMovieServerReaderCode = 'v';
// Longest request line the server takes (file names included).
constexpr size_t kMovieServerMaxLine = 4096;
// The secret: 32 random bytes written as 64 lower-case hex digits.
constexpr size_t kMovieSecretHexLen = 64;

// Where the client finds the server and the secret; set by the program from
// its folders, read by every new connection.
struct MovieServerSettings {
  std::string program;    // the server executable; default ProgramFolder "zvmoviesrv"
  std::string keyFolder;  // the folder of the secret file; default UserFolder
  int port = kMovieServerPort;  // default: ZENTROVUE_MOVIE_PORT when set, else 59933
  int handshakeMs = 10000;      // how long the client waits for each handshake line
};
MovieServerSettings CurrentMovieServerSettings();
void SetMovieServerSettings(const MovieServerSettings& s);

// The secret from "moviesrv.key" in the folder, made (mode 0600) when missing.
// False when it cannot be made, or the file is not the user's own and private.
bool LoadMovieSecret(const std::string& folder, std::string& secret, std::string* err = nullptr);
// True for 64 hex digits.
bool IsMovieSecret(const std::string& s);
// 64 hex digits of HMAC-SHA256(secret, text).
std::string MovieProof(const std::string& secret, const std::string& text);
// 32 hex digits from the system's random source; empty on failure.
std::string MovieNonce();

// The two sides of the proof; false (and nothing more sent) when the peer fails it.
// noGreeting (when given) says the server closed the connection before its
// greeting; silent says a line of the server's did not come within the socket's
// receive time-out.
bool MovieServerHandshake(int fd, const std::string& secret);
bool MovieClientHandshake(int fd, const std::string& secret, bool* noGreeting = nullptr, bool* silent = nullptr);

// Serves one accepted connection until the client goes; closes fd.
void ServeMovieConnection(int fd, const std::string& secret);
// Listens on 127.0.0.1:port and serves every connection on its own thread;
// returns only when it cannot listen (1).
int RunMovieServer(int port, const std::string& secret);
