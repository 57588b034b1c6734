/*
 * Gives each system colour index its colour from a fixed table built at compile time; GetSysColor
 * looks an index up and turns any index outside the table into black.
 */
#include "core/color.h"

#include <array>

namespace vandrel {

namespace {

// The classic desktop scheme, indexed by system colour index; gaps are black.
constexpr std::array<TColor, 31> kClassicScheme = [] {
  // Value-initialised to zero, so every slot no assignment below fills, such as index 25 which no
  // enumerator names, stays clBlack.
  std::array<TColor, 31> s{};
  s[COLOR_SCROLLBAR] = RGB(192, 192, 192);
  s[COLOR_BACKGROUND] = RGB(0, 128, 128);
  s[COLOR_ACTIVECAPTION] = RGB(0, 0, 128);
  s[COLOR_INACTIVECAPTION] = RGB(128, 128, 128);
  s[COLOR_MENU] = RGB(192, 192, 192);
  s[COLOR_WINDOW] = RGB(255, 255, 255);
  s[COLOR_WINDOWFRAME] = RGB(0, 0, 0);
  s[COLOR_MENUTEXT] = RGB(0, 0, 0);
  s[COLOR_WINDOWTEXT] = RGB(0, 0, 0);
  s[COLOR_CAPTIONTEXT] = RGB(255, 255, 255);
  s[COLOR_ACTIVEBORDER] = RGB(192, 192, 192);
  s[COLOR_INACTIVEBORDER] = RGB(192, 192, 192);
  s[COLOR_APPWORKSPACE] = RGB(128, 128, 128);
  s[COLOR_HIGHLIGHT] = RGB(0, 0, 128);
  s[COLOR_HIGHLIGHTTEXT] = RGB(255, 255, 255);
  s[COLOR_BTNFACE] = RGB(192, 192, 192);
  s[COLOR_BTNSHADOW] = RGB(128, 128, 128);
  s[COLOR_GRAYTEXT] = RGB(128, 128, 128);
  s[COLOR_BTNTEXT] = RGB(0, 0, 0);
  s[COLOR_INACTIVECAPTIONTEXT] = RGB(192, 192, 192);
  s[COLOR_BTNHIGHLIGHT] = RGB(255, 255, 255);
  s[COLOR_3DDKSHADOW] = RGB(0, 0, 0);
  s[COLOR_3DLIGHT] = RGB(223, 223, 223);
  s[COLOR_INFOTEXT] = RGB(0, 0, 0);
  s[COLOR_INFOBK] = RGB(255, 255, 225);
  s[COLOR_HOTLIGHT] = RGB(0, 0, 128);
  s[COLOR_GRADIENTACTIVECAPTION] = RGB(16, 132, 208);
  s[COLOR_GRADIENTINACTIVECAPTION] = RGB(181, 181, 181);
  s[COLOR_MENUHILIGHT] = RGB(0, 0, 128);
  s[COLOR_MENUBAR] = RGB(192, 192, 192);
  return s;
}();

}  // namespace

TColor GetSysColor(int index) {
  // The table holds indices 0 to 30 (COLOR_MENUBAR is the highest); resolveColor passes a low byte
  // of 0 to 255, so 31 to 255 land here and give black.
  if (index < 0 || index >= static_cast<int>(kClassicScheme.size())) return clBlack;
  return kClassicScheme[static_cast<std::size_t>(index)];
}

}  // namespace vandrel
