// The update check: a background thread reads the makers' version file,
// downloads a newer build's installer with its detached signature into the
// user folder, and shows the state on the support strip's "Msg" and "D/L"
// buttons. Everything is fetched over HTTPS with certificate and host-name
// verification, and an installer starts only when its signature verifies
// against the makers' public key. Also the menu's links and documents.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

// Support-strip buttons, the messages that set them and the colours used.
constexpr int32_t kStripMsgButton = 1414;
constexpr int32_t kStripDownloadButton = 1415;
constexpr uint32_t WM_STRIP_BUTTON_STATE = 1056;
constexpr uint32_t WM_STRIP_BUTTON_COLOR = 1057;
constexpr uint32_t WM_STRIP_BUTTON_TEXT = 1058;
constexpr int32_t PREFCOLOR_UPGRADE_READY = 99;
constexpr int32_t PREFCOLOR_UPGRADE_BUSY = 100;
constexpr int32_t PREFCOLOR_UPGRADE_BAD = 101;

// The stamp that stands when none was stored.
constexpr const char* kNoMessageStamp = "2000-01-01 00:00:00";
constexpr const char* kUpdateBoxTitle = "ZentrovueUpdate";

struct UpdateSettings {
  std::string cdnHost = "cdn.zentrovue.com";  // host[:port] of the version file and default downloads
  std::string webDomain = "zentrovue.com";    // links must be on a host below it
  std::string versionPath = "velmarq/zentrovue/zentrinfo.json";
  std::string caFile;           // certificate authorities; empty: the system's store
  std::string signerPublicKey;  // the makers' public key (PEM); empty: no installer starts
  int32_t connectTimeoutSec = 30;
};
// The settings in force (start-up may replace them before the check starts).
UpdateSettings& CurrentUpdateSettings();

enum UpdateLink { LINK_MESSAGES, LINK_SUGGESTIONS, LINK_SUPPORT, LINK_TUTORIALS, LINK_HOME, LINK_COUNT };

// What the version file said, after checking.
struct UpdateInfo {
  int32_t latestVersion = 0;
  int32_t downloadBuild = 0;
  std::string marketing, messageStamp;
  std::string host, path;  // where the installer is fetched from
  std::string links[LINK_COUNT];
};

// The built-in link of a kind.
std::string BuiltInLink(UpdateLink kind, const UpdateSettings& s);
// True for an "https://" link on a host below the web domain, of URL
// characters only.
bool AcceptLink(const char* link, const UpdateSettings& s);
// Splits a download location ("https://host/path", "host/path" or "/path"
// on the content host); false when it holds no "/" or the host, path or
// file name is not acceptable.
bool SplitDownloadLocation(const char* location, const UpdateSettings& s, std::string& host, std::string& path);
// Reads the version file's JSON; false when it is not an object or lacks a
// usable build, version or download location. Links not accepted keep their
// built-in form.
bool ParseUpdateInfo(const char* json, const UpdateSettings& s, UpdateInfo& info);

// Fetches an HTTPS URL into body or into file (at most limit bytes);
// false on any failure (a partial file is removed).
// Why a fetch failed: reached false when no connection to the server was made
// (no network, name not found, refused, timed out).
struct FetchFailure {
  bool reached = true;
  std::string why;
};
bool HttpsFetch(const std::string& url, const UpdateSettings& s, std::string* body, const char* file, int64_t limit,
                FetchFailure* failure = nullptr);
// True when the file's detached signature verifies against the PEM key.
bool VerifyDetachedSignature(const char* file, const char* signatureFile, const std::string& publicKeyPem);

