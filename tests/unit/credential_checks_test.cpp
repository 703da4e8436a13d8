// The run credentials a run refuses before anything is sent: control characters in the token,
// user name and password, invisible characters pasted with any of them, and server addresses that are not a host name or an IP address.
#include "engine/run/credential_checks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using engine::RunCredentials;

namespace {

// Runs a table of credentials through `engine::credential_problem` and compares each answer with
// the start of the expected message, or with nothing where the credentials pass. `with_server` and
// `with_token` copy `usable` and replace one field, so the replaced field alone can decide the
// outcome. The table is filled during static initialisation from `usable` and `bad_address`, which
// therefore have to stay above it in this file. The loop then checks both ends of a refusal and
// that neither secret appears in it.
const RunCredentials usable{"zt.example.com", "tok123", "admin", "secret"};

// One row of the table. Rows with a wrong user name or password spell out the four credentials by
// position: server address, token, user name, password. Swapping two of them would still compile,
// since all four are text.
struct CredentialCase {
    const char* name;
    RunCredentials credentials;
    // The expected text stops early in many rows, so the remaining words of a message can change
    // without touching the table. Where the advice itself matters, as for the overlong names, the
    // row carries more of the sentence.
    std::optional<std::string> problem; // the start of the log line; nothing: accepted
};

RunCredentials with_server(std::string server)
{
    // A copy, because `usable` is shared by the rows and has to stay acceptable for the next one.
    RunCredentials credentials = usable;
    credentials.server_dns = std::move(server);
    return credentials;
}

RunCredentials with_token(std::string token)
{
    // As in `with_server`, the other three fields stay acceptable, so a refusal can come from the
    // token alone.
    RunCredentials credentials = usable;
    credentials.api_token = std::move(token);
    return credentials;
}

// Has to be defined before `cases`: objects of one source file are initialised in the order of
// their definitions, and the rows append to this string while the table is built.
const std::string bad_address = "The server address ";

// Lengths sit on both sides of the limits: a label of 63 passes and one of 64 is refused;
// 63+63+63+61 plus three dots is 253 and passes, four labels of 63 plus three dots make 255 and
// are refused. "zt." with 299 letters breaks both limits, and the total of 302 is what gets
// reported. Places count from 1, so after the 16 characters of "tok123-abc-defgh" the no-break
// space is character 17. The token with a NUL gives its length, 7, since the text would otherwise
// end at the NUL.
const CredentialCase cases[] = {
    // Refused: what would change the header block or the URL.
    {"token with line feed", with_token("tok123\n"), "The API token holds a line break,"},
    {"token with carriage return", with_token("tok\r123"), "The API token holds a line break,"},
    {"token with NUL", with_token(std::string("tok\0" "123", 7)), "The API token holds a NUL character,"},
    {"token with tab", with_token("tok\t123"), "The API token holds a tab,"},
    {"token with DEL", with_token("tok\x7f"), "The API token holds a control character,"},
    {"user with line feed", {"zt.example.com", "tok", "admin\n", "secret"},
     "The Zenthora Administrator name holds a line break,"},
    {"password with escape", {"zt.example.com", "tok", "admin", "se\x1b[0mcret"},
     "The Zenthora Administrator password holds a control character,"},
    {"address with hash", with_server("zt.example.com#"), bad_address + "holds \"#\","},
    {"address with path", with_server("zt.example.com/api"), bad_address + "holds \"/\","},
    {"address with query", with_server("zt.example.com?x=1"), bad_address + "holds \"?\","},
    {"address with user part", with_server("evil@zt.example.com"), bad_address + "holds \"@\","},
    {"address with blank", with_server("zt example.com"), bad_address + "holds a blank,"},
    {"address with trailing blank", with_server("zt.example.com "), bad_address + "holds a blank,"},
    {"empty address", with_server(""), bad_address + "is empty;"},
    {"address with scheme", with_server("https://zt.example.com"), bad_address + "holds \":\","},
    {"address with port", with_server("zt.example.com:8443"), bad_address + "holds \":\","},
    {"address with line feed", with_server("zt.example.com\n"), bad_address + "holds a control character,"},
    {"address read as an option", with_server("-oProxyCommand"), bad_address + "is not a host name"},
    {"address with empty label", with_server("zt..example.com"), bad_address + "is not a host name"},
    {"address with letters outside ASCII", with_server("z\xc3\xbc.example"), bad_address + "holds a letter outside"},
    {"IPv4 out of range", with_server("10.0.0.256"), bad_address + "is not a host name"},
    {"IPv6 without brackets", with_server("::1"), bad_address + "holds \":\","},
    {"IPv6 with two gaps", with_server("[1::2::3]"), bad_address + "is not an IPv6 address in brackets"},
    {"IPv6 with path", with_server("[::1]/x"), bad_address + "holds \"[\","},
    // Too long, with nothing else wrong: the length is named, not the advice about https://.
    {"label of 64 characters", with_server(std::string(64, 'a') + ".example.com"),
     bad_address + "has a part of 64 characters (\"aaaaaaaaaaaaaaaaaaaa...\"); each part of a host name between dots "
                   "has at most 63; check the name you typed."},
    {"label of 299 characters", with_server("zt." + std::string(299, 'b')),
     bad_address + "is 302 characters long; a host name has at most 253; check the name you typed."},
    {"name of 255 characters", with_server(std::string(63, 'c') + "." + std::string(63, 'c') + "." +
                                           std::string(63, 'c') + "." + std::string(63, 'c')),
     bad_address + "is 255 characters long; a host name has at most 253;"},
    {"long label with a path", with_server(std::string(64, 'd') + "/api"), bad_address + "holds \"/\","},
    // Refused: invisible characters, named with their place and never with the secret.
    {"token with no-break space", with_token("tok123-abc-defgh\xc2\xa0"),
     "The API token holds a no-break space (U+00A0) at character 17; type it again without it."},
    {"token with zero-width space", with_token("\xe2\x80\x8btok123"), "The API token holds a zero-width space (U+200B) at character 1;"},
    {"token with zero-width non-joiner", with_token("tok\xe2\x80\x8c" "123"), "The API token holds a zero-width non-joiner (U+200C) at character 4;"},
    {"token with zero-width joiner", with_token("tok\xe2\x80\x8d"), "The API token holds a zero-width joiner (U+200D) at character 4;"},
    {"token with word joiner", with_token("t\xe2\x81\xa0ok"), "The API token holds a word joiner (U+2060) at character 2;"},
    {"token with byte-order mark", with_token("\xef\xbb\xbftok"), "The API token holds a byte-order mark (U+FEFF) at character 1;"},
    {"token with soft hyphen", with_token("to\xc2\xadk"), "The API token holds a soft hyphen (U+00AD) at character 3;"},
    // Characters before it count as one each, however many bytes they take.
    {"password with narrow no-break space after umlauts", {"zt.example.com", "tok", "admin", "\xc3\xa4\xc3\xb6\xe2\x80\xaf"},
     "The Zenthora Administrator password holds a narrow no-break space (U+202F) at character 3;"},
    {"user with no-break space", {"zt.example.com", "tok", "ad\xc2\xa0min", "secret"},
     "The Zenthora Administrator name holds a no-break space (U+00A0) at character 3;"},
    {"address with zero-width space", with_server("zt.example.com\xe2\x80\x8b"),
     bad_address + "holds a zero-width space (U+200B) at character 15; type it again without it."},
    {"address with no-break space", with_server("zt\xc2\xa0" "example.com"), bad_address + "holds a no-break space (U+00A0) at character 3;"},
    // Accepted: blanks and quotes in secrets pass as typed, every form of address.
    {"password with blanks and quotes", {"zt.example.com", "tok", "ad min", " pass \"word' "}, std::nullopt},
    {"token with blanks and quotes", with_token(" Bearer \"x y\" "), std::nullopt},
    {"password outside ASCII", {"zt.example.com", "tok", "admin", "p\xc3\xa4ss"}, std::nullopt},
    {"single-label host", with_server("zenthora"), std::nullopt},
    {"label of 63 characters", with_server(std::string(63, 'e') + ".example.com"), std::nullopt},
    {"name of 253 characters", with_server(std::string(63, 'f') + "." + std::string(63, 'f') + "." +
                                           std::string(63, 'f') + "." + std::string(61, 'f')), std::nullopt},
    {"host with hyphens and digits", with_server("zt-01.corp-2.example"), std::nullopt},
    {"IPv4", with_server("192.168.10.4"), std::nullopt},
    {"IPv6 loopback", with_server("[::1]"), std::nullopt},
    {"IPv6 full", with_server("[2001:db8:0:0:0:0:0:1]"), std::nullopt},
    {"IPv6 with IPv4 tail", with_server("[::ffff:192.0.2.1]"), std::nullopt},
};

// The search for secrets looks for plain substrings, so a new refused row needs a token and
// password that do not happen to occur in its own message. The token "tok", for example, would be
// found inside the word "token" of a message about the API token.
TEST(CredentialProblem, RefusedOrAccepted_AsTheTableSays)
{
    for (const CredentialCase& c : cases) {
        // Names the row in a failure, since the expectations below are the same lines for each of
        // them.
        SCOPED_TRACE(c.name);
        const std::optional<std::string> problem = engine::credential_problem(c.credentials);
        // An accepted row ends here: there is no message whose start, end or content could be
        // checked.
        if (!c.problem) {
            EXPECT_EQ(problem, std::nullopt);
            continue;
        }
        // Stops the test if nothing was refused, because the lines below dereference the optional.
        ASSERT_TRUE(problem.has_value());
        // Compared as a prefix, because the rows leave out the end of the sentence; the full
        // message is printed when the comparison fails.
        EXPECT_TRUE(problem->starts_with(*c.problem)) << *problem;
        // The closing request is the same for each refusal, so it is checked here and not repeated
        // in the rows.
        EXPECT_TRUE(problem->ends_with("Please correct and re-trigger upload")) << *problem;
        // A refused secret is described, never shown.
        for (const std::string& secret : {c.credentials.api_token, c.credentials.admin_password})
            EXPECT_EQ(problem->find(secret), std::string::npos) << *problem;
    }
}

} // namespace
