/*
 * Shows help text in a modal message box, either on a running QApplication or on one started here
 * that lives until the alert closes.
 */
#include "gui/qt/HelpAlert.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <memory>

#include "gui/qt/DisplayApplication.h"

namespace zentrova::fwupdate::clifrontend {

bool ShowHelpAlert(const std::string& text, const std::string& title, const AlertShown& onShown) {
  std::unique_ptr<QApplication> app = gui::qt::StartApplicationOnDisplay();
  if (!app) return false;
  RunHelpAlert(text, title, onShown);
  return true;
}

void RunHelpAlert(const std::string& text, const std::string& title, const AlertShown& onShown) {
  QMessageBox alert(QMessageBox::Information, QString::fromStdString(title),
                    QString::fromUtf8(text.data(), static_cast<int>(text.size())), QMessageBox::Ok);
  // The timer fires only inside the event loop of exec, so the callback can dismiss the alert;
  // exec blocks, which keeps both captured references alive.
  if (onShown) QTimer::singleShot(0, &alert, [&alert, &onShown] { onShown(alert); });
  alert.exec();
}

}  // namespace zentrova::fwupdate::clifrontend
