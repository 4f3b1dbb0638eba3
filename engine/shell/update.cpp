/*
 * Asks a download server for the newest build, fetches its installer with a detached signature,
 * and starts the installer only after that signature verifies. CheckForUpdate and InstallUpdate
 * both go through PrepareUpdatePaths, which fetches and parses the version file, stores the result
 * in the shared update state and hands back a snapshot. A check may pass its snapshot to a
 * background thread that downloads, and an atomic flag keeps this to one download at a time.
 * Thread handles are kept in a list until they are joined or abandoned at the end. Effects on the
 * button strip, links and installer go through hooks that can be replaced.
 */
#include "shell/update.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/helpdocs.h"
#include "foundation/fileutil.h"
#include "foundation/folders.h"
#include "kodrel/json.h"
#include "kodrel/interp.h"
#include "foundation/threads.h"
#include "foundation/uihooks.h"
#include "prefs/prefs.h"
#include "foundation/errlog.h"

extern char** environ;

namespace {

// Limits in bytes; the installer's 2097152000 is 2000 times 1048576. HttpsFetch enforces them
// while data arrives, and the signature's size is tested again on disk before it is read.
constexpr int64_t kMaxVersionFile = 1048576;
constexpr int64_t kMaxInstaller = 2097152000;
constexpr int64_t kMaxSignature = 65536;

UpdateHooks gHeadless;
// Starts at the built-in hooks and never becomes null, so callers need no test. It is atomic
// because update threads read it.
std::atomic<UpdateHooks*> gHooks{&gHeadless};

void Log(const char* line) {
  if (AppErrorLog) AppErrorLog->Add(line);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// RFC 3986 characters: no quote, space, backslash, control or other byte.
bool UrlChars(const std::string& s) {
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    // strchr also matches the terminating zero of its list, so a zero byte needs its own test.
    if (!std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) || c == 0) return false;
  }
  return true;
}

// A host name with an optional port.
bool HostChars(const std::string& h) {
  if (h.empty()) return false;
  // Without a colon, substr takes the whole text as the name. With two colons the second lands in
  // the port, where the digit test refuses it.
  size_t colon = h.find(':');
  std::string name = h.substr(0, colon);
  if (name.empty() || name.front() == '.' || name.front() == '-') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '.' && c != '-') return false;
  if (colon != std::string::npos) {
    std::string port = h.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (unsigned char c : port)
      if (!std::isdigit(c)) return false;
  }
  return true;
}

// The installer's file name: plain characters, not "." or "..".
bool FileNameChars(const std::string& n) {
  if (n.empty() || n == "." || n == "..") return false;
  for (unsigned char c : n)
    if (!std::isalnum(c) && !std::strchr("._-+", c)) return false;
  return true;
}

bool EndsWithNoCase(const std::string& s, const std::string& end) {
  // The size test comes first so that the pointer cannot start before the text.
  return s.size() >= end.size() && strcasecmp(s.c_str() + s.size() - end.size(), end.c_str()) == 0;
}

bool StartsWithNoCase(const char* s, const char* start) { return strncasecmp(s, start, std::strlen(start)) == 0; }

// A JSON number as an integer: rounded, 0 when it is no number or out of range.
int32_t IntOf(KdvRef* v) {
  if (!v || std::strcmp(v->TypeName(), "Double") != 0) return 0;
  double d = std::round(v->ToDouble());
  // The bound keeps the cast inside int32_t, where a larger double would be undefined behaviour.
  // NaN fails the comparison and gives 0 as well.
  return std::fabs(d) < 2e9 ? static_cast<int32_t>(d) : 0;
}

// On failure out keeps its old value, so ParseUpdateInfo does not lose an earlier message stamp to
// a later one of the wrong type.
bool TextOf(KdvRef* v, std::string& out) {
  Str s;
  if (!v || std::strcmp(v->TypeName(), "String") != 0 || !KdvStringOf(v, s)) return false;
  out = s.Text();
  return true;
}

// Also called from the download thread, so the strip hooks must cope with calls from outside the
// user-interface thread.
void Light(void* w, int32_t control, int32_t colour) {
  UpdateHooks& h = CurrentUpdateHooks();
  h.StripColor(w, control, colour);
  h.StripState(w, control, true);
}

std::mutex gThreadsLock;
// Holds the handles of finished threads too, until JoinUpdateThreads or EndUpdateThreads empties
// it.
std::vector<std::unique_ptr<ThreadHandle>> gThreads;

