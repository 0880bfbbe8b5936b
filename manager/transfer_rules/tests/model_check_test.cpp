// Asking the CNC at the other end of a link whether it is the model of a
// definition, against a simulated CNC that says it is "QT40/QT40M", type 1.

#include "cnc_model_check.h"

#include "sim_thread.h"

#include "brevix/tffc.h"

#include <gtest/gtest.h>

namespace {

struct ModelCase {
    const char* name;
    int type;
    const char* model;
    lanvoy::CncModelAnswer answer;
};

const ModelCase kCases[] = {
    {"ByTheTypeWhateverTheName", 1, "ANY", lanvoy::CncModelAnswer::Matches},
    {"ByOneOfItsNamesInAnyCase", 9, "qt40m", lanvoy::CncModelAnswer::Matches},
    {"NeitherTypeNorName", 9, "QT40X", lanvoy::CncModelAnswer::Differs},
};

TEST(CncModelCheck, TheCncIsTheModelByTypeOrByName)
{
    cncsim::TempDir store("model-check");
    cncsim::CncConfig config;
    config.root = store.path();
    config.identity.systemType = 1;
    config.identity.systemName = "QT40/QT40M";
    cncsim::SimThread sim(cncsim::Transport::Udp, config);
    CommSockInstance* inst = CommSock_CreateInstance();
    ASSERT_TRUE(sim.connect(inst));
    ASSERT_EQ(TFFC_RegisterEx(inst, 100, 12, nullptr), 1);
    for (const ModelCase& c : kCases) {
        SCOPED_TRACE(c.name);
        cncsys::CncSysConfig definition;
        definition.type = c.type;
        definition.name = c.model;
        const auto check = lanvoy::checkCncModel(inst, definition);
        EXPECT_EQ(check.answer, c.answer);
        EXPECT_EQ(check.stated, "QT40/QT40M");
    }
    CommSock_CloseEx(inst);
}

} // namespace
