/*
 * Turns the byte stream of a TCP socket into lines and counted blocks. Connect walks the resolved
 * addresses through ConnectOne until one gives a descriptor. Fill is the one place that takes
 * bytes off the socket: it appends them to buffer_, and ReadLine and ReadExact consume them by
 * moving start_ forward, so what one read leaves over serves the next. WaitMs cuts the waits of
 * Connect and Fill to the deadline, and Fail closes the connection before throwing for everything
 * but a time-out.
 */
#include "platform/net/LineConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dh::net {

namespace {

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// Connects one resolved address, waiting at most timeoutMs (0: the system's own time-out)
// and calling `hook` every `tickMs` meanwhile; the socket, or -1 with `err` (ECANCELED when
// the hook said stop).
int ConnectOne(const addrinfo *ai, int timeoutMs, const std::function<bool()> &hook, int tickMs, int &err) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // Non-blocking just for the connect, so that poll can bound it. The flag is cleared before
    // returning because Write and Fill rely on blocking calls.
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc < 0 && errno != EINPROGRESS) {
        err = errno;
        ::close(fd);
        return -1;
    }
    if (rc < 0) {
        pollfd p{fd, POLLOUT, 0};
        const auto end = LineConnection::Clock::now() + std::chrono::milliseconds(timeoutMs);
        int n;
        for (;;) {
            int wait = -1;
            if (timeoutMs > 0) {
                // Rounded up, so a remaining 0.4 ms waits 1 ms instead of being taken for expired.
                wait = static_cast<int>(std::max<long long>(
                    0, std::chrono::ceil<std::chrono::milliseconds>(end - LineConnection::Clock::now()).count()));
                if (wait == 0) {
                    n = 0;
                    break;
                }
            }
            // Cuts the wait into ticks: 250 ms with a 100 ms tick polls about 100, 100 and 50, and
            // the hook runs after each quiet one.
            if (hook)
                wait = wait < 0 ? tickMs : std::min(wait, tickMs);
            n = ::poll(&p, 1, wait);
            if (n > 0 || (n < 0 && errno != EINTR))
                break;
            if (n == 0 && hook && !hook()) {
                err = ECANCELED;
                ::close(fd);
                return -1;
            }
        }
        if (n == 0) {
            err = ETIMEDOUT;
            ::close(fd);
            return -1;
        }
        // poll wakes for a refused connect too; SO_ERROR tells it from a successful one.
        int soErr = 0;
        socklen_t len = sizeof soErr;
        if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) < 0 || soErr != 0) {
            err = n < 0 ? errno : (soErr != 0 ? soErr : errno);
            ::close(fd);
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

LineConnection::~LineConnection() {
    Close();
}

void LineConnection::Connect(const std::string &host, int port, int timeoutMs) {
    Close();
    peer_ = host + ":" + std::to_string(port);
    if (host.empty() || port < 1 || port > 65535)
        throw NetError(NetError::Connect, "Неверный адрес сервера: " + peer_);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0)
        throw NetError(NetError::Connect, "Не удалось найти сервер " + peer_ + ": " + ::gai_strerror(rc));
    int err = 0;
    for (addrinfo *ai = list; ai != nullptr && fd_ < 0; ai = ai->ai_next) {
        // The time-out starts anew for each address, cut to what the deadline leaves: with 15000
        // asked and 4000 left, 4000. err keeps the last failure for the message.
        const int wait = WaitMs(timeoutMs);
        if (wait < 0) {
            err = ETIMEDOUT;
            break;
        }
        fd_ = ConnectOne(ai, wait, waitHook_, waitTickMs_, err);
        if (err == ECANCELED)
            break;
    }
    ::freeaddrinfo(list);
    if (fd_ < 0 && err == ECANCELED)
        throw NetError(NetError::Cancelled, "Подключение к серверу " + peer_ + " прервано");
    if (fd_ < 0)
        throw NetError(NetError::Connect,
                       "Не удалось подключиться к серверу " + peer_ + ": " + ErrnoText(err));
    // Close leaves this flag alone, so a new connection has to reset it.
    peerClosed_ = false;
    buffer_.clear();
    start_ = 0;
}

// Gives ms unchanged without a deadline, -1 once it has passed, otherwise the shorter of the two,
// with ms 0 counting as endless: ms 0 and 4000 left gives 4000. The cap of 1 << 30 ms, about 12
// days, keeps a far deadline within int.
int LineConnection::WaitMs(int ms) const {
    if (!deadline_)
        return ms;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
    if (left <= 0)
        return -1;
    return ms > 0 && ms < left ? ms : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Does not return. Callers build the text before the call, so Close cannot overwrite the errno it
// quotes.
void LineConnection::Fail(NetError::Kind kind, const std::string &text) {
    // A timed-out wait leaves the connection usable; anything else ends it.
    if (kind != NetError::Timeout)
        Close();
    throw NetError(kind, text);
}

void LineConnection::Write(std::string_view bytes) {
    if (fd_ < 0)
        throw NetError(NetError::Closed, "Нет соединения с сервером");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a broken connection into an error here instead of a SIGPIPE that
        // could end the process. send may take just a part, so done marks where the next call goes
        // on.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(NetError::Io, "Ошибка передачи данных серверу " + peer_ + ": " + ErrnoText(errno));
        done += static_cast<std::size_t>(n);
    }
}

void LineConnection::WriteLine(std::string_view line) {
    // A line break inside would let the text pass for more than one line at the peer.
    if (line.find_first_of("\r\n") != std::string_view::npos)
        throw NetError(NetError::BadLine, "Строка для сервера содержит перевод строки");
    std::string out;
    out.reserve(line.size() + 2);
    out.append(line);
    out.append("\r\n");
    Write(out);
}

