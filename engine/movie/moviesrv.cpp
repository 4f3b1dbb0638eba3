/*
 * Serves movie frames over loopback TCP to clients that prove they hold the shared secret.
 * RunMovieServer accepts connections and gives each a detached thread; ServeMovieConnection runs
 * the handshake there, opens one AvMovie for the life of the connection and answers its frame
 * requests in turn. Each thread has its own movie and its own copy of the secret, so the settings
 * are the only data shared here, and they are copied out under a lock. LoadMovieSecret makes the
 * secret on first use and otherwise reads the one on disk.
 */
#include "movie/moviesrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/folders.h"
#include "foundation/osrand.h"
#include "movie/avmovie.h"

namespace {

std::mutex gSettingsLock;
// Null until the first SetMovieServerSettings; while it is null the defaults are worked out afresh
// on each call.
MovieServerSettings* gSettings;

std::string Hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

// Upper-case digits are refused, since Hex writes lower case and proofs are compared as text.
bool IsHex(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ; comparing the sizes first keeps it
// from reading past the shorter string.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The limit holds for each blocking call, not for a whole exchange; 0 turns it off.
void SetTimeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

MovieServerSettings CurrentMovieServerSettings() {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  if (gSettings) return *gSettings;
  MovieServerSettings s;
  s.program = FolderFile(ProgramFolder, "zvmoviesrv");
  s.keyFolder = UserFolder ? UserFolder : "";
  if (const char* p = std::getenv("ZENTROVUE_MOVIE_PORT")) {
    // Text that is no number gives 0, which the range check drops, so the default port stays.
    const int v = std::atoi(p);
    if (v > 0 && v < 65536) s.port = v;
  }
  return s;
}

void SetMovieServerSettings(const MovieServerSettings& s) {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  if (!gSettings) gSettings = new MovieServerSettings;
  *gSettings = s;
}

bool IsMovieSecret(const std::string& s) { return IsHex(s, kMovieSecretHexLen); }

bool LoadMovieSecret(const std::string& folder, std::string& secret, std::string* err) {
  const std::string path = FolderFile(folder.c_str(), "moviesrv.key");
  auto fail = [&](const char* why) {
    if (err) *err = why;
    return false;
  };
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a missing file leads to a new secret; a symbolic link or a refused open goes on to the
  // error below.
  if (fd < 0 && errno == ENOENT) {
    uint8_t raw[kMovieSecretHexLen / 2];
    if (!SecureRandomBytes(raw, sizeof raw)) return fail("no random source");
    const std::string s = Hex(raw, sizeof raw) + "\n";
    // O_EXCL lets one process make the file; another that comes at the same time gets EEXIST and
    // opens that file instead of replacing it.
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const bool ok = write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size()) && fsync(fd) == 0;
      close(fd);
      if (!ok) {
        // A partly written file would be refused as damaged by every later call; with it gone, the
        // next call can make a new one.
        unlink(path.c_str());
        return fail("cannot write the movie-server key");
      }
    } else if (errno != EEXIST) {
      return fail("cannot make the movie-server key");
    }
    fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // made here or by another process
  }
  if (fd < 0) return fail("cannot open the movie-server key");
  struct stat st;
  // Checked on the open descriptor, so it holds for the very file that is read, whatever the path
  // names by then. Mode 0600 passes, 0640 does not.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
    close(fd);
    return fail("the movie-server key is not private to this user");
  }
  char buf[kMovieSecretHexLen + 2] = {};
  // The newline written after the digits is left unread.
  const ssize_t n = read(fd, buf, kMovieSecretHexLen);
  close(fd);
  if (n != static_cast<ssize_t>(kMovieSecretHexLen)) return fail("the movie-server key is damaged");
  secret.assign(buf, kMovieSecretHexLen);
  if (!IsMovieSecret(secret)) return fail("the movie-server key is damaged");
  return true;
}

std::string MovieProof(const std::string& secret, const std::string& text) {
  uint8_t md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const uint8_t*>(text.data()), text.size(), md, &len))
    return std::string();
  return Hex(md, len);
}

std::string MovieNonce() {
  uint8_t raw[16];
  if (!SecureRandomBytes(raw, sizeof raw)) return std::string();
  return Hex(raw, sizeof raw);
}

// Both nonces go into both proofs, so an old answer does not fit a new connection, and the
// differing prefixes keep one side's proof from serving as the other's. The server proves itself
// only after the client has passed.
bool MovieServerHandshake(int fd, const std::string& secret) {
  const std::string sn = MovieNonce();
  if (sn.empty()) return false;
  const std::string hello = "ZVMS " + sn + "\n";
  if (!SendAll(fd, hello.data(), hello.size())) return false;
  std::string line;
  // 97 characters: nonce at 0 to 31, space at 32, proof at 33 to 96. The size is tested before
  // line[32] is read.
  if (!RecvLine(fd, line, 200) || line.size() != 32 + 1 + 64 || line[32] != ' ') return false;
  const std::string cn = line.substr(0, 32);
  if (!IsHex(cn, 32) || !SameText(line.substr(33), MovieProof(secret, "client:" + sn + ":" + cn))) return false;
  const std::string answer = MovieProof(secret, "server:" + cn + ":" + sn) + "\n";
  return SendAll(fd, answer.data(), answer.size());
}

