#pragma once

/* Brevix DNC: streaming a part program to a running CNC in blocks, on
 * channel 1 (service 21) or channel 2 (service 22) of an instance. Both
 * channels share the instance's device.
 *
 * The owner window receives DNC_MSG_STATUS and DNC_MSG_ERROR posts (wParam:
 * the code, lParam: 0) from the instance's receive thread and from the
 * acknowledgement watcher. Send the next block only after a status 1.
 *
 * Acknowledgements. The CNC's "send the next block" (the reply 0x10 0x00,
 * the requests 0x60 0x00 and 0x60 0x01, and a resend request 0x10 0x02 while
 * nothing is pending) is taken once for each sequenced block sent: it
 * acknowledges that block and posts one status 1. After the start only a
 * request (0x60 0x00 or 0x60 0x01) asks for the first block: a reply then
 * acknowledges nothing sent in this run. Any further one before the next block is sent is
 * ignored and dumped to the damage log ("COMM_TEST.txt"; after 16 in a run
 * only their total is written when the channel closes), so a CNC that
 * answers twice, late or out of turn never moves the run on by more than
 * one block. An acknowledgement carries no block number, so a repeated one
 * is told from the answer to the next block by time:
 *  - over a serial line that carries bytes at its rate, the status 1 is
 *    posted at once (until a repeat is seen), and an acknowledgement that
 *    comes before the next block can have reached the CNC and its answer
 *    come back (the block's bytes and a 14-byte answer, 10 bits a byte at
 *    the line rate, less 1/32 and 1 ms for clocks) is a repeat. The first
 *    block's answer tells whether the line keeps its rate; one that carries
 *    bytes faster (a pseudo-terminal, a USB modem device) is treated as
 *    below. Such a repeat that stands alone until the time-out shows the
 *    line faster than its rate (or a CNC holding its answer that long): the
 *    block is resent and the run goes on as below;
 *  - over UDP and TCP, and a serial line faster than its rate, the status 1
 *    is posted only after the taken answer stood alone for a settling time:
 *    5 ms over a network, 2 ms and one answer frame's time at the line rate
 *    over a serial line.
 * Once the CNC was seen to repeat an answer in a run, status 6 is posted
 * (once) and the rest of the run settles at least 40 ms, and longer than
 * the delay of a repeat seen since (from the answer taken before it), up to
 * DNC_REPEAT_HORIZON_MS. A repeat that comes later still, after the next
 * block left, is taken as that block's: the protocol cannot tell, and the
 * delay then measured is that of the answer behind it. A caller that keeps
 * a resume point should then trust only the blocks acknowledged at least
 * DNC_REPEAT_HORIZON_MS before the last acknowledgement of the run: the
 * best estimate of what the CNC took while its repeats come within that
 * time. A resend request with nothing pending is no repeat. A
 * notice or an unknown reply that comes during the settling time is posted
 * before the status 1. A notice, an unknown reply and the start
 * acknowledgement acknowledge nothing.
 *
 * Calling order. A sequenced block handed over while the previous one
 * waits for its status 1 is refused (0, nothing sent): it would have no
 * resend of its own.
 *
 * Giving up. A sequenced block is resent when no acknowledgement came within
 * the time-out (DNC_SetOverTimeEx; over a serial line not known to be
 * faster than its rate counted from when the answer could first come), at
 * once after a damaged frame,
 * and when the CNC asks for it again; each resend counts, whatever its
 * cause or whatever comes between (a notice, a start acknowledgement). A
 * block that would need a 21st resend is given up with error 10: it was
 * sent 21 times in all. When a time-out finds the CNC's end of the link
 * gone (a TCP connection it closed or reset, a UDP datagram its host
 * refused with nothing heard from it since), the block is given up at
 * once with error 11 instead. Either error comes once per block; the
 * channel stays started and the caller closes it, sending the cancel
 * packet first where the link still stands. An acknowledgement that comes
 * after the error still posts its status 1. */

#include "brevix/comm_sock.h"

BREVIX_EXTERN_C_BEGIN

enum {
    DNC_MSG_STATUS = 3034,
    DNC_MSG_ERROR = 3035,

    DNC_STATUS_NEXT = 1,      /* send the next block */
    DNC_STATUS_CANCELLED = 2, /* the CNC cancelled; the channel is closed */
    DNC_STATUS_NOTICE = 3,
    DNC_STATUS_ANNOUNCE = 4,  /* comes right before a status 1 */
    DNC_STATUS_STOPPED = 5,   /* the CNC stopped for too many errors; closed */
    DNC_STATUS_REPEATS = 6,   /* the CNC repeats its answers (once a run) */
    DNC_REPEAT_HORIZON_MS = 500, /* the longest repeat delay the settling follows */

