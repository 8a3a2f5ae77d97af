#pragma once
// Runs tests/servers/exchange_server.py on 127.0.0.1 with a script, for one connection.
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace dh::test {

class ScriptedServer {
public:
    // `scriptJson` is the JSON list of steps; `key` is the payload key the server packs with.
    explicit ScriptedServer(const std::string &scriptJson, const std::string &key = "kopwasilmendrogh");
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    int Port() const { return port_; }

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
    int pid_ = -1;
    int port_ = 0;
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
