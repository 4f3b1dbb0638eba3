// Alone in its file: the compiler cache can never reuse an object that holds
// the compile time, and every other file stays cacheable.
#include "foundation/buildstamp.h"

const char* BuildStamp() { return __DATE__ " " __TIME__; }
