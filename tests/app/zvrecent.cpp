// Native helper of the start-page test, built against the engine library:
// writes a preference file whose recent-scene list holds the files given, the
// first on top.
//   zvrecent USER_FOLDER FILE...
#include <cstdio>
#include <string>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "commands/recent.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zvrecent USER_FOLDER FILE...\n");
    return 2;
  }
  PrefsFilePath = std::string(argv[1]) + "/" + kPrefsFileName;
  InitPrefs(1);
  SetPrefInt(PREF_mrucount, argc - 2);
  for (int i = argc - 1; i >= 2; --i) AddRecentFile(argv[i]);
  return RecentFileCount() == argc - 2 ? 0 : 1;
}
