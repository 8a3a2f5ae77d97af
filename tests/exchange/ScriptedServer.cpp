#include "tests/exchange/ScriptedServer.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dh::test {

namespace {

std::string FromHex(const std::string &hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

std::string Hex(const std::string &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string Json(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

ScriptedServer::ScriptedServer(const std::string &scriptJson, const std::string &key) {
    WriteFileBytes(dir_ / "script.json", scriptJson);
    std::string script = dir_ / "script.json";
    std::string record = dir_ / "record.txt";
    std::string server = std::string(DH_SOURCE_DIR) + "/tests/servers/exchange_server.py";
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        std::string keyArg = "--key=" + key;
        ::execl("/usr/bin/python3", "python3", server.c_str(), "--script", script.c_str(), "--record",
                record.c_str(), keyArg.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string first;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        first.push_back(c);
    ::close(out[0]);
    if (first.rfind("PORT ", 0) != 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        throw std::runtime_error("exchange server did not start: " + first);
    }
    port_ = std::stoi(first.substr(5));
}

bool ScriptedServer::Finish(int waitMs) {
    if (!finished_ && pid_ > 0) {
        int status = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        finished_ = true;
        std::ifstream in(dir_ / "record.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("LINE ", 0) == 0)
                lines_.push_back(FromHex(line.substr(5)));
            else if (line.rfind("REQUEST ", 0) == 0)
                requests_.push_back(line.substr(8));
            else
                outcome_ = line;
        }
    }
    return outcome_ == "DONE";
}

ScriptedServer::~ScriptedServer() {
    if (!finished_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace dh::test
