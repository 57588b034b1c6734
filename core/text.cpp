#include "core/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vandrel {

namespace {

namespace fs = std::filesystem;

enum class Family { Sans, SansMetric, Mono, Serif };

// Font file names per family, regular and bold, in order of preference. DejaVu comes first
// for the default face so that text looks the same wherever the program's own dependencies
// are installed; names that ask for Arial's metrics prefer Liberation Sans, which has them.
struct Candidates {
  std::vector<const char*> regular, bold;
};

const Candidates& candidatesOf(Family f) {
  static const Candidates sans{{"DejaVuSans.ttf", "LiberationSans-Regular.ttf"},
                               {"DejaVuSans-Bold.ttf", "LiberationSans-Bold.ttf"}};
  static const Candidates metric{{"LiberationSans-Regular.ttf", "DejaVuSans.ttf"},
                                 {"LiberationSans-Bold.ttf", "DejaVuSans-Bold.ttf"}};
  static const Candidates mono{{"DejaVuSansMono.ttf", "LiberationMono-Regular.ttf"},
                               {"DejaVuSansMono-Bold.ttf", "LiberationMono-Bold.ttf"}};
  static const Candidates serif{{"DejaVuSerif.ttf", "LiberationSerif-Regular.ttf"},
                                {"DejaVuSerif-Bold.ttf", "LiberationSerif-Bold.ttf"}};
  switch (f) {
    case Family::SansMetric:
      return metric;
    case Family::Mono:
      return mono;
    case Family::Serif:
      return serif;
    case Family::Sans:
      break;
  }
  return sans;
}

Family familyOf(const std::string& name) {
  std::string n;
  for (char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto has = [&n](const char* s) { return n.find(s) != std::string::npos; };
  if (has("courier") || has("mono") || has("fixed") || has("console") || has("consolas") ||
      has("terminal"))
    return Family::Mono;
  if (has("sans")) return Family::Sans;
  if (has("arial") || has("helvetica")) return Family::SansMetric;
  if (has("times") || has("serif") || has("georgia") || has("roman")) return Family::Serif;
  return Family::Sans;
}

// The folders searched for font files: VANDREL_FONT_DIR alone when it is set (so a build can
// pin its fonts), else the usual system and user font folders.
std::vector<fs::path> fontFolders() {
  if (const char* dir = std::getenv("VANDREL_FONT_DIR"); dir && *dir) return {fs::path(dir)};
  std::vector<fs::path> dirs{"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    dirs.emplace_back(fs::path(data) / "fonts");
  if (const char* home = std::getenv("HOME"); home && *home) {
    dirs.emplace_back(fs::path(home) / ".local/share/fonts");
    dirs.emplace_back(fs::path(home) / ".fonts");
  }
  return dirs;
}

struct Face {
  FT_Face face = nullptr;
  bool syntheticBold = false;  // bold asked for but only the regular file found
};

// One FreeType library for the process, the font file index per folder list and the faces
// opened so far. FreeType objects are not thread-safe: every use holds the mutex.
class FontSystem {
 public:
  static FontSystem& instance() {
    static FontSystem system;
    return system;
  }
  std::mutex mutex;

  FontSystem() {
    if (FT_Init_FreeType(&m_library) != 0) m_library = nullptr;
  }
  ~FontSystem() {
    for (auto& [path, face] : m_faces) FT_Done_Face(face);
    if (m_library) FT_Done_FreeType(m_library);
  }

  // The file for `font`, and whether bold must be made up. Throws FontError.
  std::pair<std::string, bool> fileFor(const Font& font) {
    const std::vector<fs::path> dirs = fontFolders();
    // A miss in the remembered index looks again: fonts may have been installed since.
    for (bool rescan : {false, true}) {
      const Index& index = indexOf(dirs, rescan);
      const auto lookup = [&index](const std::vector<const char*>& names) -> std::string {
        for (const char* name : names)
          if (auto it = index.find(name); it != index.end()) return it->second;
        return {};
      };
      for (Family f : {familyOf(font.name), Family::Sans}) {
        const Candidates& c = candidatesOf(f);
        if (font.bold)
          if (std::string path = lookup(c.bold); !path.empty()) return {path, false};
        if (std::string path = lookup(c.regular); !path.empty()) return {path, font.bold};
      }
    }
    std::string looked;
    for (const char* name : candidatesOf(familyOf(font.name)).regular)
      looked += (looked.empty() ? "" : ", ") + std::string(name);
    std::string where;
    for (const fs::path& d : dirs) where += (where.empty() ? "" : ", ") + d.string();
    throw FontError("No font file found for \"" + font.name + "\" (looked for " + looked + " in " +
                    where + ")");
  }

  Face face(const Font& font) {
    if (!m_library) throw FontError("The font engine could not be started");
    auto [path, synthetic] = fileFor(font);
    auto it = m_faces.find(path);
    if (it == m_faces.end()) {
      FT_Face face = nullptr;
      if (FT_New_Face(m_library, path.c_str(), 0, &face) != 0)
        throw FontError("Cannot read font file " + path);
      it = m_faces.emplace(path, face).first;
    }
    return {it->second, synthetic};
  }

 private:
  using Index = std::map<std::string, std::string>;  // file name -> first path found

  const Index& indexOf(const std::vector<fs::path>& dirs, bool rescan) {
    std::string key;
    for (const fs::path& d : dirs) key += d.string() + '\n';
    auto it = m_indexes.find(key);
    if (it != m_indexes.end() && !rescan) return it->second;
    Index index;
    for (const fs::path& dir : dirs) {
      std::error_code ec;
      fs::recursive_directory_iterator walk(dir,
                                            fs::directory_options::skip_permission_denied |
                                                fs::directory_options::follow_directory_symlink,
                                            ec);
      for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        // Font folders may link to each other: a depth bound keeps a link cycle finite.
        if (walk.depth() >= 8) walk.disable_recursion_pending();
        if (!walk->is_regular_file(ec)) continue;
        index.emplace(walk->path().filename().string(), walk->path().string());
      }
    }
    return m_indexes.insert_or_assign(key, std::move(index)).first->second;
  }

  FT_Library m_library = nullptr;
  std::map<std::string, Index> m_indexes;
  std::map<std::string, FT_Face> m_faces;
};

// Windows-1252 characters 0x80..0x9F; the rest of the single-byte range is Latin-1.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    int len = 0;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF)
      len = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF)
      len = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4)
      len = 4, cp = b & 0x07;
    bool valid = len > 0 && i + len <= n;
    for (int k = 1; valid && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (valid && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF)))
      valid = false;
    if (valid) {
      out.push_back(cp);
      i += static_cast<std::size_t>(len);
    } else {
      out.push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : char32_t{b});
      ++i;
    }
  }
  return out;
}

