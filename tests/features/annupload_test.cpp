#include "features/annupload.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "features/annsave.h"
#include "features/testkit.h"
#include "support/pyrun.h"
#include "support/pyserver.h"

namespace {

// A test certificate authority and three server certificates made by openssl:
// "good" for 127.0.0.1 signed by the authority, "wronghost" for another name
// signed by it, and "untrusted", self-signed.
class TestPki {
 public:
  TestPki() {
    const std::string d = dir.Path();
    const std::string cmd =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=ZvTestCA && "
        "for n in good:IP:127.0.0.1,DNS:localhost wronghost:DNS:wrong.example; do "
        "  name=${n%%:*}; san=${n#*:}; "
        "  openssl req -newkey rsa:2048 -nodes -keyout $name.key -out $name.csr -subj /CN=$name && "
        "  printf 'subjectAltName=%s\\n' $san > $name.ext && "
        "  openssl x509 -req -in $name.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $name.pem -days 2 "
        "    -extfile $name.ext || exit 1; "
        "done && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days 2 "
        "  -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1";
    ok = std::system(("(" + cmd + ") >/dev/null 2>&1").c_str()) == 0;
  }
  std::string Cert(const char* n) const { return dir.File((std::string(n) + ".pem").c_str()); }
  std::string Key(const char* n) const { return dir.File((std::string(n) + ".key").c_str()); }
  std::string Ca() const { return dir.File("ca.pem"); }

  TempDir dir;
  bool ok = false;
};

// The data-collection server as the uploader meets it: stores each request
// body in the folder and answers the uploaded file's length (mode "ack"),
// that length plus one ("plus1"); "slow" waits a second before acknowledging.
const char* kServer = R"(
import base64, http.server, os, ssl, sys, threading, time
cert, key, mode, outdir = sys.argv[1:5]
count = [0]
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        count[0] += 1
        with open(os.path.join(outdir, 'body%d.bin' % count[0]), 'wb') as f:
            f.write(body)
        with open(os.path.join(outdir, 'req%d.txt' % count[0]), 'w') as f:
            f.write('%s %s %s\n%s' % (self.command, self.path, self.request_version, self.headers))
        text = body.decode('ascii')
        content = text.split('Content-Type: application/octet-stream\n\n', 1)[1].split('\n\n', 1)[0]
        n = len(base64.b64decode(content.replace('\n', ''))) - 4
        if mode == 'plus1':
            n += 1
        if mode == 'slow':
            time.sleep(1.0)
        reply = str(n).encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
    def log_message(self, *a):
        pass
class S(http.server.HTTPServer):
    def handle_error(self, request, client_address):
        pass
httpd = S(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
print(httpd.server_address[1], flush=True)
threading.Thread(target=httpd.serve_forever, daemon=True).start()
sys.stdin.read()
)";

// An independent form of the request body for one file.
const char* kGolden = R"(
import base64, sys
path, name = sys.argv[1], sys.argv[2]
data = open(path, 'rb').read()
crc = 0xFFFFFFFF
for b in data:
    crc ^= (b - 256 if b >= 128 else b) & 0xFFFFFFFF
    for _ in range(8):
        crc = (crc >> 1) ^ (0xEDB88320 if crc & 1 else 0)
crc ^= 0xFFFFFFFF
content = data + crc.to_bytes(4, 'little')
b = '---------------A408634BDIehd08nse9352GGFFF---------\n'
out = b + 'Content-Disposition: form-data; name="crc"\n\n' + '%08x\n' % crc
out += b + 'Content-Disposition: form-data; name="fname"\n\n' + name + '\n'
out += b + 'Content-Disposition: form-data; name="content"; filename="%s"\n' % name
out += 'Content-Type: application/octet-stream\n\n'
for i in range(0, len(content), 54):
    out += base64.b64encode(content[i:i + 54]).decode() + '\n'
out += '\n---------------A408634BDIehd08nse9352GGFFF-----------\n'
sys.stdout.write(out)
)";

