/*
 * Runs a Python test server as a child process and reads back what it saw. The constructor of
 * PythonServer starts the script and blocks until it prints its port; ScriptedServer hands it the
 * conversation in a file and names a second file for the record. Finish waits for the child to
 * exit and then loads that record, so received lines, requests and the outcome are there only
 * after it has been called.
 */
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

// Reads two digits at a time, so "4f4b" gives "OK"; a single digit left at the end is ignored.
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
    // Taken as unsigned, so bytes from 0x80 up give indexes within 0 to 15: 0xE9 becomes "e9".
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

PythonServer::PythonServer(const std::string &script, const std::vector<std::string> &args, const std::string &what) {
    std::vector<std::string> argv{"python3", std::string(DH_SOURCE_DIR) + "/tests/servers/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // The pointers refer into argv, which must stay unchanged until execv; the list has to end
        // with a null pointer.
        std::vector<char *> ptrs;
        for (auto &a : argv)
            ptrs.push_back(a.data());
        ptrs.push_back(nullptr);
        ::execv("/usr/bin/python3", ptrs.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent's write end is closed by now, so a child that dies early ends this loop with end
    // of file instead of blocking it.
    std::string first;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        first.push_back(c);
    ::close(out[0]);
    // A line such as "PORT 40123" is expected. A failed fork or exec leaves the text empty and
    // ends here too.
    if (first.rfind("PORT ", 0) != 0) {
        // The destructor does not run when a constructor throws, so the child has to be ended
        // here.
        Stop();
        throw std::runtime_error(what + " did not start: " + first);
    }
    port_ = std::stoi(first.substr(5));
}

void PythonServer::Stop(int signal) {
    // The guard matters because kill with -1 would signal every process it may reach; resetting
    // pid_ makes a second call harmless.
    if (pid_ > 0) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

ScriptedServer::ScriptedServer(const std::string &scriptJson, const std::string &key) {
    WriteFileBytes(dir_ / "script.json", scriptJson);
    server_ = std::make_unique<PythonServer>(
        "exchange_server.py",
        std::vector<std::string>{"--script", dir_ / "script.json", "--record", dir_ / "record.txt", "--key=" + key},
        "exchange server");
}

// Polls every 10 ms and kills the server once waitMs has passed. The record is read just once,
// after the exit; later calls return the stored result.
bool ScriptedServer::Finish(int waitMs) {
    if (!finished_ && server_->Pid() > 0) {
        int status = 0;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (::waitpid(server_->Pid(), &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                server_->Stop(SIGKILL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child has been waited for, so its number may pass to another process and must not be
        // signalled again.
        server_->Release();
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

ScriptedServer::~ScriptedServer() = default;

int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets the system choose a free one; getsockname then reads it
    // back, and the socket closes without ever listening.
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
