/*
 * Builds the sentences and the password prompt for the start and login. Texts holding paths, the
 * phone or the service's words pass through printableText before they reach the terminal;
 * loginFailureText leaves that to its users.
 */
#include "cli/program_words.h"

#include "cli/text_width.h"
#include "client/host.h"

namespace velmora::cli {

std::string missingSettingsText(const std::filesystem::path& file) {
    return printableText("pz.ini is missing: looked for " + pathText(file) +
                         "; nothing was sent. Give --program-dir DIR, the folder that holds "
                         "pz.ini (default: the folder of the executable)");
}

std::string loginFailureText(const AccountResult& done) {
    const AccountOutcome& account = done.account;
    // The order matters: without a usable answer there is no refusal to report, so a failed
    // request and an answer not understood are ruled out first.
    if (account.failure != HttpFailure::None) {
        return "the betting service is unreachable: " + done.reason;
    }
    if (account.invalidAnswer) {
        return "the betting service gave an answer that is not understood: " + done.reason;
    }
    std::string text = "the betting service refused the login: " + done.reason;
    if (!account.openUrl.empty()) {
        text += " (download: " + account.openUrl + ")";
    }
    return text;
}

std::string passwordRefusedText(const AccountResult& done, int left) {
    return printableText(loginFailureText(done) + "; type the password again (" +
                         std::to_string(left) + (left == 1 ? " try" : " tries") + " left)");
}

// Attempts count from 1, and the first prompt carries no count: attempt 2 of 3 adds " (try 2 of
// 3)".
std::string passwordPrompt(const std::string& phone, int attempt, int tries) {
    std::string prompt = "Password for " + phone;
    if (attempt > 1) {
        prompt += " (try " + std::to_string(attempt) + " of " + std::to_string(tries) + ")";
    }
    return printableText(prompt + ": ");
}

}  // namespace velmora::cli
