/*
 * Runs the HTTP client against a scripted Python server on the loopback address and checks
 * replies, request bytes, downloads to disk, and the URL and Base64 encoders. Each server test
 * starts its own server with a folder for requests, points a Client at its port and asks for a
 * path that selects the reply. The server stores a request before it answers, so a test can read
 * the stored file once a call has returned the reply. The encoder test needs no server; it writes
 * its results to a file that a Python script checks.
 */
#include "foundation/http.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/pyrun.h"
#include "support/pyserver.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// Answers each path with a scripted reply and keeps each raw request in the
// folder given as its argument, named after the path.
const char* kServer = R"PY(
import socket, sys, threading, os
folder = sys.argv[1]
big = bytes((i * 7 + 3) % 256 for i in range(100000))
R = {
  'ok':        b'HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello',
  'lower':     b'HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nhello',
  'nospace':   b'HTTP/1.0 200 OK\r\nContent-Length:5\r\n\r\nhello',
  'tab':       b'HTTP/1.0 200 OK\r\nCONTENT-LENGTH:\t5\r\n\r\nhello',
  'moved':     b'HTTP/1.0 301 Moved\r\nLocation: /ok\r\nContent-Length: 5\r\n\r\nhello',
  'zero':      b'HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n',
  'nolength':  b'HTTP/1.0 200 OK\r\nServer: x\r\n\r\nhello',
  'twice':     b'HTTP/1.0 200 OK\r\nContent-Length: 9\r\nContent-Length: 3\r\n\r\nabc',
  'longline':  b'HTTP/1.0 200 OK\r\nX-Pad: ' + b'p' * 300 + b'\r\nContent-Length: 5\r\n\r\nhello',
  'longstatus':b'HTTP/1.0 200 ' + b'O' * 300 + b'\r\nContent-Length: 5\r\n\r\nhello',
  'overflow':  b'HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nhello',
  'negative':  b'HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello',
  'junk':      b'HTTP/1.0 200 OK\r\nContent-Length: 5x\r\n\r\nhello',
  'overlimit': b'HTTP/1.0 200 OK\r\nContent-Length: 104857601\r\n\r\nhello',
  'short':     b'HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nhello',
  'big':       b'HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n' + big,
  'broken':    b'HTTP/1.0 200 OK\r\nContent-Length: 10000\r\n\r\n' + big[:3000],
  'post':      b'HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok',
  'garbage':   b'\x00\x01\x02\xff\r\n\r\n',
  'closed':    b'',
}
def handle(c):
    with c:
        c.settimeout(5)
        data = b''
        while b'\r\n\r\n' not in data:
            d = c.recv(4096)
            if not d: return
            data += d
        head, _, rest = data.partition(b'\r\n\r\n')
        lines = head.split(b'\r\n')
        path = lines[0].split(b' ')[1][1:].decode()
        want = 0
        for l in lines[1:]:
            k, _, v = l.partition(b':')
            if k.strip().lower() == b'content-length': want = int(v)
        if want or lines[0].startswith(b'POST '):
            want += 2  # the line end after the body, empty or not
            c.settimeout(2)
            try:
                while len(rest) < want:
                    d = c.recv(4096)
                    if not d: break
                    rest += d
            except socket.timeout:
                pass
        with open(os.path.join(folder, path.replace('/', '_') + '.req'), 'wb') as f:
            f.write(data[:len(head) + 4] + rest)
        c.sendall(R.get(path.split('?')[0], b'HTTP/1.0 404 No\r\nContent-Length: 0\r\n\r\n'))
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(16)
print(s.getsockname()[1], flush=True)
def serve():
    while True:
        try: c, _ = s.accept()
        except OSError: return
        threading.Thread(target=handle, args=(c,), daemon=True).start()
threading.Thread(target=serve, daemon=True).start()
sys.stdin.read()
s.close()
)PY";

