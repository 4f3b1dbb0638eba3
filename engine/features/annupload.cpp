/*
 * Sends the training files of one folder to a server from a single background thread and deletes
 * those the server acknowledged. StartAnnUpload checks the settings, claims g_running and starts
 * the thread, which repeats UploadPass until a pass deletes nothing. A pass lists the folder
 * first, then validates each file, wraps it with AnnUploadBody, posts it and compares the reply
 * with the file's length. A failure leaves the file in place and moves on to the next. g_running
 * keeps a second upload out, while g_threadLock guards the thread handle.
 */
#include "features/annupload.h"

#include <curl/curl.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "features/annsave.h"
#include "foundation/fileutil.h"
#include "foundation/http.h"
#include "foundation/threads.h"

namespace {

// Both lines are the boundary declared in kAnnUploadContentType with two dashes in front; the
// closing line adds two more at its end, so the three strings must change together.
constexpr const char* kBoundaryLine = "---------------A408634BDIehd08nse9352GGFFF---------\n";
constexpr const char* kClosingLine = "---------------A408634BDIehd08nse9352GGFFF-----------\n";
constexpr size_t kMaxReply = static_cast<size_t>(kHttpMaxReply);

// Set by StartAnnUpload before the thread exists and cleared by the thread as its last act, or by
// StartAnnUpload when no thread could be started.
std::atomic<bool> g_running{false};
std::mutex g_threadLock;
std::unique_ptr<ThreadHandle> g_thread;

// Called on the caller's thread by StartAnnUpload but on the upload thread by UploadPass, so the
// log function must cope with both.
void Log(const AnnUploadSettings& s, const std::string& text) {
  if (s.log) s.log(text.c_str());
}

bool IsHttps(const std::string& server) { return server.size() > 8 && strncasecmp(server.c_str(), "https://", 8) == 0; }

size_t CollectReply(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t bytes = size * n;
  if (out->size() + bytes > kMaxReply) return 0;  // ends the transfer
  out->append(data, bytes);
  return bytes;
}

// Posts one body; true with the reply when a 2xx reply came back whole.
bool Post(const AnnUploadSettings& s, const std::string& body, std::string& reply, std::string& why) {
  CURL* c = curl_easy_init();
  if (!c) {
    why = "cannot start a request";
    return false;
  }
  std::string url = s.server;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += "/";
  url += kAnnUploadPath;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, (std::string("Content-Type: ") + kAnnUploadContentType).c_str());
  headers = curl_slist_append(headers, "Expect:");
  char errbuf[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect is not followed, so it ends as a 3xx status and counts as a failure below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(c, CURLOPT_USERAGENT, kHttpUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy the body here, so it must stay alive and unchanged until
  // curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, CollectReply);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl's timeouts from using signals, which suits a transfer on a background thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  if (s.timeoutSeconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(s.timeoutSeconds));
  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) {
    why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return false;
  }
  if (status < 200 || status > 299) {
    why = "the server answered " + std::to_string(status);
    return false;
  }
  return true;
}

// The reply as a decimal number: digits with nothing but white space around.
bool ReplyNumber(const std::string& reply, long long& out) {
  size_t i = 0;
  while (i < reply.size() && std::strchr(" \t\r\n", reply[i])) i++;
  const size_t start = i;
  // At most 18 digits are read, which fits a long long; a 19th stays unread and makes the final
  // length test fail.
  long long v = 0;
  while (i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && i - start < 18) v = v * 10 + (reply[i++] - '0');
  if (i == start) return false;
  while (i < reply.size() && std::strchr(" \t\r\n", reply[i])) i++;
  if (i != reply.size()) return false;
  out = v;
  return true;
}

bool HasAnnExtension(const char* name) {
  const size_t n = std::strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".ann") == 0;
}

