#pragma once

// A job as the lanvoy-cli command that does it: the same transfer, journal,
// version store and DNC run records as a run from a shell, in a process of
// its own, so that a CNC that makes one job fail or hang touches nothing else.

#include "store/store.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace service {

// Where the service's runs keep their records.
struct RunPlaces {
    std::string journal;     // the transfer journal (versions and DNC run records beside it)
    std::string definitions; // the CNC definitions ("": lanvoy-cli's own)
};

// lanvoy-cli's arguments for the checked request `request` on `machine`,
// whose model speaks `protocol` (the definitions' Protocol; 0: not known).
std::vector<std::string> cliArguments(const Machine& machine, const nlohmann::json& request,
                                      const RunPlaces& places, int protocol = 0);

// The arguments of a look at the machine's link (its CNC's identity), for
// the link's state; empty when the link's protocol has no such question.
std::vector<std::string> probeArguments(const Machine& machine, int protocol = 0);

// Whether a control of the protocol can be asked for its programs (list,
// delete, verify): a plain-text control only reads and punches.
bool answersQuestions(int protocol);

} // namespace service