void KeepThread(std::unique_ptr<ThreadHandle> t) {
  std::lock_guard<std::mutex> lk(gThreadsLock);
  gThreads.push_back(std::move(t));
}

// A return value smaller than the bytes offered makes curl abort the transfer. This stops a body
// that outgrows its limit even when the server announced no size.
size_t WriteToString(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<std::pair<std::string*, int64_t>*>(user);
  size_t bytes = size * n;
  if (static_cast<int64_t>(sink->first->size() + bytes) > sink->second) return 0;
  sink->first->append(data, bytes);
  return bytes;
}

struct FileSink {
  FILE* f;
  int64_t written, limit;
};

size_t WriteToFile(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<FileSink*>(user);
  size_t bytes = size * n;
  // Tested before writing, so the file never passes the limit: with 60000 bytes written and a
  // limit of 65536, a chunk of 16384 is refused whole.
  if (sink->written + static_cast<int64_t>(bytes) > sink->limit) return 0;
  if (std::fwrite(data, 1, bytes, sink->f) != bytes) return 0;
  sink->written += static_cast<int64_t>(bytes);
  return bytes;
}

// Adds the slash itself, so path must come without a leading one; SplitDownloadLocation cuts it
// off for that reason.
std::string UrlOf(const std::string& host, const std::string& path) { return "https://" + host + "/" + path; }

