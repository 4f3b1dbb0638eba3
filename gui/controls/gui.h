// First include of every user-interface source file. Winsock must come before
// the C library headers and ws2tcpip.h after unistd.h; doing it in one place
// keeps the order right everywhere.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <unistd.h>

#include <ws2tcpip.h>