// The face of `font` set to its pixel size. Call with the font system's mutex held.
Face sizedFace(const Font& font) {
  Face f = FontSystem::instance().face(font);
  const int px = std::max(1, std::abs(fontPixelHeight(font.size)));
  if (FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(px)) != 0)
    throw FontError("Cannot set the font \"" + font.name + "\" to " + std::to_string(px) +
                    " pixels");
  return f;
}

int ascenderOf(FT_Face face) { return static_cast<int>(face->size->metrics.ascender >> 6); }
int lineHeightOf(FT_Face face) {
  return static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
}

// Loads the glyph of `cp` hinted for monochrome output, rendered when asked.
void loadGlyph(FT_Face face, char32_t cp, bool render) {
  const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(cp));
  if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0 &&
      FT_Load_Glyph(face, 0, FT_LOAD_TARGET_MONO) != 0)
    throw FontError("Cannot load a glyph of the font");
  if (render && face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0)
    throw FontError("Cannot render a glyph of the font");
}

int advanceOf(FT_Face face, bool syntheticBold) {
  return static_cast<int>((face->glyph->advance.x + 32) >> 6) + (syntheticBold ? 1 : 0);
}

int clampToInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

int measure(const Face& f, const std::vector<char32_t>& text) {
  std::int64_t width = 0;
  for (char32_t cp : text) {
    loadGlyph(f.face, cp, false);
    width += advanceOf(f.face, f.syntheticBold);
  }
  return clampToInt(width);
}

