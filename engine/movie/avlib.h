// The movie libraries (libavformat, libavcodec, libavutil, libswscale), loaded
// on the first call into them rather than with the program: a process that
// reads no movie does not map them and the libraries they bring.
#pragma once

#include <string>

// Loads them once; false, with the reason in err when given, when they
// cannot be loaded. Every call into them then fails as a missing function
// does (a negative error code, a null pointer or nothing done).
bool AvLibrariesLoad(std::string* err = nullptr);
