/*
 * Formats a time as local and UTC text, taking it from a file's modification time or from the
 * clock.
 */
#include "foundation/timers.h"

#include <ctime>
#include <filesystem>
#include <system_error>

std::string TimeStampText(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{}, utc{};
  char local_text[256] = "";
  char utc_text[256] = "";
  // A failed conversion leaves its part of the result empty.
  if (localtime_r(&t, &local)) std::strftime(local_text, sizeof local_text, "%Y-%m-%dT%H:%M:%S", &local);
  if (gmtime_r(&t, &utc)) std::strftime(utc_text, sizeof utc_text, " (%Y-%m-%dT%H:%M:%SGMT)", &utc);
  return std::string(local_text) + utc_text;
}

std::string FileTimeStampText(const char* path) {
  // The current time stays in place if the path is null or empty or the lookup sets ec.
  int64_t seconds = static_cast<int64_t>(std::time(nullptr));
  if (path && *path) {
    std::error_code ec;
    const auto ft = std::filesystem::last_write_time(std::filesystem::path(path), ec);
    if (!ec) {
      // The file clock may count from another epoch, so it is converted before the seconds are
      // taken.
      const auto sys = std::chrono::file_clock::to_sys(ft);
      seconds = std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
    }
  }
  return TimeStampText(seconds);
}
