#pragma once
// The window's two fonts, named as the desktop names them, and their Qt form.
#include <QFont>
#include <QString>

namespace zentrova::fwupdate::gui::qt {

inline constexpr const char* kDefaultFWFont = "Helvetica";
inline constexpr const char* kDefaultFWFontLight = "Helvetica-Light";

// The font of a PostScript-style name ("Family" or "Family-Light"/"-Bold") at a size in window
// points. The window is laid out in points that are one pixel each, so the size is a pixel
// size: text keeps its place in the 540 x 444 window whatever the screen's dpi.
QFont FontNamed(const QString& name, int points);

// The light font at 12 points: the note, option and alert texts.
QFont LightTextFont();

}  // namespace zentrova::fwupdate::gui::qt
