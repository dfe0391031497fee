#pragma once

#include "tables/table_update.h"

namespace velmora {

class AutoPlay;
struct BettingContext;

// The real steps a table update sets off on the played table: the bet (an answer that ends play
// stops it as "停止" does) and the statistics refresh.
class PlayRoundActions : public RoundActions {
public:
    PlayRoundActions(BettingContext& context, AutoPlay& autoPlay)
        : context_(context), autoPlay_(autoPlay) {}

    void placeBet(int table, std::uint32_t connectionId) override;
    void refreshStatistics() override;

private:
    BettingContext& context_;
    AutoPlay& autoPlay_;
};

}  // namespace velmora
