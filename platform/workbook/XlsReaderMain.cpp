// The helper program "dravenholt-xls": reads one .xls file named on its command line and
// writes the frames of XlsReader.h to its standard output. It caps its own address space,
// so that a file that would make libfreexl take more memory ends here, not in the program.
#include "platform/workbook/XlsReader.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool WriteAll(const char *p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(1, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The head and the payload written apart, so that a large workbook is not copied.
bool Frame(char tag, std::string_view payload) {
    std::string head = dh::wb::detail::XlsFrame(tag, {});
    head.resize(1);
    for (int i = 0; i < 4; ++i)
        head += static_cast<char>(payload.size() >> (8 * i) & 0xFF);
    return WriteAll(head.data(), head.size()) && WriteAll(payload.data(), payload.size());
}

void PutU64(std::string &out, unsigned long long v) {
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// The address space is not capped under the address sanitizer, which reserves terabytes
// of it for its own bookkeeping.
#if defined(__SANITIZE_ADDRESS__)
#define DH_NO_MEMORY_CAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DH_NO_MEMORY_CAP 1
#endif
#endif

void CapMemory() {
#ifndef DH_NO_MEMORY_CAP
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = dh::wb::detail::kXlsReaderMemory;
    ::setrlimit(RLIMIT_AS, &limit);
#endif
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.xls\n", argv[0]);
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    CapMemory();
    const std::string path = argv[1];
    using namespace dh::wb;
    try {
        Workbook wb = detail::ReadXlsDirect(path, [](long long done, long long total) {
            std::string p;
            PutU64(p, static_cast<unsigned long long>(done));
            PutU64(p, static_cast<unsigned long long>(total));
            Frame('P', p);
        });
        std::string reply = detail::EncodeXlsWorkbook(wb);
        if (reply.size() > detail::kMaxXlsReply)
            return Frame('X', "Файл " + path + " повреждён или не является книгой Excel (.xls): слишком много данных")
                       ? 0
                       : 1;
        return Frame('R', reply) ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return Frame('X', "Файл " + path +
                              " повреждён или не является книгой Excel (.xls): для чтения не хватает памяти")
                   ? 0
                   : 1;
    } catch (const std::exception &e) {
        return Frame('X', e.what()) ? 0 : 1;
    }
}
