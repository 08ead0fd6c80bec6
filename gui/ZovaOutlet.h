#pragma once
// The window's named views. The view layer gives each widget its outlet name as object name.
#include <string_view>

namespace zentrova::fwupdate::gui {

enum class ZovaOutlet {
  // Information area
  nameTextField,
  currentVersionTextField,
  updateTextField,
  deviceNameTextField,
  deviceCurrentVersionTextView,
  deviceTargetVersionTextField,
  updateNoteTextView,
  updateNoteScrollView,
  // Update-later choice
  updateOptionView,
  updateOptionTextField,
  updateOneHourLaterButton,
  updateOneDayLaterButton,
  updateOneWeekLaterButton,
  // Notice or progress
  progressViewContainer,
  noticeView,
  noticeTitleTextField,
  noticeMessageTextField,
  progressBarView,
  currentOpTextField,
  currentOpProgressBar,
  totalProgressTextField,
  totalProgressBar,
  // Button row
  buttonViewContainer,
  neverUpdateButton,
  updateLaterButton,
  updateNowButton,
  // Title
  zovaLogoImageView,
  firmwareUpdateTextField,
  // Alert window
  alertWindow,
  alertCancelButton,
  alertOkButton,
  alertTextView,
  alertScrollView,
  // Wait window
  waitWindow,
  waitDeviceQueryTextField,
  queryProgressIndicator,
};

// The outlet's name as written above ("nameTextField").
std::string_view OutletName(ZovaOutlet outlet);

}  // namespace zentrova::fwupdate::gui
