#include "prefs/settingdef.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

SettingDefTable* SettingDefTableList = nullptr;

void RegisterSettingDefTable(SettingDefTable& table) {
  for (const SettingDefTable* t = SettingDefTableList; t; t = t->next)
    if (t == &table) return;
  table.next = SettingDefTableList;
  SettingDefTableList = &table;
}

const SettingDefTable* FindSettingDefTable(const char* name) {
  if (!name) return nullptr;
  for (const SettingDefTable* t = SettingDefTableList; t; t = t->next)
    if (t->name && std::strcmp(t->name, name) == 0) return t;
  return nullptr;
}

int32_t SettingSpinnerKind(int32_t code) {
  switch (code) {
    case DC_INT: return 1;
    case DC_FRAME: return 2;
    case DC_DISTANCE: return 3;
    case DC_ANGLE: return 4;
    default: return 0;
  }
}

namespace {

// The decimal integer at the start of text, as atoi reads it, held to int32.
int32_t LeadingInt(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

void ParseSettingChoices(const char* choices, std::vector<std::pair<int32_t, std::string>>& out) {
  out.clear();
  if (!choices) return;
  int64_t next = 0;
  const char* p = choices;
  while (*p) {
    const char* bar = std::strchr(p, '|');
    const std::string entry(p, bar ? static_cast<size_t>(bar - p) : std::strlen(p));
    const bool numbered = !entry.empty() && ((entry[0] >= '0' && entry[0] <= '9') || entry[0] == '-') &&
                          entry.find('=', 1) != std::string::npos;
    int64_t value = next;
    std::string text = entry;
    if (numbered) {
      value = LeadingInt(entry.c_str());
      text = entry.substr(entry.find('=') + 1);
    }
    const int32_t v = static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
    out.emplace_back(v, std::move(text));
    next = static_cast<int64_t>(v) + 1;
    if (!bar) break;
    p = bar + 1;
  }
}

int32_t ParseSettingRange(const char* text, SettingRange& out) {
  out = SettingRange();
  if (!text) return 0;
  double v[4] = {0, 0, 1, 1};
  int d = 3;
  const int n = std::sscanf(text, "%lg%lg%lg%lg%d", &v[0], &v[1], &v[2], &v[3], &d);
  out.minimum = v[0];
  out.maximum = v[1];
  out.step = v[2];
  out.scale = v[3];
  out.digits = d;
  out.fields = n > 0 ? n : 0;
  return out.fields;
}

void SettingRowRange(const SettingDef& row, SettingRange& range, double& value) {
  ParseSettingRange(row.choices, range);
  value = row.dflt ? std::atof(row.dflt) : 0.0;
  if (row.code == DC_INT || row.code == DC_FRAME) range.digits = 0;
  if (row.code == DC_ANGLE) {
    range.minimum *= kSettingDegToRad;
    range.maximum *= kSettingDegToRad;
    range.step *= kSettingDegToRad;
    value *= kSettingDegToRad;
  }
}

double SettingDisplayScale(const SettingDef& row) {
  if (!IsSpinnerCode(row.code)) return 1.0;
  SettingRange range;
  ParseSettingRange(row.choices, range);
  return row.code == DC_ANGLE ? range.scale * kSettingRadToDeg : range.scale;
}
