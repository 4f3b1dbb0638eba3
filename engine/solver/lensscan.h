// The lens presets of the script folders in the lens-map cache, and the
// in-process reader of map images.
#pragma once

struct MapImage;

// Files the lens files of the last script-folder scan (presets and map
// images) in the cache (start-up, "Find new scripts", "Tidy up scripts");
// installs the map-image reader.
void ScanLensFilesStep();
// Reads a float or 16-bit map image (OpenEXR, TIFF, DPX, PNG) in process.
bool LoadMapImage(const char* path, MapImage& out);
