#pragma once

#include "options.h"

#include "brevix/tffc.h"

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

} // namespace cli
