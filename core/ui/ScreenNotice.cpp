/*
 * Collects change notices for a screen and hands them to its refresh callback in batches. A notice
 * goes through Changed into pending_; Flush passes it on at once if the screen is visible and the
 * change is not deferred, otherwise the Show event caught by the event filter does so.
 */
#include "core/ui/ScreenNotice.h"

#include <QEvent>
#include <QWidget>

namespace dh::ui {

TChangeFollower::TChangeFollower(TChangeNotice& notice, QWidget* screen, Refresh refresh, const void* owner,
                                 TChanges deferred)
    : QObject(screen), notice_(notice), screen_(screen), refresh_(std::move(refresh)), deferred_(deferred) {
    id_ = notice_.Subscribe([this](TChange c) { Changed(c); }, owner ? owner : static_cast<const void*>(screen));
    screen->installEventFilter(this);
}

TChangeFollower::~TChangeFollower() { notice_.Unsubscribe(id_); }

void TChangeFollower::Changed(TChange change) {
    pending_.Add(change);
    if (screen_ && screen_->isVisible() && !deferred_.Has(change)) Flush();
}

void TChangeFollower::Flush() {
    // A refresh that itself leads to a notice collects it for the next round.
    if (pending_.Empty() || refreshing_ || !refresh_) return;
    refreshing_ = true;
    // Three rounds at most, so refreshes that keep causing notices cannot loop forever; what is
    // left stays pending until the next Flush.
    for (int round = 0; round < 3 && !pending_.Empty(); ++round) {
        const TChanges now = pending_;
        // Cleared before the callback, so that changes arriving during it are kept for the next
        // round.
        pending_.Clear();
        refresh_(now);
    }
    refreshing_ = false;
}

bool TChangeFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_ && event->type() == QEvent::Show) Flush();
    return QObject::eventFilter(watched, event);
}

} // namespace dh::ui
