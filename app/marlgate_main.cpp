// The marlgate executable: the service host for the NNTP, SMTP and POP3
// gateways, the monitor window (-Win9X) where this build has one, or a
// control request to a running host.
#include <malloc.h>

#include "app/mgMain.h"
#ifdef MG_WITH_WINDOW
#include "window/MonitorWindow.h"
#endif

int main(int argc, char** argv) {
  // Big blocks (a posted article and its copies) are mapped on their own and
  // go back to the system when freed. Left to itself, the allocator raises
  // this threshold after the first big free and keeps later articles in the
  // session threads' heaps for good.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#ifdef MG_WITH_WINDOW
  return MarlgateMain(argc, argv, ProductServices, nullptr, RunMonitorWindow);
#else
  return MarlgateMain(argc, argv, ProductServices);
#endif
}
