/*
 * Maps Help menu commands to document numbers, and numbers to files under the program folder. A
 * number is a row's position in one constant table, and path, installed check and missing-file
 * text all build on DocumentFile.
 */
#include "commands/helpdocs.h"

#include <sys/stat.h>

#include "commands/cmdids.h"
#include "foundation/folders.h"

namespace {

// Moving a row changes its document number, and row 0 is also the fallback. A table with fewer
// rows than kHelpDocumentCount would still compile and leave null file names at its end.
struct HelpDocument {
  int32_t command;
  const char* file;
};

// By document number.
constexpr HelpDocument kDocuments[kHelpDocumentCount] = {
    {IDM_HELP_HELPPDF, "Documentation/ZentrovueUM.pdf"},
    {IDM_HELP_KODRELPDF, "Documentation/KodrelManual.pdf"},
    {IDM_HELP_PHASEPDF, "Documentation/PhaseRef.pdf"},
    {IDM_HELP_LICENSE, "Product License Agreement.rtf"},
    {IDM_HELP_PLANARPDF, "Documentation/PlanarTrackingManual.pdf"},
    {IDM_HELP_PYTHONPDF, "Documentation/ZopyManual.pdf"},
    {IDM_HELP_CHANGESPDF, "Documentation/ChangeList.pdf"},
    {IDM_HELP_MORWENAPDF, "Documentation/MorwenaManual.pdf"},
    {IDM_HELP_GEOHPDF, "Documentation/GeoHTracking.pdf"},
    {IDM_HELP_CAMCALIB, "Documentation/CameraCalibration.pdf"},
    {IDM_HELP_ANAGUIDEPDF, "Documentation/AnamorphicsGuide.pdf"},
};

}  // namespace

int32_t HelpDocumentOf(int32_t command) {
  for (int32_t k = 0; k < kHelpDocumentCount; ++k)
    if (kDocuments[k].command == command) return k;
  return -1;
}

int32_t HelpDocumentCommand(int32_t number) {
  // Numbers out of range, including the -1 of HelpDocumentOf, give row 0.
  return kDocuments[number >= 0 && number < kHelpDocumentCount ? number : 0].command;
}

const char* DocumentFile(int32_t number) {
  return kDocuments[number >= 0 && number < kHelpDocumentCount ? number : 0].file;
}

std::string DocumentPath(int32_t number) {
  // Without a program folder the path stays relative, so it is looked up from the working
  // directory.
  std::string path = ProgramFolder ? ProgramFolder : "";
  if (!path.empty() && path.back() != '/') path += '/';
  return path + DocumentFile(number);
}

bool DocumentInstalled(int32_t number) {
  struct stat st;
  // A directory of that name does not count as installed.
  return ::stat(DocumentPath(number).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string MissingDocumentText(int32_t number) {
  const std::string path = DocumentPath(number);
  const size_t slash = path.find_last_of('/');
  // Without a slash, the whole path is the name.
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return "The document \"" + name + "\" is not installed with this copy of Zentrovue.\nIt was looked for as " +
         path + ".";
}
