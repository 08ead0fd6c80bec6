#pragma once
// The window's text outlets that the page flow reads back: the device's target line and its
// current-version line, each written as a whole.
#include <string>

#include "gui/IZovaView.h"

namespace zentrova::fwupdate::gui {

class ZovaWindowText {
 public:
  explicit ZovaWindowText(IZovaView& view) : view_(view) {}
  ZovaWindowText(const ZovaWindowText&) = delete;
  ZovaWindowText& operator=(const ZovaWindowText&) = delete;

  // The bundle's text of `key` in the user's language.
  static std::string Localized(const std::string& key);
  static bool doesStringContainString(const std::string& text, const std::string& part);

  // Each replaces the whole content of the view.
  void setText(const std::string& text, ZovaColor color, ZovaOutlet textView);
  void appendHyperlink(const std::string& link, const std::string& text, ZovaOutlet textView);
  void appendHyperlink(const std::string& link, const std::string& text, ZovaColor color,
                       ZovaOutlet textView);
  void setTargetText(const std::string& text);
  // Adds the word of `key` to the target line unless it is there already.
  void appendWordToTarget(const std::string& key);

  const std::string& targetText() const { return targetText_; }
  const std::string& currentVersionText() const { return currentVersionText_; }

 private:
  IZovaView& view_;
  std::string targetText_;
  std::string currentVersionText_;
};

}  // namespace zentrova::fwupdate::gui
