// Finding erratic trackers from the shell: runs the detector on an object
// and makes its result the tracker selection, as one undoable step.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

// Runs the erratic-tracker detector on object (-1: the active object) with
// the options text, clears the active object's tracker selection and selects
// each erratic tracker in one undo step "Select Erratic Trackers". Answers
// the number of erratic trackers; report receives the detector's report. A
// missing object answers -1 with the reason in report and changes nothing.
int32_t FindErraticTrackers(SceneDoc& doc, int32_t object, const char* options, std::string& report);
