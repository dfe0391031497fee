#pragma once

#include <string>

namespace velmora {

// Which feed channel to start and the token it is started with.
struct FeedChoice {
    int channel = 2;    // "单选框1" / "单选框2": 1 or 2, 0 when neither is chosen
    std::string token;  // "编辑框_token"

    // Anything but 1 or 2 leaves neither chosen.
    void choose(int wanted) { channel = wanted == 1 || wanted == 2 ? wanted : 0; }
    friend bool operator==(const FeedChoice&, const FeedChoice&) = default;
};

}  // namespace velmora
