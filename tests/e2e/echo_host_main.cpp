// The service host with the test engine in place of the gateways: the same
// start-up, configuration, control socket and key loading as marlgate, each
// service serving the echo engine. Failed starts are appended to the file
// named by MG_EVENTLOG instead of the system log. Never part of the product.
#include <cstdio>
#include <cstdlib>

#include "app/mgMain.h"
#include "app/mgNNTP.h"
#include "app/mgPOP3.h"
#include "app/mgSMTP.h"
#include "e2e/EchoEngine.h"

namespace {

std::unique_ptr<TgwServer> MakeEcho() { return std::make_unique<TEchoServer>(); }

std::vector<std::unique_ptr<TMgsService>> EchoServices() {
  std::vector<std::unique_ptr<TMgsService>> services;
  services.push_back(std::make_unique<TMgsNNTP>(MakeEcho));
  services.push_back(std::make_unique<TMgsSMTP>(MakeEcho));
  services.push_back(std::make_unique<TMgsPOP3>(MakeEcho));
  return services;
}

void FileEventLog(const std::string& message) {
  const char* name = std::getenv("MG_EVENTLOG");
  if (!name) return;
  if (std::FILE* file = std::fopen(name, "a")) {
    std::fprintf(file, "%s\n", message.c_str());
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  return MarlgateMain(argc, argv, EchoServices, std::getenv("MG_EVENTLOG") ? FileEventLog : nullptr);
}