std::string LastSegment(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// One shared object, handed out without a lock. Update threads read it, so fill it in before the
// first check starts.
UpdateSettings& CurrentUpdateSettings() {
  static UpdateSettings settings;
  return settings;
}

// The result tells whether a stamp was ever written, which an empty out alone could not show. This
// base class keeps the stamp in memory only.
bool UpdateHooks::ReadMessageStamp(std::string& out) {
  std::lock_guard<std::mutex> lk(lock_);
  out = stamp_;
  return stored_;
}

void UpdateHooks::WriteMessageStamp(const char* stamp) {
  std::lock_guard<std::mutex> lk(lock_);
  stamp_ = stamp ? stamp : "";
  stored_ = true;
}

bool UpdateHooks::StartInstaller(const char* path) {
  // A downloaded file is not executable yet.
  struct stat st;
  if (::stat(path, &st) != 0 || ::chmod(path, st.st_mode | S_IXUSR) != 0) return false;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 makes the installer the leader of a new process group, so signals sent to this
  // program's group, such as a terminal interrupt, do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  char* argv[] = {const_cast<char*>(path), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, path, nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  // Reports only that the process was started; nothing waits for the installer to finish.
  return rc == 0;
}

// Returns the previous hooks so that a caller can put them back; null selects the built-in ones.
// Ownership does not pass, and the object must outlive any update thread that may still use it.
UpdateHooks* SetUpdateHooks(UpdateHooks* hooks) { return gHooks.exchange(hooks ? hooks : &gHeadless); }
UpdateHooks& CurrentUpdateHooks() { return *gHooks.load(); }

UpdateState& AppUpdateState() {
  static UpdateState state;
  return state;
}

std::string BuiltInLink(UpdateLink kind, const UpdateSettings& s) {
  const std::string www = "https://www." + s.webDomain + "/";
  switch (kind) {
    case LINK_MESSAGES: return www + "release-notes/?tags=Zentrovue";
    case LINK_SUGGESTIONS: return "https://forum." + s.webDomain + "/c/zentrovue/43";
    case LINK_SUPPORT: return "https://support." + s.webDomain + "/hc/en-us/categories/18546606861581-Zentrovue";
    case LINK_TUTORIALS: return www + "videos/?tags=product:Zentrovue&search=";
    default: return www;
  }
}

bool AcceptLink(const char* link, const UpdateSettings& s) {
  if (!link || std::strncmp(link, "https://", 8) != 0 || !UrlChars(link)) return false;
  std::string rest = link + 8;
  std::string host = rest.substr(0, rest.find('/'));
  // The dot put before the domain demands a real subdomain: the bare domain fails, and so does a
  // longer name that merely ends in the same letters. User names and ports are refused too.
  return host.size() >= 12 && HostChars(host) && host.find(':') == std::string::npos &&
         EndsWithNoCase(host, "." + s.webDomain);
}

// Accepts "/dir/x.run" on the default host, "host/dir/x.run", and the latter with a scheme. The
// scheme is dropped, since UrlOf puts https in front whatever was given. On false, host and path
// may hold rejected text and must not be used.
bool SplitDownloadLocation(const char* location, const UpdateSettings& s, std::string& host, std::string& path) {
  host.clear();
  path.clear();
  if (!location) return false;
  const char* p = location;
  if (StartsWithNoCase(p, "http://") || StartsWithNoCase(p, "https://")) p = std::strstr(p, "//") + 2;
  const char* slash = std::strchr(p, '/');
  if (!slash) return false;
  // A leading slash means that no host was named.
  host = slash == p ? s.cdnHost : std::string(p, slash);
  path = slash + 1;
  if (!HostChars(host) || path.empty() || !UrlChars(path)) return false;
  // No dot segments anywhere, and a plain file name at the end.
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    std::string seg = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (seg == "." || seg == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // This segment becomes the local file name in the Downloads folder, so it must not be empty or
  // hold a separator. The stricter character set also refuses a query after the name.
  return FileNameChars(LastSegment(path));
}

bool ParseUpdateInfo(const char* json, const UpdateSettings& s, UpdateInfo& info) {
  info = UpdateInfo();
  // Filled in before the first return, so the links are usable even when the JSON is not.
  for (int k = 0; k < LINK_COUNT; ++k) info.links[k] = BuiltInLink(static_cast<UpdateLink>(k), s);
  if (!json) return false;
  KdvInterp interp;
  interp.SetQuiet(true);
  const char* cursor = json;
  // The interpreter is declared first and so outlives this value. The windows pointer below points
  // into the tree, which must stay held until the second loop ends.
  KdvHold top = JSONread(&interp, &cursor, 0);
  if (!top || std::strcmp(top.TypeName(), "List") != 0) return false;
  // The position in this array is the index into info.links, so the order must match the first
  // four UpdateLink values.
  static const char* const kLinkKeys[] = {"messages_url", "suggestions_url", "support_url", "tutorials_url"};
  std::string location, text;
  ListThing* windows = nullptr;
  auto* list = static_cast<ListThing*>(top.Get());
  for (int32_t i = 0; i < list->Count(); ++i) {
    const char* name = list->Key(i);
    KdvRef* v = list->GetChild(i);
    if (!name) return false;  // an array, not an object
    if (!std::strcmp(name, "version")) info.latestVersion = IntOf(v);
    else if (!std::strcmp(name, "marketing")) TextOf(v, info.marketing);
    else if (!std::strcmp(name, "build")) info.downloadBuild = IntOf(v);
    else if (!std::strcmp(name, "messageStamp")) TextOf(v, info.messageStamp);
    else if (!std::strcmp(name, "windows") && v && !std::strcmp(v->TypeName(), "List")) windows = static_cast<ListThing*>(v);
    for (int k = 0; k < 4; ++k)
      if (!std::strcmp(name, kLinkKeys[k]) && TextOf(v, text) && AcceptLink(text.c_str(), s)) info.links[k] = text;
  }
  // Read after the whole outer list, so these values win wherever the object stands in the file:
  // an outer build of 100 and an inner one of 105 give 105. The download location is taken only
  // from here.
  if (windows) {
    for (int32_t i = 0; i < windows->Count(); ++i) {
      const char* name = windows->Key(i);
      KdvRef* v = windows->GetChild(i);
      if (!name) continue;
      if (!std::strcmp(name, "download")) TextOf(v, location);
      else if (!std::strcmp(name, "build")) info.downloadBuild = IntOf(v);
      else if (!std::strcmp(name, "messageStamp")) TextOf(v, info.messageStamp);
    }
  }
  if (!SplitDownloadLocation(location.c_str(), s, info.host, info.path)) return false;
  return info.downloadBuild != 0 && info.latestVersion != 0;
}

// Fetches into *body when file is null, in which case body must not be null; otherwise into the
// file. Blocks until the transfer ends.
bool HttpsFetch(const std::string& url, const UpdateSettings& s, std::string* body, const char* file, int64_t limit,
                FetchFailure* failure) {
  static std::once_flag init;
  // Checks can run on several threads, so the global set-up is done exactly once, before the first
  // handle is made.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* c = curl_easy_init();
  if (!c) {
    if (failure) {
      failure->reached = false;
      failure->why = curl_easy_strerror(CURLE_FAILED_INIT);
    }
    return false;
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Holds redirects to https as well; without it the limit on the first address would not cover
  // where the server sends us next.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str());
  // Turns HTTP statuses from 400 up into errors, so an error page is never taken for a version
  // file or an installer.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps curl from using signals for its timeouts, which would not work well in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.connectTimeoutSec));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Gives up after 60 seconds below one byte per second. There is no limit on the total time, so a
  // slow but steady installer download can finish.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "ZentrovueUpdate/1.0");
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  std::pair<std::string*, int64_t> stringSink{body, limit};
  FileSink fileSink{nullptr, 0, limit};
  std::string tmp;
  if (file) {
    // Data goes to a side file that is renamed at the end, so the wanted name never shows a
    // half-written download. For the installer this means "x.run.part.tmp" becomes "x.run.part".
    tmp = std::string(file) + ".tmp";
    fileSink.f = std::fopen(tmp.c_str(), "wb");
    if (!fileSink.f) {
      curl_easy_cleanup(c);
      return false;
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &fileSink);
  } else {
    body->clear();
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteToString);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &stringSink);
  }
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(c);
  bool ok = rc == CURLE_OK;
  if (!ok && failure) {
    // Name, connection and timeout errors count as not reached; others, such as an HTTP error or a
    // bad certificate, mean that something answered. CheckForUpdate picks its outcome by this.
    failure->reached = rc != CURLE_COULDNT_RESOLVE_HOST && rc != CURLE_COULDNT_RESOLVE_PROXY &&
                       rc != CURLE_COULDNT_CONNECT && rc != CURLE_OPERATION_TIMEDOUT;
    char line[64];
    std::snprintf(line, sizeof line, "the server answered HTTP %ld", status);
    failure->why = rc == CURLE_HTTP_RETURNED_ERROR ? line : curl_easy_strerror(rc);
  }
  if (file) {
    // fclose stands first so that it runs after a failed transfer too. It also flushes, so a full
    // disk may show only here, and the rename must wait for it.
    ok = std::fclose(fileSink.f) == 0 && ok;
    if (ok) ok = std::rename(tmp.c_str(), file) == 0;
    if (!ok) std::remove(tmp.c_str());
  }
  return ok;
}

bool VerifyDetachedSignature(const char* file, const char* signatureFile, const std::string& publicKeyPem) {
  // With no signer key configured nothing verifies, so no installer is accepted.
  if (publicKeyPem.empty() || !file || !signatureFile) return false;
  int64_t sigSize = GetFileSize64(signatureFile);
  if (sigSize <= 0 || sigSize > kMaxSignature) return false;
  std::unique_ptr<void, void (*)(void*)> sig(ReadWholeFile(signatureFile), std::free);
  if (!sig) return false;
  BIO* bio = BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size()));
  EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (!key) return false;
  bool ok = false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  FILE* f = std::fopen(file, "rb");
  const int type = EVP_PKEY_get_base_id(key);
  // OpenSSL verifies these two key types only in one call and without a separate digest, so the
  // whole file has to be in memory. Other keys use SHA-256 and read the file in pieces of 65536
  // bytes.
  const bool oneShot = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
  if (ctx && f && EVP_DigestVerifyInit(ctx, nullptr, oneShot ? nullptr : EVP_sha256(), nullptr, key) == 1) {
    const auto* s = static_cast<const unsigned char*>(sig.get());
    if (oneShot) {
      int64_t size = 0;
      std::unique_ptr<void, void (*)(void*)> whole(ReadWholeFile(file, &size), std::free);
      ok = whole && EVP_DigestVerify(ctx, s, static_cast<size_t>(sigSize), static_cast<const unsigned char*>(whole.get()),
                                     static_cast<size_t>(size)) == 1;
    } else {
      std::vector<unsigned char> buf(65536);
      size_t n;
      bool readOk = true;
      while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0)
        if (EVP_DigestVerifyUpdate(ctx, buf.data(), n) != 1) readOk = false;
      // fread returns 0 both at the end and on an error; without this test a partly read file
      // would look complete.
      if (std::ferror(f)) readOk = false;
      ok = readOk && EVP_DigestVerifyFinal(ctx, s, static_cast<size_t>(sigSize)) == 1;
    }
  }
  if (f) std::fclose(f);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

