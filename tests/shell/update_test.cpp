/*
 * Tests the updater from the version file to the start of the installer, against a local HTTPS
 * server with keys made for the run. The parsing tests come first and need no server. The
 * UpdateServer fixture points the global update settings and UserFolder at its own server and
 * folders, and RecordingHooks catches what would go to the button strip and the shell.
 * CheckForUpdate leaves the download to another thread, so tests call JoinUpdateThreads before
 * they look at downloaded files or the full message list.
 */
#include "shell/update.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/folders.h"
#include "prefs/prefs.h"
#include "support/logcapture.h"
#include "support/pyserver.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

// ASSERT_TRUE leaves only this helper, which is why it returns void: after a failed open the
// calling test runs on with the failure recorded. An existing file is replaced whole.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The parsing tests lean on both fields: cdnHost completes locations that start with a slash,
// webDomain decides which links are accepted.
UpdateSettings TestSettings() {
  UpdateSettings s;
  s.cdnHost = "cdn.zentrovue.com";
  s.webDomain = "zentrovue.com";
  return s;
}

// A location is either a path from the root, which gets cdnHost, or a full http or https address,
// whose host keeps its port. The path comes back without its leading slash: "/dl/ZvSetup_1100.exe"
// gives "dl/ZvSetup_1100.exe". Refused are a missing file name, dot components, quotes,
// backslashes, blanks, control bytes, a user name and a query.
TEST(Update, DownloadLocationForms) {
  const UpdateSettings s = TestSettings();
  const struct {
    const char* location;
    bool ok;
    const char* host;
    const char* path;
  } cases[] = {
      {"/dl/ZvSetup_1100.exe", true, "cdn.zentrovue.com", "dl/ZvSetup_1100.exe"},
      {"https://files.example.org/a/b/Setup.exe", true, "files.example.org", "a/b/Setup.exe"},
      {"HTTP://files.example.org:8443/Setup.exe", true, "files.example.org:8443", "Setup.exe"},
      {"Setup.exe", false, "", ""},
      {"https://hostonly", false, "", ""},
      {"/dl/Set\"up.exe", false, "", ""},
      {"/dl\\Setup.exe", false, "", ""},
      {"/dl/..", false, "", ""},
      {"/dl/.", false, "", ""},
      {"/dl/../../Setup.exe", false, "", ""},
      {"/dl/", false, "", ""},
      {"/dl/Set up.exe", false, "", ""},
      {"/dl/Setup.exe\x01", false, "", ""},
      {"https://ev\"il/Setup.exe", false, "", ""},
      {"https://user@host/Setup.exe", false, "", ""},
      {"/dl/Setup.exe?x=1", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string host, path;
    EXPECT_EQ(SplitDownloadLocation(c.location, s, host, path), c.ok) << c.location;
    // For a refused location the test asks nothing of host and path.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.location;
    EXPECT_EQ(path, c.path) << c.location;
  }
}

TEST(Update, VersionFileReading) {
  const UpdateSettings s = TestSettings();
  // build and messageStamp stand both at the top level and in the windows object, with different
  // values, so the checks below show which one is used. marketing stands only at the top and must
  // still come through.
  const std::string good =
      "{\"version\": 2400.4, \"marketing\": \"Zentrovue 2024\", \"build\": 1099.6, \"messageStamp\": \"2024-01-01\","
      " \"messages_url\": \"https://www.zentrovue.com/news\","
      " \"suggestions_url\": \"http://www.zentrovue.com/ideas\","
      " \"support_url\": \"https://www.zentrovue.com.evil.org/help\","
      " \"tutorials_url\": \"https://x.zentrovue.com/\\\"\","
      " \"other\": [1, 2],"
      " \"windows\": {\"download\": \"/dl/Setup.exe\", \"build\": 1100, \"messageStamp\": \"2024-02-02\"}}";
  UpdateInfo info;
  ASSERT_TRUE(ParseUpdateInfo(good.c_str(), s, info));
  // The fraction goes: 2400.4 is read as 2400.
  EXPECT_EQ(info.latestVersion, 2400);
  EXPECT_EQ(info.downloadBuild, 1100);  // the windows object wins
  EXPECT_EQ(info.messageStamp, "2024-02-02");
  EXPECT_EQ(info.marketing, "Zentrovue 2024");
  EXPECT_EQ(info.host, "cdn.zentrovue.com");
  EXPECT_EQ(info.path, "dl/Setup.exe");
  EXPECT_EQ(info.links[LINK_MESSAGES], "https://www.zentrovue.com/news");
  // http, a foreign host and a quote keep the built-in links.
  EXPECT_EQ(info.links[LINK_SUGGESTIONS], BuiltInLink(LINK_SUGGESTIONS, s));
  EXPECT_EQ(info.links[LINK_SUPPORT], BuiltInLink(LINK_SUPPORT, s));
  EXPECT_EQ(info.links[LINK_TUTORIALS], BuiltInLink(LINK_TUTORIALS, s));
  EXPECT_EQ(BuiltInLink(LINK_SUPPORT, s), "https://support.zentrovue.com/hc/en-us/categories/18546606861581-Zentrovue");

  // Version, build and a usable download location are all required. A build written as text, or
  // one far too large such as 1e300, refuses the whole file.
  const struct {
    const char* name;
    std::string json;
  } bad[] = {
      {"array", "[1, 2]"},
      {"not json", "<html>"},
      {"empty", ""},
      {"no build", "{\"version\": 2400, \"windows\": {\"download\": \"/dl/Setup.exe\"}}"},
      {"no version", "{\"build\": 1100, \"windows\": {\"download\": \"/dl/Setup.exe\"}}"},
      {"no location", "{\"version\": 2400, \"build\": 1100}"},
      {"build as text", "{\"version\": 2400, \"build\": \"1100\", \"windows\": {\"download\": \"/dl/Setup.exe\"}}"},
      {"huge build", "{\"version\": 2400, \"build\": 1e300, \"windows\": {\"download\": \"/dl/Setup.exe\"}}"},
      {"dot dot", "{\"version\": 2400, \"build\": 1100, \"windows\": {\"download\": \"/dl/..\"}}"},
      {"truncated", good.substr(0, good.size() / 2)},
  };
  for (const auto& b : bad) {
    ScriptedUi ui;
    UpdateInfo i;
    EXPECT_FALSE(ParseUpdateInfo(b.json.c_str(), s, i)) << b.name;
    EXPECT_TRUE(ui.boxes.empty()) << b.name;  // no script error boxes from the reader
  }
  // A link needs https, no port and a host that ends in a dot plus webDomain. The bare domain has
  // 13 characters, so it fails for want of a name before it, not for its length.
  const struct {
    const char* link;
    bool ok;
  } links[] = {{"https://www.zentrovue.com/x", true},   {"https://www.zentrovue.com", true},
               {"https://zentrovue.com/x", false},       {"https://www.zentrovue.com:8080/x", false},
               {"https://www.notzentrovue.com/x", false}, {"https://www.zentrovue.com/a b", false},
               {"ftp://www.zentrovue.com/", false}};
  for (const auto& l : links) EXPECT_EQ(AcceptLink(l.link, s), l.ok) << l.link;
  // The host has at least 12 characters.
  UpdateSettings shortDomain = s;
  // "ab.zv.io" has 8 characters and fails; "abcdef.zv.io" has exactly 12 and passes.
  shortDomain.webDomain = "zv.io";
  EXPECT_FALSE(AcceptLink("https://ab.zv.io/x", shortDomain));
  EXPECT_TRUE(AcceptLink("https://abcdef.zv.io/x", shortDomain));
}

// Strip messages, the stored stamp and the shell, recorded.
class RecordingHooks : public UpdateHooks {
 public:
  // One strip call with its value as text: a state becomes "1" or "0", a colour its decimal
  // number, so that messages of all three kinds compare in one ordered list.
  struct Msg {
    uint32_t msg;
    int32_t control;
    std::string value;
    bool operator==(const Msg& o) const { return msg == o.msg && control == o.control && value == o.value; }
  };
  // Guards msgs, which update threads fill through Add while the test may call Take.
  std::mutex lock;
  std::vector<Msg> msgs;
  std::vector<std::string> opened, started;
  std::string stamp;
  // False until a stamp is written, which stands for messages that were never read.
  bool hasStamp = false;
  // When false, StartInstaller records the path and reports success without starting a process.
  bool spawn = true;

  // SetUpdateHooks returns the hooks it replaces and the destructor puts them back, so nested
  // recorders must end in reverse order.
  RecordingHooks() { prev_ = SetUpdateHooks(this); }
  ~RecordingHooks() override { SetUpdateHooks(prev_); }
  void StripState(void*, int32_t c, bool lit) override { Add(WM_STRIP_BUTTON_STATE, c, lit ? "1" : "0"); }
  void StripColor(void*, int32_t c, int32_t colour) override { Add(WM_STRIP_BUTTON_COLOR, c, std::to_string(colour)); }
  void StripText(void*, int32_t c, const char* t) override { Add(WM_STRIP_BUTTON_TEXT, c, t); }
  bool ReadMessageStamp(std::string& out) override {
    out = stamp;
    return hasStamp;
  }
  void WriteMessageStamp(const char* s) override {
    stamp = s;
    hasStamp = true;
  }
  void Open(const char* target, bool) override { opened.push_back(target); }
  bool StartInstaller(const char* path) override {
    started.push_back(path);
    return spawn ? UpdateHooks::StartInstaller(path) : true;
  }
  // Swaps the list out, so each call gives just the messages since the one before. Tests also call
  // it to drop messages they do not compare.
  std::vector<Msg> Take() {
    std::lock_guard<std::mutex> lk(lock);
    std::vector<Msg> m;
    m.swap(msgs);
    return m;
  }

 private:
  void Add(uint32_t m, int32_t c, std::string v) {
    std::lock_guard<std::mutex> lk(lock);
    msgs.push_back({m, c, std::move(v)});
  }
  UpdateHooks* prev_;
};

using M = RecordingHooks::Msg;
// Colour 99, then lit: the pair sent to the Msg button when there are messages the user has not
// read.
const M kMsgReady[] = {{WM_STRIP_BUTTON_COLOR, kStripMsgButton, "99"}, {WM_STRIP_BUTTON_STATE, kStripMsgButton, "1"}};

// A folder under the system's temporary folder, where programs may run
// (the memory-backed one may forbid it).
class ExecDir {
 public:
  // mkdtemp fills in the X's in place and makes the folder. If it fails, path_ stays empty and the
  // destructor removes nothing.
  ExecDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zvupdate-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ExecDir() {
    // With an error_code a failed removal is reported in ec; the overload without it could throw
    // out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A test CA, a server certificate for localhost, the makers' signing key
// and a foreign one, all made by the openssl tool; and an HTTPS server of a
// folder.
class UpdateServer : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. The steps are joined by &&, so one failing step
  // makes the whole command fail and keysOk_ false; the output goes to log.txt, which SetUp then
  // prints. srv.pem is signed by ca.pem and names localhost only, while other.pem is a CA that has
  // signed no server certificate.
  static void SetUpTestSuite() {
    keys_ = new TempDir;
    std::string k = keys_->Path();
    std::string cmd = "cd '" + k + "' && (" +
                      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key "
                      "-out ca.pem -days 2 -subj /CN=ZvTestCA && "
                      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout other.key "
                      "-out other.pem -days 2 -subj /CN=OtherCA && "
                      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout srv.key "
                      "-out srv.csr -subj /CN=localhost && "
                      "printf 'subjectAltName=DNS:localhost\\n' > ext.cnf && "
                      "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 "
                      "-extfile ext.cnf && "
                      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out sign.key && "
                      "openssl pkey -in sign.key -pubout -out sign.pub && "
                      "openssl genpkey -algorithm ED25519 -out foreign.key && "
                      "openssl pkey -in foreign.key -pubout -out foreign.pub) > log.txt 2>&1";
    keysOk_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(keysOk_) << ReadBytes(keys_->File("log.txt"));
    ASSERT_EQ(mkdir((www_.Path() + "/velmarq").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((www_.Path() + "/velmarq/zentrovue").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((www_.Path() + "/dl").c_str(), 0777), 0);
    // The server picks its port itself, so it must be running before cdnHost can be set. The
    // arguments are folder, certificate and key, in the order the script reads them.
    server_ = std::make_unique<PyServer>(kServer, std::vector<std::string>{www_.Path(), keys_->File("srv.pem"),
                                                                           keys_->File("srv.key")});
    ASSERT_GT(server_->Port(), 0);
    // A copy, taken before the reference below changes the live settings; TearDown writes it back.
    savedSettings_ = CurrentUpdateSettings();
    UpdateSettings& s = CurrentUpdateSettings();
    s.cdnHost = "localhost:" + std::to_string(server_->Port());
    s.caFile = keys_->File("ca.pem");
    s.signerPublicKey = ReadBytes(keys_->File("sign.pub"));
    s.connectTimeoutSec = 10;
    savedUser_ = UserFolder;
    // UserFolder now points into the string held by user_, so TearDown must put the old pointer
    // back before user_ is destroyed.
    UserFolder = user_.Path().c_str();
    // Starts with empty paths, so that an update found by an earlier test does not count as known
    // here.
    AppUpdateState().cur = UpdatePaths();
    installerMarker_ = user_.File("installer-ran.txt");
  }
  void TearDown() override {
    // Joined first, so that no update thread is still at work while the folder and the settings
    // change under it.
    JoinUpdateThreads();
    UserFolder = savedUser_;
    CurrentUpdateSettings() = savedSettings_;
    AppUpdateState().cur = UpdatePaths();
  }

  // The version file offering build 1100 at location.
  void Offer(const std::string& location, const char* stamp = "2024-05-01 10:00:00", int build = 1100) {
    // The texts go into the JSON unescaped, so location and stamp must hold no quotes or
    // backslashes. A second call replaces the file, which is how a test changes the offer.
    std::string json = "{\"version\": 2400, \"marketing\": \"Zentrovue 2024.2\", \"build\": " + std::to_string(build) +
                       ", \"messageStamp\": \"" + stamp + "\", \"windows\": {\"download\": \"" + location + "\"}}";
    WriteFile(www_.File("velmarq/zentrovue/zentrinfo.json"), json);
  }
  // An installer on the server that writes a marker when it runs, signed by
  // the given key (null: no signature).
  void Publish(const char* name, const char* key) {
    std::string path = www_.File(("dl/" + std::string(name)).c_str());
    WriteFile(path, "#!/bin/sh\necho started > '" + installerMarker_ + "'\n");
    chmod(path.c_str(), 0755);
    if (key) Sign(path, key);
  }
  static void Sign(const std::string& file, const char* key) {
    std::string k = keys_->File(key);
    // An ED25519 key signs the message itself and not a digest made beforehand, so the foreign key
    // goes through pkeyutl with -rawin, while the RSA key signs a SHA-256 digest. Both ways write
    // the signature beside the file as .sig, over any earlier one.
    std::string cmd = std::string(std::strstr(key, "foreign") ? "openssl pkeyutl -sign -rawin -inkey '" + k + "' -in '" +
                                                                    file + "' -out '" + file + ".sig'"
                                                              : "openssl dgst -sha256 -sign '" + k + "' -out '" +
                                                                    file + ".sig' '" + file + "'") +
                      " 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Downloads(const char* name) const { return user_.Path() + "/Downloads/" + name; }
  // Waits for the started installer's marker (a spawned process).
  bool InstallerRan() const {
    // The process runs on its own and may write the marker late: up to 200 waits of 25 ms, about 5
    // seconds in all.
    for (int i = 0; i < 200 && !Exists(installerMarker_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return Exists(installerMarker_);
  }

  static const char* kServer;
  static TempDir* keys_;
  static bool keysOk_;
  TempDir www_;
  ExecDir user_;
  // Declared after www_ and so destroyed before it: the server object goes first, then the folder
  // it serves.
  std::unique_ptr<PyServer> server_;
  UpdateSettings savedSettings_;
  const char* savedUser_ = "";
  std::string installerMarker_;
};

TempDir* UpdateServer::keys_ = nullptr;
bool UpdateServer::keysOk_ = false;
// Port 0 lets the system choose a free port, which the script prints, flushed at once, for the
// test to read. Serving happens on a daemon thread while the main thread blocks on standard input;
// when that input closes, the server shuts down.
const char* UpdateServer::kServer = R"PY(
import http.server, ssl, sys, threading, functools
root, cert, key = sys.argv[1:4]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *a): pass
srv = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=root))
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
print(srv.server_address[1], flush=True)
threading.Thread(target=srv.serve_forever, daemon=True).start()
sys.stdin.read()
srv.shutdown()
)PY";

// The straight path: offer, download, ready, messages read, install. CheckForUpdate gives 1 while
// the newer build still has to be fetched and 2 once it is ready in Downloads.
TEST_F(UpdateServer, SignedInstallerIsFetchedAndStarts) {
  RecordingHooks hooks;
  LogCapture log;
  Offer("/dl/ZvSetup_1100.sh");
  Publish("ZvSetup_1100.sh", "sign.key");
  void* w = reinterpret_cast<void*>(0x211);

  EXPECT_EQ(CheckForUpdate(w, 0), 1);
  JoinUpdateThreads();
  // The order matters: the title on the download button, Msg lit, then the download button at 100
  // while the file is fetched and at 99 when it is ready.
  std::vector<M> want = {{WM_STRIP_BUTTON_TEXT, kStripDownloadButton, "Zentrovue 2024.2"}, kMsgReady[0], kMsgReady[1],
                         {WM_STRIP_BUTTON_COLOR, kStripDownloadButton, "100"},
                         {WM_STRIP_BUTTON_STATE, kStripDownloadButton, "1"},
                         {WM_STRIP_BUTTON_COLOR, kStripDownloadButton, "99"},
                         {WM_STRIP_BUTTON_STATE, kStripDownloadButton, "1"}};
  EXPECT_EQ(hooks.Take(), want);
  EXPECT_TRUE(Exists(Downloads("ZvSetup_1100.sh")));
  // The file gains one + for each download attempt.
  EXPECT_EQ(ReadBytes(Downloads("triedB1100.txt")), "+");

  // Ready now; the messages were not read yet.
  EXPECT_EQ(CheckForUpdate(w, 0), 2);
  hooks.Take();
  // Reading the messages stores the stamp: an equal stamp leaves "Msg" unlit,
  // an older one lights it.
  OpenMessagesLink(w);
  EXPECT_EQ(hooks.stamp, "2024-05-01 10:00:00");
  EXPECT_EQ(hooks.opened.back(), BuiltInLink(LINK_MESSAGES, CurrentUpdateSettings()));
  hooks.Take();
  EXPECT_EQ(CheckForUpdate(w, 0), 2);
  std::vector<M> got = hooks.Take();
  ASSERT_GE(got.size(), 2u);
  // An unlit Msg gets its state with no colour before it, so the state stands at index 1, where a
  // lit one has its colour.
  EXPECT_EQ(got[1], (M{WM_STRIP_BUTTON_STATE, kStripMsgButton, "0"}));
  // One second before the offered stamp, so the offered messages count as new again.
  hooks.stamp = "2024-05-01 09:59:59";
  EXPECT_EQ(CheckForUpdate(w, 0), 2);
  got = hooks.Take();
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[1], kMsgReady[0]);

  // Installing: a check, then the start of the verified installer.
  EXPECT_TRUE(InstallUpdate(false));
  EXPECT_FALSE(Exists(installerMarker_));
  EXPECT_TRUE(InstallUpdate(true));
  EXPECT_TRUE(InstallerRan());
  // One start is recorded over both calls, so InstallUpdate(false) asked for none.
  ASSERT_EQ(hooks.started.size(), 1u);
  EXPECT_EQ(hooks.opened.back(), user_.Path() + "/Downloads/");
}

// InstallUpdate checks the signature against the file in Downloads at each call, so an installer
// that passed when it was downloaded can still be refused later.
TEST_F(UpdateServer, TamperedOrForeignSignedInstallersDoNotStart) {
  RecordingHooks hooks;
  LogCapture log;
  Offer("/dl/ZvSetup_1100.sh");
  Publish("ZvSetup_1100.sh", "sign.key");
  EXPECT_EQ(CheckForUpdate(nullptr, 0), 1);
  JoinUpdateThreads();
  ASSERT_TRUE(Exists(Downloads("ZvSetup_1100.sh")));

  // A byte changed after the download.
  std::string inst = Downloads("ZvSetup_1100.sh");
  std::string good = ReadBytes(inst);
  WriteFile(inst, good + "#");
  EXPECT_FALSE(InstallUpdate(true));
  // Signed by a foreign key.
  WriteFile(inst, good);
  // Replaces the .sig that came with the download. The installer's bytes are the good ones again,
  // so only the signer is wrong.
  Sign(inst, "foreign.key");
  EXPECT_FALSE(InstallUpdate(true));
  // No signature at all.
  std::remove((inst + ".sig").c_str());
  EXPECT_FALSE(InstallUpdate(true));
  // With the makers' key unset nothing is trusted.
  Sign(inst, "sign.key");
  CurrentUpdateSettings().signerPublicKey.clear();
  EXPECT_FALSE(InstallUpdate(true));
  // Covers all four refusals above: the hooks were never asked to start anything.
  EXPECT_TRUE(hooks.started.empty());
  EXPECT_FALSE(Exists(installerMarker_));
  // With the key back it is the makers' file again.
  CurrentUpdateSettings().signerPublicKey = ReadBytes(keys_->File("sign.pub"));
  // The start is recorded but no process runs, so none outlives the test.
  hooks.spawn = false;
  EXPECT_TRUE(InstallUpdate(true));
}

// Install Updated says why nothing is installed: no update information to
// read, or an installer whose signature does not verify.
TEST_F(UpdateServer, InstallSaysWhyNothingIsInstalled) {
  LogCapture log;
  {
    // The inner scope ends this recorder before the second half. The one used there is made after
    // the download, so it holds just the box from InstallUpdate.
    ScriptedUi ui;
    EXPECT_FALSE(InstallUpdate(false));  // nothing offered: the version file is missing
    ASSERT_EQ(ui.boxes.size(), 1u);
    // rfind limited to position 0 tests for a prefix; the words after it are left open.
    EXPECT_EQ(ui.boxes[0].text.rfind("Nothing available to install: the update information could not be read", 0), 0u)
        << ui.boxes[0].text;
  }
  Offer("/dl/ZvSetup_1100.sh");
  Publish("ZvSetup_1100.sh", "sign.key");
  EXPECT_EQ(CheckForUpdate(nullptr, 0), 1);
  JoinUpdateThreads();
  const std::string inst = Downloads("ZvSetup_1100.sh");
  WriteFile(inst, ReadBytes(inst) + "#");
  ScriptedUi ui;
  EXPECT_FALSE(InstallUpdate(true));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "The downloaded installer's signature does not verify; it was not started");
  EXPECT_FALSE(Exists(installerMarker_));
}

TEST_F(UpdateServer, ForeignSignedDownloadIsRefused) {
  RecordingHooks hooks;
  ScriptedUi boxes;
  LogCapture log;
  Offer("/dl/ZvSetup_1100.sh");
  Publish("ZvSetup_1100.sh", "foreign.key");
  // Still 1: the signature is judged after the download, which the return value does not wait for.
  EXPECT_EQ(CheckForUpdate(nullptr, 0), 1);
  JoinUpdateThreads();
  std::vector<M> got = hooks.Take();
  ASSERT_FALSE(got.empty());
  // The last two messages are the download button's colour and state, so the colour is the second
  // from the end; 101 shows a failure.
  EXPECT_EQ(got[got.size() - 2], (M{WM_STRIP_BUTTON_COLOR, kStripDownloadButton, "101"}));
  EXPECT_FALSE(Exists(Downloads("ZvSetup_1100.sh")));
  EXPECT_FALSE(Exists(Downloads("ZvSetup_1100.sh.part")));
  EXPECT_FALSE(InstallUpdate(true));
  // log is made after boxes and has a recorder of its own, and that is where the box arrives.
  ASSERT_FALSE(log.ui.boxes.empty());
  EXPECT_EQ(log.ui.boxes.back().text, "Nothing available to install");
  EXPECT_EQ(log.ui.boxes.back().title, kUpdateBoxTitle);
  EXPECT_FALSE(Exists(installerMarker_));
}

TEST_F(UpdateServer, NoSixthUnforcedAttempt) {
  RecordingHooks hooks;
  LogCapture log;
  // Nothing is published under this name, so each download fails and the count of attempts grows
  // by one + per check.
  Offer("/dl/Missing_1100.exe");
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(CheckForUpdate(nullptr, 0), 1) << i;
    JoinUpdateThreads();
    EXPECT_EQ(ReadBytes(Downloads("triedB1100.txt")), std::string(i, '+'));
  }
  hooks.Take();
  // With five attempts on record this check still returns 1 for the newer build but fetches
  // nothing. The forced check below, with 1 as its second argument, passes the limit and adds the
  // sixth +.
  EXPECT_EQ(CheckForUpdate(nullptr, 0), 1);
  JoinUpdateThreads();
  EXPECT_EQ(ReadBytes(Downloads("triedB1100.txt")), "+++++");
  for (const M& m : hooks.Take()) EXPECT_NE(m.value, "100");  // no download started
  EXPECT_EQ(CheckForUpdate(nullptr, 1), 1);
  JoinUpdateThreads();
  EXPECT_EQ(ReadBytes(Downloads("triedB1100.txt")), "++++++");
}

