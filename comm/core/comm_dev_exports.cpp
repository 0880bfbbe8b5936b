// The CommDev_* exports: argument checks, then the device's own operation.

#include "brevix/comm_sock.h"
#include "comm/core/device.h"
#include "comm/core/export_guard.h"
#include "platform/serial_port.h"

using brevix::guarded;

extern "C" {

CommDev* CommDev_Create(int kind, int id, const void* settings)
{
    return guarded<CommDev*>(nullptr, [&] { return brevix::createDevice(kind, id, settings); });
}

void CommDev_Close(CommDev* dev)
{
    brevix::guardedVoid([&] { CommDev::destroy(dev); });
}

// A null device gives -1 here and in CommDev_GetID, and 0 from CommDev_GetFarIp.
int CommDev_GetType(CommDev* dev)
{
    return dev ? dev->kind() : -1;
}

int CommDev_GetID(CommDev* dev)
{
    return dev ? dev->id() : -1;
}

uint32_t CommDev_GetFarIp(CommDev* dev)
{
    return dev ? dev->farIp() : 0;
}

int CommDev_Setting(CommDev* dev, const void* settings)
{
    // Returns 1 only when the device exists and configure returns 0; anything else is 0.
    return guarded(0, [&] { return dev && dev->configure(settings) == 0 ? 1 : 0; });
}

int CommDev_ReadPack(CommDev* dev, void* buf, int size)
{
    // A null device or buffer, or a size of zero or less, returns 0 without calling the device;
    // the size is positive when cast to size_t.
    if (!dev || !buf || size <= 0)
        return 0;
    return guarded(0, [&] {
        return dev->read(static_cast<std::uint8_t*>(buf), static_cast<std::size_t>(size),
                         nullptr);
    });
}

int CommDev_WritePack(CommDev* dev, const void* frame, int length)
{
    if (!dev || !frame || length <= 0)
        return 0;
    return guarded(0, [&] {
        return dev->write(static_cast<const std::uint8_t*>(frame),
                          static_cast<std::size_t>(length));
    });
}

int CommDev_SetPortPath(int port, const char* path)
{
    // Only ports 1 to 1024 are accepted, and a null path is passed on as an empty string.
    if (port < 1 || port > 1024)
        return 0;
    return guarded(0, [&] {
        platform::setSerialPortPath(port, path ? path : "");
        return 1;
    });
}

} // extern "C"
