// A mesh's texture as image files and images, the alpha adjustment, and the
// painting of the mesh's paint strokes onto the texture's alpha. Changes go
// through the database inside the caller's undo group.
#pragma once

#include <cstdint>

class ImgBuffer;
class ParallelTaskPool;
class SceneDoc;

namespace zv {

// The pixel (px, py) of the file image (rows from the top) that holds texel
// (x, y) of an xres x yres texture under orientation code 0..7 (bits 0-1 a
// rotation, bit 2 a mirror); the image is yres wide when the code transposes.
void OrientTexel(int32_t code, int32_t xres, int32_t yres, int32_t x, int32_t y, int32_t& px, int32_t& py);
// The image's width and height for the texture's size under the code.
void OrientedSize(int32_t code, int32_t xres, int32_t yres, int32_t& w, int32_t& h);

// True when some texel's alpha differs from 1 by more than half of 1/255.
bool MeshTextureHasAlpha(SceneDoc& doc, int32_t mesh);
// A new image (the caller releases it) of the float texture, in the mesh's
// format and orientation, with an alpha plane when the texture has alpha;
// null when there is no texture or its size disagrees with its resolution.
ImgBuffer* MeshTextureImage(SceneDoc& doc, int32_t mesh);
// The same of the 8-bit texture.
ImgBuffer* MeshCompactTextureImage(SceneDoc& doc, int32_t mesh);
// Stores the image as the float texture (the 8-bit one emptied); 1.
int32_t SetMeshTextureImage(SceneDoc& doc, int32_t mesh, ImgBuffer* image);
// Stores the image as the 8-bit texture (the float one emptied); 1.
int32_t SetMeshCompactTexture(SceneDoc& doc, int32_t mesh, ImgBuffer* image);
// Writes the texture to its file through the writer of the file's extension,
// under that writer's default extension; true when a file was written.
bool SaveMeshTextureFile(SceneDoc& doc, int32_t mesh);
// Reads the texture file into the mesh: 1 when it was read and stored.
int32_t ReadMeshTextureFile(SceneDoc& doc, int32_t mesh);
// Recomputes the texels' alpha from the alpha source and the adjustment, then
// repaints every stroke; 1, or 0 when the texture or its alpha source is
// missing or of another size.
int32_t UpdateTextureAlpha(SceneDoc& doc, int32_t mesh);

// Paints the mesh's strokes in order (lastOnly: just the last one) onto the
// alpha of w x h texels of four floats. pool: the tile workers (null: the
// process-wide pool).
void PaintMeshStrokes(SceneDoc& doc, int32_t mesh, float* texels, int32_t w, int32_t h, bool lastOnly,
                      ParallelTaskPool* pool = nullptr);
// Paints the last stroke onto the stored texture: 1, or 0 when there is no
// texture or its alpha source is of another size.
int32_t ApplyLastMeshStroke(SceneDoc& doc, int32_t mesh);

}  // namespace zv