// Fills [x0, x1) x [y0, y1), clipped, with the stored colour `c`.
void fillClipped(Raster& r, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                 std::uint32_t c) {
  x0 = std::max<std::int64_t>(x0, 0), y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, r.width()), y1 = std::min<std::int64_t>(y1, r.height());
  for (std::int64_t y = y0; y < y1; ++y)
    std::fill(r.row(static_cast<int>(y)) + x0, r.row(static_cast<int>(y)) + x1, c);
}

}  // namespace

std::string fontFileFor(const Font& font) {
  FontSystem& system = FontSystem::instance();
  std::lock_guard lock(system.mutex);
  return system.fileFor(font).first;
}

int textWidth(const Font& font, std::string_view text) {
  std::lock_guard lock(FontSystem::instance().mutex);
  return measure(sizedFace(font), codePoints(text));
}

int textHeight(const Font& font) {
  std::lock_guard lock(FontSystem::instance().mutex);
  return lineHeightOf(sizedFace(font).face);
}

int drawText(Raster& raster, int x, int y, std::string_view text, const Font& font,
             const Brush& brush) {
  std::lock_guard lock(FontSystem::instance().mutex);
  const Face f = sizedFace(font);
  const std::vector<char32_t> cps = codePoints(text);
  const int width = measure(f, cps);
  const int ascender = ascenderOf(f.face);
  const int height = lineHeightOf(f.face);

  if (brush.style == Brush::bsSolid)
    fillClipped(raster, x, y, std::int64_t{x} + width, std::int64_t{y} + height,
                raster.storedColor(brush.color));

  const std::uint32_t ink = raster.storedColor(font.color);
  const std::int64_t baseline = std::int64_t{y} + ascender;
  std::int64_t penX = x;
  for (char32_t cp : cps) {
    loadGlyph(f.face, cp, true);
    const FT_GlyphSlot g = f.face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
      penX += advanceOf(f.face, f.syntheticBold);
      continue;  // colour glyphs have no single ink colour to draw in
    }
    for (unsigned row = 0; row < bm.rows; ++row) {
      const std::int64_t py = baseline - g->bitmap_top + row;
      if (py < 0 || py >= raster.height()) continue;
      const unsigned char* bits = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
      std::uint32_t* line = raster.row(static_cast<int>(py));
      for (unsigned col = 0; col < bm.width; ++col) {
        // Bitmap fonts may come as grey levels: anything above half counts as ink.
        const bool on = mono ? (bits[col >> 3] & (0x80 >> (col & 7))) != 0 : bits[col] >= 128;
        if (!on) continue;
        for (int dx = 0; dx <= (f.syntheticBold ? 1 : 0); ++dx) {
          const std::int64_t px = penX + g->bitmap_left + col + dx;
          if (px >= 0 && px < raster.width()) line[px] = ink;
        }
      }
    }
    penX += advanceOf(f.face, f.syntheticBold);
  }

  if (font.underline) {
    // One pixel below the baseline as the face places it, kept inside the cell.
    const FT_Pos pos = FT_MulFix(f.face->underline_position, f.face->size->metrics.y_scale);
    const std::int64_t offset = std::max<std::int64_t>(1, (-pos + 32) >> 6);
    const std::int64_t uy = std::min(baseline + offset, std::int64_t{y} + height - 1);
    fillClipped(raster, x, uy, std::int64_t{x} + width, uy + 1, ink);
  }
  return width;
}

}  // namespace vandrel
