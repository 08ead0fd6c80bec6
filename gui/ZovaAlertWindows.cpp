/*
 * Fills and opens the modal alert and the wait window, and turns clicks on links into one of the
 * alerts or a web page. The alerts share one set of outlets, so each set-up step writes the text,
 * the button titles, their tags and their visibility afresh before the window opens. The button
 * tags carry the answer back to the page flow. While the wait window is up, isWaitWindowOpen_
 * blocks a second one and swallows link clicks.
 */
#include "gui/ZovaAlertWindows.h"

#include <cctype>
#include <optional>

#include "gui/ZovaWindowCodes.h"
#include "gui/ZovaWindowText.h"
#include "platform/Bundle.h"
#include "platform/RegularFile.h"

namespace zentrova::fwupdate::gui {

namespace {

// The Info.plist key of the support page address.
const char kSupportPageKey[] = "Support Page URL";

std::string Text(const std::string& key) { return ZovaWindowText::Localized(key); }

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Walks the text one character at a time: the lead byte gives the length, the smallest code that
// needs that length and the first bits; each following byte adds six more. E2 82 AC has length 3
// and becomes 2, then 0x82, then 0x20AC, which is above 0x800 and accepted.
bool IsUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past it.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Refuses codes written longer than needed, codes past the Unicode range and surrogates. C0 80
    // decodes to 0, below the 0x80 a two-byte form must reach.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Texts shown in an alert; a longer one would stall the text layout (or crash it).
constexpr std::size_t kTextResourceLimit = 1 << 20;

// A text resource of the bundle read as UTF-8; empty when missing, unreadable or not UTF-8,
// with the reason in `whyNot` when it is there but not shown. Read like the plists: only a
// regular file, never blocking on a FIFO, at most kTextResourceLimit bytes.
std::string TextResource(const std::string& name, std::string& whyNot) {
  whyNot.clear();
  const std::optional<std::string> path = platform::Bundle::Main().PathForResource(name, "txt");
  if (!path) return {};
  const platform::RegularFileRead read = platform::ReadRegularFile(*path, kTextResourceLimit);
  if (read.status == platform::RegularFileRead::Status::Missing) return {};
  if (read.status == platform::RegularFileRead::Status::Refused) {
    whyNot = *path + ": " + read.reason;
    return {};
  }
  std::string text(read.bytes.begin(), read.bytes.end());
  if (!IsUtf8(text)) {
    whyNot = *path + ": not UTF-8 text";
    return {};
  }
  return text;
}

bool IsWebAddress(const std::string& url) {
  return url.rfind("https://", 0) == 0 || url.rfind("http://", 0) == 0;
}

}  // namespace

void ZovaAlertWindows::setText(const std::string& text) {
  view_.SetStyledText(ZovaOutlet::alertTextView, {text, ZovaColor::kDefaultTitleTextColor, ""});
}

void ZovaAlertWindows::openAlertWindow(int kind) {
  switch (kind) {
    case 1: setUpInfoAlertWindow(); break;
    case 2: setUpReleaseNotesAlertWindow(); break;
    case 3: setUpEulaAlertWindow(); break;
    default: return;
  }
  // The outlets are filled and the window darkened before the alert opens, because OpenAlertWindow
  // may run a modal loop that returns after closeAlertWindow has already lifted the darkening.
  // Darkening afterwards would leave the main window disabled.
  view_.SetWindowDarkened(true);
  view_.SetHidden(ZovaOutlet::buttonViewContainer, true);
  view_.OpenAlertWindow();
}

void ZovaAlertWindows::setUpInfoAlertWindow() {
  // Clears what an earlier alert left, so that without version information the window doesn't show
  // old text.
  setText("");
  if (const std::optional<std::string> info = versionInfo_()) setText(*info);
  view_.SetHidden(ZovaOutlet::alertCancelButton, true);
  view_.SetHidden(ZovaOutlet::alertOkButton, false);
  view_.SetTitle(ZovaOutlet::alertOkButton, Text("Close"));
  view_.SetTag(ZovaOutlet::alertOkButton, Tag(ZovaAction::kCloseAlert));
}

void ZovaAlertWindows::setUpReleaseNotesAlertWindow() {
  setText("");
  std::string whyNot;
  const std::string notes = TextResource("SunquillReleaseNotes", whyNot);
  if (!whyNot.empty()) log_(util::LogLevel::Warning, "Release notes not shown: " + whyNot);
  if (!notes.empty()) setText(notes);
  view_.SetHidden(ZovaOutlet::alertCancelButton, true);
  view_.SetHidden(ZovaOutlet::alertOkButton, false);
  view_.SetTitle(ZovaOutlet::alertOkButton, Text("Close"));
  view_.SetTag(ZovaOutlet::alertOkButton, Tag(ZovaAction::kCloseAlert));
}

void ZovaAlertWindows::setUpEulaAlertWindow() {
  setText("");
  std::string whyNot;
  const std::string licence = TextResource("License", whyNot);
  if (!whyNot.empty()) log_(util::LogLevel::Warning, "Licence not shown: " + whyNot);
  if (!licence.empty()) {
    setText("\n" + Text("ToContinueUpdating") + "\n\n" + licence);
  }
  // The other two alerts hide this button, so it has to be shown again here. Both buttons get
  // their own tag, which is how handleButtonActions tells the two answers apart.
  view_.SetHidden(ZovaOutlet::alertCancelButton, false);
  view_.SetTitle(ZovaOutlet::alertCancelButton, Text("Disagree"));
  view_.SetTag(ZovaOutlet::alertCancelButton, Tag(ZovaAction::kDisagree));
  view_.SetHidden(ZovaOutlet::alertOkButton, false);
  view_.SetTitle(ZovaOutlet::alertOkButton, Text("Agree"));
  view_.SetTag(ZovaOutlet::alertOkButton, Tag(ZovaAction::kAgree));
}

// Lifts the darkening but leaves buttonViewContainer hidden, unlike closeWaitWindow.
void ZovaAlertWindows::closeAlertWindow() {
  view_.CloseAlertWindow();
  view_.SetWindowDarkened(false);
}

void ZovaAlertWindows::openWaitWindow() {
  if (isWaitWindowOpen_) return;
  view_.SetHidden(ZovaOutlet::queryProgressIndicator, false);
  // Set before the window opens, so a link clicked while it is being opened is already ignored.
  isWaitWindowOpen_ = true;
  view_.SetHidden(ZovaOutlet::buttonViewContainer, true);
  view_.SetWindowDarkened(true);
  view_.OpenWaitWindow();
}

// Has no check of isWaitWindowOpen_: called without an open wait window, it still shows the button
// container and lifts the darkening.
void ZovaAlertWindows::closeWaitWindow() {
  view_.CloseWaitWindow();
  isWaitWindowOpen_ = false;
  view_.SetHidden(ZovaOutlet::buttonViewContainer, false);
  view_.SetWindowDarkened(false);
}

void ZovaAlertWindows::positionWaitWindow() { view_.PositionWaitWindow(); }

// A link's value is its visible text, so it is compared with the localized words and not with the
// keys. A link that matches none of them opens nothing but still counts as handled.
bool ZovaAlertWindows::textViewClickedOnLink(const std::string& link) {
  if (isWaitWindowOpen_) return true;
  if (EqualsIgnoringCase(link, Text("ReleaseNotes"))) {
    openAlertWindow(2);
  } else if (EqualsIgnoringCase(link, Text("Info"))) {
    openAlertWindow(1);
  } else if (EqualsIgnoringCase(link, Text("ZentrovaSupportPage"))) {
    const std::string url = platform::Bundle::Main().InfoString(kSupportPageKey).value_or("");
    // The bundle may come from $ZOVA_BUNDLE_DIR: hand only web addresses to the desktop.
    if (IsWebAddress(url)) view_.OpenUrl(url);
  }
  return true;
}

}  // namespace zentrova::fwupdate::gui
