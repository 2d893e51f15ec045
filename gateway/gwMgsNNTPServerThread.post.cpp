// Posting is not served yet: every posting is refused before anything is
// written.
#include "gateway/gwMgsNNTPServerThread.h"

int TgwMgsNNTPServerThread::BeginSaveArticles(const std::vector<std::string>&) { return 3; }

bool TgwMgsNNTPServerThread::DoSaveArticle(const std::string&, const std::string&) { return false; }

bool TgwMgsNNTPServerThread::EndSaveArticles(bool) {
  Gateway.Packet.reset();
  return false;
}

std::string TgwMgsNNTPServerThread::TryFoundTo(const std::string&, const std::string&) { return ""; }