bool FetchUpdateInfo(UpdateInfo& info, FetchFailure* failure) {
  const UpdateSettings& s = CurrentUpdateSettings();
  std::string body;
  if (!HttpsFetch(UrlOf(s.cdnHost, s.versionPath), s, &body, nullptr, kMaxVersionFile, failure)) return false;
  if (ParseUpdateInfo(body.c_str(), s, info)) return true;
  // The transfer worked but the content did not, so the failure is marked as reached.
  if (failure) *failure = FetchFailure{true, "its version file could not be read"};
  return false;
}

// Holds the state lock during the network fetch, so other users of the state wait until it ends,
// and a caller must not hold the lock already. When the fetch fails the state is left alone, and
// the snapshot carries what an earlier check found.
bool PrepareUpdatePaths(UpdatePaths* snapshot, FetchFailure* failure) {
  UpdateState& st = AppUpdateState();
  std::lock_guard<std::mutex> lk(st.lock);
  UpdateInfo info;
  bool ok = FetchUpdateInfo(info, failure);
  if (ok) {
    std::string folder = FolderFile(UserFolder, "Downloads");
    ::mkdir(folder.c_str(), 0777);
    UpdatePaths& p = st.cur;
    p.info = info;
    p.installerPath = FolderFile(folder.c_str(), LastSegment(info.path).c_str());
    p.signaturePath = p.installerPath + ".sig";
    char marker[64];
    // Each build has its own marker, "triedB120.txt" for build 120, and its size in bytes is the
    // number of download attempts.
    std::snprintf(marker, sizeof marker, "triedB%d.txt", info.downloadBuild);
    p.markerPath = FolderFile(folder.c_str(), marker);
    if (FileExists(p.markerPath)) {
      int64_t size = GetFileSize64(p.markerPath.c_str());
      p.attempts = size > 1000000 ? 1000000 : static_cast<int32_t>(size);
    } else {
      p.attempts = 0;
      // No marker means that no download of this build was tried, so a file with this name is left
      // from another build. It must go, or CheckForUpdate would report it as ready.
      std::remove(p.installerPath.c_str());
      std::remove(p.signaturePath.c_str());
    }
  }
  if (snapshot) *snapshot = st.cur;
  return ok;
}

