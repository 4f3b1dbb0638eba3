/*
 * Takes apart and builds the strings exchanged with a Windows-style file dialog, and translates
 * paths between slash and backslash form. ParseFilter serves both the default extension and the
 * filter lookup. Filters and multiple selections are runs of zero-terminated strings closed by an
 * empty one, so they contain zero bytes and must not be handled as ordinary C strings.
 */
#include "uikit/filedlg.h"

#include <cctype>
#include <cstring>

std::vector<FilterPair> ParseFilter(const char* filter) {
  std::vector<FilterPair> out;
  if (!filter) return out;
  const char* p = filter;
  while (*p) {
    FilterPair pair;
    pair.description = p;
    // The extra 1 steps over the terminating zero to the next string.
    p += pair.description.size() + 1;
    pair.pattern = p;
    p += pair.pattern.size() + 1;
    out.push_back(std::move(pair));
    // An empty pattern may be the list's closing zero, so reading on could run past the end; the
    // pair itself is kept.
    if (out.back().pattern.empty()) break;
  }
  return out;
}

std::string JoinFilter(const std::vector<FilterPair>& pairs) {
  std::string out;
  for (const FilterPair& f : pairs) {
    out += f.description;
    out += '\0';
    out += f.pattern;
    out += '\0';
  }
  // This closing zero ends the list for ParseFilter; without pairs it is the whole result and
  // parses back to an empty list.
  out += '\0';
  return out;
}

std::string DefaultExtension(const char* filter) {
  const std::vector<FilterPair> pairs = ParseFilter(filter);
  if (pairs.empty()) return std::string();
  const std::string& pat = pairs[0].pattern;
  // Only the first pattern's first extension counts: *.txt;*.doc gives txt, while *.* gives an
  // empty string.
  size_t i = 0;
  if (i < pat.size() && pat[i] == '*') ++i;
  if (i < pat.size() && pat[i] == '.') ++i;
  std::string out;
  for (; i < pat.size() && pat[i] != ';' && pat[i] != '*'; ++i) out += pat[i];
  return out;
}

DialogPath SplitDialogPath(const std::string& path) {
  DialogPath d;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':') {
    d.drive = path.substr(0, 2);
    start = 2;
  }
  const size_t slash = path.find_last_of("/\\");
  size_t nameStart = start;
  if (slash != std::string::npos && slash >= start) {
    d.folder = path.substr(start, slash + 1 - start);
    nameStart = slash + 1;
  }
  d.name = path.substr(nameStart);
  const size_t dot = d.name.rfind('.');
  if (dot != std::string::npos) {
    const std::string after = d.name.substr(dot + 1);
    bool digits = true;
    // A single non-digit is enough for an extension: shot.0042 has none, shot.0042.tga has tga.
    // The name keeps its extension either way.
    for (char c : after) digits = digits && c >= '0' && c <= '9';
    if (!digits) {  // only digits, or nothing, after the point: a frame number
      d.ext = after;
      d.hasExt = true;
    }
  }
  return d;
}

namespace {
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}
}  // namespace

int32_t FilterIndexForExtension(const char* filter, const std::string& ext) {
  if (ext.empty()) return 0;
  const std::vector<FilterPair> pairs = ParseFilter(filter);
  const std::string want = "*." + ext;
  for (size_t i = 0; i < pairs.size(); ++i) {
    // The whole pattern must match, so jpg does not find *.jpg;*.jpeg. Positions are answered from
    // 1, leaving 0 for no match.
    if (EqualNoCase(pairs[i].pattern, want)) return static_cast<int32_t>(i) + 1;
  }
  return 0;
}

std::vector<std::string> SplitMultiSelection(const char* buffer, size_t size) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < size && buffer[i]) {
    const char* s = buffer + i;
    // The bounded length lets a last string without a terminator end at the buffer's size.
    const size_t n = strnlen(s, size - i);
    parts.emplace_back(s, n);
    i += n + 1;
  }
  // A single string is already the full path; with more, the first is the folder and the rest are
  // names inside it.
  if (parts.size() <= 1) return parts;
  std::vector<std::string> out;
  std::string folder = parts[0];
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  for (size_t k = 1; k < parts.size(); ++k) out.push_back(folder + parts[k]);
  return out;
}

std::string UnixToDialogPath(const std::string& path) {
  std::string out;
  // Z: is the drive Wine maps to the Unix root by default: /home/a becomes Z:\home\a, while a
  // relative path only has its slashes turned.
  if (!path.empty() && path[0] == '/') out = "Z:";
  for (char c : path) out += c == '/' ? '\\' : c;
  return out;
}

std::string DialogToUnixPath(const std::string& path) {
  std::string out;
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':' && (path[0] == 'Z' || path[0] == 'z')) start = 2;
  else if (path.size() >= 2 && path[1] == ':') return path;  // another drive: left as it is
  for (size_t i = start; i < path.size(); ++i) out += path[i] == '\\' ? '/' : path[i];
  // A bare Z: leaves nothing after the drive is dropped, and stands for the root.
  if (start == 2 && out.empty()) out = "/";
  return out;
}

