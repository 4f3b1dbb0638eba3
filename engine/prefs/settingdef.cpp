#include "prefs/settingdef.h"

#include <cerrno>
#include <cmath>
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

bool ParseSettingChoices(const char* choices, std::vector<std::pair<int32_t, std::string>>& out) {
  out.clear();
  if (!choices || !*choices) return true;
  int64_t next = 0;
  const char* p = choices;
  for (;;) {
    const char* bar = std::strchr(p, '|');
    const std::string entry(p, bar ? static_cast<size_t>(bar - p) : std::strlen(p));
    const size_t eq = entry.find('=');
    int64_t value = next;
    std::string text = entry;
    if (eq != std::string::npos) {
      const std::string num = entry.substr(0, eq);
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(num.c_str(), &end, 10);
      if (num.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
      value = v;
      text = entry.substr(eq + 1);
    }
    if (value > INT32_MAX) return false;
    out.emplace_back(static_cast<int32_t>(value), text);
    next = value + 1;
    if (!bar) return true;
    p = bar + 1;
  }
}

bool ParseSettingRange(const char* text, SettingRange& out) {
  out = SettingRange();
  if (!text) return false;
  double v[5];
  int32_t n = 0;
  const char* p = text;
  while (n < 5) {
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) break;
    if (!std::isfinite(x)) return false;
    v[n++] = x;
    p = end;
  }
  while (*p == ' ') ++p;
  if (*p || n < 2) return false;
  out.minimum = v[0];
  out.maximum = v[1];
  if (n > 2) out.step = v[2];
  if (n > 3) out.scale = v[3];
  if (n > 4) out.digits = static_cast<int32_t>(v[4]);
  out.fields = n;
  return out.minimum <= out.maximum && out.scale != 0;
}
