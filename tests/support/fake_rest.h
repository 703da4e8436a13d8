// A stand-in for the server behind the REST client: it records every request and answers with
// JSON chosen by the test, so passes and runs go without a network.
#pragma once

#include "common/json.h"
#include "modules/url_requests.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct FakeAnswer {
    long status = 200;
    std::optional<Json> body; // nothing: an empty body
    bool connection_failure = false;
    std::string failure_text = "connection refused"; // what the transport says of the failure
    std::optional<std::string> text{}; // sent as it is instead of body: a page of markup, a broken answer
};

class FakeRest {
public:
    explicit FakeRest(std::string server_dns = "zt.example") : server_dns_(std::move(server_dns)) { reset(); }

    // Installs a fresh REST client state for the server that talks to this object and never
    // sleeps; the requests and the answers by URL are forgotten.
    void reset()
    {
        url_requests::state() = url_requests::State();
        url_requests::State& s = url_requests::state();
        s.server_dns = server_dns_;
        s.api_token = "token-never-shown";
        s.header_options = {{"Authorization", s.api_token}};
        s.sleep = [](std::chrono::seconds) {};
        s.transport = [this](const url_requests::HttpRequest& request) { return exchange(request); };
        requests.clear();
        answers_by_url.clear();
    }
    ~FakeRest() { url_requests::state() = url_requests::State(); }
    FakeRest(const FakeRest&) = delete;
    FakeRest& operator=(const FakeRest&) = delete;

    // The answer for a request to a path of the endpoint table; unset paths answer 200 with {}.
    std::function<FakeAnswer(std::string_view path, const Json& body)> answer;
    // Answers given as they are to requests for these URLs, before answer is asked.
    std::map<std::string, url_requests::HttpAttempt> answers_by_url;
    // Sees each request as it goes out: for a test that keeps one timeline of all a run does.
    std::function<void(const url_requests::HttpRequest&)> on_request;

    std::vector<url_requests::HttpRequest> requests;

    // The requests sent to one path, with their bodies parsed.
    std::vector<Json> bodies_sent_to(std::string_view path) const
    {
        std::vector<Json> bodies;
        for (const auto& request : requests)
            if (path_of(request.url) == path)
                bodies.push_back(Json::parse(request.body, nullptr, false));
        return bodies;
    }

    static std::string path_of(const std::string& url)
    {
        const auto host_end = url.find('/', std::string("https://").size());
        return host_end == std::string::npos ? "" : url.substr(host_end + 1);
    }

private:
    std::string server_dns_;

    url_requests::HttpAttempt exchange(const url_requests::HttpRequest& request)
    {
        requests.push_back(request);
        if (on_request)
            on_request(request);
        if (const auto given = answers_by_url.find(request.url); given != answers_by_url.end())
            return given->second;
        const Json body = Json::parse(request.body, nullptr, false);
        const FakeAnswer reply = answer ? answer(path_of(request.url), body) : FakeAnswer{200, Json::object()};
        url_requests::HttpAttempt attempt;
        if (reply.connection_failure) {
            attempt.failure = url_requests::HttpAttempt::Failure::connection;
            attempt.error = reply.failure_text;
            return attempt;
        }
        attempt.status = reply.status;
        attempt.body = reply.text ? *reply.text : reply.body ? reply.body->dump() : "";
        return attempt;
    }
};

} // namespace test_support
