// Configuration tables: numbers and texts found by a pair of short codes, a
// section and a key. Read from config.txt / config.bin and shotpreset.txt.
#pragma once

#include <cstdint>

#include "foundation/tab.h"

// Packs a name of up to four characters into a code, the first character in the
// highest used byte; a longer name keeps its last four characters.
constexpr uint32_t ConfigTag(const char* name) {
  uint32_t tag = 0;
  for (; *name; ++name) tag = (tag << 8) | static_cast<unsigned char>(*name);
  return tag;
}

// The printable name of a code (quotes and other unprintable bytes dropped);
// name must hold 5 bytes.
void ConfigTagName(uint32_t tag, char name[5]);

struct ConfigEntry {
  uint32_t section;
  uint32_t key;
  double value;
  char* text;  // owned (malloc), null for a number entry
};

class ConfigTable {
 public:
  static constexpr int BUCKETS = 71;

  constexpr ConfigTable() = default;
  ~ConfigTable();
  ConfigTable(const ConfigTable&) = delete;
  ConfigTable& operator=(const ConfigTable&) = delete;

  // Removes every entry, freeing the texts; bucket buffers stay.
  void Clear();

  static int BucketOf(uint32_t section, uint32_t key) { return static_cast<int>((section ^ key) % BUCKETS); }

  // Appends an entry; the text (when not null) is copied.
  void Add(uint32_t section, uint32_t key, double value, const char* text = nullptr);

  // Entries keep the order in which they were added; lookups find the first.
  Tab<ConfigEntry> buckets[BUCKETS];
};

// The program's configuration, loaded at start-up by LoadConfigFile.
extern ConfigTable AppConfig;
// The image-format presets, read from and written to shotpreset.txt.
extern ConfigTable ShotPresetTable;

// Limits of the text format: a line holds at most 511 characters, a key or
// section name at most 31. Longer lines and names are skipped (see ConfigErrorText).
constexpr int CONFIG_LINE_MAX = 511;
constexpr int CONFIG_NAME_MAX = 31;

// Appends the entries of a text file. 0 when the file cannot be opened or a read
// error occurs, else 1; lines that cannot be parsed are ignored.
int ReadConfigText(ConfigTable& table, const char* path);
// Appends the entries of a binary file (either byte order). 0 when the file
// cannot be opened, is not such a file, or is damaged (entries before the damage
// stay), else 1.
int ReadConfigBinary(ConfigTable& table, const char* path);
// Loads AppConfig from config.txt in ProgramFolder and writes config.bin as its
// prepared copy; without config.txt reads config.bin. 1 on success.
int LoadConfigFile();
// Writes ShotPresetTable as a text file; 0 when it cannot be written (an existing
// file is then left as it was), else 1.
int WriteConfigText(const char* path);

// Why the last read or write of a configuration file on this thread failed, or
// which lines it skipped; empty when it went cleanly.
const char* ConfigErrorText();

int ConfigHas(const ConfigTable& table, uint32_t section, uint32_t key);
// The first entry's value; 0.0 when there is none.
double ConfigGetDouble(const ConfigTable& table, uint32_t section, uint32_t key);
// The value rounded to the nearest integer, halves to even, clamped to the int32
// range (NaN gives 0); 0 when there is none.
int32_t ConfigGetInt(const ConfigTable& table, uint32_t section, uint32_t key);
// The first entry's text; null when there is none or it is a number.
const char* ConfigGetText(const ConfigTable& table, uint32_t section, uint32_t key);
// Removes the first matching entry; 1 when one was removed.
int ConfigRemove(ConfigTable& table, uint32_t section, uint32_t key);
// Empties list, then appends the section of every entry with the key, in table
// order; returns the list's count.
int32_t ConfigSectionsWithKey(const ConfigTable& table, uint32_t key, Tab<uint32_t>& list);

// Replace a value of ShotPresetTable.
void PresetSetDouble(uint32_t section, uint32_t key, double value);
void PresetSetInt(uint32_t section, uint32_t key, int32_t value);
