/*
 * Runs the system's open, save and folder dialogs and converts between their drive paths and the
 * program's Unix paths on the way in and out. AskFileName and AskFileNameBuf differ in where the
 * path is kept and how the starting folder is chosen, and share RunDialog for the rest;
 * SelectImageFiles fills its own dialog record because it takes several names. FolderOf supplies
 * starting folders and may create directories on disk before a dialog opens. Callers' paths are
 * written only after a dialog succeeds.
 */
#include "controls/gui.h"

#include "controls/filedlg.h"

#include <commdlg.h>
#include <shlobj.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/folders.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "uikit/filedlg.h"

namespace {

// Pairs of label and pattern list, each string ended by a zero; the literal's own final zero makes
// the double zero that ends the list. Filter indexes count pairs from 1, so 1 is the image group
// and 2 is "Just Open It".
const char kImageFilter[] =
    "Image Files\0*.ari;*.bmp;*.cin;*.dng;*.dpx;*.exr;*.jpg;*.jpeg;*.png;*.psd;*.rgb;*.sgi;*.tga;*.tif;*.tiff\0"
    "Just Open It\0*.*\0"
    "ARRI Files\0*.ari\0"
    "Bitmap Files\0*.bmp\0"
    "Cineon Files\0*.cin\0"
    "DNG Files\0*.dng\0"
    "OpenEXR Files\0*.exr\0"
    "JPEG Files\0*.jpg;*.jpeg\0"
    "Photoshop Files\0*.psd\0"
    "PNG Files\0*.png\0"
    "SGI RGB Files\0*.sgi;*.rgb\0"
    "SMPTE DPX Files\0*.dpx\0"
    "Targa Files\0*.tga\0"
    "TIFF Files\0*.tif;*.tiff\0";

const char kAnyFile[] = "Any File\0*.*\0";

// Room for any path the dialog can give: nothing is cut.
constexpr DWORD kNameRoom = 32768;

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes each missing level in turn: "/a/b" gives "/a" at i = 2 and the whole path at i = 4.
// Starting at 1 keeps the leading slash from producing an empty part.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (!part.empty() && !IsDir(part)) mkdir(part.c_str(), 0777);
    }
  }
}

// The starting folder of a folder code (a Unix path), created when missing;
// empty for none.
std::string FolderOf(int32_t code) {
  if (code == kScriptsFolderCode) {
    std::string user = UserFolder ? UserFolder : "";
    while (!user.empty() && (user.back() == '/' || user.back() == '\\')) user.pop_back();
    const std::string folder = user + "/scripts";
    if (!IsDir(folder)) MakeDirs(folder);
    // The longest path answered has 258 characters; a longer one gives no starting folder.
    return folder.size() < 259 ? folder : std::string();
  }
  if (code < 0 || !AppPrefs) return std::string();
  Str f;
  AppPrefs->GetString(f, PREF_FOLDER, code);
  std::string folder = f.Text();
  // Only absolute Unix paths are created; a preference in another form is passed on as it stands.
  if (!folder.empty() && folder[0] == '/' && !IsDir(folder)) MakeDirs(folder);
  return folder;
}

void ReportTooLong(HWND owner, const char* what) {
  MessageBoxA(owner, what, "Zentrovue", MB_OK | MB_ICONWARNING);
}

// Runs the dialog; the chosen Unix path, or false when cancelled or failed.
bool RunDialog(bool save, const std::string& unixPath, bool startFromPath, const char* filter, const char* title,
               HWND owner, int32_t folderCode, std::string& chosen) {
  if (!filter || !*filter) filter = kAnyFile;
  const DialogPath split = SplitDialogPath(unixPath);
  std::string initialDir;
  // With startFromPath, a drive or folder in the path wins over the folder code; FolderOf is then
  // not called, so no directory is created.
  if (startFromPath && (!split.drive.empty() || !split.folder.empty()))
    initialDir = ToDialogPath(split.drive + split.folder);
  else
    initialDir = ToDialogPath(FolderOf(folderCode));
  std::string name = split.name.empty() ? std::string() : ToDialogPath(unixPath);
  std::string defExt = DefaultExtension(filter);
  DWORD filterIndex = 1;
  if (save && !unixPath.empty() && split.hasExt) {
    const int32_t index = FilterIndexForExtension(filter, split.ext);
    if (index > 0) {
      filterIndex = static_cast<DWORD>(index);
      defExt = split.ext;
      // Takes off the extension and its dot: for "shot.png", 8 - 3 - 1 leaves the 4 characters
      // "shot". The default extension and the filter index now carry the "png".
      name.resize(name.size() - split.ext.size() - 1);  // shown without its extension
    }
  }
  std::vector<char> buffer(kNameRoom, 0);
  // At most kNameRoom - 1 bytes are copied, so the zero-filled buffer still ends in a zero.
  std::memcpy(buffer.data(), name.c_str(), std::min<size_t>(name.size(), kNameRoom - 1));
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = filterIndex;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kNameRoom;
  ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
  BOOL ok;
  if (save) {
    ofn.Flags = OFN_OVERWRITEPROMPT;
    ok = GetSaveFileNameA(&ofn);
  } else {
    ofn.Flags = OFN_FILEMUSTEXIST;
    ok = GetOpenFileNameA(&ofn);
  }
  if (!ok) {
    // Cancelling and failing both answer false; only a name that overflows the buffer gets a
    // message.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
      ReportTooLong(owner, "The chosen file name is too long to be used.");
    return false;
  }
  chosen = FromDialogPath(buffer.data());
  return true;
}

