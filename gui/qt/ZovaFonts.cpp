/*
 * Splits a font name at its last dash to get family and weight.
 */
#include "gui/qt/ZovaFonts.h"

namespace zentrova::fwupdate::gui::qt {

QFont FontNamed(const QString& name, int points) {
  QString family = name;
  QFont::Weight weight = QFont::Normal;
  const qsizetype dash = name.lastIndexOf(u'-');
  // "Helvetica-Light" splits at 9 into family Helvetica and face Light; an unknown face stays part
  // of the family name.
  if (dash > 0) {
    const QString face = name.mid(dash + 1);
    if (face == u"Light") {
      weight = QFont::Light;
      family = name.left(dash);
    } else if (face == u"Bold") {
      weight = QFont::Bold;
      family = name.left(dash);
    }
  }
  QFont font(family);
  font.setWeight(weight);
  font.setPixelSize(points);
  return font;
}

QFont LightTextFont() { return FontNamed(kDefaultFWFontLight, 12); }

}  // namespace zentrova::fwupdate::gui::qt