// Owns an HttpClient for the length of a test and collects its log lines. The log callback
// captures this, so a Client must stay where it was built and not be copied or moved.
struct Client {
  HttpClient c;
  std::vector<std::string> log;
  explicit Client(int port) {
    c.port = port;
    c.log = [this](const char* line) { log.push_back(line); };
  }
  ~Client() { ReleaseHttpClient(c); }
  // The body, or "<null>".
  std::string Get(const char* path) {
    char* r = HttpGet(c, path, "127.0.0.1", nullptr);
    // The marker keeps a failed request apart from an empty body, which the "zero" case needs. The
    // copy stops at the first NUL, so binary bodies are compared through HttpGet directly. The
    // caller frees the buffer.
    std::string s = r ? std::string(r) : "<null>";
    std::free(r);
    return s;
  }
};

}  // namespace

TEST(Http, RepliesAgainstALocalServer) {
  TempDir reqs;
  PyServer server(kServer, {reqs.Path()});
  ASSERT_GT(server.Port(), 0);
  const struct {
    const char* path;
    const char* body;
  } cases[] = {
      {"ok", "hello"},         {"lower", "hello"},      {"tab", "hello"},         {"nospace", "<null>"},
      {"moved", "<null>"},     {"zero", ""},            {"nolength", "<null>"},   {"twice", "abc"},
      {"longline", "<null>"},  {"longstatus", "<null>"}, {"overflow", "<null>"},  {"negative", "<null>"},
      {"junk", "<null>"},      {"overlimit", "<null>"}, {"short", "<null>"},      {"garbage", "<null>"},
      {"closed", "<null>"},    {"missing", "<null>"},
  };
  Client cl(server.Port());
  // With two lengths the last one counts: 3 gives "abc". The redirect is not followed although it
  // has a body. 104857601 is one more than 100 * 1024 * 1024 and is refused, and "short" fails
  // because 50 bytes are announced and 5 arrive. A length needs a space or tab after its colon.
  for (const auto& c : cases) EXPECT_EQ(cl.Get(c.path), c.body) << c.path;
  // A binary body of 100000 bytes arrives whole, NUL-terminated.
  char* big = HttpGet(cl.c, "big", "127.0.0.1", nullptr);
  ASSERT_TRUE(big);
  std::string want;
  // The same formula as the server's big body, so the two can be compared byte for byte.
  for (int i = 0; i < 100000; ++i) want += static_cast<char>((i * 7 + 3) % 256);
  EXPECT_EQ(std::string(big, 100000), want);
  EXPECT_EQ(big[100000], 0);
  std::free(big);

  // The request as sent: path, host, agent, extra header, no credentials.
  cl.c.authorization = strdup("dXNlcjpwYXNz");
  char* r = HttpGet(cl.c, "ok?x=1", "127.0.0.1", "X-Extra: 1");
  std::free(r);
  // The server names the file after the full path with its query, but looks up the reply by the
  // part before "?".
  EXPECT_EQ(ReadBytes(reqs.File("ok?x=1.req")),
            "GET /ok?x=1 HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: ZentrovueUpdate/1.0\r\nX-Extra: 1\r\n\r\n");
  // The comparison covers the whole log, so it also shows that none of the earlier requests,
  // failed ones included, wrote a line.
  EXPECT_EQ(cl.log, std::vector<std::string>{"Credentials are not sent over plain HTTP"});

  // Nobody listening, an unknown host.
  Client none(1);
  EXPECT_EQ(none.Get("ok"), "<null>");
  none.c.connectTimeoutMs = 500;
  EXPECT_EQ(none.Get("ok"), "<null>");
  // The top-level name "invalid" is reserved and never resolves, so the connection fails at the
  // name lookup.
  EXPECT_FALSE(HttpConnect(none.c, "no-such-host.invalid"));
}

TEST(Http, PostAnnouncesItsBodyAndEndsWithALineEnd) {
  TempDir reqs;
  PyServer server(kServer, {reqs.Path()});
  ASSERT_GT(server.Port(), 0);
  Client cl(server.Port());
  // The stored request must still come out in one piece and in order, since the server keeps
  // receiving until the announced body and its line end are there.
  cl.c.sendChunk = 3;  // many small sends
  cl.c.connectTimeoutMs = 2000;
  char* r = HttpPost(cl.c, "post", "0123456789", "127.0.0.1", nullptr);
  ASSERT_TRUE(r);
  EXPECT_STREQ(r, "ok");
  std::free(r);
  // Content-Length is 10 and leaves out the closing line end, although that is sent too. A null
  // content type gives the form type.
  EXPECT_EQ(ReadBytes(reqs.File("post.req")),
            "POST /post HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: ZentrovueUpdate/1.0\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\n\r\n0123456789\r\n");
  // An empty body is still announced, as length 0, and still followed by its line end, hence two
  // line ends after the one that closes the last header. The request replaces the earlier
  // post.req.
  r = HttpPost(cl.c, "post", "", "127.0.0.1", "text/plain");
  std::free(r);
  EXPECT_EQ(ReadBytes(reqs.File("post.req")),
            "POST /post HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: ZentrovueUpdate/1.0\r\n"
            "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n\r\n");
}

