// The Help menu's documents: files of the program folder, which not every
// installation holds.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kHelpDocumentCount = 11;

// The document a Help menu command opens, -1 for other commands.
int32_t HelpDocumentOf(int32_t command);
// The Help menu command of a document.
int32_t HelpDocumentCommand(int32_t number);
// The document's file relative to the program folder; the user manual for
// numbers out of range.
const char* DocumentFile(int32_t number);
// The document's path in the program folder.
std::string DocumentPath(int32_t number);
// True when the document is installed.
bool DocumentInstalled(int32_t number);
// What is missing and where it was looked for.
std::string MissingDocumentText(int32_t number);