TEST_F(UpdateServer, CertificatesAndHostNamesAreVerified) {
  RecordingHooks hooks;
  Offer("/dl/ZvSetup_1100.sh");
  Publish("ZvSetup_1100.sh", "sign.key");
  UpdateInfo info;
  // The working case comes first, so that the refusals below can be put down to the setting
  // changed for each.
  EXPECT_TRUE(FetchUpdateInfo(info));
  // Another CA, the address instead of the certificate's name, plain HTTP.
  CurrentUpdateSettings().caFile = keys_->File("other.pem");
  EXPECT_FALSE(FetchUpdateInfo(info));
  CurrentUpdateSettings().caFile = keys_->File("ca.pem");
  // The server does listen on this address, so it can be reached; what does not match is the name
  // in its certificate, localhost. The right CA is set again before this, so that the name alone
  // is tested.
  CurrentUpdateSettings().cdnHost = "127.0.0.1:" + std::to_string(server_->Port());
  EXPECT_FALSE(FetchUpdateInfo(info));
  std::string body;
  EXPECT_FALSE(HttpsFetch("http://localhost:" + std::to_string(server_->Port()) + "/velmarq/zentrovue/zentrinfo.json",
                          CurrentUpdateSettings(), &body, nullptr, 1 << 20));
  // With nothing known, both buttons show the failure.
  EXPECT_EQ(CheckForUpdate(nullptr, 0), -1);
  // cdnHost still holds the address, so no version file is read. The download button therefore
  // gets no title, only the failure colour and its lit state.
  std::vector<M> want = {{WM_STRIP_BUTTON_COLOR, kStripMsgButton, "101"},
                         {WM_STRIP_BUTTON_STATE, kStripMsgButton, "1"},
                         {WM_STRIP_BUTTON_COLOR, kStripDownloadButton, "101"},
                         {WM_STRIP_BUTTON_STATE, kStripDownloadButton, "1"}};
  EXPECT_EQ(hooks.Take(), want);
  EXPECT_FALSE(Exists(user_.Path() + "/Downloads"));
}

