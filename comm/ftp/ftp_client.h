#pragma once

// An FTP control's file store, through libcurl: list, send, receive and
// delete files in one folder of the control. Each call is one session
// (login, the command, logout), as the controls' small servers expect. The
// password goes to libcurl alone: it is in no URL and in no text this
// client gives back.

#include "platform/event.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ftp {

struct Account {
    std::string host; // an address or a name
    std::uint16_t port = 21;
    std::string user;
    std::string password;
    std::string directory; // the control's folder; empty: the login folder
};

struct Outcome {
    bool ok = false;
    bool cancelled = false;
    std::string why; // a failure in words, the server's reply code among them
};

// Bytes moved so far, and the whole when known (0: not known).
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class Client {
public:
    // `stop` (may be null) cancels a call in progress.
    Client(Account account, const platform::Event* stop = nullptr);

    // The longest a connection or a stalled transfer is waited for.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // The names of the files in the folder.
    Outcome list(std::vector<std::string>& names);
    // The whole file, or a failure: a transfer that ended early (the
    // server's announced size not reached) fails.
    Outcome receive(const std::string& name, std::vector<std::uint8_t>& bytes,
                    const Progress& progress = {});
    Outcome send(const std::string& name, std::span<const std::uint8_t> bytes,
                 const Progress& progress = {});
    Outcome remove(const std::string& name);

    // "ftp://host:port/folder/" with the folder's parts escaped.
    std::string folderUrl() const;

private:
    Account m_account;
    const platform::Event* m_stop;
    int m_timeoutMs = 10000;
};

// A name the control can take: not empty, no folder separators, no control
// characters.
bool isPlainName(const std::string& name);

} // namespace ftp