bool DownloadInstaller(const UpdatePaths& p) {
  const UpdateSettings& s = CurrentUpdateSettings();
  std::string url = UrlOf(p.info.host, p.info.path);
  std::string name = LastSegment(p.info.path);
  Str line;
  // The signature first: the installer appears only once both are here.
  if (!HttpsFetch(url + ".sig", s, nullptr, p.signaturePath.c_str(), kMaxSignature)) {
    line.Format("Download failed: signature of %s", name.c_str());
    Log(line.Text());
    return false;
  }
  // CheckForUpdate takes the mere presence of installerPath as ready to install, so the file gets
  // that name only after its signature has been verified.
  std::string fetched = p.installerPath + ".part";
  if (!HttpsFetch(url, s, nullptr, fetched.c_str(), kMaxInstaller)) {
    line.Format("Download failed: %s", name.c_str());
    Log(line.Text());
    return false;
  }
  if (!VerifyDetachedSignature(fetched.c_str(), p.signaturePath.c_str(), s.signerPublicKey)) {
    line.Format("Downloaded %s does not carry the makers' signature; it was deleted", name.c_str());
    Log(line.Text());
    std::remove(fetched.c_str());
    std::remove(p.signaturePath.c_str());
    return false;
  }
  if (std::rename(fetched.c_str(), p.installerPath.c_str()) != 0) {
    std::remove(fetched.c_str());
    return false;
  }
  line.Format("Download complete: %s", name.c_str());
  Log(line.Text());
  return true;
}