const char* ExtensionIn(const char* text) {
  const DialogPath d = SplitDialogPath(text);
  const size_t len = std::strlen(text);
  // The answer points into text just past the dot: "png" for "shot.png", or the final zero when
  // there is no extension.
  return d.hasExt ? text + len - d.ext.size() : text + len;
}

}  // namespace

extern "C" char* CDECL wine_get_unix_file_name(LPCWSTR dosW);

std::string ToDialogPath(const std::string& unixPath) { return UnixToDialogPath(unixPath); }

std::string FromDialogPath(const std::string& dialogPath) {
  if (dialogPath.size() >= 2 && dialogPath[1] == ':' && dialogPath[0] != 'Z' && dialogPath[0] != 'z') {
    // Another drive: ask Wine where it lies.
    const int n = MultiByteToWideChar(CP_UTF8, 0, dialogPath.c_str(), -1, nullptr, 0);
    // n counts the final zero because the length was given as -1. If the conversion fails, the
    // single zero element stands as an empty string.
    std::vector<WCHAR> wide(static_cast<size_t>(n > 0 ? n : 1), 0);
    MultiByteToWideChar(CP_UTF8, 0, dialogPath.c_str(), -1, wide.data(), n);
    if (char* unixName = wine_get_unix_file_name(wide.data())) {
      std::string out = unixName;
      // Wine allocates the name on the process heap and leaves the caller to free it, so it is
      // copied first.
      HeapFree(GetProcessHeap(), 0, unixName);
      return out;
    }
  }
  // Paths on Z:, paths without a drive letter and names that Wine could not resolve end here.
  return DialogToUnixPath(dialogPath);
}

const char* ImageFileFilter() { return kImageFilter; }

const char* AskFileName(bool save, Str& path, int32_t capacity, const char* filter, const char* title, HWND owner,
                        int32_t folderCode) {
  (void)capacity;  // a Str holds any length
  std::string chosen;
  if (!RunDialog(save, path.Text(), true, filter, title, owner, folderCode, chosen)) return nullptr;
  path.Assign(chosen.c_str());
  // Points into the path's own text, so the answer is good only until the path changes.
  return ExtensionIn(path.Text());
}

const char* AskFileNameBuf(bool save, char* path, int32_t capacity, const char* filter, const char* title,
                           HWND owner, int32_t folderCode) {
  if (!path || capacity <= 0) return nullptr;
  // strnlen stops at the capacity, so a buffer without a final zero is not read past its end.
  std::string given(path, strnlen(path, static_cast<size_t>(capacity)));
  if (!given.empty() && (given.back() == '\\' || given.back() == '/')) given.pop_back();
  std::string chosen;
  // Passing false makes the folder code set the initial directory even when the given path names a
  // folder.
  if (!RunDialog(save, given, false, filter, title, owner, folderCode, chosen)) return nullptr;
  // The final zero needs a byte too: a capacity of 10 takes 9 characters. The test comes before
  // the copy so that the buffer is never partly written.
  if (chosen.size() + 1 > static_cast<size_t>(capacity)) {
    ReportTooLong(owner, "The chosen file name is too long to be used here.");
    return nullptr;
  }
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return ExtensionIn(path);
}

int32_t SelectImageFiles(HWND owner, std::vector<std::string>& paths) {
  std::vector<char> buffer(65000, 0);
  const std::string folder = ToDialogPath(FolderOf(PREF_FOLDER_IMAGE));
  const std::string defExt = DefaultExtension(kImageFilter);
  OPENFILENAMEA ofn = {};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kImageFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = "Select Image File(s)";
  ofn.lpstrDefExt = defExt.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&ofn)) {
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
      ReportTooLong(owner, "Too many files were selected at once; please select fewer.");
      return kSelectionTooLong;
    }
    return -1;
  }
  // Cleared only after success, so cancelling keeps the caller's earlier list.
  paths.clear();
  // With OFN_EXPLORER, several choices come back as the folder and then bare names, each ended by
  // a zero, with an empty string last; a single choice is one full path.
  for (const std::string& p : SplitMultiSelection(buffer.data(), buffer.size())) paths.push_back(FromDialogPath(p));
  return static_cast<int32_t>(paths.size());
}

bool BrowseForFolder(HWND owner, std::string& folder) {
  BROWSEINFOA bi{};
  bi.hwndOwner = owner;
  bi.lpszTitle = "Select Folder";
  bi.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_VALIDATE | BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
  if (!pidl) return false;
  std::vector<char> path(32768);
  const bool ok = SHGetPathFromIDListA(pidl, path.data());
  // The shell allocated the item list for the caller, so it is freed whether or not it gave a
  // path.
  CoTaskMemFree(pidl);
  if (ok) folder = FromDialogPath(path.data());
  return ok;
}
