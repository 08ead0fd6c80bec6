#include "gui/qt/ZovaPalette.h"

namespace zentrova::fwupdate::gui::qt {

namespace {
// fromRgbF keeps 16 bits a channel: 0.752 is 191.76 of 255, which eight bits could not hold.
QColor Grey(qreal level) { return QColor::fromRgbF(level, level, level); }
}  // namespace

const QColor kSSIWhiteColor = Grey(1.0);
const QList<QColor> gradientColorBlue = {Grey(1.0), QColor::fromRgbF(0.0, 138.0 / 255.0, 1.0),
                                         QColor::fromRgbF(0.0, 130.0 / 255.0, 1.0),
                                         QColor::fromRgbF(0.0, 122.0 / 255.0, 1.0)};
const QList<QColor> kDefaultGradientColorProgressBarEndLine = {Grey(0.4), Grey(0.7)};
const QList<QColor> kDefaultGradientColorProgressBarBorder = {Grey(0.752), Grey(0.874)};
const QColor kDarkenViewColor = Grey(0.1);

}  // namespace zentrova::fwupdate::gui::qt
