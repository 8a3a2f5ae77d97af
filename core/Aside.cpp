/*
 * Labels the thread of side work that runs apart, then throws if the installed test predicate
 * picks that work. One mutex guards the predicate while it is replaced and while it runs.
 */
#include "core/Aside.h"

#include <pthread.h>

#include <mutex>
#include <new>

namespace dh {

namespace {
std::mutex& FailMutex() {
    static std::mutex m;
    return m;
}
std::function<bool(std::string_view)>& Fails() {
    static std::function<bool(std::string_view)> fails;
    return fails;
}
} // namespace

void FailWorkAsideForTests(std::function<bool(std::string_view name)> fails) {
    std::lock_guard<std::mutex> lock(FailMutex());
    Fails() = std::move(fails);
}

namespace aside {
void Begin(const char* name, bool apart) {
    if (apart) {
        // Thread listings and sanitizer reports name the work (15 bytes are kept).
        char shortName[16] = {};
        for (std::size_t i = 0; i + 1 < sizeof shortName && name[i]; ++i) shortName[i] = name[i];
        pthread_setname_np(pthread_self(), shortName);
    }
    // The lock stays held during the call, so the predicate must not install another one.
    std::lock_guard<std::mutex> lock(FailMutex());
    if (Fails() && Fails()(name)) throw std::bad_alloc();
}
} // namespace aside

} // namespace dh