// Answers -1 when there is no usable information or a download cannot start, 0 when the program is
// current, 1 when a newer build is not here yet, and 2 when it is ready. A non-zero force skips
// the limit on attempts. The fetch blocks, so the callers here run it on a thread of its own.
int32_t CheckForUpdate(void* window, int32_t force, UpdateReport* report) {
  UpdateReport ignored;
  UpdateReport& r = report ? *report : ignored;
  r = UpdateReport{};
  r.server = CurrentUpdateSettings().cdnHost;
  if (r.server.empty()) {
    r.outcome = UPDATE_NO_SERVER;
    return -1;
  }
  UpdatePaths p;
  FetchFailure failure;
  const bool fetched = PrepareUpdatePaths(&p, &failure);
  if (!fetched) {
    r.outcome = failure.reached ? UPDATE_NO_INFORMATION : UPDATE_UNREACHABLE;
    r.why = failure.why;
  }
  // The newest build known (from an earlier check when this one failed).
  r.build = p.info.downloadBuild;
  r.marketing = p.info.marketing;
  UpdateHooks& h = CurrentUpdateHooks();
  if (p.info.downloadBuild > kProgramBuild) h.StripText(window, kStripDownloadButton, p.info.marketing.c_str());
  if (p.info.messageStamp.empty()) {
    Light(window, kStripMsgButton, PREFCOLOR_UPGRADE_BAD);
  } else {
    std::string stored;
    if (!h.ReadMessageStamp(stored)) stored = kNoMessageStamp;
    // Stamps are compared as text, so they must be written in a form that sorts by age: "10" would
    // count as older than "9".
    if (stored < p.info.messageStamp)
      Light(window, kStripMsgButton, PREFCOLOR_UPGRADE_READY);
    else
      h.StripState(window, kStripMsgButton, false);
  }
  // A failed fetch goes on with what an earlier check found, and says it failed.
  auto said = [&r, fetched](UpdateOutcome o) {
    // After a failed fetch the outcome set above stays, while the buttons and the return value
    // still follow the older information.
    if (fetched) r.outcome = o;
  };
  if (p.info.downloadBuild <= 0) {
    said(UPDATE_NO_INFORMATION);
    Light(window, kStripDownloadButton, PREFCOLOR_UPGRADE_BAD);
    return -1;
  }
  if (kProgramBuild >= p.info.downloadBuild) {
    said(UPDATE_CURRENT);
    h.StripState(window, kStripDownloadButton, false);
    return 0;
  }
  if (FileExists(p.installerPath)) {
    said(UPDATE_NEWER_READY);
    Light(window, kStripDownloadButton, PREFCOLOR_UPGRADE_READY);
    return 2;
  }
  said(UPDATE_NEWER_NOT_FETCHED);
  UpdateState& st = AppUpdateState();
  bool idle = false;
  // Claims the single download slot. From here on each return must clear the flag, or no later
  // check could download until the program restarts.
  if (!st.downloading.compare_exchange_strong(idle, true)) return 1;
  // Attempts 0 to 4 go ahead and a sixth automatic try is refused, which keeps a download that
  // fails again and again from repeating at each check.
  if (p.attempts > 4 && force == 0) {
    st.downloading = false;
    return 1;
  }
  // The mark is written before the download starts, so a try cut short by a crash counts too. If
  // it cannot be written there is no download, since the attempts could not be counted.
  FILE* m = std::fopen(p.markerPath.c_str(), "ab");
  bool marked = m && std::fputc('+', m) != EOF && std::fflush(m) == 0;
  if (m && std::fclose(m) != 0) marked = false;
  if (!marked) {
    st.downloading = false;
    return 1;
  }
  if (p.info.path.empty() || p.installerPath.empty()) {
    st.downloading = false;
    Light(window, kStripDownloadButton, PREFCOLOR_UPGRADE_BAD);
    return -1;
  }
  st.downloadWindow = window;
  said(UPDATE_NEWER_DOWNLOADING);
  // The snapshot is captured by value because this function returns while the download runs. The
  // window pointer must stay valid until the thread ends.
  auto t = StartThread([window, p] {
    Light(window, kStripDownloadButton, PREFCOLOR_UPGRADE_BUSY);
    bool ok = DownloadInstaller(p);
    Light(window, kStripDownloadButton, ok ? PREFCOLOR_UPGRADE_READY : PREFCOLOR_UPGRADE_BAD);
    AppUpdateState().downloadWindow = nullptr;
    // Cleared last: once it is false another check may claim the slot and set its own window.
    AppUpdateState().downloading = false;
  });
  if (!t) {
    // Takes back the outcome set just before the start, as no thread is running.
    said(UPDATE_NEWER_NOT_FETCHED);
    st.downloadWindow = nullptr;
    st.downloading = false;
    Light(window, kStripDownloadButton, PREFCOLOR_UPGRADE_BAD);
    return -1;
  }
  KeepThread(std::move(t));
  return 1;
}

