// Native helper of the language test, built against the engine library:
// sets preferences in a user folder's preference file, or prints them.
//   zvprefs FOLDER KEY=VALUE...   KEY alone prints the value; folders.N=PATH sets
//                                 folder preset N; a folder without a
//                                 preference file starts from the defaults
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/node.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zvprefs FOLDER KEY=VALUE|KEY...\n");
    return 2;
  }
  UserFolder = argv[1];
  InitPrefs(0);
  SetPrefsFilePath();
  // No file yet (a fresh user folder): the defaults, written with the changes.
  FILE* existing = std::fopen(PrefsFilePath.c_str(), "rb");
  const bool missing = !existing;
  if (existing) std::fclose(existing);
  if (!missing && !LoadPrefsFile()) {
    std::fprintf(stderr, "zvprefs: cannot read %s\n", PrefsFilePath.c_str());
    return 1;
  }
  bool changed = false;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string key = arg.substr(0, eq);
    // folders.N=PATH: a folder preset (the "Scripts" folder is 7).
    if (key.rfind("folders.", 0) == 0 && eq != std::string::npos) {
      ++AppPrefs->suppress;
      AppPrefs->SetString(arg.substr(eq + 1).c_str(), PREF_FOLDER, std::atoi(key.c_str() + 8));
      --AppPrefs->suppress;
      changed = true;
      continue;
    }
    const PrefDef* d = FindPrefDefByKey(key.c_str());
    if (!d) {
      std::fprintf(stderr, "zvprefs: no preference %s\n", key.c_str());
      return 1;
    }
    if (eq == std::string::npos) {
      Str text;
      if (d->type == DT_STR) {
        PrefString(d->id, text);
        std::printf("%s=%s\n", key.c_str(), text.Text());
      } else {
        std::printf("%s=%d\n", key.c_str(), PrefInt(d->id));
      }
      continue;
    }
    const std::string value = arg.substr(eq + 1);
    if (d->type == DT_STR)
      SetPrefString(d->id, value.c_str());
    else if (d->type == DT_DBL)
      SetPrefDouble(d->id, std::atof(value.c_str()));
    else
      SetPrefInt(d->id, std::atoi(value.c_str()));
    changed = true;
  }
  return changed && !SavePrefsFile() ? 1 : 0;
}
