#pragma once

// What a request may hold. Everything from outside is checked here, field by
// field, before any of it reaches the store, a CNC or the file system; a
// fault throws BadRequest with words for the one who sent it.

#include "store/store.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace service {

struct BadRequest : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a request body: one JSON object.
nlohmann::json parseBody(const std::string& body);

// A machine's name: 1 to 64 letters, digits, '-', '_' and '.', not only dots.
bool isMachineName(const std::string& name);
// A file of a machine's folder: one name, no separator, not "." or "..", no
// control character, not starting with '-', at most 255 bytes.
bool isLocalName(const std::string& name);
// A file of a CNC: its name, or a path of names under the CNC's top folder
// ("PRG/O1234"), none of them "." or "..", no control character or '\',
// not starting with '-' (it would read as an option).
bool isCncName(const std::string& name);

// The machine a request describes. `models` is the CNC models the
// definitions name (empty: any model is taken).
Machine machineFromJson(const nlohmann::json& j, const std::vector<std::string>& models);

// A job request, checked against its machine: local names must be files of
// the machine's folder. The request as it is kept (defaults filled in).
nlohmann::json checkedJobRequest(const nlohmann::json& j, const Machine& machine);

} // namespace service
