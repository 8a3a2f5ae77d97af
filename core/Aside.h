#pragma once
// Aside<T>: part of a routine's own work, done on another thread while the routine goes on.
// The thread starts with the object and is joined before the object ends, so the work never
// outlives what it reads; what it gives, or the exception it ended with, is handed to the
// routine's thread by Get. When no thread can be started the work is done at once on the
// caller's thread, and Get hands over its result the same way. The work reads only what
// nobody writes meanwhile, and a connection it opens is its own and closed before it returns.
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>

namespace dh {

namespace aside {
// Called as the work of the Aside named `name` begins, `apart` on a thread of its own:
// names the thread, and throws where a test asked for the work to fail.
void Begin(const char* name, bool apart);
} // namespace aside

// For tests: from now on each work aside whose name `fails` answers true throws
// std::bad_alloc as it begins, as its first allocation would; an empty function ends that.
// Set only while no work aside runs.
void FailWorkAsideForTests(std::function<bool(std::string_view name)> fails);

// What an Aside does when no thread can be started: the work on the caller's thread, or
// nothing, for work that only helps the routine along (which then does without it) or that
// waits for the routine.
enum class NoThread { WorkHere, Skip };

template <class T = void>
class Aside {
public:
    // `name` says what the work is (tests and thread listings); a text that lives on.
    Aside(const char* name, std::function<T()> work, NoThread noThread = NoThread::WorkHere)
        : name_(name), work_(std::move(work)) {
        try {
            thread_ = std::thread([this] { Run(true); });
            apart_ = true;
        } catch (const std::system_error&) {
            if (noThread == NoThread::WorkHere)
                Run(false);
            else
                failed_ = std::current_exception();
        }
    }
    // Waits for the work; an exception nobody asked for is dropped.
    ~Aside() { Wait(); }
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;

    // Waits for the work; gives what it gave, or throws what it threw.
    std::add_lvalue_reference_t<T> Get() {
        Wait();
        if (failed_) std::rethrow_exception(failed_);
        if constexpr (!std::is_void_v<T>) return *value_;
    }
    // Waits for the work; true when it ended without an exception, which is dropped.
    bool Finish() noexcept {
        Wait();
        return !failed_;
    }
    // Whether the work runs (or ran) on a thread of its own.
    bool Apart() const { return apart_; }

private:
    struct None {};
    using Value = std::conditional_t<std::is_void_v<T>, None, T>;

    void Run(bool apart) noexcept {
        try {
            aside::Begin(name_, apart);
            if constexpr (std::is_void_v<T>)
                work_();
            else
                value_.emplace(work_());
        } catch (...) {
            failed_ = std::current_exception();
        }
    }
    void Wait() noexcept {
        if (thread_.joinable()) thread_.join();
    }

    const char* name_;
    std::function<T()> work_;
    std::optional<Value> value_;
    std::exception_ptr failed_;
    bool apart_ = false;
    std::thread thread_;  // last: the others exist before the work starts
};

} // namespace dh
