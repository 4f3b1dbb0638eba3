// The date and time this build of the engine was compiled, as "Jan  4 2027 06:30:00".
#pragma once

const char* BuildStamp();