// One pass over the folder; answers the number of files deleted.
int UploadPass(const std::string& folder, time_t started, const AnnUploadSettings& s) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (HasAnnExtension(e->d_name)) names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  int deleted = 0;
  for (const std::string& name : names) {
    std::string path = folder;
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    struct stat st;
    // Plain files only; one written since the upload started waits for the next.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_mtime > started) continue;
    if (st.st_size <= 0 || st.st_size > 2147483647) continue;
    int64_t size = 0;
    auto* bytes = static_cast<uint8_t*>(ReadWholeFile(path.c_str(), &size));
    if (!bytes) continue;
    const bool valid = size == st.st_size && AnnFileValid(bytes, static_cast<size_t>(size));
    std::string body;
    if (valid) body = AnnUploadBody(name.c_str(), bytes, static_cast<size_t>(size));
    std::free(bytes);
    if (!valid) {
      Log(s, "Training file " + path + " is not a whole training file; not sent");
      continue;
    }
    std::string reply, why;
    long long acked = -1;
    if (!Post(s, body, reply, why)) {
      Log(s, "Training file " + path + " was not sent: " + why);
      continue;
    }
    // The server must repeat the length of the file alone, without the four checksum bytes the
    // body appends: a file of 1000 bytes needs the reply 1000.
    if (!ReplyNumber(reply, acked) || acked != size) {
      Log(s, "Training file " + path + " was not acknowledged by the server; it stays");
      continue;
    }
    if (unlink(path.c_str()) == 0) ++deleted;
  }
  return deleted;
}

}  // namespace

uint32_t AnnUploadCrc(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; i++) {
    // A byte below 0x80 enters as in plain CRC-32, but 0x80 becomes 0xFFFFFF80 and flips the upper
    // 24 bits too, so a stock CRC-32 routine cannot replace this one.
    crc ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string AnnUploadBody(const char* fileName, const uint8_t* bytes, size_t count) {
  const uint32_t crc = AnnUploadCrc(bytes, count);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", crc);
  std::string b;
  b.reserve(count * 4 / 3 + count / 54 + 512);
  b += kBoundaryLine;
  b += "Content-Disposition: form-data; name=\"crc\"\n\n";
  b += hex;
  b += "\n";
  b += kBoundaryLine;
  b += "Content-Disposition: form-data; name=\"fname\"\n\n";
  b += fileName;
  b += "\n";
  b += kBoundaryLine;
  b += "Content-Disposition: form-data; name=\"content\"; filename=\"";
  b += fileName;
  b += "\"\n";
  b += "Content-Type: application/octet-stream\n\n";
  std::vector<uint8_t> content(bytes, bytes + count);
  for (int i = 0; i < 4; i++) content.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  char line[80];
  // 54 bytes make 72 Base64 characters, which fit the line buffer with a terminator, and as 54 is
  // a multiple of 3 only the last line can carry padding. A file of 100 bytes gives 104 here, so
  // lines of 72 and 68 characters.
  for (size_t at = 0; at < content.size(); at += 54) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(54, content.size() - at));
    Base64Encode(content.data() + at, n, line);
    b += line;
    b += "\n";
  }
  b += "\n";
  b += kClosingLine;
  return b;
}

int32_t StartAnnUpload(const char* folder, const AnnUploadSettings& settings) {
  if (settings.server.empty()) {
    Log(settings, "Training files are not uploaded: no upload server is set");
    return 0;
  }
  if (!IsHttps(settings.server)) {
    Log(settings, "Training files are not uploaded: the upload server must be an https:// address");
    return 0;
  }
  struct stat st;
  if (!folder || !*folder || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  bool idle = false;
  // Claiming the flag before taking the lock lets a second caller return 0 at once, even while
  // WaitAnnUpload holds the lock for a running upload.
  if (!g_running.compare_exchange_strong(idle, true)) return 0;
  std::lock_guard<std::mutex> g(g_threadLock);
  if (g_thread) g_thread->Join();  // the last upload has ended; reap its thread
  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const std::string dir = folder;
  const AnnUploadSettings s = settings;
  g_thread = StartThread([dir, s] {
    // The fine clock: time() reads a coarse one that can trail the
    // timestamp of a file written just before, which would then wait.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t started = now.tv_sec;
    // Files that failed get another try after a pass that deleted something; a server that refuses
    // everything is asked only once per file.
    while (UploadPass(dir, started, s) > 0) {
    }
    g_running.store(false);
  });
  if (!g_thread) {
    g_running.store(false);
    return 0;
  }
  return 1;
}

bool AnnUploadRunning() { return g_running.load(); }

// Holds the lock while waiting, so StartAnnUpload cannot replace the handle during the join;
// returns at once when no thread was ever started.
void WaitAnnUpload() {
  std::lock_guard<std::mutex> g(g_threadLock);
  if (g_thread) g_thread->Join();
}
