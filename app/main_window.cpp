#include "app/main_window.h"

#include <qdrawutil.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyleOption>
#include <QWindow>
#include <limits>
#include <utility>

#include "app/control_bridge.h"
#include "app/period_timer.h"
#include "app/widget_text.h"
#include "app/window_layout.h"
#include "app/window_texts.h"
#include "values/detached_thread.h"

namespace pellora {

namespace {

// Edit boxes have a plain one-pixel line and the button-face background.
QString EditBoxStyle(const char* type, const char* textColour) {
  return QStringLiteral(
             "%1 { border: 1px solid #000000; background-color: palette(button);"
             " color: %2; }")
      .arg(QLatin1String(type), QLatin1String(textColour));
}

// The two edit boxes through the bridge; the widgets are touched only inside
// bridge calls, i.e. on the window's thread while the window is open. Texts
// are converted on the calling thread.
class BridgedControls : public CrossThreadControls {
 public:
  BridgedControls(std::shared_ptr<WindowCall> bridge, QLineEdit* numberBox, QPlainTextEdit* logBox)
      : bridge_(std::move(bridge)), numberBox_(numberBox), logBox_(logBox) {}

  Text ReadNumberBox() override {
    auto read = std::make_shared<QString>();
    if (!bridge_->Call([box = numberBox_, read] { *read = box->text(); })) return Text();
    return FromWidgetText(*read);
  }

  void WriteLogBox(std::string_view text) override {
    bridge_->Call([box = logBox_, shown = ToWidgetText(text)] { box->setPlainText(shown); });
  }

 private:
  const std::shared_ptr<WindowCall> bridge_;
  QLineEdit* const numberBox_;
  QPlainTextEdit* const logBox_;
};

// The group box as an etched frame around the button face: some styles
// (Fusion among them) fill its inside with a shade of their own.
class EtchedGroupBoxStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameGroupBox) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    qDrawShadeRect(painter, option->rect, option->palette, true, 1, 0);
  }
};

void SetGeometry(QWidget* control, const ControlRect& rect) {
  control->setGeometry(rect.left, rect.top, rect.width, rect.height);
}

// The window as a screen reader sees it: a window (a frame) named by its
// caption. Qt would present a plain top-level widget as a filler, a role that
// readers do not announce as a window.
QAccessibleInterface* WindowAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String(MainWindow::staticMetaObject.className()) ||
      !object->isWidgetType()) {
    return nullptr;
  }
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

void ShowInfoBox(std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, ToWidgetText(InfoTitleText()), ToWidgetText(text),
                  QMessageBox::Ok, nullptr);
  box.setWindowModality(Qt::ApplicationModal);
  // Some styles put an icon on dialog buttons; this box has none anywhere.
  box.button(QMessageBox::Ok)->setIcon(QIcon());
  box.exec();
}

