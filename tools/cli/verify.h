#pragma once

// --verify: a look at what a transfer left behind, beyond what the
// transfer itself checks. Each answer is nothing when all is well, else
// what differs, in words that name the CNC's file.

#include "brevix/tffc.h"
#include "platform/event.h"

#include <optional>
#include <string>

namespace cli {

// After a send: the CNC's file `cncName` read back block by block (of
// `blockSize` bytes, a failed block asked again up to `retries` times) and
// compared with the local file byte by byte. A CNC that sends more than
// the local file holds is not followed further.
std::optional<std::string> verifySent(CommSockInstance* instance, const std::string& local,
                                      const std::string& cncName, int blockSize, int retries,
                                      const platform::Event& stop);

// After a receive: the size the CNC states for `cncName` now against the
// bytes of the local file that arrived.
std::optional<std::string> verifyReceived(CommSockInstance* instance, const std::string& cncName,
                                          const std::string& local);

// The comparison of two byte counts and the first difference, shared by
// both protocols: `cncBytes` read back from the CNC against the local file.
std::optional<std::string> compareWithLocal(const std::string& cncBytes, const std::string& local,
                                            const std::string& cncName);

} // namespace cli
