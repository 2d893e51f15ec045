// The marlgate executable: the service host for the NNTP, SMTP and POP3
// gateways, the monitor window (-Win9X) where this build has one, or a
// control request to a running host.
#include "app/mgMain.h"
#ifdef MG_WITH_WINDOW
#include "window/MonitorWindow.h"
#endif

int main(int argc, char** argv) {
#ifdef MG_WITH_WINDOW
  return MarlgateMain(argc, argv, ProductServices, nullptr, RunMonitorWindow);
#else
  return MarlgateMain(argc, argv, ProductServices);
#endif
}