TEST(Http, Downloads) {
  TempDir reqs, out;
  PyServer server(kServer, {reqs.Path()});
  ASSERT_GT(server.Port(), 0);
  Client cl(server.Port());
  std::string target = out.File("inst.exe");

  ASSERT_TRUE(HttpDownload(cl.c, "big", target.c_str(), "127.0.0.1"));
  std::string got = ReadBytes(target);
  ASSERT_EQ(got.size(), 100000u);
  // The last byte checks the end of the file: 99999 * 7 + 3 = 699996, which leaves 92 modulo 256.
  EXPECT_EQ(static_cast<unsigned char>(got[99999]), (99999 * 7 + 3) % 256);
  EXPECT_GT(cl.c.rate, 0);
  ASSERT_EQ(cl.log.size(), 1u);
  // rfind with position 0 can match only at the start, so this tests a prefix without searching
  // the whole line.
  EXPECT_EQ(cl.log[0].rfind("Download complete. ", 0), 0u);
  // The speed depends on the machine, so the search leaves out the unit's prefix: "Byte/sec" is
  // also found within "KByte/sec".
  EXPECT_NE(cl.log[0].find("Byte/sec for inst.exe"), std::string::npos);

  cl.log.clear();
  // The target still holds the 100000 bytes from before, so an empty result proves that it was
  // replaced. An empty download counts as a success.
  ASSERT_TRUE(HttpDownload(cl.c, "zero", target.c_str(), "127.0.0.1"));
  EXPECT_EQ(ReadBytes(target), "");
  ASSERT_EQ(cl.log.size(), 1u);
  EXPECT_NE(cl.log[0].find("KByte/sec for inst.exe"), std::string::npos);

  // A broken download keeps its ".tmp" with the whole pieces; the target is gone.
  cl.log.clear();
  EXPECT_FALSE(HttpDownload(cl.c, "broken", target.c_str(), "127.0.0.1"));
  EXPECT_EQ(out.Names(), std::vector<std::string>{"inst.exe.tmp"});
  // The server announces 10000 bytes and sends 3000. Of these 2048 are kept; the last 952 did not
  // fill a piece and are dropped.
  EXPECT_EQ(ReadBytes(target + ".tmp").size(), 2048u);
  ASSERT_EQ(cl.log.size(), 1u);
  EXPECT_EQ(cl.log[0].rfind("Download failed after ", 0), 0u);
  // 2048 bytes round to 0.00 MB and the announced 10000 bytes to 0.01 MB.
  EXPECT_NE(cl.log[0].find("0.00 MB transferred of 0.01 MB"), std::string::npos) << cl.log[0];

  // No length, a bad status: nothing is written.
  TempDir clean;
  std::string t2 = clean.File("x.bin");
  EXPECT_FALSE(HttpDownload(cl.c, "nolength", t2.c_str(), "127.0.0.1"));
  EXPECT_FALSE(HttpDownload(cl.c, "moved", t2.c_str(), "127.0.0.1"));
  EXPECT_TRUE(clean.Names().empty());
}

