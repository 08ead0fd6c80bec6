#pragma once
// A view that keeps the last value of every property the window controller sets, and lists the
// window operations in order, so tests can read the window as a person would see it.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/IZovaView.h"

namespace zentrova::fwupdate::gui::testing {

struct OutletState {
  std::optional<bool> hidden;
  std::optional<bool> enabled;
  std::optional<bool> on;
  std::optional<std::string> title;
  std::optional<int> tag;
  std::optional<int> style;
  std::optional<std::string> text;
  std::optional<ZovaColor> textColor;
  std::optional<ZovaStyledText> styled;
  std::optional<double> value;
  std::optional<ZovaColor> barColor;
  std::optional<std::string> image;

  bool Hidden() const { return hidden.value_or(false); }
  bool Enabled() const { return enabled.value_or(true); }
  // What a text view shows: its text followed by its link.
  std::string Shown() const { return styled ? styled->text + styled->link : text.value_or(""); }
  std::string Link() const { return styled ? styled->link : ""; }
};

// A question the window asked, with its answer still to give (empty once given).
struct AskedQuestion {
  std::string title;
  std::string text;
  std::function<void(bool yes)> answer;
};

class RecordingView : public IZovaView {
 public:
  std::map<ZovaOutlet, OutletState> outlets;
  std::vector<std::string> calls;  // window operations and content switches, in order
  int setCount = 0;                // property changes of any outlet
  std::function<void()> onOpenAlertWindow;
  std::vector<AskedQuestion> questions;
  // Set: every question is answered so before AskYesNo returns, as a blocking box does.
  std::optional<bool> answerAtOnce;

  OutletState& operator[](ZovaOutlet outlet) { return outlets[outlet]; }
  int Count(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }

  void SetHidden(ZovaOutlet o, bool hidden) override { Touch(o).hidden = hidden; }
  void SetEnabled(ZovaOutlet o, bool enabled) override { Touch(o).enabled = enabled; }
  void SetTitle(ZovaOutlet o, const std::string& title) override { Touch(o).title = title; }
  void SetTag(ZovaOutlet o, int tag) override { Touch(o).tag = tag; }
  void SetButtonStyle(ZovaOutlet o, int style) override { Touch(o).style = style; }
  void SetState(ZovaOutlet o, bool on) override { Touch(o).on = on; }
  void SetText(ZovaOutlet o, const std::string& text) override { Touch(o).text = text; }
  void SetTextColor(ZovaOutlet o, ZovaColor color) override { Touch(o).textColor = color; }
  void SetStyledText(ZovaOutlet o, const ZovaStyledText& text) override { Touch(o).styled = text; }
  void SetProgressValue(ZovaOutlet o, double value) override { Touch(o).value = value; }
  void SetProgressColor(ZovaOutlet o, ZovaColor color) override { Touch(o).barColor = color; }
  void SetImage(ZovaOutlet o, const std::string& path) override { Touch(o).image = path; }
  void SetProgressContainerContent(ZovaOutlet content) override {
    calls.push_back("Content(" + std::string(OutletName(content)) + ")");
  }
  void SetWindowDarkened(bool darkened) override {
    calls.push_back(darkened ? "Darken" : "Undarken");
  }
  void OpenAlertWindow() override {
    calls.push_back("OpenAlertWindow");
    if (onOpenAlertWindow) onOpenAlertWindow();
  }
  void CloseAlertWindow() override { calls.push_back("CloseAlertWindow"); }
  void OpenWaitWindow() override { calls.push_back("OpenWaitWindow"); }
  void CloseWaitWindow() override { calls.push_back("CloseWaitWindow"); }
  void PositionWaitWindow() override { calls.push_back("PositionWaitWindow"); }
  void ShakeWindow() override { calls.push_back("ShakeWindow"); }
  void TerminateApplication() override { calls.push_back("TerminateApplication"); }
  void OpenUrl(const std::string& url) override { calls.push_back("OpenUrl(" + url + ")"); }
  void AskYesNo(const std::string& title, const std::string& text,
                std::function<void(bool yes)> answer) override {
    calls.push_back("AskYesNo");
    questions.push_back({title, text, std::move(answer)});
    if (answerAtOnce) Answer(*answerAtOnce);
  }
  // Answers the last question as the user would; false when there is none left to answer.
  bool Answer(bool yes) {
    if (questions.empty() || !questions.back().answer) return false;
    auto answer = std::move(questions.back().answer);
    questions.back().answer = nullptr;
    answer(yes);
    return true;
  }

 private:
  OutletState& Touch(ZovaOutlet outlet) {
    ++setCount;
    return outlets[outlet];
  }
};

}  // namespace zentrova::fwupdate::gui::testing
