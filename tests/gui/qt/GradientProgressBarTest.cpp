#include "gui/qt/GradientProgressBar.h"

#include <gtest/gtest.h>

#include <QImage>

#include "gui/qt/ZovaPalette.h"
#include "tests/gui/qt/OffscreenApplication.h"

namespace zentrova::fwupdate::gui::qt {
namespace {

using testing::AdvanceAnimations;
using testing::Render;

TEST(GradientProgressBar, StartsEmptyOverZeroToHundredInTheBlueTheme) {
  GradientProgressBar bar;
  EXPECT_EQ(bar.minValue(), 0.0);
  EXPECT_EQ(bar.maxValue(), 100.0);
  EXPECT_EQ(bar.doubleValue(), 0.0);
  EXPECT_EQ(bar.internalDoubleValue(), 0.0);
  EXPECT_EQ(bar.gradientColor(), gradientColorBlue);
  EXPECT_EQ(bar.gradientColorProgressBarBorder(), kDefaultGradientColorProgressBarBorder);
  EXPECT_EQ(bar.gradientColorProgressBarEndLine(), kDefaultGradientColorProgressBarEndLine);
}

TEST(GradientProgressBar, BarRectIsTheDrawnShareOfTheWidthRounded) {
  struct Case {
    double min, max, value, width, height, expectedWidth;
  };
  const Case cases[] = {
      {0, 100, 0, 200, 10, 0},     {0, 100, 50, 200, 10, 100},
      {0, 100, 100, 200, 10, 200}, {0, 100, 33.3, 200, 10, 67},  // 66.6 rounds up
      {0, 100, 33.1, 200, 10, 66}, {20, 120, 70, 300, 16, 150},  // offset range
      {10, 10, 5, 200, 10, 0},     {100, 0, 50, 200, 10, 0},     // empty or reversed range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " at " << c.value);
    GradientProgressBar bar;
    bar.setMinValue(c.min);
    bar.setMaxValue(c.max);
    bar.setInternalDoubleValue(c.value);
    EXPECT_EQ(bar.progressBarRect(QRectF(5, 7, c.width, c.height)),
              QRectF(0, 0, c.expectedWidth, c.height));
  }
}

TEST(GradientProgressBar, RisesGlideInAQuarterSecondAndFallsJump) {
  GradientProgressBar bar;

  bar.setDoubleValue(60);
  EXPECT_EQ(bar.doubleValue(), 60.0);
  EXPECT_EQ(bar.internalDoubleValue(), 0.0);
  EXPECT_TRUE(bar.isAnimating());
  AdvanceAnimations(bar, GradientProgressBar::kValueAnimationMs / 2);
  EXPECT_NEAR(bar.internalDoubleValue(), 30.0, 0.5);
  AdvanceAnimations(bar, GradientProgressBar::kValueAnimationMs / 2);
  EXPECT_EQ(bar.internalDoubleValue(), 60.0);
  EXPECT_FALSE(bar.isAnimating());

  bar.setDoubleValue(20);  // a fall is drawn at once
  EXPECT_EQ(bar.internalDoubleValue(), 20.0);
  EXPECT_FALSE(bar.isAnimating());
  bar.setDoubleValue(20);  // so is the same value again
  EXPECT_FALSE(bar.isAnimating());

  // A fall in the middle of a rise stops the rise: it must not pull the bar up again later.
  bar.setDoubleValue(80);
  AdvanceAnimations(bar, GradientProgressBar::kValueAnimationMs / 2);
  bar.setDoubleValue(40);
  EXPECT_EQ(bar.internalDoubleValue(), 40.0);
  AdvanceAnimations(bar, 4 * GradientProgressBar::kValueAnimationMs);
  EXPECT_EQ(bar.internalDoubleValue(), 40.0);

  // A rise in the middle of a rise goes on from the value drawn now.
  bar.setDoubleValue(60);
  AdvanceAnimations(bar, GradientProgressBar::kValueAnimationMs / 2);  // drawn 50
  bar.setDoubleValue(100);
  AdvanceAnimations(bar, GradientProgressBar::kValueAnimationMs / 2);
  EXPECT_NEAR(bar.internalDoubleValue(), 75.0, 0.5);
  AdvanceAnimations(bar, GradientProgressBar::kValueAnimationMs / 2);
  EXPECT_EQ(bar.internalDoubleValue(), 100.0);
}

// Black track, flat body colour, no inset or rounding: the pixels tell each part apart.
class DrawnBar : public ::testing::Test {
 protected:
  DrawnBar() {
    bar_.resize(200, 20);
    bar_.UseBlackTheme();
    bar_.setProgressBarColor(kDefaultThirdButtonColor);
  }
  QImage DrawnAt(double value) {
    bar_.setInternalDoubleValue(value);
    return Render(bar_);
  }
  GradientProgressBar bar_;
};

TEST_F(DrawnBar, AtItsMinimumOnlyTheBorderIsDrawn) {
  const QImage image = DrawnAt(0);
  for (int x = 0; x < image.width(); ++x) {
    ASSERT_EQ(image.pixelColor(x, 10), QColor(Qt::black)) << "x " << x;
  }
}

TEST_F(DrawnBar, BarThenEndLineThenTrack) {
  const QImage image = DrawnAt(50);  // bar from 0 to 100
  EXPECT_EQ(image.pixelColor(50, 10), kDefaultThirdButtonColor);
  EXPECT_EQ(image.pixelColor(99, 10), kDefaultThirdButtonColor);
  // The end line: grey 0.4 at the top to grey 0.7 at the bottom, one point wide.
  const QColor top = image.pixelColor(100, 1), bottom = image.pixelColor(100, 18);
  EXPECT_EQ(top.red(), top.blue());
  EXPECT_GT(top.red(), 0.4 * 255 - 2);
  EXPECT_LT(bottom.red(), 0.7 * 255 + 2);
  EXPECT_GT(bottom.red(), top.red());
  EXPECT_EQ(image.pixelColor(101, 10), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(150, 10), QColor(Qt::black));
}

TEST_F(DrawnBar, BodyIsTheSixStopGradientTopToBottom) {
  bar_.UseBlueTheme();  // white at the top to the third blue at 0.49, back to the first blue
  const QImage image = DrawnAt(100);
  const QColor top = image.pixelColor(100, 0);  // a quarter of the way from white to blue
  EXPECT_NEAR(top.red(), 191, 4);
  const QColor middle = image.pixelColor(100, 10);  // 0.5 of the height: the deepest stop
  EXPECT_LE(middle.red(), 3);
  EXPECT_NEAR(middle.green(), 122, 3);
  EXPECT_EQ(middle.blue(), 255);
  const QColor bottom = image.pixelColor(100, 19);
  EXPECT_NEAR(bottom.green(), 138, 4);  // the second colour again at the bottom
}

TEST_F(DrawnBar, TooShortColourListsFallBackToBlue) {
  bar_.setGradientColor({Qt::red});
  bar_.setGradientColorProgressBarEndLine({});
  bar_.setGradientColorProgressBarBorder({Qt::red});
  DrawnAt(50);
  EXPECT_EQ(bar_.gradientColor(), gradientColorBlue);
  EXPECT_EQ(bar_.gradientColorProgressBarBorder(), kDefaultGradientColorProgressBarBorder);
  EXPECT_EQ(bar_.gradientColorProgressBarEndLine(), kDefaultGradientColorProgressBarEndLine);
}

TEST_F(DrawnBar, InsetAndCornerRadiusKeepTheBarInsideTheTrack) {
  bar_.setProgressBarInset(3);
  bar_.setCornerRadius(4);
  const QImage image = DrawnAt(100);
  EXPECT_EQ(image.pixelColor(100, 1), QColor(Qt::black));  // inset: track above the bar
  EXPECT_EQ(image.pixelColor(100, 10), kDefaultThirdButtonColor);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // rounded corner: nothing drawn there
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::qt
