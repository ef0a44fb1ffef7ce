#include "platform/qt/WindowFont.h"

QFont WindowFont() {
  constexpr int kDesignFontPixels = 13;
  QFont font(QStringLiteral("Liberation Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kDesignFontPixels);
  return font;
}
