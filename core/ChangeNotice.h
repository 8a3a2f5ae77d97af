#pragma once
// One notice of what changed in the program-wide state, sent by the logic that changed it
// after its commit (never before, nothing when the change failed) to every subscriber.
//
// A new screen subscribes once when it is made: keep a TChangeFollower (core/ui/ScreenNotice.h)
// on st.Notice whose refresh re-reads what the screen shows for the changes handed in.
#include <cstdint>
#include <functional>
#include <vector>

namespace dh {

// What changed; a working year change includes its new quarter list and working quarter.
enum class TChange : std::uint8_t {
    WorkingYear,     // after the new year's rows are loaded and its quarter computed
    WorkingQuarter,  // after the new quarter's movements are computed
    Divisions,       // SLKpp and ArrKpp
    References,      // products, producers, suppliers, licences
    RegisterRows,    // saves, imports, balance work, moves
    OrgSettings,     // the organisation's requisites and settings
};

// A set of changes.
class TChanges {
public:
    TChanges() = default;
    TChanges(TChange c) : bits_(Bit(c)) {}  // NOLINT: one change is a set of one
    bool Has(TChange c) const { return (bits_ & Bit(c)) != 0; }
    bool Empty() const { return bits_ == 0; }
    TChanges& Add(TChanges other) {
        bits_ = static_cast<std::uint8_t>(bits_ | other.bits_);
        return *this;
    }
    void Clear() { bits_ = 0; }

private:
    static std::uint8_t Bit(TChange c) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(c)); }
    std::uint8_t bits_ = 0;
};

class TChangeNotice {
public:
    using Handler = std::function<void(TChange)>;

    TChangeNotice() = default;
    TChangeNotice(const TChangeNotice&) = delete;
    TChangeNotice& operator=(const TChangeNotice&) = delete;

    // `owner` names who subscribes, so that a notice it sends itself (Send with the same
    // origin) does not come back to it; null for none. The id is for Unsubscribe.
    int Subscribe(Handler handler, const void* owner = nullptr);
    void Unsubscribe(int id);

    // Tells every subscriber but the origin's, in the order they subscribed. A subscriber
    // may subscribe, unsubscribe or send while it is told.
    void Send(TChange change, const void* origin = nullptr);

    int SubscriberCount() const;
    // How many notices were sent so far: equal counts mean nothing was told in between.
    std::uint64_t SentCount() const { return sent_; }

private:
    struct Entry {
        int Id;
        const void* Owner;
        Handler Call;
    };
    std::vector<Entry> entries_;
    int nextId_ = 1;
    std::uint64_t sent_ = 0;
};

} // namespace dh
