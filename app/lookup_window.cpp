#include "app/lookup_window.h"

#include <utility>

#include "app/result_slot.h"
#include "app/window_texts.h"
#include "lookup/run_lookup.h"
#include "values/text_ops.h"

namespace pellora {

Text WaitMessage(int32_t waitCounter) {
  return ConcatText({WaitHeadText(), ToText(waitCounter + 1.0), WaitTailText()});
}

LookupWindow::LookupWindow(WindowControls& controls, Text lookupHost)
    : controls_(controls),
      lookupHost_(std::move(lookupHost)),
      running_(std::make_shared<std::atomic<int>>(0)) {}

void LookupWindow::OnQueryClicked() {
  if (controls_.NumberBoxText().empty()) {
    controls_.ShowInfoBox(EmptyNumberText());
    return;
  }
  controls_.SetTimerPeriod(kWaitPeriodMs);
  StartLookup();
}

void LookupWindow::OnTimerTick() {
  ++WaitCounter;
  controls_.SetLogText(WaitMessage(WaitCounter));
  const Text result = TakeResult();
  if (!result.empty()) {
    controls_.SetLogText(result);
    WaitCounter = 0;
    controls_.SetTimerPeriod(0);
    return;
  }
  if (WaitCounter == kGiveUpTick) {
    controls_.SetLogText(FailedText());
    WaitCounter = 0;
    controls_.SetTimerPeriod(0);
  }
}

void LookupWindow::StartLookup() {
  // The hooks hold the cross-thread controls, never the window itself: a
  // lookup may outlive the window.
  std::shared_ptr<CrossThreadControls> controls = controls_.FromOtherThreads();
  LookupHooks hooks;
  hooks.readNumber = [controls] { return controls->ReadNumberBox(); };
  hooks.setLog = [controls](std::string_view text) { controls->WriteLogBox(text); };
  hooks.storeResult = [](Text text) { StoreResult(std::move(text)); };
  hooks.host = lookupHost_;

  std::shared_ptr<std::atomic<int>> running = running_;
  ++*running;
  // A thread that cannot be started goes unreported: the wait simply runs
  // out after its thirty ticks.
  if (!controls_.StartThread([hooks = std::move(hooks), running] {
        RunLookup(hooks);
        --*running;
      })) {
    --*running;
  }
}

}  // namespace pellora
