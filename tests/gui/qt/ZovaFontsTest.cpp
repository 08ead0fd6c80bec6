#include "gui/qt/ZovaFonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

TEST(ZovaFonts, NamesBecomeFamilyWeightAndPixelSize) {
  struct Case {
    const char* name;
    const char* family;
    QFont::Weight weight;
  };
  const Case cases[] = {
      {kDefaultFWFont, "Helvetica", QFont::Normal},
      {kDefaultFWFontLight, "Helvetica", QFont::Light},
      {"Helvetica-Bold", "Helvetica", QFont::Bold},
      {"Nimbus-Sans", "Nimbus-Sans", QFont::Normal},  // an unknown face is part of the family
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QFont font = FontNamed(c.name, 12);
    EXPECT_EQ(font.family(), QString(c.family));
    EXPECT_EQ(font.weight(), c.weight);
    EXPECT_EQ(font.pixelSize(), 12);
  }
}

// Without a Helvetica metric-compatible font texts would not fit the window as laid out; the
// build machine's deps install Nimbus Sans, which fontconfig puts in Helvetica's place.
TEST(ZovaFonts, HelveticaResolvesToAMetricCompatibleFont) {
  const QString family = QFontInfo(LightTextFont()).family();
  // Qt adds the foundry, "[urw]", when two packages provide the family.
  EXPECT_TRUE(family.startsWith("Nimbus Sans") || family.startsWith("Helvetica"))
      << family.toStdString();
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
