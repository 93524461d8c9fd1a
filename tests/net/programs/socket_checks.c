/* One failing check per case; _vreached is set only when the check does not end the program. */
#include "socket_program.h"

int32_t _vreached;

static kvStr* text(const char* t) { return __kvStrConst(t); }

/* Every case first opens a server on the test's port, a client to it and the server's side of that
   client. The failing call can then get a live handle of the wrong kind (cases 2, 4, 5) or one
   already closed (cases 8, 9). */
void __MAIN(void) {
  Handle bogus = (Handle)16;
  Handle server = _fcreatetcpserver(__testPort);
  /* The accept wait of 1000 ms lets the accept just below take the connection the client has just
     opened. */
  _ftcptimeouts(10000, 1000);
  Handle client = _fopentcpstream(text("127.0.0.1"), __testPort, 0);
  Handle accepted = _faccepttcpstream(server);
  switch (__testCase) {
    case 1: _fcloseudpstream(bogus); break;
    case 2: _frecvudpmsg(client); break;
    case 3: _fclosetcpstream(bogus); break;
    case 4: _ftcpstreamport(server); break;
    case 5: _fclosetcpserver(client); break;
    case 6: _faccepttcpstream(bogus); break;
    case 7:
      /* An unknown host leaves the list empty, so index 1 is out of range. */
      _fcounthostips(text("no such host"));
      _fhostip(1);
      break;
    case 8:
      _fclosetcpserver(server);
      _fclosetcpstream(accepted);
      break;
    case 9:
      _fclosetcpstream(client);
      _feof(client);
      break;
    default: break;
  }
  _vreached = 1;
}