    DNC_ERROR_NO_ACK = 10,    /* 20 resends without an acknowledgement */
    DNC_ERROR_LINK_LOST = 11, /* the CNC closed its port or connection */
    DNC_ERROR_UNKNOWN = 19,   /* a reply the library does not know */

    DNC_MAX_DATA = 2046,      /* data bytes in one block */
    DNC_CMD_FIRST = 0,
    DNC_CMD_LAST = 1,
    DNC_CMD_MIDDLE = 2,
    DNC_CMD_UNSEQUENCED = 0x55
};

/* Registers the channel; the owner window is copied (null: none).
 * 1 registered, 0 failed (also when the channel is registered already). */
BREVIX_API int DNC_RegisterEx(CommSockInstance* instance, const CommOwnerWindow* owner,
                              int channel);
/* Records the device DNC_StartEx opens: kind 0 with a mode text, kinds 2 and 3
 * with a 16-byte IPv4 socket address (see comm_sock.h). */
BREVIX_API void DNC_CommSettingEx(CommSockInstance* instance, int channel, int kind, int id,
                                  const void* settings);
BREVIX_API void DNC_SelectComPortEx(CommSockInstance* instance, int channel, int port, int baud);
BREVIX_API void DNC_SelectNetEx(CommSockInstance* instance, int channel,
                                const unsigned char* address, int localPort, int remotePort);
BREVIX_API void DNC_SelectTcpNetEx(CommSockInstance* instance, int channel,
                                   const unsigned char* address, int localPort, int remotePort);
/* Opens the device and sends the start packet; waits up to 500 ms (longer
 * on a slow serial line) for the CNC's first answer, which is not required.
 * The start packet goes again after each such wait with nothing heard, up
 * to 4 times in all (a CNC not listening yet); the requests that answer a
 * copy heard late are passed over until a block's acknowledgement comes.
 * 1 started, 0 failed. */
BREVIX_API int DNC_StartEx(CommSockInstance* instance, int channel);
/* Sends one block (at most 2046 bytes are taken) with a block command. A
 * sequenced block (any command but 0x55) is resent until acknowledged, 20
 * times at most, and only after the previous one's status 1 (see above).
 * 1 handed over, 0 failed or refused. */
BREVIX_API int DNC_SendDataEx(CommSockInstance* instance, int channel, const void* data,
                              unsigned length, unsigned char command);
/* Sends the cancel packet once. 0 sent, -1 no such channel or refused. */
BREVIX_API int DNC_SendCancelCmdEx(CommSockInstance* instance, int channel);
/* Stops the channel and closes the instance's device (for every channel). */
BREVIX_API void DNC_CloseEx(CommSockInstance* instance, int channel);
/* How long to wait for an acknowledgement before resending (default 1500 ms). */
BREVIX_API void DNC_SetOverTimeEx(CommSockInstance* instance, int channel, int ms);
/* Appends `text` as a section (u16 length, bytes) behind the sections in a
 * zero-filled buffer of `size` bytes. 1 appended (an empty text appends
 * nothing) and *used set to the bytes in use; 0 when it does not fit, with
 * the buffer unchanged. */
BREVIX_API int DNC_SerialSection(void* buffer, int size, const char* text, int* used);

/* Default instance, channel 1. DNC_SelectTcpNet records UDP, like
 * DNC_SelectNet; TCP is chosen through DNC_SelectTcpNetEx. */
BREVIX_API int DNC_Register(const CommOwnerWindow* owner);
BREVIX_API void DNC_CommSetting(int kind, int id, const void* settings);
BREVIX_API void DNC_SelectComPort(int port, int baud);
BREVIX_API void DNC_SelectNet(const unsigned char* address, int localPort, int remotePort);
BREVIX_API void DNC_SelectTcpNet(const unsigned char* address, int localPort, int remotePort);
BREVIX_API int DNC_Start(void);
BREVIX_API int DNC_SendData(const void* data, unsigned length, unsigned char command);
BREVIX_API int DNC_SendCancelCmd(void);
BREVIX_API void DNC_Close(void);
BREVIX_API void DNC_SetOverTime(int ms);

BREVIX_EXTERN_C_END
