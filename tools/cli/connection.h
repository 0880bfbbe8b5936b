#pragma once

#include "options.h"

#include "brevix/tffc.h"
#include "platform/event.h"

#include <functional>
#include <memory>
#include <string>

namespace cli {

// An instance with TFFC on the link the options name; closed with it.
class Connection {
public:
    // Nothing, and the reason in `error`, when the link cannot be opened.
    static std::unique_ptr<Connection> open(const Options& options, std::string& error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    CommSockInstance* instance() const { return m_instance; }

private:
    explicit Connection(CommSockInstance* inst) : m_instance(inst) {}
    CommSockInstance* m_instance;
};

// Opens the link of the options and runs `work` on it while the stop
// (Ctrl+C) cancels a running transfer. The status `work` returns, the
// cancelled status after a stop, or the failed status when the link does
// not open.
int runConnected(const Options& options, const platform::Event& stop,
                 const std::function<int(Connection&)>& work);

} // namespace cli
