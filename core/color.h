#pragma once
// Colour values as every part of the program exchanges them.
#include <cstdint>

namespace vandrel {

// 0x00BBGGRR: red in bits 0-7, green 8-15, blue 16-23. A negative value (bit 31 set) names a
// system colour whose index is the low byte; writing it to a pixel writes that system colour.
using TColor = std::int32_t;

constexpr TColor RGB(int r, int g, int b) {
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int redOf(TColor c) { return c & 0xFF; }
constexpr int greenOf(TColor c) { return (c >> 8) & 0xFF; }
constexpr int blueOf(TColor c) { return (c >> 16) & 0xFF; }
// The band byte of a pixel: the low byte (red) of its colour value.
constexpr std::uint8_t bandByte(TColor c) { return static_cast<std::uint8_t>(c & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

// System colour indices and the negative colour values that name them.
enum SysColorIndex : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};
constexpr TColor systemColor(int index) {
  return static_cast<TColor>(0x80000000u | static_cast<unsigned>(index & 0xFF));
}
constexpr TColor clWindowText = systemColor(COLOR_WINDOWTEXT);
constexpr TColor clBtnFace = systemColor(COLOR_BTNFACE);
constexpr TColor clGrayText = systemColor(COLOR_GRAYTEXT);
constexpr TColor clHighlight = systemColor(COLOR_HIGHLIGHT);
constexpr TColor clMenu = systemColor(COLOR_MENU);
constexpr TColor clWindow = systemColor(COLOR_WINDOW);
constexpr TColor clBtnText = systemColor(COLOR_BTNTEXT);
constexpr TColor clHighlightText = systemColor(COLOR_HIGHLIGHTTEXT);

// The actual colour of a system colour index: a fixed classic scheme (window white, window
// text black, button face and menu the classic grey 0xC0C0C0, highlight navy); unknown
// indices are black. resolveColor() turns any colour value into the non-negative one a pixel
// stores.
TColor GetSysColor(int index);
inline TColor resolveColor(TColor c) { return c < 0 ? GetSysColor(c & 0xFF) : c; }

}  // namespace vandrel
