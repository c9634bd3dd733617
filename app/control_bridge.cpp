#include "app/control_bridge.h"

#include <QMetaObject>
#include <QThread>
#include <utility>

namespace pellora {

std::shared_ptr<WindowCall> MakeControlBridge(QObject* context) {
  return WindowCall::Create([context] { return context->thread() == QThread::currentThread(); },
                            [context](PostedCall call) {
                              return QMetaObject::invokeMethod(context, std::move(call),
                                                               Qt::QueuedConnection);
                            });
}

}  // namespace pellora
