/*
 * Reads model descriptions from disk into the shared table and answers queries on it. ScanNNModels
 * lists the sub-folders and has ParseNNConfig fill a record for each, which ParseLine does line by
 * line through tables pairing a key with a member pointer. Counting, searching, naming and combo
 * filling then walk the table in the same order through the same Matches test, so a position from
 * one is valid in another as long as the mask is the same. The table owns its records, and
 * pointers into it die with FreeNNModels. NNModelLayoutProblem judges a single record and does not
 * touch the table.
 */
#include "features/nnmodel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/folders.h"
#include "foundation/uihooks.h"

std::vector<NNModel*> NNModelTable;

namespace {

// "%d" after the key: a decimal integer; false (value kept) when none scans
// or it is out of range.
bool ScanInt(const char* rest, int32_t& out) {
  // strtol sets errno only on failure, so an old ERANGE has to be cleared first. The explicit
  // limits are needed because long is wider than 32 bits on this platform. Text after the digits
  // is ignored: "12 px" gives 12.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(rest, &end, 10);
  if (end == rest || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Needs no errno: a value too large comes back as infinity, which isfinite rejects together with a
// written "nan" or "inf". The old value is then kept.
bool ScanDouble(const char* rest, double& out) {
  char* end = nullptr;
  const double v = std::strtod(rest, &end);
  if (end == rest || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// The text after the first word (and its leading white space).
const char* AfterKey(const char* line) {
  // For "  kind 2" the result is " 2"; the number scanners skip the remaining space themselves. A
  // line holding only a key gives an empty string, which they reject.
  const char* p = line;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Skips the key, then takes up to 250 characters after the opening quote. The set needs at least
// one character, so both "" and a missing quote leave the field empty, whereas a bad number keeps
// the field's old value.
void QuotedField(const char* line, Str& field) {
  char text[251] = {};
  if (std::sscanf(line, "%*s \"%250[^\"]\"", text) != 1) text[0] = 0;
  field.Assign(text);
}

void ParseLine(NNModel& m, const char* line) {
  char key[31] = {};
  if (std::sscanf(line, "%30s", key) != 1) return;
  // Only the first character of the first word marks a comment, so indented comments work too, but
  // text after a value is not recognised as one.
  if (key[0] == '#' || key[0] == '/') return;
  struct TextKey {
    const char* key;
    Str NNModel::*field;
  };
  static const TextKey texts[] = {{"name", &NNModel::name},
                                  {"input_name", &NNModel::input_name},
                                  {"minrng_name", &NNModel::minrng_name},
                                  {"output_name", &NNModel::output_name}};
  struct IntKey {
    const char* key;
    int32_t NNModel::*field;
  };
  // A new integer setting needs a row here and a field in NNModel. Keys are compared whole and
  // with case, and may have at most 30 characters, the limit of the scan above.
  static const IntKey ints[] = {{"kernel_size", &NNModel::kernel_size},
                                {"decimation", &NNModel::decimation},
                                {"channel_axis", &NNModel::channel_axis},
                                {"input_channels", &NNModel::nInpChan},
                                {"output_channels", &NNModel::nOutChan},
                                {"kind", &NNModel::kind},
                                {"gpu_requirement", &NNModel::gpu_requirement},
                                {"parity_requirement", &NNModel::parity_requirement},
                                {"tile_width", &NNModel::tile_width},
                                {"tile_height", &NNModel::tile_height},
                                {"tiles_per_batch", &NNModel::tiles_per_batch}};
  struct DblKey {
    const char* key;
    double NNModel::*field;
  };
  static const DblKey dbls[] = {{"minimum_ampl", &NNModel::minimum_ampl},
                                {"minimum_contrast", &NNModel::minimum_contrast},
                                {"blip_density", &NNModel::blip_density},
                                {"supv_search", &NNModel::supv_search},
                                {"supv_reduction", &NNModel::supv_reduction}};
  for (const TextKey& k : texts)
    if (std::strcmp(key, k.key) == 0) return QuotedField(line, m.*k.field);
  for (const IntKey& k : ints)
    if (std::strcmp(key, k.key) == 0) {
      ScanInt(AfterKey(line), m.*k.field);
      return;
    }
  for (const DblKey& k : dbls)
    if (std::strcmp(key, k.key) == 0) {
      ScanDouble(AfterKey(line), m.*k.field);
      return;
    }
  UiMessageBox("Zentrovue", "Unknown specification line in neural net configuration", UIB_OK | UII_WARNING);
}

}  // namespace

bool ParseNNConfig(NNModel& model, const char* folderPath, const char* folderName) {
  // Set before the file is opened, so both are filled even when the result is false.
  model.folder.Assign(folderName ? folderName : "");
  model.path.Assign(folderPath ? folderPath : "");
  std::string file = folderPath ? folderPath : "";
  if (!file.empty() && file.back() != '/' && file.back() != '\\') file += '/';
  file += "nnconfig";
  file += ".";
  file += "txt";
  FILE* f = std::fopen(file.c_str(), "r");
  if (!f) return false;
  char line[1024];
  // Longer lines come in pieces of 1023 characters, each read as a line.
  while (std::fgets(line, sizeof line, f)) ParseLine(model, line);
  std::fclose(f);
  return true;
}

void ScanNNModels(const char* programFolder) {
  // Pointers handed out from a filled table stay valid across repeated calls; a rescan needs
  // FreeNNModels first.
  if (!NNModelTable.empty()) return;
  const std::string base = FolderFile(programFolder ? programFolder : ProgramFolder, "NNModels");
  std::error_code ec;
  std::vector<std::string> names;
  // An error, such as a missing folder, ends the loop without throwing, and the names gathered so
  // far are still used.
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (!n.empty() && n[0] != '.') names.push_back(n);
  }
  // Directory order is unspecified; sorting makes indices and combo entries the same from run to
  // run.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    auto* m = new NNModel;
    const std::string path = base + "/" + n;
    // Stray files are dropped here as well, since no nnconfig.txt can be opened beneath them. A
    // record needs a display name and a non-zero kernel size to enter the table.
    if (ParseNNConfig(*m, path.c_str(), n.c_str()) && m->name.Len() > 0 && m->kernel_size != 0)
      NNModelTable.push_back(m);
    else
      delete m;
  }
}

void FreeNNModels() {
  for (NNModel* m : NNModelTable) delete m;
  NNModelTable.clear();
}

namespace {
// Mask -1 accepts even a model of kind 0. Kind -1 has all bits set and so matches any mask but 0.
bool Matches(const NNModel& m, int32_t mask) { return mask == -1 || (m.kind & mask) != 0; }
}  // namespace

int32_t CountNNModels(int32_t mask) {
  int32_t n = 0;
  for (const NNModel* m : NNModelTable) n += Matches(*m, mask);
  return n;
}

int32_t FindNNModel(const char* folder, int32_t mask) {
  if (!folder) return -1;
  // Counts matching models only: with kinds 1, 2, 2 and mask 2, the third model is at position 1,
  // not 2.
  int32_t pos = 0;
  for (const NNModel* m : NNModelTable) {
    if (!Matches(*m, mask)) continue;
    if (std::strcmp(m->folder.Text(), folder) == 0) return pos;
    ++pos;
  }
  return -1;
}

Str NNModelName(int32_t index, int32_t mask) {
  Str out;
  if (index < 0) return out;
  int32_t pos = 0;
  for (const NNModel* m : NNModelTable) {
    if (!Matches(*m, mask)) continue;
    // The increment happens for matching models only, which makes this the inverse of FindNNModel
    // for the same mask.
    if (pos++ == index) {
      out.AssignStr(m->folder);
      break;
    }
  }
  return out;
}

void FillNNModelCombo(std::vector<std::string>& items, int32_t mask) {
  items.clear();
  items.emplace_back("(no neural net)");
  for (const NNModel* m : NNModelTable)
    if (Matches(*m, mask)) items.emplace_back(m->name.Text());
}

std::string NNModelLayoutProblem(const NNModel& m, bool forDetection) {
  char text[200];
  // An odd kernel has a centre element with equal reach on both sides: size 41 reaches 20 each
  // way, the half that LoadNNModel computes. The first problem found is the one reported.
  if (m.kernel_size < 1 || m.kernel_size > 1001 || (m.kernel_size & 1) == 0) {
    std::snprintf(text, sizeof text, "kernel_size %d is not an odd number from 1 to 1001", m.kernel_size);
    return text;
  }
  if (m.channel_axis != 1 && m.channel_axis != 3) {
    std::snprintf(text, sizeof text, "channel_axis %d is neither 1 nor 3", m.channel_axis);
    return text;
  }
  if (m.nInpChan != 1 || m.nOutChan != 1) {
    std::snprintf(text, sizeof text, "%d input and %d output channels (1 and 1 are supported)", m.nInpChan,
                  m.nOutChan);
    return text;
  }
  // Tiles matter to detection alone, so a model with unusable tile values can still serve
  // supervised matching. Zero tiles per batch is accepted because it stands for a whole frame.
  if (forDetection) {
    if (m.tile_width < 1 || m.tile_width > 8192 || m.tile_height < 1 || m.tile_height > 8192) {
      std::snprintf(text, sizeof text, "tile size %d x %d is outside 1 .. 8192", m.tile_width, m.tile_height);
      return text;
    }
    if (m.tiles_per_batch < 0 || m.tiles_per_batch > 65536) {
      std::snprintf(text, sizeof text, "tiles_per_batch %d is outside 0 .. 65536", m.tiles_per_batch);
      return text;
    }
  }
  return {};
}
