#pragma once

/* Brevix communication core: devices (CommDev_*), instances and services
 * (CommSock_*), and the owner window through which the protocol services
 * notify a program.
 *
 * A frame is a 5-byte header (header check, source node, source service,
 * destination node, destination service) and at most 2067 bytes of payload.
 * No function throws; failures are return values. */

#include "brevix/brevix_export.h"

#include <stddef.h>
#include <stdint.h>

BREVIX_EXTERN_C_BEGIN

/* ---- Owner window --------------------------------------------------------
 * The program's notification target. post() is asynchronous and must deliver
 * in order on the owner's thread; send() is synchronous and answers questions
 * on the calling thread; pump() handles the owner's pending events once, so
 * that a long request on the owner's thread keeps it alive. Any member may be
 * null. A null target means "no window": posts are dropped, sends answer 0. */
typedef struct CommOwnerWindow {
    void* context;
    void (*post)(void* context, unsigned message, uintptr_t wParam, intptr_t lParam);
    intptr_t (*send)(void* context, unsigned message, uintptr_t wParam, intptr_t lParam);
    void (*pump)(void* context);
} CommOwnerWindow;

static inline void CommOwner_Post(const CommOwnerWindow* w, unsigned message,
                                  uintptr_t wParam, intptr_t lParam)
{
    if (w && w->post)
        w->post(w->context, message, wParam, lParam);
}

static inline intptr_t CommOwner_Send(const CommOwnerWindow* w, unsigned message,
                                      uintptr_t wParam, intptr_t lParam)
{
    return (w && w->send) ? w->send(w->context, message, wParam, lParam) : 0;
}

static inline void CommOwner_Pump(const CommOwnerWindow* w)
{
    if (w && w->pump)
        w->pump(w->context);
}

/* ---- Devices -------------------------------------------------------------
 * Kinds: 0 serial port (id: port number 1..1024, settings: mode text such as
 * "115200,n,8,1"), 2 UDP (id: local port to bind), 3 TCP (id: local port,
 * recorded only). For kinds 2 and 3 the settings are the CNC's 16-byte IPv4
 * socket address: bytes 0-1 family 2 (little-endian), 2-3 port in network
 * byte order, 4-7 the address bytes most significant first, 8-15 zero.
 * Kind 1 exists and opens nothing. */
typedef struct CommDev CommDev;

enum {
    COMMDEV_SERIAL = 0,
    COMMDEV_NONE = 1,
    COMMDEV_UDP = 2,
    COMMDEV_TCP = 3
};

/* Opens a device; null when the kind is not 0, 2 or 3, or opening fails. */
BREVIX_API CommDev* CommDev_Create(int kind, int id, const void* settings);
/* Closes and releases the device; a read or write waiting in another thread
 * returns first. Null is ignored. */
BREVIX_API void CommDev_Close(CommDev* dev);
/* The kind, or -1 for null. */
BREVIX_API int CommDev_GetType(CommDev* dev);
/* The id, or -1 for null. */
BREVIX_API int CommDev_GetID(CommDev* dev);
/* UDP: the IPv4 address (network byte order) of the sender of the last
 * accepted datagram; 0 before any, for null, and for other kinds. */
BREVIX_API uint32_t CommDev_GetFarIp(CommDev* dev);
/* Serial: applies a new mode text. UDP, TCP: replaces the CNC's socket
 * address (a TCP connection is not made again). 1 on success, else 0. */
BREVIX_API int CommDev_Setting(CommDev* dev, const void* settings);
/* Reads one frame into buf (at most size bytes), waiting until one arrives.
 * Returns its length; 0 when none was read; -1 (serial only) when a damaged
 * envelope of 5 or more bytes arrived: its first bytes are in buf then. */
BREVIX_API int CommDev_ReadPack(CommDev* dev, void* buf, int size);
/* Writes one frame. Returns the count written (for a serial port, of the
 * envelope); 0 when nothing was written; -1 (serial only) when the write
 * could not start. */
BREVIX_API int CommDev_WritePack(CommDev* dev, const void* frame, int length);
/* Maps serial port number `port` to a device path (a pty, /dev/ttyUSB0, ...).
 * A null or empty path removes the mapping; without one, port n opens
 * /dev/ttyS<n-1>. Returns 1, or 0 when the port number is outside 1..1024. */
BREVIX_API int CommDev_SetPortPath(int port, const char* path);

/* ---- Instances and services ----------------------------------------------
 * An instance is one endpoint: a local node address (254 at first), at most
 * one device, a receive thread and a send thread, and up to 10 services.
 * Service callbacks run on the instance's receive thread; while one runs no
 * further frame is read, so a callback copies what it needs and returns. */
typedef struct CommSockInstance CommSockInstance;

/* header: a copy of the 5 header bytes; payload: the bytes behind the header,
 * valid during the call only; length: the payload length, or -1 for the error
 * callback of a damaged serial frame. The result is ignored. */
typedef int (*CommSockCallback)(CommSockInstance* instance, const unsigned char* header,
                                const unsigned char* payload, int length);

/* The addressing record a service fills once and passes with every packet. */
typedef struct CommSockRecord {
    unsigned char reserved0;
    unsigned char localMac;   /* local node address when the record was made */
    unsigned char srcService;
    unsigned char dstMac;
    unsigned char dstService;
    unsigned char reserved5[3];
    int32_t tag;              /* given by the creator, read by no one */
} CommSockRecord;

