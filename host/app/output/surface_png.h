// Writing a drawn cairo surface as a PNG file.
#pragma once

#include <cairo.h>

#include "output/output_file.h"

namespace host {

// Encodes the surface into the output's stream; HostError naming the file
// and cairo's reason if the encoding or the writing fails.
void WriteSurfacePng(cairo_surface_t* surface, OutputFile& out);

}  // namespace host
