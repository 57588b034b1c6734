#pragma once
// Class colours a person can tell apart: a second view of the class map beside the class
// numbers drawn as colour values. The largest classes take the first, most different colours.
#include <cstdint>
#include <span>
#include <vector>

#include "core/color.h"
#include "core/raster.h"
#include "products/class_table.h"

namespace vandrel {

// Colour i of the sequence the palette hands out: never black (black is class 0 and fill),
// hues spread by the golden angle, and every round of hues lighter or darker than the one
// before, so that neighbours in the sequence always differ clearly; past the first 2,048,
// hue, saturation and value spread evenly together.
TColor distinctColor(std::size_t i);

// At most this many classes get colours that differ from one another (and from black).
inline constexpr std::size_t kMaxDistinctColors = 65535;

// Per class 0 ... count: black for class 0, then per class the colour of its rank, rank 0
// being the class with the most pixels (ties in class order): distinctColor(rank), or for the
// first kMaxDistinctColors ranks the nearest colour to it that no rank before took, so that
// these are pairwise different. Linear in the count besides the ranking.
std::vector<TColor> distinctPalette(const ClassTable& table);

// The class map with the palette's colours: pixel (x, y) takes palette[ClassMap[y x W1 + x]],
// clipped like drawClassMap. Class numbers past the palette are drawn black.
void drawPaletteMap(std::span<const std::int32_t> classMap, std::span<const TColor> palette,
                    Canvas target);

}  // namespace vandrel
