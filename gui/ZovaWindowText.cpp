#include "gui/ZovaWindowText.h"

#include "platform/Bundle.h"

namespace zentrova::fwupdate::gui {

std::string ZovaWindowText::Localized(const std::string& key) {
  return platform::Bundle::Main().LocalizedString(key);
}

bool ZovaWindowText::doesStringContainString(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void ZovaWindowText::setText(const std::string& text, ZovaColor color, ZovaOutlet textView) {
  appendHyperlink("", text, color, textView);
}

void ZovaWindowText::appendHyperlink(const std::string& link, const std::string& text,
                                     ZovaOutlet textView) {
  appendHyperlink(link, text, ZovaColor::kDefaultTitleTextColor, textView);
}

void ZovaWindowText::appendHyperlink(const std::string& link, const std::string& text,
                                     ZovaColor color, ZovaOutlet textView) {
  if (textView == ZovaOutlet::deviceCurrentVersionTextView) currentVersionText_ = text + link;
  view_.SetStyledText(textView, {text, color, link});
}

void ZovaWindowText::setTargetText(const std::string& text) {
  targetText_ = text;
  view_.SetText(ZovaOutlet::deviceTargetVersionTextField, text);
}

void ZovaWindowText::appendWordToTarget(const std::string& key) {
  const std::string word = Localized(key);
  if (doesStringContainString(targetText_, word)) return;
  setTargetText(targetText_ + " " + word);
}

}  // namespace zentrova::fwupdate::gui
