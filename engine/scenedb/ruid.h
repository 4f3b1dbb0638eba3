// Row identities: the 64-bit identity every row of the scene's row tables
// carries, the process-wide generator, the row lookup by identity, the check
// made after opening a scene, the machine token and default phase names.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/str.h"

class SceneDb;

// A row identity: a file time (100 ns units since 1601-01-01 UTC) or larger.
using RUID = int64_t;

// The last identity handed out in this run (0 at start; only grows).
extern std::atomic<RUID> LastRuid;

// A new identity: the clock when it is ahead of LastRuid, else LastRuid + 1.
// Strictly increasing within the run, from any thread.
RUID NewRuid();

// Raises LastRuid to at least v (capped well below the int64 limit so that
// NewRuid can always count on); answers true when it moved.
bool RaiseLastRuid(RUID v);

// The current system time as a file time.
int64_t SystemFileTime();

// The clock NewRuid reads; SetRuidClock(nullptr) restores SystemFileTime.
// Answers the previous clock (null for the system clock).
using RuidClockFn = int64_t (*)();
RuidClockFn SetRuidClock(RuidClockFn fn);

// The identity attribute of a row table, -1 for tables without identities.
int32_t RuidAttribute(int32_t table);

// Row of `table` whose identity attribute `attr` holds id, by binary search
// (rows are kept in increasing identity order); -1 when none.
int32_t FindRowByRuid(const SceneDb& db, RUID id, int32_t table, int32_t attr);

// The largest identity in the scene: the stored maximum, the scene's own
// identity and every row identity. 0 for an empty scene.
RUID MaxSceneRuid(const SceneDb& db);

// Tells the user that an opened scene was made by a clock ahead of this one.
// The default (headless) notice does nothing. Answers the previous notice.
using ClockNoticeFn = void (*)(const char* text);
ClockNoticeFn SetClockNotice(ClockNoticeFn fn);

// The gap between clocks as text: "%.1lf weeks", "days", "hours" or "minutes".
void FormatClockGap(double seconds, Str& out);

// After a scene has been opened: makes sure new identities lie above every
// identity in the scene. When the scene is ahead of the clock, LastRuid is
// raised past it (no waiting) and, when more than a minute ahead, the user is
// told once through the clock notice. Always answers true (the scene may be
// used).
bool CheckRuidClock(SceneDb& doc);

// The machine token of the user folder, read (or made) once per run from
// machtoken.dat: 16 bytes, the token then its check value, little-endian. Without
// a user folder the token is made in memory and not stored.
int64_t LoadMachineToken();
// Reads the token file in folder, or makes and writes a new one when it is
// missing or damaged; no caching.
int64_t ReadOrMakeMachineToken(const char* folder);
// The check value stored after the token.
uint64_t MachineTokenCheck(int64_t token);
// Drops the token kept for the run (tests).
void ForgetMachineToken();

// Default name of a new phase row: "Phase" and one more than the number after
// "Phase" in the last phase row whose name carries one.
void NewPhaseName(const SceneDb& db, Str& out);
