// Trust on first use for a server whose certificate no trusted authority signed. Before anything
// is sent to the server (the Admin tool's account check included), one handshake that sends
// nothing shows whether the certificate is trusted; when it is signed by no authority this
// computer trusts, or its key is not the one trusted for the server before, the user sees the
// certificate and decides. A trusted key is pinned for the server and later runs go through
// without a question; a certificate for another name, or expired, is refused as always.
#pragma once

#include "engine/base/log_sink.h"
#include "modules/pinned_keys.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class RunRecord;

struct TrustQuestion {
    std::string server;
    std::vector<std::string> certificate_lines; // subject, issuer, validity, fingerprint
    std::string key_sha256;                     // the presented key's: 64 hexadecimal digits
    std::optional<std::string> pinned_sha256;   // the key trusted before, when this one differs
};

// True: trust the key for the server from now on (replacing the one trusted before).
using TrustQuestionAsker = std::function<bool(const TrustQuestion& question)>;

struct TrustChoice {
    TrustQuestionAsker ask; // the window's question; empty: nobody to ask (the console)
    // The key the user trusts beforehand (main_app --trust-certificate): 64 lower-case digits.
    std::optional<std::string> trusted_key_sha256;
};

// Sets the REST client's pin for the server and says whether the run may go on; when not, the
// log says why and how to trust the certificate, and the record's end says so. A server that
// cannot be reached goes on: the checks after this one say that as they always have.
bool server_trusted(LogSink* log_view, RunRecord& record, const std::string& server_dns, const TrustChoice& choice,
                    const url_requests::PinnedKeys& keys);

// "AB:CD:...", the form the log and the window show a key's SHA-256 in.
std::string fingerprint_text(const std::string& key_sha256);

// A SHA-256 as the user types it (colons, blanks and letter case aside): the 64 lower-case
// digits, or nothing when it is not one.
std::optional<std::string> key_sha256_of_text(std::string_view text);

} // namespace engine
