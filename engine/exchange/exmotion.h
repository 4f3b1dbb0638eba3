// Whether a node, a camera's field of view or a tracker moves over its shot:
// the choice between one static value and a value per frame in the exports.
// Read-only over the scene; no state is kept.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class SceneDoc;
struct KeyedTransform;

// Bit 0: the object's position changes over its shot; bit 1: its orientation
// does (exact comparisons with the first frame). 0: it does not move.
int32_t ObjXformAnimBits(const SceneDoc& doc, int32_t o);
// The motion bits of o relative to its geometric-hierarchy parent when
// OBJ_PARENTRUID names an object (changes of 1e-5 and more), else ObjXformAnimBits.
int32_t ObjRelXform(const SceneDoc& doc, int32_t o);
// 1 when the field of view of o's camera stays within 0.001 degrees of its
// first-frame value over the camera's shot; o is replaced by that camera.
int32_t CamFovConstant(const SceneDoc& doc, int32_t& o);
// 1 when the tracker's solved world position changes over its object's shot.
int32_t TrkPosAnimated(SceneDoc& doc, int32_t t);

// The pose of o at f as exports read it (path choice 2) with its valid flag;
// a frame that o's solve left unsolved reads as invalid.
int32_t ExportPoseAt(const SceneDoc& doc, int32_t o, int32_t f, KeyedTransform& out);
// False only at a frame that the solve of o's path left unsolved.
bool ExportFrameSolved(const SceneDoc& doc, int32_t o, int32_t f);

// The field of view of camera c at f (radians): solved samples when it has
// any, else seed samples; answers the sample's valid flag.
int32_t ExportFovAt(const SceneDoc& doc, int32_t c, int32_t f, double& out);

// The text of a string attribute; empty when the attribute holds no string.
std::string ExportTextOf(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr);

// Walks an export option string: "$text;" makes text the pending value (a text
// without its ';' runs to the end); every other character is an option letter,
// handed to on with the pending value.
void ForEachExportOption(const char* options, const std::function<void(char, const std::string&)>& on);
