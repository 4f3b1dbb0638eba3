// Alembic export of trackers, meshes and the projection screen: the writers
// the archive's cameras and moving objects call on the running job.
#pragma once

#include <cstdint>
#include <vector>

#include "alembic/abcarchive.h"

struct AbcExportJob;

// o's tracker group (named after o with "Trackers") below parent, one
// translation transform per solved, exportable tracker: world coordinates for
// a camera's trackers, o's own for a moving object's; camera q's anamorphic
// distance is compensated when the job asks for it.
void AbcWriteTrackers(AbcExportJob& job, int32_t o, zv::abc::OObject& parent, int32_t q);
// The chisel marker mesh (base + "Chisel") below a tracker transform.
void AbcWriteChisel(AbcExportJob& job, const char* base, zv::abc::OObject& trackerXform);

// Mesh m's transform below parent and its polygon mesh below that; 1.
int32_t AbcWriteMesh(AbcExportJob& job, int32_t m, zv::abc::OObject& parent, int32_t q);
int32_t AbcWriteMeshShape(AbcExportJob& job, int32_t m, zv::abc::OObject& meshXform, int32_t q);

// Camera c's projection screen below its transform.
void AbcWriteScreen(AbcExportJob& job, int32_t c, zv::abc::OObject& cameraXform);
// Appends the (R + 1) x (C + 1) grid points of frame f at distance V (camera
// coordinates, scaled), with their normals and texture coordinates when
// asked, row by row, warped through the image preprocessor or the solver's lens.
void AbcScreenGridPrep(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
                       std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs);
void AbcScreenGridSolver(AbcExportJob& job, int32_t c, int32_t f, bool flat, int32_t C, int32_t R, double V,
                         std::vector<double>& points, std::vector<float>* normals, std::vector<float>* uvs);
// The screen's faces for R rows and C columns: quads, or two triangles a cell.
void AbcScreenFaces(int32_t C, int32_t R, bool quads, std::vector<int32_t>& indices, std::vector<int32_t>& counts);
