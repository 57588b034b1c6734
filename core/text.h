#pragma once
// Text drawn into rasters with FreeType, without a display and without anti-aliasing: every
// pixel a glyph touches takes the font colour, nothing in between, so a drawing keeps its
// look when the raster goes to one bit per pixel.
//
// Faces are looked up by name: "MS Sans Serif", "Arial" and other sans-serif names map to a
// sans-serif face (DejaVu Sans, else Liberation Sans), "Courier New" and fixed-pitch names to
// a monospaced face, serif names to a serif face. Font files are searched in the folder named
// by the environment variable VANDREL_FONT_DIR first, then in the usual system font folders.
// Loaded faces are kept for the life of the process. Text is UTF-8; bytes that are not part
// of a valid UTF-8 sequence are taken as Windows-1252 characters.
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/raster.h"

namespace vandrel {

// No font file for a face could be found or read. The message names the face and where it
// was looked for.
struct FontError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The path of the font file used for `font` (its name and bold flag). Throws FontError.
std::string fontFileFor(const Font& font);

// Width of `text` in pixels: the sum of its characters' advances.
int textWidth(const Font& font, std::string_view text);
// Height of a line of text in pixels: the face's ascender minus its descender.
int textHeight(const Font& font);

// Draws `text` with its cell's top-left corner at (x, y) into `raster`, clipped to the
// raster. With a solid brush the cell (textWidth x textHeight) is first filled with the brush
// colour; with bsClear the background shows through. Returns the text's width.
int drawText(Raster& raster, int x, int y, std::string_view text, const Font& font,
             const Brush& brush);

}  // namespace vandrel