// What the update code asks of the user interface; the base is headless.
class UpdateHooks {
 public:
  virtual ~UpdateHooks() = default;
  // The strip messages (sent to the strip window, control id as wParam).
  virtual void StripState(void* window, int32_t control, bool lit) { (void)window, (void)control, (void)lit; }
  virtual void StripColor(void* window, int32_t control, int32_t colour) { (void)window, (void)control, (void)colour; }
  virtual void StripText(void* window, int32_t control, const char* text) { (void)window, (void)control, (void)text; }
  // The stamp of the messages the user last opened; false when none is
  // stored (headless: kept in memory).
  virtual bool ReadMessageStamp(std::string& out);
  virtual void WriteMessageStamp(const char* stamp);
  // Opens a document, folder or link with the shell; with explicitBrowser a
  // link goes to the browser program itself.
  virtual void Open(const char* target, bool explicitBrowser) { (void)target, (void)explicitBrowser; }
  // Starts the installer as a new process group; false when it did not start
  // (headless: spawns it).
  virtual bool StartInstaller(const char* path);

 private:
  std::mutex lock_;
  std::string stamp_;
  bool stored_ = false;
};
UpdateHooks* SetUpdateHooks(UpdateHooks* hooks);
UpdateHooks& CurrentUpdateHooks();

// The version information with the files it gives in the Downloads folder.
struct UpdatePaths {
  UpdateInfo info;
  std::string installerPath, signaturePath, markerPath;
  int32_t attempts = 0;  // download attempts recorded for the build
};

// The shared state of the check, the download and the menu commands.
struct UpdateState {
  std::mutex lock;  // held while the version file is fetched and the paths made
  UpdatePaths cur;
  std::atomic<bool> downloading{false};  // one download at a time
  std::atomic<void*> downloadWindow{nullptr};
};
UpdateState& AppUpdateState();

// Fetches and checks the version file; false when nothing usable arrived.
bool FetchUpdateInfo(UpdateInfo& info, FetchFailure* failure = nullptr);
// Fetches the information and prepares the paths under the lock; a copy of
// the state goes to snapshot (also after a failure: the earlier values).
bool PrepareUpdatePaths(UpdatePaths* snapshot = nullptr, FetchFailure* failure = nullptr);
// What a check came to, for the user.
enum UpdateOutcome {
  UPDATE_CHECKS_OFF,       // the preference turns checks off
  UPDATE_NO_SERVER,        // no update server configured
  UPDATE_UNREACHABLE,      // no network, or the server did not answer
  UPDATE_NO_INFORMATION,   // the server answered nothing usable
  UPDATE_CURRENT,          // no newer build
  UPDATE_NEWER_READY,      // a newer build is downloaded
  UPDATE_NEWER_DOWNLOADING,
  UPDATE_NEWER_NOT_FETCHED,  // a newer build that is not being downloaded
};
struct UpdateReport {
  UpdateOutcome outcome = UPDATE_NO_INFORMATION;
  std::string server, why, marketing;
  int32_t build = 0;
};
// The report in words.
std::string UpdateReportText(const UpdateReport& r);
// The check: 2 ready, 1 downloading (or not retried), 0 no newer build, -1
// unknown; report, when given, tells what came of it.
int32_t CheckForUpdate(void* window, int32_t force, UpdateReport* report = nullptr);
// The Help menu's check: runs on a thread of its own (checks turned off
// answer at once) and shows its report in a box on the user-interface
// thread. False when no check started (one asked for before still runs, or no
// thread could be made).
bool StartMenuUpdateCheck(void* window);
// At start-up: runs one check on its own thread when checkUpdates is neither
// 0 nor -1; answers whether it started.
bool StartUpdateCheck(void* window);
// Waits for the check and download threads started so far (tests, shut-down).
void JoinUpdateThreads();
// At shut-down, before the process ends: waits for the threads, unless a
// download still runs; then their handles are let go, so that nothing of them
// is destroyed while the process ends.
void EndUpdateThreads();
// Fetches the signature and the installer; true when both are in place and
// the signature verifies.
bool DownloadInstaller(const UpdatePaths& p);
// True when a newer installer is present; with run, starts it when its
// signature verifies.
bool InstallUpdate(bool run);

void OpenMessagesLink(void* window);
void OpenSuggestionsLink();
// 2 support, 4 home page, 5 tutorials.
void OpenWebLink(int32_t kind);
// Opens a Help document (a number of commands/helpdocs.h).
void OpenDocument(int32_t number);