TEST_F(UpdateServer, OlderBuildsAndTheStartUpSwitch) {
  RecordingHooks hooks;
  ScriptedUi boxes;
  Offer("/dl/ZvSetup_1000.sh", "2024-05-01 10:00:00", 1000);
  EXPECT_EQ(CheckForUpdate(nullptr, 0), 0);
  // An installer left over for an older build is not offered.
  WriteFile(Downloads("triedB1000.txt"), "+");
  // WriteFile makes no folders, so this relies on the check above having made Downloads, although
  // it fetched no installer.
  WriteFile(Downloads("ZvSetup_1000.sh"), "x");
  EXPECT_FALSE(InstallUpdate(true));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "You already have build 1057, the download build is 1000 : No action taken");
  EXPECT_EQ(boxes.boxes[0].type, UIB_OK | UII_WARNING);

  InitPrefs(0);
  Offer("/dl/ZvSetup_1100.sh");
  Publish("ZvSetup_1100.sh", "sign.key");
  // Both -1 and 0 hold back the check at start-up, while the menu check goes ahead with -1.
  for (int v : {-1, 0}) {
    SetPrefInt(PREF_checkUpdates, v);
    EXPECT_FALSE(StartUpdateCheck(nullptr)) << v;
  }
  // Drops the messages of the first check, so that the last line sees those of the start-up check
  // alone.
  hooks.Take();
  SetPrefInt(PREF_checkUpdates, 2);
  EXPECT_TRUE(StartUpdateCheck(nullptr));
  JoinUpdateThreads();
  EXPECT_TRUE(Exists(Downloads("ZvSetup_1100.sh")));
  EXPECT_FALSE(hooks.Take().empty());
}

