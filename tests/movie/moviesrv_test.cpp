#include "movie/moviesrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "imageio/advrdr.h"
#include "imageio/rdrpool.h"
#include "movie/avi.h"
#include "movie/moviesrv_client.h"
#include "movie/testkit.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

using namespace movietest;

namespace {

// A port of its own for each test: ZENTROVUE_MOVIE_PORT stepped per test,
// else one the kernel has free now (a port made from the process id could be
// held by anything else running).
int TestPort() {
  static int step = 0;
  const char* e = std::getenv("ZENTROVUE_MOVIE_PORT");
  if (e && std::atoi(e) > 0) return std::atoi(e) + (step++ % 16);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  EXPECT_GT(port, 0) << "no free loopback port";
  return port;
}

// Points the client at the built server, a private key folder and a free port;
// ends the server it started by its process id.
struct ServerScope {
  TempDir dir;
  MovieServerSettings settings;
  pid_t before = LastMovieServerPid();
  ServerScope() {
    settings.program = MovieServerPath();
    settings.keyFolder = dir.Path();
    settings.port = TestPort();
    SetMovieServerSettings(settings);
  }
  ~ServerScope() {
    const pid_t p = LastMovieServerPid();
    if (p && p != before) {
      kill(p, SIGTERM);
      waitpid(p, nullptr, 0);
    }
  }
  std::string Secret() {
    std::string s;
    EXPECT_TRUE(LoadMovieSecret(dir.Path(), s));
    return s;
  }
};

sockaddr_in Loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket listening on the loopback port (the bind is checked).
int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in a = Loopback(port);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << "port " << port;
  listen(fd, 4);
  return fd;
}

// A stand-in server for one connection: proves a secret, records the request
// line and answers with scripted bytes, the open reply and then one reply per
// frame request.
class FakeServer {
 public:
  FakeServer(int port, std::string secret, std::string reply, std::vector<std::string> frames = {})
      : secret_(std::move(secret)), reply_(std::move(reply)), frames_(std::move(frames)) {
    ls_ = Listen(port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeServer() {
    shutdown(ls_, SHUT_RDWR);
    close(ls_);
    thread_.join();
  }
  std::atomic<bool> accepted{false}, sawClose{false};
  std::string request;

 private:
  void Serve() {
    const int fd = accept(ls_, nullptr, nullptr);
    if (fd < 0) return;
    accepted = true;
    if (!MovieServerHandshake(fd, secret_)) {
      close(fd);
      return;
    }
    if (RecvLine(fd, request, 4096)) {
      SendAll(fd, reply_.data(), reply_.size());
      std::string line;
      for (const std::string& f : frames_) {
        if (!RecvLine(fd, line, 64)) break;
        SendAll(fd, f.data(), f.size());
      }
    }
    char c;
    if (!reply_.empty()) sawClose = recv(fd, &c, 1, 0) <= 0;  // an empty reply: close at once
    close(fd);
  }
  int ls_;
  std::string secret_, reply_;
  std::vector<std::string> frames_;
  std::thread thread_;
};

std::string Rows(int32_t count, const std::string& data) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(static_cast<uint32_t>(count) >> (8 * i));
  return s + data;
}

double Fraction(const std::string& t) {
  double n = 0, d = 1;
  if (std::sscanf(t.c_str(), "%lf/%lf", &n, &d) < 1 || d == 0) return 0;
  return n / d;
}

}  // namespace

