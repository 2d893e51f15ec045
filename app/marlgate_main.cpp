// The marlgate executable: the service host for the NNTP, SMTP and POP3
// gateways, or a control request to a running host.
#include "app/mgMain.h"

int main(int argc, char** argv) { return MarlgateMain(argc, argv, ProductServices); }
