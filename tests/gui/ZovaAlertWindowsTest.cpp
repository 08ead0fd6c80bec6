// The alerts (version information, release notes, the licence), the wait window, and the link
// clicks of the note and the version line.
#include "gui/ZovaAlertWindows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/gui/GuiTestSupport.h"

namespace zentrova::fwupdate::gui::testing {
namespace {

using O = ZovaOutlet;
constexpr ZovaColor kWhite = ZovaColor::kDefaultTitleTextColor;

class AlertWindows : public WindowTest {};

// The call returns true even for a text that is no known link, so the return value does not show
// whether a link was recognised; the counted view calls do.
TEST_F(AlertWindows, LinksIgnoreCaseAndNothingWhileTheWaitWindowIsUp) {
  CameraNeedsUpdate();
  Start();
  // tolower is undefined for a negative char, so the byte goes through unsigned char first.
  auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  EXPECT_TRUE(window->textViewClickedOnLink(lower(T("ReleaseNotes"))));
  EXPECT_EQ(view.Count("OpenAlertWindow"), 1);
  EXPECT_FALSE(at(O::alertTextView).Shown().empty());
  EXPECT_EQ(at(O::alertTextView).Shown(),
            FileText(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/SunquillReleaseNotes.txt"));
  // Tag 13 is the Close button; closing first makes the next link open the alert anew, which the
  // count of 2 relies on.
  Press(13);
  EXPECT_TRUE(window->textViewClickedOnLink("INFO"));
  EXPECT_EQ(view.Count("OpenAlertWindow"), 2);
  EXPECT_EQ(at(O::alertTextView).Shown(), driver().getVersionInfo());
  Press(13);
  EXPECT_TRUE(window->textViewClickedOnLink(T("ZentrovaSupportPage")));
  EXPECT_EQ(view.Count("OpenUrl(https://support.zentrova.example/corso)"), 1);
  EXPECT_TRUE(window->textViewClickedOnLink("somewhere else"));

  window->onWaitDialogShouldDisplay(true);
  // The wait window is opened by posted work. Without this pump it would not be up yet, and the
  // links below would still act.
  Pump();
  const std::size_t calls = view.calls.size();
  EXPECT_TRUE(window->textViewClickedOnLink(T("ReleaseNotes")));
  EXPECT_TRUE(window->textViewClickedOnLink(T("ZentrovaSupportPage")));
  EXPECT_EQ(view.calls.size(), calls);
}

TEST_F(AlertWindows, OnlyAWebAddressIsHandedToTheBrowser) {
  BundleCopy bundle;
  auto info = BundleCopy::ShippedInfo();
  info["Support Page URL"] = "file:///etc/passwd";
  bundle.WriteInfo(info);
  CameraNeedsUpdate();
  Start();
  window->textViewClickedOnLink(T("ZentrovaSupportPage"));
  // rfind from position 0 can match only at the start of the text, so this is a starts-with check
  // that holds whatever address would follow.
  for (const std::string& call : view.calls) EXPECT_EQ(call.rfind("OpenUrl", 0), std::string::npos);
}

TEST_F(AlertWindows, Alerts) {
  CameraNeedsUpdate();
  Start();
  const std::string licence = FileText(std::string(ZOVA_BUILD_BUNDLE_DIR) + "/License.txt");
  ASSERT_FALSE(licence.empty());
  view.calls.clear();
  // Tag 3 does not start the update at once: it asks for consent to the licence first, and tags 11
  // and 12 carry the answer.
  Press(3);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Darken", "OpenAlertWindow"}));
  EXPECT_TRUE(at(O::buttonViewContainer).Hidden());
  ExpectStyled(at(O::alertTextView), "\n" + T("ToContinueUpdating") + "\n\n" + licence, kWhite, "");
  EXPECT_FALSE(at(O::alertCancelButton).Hidden());
  EXPECT_EQ(at(O::alertCancelButton).title, T("Disagree"));
  EXPECT_EQ(at(O::alertCancelButton).tag, 11);
  EXPECT_FALSE(at(O::alertOkButton).Hidden());
  EXPECT_EQ(at(O::alertOkButton).title, T("Agree"));
  EXPECT_EQ(at(O::alertOkButton).tag, 12);
  Press(11);
  // The list was not cleared after the opening, so it holds the whole cycle: the alert closes
  // before the window behind it is lightened again.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Darken", "OpenAlertWindow", "CloseAlertWindow",
                                                  "Undarken"}));
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());

