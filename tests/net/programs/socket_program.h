/* The runtime's socket commands, and the stream commands used on sockets, as a compiled program
   calls them: link names, cdecl, handles and string cells as 32-bit pointers, addresses as ints
   in host order. */
#ifndef SOCKET_PROGRAM_H
#define SOCKET_PROGRAM_H

#include <stdint.h>

typedef struct kvStr kvStr;
typedef void* Handle;

kvStr* __kvStrConst(const char* text);
int32_t __kvStrCompare(kvStr* a, kvStr* b);

kvStr* _fdottedip(int32_t ip);
int32_t _fcounthostips(kvStr* host_name);
int32_t _fhostip(int32_t host_index);
Handle _fcreateudpstream(int32_t port);
void _fcloseudpstream(Handle udp_stream);
void _fsendudpmsg(Handle udp_stream, int32_t dest_ip, int32_t dest_port);
int32_t _frecvudpmsg(Handle udp_stream);
int32_t _fudpstreamip(Handle udp_stream);
int32_t _fudpstreamport(Handle udp_stream);
int32_t _fudpmsgip(Handle udp_stream);
int32_t _fudpmsgport(Handle udp_stream);
void _fudptimeouts(int32_t recv_timeout);
Handle _fopentcpstream(kvStr* server, int32_t server_port, int32_t local_port);
void _fclosetcpstream(Handle tcp_stream);
Handle _fcreatetcpserver(int32_t port);
void _fclosetcpserver(Handle tcp_server);
Handle _faccepttcpstream(Handle tcp_server);
int32_t _ftcpstreamip(Handle tcp_stream);
int32_t _ftcpstreamport(Handle tcp_stream);
void _ftcptimeouts(int32_t read_millis, int32_t accept_millis);

int32_t _feof(Handle stream);
int32_t _freadavail(Handle stream);
int32_t _freadint(Handle stream);
float _freadfloat(Handle stream);
kvStr* _freadstring(Handle stream);
void _fwriteint(Handle stream, int32_t value);
void _fwritefloat(Handle stream, float value);
void _fwritestring(Handle stream, kvStr* text);

/* Of the test: the pool's live strings, the case to run, a free TCP port. */
int32_t _ftestlivestrings(void);
extern int32_t __testCase;
extern int32_t __testPort;

#endif
