// Draws the splash picture, the application icon and the hand cursor and writes them as
// splash.bmp (RLE4), vandrel.ico and handcursor.cur into the folder given as argument.
// The files it wrote are committed in shell/res; run it again after changing the art.
#include <cstdio>
#include <fstream>
#include <string>

#include "shell/tools/rle4.h"
#include "shell/tools/shell_art.h"

namespace {

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "Cannot create file %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vandrel::restool;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool ok =
      writeFile(dir + "/splash.bmp", encodeRle4Bmp(splashArt())) &&
      writeFile(dir + "/vandrel.ico", encodeIco(iconArt(), kIconTransparentIndex)) &&
      writeFile(dir + "/handcursor.cur", encodeMonoCursor(handCursorArt(), kHandHotX, kHandHotY));
  return ok ? 0 : 1;
}