TEST_F(UpdateServer, ReportsSayWhatTheCheckFound) {
  RecordingHooks hooks;
  auto contains = [](const std::string& text, const char* part) { return text.find(part) != std::string::npos; };
  struct Case {
    const char* name;
    std::function<void()> set;
    UpdateOutcome outcome;
    const char* words;
  };
  // The cases run in this order and lean on each other: the third finds the download that the
  // second started, and the fourth deletes the version file that the second wrote. The last two
  // change cdnHost, which TearDown restores.
  const Case cases[] = {
      {"older build offered", [&] { Offer("/dl/ZvSetup_1000.sh", "2024-05-01 10:00:00", 1000); }, UPDATE_CURRENT,
       "up to date"},
      {"newer build offered",
       [&] {
         Offer("/dl/ZvSetup_1100.sh");
         Publish("ZvSetup_1100.sh", "sign.key");
       },
       UPDATE_NEWER_DOWNLOADING, "being downloaded"},
      {"newer build downloaded", [&] { JoinUpdateThreads(); }, UPDATE_NEWER_READY, "Install Update"},
      {"no version file", [&] { std::remove(www_.File("velmarq/zentrovue/zentrinfo.json").c_str()); },
       UPDATE_NO_INFORMATION, "HTTP 404"},
      {"unreadable version file", [&] { WriteFile(www_.File("velmarq/zentrovue/zentrinfo.json"), "<html>"); },
       UPDATE_NO_INFORMATION, "could not be read"},
      {"nothing listens", [&] { CurrentUpdateSettings().cdnHost = "localhost:1"; }, UPDATE_UNREACHABLE,
       "no network connection"},
      {"no server", [&] { CurrentUpdateSettings().cdnHost.clear(); }, UPDATE_NO_SERVER, "No update server"},
  };
  for (const Case& c : cases) {
    c.set();
    UpdateReport r;
    CheckForUpdate(nullptr, 1, &r);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    const std::string text = UpdateReportText(r);
    EXPECT_TRUE(contains(text, c.words)) << c.name << ": " << text;
    if (c.outcome == UPDATE_UNREACHABLE) EXPECT_TRUE(contains(text, "localhost:1")) << text;
    // The order of the enum counts here: outcomes from UPDATE_NEWER_READY upwards must name the
    // offered build.
    if (c.outcome >= UPDATE_NEWER_READY) EXPECT_TRUE(contains(text, "1100")) << text;
  }
}

