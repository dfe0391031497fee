#include "session/play_machine.h"

#include "model/main_view.h"
#include "support/betting_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using testing::EventRecorder;

// The machine with a window to publish to and a record of what it told.
struct Machine {
    MainView view;
    EventRecorder events;
    PlayMachine play{view.state(), events};

    // Brings the machine to that phase by its own commands.
    void reach(PlayPhase phase) {
        if (phase == PlayPhase::Idle) {
            return;
        }
        play.requestStart();
        if (phase == PlayPhase::Starting) {
            return;
        }
        play.startGranted(false);
        if (phase == PlayPhase::Running) {
            return;
        }
        play.beginStop(PlayCause::User, {});
        if (phase == PlayPhase::Stopping) {
            return;
        }
        play.stopDone();
    }
    std::vector<PlayEvent> told() const { return events.play(); }
};

// Every command from every phase: where it leads, and one event for each change, none without.
TEST(PlayMachine, EachCommandFromEachPhase) {
    using P = PlayPhase;
    using Command = std::function<bool(PlayMachine&)>;
    const Command start = [](PlayMachine& m) { return m.requestStart(); };
    const Command granted = [](PlayMachine& m) { return m.startGranted(false); };
    const Command stop = [](PlayMachine& m) {
        return m.beginStop(PlayCause::User, {}) == PlayMachine::StopBegun::Began;
    };
    const struct {
        const char* command;
        const Command& run;  // what the command says
        P from;
        P to;
        bool said;
    } cases[] = {
        {"start", start, P::Idle, P::Starting, true},
        {"start", start, P::Starting, P::Starting, false},
        {"start", start, P::Running, P::Running, false},
        {"start", start, P::Stopping, P::Stopping, false},
        {"start", start, P::Stopped, P::Starting, true},
        {"granted", granted, P::Starting, P::Running, true},
        {"granted", granted, P::Stopping, P::Stopping, false},
        {"stop", stop, P::Idle, P::Stopping, true},
        {"stop", stop, P::Starting, P::Stopping, true},
        {"stop", stop, P::Running, P::Stopping, true},
        {"stop", stop, P::Stopping, P::Stopping, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " from " + std::to_string(static_cast<int>(c.from)));
        Machine machine;
        machine.reach(c.from);
        const std::size_t toldBefore = machine.told().size();
        EXPECT_EQ(c.run(machine.play), c.said);
        EXPECT_EQ(machine.play.state().phase, c.to);
        EXPECT_EQ(machine.view.snapshot().play.phase, c.to) << "the window sees the same";
        const std::vector<PlayEvent> told = machine.told();
        ASSERT_EQ(told.size(), toldBefore + (c.said ? 1 : 0));
        if (c.said) {
            EXPECT_EQ(told.back().from, c.from);
            EXPECT_EQ(told.back().phase, c.to);
        }
    }
}

// A start that came to nothing goes back where it was, and is neither a start nor a stop.
TEST(PlayMachine, AFailedStartGoesBackWhereItWas) {
    for (const PlayPhase from : {PlayPhase::Idle, PlayPhase::Stopped}) {
        Machine machine;
        machine.reach(from);
        ASSERT_TRUE(machine.play.requestStart());
        machine.play.startFailed();
        EXPECT_EQ(machine.play.state().phase, from);
        EXPECT_FALSE(machine.told().back().started());
        EXPECT_FALSE(machine.told().back().stopped());
        EXPECT_TRUE(machine.view.snapshot().startEnabled);
    }
}

// Nothing is kept or sent once play no longer runs; the frame goes out only through holdBet.
TEST(PlayMachine, ABetIsHeldAndSentOnlyWhileRunning) {
    for (const PlayPhase phase : {PlayPhase::Idle, PlayPhase::Starting, PlayPhase::Running,
                                  PlayPhase::Stopping, PlayPhase::Stopped}) {
        SCOPED_TRACE(static_cast<int>(phase));
        Machine machine;
        machine.reach(phase);
        int sent = 0;
        PendingBet bet;
        bet.table = 4;
        bet.sent = true;
        bet.run = machine.play.state().run;
        const bool held = machine.play.holdBet(bet, [&] { ++sent; });
        EXPECT_EQ(held, phase == PlayPhase::Running);
        EXPECT_EQ(sent, held ? 1 : 0);
        EXPECT_EQ(machine.play.state().bets.size(), held ? 1u : 0u);
    }
}

// The program's end while play runs ends its session too: the history keeps a stop for it.
TEST(PlayMachine, AbandonWhileRunningIsAStop) {
    Machine machine;
    machine.reach(PlayPhase::Running);
    machine.play.abandon();
    const PlayEvent last = machine.told().back();
    EXPECT_EQ(last.from, PlayPhase::Running);
    EXPECT_TRUE(last.stopped());
    EXPECT_EQ(last.cause, PlayCause::Exit);
}

