#pragma once
// The window's colours: every control takes its colours from these process-wide constants.
#include <QColor>
#include <QList>

namespace zentrova::fwupdate::gui::qt {

inline constexpr QColor kDefaultWindowColor{35, 37, 38};
inline constexpr QColor kDefaultTitleTextColor{255, 255, 255};
inline constexpr QColor kDefaultTitleTextDisabledColor{108, 110, 111};
inline constexpr QColor kDefaultFirstButtonColor{57, 58, 58};
inline constexpr QColor kDefaultSecondButtonColor{137, 137, 137};
inline constexpr QColor kDefaultThirdButtonColor{20, 151, 217};
inline constexpr QColor kDefaultFirstButtonDisabledColor{55, 57, 58};
inline constexpr QColor kDefaultSecondButtonDisabledColor{79, 81, 82};
inline constexpr QColor kDefaultThirdButtonDisabledColor{32, 85, 102};
inline constexpr QColor kDefaultErrorColor{212, 16, 52};
inline constexpr QColor kDefaultButtonTitleColor{255, 255, 255};
inline constexpr QColor kDefaultHyperlinkColor{19, 133, 186};

// The progress bar's colours, given as fractions, so they keep their full precision.
extern const QColor kSSIWhiteColor;
extern const QList<QColor> gradientColorBlue;
extern const QList<QColor> kDefaultGradientColorProgressBarEndLine;
extern const QList<QColor> kDefaultGradientColorProgressBarBorder;

// The overlay that darkens the window under an alert or the wait window.
extern const QColor kDarkenViewColor;
inline constexpr qreal kDarkenViewOpacity = 0.75;

}  // namespace zentrova::fwupdate::gui::qt
