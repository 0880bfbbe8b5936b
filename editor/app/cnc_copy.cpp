/*
 * Reads the CNC's copy of a program for comparison. The definition must use TFFC. The program's
 * CNC name is derived from its path, TFFC is registered once, and the default instance opens the
 * link under a busy cursor. A CNC that states another model is refused, and the file is read. The
 * device is closed on every path after the link was tried, and each failure shows one message and
 * returns nothing.
 */
#include "cnc_copy.h"

#include "string_ids.h"

#include "busy_cursor.h"
#include "cnc_file_read.h"
#include "cnc_model_check.h"
#include "message_box.h"
#include "owner_window_adapter.h"
#include "serial_port_map.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_rules.h"

#include "brevix/comm_sock.h"
#include "brevix/tffc.h"

#include <QFile>
#include <QWidget>

#include <cstdint>

namespace sorlet {
namespace {

constexpr unsigned char kCncNode = 100;
constexpr unsigned char kTffcService = 12;

// TFFC is registered once, with an owner that asks nothing: a read raises
// no question, and pumping it keeps the window painted.
void registerTffc()
{
    // Function-local statics run once: the owner lives for the whole program, and the registration
    // happens on the first call only, whatever it returned.
    static auto* owner = new ui::OwnerWindowAdapter(
        [](unsigned, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; });
    static const bool registered = TFFC_Register(kCncNode, kTffcService, owner->target()) != 0;
    (void)registered;
}

// Opens the default instance's device as the settings say; the serial
// device's path in `device` (for a message), empty on the network.
bool openLink(const cncsys::CommSettings& settings, const std::string& iniPath,
              std::string& device)
{
    // Network: the local address comes from the device setting and a free local port from the
    // CNC's address; the CNC's port is cut to its low 16 bits.
    if (settings.commDevice == cncsys::kDeviceNetwork) {
        CommSock_SetLocalMac(cncsys::LocalNodeAddress(settings.commDevice));
        const std::uint32_t localPort = cncsys::FindFreeLocalPort(settings.destIp);
        return CommSock_SelectNet(settings.destIp.data(), static_cast<int>(localPort),
                                  static_cast<int>(settings.destPort & 0xFFFFu)) != 0;
    }
    CommSock_SetLocalMac(254);
    // Only the serial path fills `device`, so the link-failure message adds a serial-port problem
    // only in that case.
    device = ui::mapSerialPort(settings.port, iniPath);
    return CommSock_SelectComPort(settings.port, static_cast<int>(settings.baud)) != 0;
}

} // namespace

std::optional<CncCopy> fetchCncCopy(const cncsys::CncSysConfig& definition,
                                    const cncsys::CommSettings& settings,
                                    const std::string& iniPath, const QString& programPath,
                                    QWidget* parent)
{
    CncCopy copy;
    copy.model = QString::fromStdString(definition.name);
    if (definition.protocol != cncsys::kProtocolTffc) {
        ui::showError(parent, ui::formatText(ui::res(ids::kCncCopyNotTffc), {copy.model}));
        return std::nullopt;
    }
    const std::string cncName =
        lanvoy::CncNameFor(QFile::encodeName(programPath).toStdString(), definition).name;
    copy.cncName = QString::fromStdString(cncName);
    registerTffc();
    std::string bytes;
    bool read = false;
    {
        ui::BusyCursor busy;
        std::string device;
        if (!openLink(settings, iniPath, device)) {
            // Closed even though the open failed, so a half-selected device is not left for the
            // next caller.
            CommSock_CloseDevice();
            QString text = ui::res(ids::kCncLinkFailed);
            if (!device.empty())
                text += u'\n' + ui::serialOpenProblem(device);
            ui::showError(parent, text);
            return std::nullopt;
        }
        // The copy of another machine's program of that name is no copy.
        const auto model = lanvoy::checkCncModel(CommSock_GetDefaultInstance(), definition);
        // Only a stated model that differs is refused; any other answer goes on to the read.
        if (model.answer == lanvoy::CncModelAnswer::Differs) {
            CommSock_CloseDevice();
            ui::showError(parent, ui::formatText(ui::res(ids::kCncCopyWrongModel),
                                                 {QString::fromStdString(model.stated), copy.model}));
            return std::nullopt;
        }
        read = lanvoy::readCncFile(CommSock_GetDefaultInstance(),
                                   lanvoy::TffcReceiveSource(cncName, definition), UINT32_MAX, bytes);
        // The device is closed before the busy cursor ends, so the read-failure message below is
        // shown with the link already released.
        CommSock_CloseDevice();
    }
    if (!read) {
        ui::showError(parent, ui::formatText(ui::res(ids::kCncCopyFailed), {copy.cncName, copy.model}));
        return std::nullopt;
    }
    // The length is passed explicitly, so bytes of value 0 in the file survive the copy.
    copy.bytes = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return copy;
}

} // namespace sorlet
