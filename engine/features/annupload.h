// Upload of training files: a background thread posts every ".ann" file of a
// folder to the data-collection server over HTTPS (certificate and host name
// verified), one multipart form post per file, and deletes a file only when
// the server answered with its length. Files that were not acknowledged stay.
// At most one upload runs at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Where and how to upload; the shell fills it from the preferences.
struct AnnUploadSettings {
  // Base address of the server, "https://host[:port]"; empty: no uploads.
  std::string server;
  // Certificate authorities to trust (a PEM file); empty: the system's.
  std::string caFile;
  int32_t timeoutSeconds = 300;
  // Receives the reasons an upload did not start or a file was not sent;
  // null: they are dropped.
  std::function<void(const char*)> log;
};

constexpr const char* kAnnUploadPath = "cgi-bin/uploadann2.php";
constexpr const char* kAnnUploadContentType =
    "multipart/form-data; boundary=\"-------------A408634BDIehd08nse9352GGFFF---------\"";

// The file checksum: CRC-32 (reflected 0xEDB88320, register starting at all
// ones, complemented at the end) with each byte sign-extended to 32 bits
// before it enters the register.
uint32_t AnnUploadCrc(const uint8_t* bytes, size_t count);
// The request body for one file (name without folder).
std::string AnnUploadBody(const char* fileName, const uint8_t* bytes, size_t count);

// Starts the upload of the folder's training files: 1 when the thread
// started; 0 when an upload is running, the folder does not exist, or no
// HTTPS server is configured (the reason goes to the settings' log).
int32_t StartAnnUpload(const char* folder, const AnnUploadSettings& settings);
bool AnnUploadRunning();
// Waits for the running upload to end.
void WaitAnnUpload();
