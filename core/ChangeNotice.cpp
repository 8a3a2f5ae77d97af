#include "core/ChangeNotice.h"

#include <algorithm>

namespace dh {

int TChangeNotice::Subscribe(Handler handler, const void* owner) {
    const int id = nextId_++;
    entries_.push_back({id, owner, std::move(handler)});
    return id;
}

void TChangeNotice::Unsubscribe(int id) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.Id == id; }),
                   entries_.end());
}

void TChangeNotice::Send(TChange change, const void* origin) {
    ++sent_;
    // The ids of this moment: a handler may change the list, and one that left before its
    // turn is not told.
    std::vector<int> ids;
    ids.reserve(entries_.size());
    for (const Entry& e : entries_)
        if (!origin || e.Owner != origin) ids.push_back(e.Id);
    for (int id : ids) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.Id == id; });
        if (it == entries_.end()) continue;
        Handler call = it->Call;  // the entry may go while it runs
        if (call) call(change);
    }
}

int TChangeNotice::SubscriberCount() const { return static_cast<int>(entries_.size()); }

} // namespace dh