std::string UpdateReportText(const UpdateReport& r) {
  Str t;
  const char* server = r.server.c_str();
  std::string name = r.marketing.empty() ? std::string() : " (" + r.marketing + ")";
  switch (r.outcome) {
    case UPDATE_CHECKS_OFF:
      t.Format("Update checks are turned off. To look for a newer build, set \"Check for updates\" to Yes in the "
               "preferences (System).");
      break;
    case UPDATE_NO_SERVER:
      t.Format("No update server is configured for this copy of Zentrovue.");
      break;
    case UPDATE_UNREACHABLE:
      t.Format("Could not reach the update server %s: %s.\nThere may be no network connection; try again later.",
               server, r.why.c_str());
      break;
    case UPDATE_NO_INFORMATION:
      // The reason is empty when the fetch worked but listed a negative build number, hence the
      // replacement words.
      t.Format("The update server %s gave no usable update information: %s.", server,
               r.why.empty() ? "no newer build is listed" : r.why.c_str());
      break;
    case UPDATE_CURRENT:
      t.Format("Zentrovue is up to date: build %d is the newest (the server lists build %d).", kProgramBuild, r.build);
      break;
    case UPDATE_NEWER_READY:
      t.Format("A newer build, %d%s, is available and downloaded. Help > Install Update installs it.", r.build,
               name.c_str());
      break;
    case UPDATE_NEWER_DOWNLOADING:
      t.Format("A newer build, %d%s, is available; it is being downloaded. The D/L button lights up when it is "
               "ready to install.",
               r.build, name.c_str());
      break;
    case UPDATE_NEWER_NOT_FETCHED:
      t.Format("A newer build, %d%s, is available (this is build %d), but it is not being downloaded now: a download "
               "runs already or the Downloads folder of the user folder cannot be written.",
               r.build, name.c_str(), kProgramBuild);
      break;
  }
  return t.Text();
}

namespace {
// Covers only the check begun from the menu; a download it starts is guarded by the state's own
// flag and may run on after this one is cleared.
std::atomic<bool> gMenuCheckRuns{false};
}  // namespace

bool StartMenuUpdateCheck(void* window) {
  // Only an explicit 0 refuses here. An unset preference, -1, lets the user's own request through,
  // while StartUpdateCheck refuses both.
  if (PrefInt(PREF_checkUpdates, -1) == 0) {
    UpdateReport r;
    r.outcome = UPDATE_CHECKS_OFF;
    UiMessageBox(kUpdateBoxTitle, UpdateReportText(r).c_str(), UIB_OK | UII_INFO);
    return false;
  }
  bool idle = false;
  if (!gMenuCheckRuns.compare_exchange_strong(idle, true)) {
    UiMessageBox(kUpdateBoxTitle, "An update check is running already; its result comes when it ends.",
                 UIB_OK | UII_INFO);
    return false;
  }
  auto t = StartThread([window] {
    UpdateReport r;
    CheckForUpdate(window, 1, &r);
    const bool good = r.outcome == UPDATE_CURRENT || r.outcome == UPDATE_NEWER_READY ||
                      r.outcome == UPDATE_NEWER_DOWNLOADING;
    const std::string text = UpdateReportText(r);
    Log(text.c_str());
    // Cleared before the result is posted, so a new check can be started while the box is still
    // open.
    gMenuCheckRuns = false;
    // This code runs on the check's thread, so the box is handed to the user-interface thread with
    // its own copy of the text.
    CurrentUiHooks().PostToUi(
        [text, good] { UiMessageBox(kUpdateBoxTitle, text.c_str(), UIB_OK | (good ? UII_INFO : UII_WARNING)); });
  });
  if (!t) {
    gMenuCheckRuns = false;
    UiMessageBox(kUpdateBoxTitle, "Could not start the update check: no thread could be made.", UIB_OK | UII_WARNING);
    return false;
  }
  KeepThread(std::move(t));
  return true;
}

bool StartUpdateCheck(void* window) {
  int32_t v = PrefInt(PREF_checkUpdates, -1);
  if (v == 0 || v == -1) return false;
  // No force and no report: the attempt limit applies, and the result shows only on the button
  // strip.
  auto t = StartThread([window] { CheckForUpdate(window, 0); });
  if (!t) return false;
  KeepThread(std::move(t));
  return true;
}

void JoinUpdateThreads() {
  for (;;) {
    std::unique_ptr<ThreadHandle> t;
    {
      std::lock_guard<std::mutex> lk(gThreadsLock);
      if (gThreads.empty()) return;
      // The handle is taken out under the lock but joined outside it. A check thread may call
      // KeepThread for the download it started, and would deadlock against a join that held the
      // lock. The loop then picks up that new handle too.
      t = std::move(gThreads.front());
      gThreads.erase(gThreads.begin());
    }
    t->Join();
  }
}

