#include "gui/qt/ZovaQtView.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <utility>

#include "gui/ZovaWindowController.h"
#include "gui/qt/GradientProgressBar.h"
#include "gui/qt/ZovaAccessibility.h"
#include "gui/qt/ZovaAlertWindow.h"
#include "gui/qt/ZovaBrowser.h"
#include "gui/qt/ZovaButton.h"
#include "gui/qt/ZovaEdgeConstraint.h"
#include "gui/qt/ZovaFonts.h"
#include "gui/qt/ZovaLogo.h"
#include "gui/qt/ZovaPalette.h"
#include "gui/qt/ZovaSpinner.h"
#include "gui/qt/ZovaWaitWindow.h"
#include "gui/qt/ZovaWindow.h"

namespace zentrova::fwupdate::gui::qt {

namespace {

// The layout in window points (one pixel each, see ZovaFonts.h).
constexpr int kSideMargin = 28;
constexpr int kTopMargin = 18;
constexpr int kBottomMargin = 20;
constexpr QSize kLogoSize{150, 32};
// A fixed height, so a long note scrolls inside its view instead of pushing the progress area and
// the buttons down.
constexpr int kNoteAreaHeight = 86;
constexpr int kProgressAreaHeight = 96;
constexpr QSize kRowButtonSize{112, 30};
constexpr int kBarHeight = 12;

// The href every link carries; the link's value is its text, kept beside the view.
const QString kLinkHref = QStringLiteral("zova:link");

QColor ColorOf(ZovaColor color) {
  switch (color) {
    case ZovaColor::kDefaultTitleTextColor: return kDefaultTitleTextColor;
    case ZovaColor::kDefaultHyperlinkColor: return kDefaultHyperlinkColor;
    case ZovaColor::kDefaultErrorColor: return kDefaultErrorColor;
    case ZovaColor::kDefaultThirdButtonColor: return kDefaultThirdButtonColor;
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets the
  // compiler warn when a new colour lacks a case.
  return kDefaultTitleTextColor;
}

// The length is passed along, so a zero byte inside the text does not cut it short. Bytes that are
// not valid UTF-8 become replacement characters.
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One colour for a text role in every state, so a disabled or inactive window keeps its look.
void SetTextRoleColor(QWidget& widget, QPalette::ColorRole role, const QColor& color) {
  // Starts from the widget's present palette, so roles set earlier survive. MakeChoice relies on
  // this when it calls twice for two roles.
  QPalette colours = widget.palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    colours.setColor(group, role, color);
  }
  widget.setPalette(colours);
}

// Plain text format makes a string such as "<b>1.2</b>" appear as typed instead of being read as
// markup. The label is returned so that calls can be nested inside addWidget.
QLabel* StyleLabel(QLabel* label, const QFont& font, const QColor& color) {
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  SetTextRoleColor(*label, QPalette::WindowText, color);
  return label;
}

// A layout normally closes the gap a hidden widget leaves. With the size retained, hiding one
// control does not move its neighbours. The policy is a copy and has to be set back.
void KeepPlaceWhenHidden(QWidget* widget) {
  QSizePolicy policy = widget->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget->setSizePolicy(policy);
}

// Passing the parent to the constructor installs the layout on it. A widget holds one layout, so
// call this once per widget.
QVBoxLayout* Column(QWidget* parent, int spacing) {
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

ZovaQtView::ZovaQtView()
    : window_(new ZovaWindow()),
      alert_(new ZovaAlertWindow(window_)),
      wait_(new ZovaWaitWindow(window_)) {
  InstallZovaAccessibility();
  window_->setObjectName(QStringLiteral("ZovaWindow"));
  QWidget* content = window_->contentView();
  auto* page = Column(content, 0);
  page->setContentsMargins(kSideMargin, kTopMargin, kSideMargin, kBottomMargin);

  // Title: the logo over the product line.
  auto* logo = new ZovaLogoView(content);
  Register(ZovaOutlet::zovaLogoImageView, logo,
           QCoreApplication::translate("ZovaQtView", "Zentrova logo"));
  logo->setFixedSize(kLogoSize);
  logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  page->addWidget(logo);
  page->addSpacing(6);
  page->addWidget(StyleLabel(Make<QLabel>(ZovaOutlet::firmwareUpdateTextField, content),
                             FontNamed(kDefaultFWFont, 20), kDefaultTitleTextColor));
  page->addSpacing(18);

  auto* information = new QWidget(content);
  BuildInformationArea(information);
  page->addWidget(information);
  page->addSpacing(14);

  auto* note = new QWidget(content);
  note->setFixedHeight(kNoteAreaHeight);
  BuildNoteArea(note);
  page->addWidget(note);
  page->addSpacing(10);

  BuildProgressArea(content);
  page->addWidget(widget(ZovaOutlet::progressViewContainer));
  page->addStretch(1);

  BuildButtonRow(content);
  page->addWidget(widget(ZovaOutlet::buttonViewContainer));

  // The alert and the wait window were built with their own outlets.
  Register(ZovaOutlet::alertWindow, alert_);
  Register(ZovaOutlet::alertTextView, alert_->alertTextView());
  Register(ZovaOutlet::alertCancelButton, alert_->alertCancelButton());
  Register(ZovaOutlet::alertOkButton, alert_->alertOkButton());
  Register(ZovaOutlet::alertScrollView,
           alert_->findChild<QWidget*>(QStringLiteral("alertScrollView")));
  Register(ZovaOutlet::waitWindow, wait_);
  Register(ZovaOutlet::waitDeviceQueryTextField, wait_->waitDeviceQueryTextField());
  Register(ZovaOutlet::queryProgressIndicator, wait_->queryProgressIndicator());
  for (ZovaOutlet button : {ZovaOutlet::alertCancelButton, ZovaOutlet::alertOkButton}) {
    QObject::connect(static_cast<ZovaButton*>(widget(button)), &QPushButton::clicked, alert_,
                     [this, button] { OnButtonClicked(button); });
  }

  window_->setShouldCloseHandler(
      [this] { return controller_ == nullptr || controller_->MayClose(); });
  QObject::connect(window_, &ZovaWindow::moved, window_, [this] {
    if (controller_ != nullptr) controller_->WindowMoved();
  });
  QObject::connect(window_, &ZovaWindow::resized, window_, [this] {
    if (controller_ != nullptr) controller_->WindowResized();
  });
}

ZovaQtView::~ZovaQtView() {
  // Cleared first, so that signals sent while the window is torn down reach no controller. The
  // window is deleted here in the body because its handlers use this object's members, which are
  // still alive at this point. Widgets destroyed along with it turn their table entries to null.
  controller_ = nullptr;
  delete window_;
}

// Widget needs a constructor that takes just the parent, and the parent then owns the result. The
// template body is in this source file, so only code here can instantiate it.
template <typename Widget>
Widget* ZovaQtView::Make(ZovaOutlet outlet, QWidget* parent, const QString& accessibleName) {
  auto* made = new Widget(parent);
  Register(outlet, made, accessibleName);
  return made;
}

void ZovaQtView::Register(ZovaOutlet outlet, QWidget* widget, const QString& accessibleName) {
  // A null widget leaves the slot as it was. Registering an outlet again replaces the earlier
  // pointer.
  if (widget == nullptr) return;
  const std::string_view name = OutletName(outlet);
  // The length goes along because a string_view need not end in a zero byte.
  NameOutlet(widget, QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
             accessibleName);
  // The enumerator's value is the index. The array is sized from queryProgressIndicator, so that
  // one has to remain the highest; a new outlet belongs before it.
  outlets_[static_cast<std::size_t>(outlet)] = widget;
}

QWidget* ZovaQtView::widget(ZovaOutlet outlet) const {
  // Null when the outlet was never registered or its widget has since been destroyed, as the table
  // holds QPointers.
  return outlets_[static_cast<std::size_t>(outlet)].data();
}

// Uses find because operator[] would insert an entry. A button given the tag 0 cannot be told from
// one without a tag.
int ZovaQtView::tagOf(ZovaOutlet button) const {
  const auto it = tags_.find(button);
  return it == tags_.end() ? 0 : it->second;
}

void ZovaQtView::BuildInformationArea(QWidget* parent) {
  auto* grid = new QGridLayout(parent);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(6);
  const QFont caption = FontNamed(kDefaultFWFont, 12);
  const QFont value = FontNamed(kDefaultFWFont, 14);
  grid->addWidget(StyleLabel(Make<QLabel>(ZovaOutlet::nameTextField, parent), caption,
                             kDefaultSecondButtonColor),
                  0, 0);
  grid->addWidget(StyleLabel(Make<QLabel>(ZovaOutlet::currentVersionTextField, parent), caption,
                             kDefaultSecondButtonColor),
                  0, 1);
  grid->addWidget(StyleLabel(Make<QLabel>(ZovaOutlet::updateTextField, parent), caption,
                             kDefaultSecondButtonColor),
                  0, 2);

  auto* name = StyleLabel(Make<QLabel>(ZovaOutlet::deviceNameTextField, parent), value,
                          kDefaultTitleTextColor);
  name->setWordWrap(true);
  // Aligned to the top, so that when a long device name wraps onto a second line both versions
  // stay level with its first line.
  grid->addWidget(name, 1, 0, Qt::AlignTop);
  QTextBrowser* current =
      MakeTextView(ZovaOutlet::deviceCurrentVersionTextView, parent,
                   QCoreApplication::translate("ZovaQtView", "Current version"));
  current->setFont(value);
  current->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Room for one line: a font with a line height of 18 gives 22 pixels. Together with no wrapping
  // and no scroll bars this makes the text view look like the labels next to it. The height is
  // computed from the same font the view was given.
  current->setFixedHeight(QFontMetrics(value).height() + 4);
  current->setWordWrapMode(QTextOption::NoWrap);
  // On the line of the labels beside it.
  current->document()->setDocumentMargin(0);
  KeepPlaceWhenHidden(current);
  grid->addWidget(current, 1, 1, Qt::AlignTop);
  auto* target = StyleLabel(Make<QLabel>(ZovaOutlet::deviceTargetVersionTextField, parent), value,
                            kDefaultTitleTextColor);
  KeepPlaceWhenHidden(target);
  grid->addWidget(target, 1, 2, Qt::AlignTop);
  // The columns share the width as 5:3:4. With 624 pixels inside the margins, the two gaps of 12
  // leave 600, which gives 250, 150 and 200 unless a column needs more.
  grid->setColumnStretch(0, 5);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(2, 4);
}

void ZovaQtView::BuildNoteArea(QWidget* parent) {
  // The note and the update-later choice take the same place; the page flow shows one of them.
  auto* stack = new QGridLayout(parent);
  stack->setContentsMargins(0, 0, 0, 0);

  auto* scroll = Make<QWidget>(ZovaOutlet::updateNoteScrollView, parent);
  KeepPlaceWhenHidden(scroll);
  QTextBrowser* noteView = MakeTextView(ZovaOutlet::updateNoteTextView, scroll,
                                        QCoreApplication::translate("ZovaQtView", "Note"));
  noteView->setFont(LightTextFont());
  KeepPlaceWhenHidden(noteView);
  Column(scroll, 0)->addWidget(noteView);
  stack->addWidget(scroll, 0, 0);

  auto* option = Make<QWidget>(ZovaOutlet::updateOptionView, parent,
                               QCoreApplication::translate("ZovaQtView", "Update later choice"));
  KeepPlaceWhenHidden(option);
  QVBoxLayout* optionColumn = Column(option, 10);
  auto* question = StyleLabel(Make<QLabel>(ZovaOutlet::updateOptionTextField, option),
                              LightTextFont(), kDefaultTitleTextColor);
  question->setWordWrap(true);
  optionColumn->addWidget(question);
  auto* choiceRow = new QHBoxLayout();
  choiceRow->setSpacing(24);
  choices_ = new QButtonGroup(option);
  // The group must exist before the loop below, because MakeChoice adds each button to choices_.
  // It belongs to the option view and is destroyed with it.
  choices_->setExclusive(true);
  for (ZovaOutlet choice :
       {ZovaOutlet::updateOneHourLaterButton, ZovaOutlet::updateOneDayLaterButton,
        ZovaOutlet::updateOneWeekLaterButton}) {
    choiceRow->addWidget(MakeChoice(choice, option));
  }
  choiceRow->addStretch(1);
  optionColumn->addLayout(choiceRow);
  optionColumn->addStretch(1);
  // Same cell as the note, so the two overlap. This one was created later and lies on top if both
  // are visible; which of them shows is decided through SetHidden.
  stack->addWidget(option, 0, 0);
}

void ZovaQtView::BuildProgressArea(QWidget* parent) {
  auto* container = Make<QWidget>(ZovaOutlet::progressViewContainer, parent,
                                  QCoreApplication::translate("ZovaQtView", "Status"));
  container->setFixedHeight(kProgressAreaHeight);
  KeepPlaceWhenHidden(container);

  // Both pages of the container exist all the time; the page flow chooses which one fills it.
  auto* notice = Make<QWidget>(ZovaOutlet::noticeView, container,
                               QCoreApplication::translate("ZovaQtView", "Notice"));
  QVBoxLayout* noticeColumn = Column(notice, 6);
  noticeColumn->addWidget(StyleLabel(Make<QLabel>(ZovaOutlet::noticeTitleTextField, notice),
                                     FontNamed(QStringLiteral("Helvetica-Bold"), 13),
                                     kDefaultTitleTextColor));
  auto* message = StyleLabel(Make<QLabel>(ZovaOutlet::noticeMessageTextField, notice),
                             LightTextFont(), kDefaultTitleTextColor);
  message->setWordWrap(true);
  noticeColumn->addWidget(message);
  noticeColumn->addStretch(1);
  notice->hide();

  auto* bars = Make<QWidget>(ZovaOutlet::progressBarView, container,
                             QCoreApplication::translate("ZovaQtView", "Progress"));
  QVBoxLayout* barColumn = Column(bars, 6);
  struct Row {
    ZovaOutlet caption, bar;
    QString name;
  };
  const Row rows[] = {{ZovaOutlet::currentOpTextField, ZovaOutlet::currentOpProgressBar,
                       QCoreApplication::translate("ZovaQtView", "Current operation")},
                      {ZovaOutlet::totalProgressTextField, ZovaOutlet::totalProgressBar,
                       QCoreApplication::translate("ZovaQtView", "Total progress")}};
  for (const Row& row : rows) {
    barColumn->addWidget(StyleLabel(Make<QLabel>(row.caption, bars), FontNamed(kDefaultFWFont, 12),
                                    kDefaultTitleTextColor));
    auto* bar = Make<GradientProgressBar>(row.bar, bars, row.name);
    bar->setMinValue(0);
    bar->setMaxValue(100);
    bar->UseBlackTheme();
    bar->setCornerRadius(3);
    bar->setProgressBarInset(1);
    bar->setFixedHeight(kBarHeight);
    barColumn->addWidget(bar);
    barColumn->addSpacing(6);
  }
  barColumn->addStretch(1);
  bars->hide();
}

void ZovaQtView::BuildButtonRow(QWidget* parent) {
  auto* row = Make<QWidget>(ZovaOutlet::buttonViewContainer, parent,
                            QCoreApplication::translate("ZovaQtView", "Buttons"));
  KeepPlaceWhenHidden(row);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  // The stretch comes first and pushes the buttons to the right edge, in the order listed below. A
  // hidden button keeps its slot, so the others do not shift.
  layout->addStretch(1);
  for (ZovaOutlet button : {ZovaOutlet::neverUpdateButton, ZovaOutlet::updateLaterButton,
                            ZovaOutlet::updateNowButton}) {
    layout->addWidget(MakeRowButton(button, row));
  }
}

QTextBrowser* ZovaQtView::MakeTextView(ZovaOutlet outlet, QWidget* parent,
                                       const QString& accessibleName) {
  auto* view = Make<QTextBrowser>(outlet, parent, accessibleName);
  view->setReadOnly(true);
  // Without this a click would make the browser try to load the link's address as a document in
  // place of the text. The anchorClicked signal is still sent.
  view->setOpenLinks(false);
  view->setFrameShape(QFrame::NoFrame);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Links react to mouse and keyboard, but text cannot be selected. This has to follow
  // setReadOnly, which sets interaction flags of its own.
  view->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  view->document()->setDocumentMargin(2);
  QPalette colours = view->palette();
  // A transparent base and an unfilled viewport together let the window's background show through.
  colours.setColor(QPalette::Base, Qt::transparent);
  colours.setColor(QPalette::Text, kDefaultTitleTextColor);
  colours.setColor(QPalette::Link, kDefaultHyperlinkColor);
  view->setPalette(colours);
  view->viewport()->setAutoFillBackground(false);
  view->viewport()->setCursor(Qt::ArrowCursor);
  // The address is ignored since it is the same for all links; the captured outlet tells
  // OnLinkClicked which text to report.
  QObject::connect(view, &QTextBrowser::anchorClicked, view,
                   [this, outlet](const QUrl&) { OnLinkClicked(outlet); });
  // The signal also comes with an empty address when the pointer leaves a link, which is what
  // brings the arrow back.
  QObject::connect(
      view, qOverload<const QUrl&>(&QTextBrowser::highlighted), view, [view](const QUrl& link) {
        view->viewport()->setCursor(link.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
      });
  return view;
}

ZovaButton* ZovaQtView::MakeRowButton(ZovaOutlet outlet, QWidget* parent) {
  auto* button = Make<ZovaButton>(outlet, parent);
  button->setMinimumSize(kRowButtonSize);
  KeepPlaceWhenHidden(button);
  // Captures the outlet, not the tag. The tag is looked up at the click, so one button can stand
  // for different actions as the page flow retags it.
  QObject::connect(button, &QPushButton::clicked, button,
                   [this, outlet] { OnButtonClicked(outlet); });
  return button;
}

QRadioButton* ZovaQtView::MakeChoice(ZovaOutlet outlet, QWidget* parent) {
  auto* choice = Make<QRadioButton>(outlet, parent);
  choice->setFont(LightTextFont());
  // Styles differ in which of the two roles they use to paint a radio button's text, so both get
  // the same colour.
  SetTextRoleColor(*choice, QPalette::WindowText, kDefaultTitleTextColor);
  SetTextRoleColor(*choice, QPalette::ButtonText, kDefaultTitleTextColor);
  choices_->addButton(choice);
  QObject::connect(choice, &QRadioButton::clicked, choice, [this, outlet] {
    if (controller_ != nullptr) controller_->handleUpdateLaterButtonClicked(tagOf(outlet));
  });
  return choice;
}

void ZovaQtView::OnButtonClicked(ZovaOutlet button) {
  // A button without a tag reports 0. The alert's two buttons come through here as well as the row
  // buttons.
  if (controller_ != nullptr) controller_->handleButtonActions(tagOf(button));
}

void ZovaQtView::OnLinkClicked(ZovaOutlet textView) {
  const auto link = links_.find(textView);
  // A view whose current styled text has no link has no entry here, and the click is dropped.
  if (controller_ == nullptr || link == links_.end()) return;
  controller_->textViewClickedOnLink(link->second.toStdString());
}

// ---- Properties ------------------------------------------------------------------------------

void ZovaQtView::SetHidden(ZovaOutlet outlet, bool hidden) {
  // For widgets that went through KeepPlaceWhenHidden this changes only what is seen, not the
  // layout.
  if (QWidget* w = widget(outlet)) w->setHidden(hidden);
}

void ZovaQtView::SetEnabled(ZovaOutlet outlet, bool enabled) {
  if (QWidget* w = widget(outlet)) w->setEnabled(enabled);
}

void ZovaQtView::SetTitle(ZovaOutlet button, const std::string& title) {
  if (auto* b = qobject_cast<QAbstractButton*>(widget(button))) b->setText(FromUtf8(title));
}

void ZovaQtView::SetTag(ZovaOutlet button, int tag) {
  // Stored for any outlet, because the update-later choices are plain radio buttons without a tag
  // of their own. tagOf reads this map, not the button.
  tags_[button] = tag;
  if (auto* b = qobject_cast<ZovaButton*>(widget(button))) b->setTag(tag);
}

void ZovaQtView::SetButtonStyle(ZovaOutlet button, int style) {
  if (auto* b = qobject_cast<ZovaButton*>(widget(button))) b->setZovaButtonStyle(style);
}

void ZovaQtView::SetState(ZovaOutlet button, bool on) {
  // setChecked does not send clicked, so setting a choice from code is not reported to the
  // controller. In the exclusive group, turning one choice on turns the others off, and turning
  // off the one that is on has no effect.
  if (auto* b = qobject_cast<QAbstractButton*>(widget(button))) b->setChecked(on);
}

void ZovaQtView::SetText(ZovaOutlet field, const std::string& text) {
  QWidget* w = widget(field);
  const QString shown = FromUtf8(text);
  if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(shown);
  } else if (auto* textView = qobject_cast<QTextBrowser*>(w)) {
    // Replaces styled content, anchor included. An entry in links_ may stay behind, but there is
    // no longer anything to click.
    textView->setPlainText(shown);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(shown);
  }
  // The product line is the window's title too.
  if (field == ZovaOutlet::firmwareUpdateTextField) window_->setWindowTitle(shown);
}

void ZovaQtView::SetTextColor(ZovaOutlet field, ZovaColor color) {
  QWidget* w = widget(field);
  if (w == nullptr) return;
  // Text views paint with the Text role, labels with WindowText. Text inserted by SetStyledText
  // carries its own colour, which a palette change does not override.
  SetTextRoleColor(*w, qobject_cast<QTextBrowser*>(w) ? QPalette::Text : QPalette::WindowText,
                   ColorOf(color));
}

void ZovaQtView::SetStyledText(ZovaOutlet textView, const ZovaStyledText& text) {
  auto* view = qobject_cast<QTextBrowser*>(widget(textView));
  if (view == nullptr) return;
  QTextDocument* document = view->document();
  document->clear();
  // The view's own font over the whole content.
  QTextCharFormat plain;
  plain.setFont(view->font());
  plain.setForeground(ColorOf(text.color));
  QTextCursor cursor(document);
  // The link follows directly with no separator, so the text must bring its own space: "See " and
  // "notes" show as "See notes", with only "notes" clickable.
  cursor.insertText(FromUtf8(text.text), plain);
  if (text.link.empty()) {
    // Drops the link of the previous text, so the map matches what is shown.
    links_.erase(textView);
  } else {
    links_[textView] = FromUtf8(text.link);
    // Copied from the plain format so the link has the same font; only the anchor, colour and
    // underline differ.
    QTextCharFormat link = plain;
    link.setAnchor(true);
    link.setAnchorHref(kLinkHref);
    link.setForeground(kDefaultHyperlinkColor);
    link.setFontUnderline(true);
    cursor.insertText(FromUtf8(text.link), link);
  }
  // Returns to the top, so a long text opens at its first line.
  view->moveCursor(QTextCursor::Start);
}

void ZovaQtView::SetProgressValue(ZovaOutlet bar, double value) {
  auto* progress = qobject_cast<GradientProgressBar*>(widget(bar));
  // The poll repeats the same value many times a second; only a change is drawn and announced.
  if (progress == nullptr || progress->doubleValue() == value) return;
  progress->setDoubleValue(value);
}

void ZovaQtView::SetProgressColor(ZovaOutlet bar, ZovaColor color) {
  if (auto* progress = qobject_cast<GradientProgressBar*>(widget(bar))) {
    progress->setProgressBarColor(ColorOf(color));
  }
}

void ZovaQtView::SetImage(ZovaOutlet imageView, const std::string& path) {
  QPixmap image;
  // A failed load still passes a null pixmap on, so the call is made either way and a label does
  // not keep its earlier picture.
  if (!image.load(FromUtf8(path))) image = QPixmap();
  if (auto* logo = qobject_cast<ZovaLogoView*>(widget(imageView))) {
    logo->setLogo(image);
  } else if (auto* label = qobject_cast<QLabel*>(widget(imageView))) {
    label->setPixmap(image);
  }
}

void ZovaQtView::SetProgressContainerContent(ZovaOutlet content) {
  // Just these two outlets are pages of the container; other values change nothing.
  if (content != ZovaOutlet::noticeView && content != ZovaOutlet::progressBarView) return;
  QWidget* container = widget(ZovaOutlet::progressViewContainer);
  QWidget* chosen = widget(content);
  QWidget* other = widget(content == ZovaOutlet::noticeView ? ZovaOutlet::progressBarView
                                                            : ZovaOutlet::noticeView);
  // Hidden before the chosen page is shown, so the two never overlap on screen.
  other->hide();
  // Removes the pair from the previous call before a new one is made. The first time both are null
  // and delete does nothing; if a pair was already destroyed with its page, the QPointers are null
  // too, so nothing is deleted twice.
  delete contentWidth_.data();
  delete contentHeight_.data();
  // Fills the container at once, for example 0, 0, 584, 96 in one that is 584 wide and 96 high, so
  // the page has its size before it is shown.
  chosen->setGeometry(container->rect());
  contentWidth_ = new ZovaEdgeConstraint(chosen, Qt::Horizontal, container);
  contentHeight_ = new ZovaEdgeConstraint(chosen, Qt::Vertical, container);
  chosen->show();
}

// ---- Windows ---------------------------------------------------------------------------------

void ZovaQtView::SetWindowDarkened(bool darkened) {
  // Repeated requests stop here, so the disable and enable calls on the window strictly alternate.
  if (darkened == darkened_) return;
  darkened_ = darkened;
  if (darkened) {
    window_->disableWindowView();
  } else {
    window_->enableWindowView();
  }
}

void ZovaQtView::OpenAlertWindow() { alert_->runModal(); }

void ZovaQtView::CloseAlertWindow() {
  // A modal run is ended through stopModal; an alert that is not running modally is just hidden.
  if (alert_->isRunningModal()) {
    alert_->stopModal(1);
  } else {
    alert_->hide();
  }
}

void ZovaQtView::OpenWaitWindow() { wait_->openWaitWindow(); }

void ZovaQtView::CloseWaitWindow() { wait_->closeWaitWindow(); }

void ZovaQtView::PositionWaitWindow() { wait_->positionWaitWindow(); }

void ZovaQtView::ShakeWindow() { window_->shakeWindow(); }

// Asks the event loop to end and returns to the caller, so code after this call still runs until
// control is back in the loop.
void ZovaQtView::TerminateApplication() { QCoreApplication::exit(0); }

void ZovaQtView::OpenUrl(const std::string& url) { OpenInDefaultBrowser(FromUtf8(url)); }

void ZovaQtView::AskYesNo(const std::string& title, const std::string& text,
                          std::function<void(bool yes)> answer) {
  QMessageBox box(QMessageBox::Question, FromUtf8(title), FromUtf8(text),
                  QMessageBox::Yes | QMessageBox::No, window_);
  box.setObjectName(QStringLiteral("questionBox"));
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::WindowModal);
  // No unless the user chooses Yes: Return on the untouched box, Escape and closing it all say No.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  // Runs a nested event loop: timers and other events are still handled while the box is open, and
  // the controller can be called before the answer arrives.
  box.exec();
  // Compared by button, so every outcome other than a click on Yes counts as No.
  const bool yes = box.clickedButton() == box.button(QMessageBox::Yes);
  // Calling an empty std::function would throw, so a caller may pass none.
  if (answer) answer(yes);
}

}  // namespace zentrova::fwupdate::gui::qt
