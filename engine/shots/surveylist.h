// Editing the image list of a survey shot: the list edits the editor dialog
// makes (each written to the list file at once, the shot following), and the
// two commands that open the editor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SceneDoc;
class IFLReader;

// Sets the shot's end frame, frame count and the play range's end from the
// edited list (a reader tied to a document and shot, with names).
void SetShotFrameCountFromList(IFLReader& r);

// One edit of the list; each answers the new selection, -1 when nothing changed.
int32_t SurveyListDelete(IFLReader& r, int32_t selected);
int32_t SurveyListAdd(IFLReader& r, int32_t selected, const std::vector<std::string>& files);
int32_t SurveyListMoveUp(IFLReader& r, int32_t selected);
int32_t SurveyListMoveDown(IFLReader& r, int32_t selected);
// A selection in the list becomes the shot's current frame.
void SurveyListSelect(IFLReader& r, int32_t selected);
// OK in the editor: writes the list; a failure is reported and answers false
// (the editor stays open).
bool SurveyListAccept(IFLReader& r);

// "Edit Survey Image List" on a shot; true when edited and accepted.
bool EditSurveyShotList(SceneDoc& doc, int32_t shot);
// The editor over a list file, for a shot or none (-1); true on OK.
bool EditIflList(SceneDoc& doc, int32_t shot, const char* path);
