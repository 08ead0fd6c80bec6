#pragma once
// The palette colours the page flow picks; the view layer maps each to its RGB value.
namespace zentrova::fwupdate::gui {

enum class ZovaColor {
  kDefaultTitleTextColor,    // white, normal text
  kDefaultHyperlinkColor,    // links and highlighted version text
  kDefaultErrorColor,        // failure text and bars
  kDefaultThirdButtonColor,  // the progress bars during a run
};

}  // namespace zentrova::fwupdate::gui