TEST_F(UpdateServer, TheMenuCheckAnswersOnTheUserInterfaceThread) {
  RecordingHooks hooks;
  ScriptedUi ui;
  InitPrefs(0);
  // Turned off: said at once, nothing fetched.
  SetPrefInt(PREF_checkUpdates, 0);
  EXPECT_FALSE(StartMenuUpdateCheck(nullptr));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("turned off"), std::string::npos) << ui.boxes[0].text;
  EXPECT_TRUE(hooks.Take().empty());
  ui.boxes.clear();
  // On (or still to be asked): the check runs on its own thread and its box
  // waits for the user-interface thread.
  for (int32_t v : {-1, 2}) {
    SetPrefInt(PREF_checkUpdates, v);
    Offer("/dl/ZvSetup_1000.sh", "2024-05-01 10:00:00", 1000);
    ASSERT_TRUE(StartMenuUpdateCheck(nullptr)) << v;
    JoinUpdateThreads();
    EXPECT_TRUE(ui.boxes.empty()) << v;
    // The check's thread has ended and left one posted item. The box appears only when that item
    // is run here, on the test's own thread.
    EXPECT_EQ(RunPostedUiWork(), 1) << v;
    ASSERT_EQ(ui.boxes.size(), 1u) << v;
    EXPECT_EQ(ui.boxes[0].title, kUpdateBoxTitle);
    EXPECT_NE(ui.boxes[0].text.find("up to date"), std::string::npos) << ui.boxes[0].text;
    ui.boxes.clear();
  }
}

TEST(Update, DocumentsAndLinks) {
  RecordingHooks hooks;
  // The recorder catches the targets, so no viewer or browser opens. ProgramFolder is put back
  // before the ASSERT below, which could otherwise leave the test with the folder still changed.
  const char* saved = ProgramFolder;
  ProgramFolder = "/opt/zv/";
  OpenDocument(4);
  OpenDocument(42);
  OpenWebLink(5);
  OpenSuggestionsLink();
  ProgramFolder = saved;
  ASSERT_EQ(hooks.opened.size(), 4u);
  EXPECT_EQ(hooks.opened[0], "/opt/zv/Documentation/PlanarTrackingManual.pdf");
  EXPECT_EQ(hooks.opened[1], "/opt/zv/Documentation/ZentrovueUM.pdf");
  EXPECT_EQ(hooks.opened[2], BuiltInLink(LINK_TUTORIALS, CurrentUpdateSettings()));
  EXPECT_EQ(hooks.opened[3], BuiltInLink(LINK_SUGGESTIONS, CurrentUpdateSettings()));
}

}  // namespace
