/* A program of a shop's own, written in C against the installed Brevix
 * headers and DLL: sends one file to the CNC at ADDRESS:PORT over UDP.
 *   send_file ADDRESS PORT LOCAL-FILE CNC-NAME
 * Exit status 0 when the CNC took the whole file. */

#include <brevix/comm_sock.h>
#include <brevix/tffc.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv)
{
    unsigned char address[4];
    unsigned a, b, c, d;
    if (argc != 5 || sscanf(argv[1], "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        fprintf(stderr, "usage: send_file ADDRESS PORT LOCAL-FILE CNC-NAME\n");
        return 2;
    }
    address[0] = (unsigned char)a;
    address[1] = (unsigned char)b;
    address[2] = (unsigned char)c;
    address[3] = (unsigned char)d;

    CommSockInstance* inst = CommSock_CreateInstance();
    if (!inst || !CommSock_SelectNetEx(inst, address, 0, atoi(argv[2])) ||
        !TFFC_RegisterEx(inst, 100, 12, NULL)) {
        fprintf(stderr, "send_file: cannot reach %s:%s\n", argv[1], argv[2]);
        return 1;
    }
    const int result = TFFC_SendFileEx(inst, argv[3], argv[4]);
    CommSock_CloseEx(inst);
    if (result != 0) {
        fprintf(stderr, "send_file: %s not sent: 0x%04X\n", argv[3], (unsigned)result);
        return 1;
    }
    printf("sent %s as %s\n", argv[3], argv[4]);
    return 0;
}