/* Makes the default instance (forgetting, not closing, an earlier one).
 * 1 on success, 0 on failure. */
BREVIX_API int CommSock_Init(void);
/* A new instance with its threads running, or null. */
BREVIX_API CommSockInstance* CommSock_CreateInstance(void);
BREVIX_API CommSockInstance* CommSock_GetDefaultInstance(void);

/* Registers a service. The instance owns `serviceData` from then on and
 * releases it with free() when it closes, so allocate it with malloc/calloc.
 * 1 registered; 0 when the number is 0, taken, or 10 services exist. */
BREVIX_API int CommSock_RegisterServiceEx(CommSockInstance* instance, unsigned char service,
                                          CommSockCallback onError, CommSockCallback onPacket,
                                          void* serviceData);
/* The data block of a registered service, or null. */
BREVIX_API void* CommSock_GetServiceDataEx(CommSockInstance* instance, unsigned char service);
/* Sets the source node of every frame sent and the only destination node
 * accepted. Returns the address set. */
BREVIX_API unsigned char CommSock_SetLocalMacEx(CommSockInstance* instance, unsigned char mac);
/* Fills a socket record. 0, or -1 when the source service is 0. */
BREVIX_API int CommSock_SockCreateEx(CommSockInstance* instance, CommSockRecord* record,
                                     unsigned char srcService, unsigned char dstMac,
                                     unsigned char dstService, int tag);
/* Queues one frame for sending; a frame to the instance's own node address is
 * delivered to its own service (once a device is selected). 0 queued (not yet
 * written); -1 when length + 5 exceeds 2072 or the slot stayed busy 1500 ms. */
BREVIX_API int CommSock_SendPackEx(CommSockInstance* instance, const CommSockRecord* record,
                                   const void* payload, int length, int reserved);
/* Sends to node 255 from and to `service`. As CommSock_SendPackEx. */
BREVIX_API int CommSock_SendBroadcastPackEx(CommSockInstance* instance, unsigned char service,
                                            const void* payload, int length, int reserved);
/* Opens a device for the instance, closing the one it had; the same kind and
 * id reconfigure the open device instead. 1 when a device is open (or was
 * reconfigured), 0 otherwise. */
BREVIX_API int CommSock_SelectDeviceEx(CommSockInstance* instance, int kind, int id,
                                       const void* settings);
/* Serial port `port` with the mode "<baud>,n,8,1". */
BREVIX_API int CommSock_SelectComPortEx(CommSockInstance* instance, int port, int baud);
/* UDP bound to localPort, sending to address[0].address[1].address[2].address[3]
 * port remotePort. */
BREVIX_API int CommSock_SelectNetEx(CommSockInstance* instance, const unsigned char* address,
                                    int localPort, int remotePort);
/* As CommSock_SelectNetEx over a TCP connection. */
BREVIX_API int CommSock_SelectTcpNetEx(CommSockInstance* instance, const unsigned char* address,
                                       int localPort, int remotePort);
/* CommDev_Setting of the current device; 0 when there is none. */
BREVIX_API int CommSock_DeviceSettingEx(CommSockInstance* instance, const void* settings);
BREVIX_API CommDev* CommSock_GetDeviceEx(CommSockInstance* instance);
/* Closes the device (waiting up to 500 ms for a queued frame to go out) and
 * drops a frame delivered locally and not yet dispatched. */
BREVIX_API void CommSock_CloseDeviceEx(CommSockInstance* instance);
/* Ends both threads, closes the device, releases every service's data block
 * and the instance. Must not be called from one of its callbacks. */
BREVIX_API void CommSock_CloseEx(CommSockInstance* instance);

/* Default-instance forms; they need CommSock_Init and fail (0, -1 or null)
 * without it. CommSock_SelectTcpNet opens a UDP device, like
 * CommSock_SelectNet: TCP is reached through the Ex form or kind 3. */
BREVIX_API int CommSock_RegisterService(unsigned char service, CommSockCallback onError,
                                        CommSockCallback onPacket, void* serviceData);
BREVIX_API unsigned char CommSock_SetLocalMac(unsigned char mac);
BREVIX_API int CommSock_SockCreate(CommSockRecord* record, unsigned char srcService,
                                   unsigned char dstMac, unsigned char dstService, int tag);
BREVIX_API int CommSock_SendPack(const CommSockRecord* record, const void* payload, int length,
                                 int reserved);
BREVIX_API int CommSock_SendBroadcastPack(unsigned char service, const void* payload, int length,
                                          int reserved);
BREVIX_API int CommSock_SelectDevice(int kind, int id, const void* settings);
BREVIX_API int CommSock_SelectComPort(int port, int baud);
BREVIX_API int CommSock_SelectNet(const unsigned char* address, int localPort, int remotePort);
BREVIX_API int CommSock_SelectTcpNet(const unsigned char* address, int localPort,
                                     int remotePort);
BREVIX_API int CommSock_DeviceSetting(const void* settings);
BREVIX_API CommDev* CommSock_GetDevice(void);
BREVIX_API void CommSock_CloseDevice(void);
BREVIX_API void CommSock_Close(void);

/* The directory where damaged frames are logged ("COMM_TEST.txt"); null or
 * empty: the current directory, as before any call. Copied. */
BREVIX_API void CommSock_SetLogDirectory(const char* dir);

BREVIX_EXTERN_C_END