bool LineConnection::Fill() {
    if (fd_ < 0)
        throw NetError(NetError::Closed, "Нет соединения с сервером");
    if (peerClosed_)
        return false;
    if (readTimeoutMs_ > 0 || deadline_ || waitHook_) {
        // The wait is cut into ticks for the hook; the read time-out counts from its start.
        const auto readEnd = Clock::now() + std::chrono::milliseconds(readTimeoutMs_);
        pollfd p{fd_, POLLIN, 0};
        for (;;) {
            // WaitMs reads 0 as no time-out, so an expired one is caught on the next line before
            // the two can be confused. A 30000 ms time-out with 12000 ms to the deadline and a 100
            // ms tick ends in a poll of 100.
            int wait = readTimeoutMs_ > 0 ? static_cast<int>(std::max<long long>(
                                                0, std::chrono::ceil<std::chrono::milliseconds>(readEnd - Clock::now())
                                                       .count()))
                                          : 0;
            if (readTimeoutMs_ > 0 && wait == 0)
                Fail(NetError::Timeout, "Сервер " + peer_ + " не ответил вовремя");
            wait = WaitMs(wait);
            if (wait < 0)
                Fail(NetError::Timeout, "Сервер " + peer_ + " не ответил вовремя");
            if (waitHook_)
                wait = wait == 0 ? waitTickMs_ : std::min(wait, waitTickMs_);
            const int n = ::poll(&p, 1, wait == 0 ? -1 : wait);
            if (n > 0)
                break;
            if (n < 0 && errno != EINTR)
                Fail(NetError::Io, "Ошибка приема данных от сервера " + peer_ + ": " + ErrnoText(errno));
            if (n == 0 && waitHook_ && !waitHook_())
                Fail(NetError::Cancelled, "Обмен с сервером " + peer_ + " прерван");
        }
    }
    // Taken bytes are dropped before the buffer grows, so it holds at most one read's
    // worth beyond what the caller still needs.
    if (start_ > 0) {
        // Offsets into buffer_ kept across a Fill become wrong here, so ReadLine measures from
        // start_. A time-out throws before this point, so a half-received line stays for the next
        // ReadLine.
        buffer_.erase(0, start_);
        start_ = 0;
    }
    char chunk[16384];
    ssize_t n;
    do {
        n = ::recv(fd_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        Fail(NetError::Io, "Ошибка приема данных от сервера " + peer_ + ": " + ErrnoText(errno));
    if (n == 0) {
        // Remembered so that later calls report the end without another recv.
        peerClosed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::string LineConnection::ReadLine(std::size_t maxLength) {
    std::size_t scanned = start_;
    for (;;) {
        // With "abc\r\ndef" buffered, lf is 4 and end 3, so "abc" is returned and start_ becomes
        // 5; "def" waits for its line end.
        std::size_t lf = buffer_.find('\n', scanned);
        if (lf != std::string::npos) {
            std::size_t end = lf;
            if (end > start_ && buffer_[end - 1] == '\r')
                --end;
            if (end - start_ > maxLength)
                Fail(NetError::TooLong, "Сервер " + peer_ + " прислал слишком длинную строку");
            std::string line = buffer_.substr(start_, end - start_);
            start_ = lf + 1;
            return line;
        }
        // One extra byte is allowed because it may be the CR of a line of exactly maxLength whose
        // LF has not come yet.
        if (buffer_.size() - start_ > maxLength + 1)
            Fail(NetError::TooLong, "Сервер " + peer_ + " прислал слишком длинную строку");
        // Counts the bytes already searched, so a long line arriving in pieces is not searched
        // from its start each time.
        std::size_t offset = buffer_.size() - start_;
        if (!Fill()) {
            if (buffer_.size() > start_) {
                std::string line = buffer_.substr(start_);
                start_ = buffer_.size();
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            Fail(NetError::Closed, "Соединение закрыто сервером " + peer_);
        }
        scanned = start_ + offset; // Fill may have moved the untaken bytes to the front
    }
}

std::string LineConnection::ReadExact(std::size_t count, const std::function<void(std::size_t)> &received) {
    std::string out;
    // Reserve only what a modest block needs; a large announced count is met as bytes come.
    out.reserve(count < (std::size_t{1} << 20) ? count : (std::size_t{1} << 20));
    // Buffered bytes go first, and surplus ones stay in buffer_. received runs before each return
    // to the socket and once after the loop, so the final count is reported once. A count of 0
    // returns without touching the socket.
    while (out.size() < count) {
        if (buffer_.size() > start_) {
            std::size_t take = std::min(count - out.size(), buffer_.size() - start_);
            out.append(buffer_, start_, take);
            start_ += take;
            continue;
        }
        if (received && !out.empty())
            received(out.size());
        if (!Fill())
            Fail(NetError::Closed, "Соединение закрыто сервером " + peer_ + ": получено " +
                                       std::to_string(out.size()) + " байт из " + std::to_string(count));
    }
    if (received && count > 0)
        received(out.size());
    return out;
}

bool LineConnection::PeerGone() {
    if (fd_ < 0 || peerClosed_)
        return true;
    char c;
    ssize_t n;
    do {
        // Peeking leaves the byte for Fill. EAGAIN means quiet but open; 0, a peer that closed,
        // and other errors count as gone.
        n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        return false;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return false;
    return true;
}

// Harmless to repeat. The time-out, hook, deadline and peer_ survive for the next Connect.
void LineConnection::Close() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
    buffer_.clear();
    start_ = 0;
}

} // namespace dh::net