// Waits for the threads unless a download runs, which could take very long. In that case the
// handles are released without being destroyed and the threads run on, so this fits only the end
// of the program.
void EndUpdateThreads() {
  if (!AppUpdateState().downloading) return JoinUpdateThreads();
  std::lock_guard<std::mutex> lk(gThreadsLock);
  for (auto& t : gThreads) (void)t.release();
  gThreads.clear();
}

// With run false it only tells whether an installer could be started. The version file is fetched
// anew on the calling thread, so the call blocks and needs the server even when the installer is
// already on disk.
bool InstallUpdate(bool run) {
  UpdatePaths p;
  FetchFailure failure;
  if (!PrepareUpdatePaths(&p, &failure)) {
    std::string text = "Nothing available to install: the update information could not be read";
    if (!failure.why.empty()) text += " (" + failure.why + ")";
    UiMessageBox(kUpdateBoxTitle, text.c_str(), UIB_OK | UII_WARNING);
    return false;
  }
  if (p.installerPath.empty() || !FileExists(p.installerPath)) {
    UiMessageBox(kUpdateBoxTitle, "Nothing available to install", UIB_OK | UII_WARNING);
    return false;
  }
  if (kProgramBuild >= p.info.downloadBuild) {
    Str text;
    text.Format("You already have build %d, the download build is %d : No action taken", kProgramBuild,
                p.info.downloadBuild);
    UiMessageBox(kUpdateBoxTitle, text.Text(), UIB_OK | UII_WARNING);
    return false;
  }
  if (run) {
    // Verified again although DownloadInstaller did so, because the file may have changed on disk
    // since then.
    if (!VerifyDetachedSignature(p.installerPath.c_str(), p.signaturePath.c_str(),
                                 CurrentUpdateSettings().signerPublicKey)) {
      Log("The downloaded installer's signature does not verify; it was not started");
      UiMessageBox(kUpdateBoxTitle, "The downloaded installer's signature does not verify; it was not started",
                   UIB_OK | UII_WARNING);
      return false;
    }
    UpdateHooks& h = CurrentUpdateHooks();
    // Keeps the trailing separator: "/u/Downloads/x.run" gives "/u/Downloads/".
    std::string folder = p.installerPath.substr(0, p.installerPath.find_last_of("/\\") + 1);
    h.Open(folder.c_str(), false);
    if (!h.StartInstaller(p.installerPath.c_str())) return false;
  }
  return true;
}

void OpenMessagesLink(void* window) {
  UpdateState& st = AppUpdateState();
  std::string stamp, link;
  {
    // Copies under the lock and calls the hooks after releasing it, so a slow hook cannot hold up
    // a check.
    std::lock_guard<std::mutex> lk(st.lock);
    stamp = st.cur.info.messageStamp;
    link = st.cur.info.links[LINK_MESSAGES];
  }
  if (link.empty()) link = BuiltInLink(LINK_MESSAGES, CurrentUpdateSettings());
  UpdateHooks& h = CurrentUpdateHooks();
  // Storing the server's stamp makes the next check find both equal and leave the button dark. An
  // empty stamp is skipped so that it does not replace a stored one.
  if (!stamp.empty()) h.WriteMessageStamp(stamp.c_str());
  h.StripState(window, kStripMsgButton, false);
  h.Open(link.c_str(), false);
}

namespace {
// Returns a copy, since a check may replace the stored links as soon as the lock is released.
// Before the first successful check the stored link can be empty, and the built-in one serves.
std::string CurrentLink(UpdateLink kind) {
  UpdateState& st = AppUpdateState();
  std::lock_guard<std::mutex> lk(st.lock);
  const std::string& l = st.cur.info.links[kind];
  return l.empty() ? BuiltInLink(kind, CurrentUpdateSettings()) : l;
}
}  // namespace

void OpenSuggestionsLink() { CurrentUpdateHooks().Open(CurrentLink(LINK_SUGGESTIONS).c_str(), true); }

void OpenWebLink(int32_t kind) {
  // Kinds other than 2 and 5 open the home page, which has no key in the version file.
  UpdateLink k = kind == 2 ? LINK_SUPPORT : kind == 5 ? LINK_TUTORIALS : LINK_HOME;
  CurrentUpdateHooks().Open(CurrentLink(k).c_str(), false);
}

void OpenDocument(int32_t number) {
  CurrentUpdateHooks().Open(DocumentPath(number).c_str(), false);
}
