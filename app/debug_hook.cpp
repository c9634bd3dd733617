#include "app/debug_hook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <string>

#include "app/debug_protocol.h"
#include "app/main_window.h"
#include "app/platform_stdin.h"

namespace pellora {

namespace {

// Reports the window's first appearance on screen.
class ShownWatcher : public QObject {
 public:
  explicit ShownWatcher(MainWindow& window) : QObject(&window), window_(window) {
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &window_ && event->type() == QEvent::Show && !reported_) {
      reported_ = true;
      // After the show has been handled, so the geometry is final.
      QTimer::singleShot(0, this, [this] {
        const QRect frame = window_.frameGeometry();
        PrintDebugLine(DebugShownLine(frame.x(), frame.y(), frame.width(), frame.height()));
      });
    }
    return false;
  }

 private:
  MainWindow& window_;
  bool reported_ = false;
};

void RunCommand(MainWindow& window, const QByteArray& line) {
  const DebugCommand command =
      ParseDebugCommand(std::string_view(line.constData(), static_cast<size_t>(line.size())));
  switch (command.kind) {
    case DebugCommandKind::kType:
      window.编辑框1->setText(QString::fromStdString(command.text));
      break;
    case DebugCommandKind::kClick:
      window.按钮1->click();
      break;
    case DebugCommandKind::kEsc: {
      QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(target, &press);
      break;
    }
    case DebugCommandKind::kClose:
      window.close();
      break;
    case DebugCommandKind::kNone:
      break;
  }
}

}  // namespace

void InstallDebugHook(MainWindow& window) {
  if (!DebugEnabled()) return;
  new ShownWatcher(window);
  ReadStdinLines(window, [&window](const QByteArray& line) { RunCommand(window, line); });
  QObject::connect(window.编辑框2, &QPlainTextEdit::textChanged, &window, [&window] {
    const QByteArray utf8 = window.编辑框2->toPlainText().toUtf8();
    PrintDebugLine(
        DebugLogLine(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size()))));
  });
}

}  // namespace pellora