  // The licence alert has just left two buttons with tags 11 and 12, so these passes also show
  // that the buttons are set anew at each opening.
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    window->openAlertWindow(kind);
    EXPECT_TRUE(at(O::alertCancelButton).Hidden());
    EXPECT_FALSE(at(O::alertOkButton).Hidden());
    EXPECT_EQ(at(O::alertOkButton).title, T("Close"));
    EXPECT_EQ(at(O::alertOkButton).tag, 13);
    Press(13);
  }
  // 0 and 4 lie just outside the known kinds 1 to 3; such a request must not even darken the
  // window.
  const std::size_t calls = view.calls.size();
  window->openAlertWindow(0);
  window->openAlertWindow(4);
  EXPECT_EQ(view.calls.size(), calls);
}

TEST_F(AlertWindows, MissingTextsLeaveTheAlertEmpty) {
  BundleCopy bundle;
  bundle.Remove("License.txt");
  bundle.Remove("zovaLogo.png");
  // 0xC3 starts a two-byte UTF-8 character whose second byte is absent. The whole text is dropped,
  // not shortened to "caf".
  bundle.Write("SunquillReleaseNotes.txt", "caf\xC3");  // cut in the middle of a character
  CameraNeedsUpdate();
  Start();
  for (int kind : {3, 2}) {
    SCOPED_TRACE(kind);
    window->openAlertWindow(kind);
    // For the licence this also means that the heading asking for consent is not shown on its own.
    EXPECT_EQ(at(O::alertTextView).Shown(), "");
    window->closeAlertWindow();
  }
  EXPECT_FALSE(at(O::zovaLogoImageView).image);
}

// A FIFO in the bundle would block the window for good, a text of hundreds of megabytes would
// stall (or crash) the text layout: neither is shown, and the log says why of the one that is
// a file (the bundle does not count a FIFO as a resource at all).
TEST_F(AlertWindows, TextsThatAreNoBoundedRegularFileAreNotShown) {
  BundleCopy bundle;
  bundle.Remove("License.txt");
  // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo((bundle.Directory() + "/License.txt").c_str(), 0600), 0);
  bundle.Write("SunquillReleaseNotes.txt", "notes");
  // Grows the 5-byte file to 300 MiB (300 * 1048576 bytes) without writing that much data; the
  // added part reads as zeros.
  ASSERT_EQ(truncate((bundle.Directory() + "/SunquillReleaseNotes.txt").c_str(), 300LL << 20), 0);
  CameraNeedsUpdate();
  Start();
  for (int kind : {3, 2}) {
    SCOPED_TRACE(kind);
    window->openAlertWindow(kind);
    EXPECT_EQ(at(O::alertTextView).Shown(), "");
    window->closeAlertWindow();
  }
  const std::string log = FileText(window->logFile());
  EXPECT_NE(log.find("Release notes not shown: " + bundle.Directory() +
                     "/SunquillReleaseNotes.txt: larger than the 1048576 bytes allowed"),
            std::string::npos)
      << log;
  // One just under the cap is shown whole.
  bundle.Write("SunquillReleaseNotes.txt", std::string((1 << 20) - 1, 'n'));
  // The window was started before the file was rewritten, so the notes must be read at each
  // opening. 1048575 ASCII bytes are one below the limit and give as many characters.
  window->openAlertWindow(2);
  EXPECT_EQ(at(O::alertTextView).Shown().size(), std::size_t{(1 << 20) - 1});
}

TEST_F(AlertWindows, WaitWindow) {
  CameraNeedsUpdate();
  Start();
  view.calls.clear();
  window->onWaitDialogShouldDisplay(true);
  EXPECT_TRUE(view.calls.empty());  // moved to the queue
  EXPECT_FALSE(window->isWaitWindowOpen());
  Pump();
  EXPECT_TRUE(window->isWaitWindowOpen());
  EXPECT_EQ(view.calls, (std::vector<std::string>{"Darken", "OpenWaitWindow"}));
  EXPECT_TRUE(at(O::buttonViewContainer).Hidden());
  EXPECT_FALSE(at(O::queryProgressIndicator).Hidden());
  // A second request while the window is open adds neither a second window nor a second darkening.
  window->onWaitDialogShouldDisplay(true);
  Pump();
  EXPECT_EQ(view.Count("OpenWaitWindow"), 1);
  // Moving and resizing each place the wait window again, which gives 2; after it is closed, a
  // move leaves the count at 2.
  window->WindowMoved();
  window->WindowResized();
  EXPECT_EQ(view.Count("PositionWaitWindow"), 2);

  window->onWaitDialogShouldDisplay(false);
  Pump();
  EXPECT_FALSE(window->isWaitWindowOpen());
  EXPECT_EQ(view.calls.back(), "Undarken");
  EXPECT_EQ(view.Count("CloseWaitWindow"), 1);
  EXPECT_FALSE(at(O::buttonViewContainer).Hidden());
  window->WindowMoved();
  EXPECT_EQ(view.Count("PositionWaitWindow"), 2);
}

}  // namespace
}  // namespace zentrova::fwupdate::gui::testing
