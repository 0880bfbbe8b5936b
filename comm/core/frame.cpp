/*
 * Fills and checks the 5-byte frame header, whose check byte is the CRC-8 of bytes 1 to 4.
 */
#include "comm/core/frame.h"

#include "brevix/comm_sock.h"
#include "comm/core/crc.h"

#include <cstring>

namespace brevix {

std::uint8_t headerCheck(const std::uint8_t* header)
{
    return crc8(header + frame::kSrcNode, 4);
}

bool headerCheckHolds(const std::uint8_t* header)
{
    return header[frame::kCheck] == headerCheck(header);
}

std::size_t buildFrame(const CommSockRecord& record, std::uint8_t localNode,
                       const std::uint8_t* payload, std::size_t len, std::uint8_t* out)
{
    out[frame::kSrcNode] = localNode;
    out[frame::kSrcService] = record.srcService;
    out[frame::kDstNode] = record.dstMac;
    out[frame::kDstService] = record.dstService;
    // The check must be computed after bytes 1 to 4 are written, because headerCheck reads them
    // from out.
    out[frame::kCheck] = headerCheck(out);
    // With a length of zero the copy is skipped, so a null payload is never handed to memcpy.
    if (len > 0)
        std::memcpy(out + kHeaderSize, payload, len);
    return len + kHeaderSize;
}

} // namespace brevix
