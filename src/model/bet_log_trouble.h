#pragma once

#include "platform/file_problem.h"

#include <cstddef>
#include <string>

namespace velmora {

// The bet log while its lines cannot be written: they wait in memory, in order, and go to the
// file once it can be written again. Values only; each front-end words them.
struct BetLogTrouble {
    std::string file;                             // the file that could not be written, as text
    FileProblem cause = FileProblem::NotAllowed;  // why, as far as can be seen
    std::size_t waiting = 0;  // lines kept in memory, written in order once the file can be
    std::size_t dropped = 0;  // lines not kept (waiting was at bound): the diagnostic log has them
    std::size_t bound = 0;    // the most lines kept in memory
    friend bool operator==(const BetLogTrouble&, const BetLogTrouble&) = default;
};

}  // namespace velmora
