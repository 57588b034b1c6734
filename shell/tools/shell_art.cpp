/*
 * Draws the splash picture, the icon and the hand cursor as data for the resource writers. Every
 * pseudo-random choice comes from hashing a pixel position with a fixed seed, so each run yields
 * the same pixels. splashArt and iconArt share one palette and call the same ground function with
 * seed 5; the cursor is plain text rows in the characters encodeMonoCursor reads.
 */
#include "shell/tools/shell_art.h"

#include <cstdint>

namespace vandrel::restool {
namespace {

// The splash palette (0x00RRGGBB). Land colours follow a near-infrared false-colour
// composite: vegetation shows red.
enum Ink : std::uint8_t {
  // The order of the names gives each its index in kPalette, so reordering either one changes the
  // colours drawn.
  kSpace = 0,
  kStarDim,
  kStar,
  kDeepSea,
  kSea,
  kShallow,
  kSand,
  kVegLight,
  kVeg,
  kVegDark,
  kSoil,
  kUrban,
  kCloudEdge,
  kCloud,
  kPanel,
  kGold,
};
constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x404048, 0xF0F0F0, 0x08205C, 0x1C4C94, 0x3C8CB4, 0xD8C890, 0xE87C74,
    0xC03838, 0x78141C, 0x8C7050, 0x70A0A8, 0x9098A0, 0xE0E4E8, 0x2850B0, 0xD8A830};

// Mixes both coordinates and the seed into 32 bits; equal arguments always give equal results,
// which keeps the art repeatable.
std::uint32_t hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                    static_cast<std::uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

// Smooth value noise in 0..255 on a grid of `cell` pixels (bilinear between lattice values).
int valueNoise(int x, int y, int cell, std::uint32_t seed) {
  const int gx = x / cell, gy = y / cell;
  // fx and fy place the pixel inside its cell on a 0..255 scale; example: cell 16 and x 20 give gx
  // 1 and fx 64.
  const int fx = (x % cell) * 256 / cell, fy = (y % cell) * 256 / cell;
  const int v00 = hash(gx, gy, seed) & 0xFF, v10 = hash(gx + 1, gy, seed) & 0xFF;
  const int v01 = hash(gx, gy + 1, seed) & 0xFF, v11 = hash(gx + 1, gy + 1, seed) & 0xFF;
  const int top = v00 * (256 - fx) + v10 * fx;
  const int bottom = v01 * (256 - fx) + v11 * fx;
  // Each pair of weights sums to 256, so shifting by 16 divides by 65536 and keeps the result
  // between the four lattice values.
  return (top * (256 - fy) + bottom * fy) >> 16;
}

// Three octaves, 0..255.
int terrain(int x, int y, std::uint32_t seed) {
  // Weights 4, 2 and 1 over 7 keep the sum in 0..255 while the coarsest grid shapes most of the
  // land.
  return (valueNoise(x, y, 48, seed) * 4 + valueNoise(x, y, 16, seed + 1) * 2 +
          valueNoise(x, y, 6, seed + 2)) /
         7;
}

// The ground colour at (x, y) of a scene: sea, shore, then land by height and moisture.
std::uint8_t ground(int x, int y, std::uint32_t seed) {
  // Example: terrain 100 at x 120 gives h = 100 + 20 - 20 = 100, which is sea.
  const int h = terrain(x, y, seed) + x / 6 - 20;  // land rises towards the east
  if (h < 92) return kDeepSea;
  if (h < 112) return kSea;
  if (h < 120) return kShallow;
  if (h < 126) return kSand;
  // A second noise with its own seed, independent of height, picks the land cover.
  const int m = valueNoise(x, y, 10, seed + 7);
  if (h > 178) return m < 110 ? kSoil : kVegDark;
  if (m < 60) return kUrban;
  if (m < 110) return kVegLight;
  return m < 190 ? kVeg : kVegDark;
}

bool cloud(int x, int y, std::uint32_t seed, bool* edge) {
  // The sum reaches at most 255 + 85 = 340; 262 and above is cloud, and the band 262 to 269 draws
  // its outline.
  const int c = valueNoise(x, y, 20, seed + 11) + valueNoise(x, y, 7, seed + 12) / 3;
  *edge = c >= 262 && c < 270;
  return c >= 262;
}

// Fills the half-open box from (x0, y0) to (x1, y1), skipping pixels outside the picture, so
// shapes may overhang its edges.
void fill(IndexedImage& img, int x0, int y0, int x1, int y1, std::uint8_t ink) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (x >= 0 && y >= 0 && x < img.width && y < img.height)
        img.pixels[static_cast<std::size_t>(y) * img.width + x] = ink;
}

