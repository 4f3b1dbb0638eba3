// Saving a file safely: the data goes into a new file beside the target, which
// replaces the target only once everything was written and synced, so the
// target's name always holds either the previous or the new whole file.
// Symbolic links are followed: the file they point at is what gets replaced.
#pragma once

#include <cstdio>
#include <string>

// The steps of a safe save, for writers that need the file descriptor (a
// compressed stream, say).
// The file a save replaces: the end of a chain of symbolic links (which need
// not exist yet), else the path itself; empty for a loop of links.
std::string SafeSaveTarget(const char* path);
// Creates a new, unique file beside target; answers its descriptor (or -1 with
// errno set) and its name. Temporaries that earlier saves of the same target
// left behind when their process died are removed first. Readable opens it
// for reading too (for a writer that maps it).
int CreateTempBeside(const std::string& target, std::string& name, bool readable = false);
// Removes the temporaries of earlier saves of target whose process is gone
// (also those named as older mesh and archive writers named theirs); files of
// running processes and every other file are left alone. Answers the number
// removed.
int RemoveStaleTemps(const std::string& target);
// Puts the complete, synced file temp in target's place and syncs the folder.
// With a backup name, target's previous content first becomes that file (a
// hard link, or a copy where links cannot be made); a backup that cannot be
// made does not stop the save. Answers true, or false with the reason in
// error, the target untouched and temp removed.
bool ReplaceWithTemp(const std::string& temp, const std::string& target, const char* backup, std::string& error);
// Syncs the folder that holds file, so a rename into it is durable.
void SyncFolderOf(const std::string& file);

// Fault injection for tests: the hook is called after each file operation of
// a safe save with its running number within the save (from 1) and a short
// name; answering false makes that operation fail. Null removes the hook.
// Answers the previous hook.
using SafeSaveStepHook = bool (*)(int step, const char* what);
SafeSaveStepHook SetSafeSaveStepHook(SafeSaveStepHook hook);
// Called by safe savers after each file operation; false when the hook failed it.
bool SafeSaveStep(const char* what);
// Starts the step count of a new save.
void SafeSaveBegin();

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
