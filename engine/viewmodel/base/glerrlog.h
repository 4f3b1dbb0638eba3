// The OpenGL error log: every OpenGL window reports errors into
// "openglog.txt" in the user folder (opened once per run, emptied then,
// unbuffered) and, unless errors are being silenced, into the error log.
#pragma once

#include <cstdint>
#include <string>

// The preference: whether OpenGL errors are looked for and logged at all.
bool GLErrorsShown();
// While non-zero, lines go to the file only.
extern int32_t glErrorsSilenced;

// The line for an error: "*** OpenGL error <code> <where>: <description>".
std::string GLErrorLine(uint32_t code, const char* where, const char* description);

// Writes the line to the file and, unless silenced, to the error log. A file
// that cannot be created is tried once per run; then only the error log gets
// the lines, after one line saying why.
void WriteGLErrorLine(uint32_t code, const char* where, const char* description);

// The file's path (user folder + "openglog.txt").
std::string GLErrorLogPath();
// Closes the file and forgets the attempt, so the next line opens it again. For tests.
void ResetGLErrorLog();
