// Arbitrary bytes as an API request's body: as a machine, and as a job of a
// machine. Every fault is a BadRequest with words; nothing may crash, throw
// anything else, or take a name that leaves a folder.

#include "api/request_checks.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    service::Machine machine;
    machine.name = "mill-1";
    machine.folder = "/nonexistent-lanvoyd-folder";
    try {
        const nlohmann::json j = service::parseBody(body);
        try {
            service::machineFromJson(j, {"QT40 Mill (TFFC)"});
        } catch (const service::BadRequest&) {
        }
        const nlohmann::json job = service::checkedJobRequest(j, machine);
        // What is taken names only files of the folder and of the CNC.
        for (const char* key : {"files"})
            if (job.contains(key))
                for (const auto& f : job[key])
                    if (!service::isCncName(f.get<std::string>()))
                        __builtin_trap();
    } catch (const service::BadRequest&) {
    }
    return 0;
}