TEST(Http, EncodersAgainstPython) {
  // A space becomes "+", the slash "%2F" and the tilde "%7E". Python's quote_plus leaves the tilde
  // alone, so the script below replaces it before comparing.
  EXPECT_EQ(([] { Str s; UrlEncode("a b/c~", s); return std::string(s.Text()); })(), "a+b%2Fc%7E");
  int32_t n = -1;
  // White space inside the text is skipped. Any other foreign character, such as the "!" below,
  // makes the whole call give null and sets the count to 0.
  uint8_t* d = Base64Decode("aGVs bG8=", n);
  ASSERT_TRUE(d);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(d), n), "hello");
  std::free(d);
  d = Base64Decode("aGVs!bG8=", n);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(n, 0);
  {
    std::vector<uint8_t> b48(48, 0xAB), b49(49, 0xAB);
    Str a, b;
    Base64EncodeLines(b48.data(), 48, a);
    Base64EncodeLines(b49.data(), 49, b);
    // 48 bytes make exactly one line of 64 characters, plus two for the line end. The 49th byte
    // starts a second line of four characters and its line end, 6 more. No bytes give no line at
    // all.
    EXPECT_EQ(a.Len(), 66);
    EXPECT_EQ(std::string(a.Text()).substr(64), "\r\n");
    EXPECT_EQ(b.Len(), 66 + 6);
    EXPECT_EQ(std::string(b.Text()).substr(66), "qw==\r\n");
    Str e;
    Base64EncodeLines(b48.data(), 0, e);
    EXPECT_EQ(e.Len(), 0);
  }

  // Random texts and byte strings: the encodings against urllib and base64.
  std::mt19937 rng(2310);
  TempDir dir;
  std::string in = dir.File("in.txt"), ours = dir.File("ours.txt");
  FILE* fi = std::fopen(in.c_str(), "wb");
  FILE* fo = std::fopen(ours.c_str(), "wb");
  for (int k = 0; k < 200; ++k) {
    // Lengths run from 0 to 199, so empty input and all three padding cases can occur.
    int len = static_cast<int>(rng() % 200);
    std::vector<uint8_t> bytes(len);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng() % 255 + 1);  // no NUL for the text encoder
    std::string hex;
    char h[4];
    for (uint8_t b : bytes) {
      std::snprintf(h, sizeof h, "%02x", b);
      hex += h;
    }
    std::string text(bytes.begin(), bytes.end());
    Str url, lines;
    UrlEncode(text.c_str(), url);
    // Each started group of three bytes takes four characters, plus one for the terminator: 5
    // bytes need 4 * 2 + 1 = 9.
    std::vector<char> plain(4 * ((len + 2) / 3) + 1);
    int32_t pl = Base64Encode(bytes.data(), len, plain.data());
    EXPECT_EQ(pl, 4 * ((len + 2) / 3));
    Base64EncodeLines(bytes.data(), len, lines);
    // Decoding our own lines, with extra white space, gives the bytes back.
    std::string spaced;
    for (char ch : std::string(lines.Text())) {
      spaced += ch;
      if (rng() % 7 == 0) spaced += " \t"[rng() % 2];
    }
    int32_t cnt = -1;
    uint8_t* back = Base64Decode(spaced.c_str(), cnt);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + cnt), bytes);
    std::free(back);
    std::fprintf(fi, "%s\n", hex.c_str());
    std::string l = lines.Text();
    // Line ends are replaced so that a record stays on one line of the file. The script builds its
    // expected text with the same marks and the same "-" for empty.
    for (auto& ch : l)
      if (ch == '\r') ch = '<';
      else if (ch == '\n') ch = '>';
    std::fprintf(fo, "%s %s %s\n", url.Text(), plain.data(), l.empty() ? "-" : l.c_str());
  }
  // Both files must be closed before the script starts, or buffered records could be missing from
  // what it reads.
  std::fclose(fi);
  std::fclose(fo);
  const char* script = R"PY(
import sys, base64, urllib.parse
ins = open(sys.argv[1]).read().split('\n')[:-1]
ours = open(sys.argv[2]).read().split('\n')[:-1]
assert len(ins) == len(ours) == 200
for h, o in zip(ins, ours):
    b = bytes.fromhex(h)
    url, plain, lines = o.split(' ')
    want_url = urllib.parse.quote_plus(b, safe='').replace('~', '%7E')
    assert url == want_url, (url, want_url)
    p = base64.b64encode(b).decode()
    assert plain == p, (plain, p)
    want_lines = ''.join(p[i:i + 64] + '<>' for i in range(0, len(p), 64)) or '-'
    assert lines == want_lines, (lines, want_lines)
    assert base64.b64decode(plain) == b
print('ok')
)PY";
  int status = -1;
  std::string res = RunPython(script, "'" + in + "' '" + ours + "'", &status);
  EXPECT_EQ(status, 0) << res;
  EXPECT_EQ(res, "ok\n");
}