void drawSatellite(IndexedImage& img, int cx, int cy) {
  fill(img, cx - 5, cy - 4, cx + 5, cy + 5, kGold);  // body
  fill(img, cx - 3, cy - 2, cx + 3, cy + 3, kSoil);
  for (int side : {-1, 1}) {  // solar wings with their cell lines
    // The left wing spans cx - 30 to cx - 8 and the right one cx + 8 to cx + 30, each 22 pixels
    // wide.
    const int x0 = side < 0 ? cx - 30 : cx + 8;
    fill(img, x0, cy - 3, x0 + 22, cy + 4, kPanel);
    for (int x = x0 + 3; x < x0 + 22; x += 4) fill(img, x, cy - 3, x + 1, cy + 4, kStarDim);
    fill(img, side < 0 ? cx - 8 : cx + 5, cy, side < 0 ? cx - 5 : cx + 8, cy + 1, kCloudEdge);
  }
  fill(img, cx - 1, cy + 5, cx + 1, cy + 9, kCloudEdge);  // sensor
  fill(img, cx - 2, cy + 9, cx + 2, cy + 10, kStar);
}

}  // namespace

IndexedImage splashArt() {
  IndexedImage img;
  img.width = 240;
  img.height = 151;
  img.palette = kPalette;
  img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, kSpace);
  // The earth's limb: a circle far below the picture, its top at (176, 84).
  const std::int64_t cx = 176, cy = 84 + 520, r = 520;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      // Comparing squared distances avoids square roots; 64-bit values hold the squares with room
      // to spare.
      const std::int64_t dx = x - cx, dy = y - cy, d2 = dx * dx + dy * dy;
      std::uint8_t& p = img.pixels[static_cast<std::size_t>(y) * img.width + x];
      if (d2 > r * r) {
        // Outside the circle come a glow ring about 3 pixels wide, then a ring about 2 pixels
        // wide, then sky with scattered stars.
        if (d2 <= (r + 3) * (r + 3)) {
          p = kShallow;  // atmosphere glow
        } else if (d2 <= (r + 5) * (r + 5)) {
          p = kSea;
        } else {
          const std::uint32_t h = hash(x, y, 99);
          // A bright star where the hash divides by 211, a dim one where it divides by 97; the
          // first test wins when both hold.
          if (h % 211 == 0)
            p = kStar;
          else if (h % 97 == 0)
            p = kStarDim;
        }
        continue;
      }
      bool edge = false;
      // Clouds replace the ground beneath them entirely.
      if (cloud(x, y, 5, &edge)) {
        p = edge ? kCloudEdge : kCloud;
      } else {
        p = ground(x, y, 5);
      }
    }
  }
  drawSatellite(img, 196, 30);
  return img;
}

IndexedImage iconArt() {
  IndexedImage img;
  img.width = 32;
  img.height = 32;
  img.palette = kPalette;
  // Pixels outside the round frame keep kIconTransparentIndex, which the tool passes to encodeIco
  // as the transparent index.
  img.pixels.assign(32 * 32, kIconTransparentIndex);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Doubling puts the centre between pixels at 15.5: 2x - 31 is -31 at x 0 and 31 at x 31,
      // never 0, so the disc is symmetric.
      const int dx = 2 * x - 31, dy = 2 * y - 31, d2 = dx * dx + dy * dy;  // doubled units
      std::uint8_t& p = img.pixels[static_cast<std::size_t>(y) * 32 + x];
      if (d2 > 31 * 31) continue;
      if (d2 > 27 * 27) {
        p = kGold;  // frame
        continue;
      }
      // The scene, magnified 3 times from the splash's coast.
      p = ground(150 + x * 3 / 2, 110 + y * 3 / 2, 5);
      if (p == kSpace) p = kDeepSea;
    }
  }
  return img;
}

// Rows from the top down, 32 characters each: '#' the black outline, 'o' the white fill, '.'
// transparent.
std::vector<const char*> handCursorArt() {
  return {
      "................................",  //
      "...........##...................",  //
      "..........#oo#..................",  //
      "..........#oo#..................",  //
      "..........#oo#..................",  //
      "..........#oo#..................",  //
      "..........#oo###................",  //
      "..........#oo#oo###.............",  //
      "..........#oo#oo#oo##...........",  //
      "..........#oo#oo#oo#o#..........",  //
      ".......##.#oo#oo#oo#oo#.........",  //
      "......#oo##oooooooo#oo#.........",  //
      "......#ooo#ooooooooooo#.........",  //
      ".......#oo#ooooooooooo#.........",  //
      "........#ooooooooooooo#.........",  //
      "........#ooooooooooooo#.........",  //
      ".........#oooooooooooo#.........",  //
      ".........#ooooooooooo#..........",  //
      "..........#oooooooooo#..........",  //
      "..........#oooooooooo#..........",  //
      "...........#oooooooo#...........",  //
      "...........#oooooooo#...........",  //
      "...........##########...........",  //
      "................................",  //
      "................................",  //
      "................................",  //
      "................................",  //
      "................................",  //
      "................................",  //
      "................................",  //
      "................................",  //
      "................................",  //
  };
}

}  // namespace vandrel::restool
