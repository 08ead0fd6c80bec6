/*
 * Keeps a push button's titles and colours and leaves the painting to a replaceable cell. Colours
 * reach the cell by two paths: a style writes a table row straight into it, while the colour
 * setters store a colour in the button and then push all four. The path used last decides what the
 * cell holds.
 */
#include "gui/qt/ZovaButton.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "gui/qt/ZovaButtonCell.h"
#include "gui/qt/ZovaFonts.h"
#include "gui/qt/ZovaPalette.h"

namespace zentrova::fwupdate::gui::qt {

namespace {

struct StyleColours {
  QColor enabledText, enabledBackground, disabledText, disabledBackground;
};

// Row style - 1 of the table, so style 2 takes the second button's colours; null outside 1 to 3.
const StyleColours* ColoursOfStyle(int style) {
  static const StyleColours kStyles[] = {
      {kDefaultButtonTitleColor, kDefaultFirstButtonColor, kDefaultTitleTextDisabledColor,
       kDefaultFirstButtonDisabledColor},
      {kDefaultButtonTitleColor, kDefaultSecondButtonColor, kDefaultTitleTextDisabledColor,
       kDefaultSecondButtonDisabledColor},
      {kDefaultButtonTitleColor, kDefaultThirdButtonColor, kDefaultTitleTextDisabledColor,
       kDefaultThirdButtonDisabledColor},
  };
  if (style < 1 || style > 3) return nullptr;
  return &kStyles[style - 1];
}

}  // namespace

ZovaButton::ZovaButton(QWidget* parent)
    : QPushButton(parent), cell_(std::make_unique<ZovaButtonCell>()) {
  setFlat(true);
  setFont(FontNamed(kDefaultFWFont, 13));
}

// Defined here because the header only declares the cell's class, and unique_ptr needs the full
// type to delete it.
ZovaButton::~ZovaButton() = default;

// The new cell keeps the colours it came with; neither the style nor the button's own colours are
// applied here.
void ZovaButton::setCell(std::unique_ptr<ZovaButtonCell> cell) {
  cell_ = std::move(cell);
  update();
}

void ZovaButton::setZovaButtonStyle(int style) {
  if (!cell_) return;
  zovaButtonStyle_ = style;
  const StyleColours* colours = ColoursOfStyle(style);
  if (colours == nullptr) return;
  // The button's own four colours stay untouched, so a colour setter called later replaces the
  // whole style in the cell, with invalid colours for those never set.
  cell_->setEnabledTextColor(colours->enabledText);
  cell_->setEnabledBackgroundColor(colours->enabledBackground);
  cell_->setDisabledTextColor(colours->disabledText);
  cell_->setDisabledBackgroundColor(colours->disabledBackground);
  update();
}

void ZovaButton::setEnabledBackgroundColor(const QColor& color) {
  enabledBackgroundColor_ = color;
  setZovaButtonCellAttributes();
}

void ZovaButton::setEnabledTextColor(const QColor& color) {
  enabledTextColor_ = color;
  setZovaButtonCellAttributes();
}

void ZovaButton::setDisabledTextColor(const QColor& color) {
  disabledTextColor_ = color;
  setZovaButtonCellAttributes();
}

void ZovaButton::setDisabledBackgroundColor(const QColor& color) {
  disabledBackgroundColor_ = color;
  setZovaButtonCellAttributes();
}

void ZovaButton::setZovaButtonCellAttributes() {
  if (!cell_) return;
  cell_->setEnabledBackgroundColor(enabledBackgroundColor_);
  cell_->setEnabledTextColor(enabledTextColor_);
  cell_->setDisabledTextColor(disabledTextColor_);
  cell_->setDisabledBackgroundColor(disabledBackgroundColor_);
  update();
}

void ZovaButton::setAlternateTitle(const QString& title) {
  alternateTitle_ = title;
  // The alternate title counts in the size hint, so the layout has to ask again.
  updateGeometry();
  update();
}

QSize ZovaButton::sizeHint() const {
  // Clear of the focus ring the cell draws two points inside the frame, with room to spare.
  constexpr int kTitleMargin = 12;
  const QFontMetrics metrics(font());
  const int title =
      std::max(metrics.horizontalAdvance(text()), metrics.horizontalAdvance(alternateTitle_));
  const QSize plain = QPushButton::sizeHint();
  // Titles 90 and 120 pixels wide give 120 + 24 = 144, unless the plain button's hint is wider.
  return {std::max(plain.width(), title + 2 * kTitleMargin), plain.height()};
}

void ZovaButton::paintEvent(QPaintEvent* event) {
  if (!cell_) {
    QPushButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  cell_->drawWithFrame(painter, rect(), *this);
}

}  // namespace zentrova::fwupdate::gui::qt
