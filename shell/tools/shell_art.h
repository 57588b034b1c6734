#pragma once
// The pictures drawn for the program's resources: the splash picture, the application icon
// and the hand cursor. Integer arithmetic only, so every build draws the same pixels.
#include <vector>

#include "shell/tools/rle4.h"

namespace vandrel::restool {

// 240 x 151, 16 colours: a false-colour scene of a coast seen from orbit below black space,
// with a satellite at the top right; the left of the upper half stays dark for the texts.
IndexedImage splashArt();

// 32 x 32, 16 colours: the coast scene in a round frame. Index 0 marks transparent pixels.
IndexedImage iconArt();
constexpr int kIconTransparentIndex = 0;

// 32 rows of 32 characters: '#' black, 'o' white, '.' transparent; the tip of the pointing
// finger is the hot spot.
std::vector<const char*> handCursorArt();
constexpr int kHandHotX = 12;
constexpr int kHandHotY = 1;

}  // namespace vandrel::restool
