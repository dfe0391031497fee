#pragma once

#include "model/http_failure.h"

#include <string>
#include <string_view>

// Why a request brought no complete answer, and what the user is told about it.
namespace velmora {

// The user-facing text for a failure; empty for None.
std::string_view failureText(HttpFailure failure);

// failureText followed by the technical detail in brackets, when there is one.
std::string failureTextWithDetail(HttpFailure failure, std::string_view detail);

}  // namespace velmora
