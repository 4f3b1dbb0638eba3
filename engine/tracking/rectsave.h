// Saving grid rectification maps as float images through the image writers.
#pragma once

#include <string>

#include "lens/gridrect.h"

// Writes the map (RGB floats, with its mask plane when it has one) by the path's
// extension; false with the reason in err.
bool SaveRectifyMapImage(const std::string& path, const RectifyMap& map, const std::string& compression,
                         double pixelAspect, std::string& err);
