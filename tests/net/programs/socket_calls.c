/* A TCP server with one client and two UDP streams talking over loopback, the address commands
   and host look-up; notes what it sees in _vseen and the pool's live strings before and after.
   Case 1 leaves every stream and the server open for the shut-down to close. */
#include "socket_program.h"

int32_t _vseen[16];
float _vfloat;
int32_t _vliveBefore, _vliveAfter;

static kvStr* text(const char* t) { return __kvStrConst(t); }
static int32_t is(kvStr* s, const char* t) { return __kvStrCompare(s, text(t)) == 0; }

void __MAIN(void) {
  _vliveBefore = _ftestlivestrings();

  _vseen[0] = is(_fdottedip(0xC0A80001), "192.168.0.1");
  _vseen[1] = _fcounthostips(text("localhost"));
  _vseen[2] = _fhostip(1);

  Handle server = _fcreatetcpserver(__testPort);
  _ftcptimeouts(10000, 1000);
  Handle client = _fopentcpstream(text("127.0.0.1"), __testPort, 0);
  Handle accepted = _faccepttcpstream(server);
  _fwritestring(client, text("ping"));
  _vseen[3] = is(_freadstring(accepted), "ping");
  _fwritefloat(accepted, 2.5f);
  _vfloat = _freadfloat(client);
  _vseen[4] = _ftcpstreamip(accepted);
  _vseen[5] = _ftcpstreamport(client) == __testPort;
  _vseen[6] = _fopentcpstream(text("127.0.0.1"), __testPort, __testPort) == 0;
  _vseen[7] = _fopentcpstream(text("no such host"), __testPort, 0) == 0;

  Handle u1 = _fcreateudpstream(0), u2 = _fcreateudpstream(0);
  _fudptimeouts(1000);
  _fwriteint(u1, 77);
  _fsendudpmsg(u1, 0x7F000001, _fudpstreamport(u2));
  _vseen[8] = _frecvudpmsg(u2);
  _vseen[9] = _freadint(u2);
  _vseen[10] = _fudpmsgport(u2) == _fudpstreamport(u1);
  _vseen[11] = _fudpmsgip(u2);
  _vseen[12] = _feof(u2);

  if (__testCase != 1) {
    _fcloseudpstream(u1);
    _fcloseudpstream(u2);
    _fclosetcpstream(client);
    _fclosetcpserver(server);
  }
  _vliveAfter = _ftestlivestrings();
}
