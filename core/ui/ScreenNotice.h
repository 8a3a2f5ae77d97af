#pragma once
// How a screen follows the change notice: it refreshes at once while it is shown, and a
// hidden screen collects what changed and refreshes when it is next shown.
//
//     new TChangeFollower(st.Notice, this, [this](TChanges c) { ... re-read what c touched ... });
//
// The follower is a child of the screen and unsubscribes when the screen goes.
#include <QObject>
#include <QPointer>
#include <functional>

#include "core/ChangeNotice.h"

class QWidget;

namespace dh::ui {

class TChangeFollower : public QObject {
public:
    using Refresh = std::function<void(TChanges)>;

    // `owner` is who sends on the screen's behalf (see TChangeNotice::Subscribe): a notice
    // from it does not come back; null for the screen itself. Changes in `deferred` wait
    // for the next showing even while the screen is shown (a report the user forms anew).
    TChangeFollower(TChangeNotice& notice, QWidget* screen, Refresh refresh, const void* owner = nullptr,
                    TChanges deferred = {});
    ~TChangeFollower() override;

    // What changed while the screen was hidden and is not refreshed yet.
    TChanges Pending() const { return pending_; }
    // Refreshes now with what is pending, if anything.
    void Flush();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Changed(TChange change);

    TChangeNotice& notice_;
    QPointer<QWidget> screen_;
    Refresh refresh_;
    TChanges pending_;
    TChanges deferred_;
    int id_ = 0;
    bool refreshing_ = false;
};

} // namespace dh::ui
