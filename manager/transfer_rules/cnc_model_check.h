#pragma once

// Whether the CNC at the other end of an open TFFC link is the model its
// definition names: by the system type it states, or by one of the names
// ("QT40/QT40M") it gives. A CNC that does not say what it is, is taken as
// it is.

#include "brevix/comm_sock.h"
#include "cnc_sys_config.h"

#include <string>

namespace lanvoy {

enum class CncModelAnswer { Matches, Unstated, Differs };

struct CncModelCheck {
    CncModelAnswer answer = CncModelAnswer::Unstated;
    int code = 0;       // the request's result when the CNC did not say
    std::string stated; // the names the CNC gave
};

CncModelCheck checkCncModel(CommSockInstance* instance, const cncsys::CncSysConfig& definition);

} // namespace lanvoy
