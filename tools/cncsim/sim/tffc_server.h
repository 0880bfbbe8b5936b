#pragma once

// The CNC side of TFFC: one request payload in, one reply payload out.

#include "faults.h"
#include "file_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cncsim {

struct Identity {
    std::uint32_t systemType = 1001;
    std::string systemName = "CNCSIM";
    std::string version = "cncsim 1.0";
};

class TffcServer {
public:
    TffcServer(FileStore& store, const Identity& id, const Faults& faults)
        : m_store(store), m_id(id), m_faults(faults)
    {
    }

    // The reply to a request payload, or nothing for a payload that is no
    // request (too short, or a reply itself).
    std::optional<std::vector<std::uint8_t>> handle(const std::uint8_t* request, std::size_t len);

private:
    std::vector<std::uint8_t> extended(std::uint16_t sub, const std::uint8_t* data, std::size_t n,
                                       std::uint16_t lengthField, int& code);

    FileStore& m_store;
    Identity m_id;
    const Faults& m_faults;
    std::string m_servoNumbers = "1,2,3";
    std::string m_motorNumbers = "1,2,3";
};

} // namespace cncsim
