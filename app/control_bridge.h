// The Qt side of WindowCall: calls posted to the thread of a QObject (the
// window).
#pragma once

#include <QObject>
#include <memory>

#include "app/window_call.h"

namespace pellora {

// WindowCall's protocol (window_call.h) over `context`'s event queue: work
// runs on the thread `context` lives on. Shutdown must run on that thread
// before `context` is destroyed; calls still queued then are dropped with it.
[[nodiscard]] std::shared_ptr<WindowCall> MakeControlBridge(QObject* context);

}  // namespace pellora