TEST(NetReader, ServesEveryFrameOfFfmpegsMoviesExactly) {
  ServerScope scope;
  pid_t first = 0;
  for (const Made& m : kMovies) {
    SCOPED_TRACE(m.name);
    const std::string file = MakeMovie(scope.dir.Path(), m);
    const auto ref = FfmpegFrames(file, m.w, m.h);
    ASSERT_FALSE(ref.empty());
    const std::string probe = Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                     "stream=nb_read_frames,avg_frame_rate -of default=nw=1 " + Quote(file));
    const size_t rateAt = probe.find("avg_frame_rate="), countAt = probe.find("nb_read_frames=");
    ASSERT_NE(rateAt, std::string::npos);
    ASSERT_NE(countAt, std::string::npos);
    // In order, last to first and shuffled, each through a reader of its own.
    const int n = static_cast<int>(ref.size());
    std::vector<int> forward(n), backward(n);
    for (int i = 0; i < n; ++i) forward[i] = i, backward[i] = n - 1 - i;
    std::vector<int> shuffled = forward;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    const std::pair<const char*, std::vector<int>> orders[] = {
        {"in order", forward}, {"backwards", backward}, {"shuffled", shuffled}};
    for (const auto& [how, order] : orders) {
      SCOPED_TRACE(how);
      NetReader r;
      Str name = Str::FromCStr(file.c_str());
      ASSERT_EQ(r.Open(name), 1);
      if (!first) first = LastMovieServerPid();
      EXPECT_EQ(LastMovieServerPid(), first);  // one server for every reader
      EXPECT_EQ(r.Width(), m.w);
      EXPECT_EQ(r.Height(), m.h);
      EXPECT_EQ(r.FrameCount(), std::atoi(probe.c_str() + countAt + 15));
      EXPECT_EQ(r.FrameCount(), n);
      EXPECT_NEAR(r.FrameRate(), Fraction(probe.substr(rateAt + 15)), 1e-9);
      EXPECT_EQ(r.ReaderKind(), kMovieServerReaderCode);
      int wrong = 0;
      for (int f : order) {
        ImgRef img(r.ReadFrame(f, nullptr));
        ASSERT_TRUE(img) << "frame " << f;
        if (BgrOf(img.get()) != ref[f]) ++wrong, ADD_FAILURE() << "frame " << f << " is another frame";
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_FALSE(ImgRef(r.ReadFrame(n, nullptr)));  // past the end: -1 rows
      EXPECT_TRUE(ImgRef(r.ReadFrame(0, nullptr)));  // and the connection goes on
    }
  }
  EXPECT_GT(first, 0);
  EXPECT_EQ(kill(first, 0), 0);
}

TEST(NetReader, OpenReplyLines) {
  struct Case {
    const char* what;
    std::string reply;
    bool opens;
    int w, h, count;
    double rate, aspect;
    int code;
  } cases[] = {
      {"a movie", "1920 1080 240 23.976 1.777 97\n", true, 1920, 1080, 240, 23.976, 1.777, 97},
      {"six zeros", "0 0 0 0 0 0\n", false, 0, 0, 0, 0, 0, 0},
      {"256 bytes, no newline", "64 48 5 24 1.5 97" + std::string(256 - 17, ' '), true, 64, 48, 5, 24, 1.5, 97},
      {"too wide to allocate", "100000 48 5 24 1.5 97\n", false, 0, 0, 0, 0, 0, 0},
      {"too many frames", "64 48 2000000000 24 1.5 97\n", false, 0, 0, 0, 0, 0, 0},
      {"closed before a line", "", false, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerScope scope;
    bool closed = false;
    {
      FakeServer fake(scope.settings.port, scope.Secret(), c.reply);
      NetReader r;
      Str name = Str::FromCStr("/movies/a b.mp4");
      EXPECT_EQ(r.Open(name), c.opens ? 1 : 0);
      EXPECT_EQ(fake.request.substr(8), "/movies/a b.mp4");
      EXPECT_EQ(fake.request.substr(0, 8), "42315000");  // the default reader order
      if (c.opens) {
        EXPECT_EQ(r.Width(), c.w);
        EXPECT_EQ(r.Height(), c.h);
        EXPECT_EQ(r.FrameCount(), c.count);
        EXPECT_DOUBLE_EQ(r.FrameRate(), c.rate);
        EXPECT_DOUBLE_EQ(r.Aspect(), c.aspect);
        EXPECT_EQ(r.ReaderKind(), c.code);
      } else {
        EXPECT_FALSE(r.IsOpen());
      }
      if (!c.opens) {
        for (int i = 0; i < 100 && !fake.sawClose; ++i) usleep(10000);
        closed = fake.sawClose;
      }
    }
    if (!c.opens && !c.reply.empty()) EXPECT_TRUE(closed);  // the client closed the socket
  }
}

TEST(NetReader, FrameRepliesAndDepth) {
  ServerScope scope;
  // 4 x 2 pixels: a refused frame, then rows, then rows again for a 16-bit image.
  std::string rows;
  for (int i = 0; i < 24; ++i) rows += static_cast<char>(10 * i + 5);
  FakeServer fake(scope.settings.port, scope.Secret(), "4 2 3 24 2 118\n", {Rows(-1, ""), Rows(2, rows), Rows(2, rows), Rows(1, "")});
  NetReader r;
  Str name = Str::FromCStr("m.mxf");
  ASSERT_EQ(r.Open(name), 1);
  Str err;
  EXPECT_FALSE(ImgRef(r.ReadFrame(0, nullptr, &err)));
  EXPECT_GT(err.Len(), 0);
  ImgRef img(r.ReadFrame(1, nullptr));
  ASSERT_TRUE(img);
  EXPECT_EQ(BgrOf(img.get()), std::vector<uint8_t>(rows.begin(), rows.end()));
  ReadOptions deep;
  deep.depth = IMG_DEPTH_16;
  ImgRef wide(r.ReadFrame(2, &deep));
  ASSERT_TRUE(wide);
  std::vector<uint16_t> row(4 * 4);
  for (int y = 0; y < 2; ++y) {
    wide->GetRow16(0, y, 4, row.data());
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c)  // red, green, blue from blue, green, red bytes
        EXPECT_EQ(row[4 * x + c], 257 * static_cast<uint8_t>(rows[(y * 4 + x) * 3 + 2 - c]));
  }
  EXPECT_FALSE(ImgRef(r.ReadFrame(0, nullptr)));  // a row count of 1 is not the height
}

