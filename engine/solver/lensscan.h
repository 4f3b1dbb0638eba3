// The lens presets of the script folders in the lens-map cache, and the
// in-process reader of map images.
#pragma once

struct MapImage;

// Files the lens files of the last script-folder scan (presets and map
// images) in the cache, their redistortion maps named with mapSuffix;
// installs the map-image reader.
void FileLensPresets(const char* mapSuffix);
// Reads a float or 16-bit map image (OpenEXR, TIFF, DPX, PNG) in process.
bool LoadMapImage(const char* path, MapImage& out);
