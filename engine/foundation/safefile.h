// Saving a file safely: the data goes into a new file beside the target, which
// replaces the target only once everything was written and synced, so a failed
// save leaves the previous file as it was.
#pragma once

#include <cstdio>
#include <string>

// The steps of a safe save, for writers that need the file descriptor (a
// compressed stream, say).
// The file a save replaces: the target of a symbolic link, else the path itself.
std::string SafeSaveTarget(const char* path);
// Creates a new, unique file beside target; answers its descriptor (or -1 with
// errno set) and its name.
int CreateTempBeside(const std::string& target, std::string& name);
// Syncs the folder that holds file, so a rename into it is durable.
void SyncFolderOf(const std::string& file);

class SafeFileWriter {
 public:
  SafeFileWriter() = default;
  // Abandons the temporary file unless Commit succeeded.
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Creates the temporary file for path (a symbolic link's target is what gets
  // replaced); answers the stream to write to, or null with the reason in Error().
  FILE* Open(const char* path);
  // Flushes, syncs and closes the stream, then puts the file in the target's
  // place. Answers true, or false with the reason in Error() (the target is untouched).
  bool Commit();
  // Closes and removes the temporary file; the target is untouched.
  void Abandon();

  // Why the last Open or Commit failed; empty after a success.
  const std::string& Error() const { return error_; }

 private:
  FILE* file_ = nullptr;
  std::string target_, temp_, error_;
};
