#pragma once
// The window's pages, its buttons' actions (their tags) and the exit codes it ends with; the
// numbers are the ones the view, the tests and the calling scripts know.
namespace zentrova::fwupdate::gui {

// The page currentView names.
enum class ZovaPage : int {
  kStartPage = 1,
  kNeverUpdatePage = 2,
  kUpdateLaterPage = 3,
  kUpdateInProgressPage = 4,
  kUpdateCompletedPage = 5,
  kUpdateFailedPage = 6,
};
using enum ZovaPage;

// What a button does: its tag. 14..16 are the three "update later" choices.
enum class ZovaAction : int {
  kNeverUpdate = 1,
  kUpdateLater = 2,
  kUpdateNow = 3,  // shows the licence first
  kConfirmNever = 4,
  kCancelNever = 5,
  kConfirmLater = 6,
  kCancelLater = 7,
  kCloseAfterUpdate = 8,
  kCloseAfterFailure = 9,
  kRetry = 10,
  kDisagree = 11,
  kAgree = 12,
  kCloseAlert = 13,
  kLaterOneHour = 14,
  kLaterOneDay = 15,
  kLaterOneWeek = 16,
};

// The process's exit status when the window ends.
enum class ZovaExitCode : int {
  kUpdated = 0,
  kFailed = 1,
  kNeverUpdate = 3,
  kLaterOneHour = 21,
  kLaterOneDay = 22,
  kLaterOneWeek = 23,  // also a window closed without a choice
};

constexpr int Tag(ZovaAction action) { return static_cast<int>(action); }
constexpr int Code(ZovaExitCode code) { return static_cast<int>(code); }

// The exit code of an "update later" choice; a week for anything else.
constexpr ZovaExitCode ExitCodeOfLaterChoice(int tag) {
  switch (static_cast<ZovaAction>(tag)) {
    case ZovaAction::kLaterOneHour: return ZovaExitCode::kLaterOneHour;
    case ZovaAction::kLaterOneDay: return ZovaExitCode::kLaterOneDay;
    default: return ZovaExitCode::kLaterOneWeek;
  }
}

}  // namespace zentrova::fwupdate::gui