TEST(NetReader, NeitherSideGetsAnythingWithoutTheSecret) {
  ServerScope scope;
  const std::string secret = scope.Secret();
  std::string wrong = secret;
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  {  // an impostor server never sees the file name
    FakeServer fake(scope.settings.port, wrong, "64 48 5 24 1.5 97\n");
    NetReader r;
    Str name = Str::FromCStr("/secret/plan.mp4");
    EXPECT_EQ(r.Open(name), 0);
    EXPECT_TRUE(fake.accepted);
    EXPECT_TRUE(fake.request.empty());
  }
  // The real server refuses a client with the wrong secret and sends nothing more.
  ASSERT_TRUE(LaunchMovieServer());
  const int fd = Connect(scope.settings.port);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(MovieClientHandshake(fd, wrong));
  const std::string req = "00000000/etc/passwd\n0\n";
  SendAll(fd, req.data(), req.size());
  char c;
  EXPECT_LE(recv(fd, &c, 1, 0), 0);
  close(fd);
  // And a line end in a name is never sent.
  NetReader r;
  Str name = Str::FromCStr("a.mp4\n0");
  EXPECT_EQ(r.Open(name), 0);
}

TEST(NetReader, KeyFileIsPrivate) {
  TempDir dir;
  std::string a, b;
  ASSERT_TRUE(LoadMovieSecret(dir.Path(), a));
  ASSERT_TRUE(LoadMovieSecret(dir.Path(), b));
  EXPECT_EQ(a, b);
  EXPECT_TRUE(IsMovieSecret(a));
  struct stat st;
  ASSERT_EQ(stat(dir.File("moviesrv.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  chmod(dir.File("moviesrv.key").c_str(), 0644);
  EXPECT_FALSE(LoadMovieSecret(dir.Path(), a));
}

TEST(NetReader, ServerCrashFailsReadsOnly) {
  ServerScope scope;
  const std::string file = MakeMovie(scope.dir.Path(), kMovies[0]);
  NetReader r;
  Str name = Str::FromCStr(file.c_str());
  ASSERT_EQ(r.Open(name), 1);
  ASSERT_TRUE(ImgRef(r.ReadFrame(3, nullptr)));
  const pid_t p = LastMovieServerPid();
  ASSERT_GT(p, 0);
  kill(p, SIGKILL);
  waitpid(p, nullptr, 0);
  Str err;
  EXPECT_FALSE(ImgRef(r.ReadFrame(4, nullptr, &err)));
  EXPECT_GT(err.Len(), 0);
  // A new reader starts a new server.
  NetReader again;
  EXPECT_EQ(again.Open(name), 1);
  EXPECT_NE(LastMovieServerPid(), p);
}

TEST(NetReader, DefaultReaderOrderReachesTheServer) {
  ServerScope scope;
  ReaderMakers saved = CurrentReaderMakers();
  RegisterAvMovies();
  const std::string mp4 = MakeMovie(scope.dir.Path(), kMovies[0]);
  const std::string avi = scope.dir.File("a.avi");
  Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x32:rate=24 -frames:v 2 -c:v mjpeg " + Quote(avi));
  Reader* r = CreateReaderForFile(Str::FromCStr(mp4.c_str()));
  EXPECT_EQ(r->ReaderKind(), kMovieServerReaderCode);
  EXPECT_EQ(r->FrameCount(), 24);
  delete r;
  r = CreateReaderForFile(Str::FromCStr(avi.c_str()));
  EXPECT_EQ(r->ReaderKind(), 'a');
  delete r;
  CurrentReaderMakers() = saved;
}

namespace {

// Gives the client a short reply time for one test.
struct ReplyTime {
  ImageServerSettings saved = CurrentImageServerSettings();
  explicit ReplyTime(int ms) {
    ImageServerSettings s = saved;
    s.replyMs = ms;
    SetImageServerSettings(s);
  }
  ~ReplyTime() { SetImageServerSettings(saved); }
};

// A server that opens any movie as 4 x 2 pixels, 3 frames, and answers frame
// requests by the script of its connection: "stall" sends half a frame and then
// nothing, "trickle" half a frame and then a byte every 200 ms, "serve" whole
// frames; then it takes the next connection.
class ScriptedServer {
 public:
  ScriptedServer(int port, std::string secret, std::vector<std::string> scripts)
      : secret_(std::move(secret)), scripts_(std::move(scripts)) {
    ls_ = Listen(port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedServer() {
    stop_ = true;
    shutdown(ls_, SHUT_RDWR);
    close(ls_);
    thread_.join();
  }
  static std::string Pixels() {
    std::string rows;
    for (int i = 0; i < 24; ++i) rows += static_cast<char>(7 * i + 1);
    return rows;
  }
  std::atomic<int> connections{0};

 private:
  void Serve() {
    for (const std::string& script : scripts_) {
      const int fd = accept(ls_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections;
      std::string line;
      if (MovieServerHandshake(fd, secret_) && RecvLine(fd, line, 4096)) {
        const std::string reply = "4 2 3 24 2 118\n";
        SendAll(fd, reply.data(), reply.size());
        const std::string frame = Rows(2, Pixels());
        while (!stop_ && RecvLine(fd, line, 64)) {
          if (script == "serve") {
            SendAll(fd, frame.data(), frame.size());
            continue;
          }
          SendAll(fd, frame.data(), frame.size() / 2);
          for (size_t at = frame.size() / 2; !stop_ && script == "trickle" && at < frame.size(); ++at) {
            usleep(200000);
            if (!SendAll(fd, frame.data() + at, 1)) break;
          }
          char c;
          while (!stop_ && recv(fd, &c, 1, MSG_DONTWAIT) != 0) usleep(10000);  // until the client goes
          break;
        }
      }
      close(fd);
    }
  }
  int ls_;
  std::string secret_;
  std::vector<std::string> scripts_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

// A server that stops sending in the middle of a frame, or sends a byte at a time,
// fails that frame within the reply time; the next read connects again and succeeds.
TEST(NetReader, StalledFrameFailsWithinTheReplyTimeAndTheNextReadSucceeds) {
  EXPECT_EQ(CurrentImageServerSettings().replyMs, 60000);  // the image-server client's default
  for (const char* how : {"stall", "trickle"}) {
    SCOPED_TRACE(how);
    ServerScope scope;
    ReplyTime shortly(1000);
    ScriptedServer server(scope.settings.port, scope.Secret(), {how, "serve"});
    NetReader r;
    Str name = Str::FromCStr("m.mov");
    ASSERT_EQ(r.Open(name), 1);
    Str err;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ImgRef(r.ReadFrame(1, nullptr, &err)));
    const double took = Seconds(start);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 5.0);
    EXPECT_NE(std::string(err.Text()).find("within 1 s"), std::string::npos) << err.Text();
    ImgRef img(r.ReadFrame(2, nullptr));
    ASSERT_TRUE(img);
    const std::string px = ScriptedServer::Pixels();
    EXPECT_EQ(BgrOf(img.get()), std::vector<uint8_t>(px.begin(), px.end()));
    EXPECT_EQ(server.connections, 2);
  }
}

// Makes the first of the small movies in the scope's folder, opens it through r
// (starting the server) and reads a frame; the server's process id (0 when any of
// that failed) and ffmpeg's frames in ref.
static pid_t OpenServedMovie(ServerScope& scope, NetReader& r, std::vector<std::vector<uint8_t>>& ref) {
  const std::string file = MakeMovie(scope.dir.Path(), kMovies[0]);
  ref = FfmpegFrames(file, kMovies[0].w, kMovies[0].h);
  EXPECT_GT(ref.size(), 6u);
  Str name = Str::FromCStr(file.c_str());
  EXPECT_EQ(r.Open(name), 1);
  const bool read = ImgRef(r.ReadFrame(3, nullptr)).get() != nullptr;
  EXPECT_TRUE(read);
  return ref.size() > 6 && read ? LastMovieServerPid() : 0;
}

// True once the process shows as stopped: a stop signal takes effect only when
// the process is next scheduled, which on a busy machine can follow the next request.
static bool WaitUntilStopped(pid_t p) {
  const std::string path = "/proc/" + std::to_string(p) + "/stat";
  for (int i = 0; i < 6000; ++i) {
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      char buf[512] = {};
      const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      std::fclose(f);
      const char* close = std::strrchr(buf, ')');
      if (n > 0 && close && close[1] == ' ' && (close[2] == 'T' || close[2] == 't')) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The real server frozen (SIGSTOP) mid-run: the frame fails within the reply time,
// the frozen server is ended, and the next read starts a new one and gets ffmpeg's
// frame. A crashed server is the same, without the wait.
TEST(NetReader, FrozenOrCrashedServerIsRestartedOnTheNextRead) {
  for (int sig : {SIGSTOP, SIGKILL}) {
    SCOPED_TRACE(sig == SIGSTOP ? "frozen" : "crashed");
    ServerScope scope;
    ReplyTime shortly(1500);
    NetReader r;
    std::vector<std::vector<uint8_t>> ref;
    const pid_t p = OpenServedMovie(scope, r, ref);
    ASSERT_GT(p, 0);
    kill(p, sig);
    if (sig == SIGKILL) waitpid(p, nullptr, 0);
    if (sig == SIGSTOP) ASSERT_TRUE(WaitUntilStopped(p)) << "the server did not stop";
    const auto start = std::chrono::steady_clock::now();
    Str err;
    EXPECT_FALSE(ImgRef(r.ReadFrame(4, nullptr, &err)));
    EXPECT_LT(Seconds(start), 5.0);
    EXPECT_GT(err.Len(), 0);
    if (sig == SIGSTOP) EXPECT_EQ(waitpid(p, nullptr, WNOHANG), -1);  // ended and reaped by the client
    ImgRef img(r.ReadFrame(5, nullptr));
    ASSERT_TRUE(img);
    EXPECT_TRUE(BgrOf(img.get()) == ref[5]);
    EXPECT_NE(LastMovieServerPid(), p);
  }
}

// An Open that reaches a server which takes the connection and drops it before its
// greeting (one being killed) tries once more, starting a server.
TEST(NetReader, OpenRetriesOnceAfterADroppedHandshake) {
  ServerScope scope;
  const std::string file = MakeMovie(scope.dir.Path(), kMovies[0]);
  std::atomic<bool> dropped{false};
  {
    const int ls = Listen(scope.settings.port);
    ASSERT_FALSE(HasFailure()) << "cannot listen on port " << scope.settings.port;
    std::thread dying([&] {
      const int fd = accept(ls, nullptr, nullptr);
      close(ls);  // the listener goes with it
      if (fd >= 0) close(fd);
      dropped = true;
    });
    NetReader r;
    Str name = Str::FromCStr(file.c_str());
    EXPECT_EQ(r.Open(name), 1);
    dying.join();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(ImgRef(r.ReadFrame(0, nullptr)));
  }
}

namespace {

// A listener that takes connections and never says a word: the kernel completes
// them into its backlog; Count takes them off it, keeping them open.
class SilentListener {
 public:
  explicit SilentListener(int port) : ls_(Listen(port)) { fcntl(ls_, F_SETFL, fcntl(ls_, F_GETFL) | O_NONBLOCK); }
  ~SilentListener() {
    for (int fd : taken_) close(fd);
    close(ls_);
  }
  int Count() {
    for (;;) {
      const int fd = accept4(ls_, nullptr, nullptr, SOCK_NONBLOCK);
      if (fd < 0) break;
      taken_.push_back(fd);
    }
    return static_cast<int>(taken_.size());
  }

 private:
  int ls_;
  std::vector<int> taken_;
};

struct HandshakeTime {
  explicit HandshakeTime(ServerScope& scope, int ms) {
    scope.settings.handshakeMs = ms;
    SetMovieServerSettings(scope.settings);
  }
};

}  // namespace

// Opening against a port whose listener never speaks costs one handshake time.
TEST(NetReader, OpenAgainstASilentListenerWaitsOneHandshakeTime) {
  ServerScope scope;
  HandshakeTime brief(scope, 400);
  SilentListener silent(scope.settings.port);
  ASSERT_FALSE(HasFailure());
  NetReader r;
  Str name = Str::FromCStr("m.mov");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(r.Open(name), 0);
  const double took = Seconds(start);
  EXPECT_EQ(silent.Count(), 1);
  EXPECT_GE(took, 0.35);
  EXPECT_LT(took, 8.0);  // well under the default 10 s: the setting holds
  EXPECT_FALSE(r.IsOpen());
}

// A reader whose server died while a silent listener took its port: the first
// read that connects waits one handshake time, later reads fail at once without
// asking; once the reply time has passed, a read asks again and, with the port
// free by then, starts a server and gets ffmpeg's frame.
TEST(NetReader, SilentServerIsNotAskedAgainPerRead) {
  ServerScope scope;
  HandshakeTime brief(scope, 400);
  ReplyTime reply(3000);
  NetReader r;
  std::vector<std::vector<uint8_t>> ref;
  const pid_t p = OpenServedMovie(scope, r, ref);
  ASSERT_GT(p, 0);
  kill(p, SIGKILL);
  waitpid(p, nullptr, 0);
  std::vector<std::string> errors;
  {
    SilentListener silent(scope.settings.port);
    ASSERT_FALSE(HasFailure());
    for (int k = 0; k < 6; ++k) {
      Str err;
      EXPECT_FALSE(ImgRef(r.ReadFrame(2, nullptr, &err)));
      errors.push_back(err.Text());
    }
    EXPECT_EQ(silent.Count(), 1);
  }
  bool waited = false;
  for (const std::string& e : errors) waited = waited || e == "the movie server gave no answer within 1 s";
  EXPECT_TRUE(waited) << errors[0] << " | " << errors[1];
  EXPECT_EQ(errors.back(), "the movie server gave no answer a moment ago; it is asked again 3 s after that");
  // The listener gone, a read after the reply time reaches a new server.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  ImgBuffer* got = nullptr;
  int failed = 0;
  while (!got && std::chrono::steady_clock::now() < until) {
    got = r.ReadFrame(5, nullptr);
    if (!got) {
      ++failed;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ImgRef img(got);
  ASSERT_TRUE(img) << "no frame after " << failed << " reads";
  EXPECT_TRUE(BgrOf(img.get()) == ref[5]);
  EXPECT_NE(LastMovieServerPid(), p);
}