// An ante of an earlier run, answered after a stop and a new start, counts for nothing: no bet
// in the new run, and the new run's own ante and outcome stay as they are.
TEST(PlayMachine, AnAnteOfAnEarlierRunCountsForNothing) {
    Machine machine;
    machine.reach(PlayPhase::Running);
    ASSERT_TRUE(machine.play.selectDesk(4));
    const std::uint64_t first = machine.play.beginAnte(4);
    ASSERT_NE(first, 0u);
    machine.play.beginStop(PlayCause::User, {});
    machine.play.stopDone();
    ASSERT_TRUE(machine.play.requestStart());
    ASSERT_TRUE(machine.play.startGranted(false));
    EXPECT_FALSE(machine.play.playRuns(first));
    const std::uint64_t second = machine.play.beginAnte(4);
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    machine.play.endAnte(4, second, AnteOutcome::KeepTable);
    ASSERT_NE(machine.play.beginAnte(4), 0u);

    PendingBet late;
    late.table = 4;
    late.sent = true;
    late.run = first;
    int sent = 0;
    EXPECT_FALSE(machine.play.holdBet(late, [&] { ++sent; }));
    EXPECT_EQ(sent, 0);
    machine.play.endAnte(4, first, AnteOutcome::Accepted);
    EXPECT_EQ(machine.play.state().anteTable, 4) << "the new run's ante is still on its way";
    EXPECT_EQ(machine.play.state().lastAnte, AnteOutcome::KeepTable);
}

// The desk: chosen only while running, released after its round only when it is still the played
// table with an accepted ante and no bet in flight; the window's label keeps the last choice.
TEST(PlayMachine, TheDeskIsReleasedOnlyByItsOwnRound) {
    Machine machine;
    machine.reach(PlayPhase::Running);
    ASSERT_TRUE(machine.play.selectDesk(4));
    EXPECT_FALSE(machine.play.selectDesk(5)) << "one selection at a time";
    PendingBet bet;
    bet.table = 4;
    bet.run = machine.play.state().run;
    ASSERT_TRUE(machine.play.holdBet(bet, {}));
    machine.play.roundDoneOnDesk(4);
    EXPECT_EQ(machine.play.state().desk, 4) << "its bet is still in flight";
    machine.play.finishBet(4);
    machine.play.endAnte(4, machine.play.state().run, AnteOutcome::KeepTable);
    machine.play.roundDoneOnDesk(4);
    EXPECT_EQ(machine.play.state().desk, 4) << "code 3 keeps it";
    machine.play.endAnte(4, machine.play.state().run, AnteOutcome::Accepted);
    machine.play.roundDoneOnDesk(7);
    EXPECT_EQ(machine.play.state().desk, 4) << "another table's round";
    machine.play.beginStop(PlayCause::User, {});
    machine.play.stopDone();
    machine.play.roundDoneOnDesk(4);
    EXPECT_EQ(machine.play.state().desk, 4) << "play that is not running keeps its selection";
    ASSERT_TRUE(machine.play.requestStart());
    ASSERT_TRUE(machine.play.startGranted(false));
    machine.play.roundDoneOnDesk(4);
    EXPECT_EQ(machine.play.state().desk, 0);
    EXPECT_EQ(machine.view.snapshot().desk, "4");
}

// The program's end: whatever runs is Stopped at once, the bets the casino took leave play as
// they are and are told, and whoever waited for a stop hears of it.
TEST(PlayMachine, AbandonEndsPlayAndSaysWhatWasLeftOpen) {
    Machine machine;
    machine.reach(PlayPhase::Running);
    PendingBet taken;
    taken.table = 2;
    taken.roundSerial = "700001";
    taken.sent = true;
    taken.answer = CasinoAnswer::Taken;
    PendingBet unsent;
    unsent.table = 3;
    taken.run = machine.play.state().run;
    ASSERT_TRUE(machine.play.holdBet(taken, {}));
    unsent.run = machine.play.state().run;
    ASSERT_TRUE(machine.play.holdBet(unsent, {}));
    int waited = 0;
    machine.play.beginStop(PlayCause::Limit, "止损 1", [&] { ++waited; });

    const std::vector<PendingBet> left = machine.play.abandon();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].roundSerial, "700001");
    EXPECT_EQ(waited, 1);
    const PlayState state = machine.play.state();
    EXPECT_EQ(state.phase, PlayPhase::Stopped);
    EXPECT_EQ(state.cause, PlayCause::Limit) << "the stop's own cause stands";
    EXPECT_TRUE(state.bets.empty());
    const PlayEvent last = machine.told().back();
    EXPECT_TRUE(last.stopped());
    ASSERT_EQ(last.leftOpen.size(), 1u);
    EXPECT_TRUE(machine.play.abandon().empty()) << "once";
    EXPECT_EQ(machine.told().size(), 4u);
}

}  // namespace
}  // namespace velmora
