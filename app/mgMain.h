// The body of the marlgate executable: start-up in its order, then either a
// control request to a running host, or the service host itself. The
// services are passed in so that a test host can run the same path.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/mgService.h"
#include "app/mgServiceHost.h"

using TServicesFactory = std::function<std::vector<std::unique_ptr<TMgsService>>()>;

// The three product services, NNTP, SMTP and POP3, in that order.
std::vector<std::unique_ptr<TMgsService>> ProductServices();

// `eventLog` replaces the system log for failed starts when given.
int MarlgateMain(int argc, char** argv, const TServicesFactory& makeServices,
                 TServiceHost::TEventLog eventLog = nullptr);
