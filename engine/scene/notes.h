// Notes: short texts pinned onto the camera view of a shot (or of every shot)
// for a range of frames, kept as rows of A_NOTE. Writers record undo and run
// inside the caller's undo group.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDoc;

// Colour value that stands for the preferences' default note colour.
constexpr int32_t kNoteDefaultColor = 8487555;

// What placing a note needs of the camera views. The base class is the
// headless form: no view shows any shot.
class NoteHooks {
 public:
  virtual ~NoteHooks() = default;
  // The image position, normalised to -1..1, under the point 5% in from the
  // left and top edges of the first camera view showing the shot; false when
  // no view shows it.
  virtual bool ViewCornerForShot(SceneDoc& doc, int32_t shot, Point& out) {
    (void)doc;
    (void)shot;
    (void)out;
    return false;
  }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
NoteHooks* SetNoteHooks(NoteHooks* hooks);
NoteHooks& CurrentNoteHooks();

// Appends a note with every default and the scene's next note number (which
// then counts up); answers its row.
int32_t NewNote(SceneDoc& doc);
void DeleteNote(SceneDoc& doc, int32_t row);
int64_t GetNoteRuid(const SceneDoc& doc, int32_t row);
void SetNoteBegin(SceneDoc& doc, int32_t row, int32_t frame);
void SetNoteEnd(SceneDoc& doc, int32_t row, int32_t frame);
Point GetNotePoint(const SceneDoc& doc, int32_t row);
void SetNotePoint(SceneDoc& doc, int32_t row, const Point& p);
int32_t GetNoteStationary(const SceneDoc& doc, int32_t row);
// Stores the shot's identity, or 0 (every shot) for -1.
void SetNoteShot(SceneDoc& doc, int32_t row, int32_t shot);
// The shot row a note belongs to; -1 when it belongs to every shot (its shot
// identity is 0 or names no shot).
int32_t GetNoteShot(const SceneDoc& doc, int32_t row);
// Default position of a new note on the shot: under the corner of the first
// camera view showing it, else (-0.9, -0.9).
Point NotePositionForShot(SceneDoc& doc, int32_t shot);
// Number of cameras and moving objects.
int32_t TNObject(const SceneDoc& doc);
// Adds a note on the active shot over the default frame span from the current
// frame (the shot's whole range when the span preference is 0), placed for
// the shot; answers its row.
int32_t AddNote(SceneDoc& doc);

// The note the notes editor shows (its identity; 0 for none), kept per
// document beside the scene; rows may move or vanish under it.
int64_t CurrentNoteRuid(const SceneDoc& doc);
void SetCurrentNote(const SceneDoc& doc, int64_t ruid);
// The current note's row; -1 when it is none or gone.
int32_t CurrentNoteRow(const SceneDoc& doc);
// The note the editor opens on for a row: the row itself when it is a note,
// for -1 the first note, in row order, of every shot or of the active shot;
// -1 when there is none.
int32_t NoteToOpen(const SceneDoc& doc, int32_t row);
