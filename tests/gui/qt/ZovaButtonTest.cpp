/*
 * Draws buttons into images and checks their pixels, and follows colours from the button to the
 * cell that draws them. A style puts its colours into the cell, while the colour setters store on
 * the button and then pass its colours on, so the order of the two calls decides which colours are
 * drawn. Titles are compared either by searching for a text colour or by comparing whole images of
 * two buttons that were set up alike.
 */
#include "gui/qt/ZovaButton.h"

#include <gtest/gtest.h>

#include <QImage>

#include "gui/qt/ZovaButtonCell.h"
#include "gui/qt/ZovaPalette.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

using testing::Render;

// A title in large bold capitals has glyph pixels in the pure text colour.
void MakeMeasurable(ZovaButton& button, const QString& title = QStringLiteral("HHHH")) {
  button.resize(160, 40);
  QFont font = button.font();
  font.setPixelSize(28);
  font.setBold(true);
  button.setFont(font);
  button.setText(title);
}

// The match is exact, so antialiased edge pixels, which blend text and background, do not count.
bool HasPixel(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) return true;
    }
  }
  return false;
}

TEST(ZovaButton, EachStyleDrawsItsEnabledAndDisabledColours) {
  struct Case {
    int style;
    QColor enabledBackground, disabledBackground;
  };
  const Case cases[] = {
      {1, kDefaultFirstButtonColor, kDefaultFirstButtonDisabledColor},
      {2, kDefaultSecondButtonColor, kDefaultSecondButtonDisabledColor},
      {3, kDefaultThirdButtonColor, kDefaultThirdButtonDisabledColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.style);
    ZovaButton button;
    MakeMeasurable(button);
    button.setZovaButtonStyle(c.style);
    EXPECT_EQ(button.zovaButtonStyle(), c.style);

    // The pixel at (1, 1) stands for the background. Looking for the other state's text colour as
    // well shows that the title is drawn in one of the two only.
    QImage image = Render(button);
    EXPECT_EQ(image.pixelColor(1, 1), c.enabledBackground);
    EXPECT_TRUE(HasPixel(image, kDefaultButtonTitleColor));
    EXPECT_FALSE(HasPixel(image, kDefaultTitleTextDisabledColor));

    button.setEnabled(false);
    image = Render(button);
    EXPECT_EQ(image.pixelColor(1, 1), c.disabledBackground);
    EXPECT_TRUE(HasPixel(image, kDefaultTitleTextDisabledColor));
    EXPECT_FALSE(HasPixel(image, kDefaultButtonTitleColor));
  }
}

TEST(ZovaButton, StyleNeedsAZovaButtonCellAndKnownStylesOnly) {
  ZovaButton plain;
  // Without a cell a style is neither applied nor remembered, so the getter gives 0 instead of 3.
  plain.setCell(nullptr);
  plain.setZovaButtonStyle(3);
  EXPECT_EQ(plain.zovaButtonStyle(), 0);
  plain.setEnabledBackgroundColor(Qt::red);  // stored on the button, no cell to hand it to
  EXPECT_EQ(plain.enabledBackgroundColor(), QColor(Qt::red));

  ZovaButton styled;
  styled.setZovaButtonStyle(2);
  styled.setZovaButtonStyle(7);  // stored; the colours of style 2 stay
  EXPECT_EQ(styled.zovaButtonStyle(), 7);
  EXPECT_EQ(styled.cell()->enabledBackgroundColor(), kDefaultSecondButtonColor);
}

TEST(ZovaButton, AColourSetterHandsAllFourButtonColoursToTheCell) {
  ZovaButton button;
  button.setZovaButtonStyle(3);  // the style colours live in the cell only
  EXPECT_FALSE(button.enabledBackgroundColor().isValid());
  // One setter call passes on the button's whole set of four. The other three were never set on
  // the button, so they reach the cell as invalid colours and wipe out those of style 3. A single
  // colour set after a style therefore drops the rest of that style.
  button.setDisabledTextColor(Qt::green);
  const ZovaButtonCell& cell = *button.cell();
  EXPECT_EQ(cell.disabledTextColor(), QColor(Qt::green));
  EXPECT_FALSE(cell.enabledBackgroundColor().isValid());
  EXPECT_FALSE(cell.enabledTextColor().isValid());
  EXPECT_FALSE(cell.disabledBackgroundColor().isValid());
}

TEST(ZovaButton, DisabledButtonShowsItsAlternateTitleWhenItHasOne) {
  ZovaButton withAlternate, showingIt;
  MakeMeasurable(withAlternate, QStringLiteral("AAAA"));
  withAlternate.setAlternateTitle(QStringLiteral("WWWW"));
  MakeMeasurable(showingIt, QStringLiteral("WWWW"));
  // Size, font and style are the same for both buttons, which leaves the title as the only thing
  // that can make their images differ.
  for (ZovaButton* button : {&withAlternate, &showingIt}) button->setZovaButtonStyle(1);

  EXPECT_NE(Render(withAlternate), Render(showingIt));  // enabled: its own title
  withAlternate.setEnabled(false);
  showingIt.setEnabled(false);
  EXPECT_EQ(Render(withAlternate), Render(showingIt));
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