bool MovieClientHandshake(int fd, const std::string& secret, bool* noGreeting, bool* silent) {
  std::string line;
  // A receive time-out shows as EAGAIN; a closed connection leaves errno alone.
  errno = 0;
  const bool greeted = RecvLine(fd, line, 200);
  const bool late = !greeted && (errno == EAGAIN || errno == EWOULDBLOCK);
  if (noGreeting) *noGreeting = !greeted && line.empty() && !late;
  if (silent) *silent = late;
  if (!greeted || line.size() != 5 + 32 || line.compare(0, 5, "ZVMS ") != 0) return false;
  const std::string sn = line.substr(5);
  const std::string cn = MovieNonce();
  if (!IsHex(sn, 32) || cn.empty()) return false;
  const std::string proof = cn + " " + MovieProof(secret, "client:" + sn + ":" + cn) + "\n";
  if (!SendAll(fd, proof.data(), proof.size())) return false;
  // Cleared again, or an EAGAIN left by an earlier call would pass for a time-out here.
  errno = 0;
  if (RecvLine(fd, line, 200)) return SameText(line, MovieProof(secret, "server:" + cn + ":" + sn));
  if (silent) *silent = errno == EAGAIN || errno == EWOULDBLOCK;
  return false;
}

void ServeMovieConnection(int fd, const std::string& secret) {
  SetTimeout(fd, 10);
  std::string line;
  // Nine characters are the least that hold eight digits and a name of one.
  if (!MovieServerHandshake(fd, secret) || !RecvLine(fd, line, kMovieServerMaxLine) || line.size() < 9) {
    close(fd);
    return;
  }
  // A client may pause as long as it likes between frames, so the limit ends with the open
  // request.
  SetTimeout(fd, 0);
  // Eight reader-order digits; the only reader here is libavformat.
  bool digits = true;
  for (int i = 0; i < 8; ++i) digits = digits && line[i] >= '0' && line[i] <= '9';
  const std::string name = line.substr(8);
  AvMovie movie;
  char reply[256];
  // A name with a zero byte would be cut short by c_str() and could open another file than the one
  // asked for.
  if (!digits || name.find('\0') != std::string::npos || !movie.Open(name.c_str(), nullptr)) {
    std::snprintf(reply, sizeof reply, "0 0 0 0 0 0\n");
    SendAll(fd, reply, std::strlen(reply));
    close(fd);
    return;
  }
  // 17 significant digits bring a double back exactly when the client parses it.
  std::snprintf(reply, sizeof reply, "%d %d %d %.17g %.17g %d\n", movie.Width(), movie.Height(), movie.FrameCount(),
                movie.FrameRate(), movie.Aspect(), kMovieServerReaderCode);
  if (!SendAll(fd, reply, std::strlen(reply))) {
    close(fd);
    return;
  }
  const size_t rowBytes = static_cast<size_t>(movie.Width()) * 3;
  // Head and rows share one buffer and go out in one send; 1920 by 1080 takes 4 + 5760 * 1080 =
  // 6220804 bytes.
  std::vector<uint8_t> out(4 + rowBytes * movie.Height());
  while (RecvLine(fd, line, 32)) {
    char* end = nullptr;
    errno = 0;
    const long idx = std::strtol(line.c_str(), &end, 10);
    int32_t rows = -1;
    // strtol reads an empty line as 0, hence the test for it; the test of *end refuses "12x", and
    // errno shows an overflow.
    if (!line.empty() && end && *end == '\0' && errno == 0 && idx >= 0 && idx < movie.FrameCount() &&
        movie.ReadBgr(static_cast<int>(idx), out.data() + 4, rowBytes))
      rows = movie.Height();
    // Least byte first: 1080 goes as 38 04 00 00 and -1 as ff ff ff ff.
    const uint32_t le = static_cast<uint32_t>(rows);
    const uint8_t head[4] = {static_cast<uint8_t>(le), static_cast<uint8_t>(le >> 8), static_cast<uint8_t>(le >> 16),
                             static_cast<uint8_t>(le >> 24)};
    std::memcpy(out.data(), head, 4);
    // A failed frame sends the four bytes alone, and the connection goes on to the next request.
    if (!SendAll(fd, out.data(), rows < 0 ? 4 : out.size())) break;
  }
  close(fd);
}

int RunMovieServer(int port, const std::string& secret) {
  const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ls < 0) return 1;
  const int one = 1;
  // Lets a restarted server bind while connections of the one before it linger in TIME_WAIT.
  setsockopt(ls, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 64) != 0) {
    close(ls);
    return 1;
  }
  for (;;) {
    const int fd = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE) {  // out of descriptors: let connections end
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      break;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int buffer = 8 << 20;  // a whole 1080p frame in flight
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    try {
      std::thread([fd, secret]() { ServeMovieConnection(fd, secret); }).detach();
    } catch (...) {
      // No thread was started, so nobody else would close fd.
      close(fd);
    }
  }
  close(ls);
  return 1;
}
