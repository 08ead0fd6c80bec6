/*
 * Turns each outlet value into its own spelling as text, so that a widget carrying that text as
 * its object name can be found from the enum; it holds no state and calls nothing else.
 */
#include "gui/ZovaOutlet.h"

namespace zentrova::fwupdate::gui {

std::string_view OutletName(ZovaOutlet outlet) {
  // Without a default label, compilers that check enum switches can warn when an outlet is added
  // to the enum but not here. A new outlet needs its line in both places, spelled alike, because
  // the view layer relies on this name.
  switch (outlet) {
    // The string literals live for the whole program, so the returned views stay valid without a
    // copy.
    case ZovaOutlet::nameTextField: return "nameTextField";
    case ZovaOutlet::currentVersionTextField: return "currentVersionTextField";
    case ZovaOutlet::updateTextField: return "updateTextField";
    case ZovaOutlet::deviceNameTextField: return "deviceNameTextField";
    case ZovaOutlet::deviceCurrentVersionTextView: return "deviceCurrentVersionTextView";
    case ZovaOutlet::deviceTargetVersionTextField: return "deviceTargetVersionTextField";
    case ZovaOutlet::updateNoteTextView: return "updateNoteTextView";
    case ZovaOutlet::updateNoteScrollView: return "updateNoteScrollView";
    case ZovaOutlet::updateOptionView: return "updateOptionView";
    case ZovaOutlet::updateOptionTextField: return "updateOptionTextField";
    case ZovaOutlet::updateOneHourLaterButton: return "updateOneHourLaterButton";
    case ZovaOutlet::updateOneDayLaterButton: return "updateOneDayLaterButton";
    case ZovaOutlet::updateOneWeekLaterButton: return "updateOneWeekLaterButton";
    case ZovaOutlet::progressViewContainer: return "progressViewContainer";
    case ZovaOutlet::noticeView: return "noticeView";
    case ZovaOutlet::noticeTitleTextField: return "noticeTitleTextField";
    case ZovaOutlet::noticeMessageTextField: return "noticeMessageTextField";
    case ZovaOutlet::progressBarView: return "progressBarView";
    case ZovaOutlet::currentOpTextField: return "currentOpTextField";
    case ZovaOutlet::currentOpProgressBar: return "currentOpProgressBar";
    case ZovaOutlet::totalProgressTextField: return "totalProgressTextField";
    case ZovaOutlet::totalProgressBar: return "totalProgressBar";
    case ZovaOutlet::buttonViewContainer: return "buttonViewContainer";
    case ZovaOutlet::neverUpdateButton: return "neverUpdateButton";
    case ZovaOutlet::updateLaterButton: return "updateLaterButton";
    case ZovaOutlet::updateNowButton: return "updateNowButton";
    case ZovaOutlet::zovaLogoImageView: return "zovaLogoImageView";
    case ZovaOutlet::firmwareUpdateTextField: return "firmwareUpdateTextField";
    case ZovaOutlet::alertWindow: return "alertWindow";
    case ZovaOutlet::alertCancelButton: return "alertCancelButton";
    case ZovaOutlet::alertOkButton: return "alertOkButton";
    case ZovaOutlet::alertTextView: return "alertTextView";
    case ZovaOutlet::alertScrollView: return "alertScrollView";
    case ZovaOutlet::waitWindow: return "waitWindow";
    case ZovaOutlet::waitDeviceQueryTextField: return "waitDeviceQueryTextField";
    case ZovaOutlet::queryProgressIndicator: return "queryProgressIndicator";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; the result
  // is then an empty view rather than a name.
  return {};
}

}  // namespace zentrova::fwupdate::gui
