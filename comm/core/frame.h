#pragma once

#include <cstddef>
#include <cstdint>

struct CommSockRecord;

namespace brevix {

// Frame layout: byte 0 header check, 1 source node, 2 source service,
// 3 destination node, 4 destination service, then the payload.
constexpr std::size_t kHeaderSize = 5;
constexpr std::size_t kMaxFrame = 2072;
constexpr std::size_t kMaxPayload = kMaxFrame - kHeaderSize;

namespace frame {
constexpr std::size_t kCheck = 0;
constexpr std::size_t kSrcNode = 1;
constexpr std::size_t kSrcService = 2;
constexpr std::size_t kDstNode = 3;
constexpr std::size_t kDstService = 4;
} // namespace frame

constexpr std::uint8_t kBroadcastNode = 255;
constexpr std::uint8_t kDefaultLocalNode = 254;

// Header check of a header whose bytes 1 to 4 are filled.
std::uint8_t headerCheck(const std::uint8_t* header);

// True when byte 0 of the (at least 5-byte) header matches its bytes 1 to 4.
bool headerCheckHolds(const std::uint8_t* header);

// Writes header and payload into out (room for len + 5 bytes) and returns
// len + 5. The caller has checked that len fits kMaxPayload.
std::size_t buildFrame(const CommSockRecord& record, std::uint8_t localNode,
                       const std::uint8_t* payload, std::size_t len, std::uint8_t* out);

} // namespace brevix
