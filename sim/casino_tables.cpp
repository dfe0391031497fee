/*
 * Runs the baccarat tables as small state machines that tick() moves on by one game second, and
 * turns their state into JSON messages. A round's cards are drawn when it starts and shown one per
 * tick. placeBet() takes stakes off the balance and leaves open bets, which settleRound() later
 * matches by table and round serial, pays and marks in the records. The public methods that touch
 * changing state take mutex_; the private helpers expect it to be held already.
 */
#include "casino_tables.h"

#include "baccarat.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>

namespace velmora::sim {

namespace json = boost::json;

namespace {

// The phases run in this order and wrap around. With 10 betting seconds, 5 cards and 3 waiting
// seconds a round takes 20 ticks: 1 initing, 10 betting, 1 that opens dealing, 5 cards and 3 idle.
enum class Phase { idle, initing, betting, dealing };

// The position in this array is the side number used throughout: it indexes the pools and stakes,
// and is what OpenBet::side and returnedCents() expect. Reordering it would pay the wrong side.
constexpr std::array<const char*, 3> kSideKeys{"b1", "b2", "b3"};  // banker, player, tie

struct Pool {
    std::int64_t chipsCents = 0;
    int count = 0;
};

// Accepts the text only when the whole of it is a number that fits an int. "12" passes; "", "2x"
// and " 2" fail, while a leading minus sign is accepted.
bool parseInt(std::string_view text, int& out) {
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Option lists may be shorter than the table count; the remaining tables get defaults, so index 0
// becomes "2-1". The key is split at its first dash: "2-1" gives gameType 2 and gameCode 1, while
// "2-1-3" throws because "1-3" is not a number.
TableInfo makeInfo(const CasinoSimOptions& options, int index) {
    TableInfo info;
    info.key = static_cast<std::size_t>(index) < options.tableKeys.size()
                   ? options.tableKeys[static_cast<std::size_t>(index)]
                   : "2-" + std::to_string(index + 1);
    info.name = static_cast<std::size_t>(index) < options.tableNames.size()
                    ? options.tableNames[static_cast<std::size_t>(index)]
                    : "百家乐" + std::to_string(index + 1);
    const auto dash = info.key.find('-');
    if (dash == std::string::npos ||
        !parseInt(std::string_view(info.key).substr(0, dash), info.gameType) ||
        !parseInt(std::string_view(info.key).substr(dash + 1), info.gameCode)) {
        throw std::invalid_argument("table key is not gameType-gameCode: " + info.key);
    }
    return info;
}

// A JSON scalar as the text that identifies a table or round: numbers and strings alike.
std::string scalarText(const json::value* v) {
    if (v == nullptr) {
        return {};
    }
    if (v->is_string()) {
        return std::string(v->get_string());
    }
    if (v->is_int64()) {
        return std::to_string(v->get_int64());
    }
    if (v->is_uint64()) {
        return std::to_string(v->get_uint64());
    }
    if (v->is_double()) {
        const double d = v->get_double();
        // A whole number sent as a double gives the same text as an integer, so 3.0 becomes "3".
        // Fractions and values from 1e15 up fall through to the empty text.
        if (std::trunc(d) == d && std::fabs(d) < 1e15) {
            return std::to_string(static_cast<std::int64_t>(d));
        }
    }
    return {};
}

// A stake as cents; nullopt when it is not a positive number.
std::optional<std::int64_t> stakeCents(const json::value& v) {
    double amount = 0;
    if (v.is_int64()) {
        amount = static_cast<double>(v.get_int64());
    } else if (v.is_uint64()) {
        amount = static_cast<double>(v.get_uint64());
    } else if (v.is_double()) {
        amount = v.get_double();
    } else {
        return std::nullopt;
    }
    // The negated test also refuses NaN. The upper bound keeps the result within 1e15 cents, which
    // fits std::int64_t even after the multiplications in returnedCents().
    if (!(amount > 0) || amount > 1e13) {
        return std::nullopt;
    }
    // Rounding is needed because 0.29 * 100 is slightly below 29 in binary and would be cut to 28.
    // An amount such as 0.004 rounds to 0 cents and is refused by the next line.
    const auto cents = static_cast<std::int64_t>(std::llround(amount * 100));
    return cents > 0 ? std::optional(cents) : std::nullopt;
}

// What a stake returns at settlement, stake included: player 1:1, banker 0.95:1, tie 8:1; on a
// tie banker and player stakes are returned (push).
std::int64_t returnedCents(int side, std::int64_t stake, char result) {
    switch (side) {
        case 0:
            // Integer division drops the fraction of a cent from the winnings: a stake of 101 wins
            // 9595 / 100 = 95 and returns 196.
            return result == 'B' ? stake + stake * 95 / 100 : result == 'T' ? stake : 0;
        case 1:
            return result == 'P' ? 2 * stake : result == 'T' ? stake : 0;
        default:
            return result == 'T' ? 9 * stake : 0;
    }
}

}  // namespace

struct CasinoTables::Table {
    TableInfo info;
    std::uint64_t seed = 0;
    std::optional<Shoe> shoe;
    int shoeNo = 0;
    int roundInShoe = 0;
    Phase phase = Phase::idle;
    int ticksLeft = 0;  // idle: silent ticks before the next round; betting: the countdown
    Coup coup;
    // How many cards of coup have been shown so far; the rest are already decided but are not
    // sent.
    std::size_t dealt = 0;
    // Stays true from the first round on; snapshot() leaves out a table until then.
    bool hasRound = false;
    std::string rn;
    std::string rs;
    std::string history;  // result letters of the current shoe
    std::array<Pool, 3> pool;
    bool poolChanged = false;
    // Separate from the shoe, so drawing crowd chips does not change which cards come.
    std::mt19937_64 crowd;  // the other players' chips
};

CasinoTables::CasinoTables(const CasinoSimOptions& options, CasinoRecords& records)
    : options_(options), records_(records) {
    if (options_.tableCount < 1) {
        throw std::invalid_argument("the casino needs at least one table");
    }
    // The longest possible round in ticks, used to spread the starting times.
    const int cycle =
        2 + options_.bettingSeconds + Shoe::kMaxCardsPerRound + options_.waitingSeconds;
    for (int i = 0; i < options_.tableCount; ++i) {
        auto table = std::make_unique<Table>();
        table->info = makeInfo(options_, i);
        // The seed depends only on options_.seed and the table's index, so tables differ from one
        // another while equal options give equal seeds.
        table->seed = mixSeed(options_.seed ^ mixSeed(static_cast<std::uint64_t>(i) + 1));
        table->crowd.seed(mixSeed(table->seed));
        // With a cycle of 20, tables 0 to 3 stay silent for 0, 7, 14 and 1 ticks before their
        // first round.
        table->ticksLeft = options_.staggerTables ? (i * 7) % cycle : 0;
        infos_.push_back(table->info);
        tables_.push_back(std::move(table));
    }
    balanceCents_ = std::llround(options_.balance * 100);
    records_.update([&](CasinoLog& log) { log.balanceCents = balanceCents_; });
}

// Defined here because Table is incomplete in the header.
CasinoTables::~CasinoTables() = default;

void CasinoTables::startRound(Table& table) {
    // The shoe is changed only between rounds, so a coup is not split over two shoes. A scripted
    // shoe starts again from its first card.
    if (!table.shoe || table.shoe->cutCardReached()) {
        ++table.shoeNo;
        table.roundInShoe = 0;
        table.history.clear();
        if (options_.scriptedShoe.empty()) {
            table.shoe.emplace(mixSeed(table.seed + static_cast<std::uint64_t>(table.shoeNo)),
                               options_.decks, options_.cardsBeforeCut);
        } else {
            table.shoe = Shoe::inOrder(options_.scriptedShoe);
        }
    }
    ++table.roundInShoe;
    // The third round of the second shoe is "2-3". Tables can share such a text, whereas rs comes
    // from one counter for the whole floor, which is why bets are matched by rs.
    table.rn = std::to_string(table.shoeNo) + "-" + std::to_string(table.roundInShoe);
    table.rs = std::to_string(++serial_);
    // The coup is drawn now and revealed card by card while dealing.
    table.coup = dealCoup(*table.shoe);
    table.dealt = 0;
    table.hasRound = true;
    // Marked as changed so that clients are sent the emptied pools as well.
    table.pool = {};
    table.poolChanged = true;
    table.phase = Phase::initing;
}

void CasinoTables::settleRound(Table& table) {
    const char result = static_cast<char>(table.coup.winner);
    table.history += result;
    RoundOutcome outcome;
    outcome.tableKey = table.info.key;
    outcome.rn = table.rn;
    outcome.rs = table.rs;
    outcome.pk = table.coup.pkText();
    outcome.playerPoints = table.coup.playerPoints;
    outcome.bankerPoints = table.coup.bankerPoints;
    outcome.result = result;
    outcome.shoe = table.shoeNo;
    outcome.roundInShoe = table.roundInShoe;

    // Each table is an allocation of its own: find it, never subtract addresses.
    const auto found =
        std::find_if(tables_.begin(), tables_.end(),
                     [&table](const auto& candidate) { return candidate.get() == &table; });
    const auto tableIndex = static_cast<std::size_t>(found - tables_.begin());
    std::vector<std::pair<std::size_t, std::int64_t>> settled;
    // The predicate also pays the bet, which is sound because it is applied exactly once to each
    // element. A losing bet is settled too, with 0 returned.
    std::erase_if(openBets_, [&](const OpenBet& bet) {
        if (bet.tableIndex != tableIndex || bet.roundSerial != table.rs) {
            return false;
        }
        // The stake left the balance when the bet was placed, so the full return is added: 10000
        // cents on a winning banker brings back 19500, a net gain of 9500.
        const std::int64_t back = returnedCents(bet.side, bet.stakeCents, result);
        balanceCents_ += back;
        settled.emplace_back(bet.recordIndex, back);
        return true;
    });
    records_.update([&](CasinoLog& log) {
        log.rounds.push_back(outcome);
        for (const auto& [index, back] : settled) {
            // The index is a position in log.bets, so entries there must not be removed or
            // reordered while bets are open.
            log.bets[index].settled = true;
            log.bets[index].result = result;
            log.bets[index].returnedCents = back;
        }
        log.balanceCents = balanceCents_;
    });
}

// Builds the state that both ticks and snapshots send. The fields stay strings because tick()
// reads rs and cd back with as_string(), which throws for another type.
json::object CasinoTables::stateObject(const Table& table) const {
    json::object state;
    const char* st = "waiting";
    std::string cd = "0";
    std::string pk = table.coup.pkText(table.dealt);
    switch (table.phase) {
        case Phase::initing:
            st = "initing";
            cd = "";
            break;
        case Phase::betting:
            st = "betting";
            cd = std::to_string(table.ticksLeft);
            break;
        case Phase::dealing:
            st = "dealing";
            break;
        case Phase::idle:  // after a round: its result stands
            pk = table.coup.pkText();
            break;
    }
    state["st"] = st;
    state["rn"] = table.rn;
    state["rs"] = table.rs;
    state["cd"] = cd;
    state["pk"] = pk;
    return state;
}

// One game second of one table; true when its state changed (written to state).
bool CasinoTables::stepTable(Table& table, json::object& state) {
    switch (table.phase) {
        case Phase::idle:
            // The silent wait is the one case that returns false, which keeps the table out of
            // this tick's message.
            if (table.ticksLeft > 0) {
                --table.ticksLeft;
                return false;
            }
            startRound(table);
            break;
        case Phase::initing:
            table.phase = Phase::betting;
            // At least one second, so the betting phase is sent even when the option is 0. With 3
            // seconds clients see cd 3, 2 and 1, then dealing.
            table.ticksLeft = std::max(1, options_.bettingSeconds);
            break;
        case Phase::betting:
            if (table.ticksLeft > 1) {
                --table.ticksLeft;
            } else {
                table.phase = Phase::dealing;
            }
            break;
        case Phase::dealing:
            // Settlement takes a tick of its own after the last card, so clients see the full hand
            // as dealing before it turns to waiting.
            if (table.dealt < table.coup.dealOrder.size()) {
                ++table.dealt;
            } else {
                settleRound(table);
                table.phase = Phase::idle;
                // One less, because the settling tick is itself the first waiting second.
                table.ticksLeft = std::max(0, options_.waitingSeconds - 1);
            }
            break;
    }
    // Checked after the phase change, so chips arrive on the tick that opens betting but not on
    // the one that closes it.
    if (table.phase == Phase::betting) {
        // Other players keep betting while the countdown runs.
        for (std::size_t side = 0; side < table.pool.size(); ++side) {
            // Up to 3 new bettors for banker and for player, at most 1 for tie. Each brings 1 to
            // 50 times 10000 cents.
            const auto bettors = static_cast<int>(table.crowd() % (side == 2 ? 2 : 4));
            for (int b = 0; b < bettors; ++b) {
                table.pool[side].chipsCents +=
                    static_cast<std::int64_t>(1 + table.crowd() % 50) * 10000;
                ++table.pool[side].count;
            }
            table.poolChanged = table.poolChanged || bettors > 0;
        }
    }
    state = stateObject(table);
    return true;
}

// Steps the tables under one lock, so a bet falls wholly before or wholly after a tick. Chips
// staked by clients since the last tick are picked up here through poolChanged.
CasinoTables::TickOutput CasinoTables::tick() {
    std::lock_guard lock(mutex_);
    json::object sl;
    bool poolChanged = false;
    for (auto& table : tables_) {
        json::object state;
        if (stepTable(*table, state)) {
            sl[table->info.key] = std::move(state);
        }
        poolChanged = poolChanged || table->poolChanged;
    }
    TickOutput out;
    if (!sl.empty()) {
        // Collected before sl is moved into the message below, which leaves it without its
        // entries.
        std::vector<BettingStateSent> betting;
        if (options_.recordBettingStates) {
            for (const auto& [key, state] : sl) {
                const json::object& fields = state.as_object();
                if (fields.at("st") == "betting") {
                    betting.push_back({std::string(key), std::string(fields.at("rs").as_string()),
                                       std::atoi(fields.at("cd").as_string().c_str()),
                                       SimClock::now()});
                }
            }
        }
        json::object message;
        message["action"] = "onUpdateGameInfo";
        message["sl"] = std::move(sl);
        out.gameInfo = json::serialize(message);
        records_.update([&](CasinoLog& log) {
            ++log.updatesSent;
            log.bettingSent.insert(log.bettingSent.end(), betting.begin(), betting.end());
        });
    }
    // One changed pool is enough to send the pools of the whole floor; the flags are cleared so
    // the change goes out once.
    if (poolChanged) {
        json::object data;
        for (auto& table : tables_) {
            json::object sides;
            for (std::size_t side = 0; side < table->pool.size(); ++side) {
                sides[kSideKeys[side]] = centsText(table->pool[side].chipsCents) + "/" +
                                         std::to_string(table->pool[side].count);
            }
            data[table->info.key] = std::move(sides);
            table->poolChanged = false;
        }
        json::object message;
        message["action"] = "onPoolInfo";
        message["data"] = std::move(data);
        out.poolInfo = json::serialize(message);
    }
    return out;
}

std::string CasinoTables::snapshot() const {
    std::lock_guard lock(mutex_);
    json::object sl;
    for (const auto& table : tables_) {
        if (table->hasRound) {
            sl[table->info.key] = stateObject(*table);
        }
    }
    json::object message;
    message["action"] = "onUpdateGameInfo";
    message["sl"] = std::move(sl);
    return json::serialize(message);
}

// Lists tables without a round too, with empty rn and res. During a round rn already names it,
// while res gains its letter only at settlement.
std::string CasinoTables::roomMap() const {
    std::lock_guard lock(mutex_);
    json::object data;
    for (const auto& table : tables_) {
        json::object entry;
        entry["name"] = table->info.name;
        entry["rn"] = table->rn;
        entry["res"] = table->history;
        data[table->info.key] = std::move(entry);
    }
    json::object message;
    message["action"] = "onRoMap";
    message["data"] = std::move(data);
    return json::serialize(message);
}

// Reads the message before taking the lock, then checks, logs and answers under it. Refused bets
// are logged as well, with the reason in runEor, and change neither balance nor pools.
std::string CasinoTables::placeBet(const json::object& message, std::uint64_t connectionId,
                                   std::string_view sessionSid) {
    const std::string gameType = scalarText(message.if_contains("gameType"));
    const std::string gameCode = scalarText(message.if_contains("gameCode"));
    // Numbers and strings give the same key: 2 and "1" become "2-1". If both fields are missing
    // the key is "-", which no table can have.
    const std::string key = gameType + "-" + gameCode;
    const std::string roundSerial = scalarText(message.if_contains("roundSerial"));
    const auto* sidValue = message.if_contains("sid");
    // An empty sessionSid matches nothing, so a connection without an accepted login cannot bet,
    // even by sending an empty sid.
    const bool sidMatches = !sessionSid.empty() && sidValue != nullptr && sidValue->is_string() &&
                            sidValue->get_string() == sessionSid;

    std::array<std::optional<std::int64_t>, 3> stakes;
    bool stakesValid = false;
    bool anyInvalid = false;
    std::int64_t total = 0;
    for (std::size_t side = 0; side < kSideKeys.size(); ++side) {
        if (const auto* v = message.if_contains(kSideKeys[side])) {
            stakes[side] = stakeCents(*v);
            if (stakes[side]) {
                stakesValid = true;
                total += *stakes[side];
            } else {
                // One unusable stake refuses the whole message, including its good sides; a side
                // sent as 0 counts as unusable.
                anyInvalid = true;
            }
        }
    }

    std::lock_guard lock(mutex_);
    std::size_t tableIndex = tables_.size();
    for (std::size_t i = 0; i < tables_.size(); ++i) {
        if (tables_[i]->info.key == key) {
            tableIndex = i;
            break;
        }
    }
    // Empty means accepted. The first failing check decides the answer, and the balance is
    // compared with the sum of the sides, so staking exactly the whole balance is allowed.
    std::string runEor;
    if (!sidMatches) {
        runEor = "INVALID_SID";
    } else if (tableIndex == tables_.size() || !stakesValid || anyInvalid) {
        runEor = "BET_FAILED";
    } else if (tables_[tableIndex]->phase != Phase::betting ||
               tables_[tableIndex]->rs != roundSerial) {
        runEor = "BET_FAILED";
    } else if (total > balanceCents_) {
        runEor = "NOT_ENOUGH_BALANCE";
    }

    std::vector<BetRecord> records;
    for (std::size_t side = 0; side < kSideKeys.size(); ++side) {
        if (message.contains(kSideKeys[side])) {
            BetRecord record;
            record.connectionId = connectionId;
            record.tableKey = key;
            record.roundSerial = roundSerial;
            record.side = kSideKeys[side];
            record.stakeCents = stakes[side].value_or(0);
            record.runEor = runEor;
            records.push_back(std::move(record));
        }
    }
    // A message that names no side still leaves one record, with its side empty.
    if (records.empty()) {
        BetRecord record;
        record.connectionId = connectionId;
        record.tableKey = key;
        record.roundSerial = roundSerial;
        record.runEor = runEor;
        records.push_back(std::move(record));
    }

    if (runEor.empty()) {
        // Taken at once so that further bets cannot spend it again. From 100000 cents, 10000 on
        // player leaves 90000, and a win brings it to 110000.
        balanceCents_ -= total;
        Table& table = *tables_[tableIndex];
        for (std::size_t side = 0; side < stakes.size(); ++side) {
            if (stakes[side]) {
                table.pool[side].chipsCents += *stakes[side];
                ++table.pool[side].count;
                table.poolChanged = true;
            }
        }
    }
    records_.update([&](CasinoLog& log) {
        // Record i will land at base + i, because the records are appended below in the same order
        // within this one update. The open bets must be made first, since appending moves the
        // records away.
        const std::size_t base = log.bets.size();
        for (std::size_t i = 0; i < records.size() && runEor.empty(); ++i) {
            const auto& record = records[i];
            const auto side = static_cast<int>(
                std::find(kSideKeys.begin(), kSideKeys.end(), record.side) - kSideKeys.begin());
            if (record.stakeCents > 0 && side < static_cast<int>(kSideKeys.size())) {
                openBets_.push_back(
                    OpenBet{base + i, tableIndex, roundSerial, side, record.stakeCents});
            }
        }
        for (auto& record : records) {
            log.bets.push_back(std::move(record));
        }
        log.balanceCents = balanceCents_;
    });

    json::object reply;
    reply["action"] = "onBet";
    // Echoed in the type the client used, number or string, not in the text form used for the
    // lookup.
    reply["gameType"] = message.contains("gameType") ? message.at("gameType") : json::value("");
    reply["gameCode"] = message.contains("gameCode") ? message.at("gameCode") : json::value("");
    reply["runEor"] = runEor;
    reply["credit"] = centsText(balanceCents_);
    for (std::size_t side = 0; side < kSideKeys.size(); ++side) {
        // A side without an accepted stake is answered with an empty text.
        reply[kSideKeys[side]] = stakes[side] && runEor.empty() ? centsText(*stakes[side]) : "";
    }
    return json::serialize(reply);
}

// Stakes of rounds still running are already taken off this figure.
std::int64_t CasinoTables::balanceCents() const {
    std::lock_guard lock(mutex_);
    return balanceCents_;
}

}  // namespace velmora::sim
