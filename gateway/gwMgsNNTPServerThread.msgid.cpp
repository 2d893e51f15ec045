// Articles by Message-ID across every group the session may read: the
// server's Message-ID index names candidate messages, each confirmed by
// reading it in its own base while the session's open group waits aside.
#include "gateway/gwMgsNNTPServerThread.h"

namespace {

// The index's view of a base opened for one look-up.
class TDataSetIds : public TMessageIdIndex::TBaseReader {
public:
  TDataSetIds(TFTNDataSet& base, std::function<std::string(TFTNDataSet&)> idOf)
      : FBase(base), FIdOf(std::move(idOf)) {}
  std::int32_t Count() override { return FBase.RecordCount(); }
  std::int32_t Number(std::int32_t index) override { return FBase.GetMsgNo(index); }
  std::optional<std::string> MessageId(std::int32_t index) override {
    try {
      FBase.MoveTo(index + 1, true);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return FIdOf(FBase);
  }

private:
  TFTNDataSet& FBase;
  std::function<std::string(TFTNDataSet&)> FIdOf;
};

}  // namespace

const std::string& TgwMgsNNTPServerThread::ArticleGroup() const {
  return FGateway.ForeignGroup.empty() ? CurrentGroup() : FGateway.ForeignGroup;
}

std::optional<std::size_t> TgwMgsNNTPServerThread::ClientArea() const {
  const TNNTPGroup* group = FindGroup(CurrentGroup());
  if (!group) return std::nullopt;
  return group->Data;
}

// The session's open base, range and overview are put back afterwards, so
// the client's group and its cursor are untouched. LIST and NEWNEWS leave
// other groups open: only the client's own is read in place.
bool TgwMgsNNTPServerThread::InArea(std::size_t area, const std::function<bool()>& read) {
  if (FGateway.ActiveArea == area && ClientArea() == area) return read();
  struct TSaved {
    TGatewaySession& Session;
    std::unique_ptr<TFTNDataSet> Base;
    std::optional<std::size_t> Area;
    std::optional<TBaseRange> Range;
    std::shared_ptr<TOverviewCache> Overview;
    ~TSaved() {
      Session.Base = std::move(Base);
      Session.ActiveArea = Area;
      Session.ActiveRange = Range;
      Session.Overview = std::move(Overview);
      Session.ForeignGroup.clear();
    }
  } saved{FGateway, std::move(FGateway.Base), FGateway.ActiveArea, FGateway.ActiveRange,
          std::move(FGateway.Overview)};
  FGateway.Base.reset();
  FGateway.ActiveArea = area;
  FGateway.ActiveRange.reset();
  FGateway.Overview.reset();
  FGateway.ForeignGroup = FGateway.Areas[area].Tag;
  return read();
}

bool TgwMgsNNTPServerThread::LocateMessageId(
    const std::string& messageId, const std::function<bool(std::size_t, std::int32_t)>& read) {
  const std::optional<std::size_t> own = ClientArea();
  std::vector<std::size_t> areas;
  for (const TNNTPGroup& group : Groups())
    if (MayUseArea(FGateway.Areas[group.Data], true))
      areas.insert(group.Data == own ? areas.begin() : areas.end(), group.Data);
  for (std::size_t area : areas) {
    const TAreaInfo& info = FGateway.Areas[area];
    const std::string stamp = BaseStamp(info);
    if (stamp.empty()) continue;
    const bool found = InArea(area, [&] {
      // Made-up ids carry the area's tag, so the tag is part of the key.
      const auto numbers = FMgsServer.MessageIds().Find(
          BaseKey(info) + "|" + info.Tag, stamp, messageId,
          [&]() -> std::unique_ptr<TMessageIdIndex::TBaseReader> {
            TFTNDataSet* base = OpenBase();
            if (!base) return nullptr;
            return std::make_unique<TDataSetIds>(
                *base, [this](TFTNDataSet& b) { return MessageIdOfRecord(b); });
          });
      for (std::int32_t number : numbers)
        if (read(area, number)) return true;
      return false;
    });
    if (found) return true;
  }
  return false;
}

std::optional<TNNTPArticle> TgwMgsNNTPServerThread::RetriveArticle(const std::string& messageId) {
  const std::optional<std::size_t> selected = ClientArea();
  std::optional<TNNTPArticle> found;
  LocateMessageId(messageId, [&](std::size_t area, std::int32_t number) {
    if (!FindArticle(number) || MessageIdOfRecord(*FGateway.Base) != messageId) return false;
    found = RetriveCurrentArticle();
    // Its number means something only in the client's own group.
    if (area != selected) found->Number = 0;
    return true;
  });
  return found;
}

std::optional<TArticleHeader> TgwMgsNNTPServerThread::PrepareHeader(const std::string& messageId) {
  std::optional<TArticleHeader> found;
  LocateMessageId(messageId, [&](std::size_t, std::int32_t number) {
    std::optional<TArticleHeader> header = ReadHeader(number);
    if (!header || header->MessageId != messageId) return false;
    found = std::move(header);
    return true;
  });
  return found;
}
