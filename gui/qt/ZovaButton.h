#pragma once
// The window's flat push button in one of three colour styles, with a numeric tag that tells
// the window controller which action it stands for.
#include <QColor>
#include <QPushButton>
#include <memory>

namespace zentrova::fwupdate::gui::qt {

class ZovaButtonCell;

class ZovaButton : public QPushButton {
  Q_OBJECT

 public:
  explicit ZovaButton(QWidget* parent = nullptr);
  ~ZovaButton() override;

  // The drawing cell; none means the button draws as a plain push button.
  ZovaButtonCell* cell() const { return cell_.get(); }
  void setCell(std::unique_ptr<ZovaButtonCell> cell);

  int zovaButtonStyle() const { return zovaButtonStyle_; }
  // Styles 1 to 3 give the cell the colours of that style; any other value only is stored.
  // Without a ZovaButtonCell nothing changes.
  void setZovaButtonStyle(int style);

  QColor enabledBackgroundColor() const { return enabledBackgroundColor_; }
  QColor enabledTextColor() const { return enabledTextColor_; }
  QColor disabledTextColor() const { return disabledTextColor_; }
  QColor disabledBackgroundColor() const { return disabledBackgroundColor_; }
  // Each setter stores the colour and hands all four of the button's colours to the cell.
  void setEnabledBackgroundColor(const QColor& color);
  void setEnabledTextColor(const QColor& color);
  void setDisabledTextColor(const QColor& color);
  void setDisabledBackgroundColor(const QColor& color);
  void setZovaButtonCellAttributes();

  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  // Shown in place of the title while the button is disabled, when not empty.
  QString alternateTitle() const { return alternateTitle_; }
  void setAlternateTitle(const QString& title);

  // Wide enough for the title and the alternate title with a margin on each side, so a longer
  // language widens the button instead of running into its edges.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<ZovaButtonCell> cell_;
  int zovaButtonStyle_ = 0;
  int tag_ = 0;
  QString alternateTitle_;
  QColor enabledBackgroundColor_;
  QColor enabledTextColor_;
  QColor disabledTextColor_;
  QColor disabledBackgroundColor_;
};

}  // namespace zentrova::fwupdate::gui::qt