MainWindow::MainWindow(Text lookupHost, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      透明标签1(new QLabel(ToWidgetText(NumberLabelText()), this)),
      编辑框1(new QLineEdit(this)),
      按钮1(new QPushButton(ToWidgetText(QueryButtonText()), this)),
      分组框1(new QGroupBox(ToWidgetText(LogGroupText()), this)),
      编辑框2(new QPlainTextEdit(分组框1)),
      时钟1(new PeriodTimer(this)),
      bridge_(MakeControlBridge(this)),
      crossThread_(std::make_shared<BridgedControls>(bridge_, 编辑框1, 编辑框2)),
      handlers_(*this, std::move(lookupHost)) {
  SetUpFrame();
  SetUpNumberRow();
  SetUpLogGroup();
  SetUpTimer();
  SetUpFocusOrder();
  PlaceCentred();
  ReleaseLookupsAtQuit();
}

// Caption, fixed size, and the button face behind everything, with black
// text unless a control says otherwise.
void MainWindow::SetUpFrame() {
  // Once per process. A static's initialisation rather than std::call_once,
  // whose thread-local state would tie the program to the dynamic loader.
  [[maybe_unused]] static const bool factoryInstalled =
      (QAccessible::installFactory(WindowAccessible), true);
  setObjectName(QStringLiteral("MainWindow"));
  setWindowTitle(ToWidgetText(kCaptionText));
  setFixedSize(kOuterWidth, kOuterHeight);

  QPalette face = palette();
  const QColor buttonFace = face.color(QPalette::Button);
  face.setColor(QPalette::Window, buttonFace);
  face.setColor(QPalette::Base, buttonFace);
  face.setColor(QPalette::WindowText, Qt::black);
  face.setColor(QPalette::Text, Qt::black);
  setPalette(face);
  setAutoFillBackground(true);
}

// The label, the number box it names, and the query button.
void MainWindow::SetUpNumberRow() {
  透明标签1->setObjectName(QStringLiteral(u"透明标签1"));
  SetGeometry(透明标签1, kLabelRect);
  透明标签1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  透明标签1->setWordWrap(false);
  透明标签1->setFocusPolicy(Qt::NoFocus);
  透明标签1->setBuddy(编辑框1);

  编辑框1->setObjectName(QStringLiteral(u"编辑框1"));
  SetGeometry(编辑框1, kNumberBoxRect);
  编辑框1->setMaxLength(std::numeric_limits<int>::max());
  编辑框1->setStyleSheet(EditBoxStyle("QLineEdit", "#000000"));

  按钮1->setObjectName(QStringLiteral(u"按钮1"));
  SetGeometry(按钮1, kButtonRect);
  按钮1->setAutoDefault(false);
  按钮1->setDefault(false);
  connect(按钮1, &QPushButton::clicked, this, &MainWindow::OnQueryClicked);
}

// The group box "日志" and the red log box inside it.
void MainWindow::SetUpLogGroup() {
  分组框1->setObjectName(QStringLiteral(u"分组框1"));
  SetGeometry(分组框1, kGroupBoxRect);
  分组框1->setAlignment(Qt::AlignLeft);
  // A child of the window made after the group box, so it is deleted after
  // the group box that uses it (children go in the order they were made).
  auto* etched = new EtchedGroupBoxStyle;
  etched->setParent(this);
  分组框1->setStyle(etched);

  编辑框2->setObjectName(QStringLiteral(u"编辑框2"));
  SetGeometry(编辑框2, kLogBoxRect);
  编辑框2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  编辑框2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  编辑框2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  编辑框2->setReadOnly(false);
  // Tab moves the focus on, as in a dialog; Enter still breaks the line.
  编辑框2->setTabChangesFocus(true);
  QPalette red = 编辑框2->palette();
  red.setColor(QPalette::Text, QColor(255, 0, 0));
  编辑框2->setPalette(red);
  编辑框2->setStyleSheet(EditBoxStyle("QPlainTextEdit", "rgb(255, 0, 0)"));
}

void MainWindow::SetUpTimer() {
  时钟1->setObjectName(QStringLiteral(u"时钟1"));
  connect(时钟1, &PeriodTimer::Tick, this, &MainWindow::OnTimerTick);
}

void MainWindow::SetUpFocusOrder() {
  setTabOrder(编辑框1, 按钮1);
  setTabOrder(按钮1, 编辑框2);
  编辑框1->setFocus();
}

// Placed before the native window exists, so the position is that of the
// frame's top-left corner: the window manager keeps that corner where it is
// when the frame arrives and when the client area is later fitted into it.
void MainWindow::PlaceCentred() {
  const QScreen* where = QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  const QRect whole = where->geometry();
  move(whole.x() + (whole.width() - kOuterWidth) / 2,
       whole.y() + (whole.height() - kOuterHeight) / 2);
}

// Lookup threads waiting on the window must be let go once the event loop is
// over, even if the window object is still around.
void MainWindow::ReleaseLookupsAtQuit() {
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          [bridge = bridge_] { bridge->Shutdown(); });
}

MainWindow::~MainWindow() { bridge_->Shutdown(); }

void MainWindow::OnQueryClicked() { handlers_.OnQueryClicked(); }

void MainWindow::OnTimerTick() { handlers_.OnTimerTick(); }

Text MainWindow::NumberBoxText() { return FromWidgetText(编辑框1->text()); }

void MainWindow::SetLogText(std::string_view text) { 编辑框2->setPlainText(ToWidgetText(text)); }

void MainWindow::SetTimerPeriod(int milliseconds) { 时钟1->SetPeriod(milliseconds); }

void MainWindow::ShowInfoBox(std::string_view text) { pellora::ShowInfoBox(text); }

std::shared_ptr<CrossThreadControls> MainWindow::FromOtherThreads() { return crossThread_; }

bool MainWindow::StartThread(std::function<void()> work) {
  return StartDetachedThread(std::move(work));
}

Text MainWindow::LogText() const { return FromWidgetText(编辑框2->toPlainText()); }

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // No control claims Esc, so it reaches the window from wherever it is typed.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // From here on a lookup thread asking for a control gets nothing and waits
  // for nothing, so it can never hold up the end of the program.
  bridge_->Shutdown();
  QWidget::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWindow* native = windowHandle(); native != nullptr && !watching_) {
    watching_ = true;
    native->installEventFilter(this);
  }
  FitToFrame();
}

// The frame is known once the window manager has mapped the window (its
// first expose) and after every move it makes, drags included.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose) FitToFrame();
  return QWidget::eventFilter(watched, event);
}

void MainWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FitToFrame();
}

void MainWindow::FitToFrame() {
  const QWindow* native = windowHandle();
  if (native == nullptr) return;
  const QMargins frame = native->frameMargins();
  const QSize client(kOuterWidth - frame.left() - frame.right(),
                     kOuterHeight - frame.top() - frame.bottom());
  if (client.isValid() && !client.isEmpty() && client != size()) setFixedSize(client);
}

}  // namespace pellora
