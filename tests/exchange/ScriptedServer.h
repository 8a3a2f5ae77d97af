#pragma once
// Runs tests/servers/exchange_server.py on 127.0.0.1 with a script, for one connection.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace dh::test {

// A test server script of tests/servers run under /usr/bin/python3 on 127.0.0.1: started
// with its arguments, it prints "PORT n" first; stopped (and waited for) on destruction.
class PythonServer {
public:
    PythonServer(const std::string &script, const std::vector<std::string> &args, const std::string &what);
    ~PythonServer() { Stop(); }
    PythonServer(const PythonServer &) = delete;
    PythonServer &operator=(const PythonServer &) = delete;

    int Port() const { return port_; }
    int Pid() const { return pid_; }
    // Stops the server with `signal` unless it has ended; idempotent.
    void Stop(int signal = 9);
    // Forgets the process after the caller has waited for it.
    void Release() { pid_ = -1; }

private:
    int pid_ = -1;
    int port_ = 0;
};

class ScriptedServer {
public:
    // `scriptJson` is the JSON list of steps; `key` is the payload key the server packs with.
    explicit ScriptedServer(const std::string &scriptJson, const std::string &key = "kopwasilmendrogh");
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    int Port() const { return server_->Port(); }

    // Waits for the server to end (killing it after `waitMs`) and reads its record.
    // True when the script ran to its end.
    bool Finish(int waitMs = 10000);
    // Lines received, in order (after Finish).
    const std::vector<std::string> &Lines() const { return lines_; }
    // Requests received: "<command> <count> <hex of unpacked payload or ->".
    const std::vector<std::string> &Requests() const { return requests_; }
    // The last record line: "DONE" or "FAIL <reason>".
    const std::string &Outcome() const { return outcome_; }

private:
    TempDir dir_;
    std::unique_ptr<PythonServer> server_;
    bool finished_ = false;
    std::vector<std::string> lines_;
    std::vector<std::string> requests_;
    std::string outcome_;
};

// Hex of bytes, lower case.
std::string Hex(const std::string &bytes);

// A port on 127.0.0.1 that nobody listens on: bound, then released.
int ClosedPort();
// A JSON string literal of a UTF-8 text.
std::string Json(const std::string &text);

} // namespace dh::test
