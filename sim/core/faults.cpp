/*
 * Turns a JSON script into an ordered list of rules, each holding a flat queue of steps, and hands
 * those steps out one request at a time. The constructor checks the script up front through
 * parse_steps and parse_step and throws at the first problem, so next only has to match and count.
 * The counters skipped and used live in the rules, change under the mutex and only grow, so a rule
 * whose steps are spent stays spent for the life of the object.
 */
#include "core/faults.h"

#include <set>
#include <sstream>

namespace sim {

namespace {

// Members that describe the rule rather than a step; parse_step accepts them only when the rule
// object is itself the step.
const std::set<std::string> rule_members{"method", "path", "port", "skip", "times", "steps", "statuses"};

int status_of(const Json& value)
{
    // The type test has to come first, because get<int>() on text would throw the JSON library's
    // own exception instead of FaultScriptError. Both ends of the range pass: 100 and 599 are
    // accepted, 99 and 600 are not.
    if (!value.is_number_integer() || value.get<int>() < 100 || value.get<int>() > 599)
        throw FaultScriptError("a status must be a number from 100 to 599, not " + value.dump());
    return value.get<int>();
}

// The first kind found in the chain below decides, and the order matters because "status" also
// serves as a detail of other kinds: {"stall_seconds": 2, "status": 504} must become a stall that
// ends in 504, not a plain status step.
FaultStep parse_step(const Json& object, bool ignore_rule_members)
{
    static const std::set<std::string> step_members{
        "status", "body", "stall_seconds", "late_seconds", "close_connection", "cut_body", "stop_server", "admin_output",
        "exit_status", "pass"};
    if (!object.is_object())
        throw FaultScriptError("a step must be a JSON object: " + object.dump());
    for (const auto& [key, value] : object.items())
        if (!step_members.contains(key) && !(ignore_rule_members && rule_members.contains(key)))
            throw FaultScriptError("unknown member \"" + key + "\" in " + object.dump());

    FaultStep step;
    // Only a literal true counts. {"pass": false} matches no branch and ends in the error at the
    // bottom of the chain.
    auto flag = [&](const char* key) { return object.contains(key) && object.at(key) == true; };
    if (object.contains("stall_seconds")) {
        const Json& seconds = object.at("stall_seconds");
        if (!seconds.is_number() || seconds.get<double>() < 0)
            throw FaultScriptError("\"stall_seconds\" must be a number of seconds");
        step.kind = FaultStep::Kind::stall;
        step.seconds = seconds.get<double>();
        if (object.contains("status"))
            step.status = status_of(object.at("status"));
    } else if (object.contains("late_seconds")) {
        const Json& seconds = object.at("late_seconds");
        if (!seconds.is_number() || seconds.get<double>() < 0)
            throw FaultScriptError("\"late_seconds\" must be a number of seconds");
        step.kind = FaultStep::Kind::late;
        step.seconds = seconds.get<double>();
    } else if (flag("close_connection")) {
        step.kind = FaultStep::Kind::close_connection;
    } else if (flag("cut_body")) {
        step.kind = FaultStep::Kind::cut_body;
        if (object.contains("status"))
            step.status = status_of(object.at("status"));
    } else if (flag("stop_server")) {
        step.kind = FaultStep::Kind::stop_server;
    } else if (object.contains("admin_output")) {
        if (!object.at("admin_output").is_string())
            throw FaultScriptError("\"admin_output\" must be text");
        step.kind = FaultStep::Kind::admin_output;
        step.output = object.at("admin_output").get<std::string>();
        if (object.contains("exit_status")) {
            if (!object.at("exit_status").is_number_integer())
                throw FaultScriptError("\"exit_status\" must be a number");
            step.exit_status = object.at("exit_status").get<int>();
        }
    } else if (object.contains("status")) {
        step.kind = FaultStep::Kind::status;
        step.status = status_of(object.at("status"));
    } else if (flag("pass")) {
        step.kind = FaultStep::Kind::pass;
    } else {
        throw FaultScriptError("a step needs one of status, stall_seconds, late_seconds, close_connection, cut_body, "
                               "stop_server, admin_output or pass: " + object.dump());
    }
    if (object.contains("body"))
        step.body = object.at("body");
    return step;
}

std::vector<FaultStep> parse_steps(const Json& rule)
{
    std::vector<FaultStep> steps;
    // In the two list forms the rule object never goes through parse_step, so its unknown members
    // must be caught here.
    if (rule.contains("steps") || rule.contains("statuses"))
        for (const auto& [key, value] : rule.items())
            if (!rule_members.contains(key) && key != "body")
                throw FaultScriptError("unknown member \"" + key + "\" in " + rule.dump());
    if (rule.contains("steps")) {
        if (!rule.at("steps").is_array())
            throw FaultScriptError("\"steps\" must be an array");
        // A listed step may not carry rule members: "times" or "path" inside it is refused as
        // unknown.
        for (const Json& step : rule.at("steps"))
            steps.push_back(parse_step(step, false));
        return steps;
    }
    if (rule.contains("statuses")) {
        if (!rule.at("statuses").is_array())
            throw FaultScriptError("\"statuses\" must be an array");
        for (const Json& status : rule.at("statuses")) {
            FaultStep step;
            step.kind = FaultStep::Kind::status;
            step.status = status_of(status);
            if (rule.contains("body"))
                step.body = rule.at("body");
            steps.push_back(step);
        }
        return steps;
    }
    long long times = 1;
    if (rule.contains("times")) {
        if (!rule.at("times").is_number_integer() || rule.at("times").get<long long>() < 1)
            throw FaultScriptError("\"times\" must be a positive number");
        times = rule.at("times").get<long long>();
    }
    const FaultStep step = parse_step(rule, true);
    // Repetition is unrolled into copies, so next needs just one index: {"status": 503, "times":
    // 3} becomes three equal steps.
    steps.assign(static_cast<std::size_t>(times), step);
    return steps;
}

} // namespace

std::string describe(const FaultStep& step)
{
    switch (step.kind) {
    case FaultStep::Kind::pass: return "pass";
    case FaultStep::Kind::status: return "status " + std::to_string(step.status);
    case FaultStep::Kind::stall: {
        // A stream prints 35 as "35", where std::to_string would give "35.000000".
        std::ostringstream seconds;
        seconds << step.seconds;
        std::string text = "stall " + seconds.str() + "s";
        return step.status ? text + " then status " + std::to_string(step.status) : text;
    }
    case FaultStep::Kind::late: {
        std::ostringstream seconds;
        seconds << step.seconds;
        return "answer after " + seconds.str() + "s";
    }
    case FaultStep::Kind::close_connection: return "close connection";
    case FaultStep::Kind::cut_body:
        return step.status ? "cut body of status " + std::to_string(step.status) : "cut body";
    case FaultStep::Kind::stop_server: return "stop server";
    case FaultStep::Kind::admin_output: return "admin output";
    }
    // Reached only by a value outside the enumerators; the switch returns for each named kind.
    return "unknown";
}

FaultScript::FaultScript(const Json& script)
{
    // A script may be an object with "rules" or the bare array. The pointer lets both go through
    // one loop without copying the array.
    const Json* rules = &script;
    if (script.is_object()) {
        if (!script.contains("rules"))
            throw FaultScriptError("the fault script needs \"rules\"");
        rules = &script.at("rules");
    }
    if (!rules->is_array())
        throw FaultScriptError("the fault rules must be an array");
    for (const Json& object : *rules) {
        if (!object.is_object() || !object.contains("method") || !object.at("method").is_string() ||
            !object.contains("path") || !object.at("path").is_string() ||
            !object.at("path").get<std::string>().starts_with("/"))
            throw FaultScriptError("every rule needs \"method\" and a \"path\" beginning with \"/\": " + object.dump());
        Rule rule;
        rule.method = object.at("method").get<std::string>();
        rule.path = object.at("path").get<std::string>();
        if (rule.path.ends_with("*")) {
            rule.prefix = true;
            rule.path.pop_back();
        }
        if (object.contains("port")) {
            if (!object.at("port").is_number_integer())
                throw FaultScriptError("\"port\" must be a number");
            rule.port = object.at("port").get<int>();
        }
        if (object.contains("skip")) {
            if (!object.at("skip").is_number_integer() || object.at("skip").get<long long>() < 0)
                throw FaultScriptError("\"skip\" must be a number of requests");
            rule.skip = object.at("skip").get<long long>();
        }
        rule.steps = parse_steps(object);
        rules_.push_back(std::move(rule));
    }
}

std::optional<FaultStep> FaultScript::next(std::string_view method, std::string_view path, int port)
{
    std::lock_guard lock(mutex_);
    for (Rule& rule : rules_) {
        const bool method_matches = rule.method == "*" || rule.method == method;
        const bool path_matches = rule.prefix ? path.starts_with(rule.path) : path == rule.path;
        const bool port_matches = !rule.port || *rule.port == port;
        // A rule with an empty step list meets used == steps.size() from the start and is passed
        // over like a spent one.
        if (!method_matches || !path_matches || !port_matches || rule.used == rule.steps.size())
            continue;
        // A skipped request ends the search, so later rules do not see it. With skip 1 and two
        // steps, the first matching request gets nothing, the second steps[0], the third steps[1],
        // and the fourth falls through to later rules.
        if (rule.skipped < rule.skip) {
            ++rule.skipped;
            return std::nullopt;
        }
        return rule.steps[rule.used++];
    }
    return std::nullopt;
}

} // namespace sim