// A valid training file of n 3 x 2 patches.
std::string AnnFile(int n, int seed) {
  std::string f(64, '\0');
  std::memcpy(&f[0], "ZentrANN", 8);
  const int32_t counts[2] = {1, n};
  std::memcpy(&f[24], counts, 8);
  for (int i = 0; i < n; i++) {
    std::string rec(64, '\0');
    const int32_t v[8] = {1, i, 0, 0, 3, 2, 1, 12};
    std::memcpy(&rec[0], v, 32);
    f += rec;
    for (int b = 0; b < 24; b++) f += static_cast<char>(seed * 31 + b * 17 + i);  // bytes of 0x80 and up too
  }
  return f;
}

void Write(const std::string& path, const std::string& bytes) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), fp);
  std::fclose(fp);
}

// Sets a file's modification time some seconds into the past.
void Age(const std::string& path, int seconds) {
  struct timeval tv[2];
  gettimeofday(&tv[0], nullptr);
  tv[0].tv_sec -= seconds;
  tv[1] = tv[0];
  utimes(path.c_str(), tv);
}

TEST(AnnUpload, ChecksumAndBody) {
  struct Case {
    std::string bytes;
    uint32_t crc;
  } cases[] = {{"", 0}, {"abc", 0x352441c2}, {"\x80", 0x3f459352}, {"123456789", 0xcbf43926}};
  for (const Case& c : cases) {
    EXPECT_EQ(AnnUploadCrc(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.crc) << c.bytes;
  }
  // 100 bytes and the checksum: one line of 72 characters, one of 68 ending in one "=".
  std::string data(100, '\0');
  for (int i = 0; i < 100; i++) data[i] = static_cast<char>(i * 7 + 200);
  const std::string body = AnnUploadBody("x.ann", reinterpret_cast<const uint8_t*>(data.data()), data.size());
  const size_t at = body.find("Content-Type: application/octet-stream\n\n") + 40;
  const size_t l1 = body.find('\n', at), l2 = body.find('\n', l1 + 1);
  EXPECT_EQ(l1 - at, 72u);
  EXPECT_EQ(l2 - l1 - 1, 68u);
  EXPECT_EQ(body[l2 - 1], '=');
  EXPECT_NE(body[l2 - 2], '=');
  EXPECT_EQ(body.substr(l2 + 1), "\n---------------A408634BDIehd08nse9352GGFFF-----------\n");
  EXPECT_EQ(body.find('\r'), std::string::npos);

  TempDir d;
  Write(d.File("x.ann"), data);
  EXPECT_EQ(RunPython(kGolden, "'" + d.File("x.ann") + "' x.ann"), body);
}

class AnnUploadServer : public ::testing::Test {
 protected:
  // Made once, for every test of the suite.
  static TestPki& Pki() {
    static TestPki made;
    return made;
  }
  void SetUp() override {
    if (!Pki().ok) GTEST_SKIP() << "openssl could not make the test certificates";
  }
  AnnUploadSettings Settings(int port, const char* host = "127.0.0.1") {
    AnnUploadSettings s;
    s.server = "https://" + std::string(host) + ":" + std::to_string(port);
    s.caFile = Pki().Ca();
    s.timeoutSeconds = 20;
    s.log = [this](const char* m) { logged.push_back(m); };
    return s;
  }
  std::vector<std::string> Bodies() {
    std::vector<std::string> out;
    for (int i = 1; std::filesystem::exists(seen.File(("body" + std::to_string(i) + ".bin").c_str())); i++) {
      out.push_back(ReadBytes(seen.File(("body" + std::to_string(i) + ".bin").c_str())));
    }
    return out;
  }
  bool Upload(const AnnUploadSettings& s) {
    const int started = StartAnnUpload(files.Path().c_str(), s);
    WaitAnnUpload();
    EXPECT_FALSE(AnnUploadRunning());
    return started == 1;
  }

  TempDir files, seen;
  std::vector<std::string> logged;
};

TEST_F(AnnUploadServer, AcknowledgedFilesAreDeletedOthersStay) {
  PyServer server(kServer, {Pki().Cert("good"), Pki().Key("good"), "ack", seen.Path()});
  ASSERT_GT(server.Port(), 0);
  const std::string a = AnnFile(2, 1), b = AnnFile(1, 2);
  Write(files.File("a.ann"), a);
  Write(files.File("b.ANN"), b);
  Write(files.File("broken.ann"), a.substr(0, a.size() - 3));  // not a whole file
  std::string magic = a, count = a, rows = a;
  magic[0] = 'z';
  count[28] = '\x7f';  // more records than the file holds
  rows[64 + 28] = 16;  // row bytes that do not fit the width
  Write(files.File("magic.ann"), magic);
  Write(files.File("count.ann"), count);
  Write(files.File("rows.ann"), rows);
  Write(files.File("empty.ann"), "");
  Write(files.File("notes.txt"), a);
  Age(files.File("empty.ann"), 40 * 86400);  // old and unsent: still kept
  Age(files.File("broken.ann"), 40 * 86400);
  ASSERT_TRUE(Upload(Settings(server.Port())));

  EXPECT_EQ(files.Names(),
            (std::vector<std::string>{"broken.ann", "count.ann", "empty.ann", "magic.ann", "notes.txt", "rows.ann"}));
  const auto bodies = Bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // The body of a.ann equals the independent form.
  Write(seen.File("a.copy"), a);
  const std::string want = RunPython(kGolden, "'" + seen.File("a.copy") + "' a.ann");
  EXPECT_TRUE(bodies[0] == want || bodies[1] == want);
  const std::string req = ReadBytes(seen.File("req1.txt"));
  EXPECT_NE(req.find("POST /cgi-bin/uploadann2.php HTTP/1.0"), std::string::npos) << req;
  EXPECT_NE(req.find(std::string("Content-Type: ") + kAnnUploadContentType), std::string::npos) << req;
}

TEST_F(AnnUploadServer, FilesStayWithoutAVerifiedAcknowledgement) {
  struct Case {
    const char* what;
    const char* cert;
    const char* mode;
    const char* host;  // the address the uploader is given
    bool sent;         // whether the server sees the request
  } cases[] = {{"length plus one", "good", "plus1", "127.0.0.1", true},
               {"untrusted certificate", "untrusted", "ack", "127.0.0.1", false},
               {"wrong host name", "wronghost", "ack", "127.0.0.1", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PyServer server(kServer, {Pki().Cert(c.cert), Pki().Key(c.cert), c.mode, seen.Path()});
    ASSERT_GT(server.Port(), 0);
    Write(files.File("a.ann"), AnnFile(1, 3));
    logged.clear();
    ASSERT_TRUE(Upload(Settings(server.Port(), c.host)));
    EXPECT_EQ(files.Names(), std::vector<std::string>{"a.ann"});
    EXPECT_EQ(Bodies().size(), c.sent ? 1u : 0u);
    EXPECT_EQ(logged.size(), 1u);
    std::filesystem::remove_all(seen.Path());
    std::filesystem::create_directory(seen.Path());
  }
}

TEST_F(AnnUploadServer, StartsOnlyWithAnHttpsServerAFolderAndNoUploadRunning) {
  Write(files.File("a.ann"), AnnFile(1, 4));
  AnnUploadSettings s = Settings(1);
  // No server set: the user has not agreed to uploads.
  s.server.clear();
  EXPECT_EQ(StartAnnUpload(files.Path().c_str(), s), 0);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("no upload server"), std::string::npos);
  // Plain HTTP is refused before anything is sent.
  s.server = "http://127.0.0.1:1";
  EXPECT_EQ(StartAnnUpload(files.Path().c_str(), s), 0);
  EXPECT_EQ(logged.size(), 2u);
  s = Settings(1);
  EXPECT_EQ(StartAnnUpload(files.File("missing").c_str(), s), 0);
  EXPECT_EQ(StartAnnUpload(files.File("a.ann").c_str(), s), 0);
  EXPECT_FALSE(AnnUploadRunning());
  EXPECT_EQ(files.Names(), std::vector<std::string>{"a.ann"});

  // One upload at a time.
  PyServer server(kServer, {Pki().Cert("good"), Pki().Key("good"), "slow", seen.Path()});
  ASSERT_GT(server.Port(), 0);
  const AnnUploadSettings ok = Settings(server.Port());
  ASSERT_EQ(StartAnnUpload(files.Path().c_str(), ok), 1);
  EXPECT_TRUE(AnnUploadRunning());
  EXPECT_EQ(StartAnnUpload(files.Path().c_str(), ok), 0);
  WaitAnnUpload();
  EXPECT_FALSE(AnnUploadRunning());
  EXPECT_TRUE(files.Names().empty());
  EXPECT_EQ(Bodies().size(), 1u);
}

}  // namespace
