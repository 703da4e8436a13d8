/*
 * Runs the uploader programs against a live simulator and hands each test the results. A test
 * starts from a fresh work folder, then start_simulator() and install_program() fill it, in either
 * order, since both write the locator file that needs the two of them. Runs made through the
 * fixture go through set_up_program(), which turns the fixture's folders, host, user and simulator
 * into environment variables, and most then go through run_started_program(), which feeds input,
 * waits and collects output. What the server saw is read back over HTTPS or from files in the
 * simulator's data folder. Free functions compare texts with the expected files and parse import
 * output.
 */
#include "support/e2e_fixture.h"

#include "common/path_text.h"
#include "common/property_list.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <httplib.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

namespace {

// fromStdString reads the bytes as UTF-8, so text handed to Qt through here has to be UTF-8.
QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string read_text(const fs::path& path)
{
    // Binary mode keeps carriage returns and the final newline, which expect_expected_file()
    // compares. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text)
{
    // An output stream does not create folders, so the missing parents are made first; an existing
    // file is replaced whole.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Hard links keep the executables' own paths (the programs find their resources beside
// themselves) without copying large debug builds; a copy where linking is not possible.
void link_or_copy(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to.parent_path());
    // The error_code form reports a failed link, for example across file systems, without
    // throwing, so that the copy can follow. A copy that fails does throw.
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error)
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The paths have no leading slash on purpose: joining an absolute path to sysroot_ would drop
// sysroot_ and point at the real system. On Linux "C:" is just an ordinary folder name below it.
std::string admin_fixed_path(Host host)
{
    return host == Host::macos ? "Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin"
                               : "C:/Program Files/Zenthora/admin/ZenthoraAdmin.exe";
}

} // namespace

// The text is more than a label: set_up_program() passes it to the programs as
// ZENTHORA_UPLOADER_HOST.
std::string host_name(Host host)
{
    return host == Host::macos ? "macos" : "windows";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Host;
// failures and parameter values then show the name instead of raw bytes.
void PrintTo(Host host, std::ostream* out)
{
    *out << host_name(host);
}

fs::path samples_folder()
{
    return ZT_SAMPLES_BUILD_DIR;
}

// A missing file reads as empty text, which is not valid JSON, so the caller gets a parse
// exception rather than an empty object.
Json read_json(const fs::path& path)
{
    return Json::parse(read_text(path));
}

fs::path expected_folder()
{
    return ZT_E2E_EXPECTED_DIR;
}

void expect_expected_file(const fs::path& relative, const std::string& actual)
{
    const fs::path path = expected_folder() / relative;
    // Only the exact value "1" rewrites the file. The null check comes first because a string_view
    // must not be made from a null pointer.
    if (const char* update = std::getenv("ZT_E2E_UPDATE_EXPECTED"); update && std::string_view(update) == "1") {
        write_text(path, actual);
        std::cout << "[ expected ] rewrote " << path.string() << '\n';
        return;
    }
    // A failed ASSERT leaves only this function, so the calling test carries on with its next
    // statement.
    ASSERT_TRUE(fs::exists(path)) << "No expected file " << path.string()
                                  << "; run the test with ZT_E2E_UPDATE_EXPECTED=1 to write it, then review it.";
    const std::string expected = read_text(path);
    if (expected == actual)
        return;
    std::istringstream expected_lines(expected);
    std::istringstream actual_lines(actual);
    std::string expected_line;
    std::string actual_line;
    int number = 0;
    while (true) {
        ++number;
        // Both streams are read before either result is tested, so the two stay on the same line
        // number.
        const bool more_expected = static_cast<bool>(std::getline(expected_lines, expected_line));
        const bool more_actual = static_cast<bool>(std::getline(actual_lines, actual_line));
        if (!more_expected && !more_actual)
            break;
        if (more_expected != more_actual || expected_line != actual_line) {
            ADD_FAILURE() << relative.string() << " differs from the expected file at line " << number << ":\n"
                          << "  expected: " << (more_expected ? expected_line : "(end of file)") << "\n"
                          << "  actual:   " << (more_actual ? actual_line : "(end of file)") << "\n"
                          << "Whole actual text:\n"
                          << actual;
            return;
        }
    }
    // Reached when the texts differ but their lines do not: "a\nb\n" and "a\nb" both give the
    // lines a and b, then end together on the third pass.
    ADD_FAILURE() << relative.string() << " differs from the expected file in its line endings or final newline";
}

// Walks the output line by line, and the first line with "DETAIL:" settles the answer, even when
// it yields nothing. For "DETAIL: (a b (c) d)" the text is cut at the next parenthesis to "a b ",
// whose words are a and b, so the result is "b".
std::optional<std::string> detail_identifier(std::string_view output)
{
    std::size_t start = 0;
    while (start <= output.size()) {
        // Either line-ending character ends a line, so "\r\n" yields an extra empty line, which
        // cannot match and does no harm.
        std::size_t end = output.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = output.size();
        const std::string_view line = output.substr(start, end - start);
        if (line.find("DETAIL:") != std::string_view::npos) {
            const std::size_t open = line.find('(');
            if (open == std::string_view::npos)
                return std::nullopt;
            std::string_view inside = line.substr(open + 1);
            // Cutting at whichever parenthesis comes next takes two steps; when one is not found,
            // substr keeps the whole text.
            inside = inside.substr(0, inside.find('('));
            inside = inside.substr(0, inside.find(')'));
            std::vector<std::string> words;
            std::string word;
            for (char c : inside) {
                // isspace is undefined for negative values, which a plain char can hold for
                // non-ASCII bytes, hence the cast.
                if (std::isspace(static_cast<unsigned char>(c))) {
                    if (!word.empty())
                        words.push_back(word);
                    word.clear();
                } else {
                    word += c;
                }
            }
            // The last word is usually ended by the parenthesis, not by a space, so it has not
            // been stored yet.
            if (!word.empty())
                words.push_back(word);
            return words.size() >= 2 ? std::optional(words[1]) : std::nullopt;
        }
        // After the last line this goes one past the size, which ends the loop; empty output is
        // still scanned once as one empty line.
        start = end + 1;
    }
    return std::nullopt;
}

// --- SimulatorProcess ---------------------------------------------------------------------

struct SimulatorProcess::Process {
    // Defined here so that the header needs only a forward declaration of QProcess.
    QProcess process;
};

// Returns only once the simulator has written sim.json, and throws if it fails to start, ends
// early or takes too long. After a throw the destructor does not run, but destroying the QProcess
// member kills a simulator that is still running.
SimulatorProcess::SimulatorProcess(const SimulatorSetup& setup, const fs::path& data_folder)
    : setup_(setup), data_folder_(data_folder), process_(std::make_unique<Process>())
{
    fs::create_directories(data_folder_);
    // The two input files lie beside the data folder, not in it, so start_simulator() can clear
    // that folder without touching them.
    const fs::path seed = data_folder_.parent_path() / "sim-seed.json";
    const fs::path faults = data_folder_.parent_path() / "sim-faults.json";
    write_text(seed, setup.seed.dump(2));
    write_text(faults, setup.faults.dump(2));

    QProcess& process = process_->process;
    process.setProgram(q(ZT_SIM_EXE));
    process.setArguments({q("--data"), q(data_folder_.string()), q("--seed"), q(seed.string()),
                          q("--faults"), q(faults.string()), q("--token"), q(setup.token),
                          q("--admin-user"), q(setup.admin_user), q("--admin-password"), q(setup.admin_password)});
    process.setStandardOutputFile(q((data_folder_ / "sim.out").string()));
    // Both streams share sim.out; opening it a second time without Append would truncate it.
    process.setStandardErrorFile(q((data_folder_ / "sim.out").string()), QIODevice::Append);
    process.start();
    if (!process.waitForStarted(10000))
        throw std::runtime_error("zenthora-sim did not start: " + process.errorString().toStdString());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The file's existence is the ready signal, so the data folder must not hold a sim.json from
    // an earlier simulator; start_simulator() removes the folder first.
    while (!fs::exists(data_folder_ / "sim.json")) {
        // No event loop runs here, so state() alone would not notice that the process had died;
        // waitForFinished(0) makes QProcess look without blocking.
        if (process.state() == QProcess::NotRunning || process.waitForFinished(0))
            throw std::runtime_error("zenthora-sim ended at start: " + output());
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("zenthora-sim was not ready within 30 seconds: " + output());
        std::this_thread::sleep_for(20ms);
    }
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

// Asks politely first, because the simulator writes state.json on its way out and a killed one
// cannot. Calling it again is harmless, as the destructor does after an explicit stop.
void SimulatorProcess::stop()
{
    QProcess& process = process_->process;
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool SimulatorProcess::running() const
{
    // This is QProcess's own record, which without an event loop is refreshed only by its waiting
    // calls. It can therefore still say running just after the simulator has ended by itself.
    return process_->process.state() != QProcess::NotRunning;
}

// Asks the live server first and falls back to state.json when the simulator is stopped or the
// request fails. If that file does not exist either, the parse throws.
Json SimulatorProcess::state() const
{
    if (running()) {
        const Json locator = read_json(data_folder_ / "sim.json");
        httplib::SSLClient client(locator.at("address").get<std::string>(), locator.at("web_port").get<int>());
        // The client accepts only a certificate that chains to the simulator's own authority, so
        // the system's certificate store plays no part.
        client.set_ca_cert_path(ca_file().c_str());
        client.enable_server_certificate_verification(true);
        if (auto answer = client.Get("/_sim/state"); answer && answer->status == 200)
            return Json::parse(answer->body);
    }
    return read_json(data_folder_ / "state.json");
}

// Reads the whole log again on each call, so a later call also sees newer requests; a log that
// does not exist yet gives an empty list.
std::vector<Json> SimulatorProcess::requests() const
{
    std::ifstream in(data_folder_ / "requests.jsonl", std::ios::binary);
    std::vector<Json> entries;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            entries.push_back(Json::parse(line));
    return entries;
}

std::vector<Json> SimulatorProcess::requests(std::string_view method, std::string_view path) const
{
    std::vector<Json> matching;
    // The list is a fresh copy that lives until the loop ends, so its entries can be moved out.
    for (Json& entry : requests())
        if (entry["method"] == method && entry["path"] == path)
            matching.push_back(std::move(entry));
    return matching;
}

// An empty list can also mean that the simulator is stopped or did not answer, so it does not
// prove by itself that nothing is held.
std::vector<std::string> SimulatorProcess::held() const
{
    if (!running())
        return {};
    const Json locator = read_json(data_folder_ / "sim.json");
    httplib::SSLClient client(locator.at("address").get<std::string>(), locator.at("web_port").get<int>());
    client.set_ca_cert_path(ca_file().c_str());
    client.enable_server_certificate_verification(true);
    const auto answer = client.Get("/_sim/held");
    if (!answer || answer->status != 200)
        return {};
    return Json::parse(answer->body).at("held").get<std::vector<std::string>>();
}

std::string SimulatorProcess::output() const
{
    return read_text(data_folder_ / "sim.out");
}

// --- EndToEndTest -------------------------------------------------------------------------

void EndToEndTest::SetUp()
{
    // A fatal failure here makes GoogleTest skip the test body but still call TearDown(), with
    // work_ still empty.
    if (!std::getenv("ZENTHORA_SIM_NAMESPACE"))
        GTEST_FAIL() << "End-to-end tests run inside a private network namespace: run them with ctest, or as "
                        "`sim/with-simulator.sh --no-simulator -- <test executable>` from the build folder.";
    std::random_device random;
    // Two random numbers make it very unlikely that tests running at the same time share a folder.
    work_ = fs::temp_directory_path() / ("zt-e2e-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(work_);
}

void EndToEndTest::TearDown()
{
    // The simulator has to end before its data folder is deleted under it. ZT_E2E_KEEP set to any
    // value, even an empty one, leaves the folder for inspection.
    simulator_.reset();
    std::error_code ignored;
    if (!work_.empty() && !std::getenv("ZT_E2E_KEEP"))
        fs::remove_all(work_, ignored);
}

void EndToEndTest::start_simulator(const SimulatorSetup& setup)
{
    // The old simulator must be gone first: it holds the fixed ports that the new one needs, and
    // its folder is about to be removed.
    simulator_.reset();
    const fs::path data = work_ / "sim";
    fs::remove_all(data);
    simulator_ = std::make_unique<SimulatorProcess>(setup, data);
    write_admin_locator();
}

SimulatorProcess& EndToEndTest::simulator()
{
    if (!simulator_)
        throw std::logic_error("start_simulator() first");
    return *simulator_;
}

// Sets the folders that the other helpers build on, then fills them. With parent "x", macos gives
// the base x/base and the program x/base/ZenthoraUploader, while windows uses x/ZenthoraUploader
// for both.
void EndToEndTest::install_program(Host host, std::string_view parent_folder)
{
    host_ = host;
    // Going through u8string makes the path from UTF-8 whatever the locale's narrow encoding is.
    const fs::path parent = work_ / fs::path(std::u8string(parent_folder.begin(), parent_folder.end()));
    if (host == Host::macos) {
        base_ = parent / "base";
        program_ = base_ / "ZenthoraUploader";
    } else {
        program_ = parent / "ZenthoraUploader";
        base_ = program_;
    }
    sysroot_ = work_ / "sysroot";
    link_or_copy(ZT_MAIN_APP, program_ / "main_app");
    link_or_copy(ZT_UPLOADER_APP, program_ / "Zenthora Uploader");
    const fs::path resources = program_ / "_internal";
    fs::create_directories(resources / "templates");
    fs::copy_file(fs::path(ZT_SOURCE_DIR) / "templates" / "deployment.json", resources / "templates" / "deployment.json",
                  fs::copy_options::overwrite_existing);
    const fs::path media = fs::path(ZT_SOURCE_DIR) / "media";
    fs::create_directories(resources / "media");
    if (fs::exists(media))
        fs::copy(media, resources / "media", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // admin_path() depends on host_ and sysroot_, so both must be set before this.
    link_or_copy(ZT_ADMIN_SIM_EXE, admin_path());
    write_admin_locator();
}

// Leads the Admin stand-in to the simulator even when a program clears the environment.
void EndToEndTest::write_admin_locator()
{
    if (simulator_ && !sysroot_.empty() && fs::exists(admin_path()))
        write_text(admin_path().parent_path() / "zenthora-sim-locator.json",
                   Json{{"data_folder", simulator_->data_folder().string()}}.dump());
}

fs::path EndToEndTest::admin_path() const
{
    return sysroot_ / admin_fixed_path(host_);
}

// Needs sysroot_ to be set already; with an empty one the file would land relative to the current
// folder. Integer values become plist integers and the rest must be strings, since get throws on
// other types.
void EndToEndTest::write_macos_preferences(const Json& recent_servers, const std::string& user)
{
    plist_t root = plist_new_dict();
    plist_t servers = plist_new_array();
    for (const Json& server : recent_servers) {
        plist_t record = plist_new_dict();
        for (const auto& [key, value] : server.items()) {
            if (value.is_number_integer())
                plist_dict_set_item(record, key.c_str(), plist_new_uint(value.get<uint64_t>()));
            else
                plist_dict_set_item(record, key.c_str(), plist_new_string(value.get<std::string>().c_str()));
        }
        // The array takes ownership of the record, as root later does of the array, so the single
        // plist_free(root) releases the whole tree.
        plist_array_append_item(servers, record);
    }
    plist_dict_set_item(root, "recent servers", servers);
    write_text(sysroot_ / "Users" / user / "Library" / "Preferences" / "com.zenthora.Zenthora Admin.plist",
               property_list_xml(root));
    plist_free(root);
    // Makes set_up_program() pass USER from now on, so that the programs look in this user's
    // Library folder.
    user_ = user;
}

fs::path EndToEndTest::cache_folder(std::string_view category) const
{
    return base_ / "cache" / std::string(category);
}

void EndToEndTest::place_sample_pack(std::string_view category, std::string_view pack)
{
    place_pack(category, samples_folder() / "cache" / std::string(category) / (std::string(pack) + ".zip"));
}

void EndToEndTest::place_pack(std::string_view category, const fs::path& zip)
{
    if (!fs::exists(zip))
        throw std::runtime_error("No pack at " + zip.string());
    fs::create_directories(cache_folder(category));
    fs::copy_file(zip, cache_folder(category) / zip.filename(), fs::copy_options::overwrite_existing);
}

void EndToEndTest::stage_cached_packs()
{
    fs::create_directories(downloads_folder());
    for (const char* category : {"macos", "windows", "ios", "android", "tvos", "reports"}) {
        std::error_code missing;
        // With the error_code, a category folder that does not exist yields an empty range instead
        // of an exception. Packs of the same name in two categories share one target, and the
        // later category's copy stays.
        for (const auto& entry : fs::directory_iterator(cache_folder(category), missing))
            if (entry.path().extension() == ".zip" || entry.path().extension() == ".ZIP")
                fs::copy_file(entry.path(), downloads_folder() / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
    }
}

fs::path EndToEndTest::make_pack(std::string_view category, std::string_view zip_name,
                                 const std::vector<PackMember>& members)
{
    const fs::path path = cache_folder(category) / std::string(zip_name);
    fs::create_directories(path.parent_path());
    fs::remove(path);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("Cannot create " + path.string());
    for (const PackMember& member : members) {
        if (member.name.ends_with("/")) {
            zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // The archive frees its copy of the bytes once written.
        char* copy = static_cast<char*>(std::malloc(member.bytes.size() + 1));
        // The extra byte requested above gives even an empty member a real buffer; the size passed
        // on leaves it out. The buffer must come from malloc, because libzip releases it with
        // free.
        std::memcpy(copy, member.bytes.data(), member.bytes.size());
        zip_source_t* source = zip_source_buffer(archive, copy, member.bytes.size(), 1);
        // On success the archive owns the source; on failure it is still ours, so it is freed
        // before the archive is discarded. A repeated name replaces the earlier member instead of
        // failing.
        if (zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("Cannot add " + member.name + " to " + path.string());
        }
    }
    // libzip writes the file only here, and after a failure the archive is still open and has to
    // be discarded. With no members it leaves no file at the path.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("Cannot write " + path.string());
    }
    return path;
}

Credentials EndToEndTest::credentials() const
{
    // Without a simulator the defaults of SimulatorSetup are used, so a program can also be run
    // with no server behind it.
    const SimulatorSetup& setup = simulator_ ? simulator_->setup() : SimulatorSetup{};
    return {"localhost", setup.token, setup.admin_user, setup.admin_password};
}

ProgramRun EndToEndTest::run_main_app(std::chrono::seconds limit)
{
    return run_main_app(credentials(), limit);
}

namespace {

// The four credentials as main_app's prompts take them.
std::string prompted_input(const Credentials& given)
{
    // The order must match the prompts, and the last value needs its newline too.
    return given.server + "\n" + given.token + "\n" + given.admin_user + "\n" + given.admin_password + "\n";
}

} // namespace

ProgramRun EndToEndTest::run_main_app(const Credentials& given, std::chrono::seconds limit)
{
    return run_program(program_ / "main_app", {}, prompted_input(given), {}, limit);
}

ProgramRun EndToEndTest::run_main_app_with_arguments(const std::vector<std::string>& arguments)
{
    return run_program(program_ / "main_app", arguments, prompted_input(credentials()));
}

ProgramRun EndToEndTest::run_window_script(const fs::path& script)
{
    return run_program(program_ / "Zenthora Uploader", {"--script", path_to_utf8(script)});
}

std::string EndToEndTest::fill_details_script() const
{
    const Credentials account = credentials();
    // Each line names its field, so the order need not follow main_app's prompts. Values go in
    // unquoted, although the default password has spaces and quote marks.
    return "fill server " + account.server + "\n" + "fill admin " + account.admin_user + "\n" +
           "fill password " + account.admin_password + "\n" + "fill token " + account.token + "\n";
}

// In the result, finished is false whether kill_when or the limit ended the program, and true only
// if it ended by itself first.
ProgramRun EndToEndTest::run_main_app_killed_when(const std::function<bool()>& kill_when, std::chrono::seconds limit)
{
    QProcess process;
    set_up_program(process, program_ / "main_app", {}, {});
    return run_started_program(process, prompted_input(credentials()), limit, kill_when);
}

ProgramRun EndToEndTest::run_program(const fs::path& program, const std::vector<std::string>& arguments,
                                     const std::string& standard_input,
                                     const std::map<std::string, std::string>& extra, std::chrono::seconds limit)
{
    QProcess process;
    set_up_program(process, program, arguments, extra);
    return run_started_program(process, standard_input, limit);
}

// The caller owns the process, and destroying it kills a program that is still running. A program
// that did not start is returned as well, in the NotRunning state.
std::unique_ptr<QProcess> EndToEndTest::start_program(const fs::path& program, const std::vector<std::string>& arguments,
                                                      const std::string& standard_input, const fs::path& output_file)
{
    auto process = std::make_unique<QProcess>();
    set_up_program(*process, program, arguments, {});
    // Nobody reads a pipe while the test goes on: a full one would stop the program.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(q(output_file.string()));
    process->start();
    if (process->waitForStarted(10000)) {
        process->write(standard_input.data(), static_cast<qint64>(standard_input.size()));
        // Without an event loop the input goes out only while waited for.
        process->waitForBytesWritten(10000);
        // Closing gives the program end of input, so a further read does not wait for ever.
        process->closeWriteChannel();
    }
    return process;
}

// Builds on the test's own environment, and later inserts replace earlier ones. It only configures
// the process; starting it is left to the caller.
void EndToEndTest::set_up_program(QProcess& process, const fs::path& program, const std::vector<std::string>& arguments,
                                  const std::map<std::string, std::string>& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(q("ZENTHORA_UPLOADER_HOST"), q(host_name(host_)));
    environment.insert(q("ZENTHORA_UPLOADER_SYSROOT"), q(sysroot_.string()));
    environment.insert(q("QT_QPA_PLATFORM"), q("offscreen"));
    // The program's settings for the user (the keys trusted for servers) stay in the test's folder.
    environment.insert(q("XDG_CONFIG_HOME"), q((work_ / "user-config").string()));
    if (simulator_) {
        environment.insert(q("SSL_CERT_FILE"), q(simulator_->ca_file().string()));
        environment.insert(q("ZENTHORA_SIM_DATA"), q(simulator_->data_folder().string()));
    }
    if (user_)
        environment.insert(q("USER"), q(*user_));
    if (name_ordered_listing_) {
        environment.insert(q("LD_PRELOAD"), q(ZT_NAME_ORDERED_LISTING));
        if (host_ == Host::windows)
            environment.insert(q("ZT_NAME_ORDER"), q("ntfs"));
        // The sanitizer runtime would refuse to start behind a preloaded library.
        const QString sanitizer = environment.value(q("ASAN_OPTIONS"));
        // Options already set are kept and this one is appended after a colon: "detect_leaks=0"
        // becomes "detect_leaks=0:verify_asan_link_order=0".
        environment.insert(q("ASAN_OPTIONS"),
                           (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) + q("verify_asan_link_order=0"));
    }
    // Comes last so that a test can override any variable set above.
    for (const auto& [name, value] : extra)
        environment.insert(q(name), q(value));

    process.setProgram(q(program.string()));
    QStringList list;
    for (const std::string& argument : arguments)
        list << q(argument);
    // The arguments go to the program as a list without a shell, so spaces and quotes arrive
    // unchanged.
    process.setArguments(list);
    process.setProcessEnvironment(environment);
    // Files that a program writes under relative names land in the work folder and go with it.
    process.setWorkingDirectory(q(work_.string()));
}

ProgramRun run_started_program(QProcess& process, const std::string& standard_input, std::chrono::seconds limit,
                               const std::function<bool()>& kill_when)
{
    process.start();
    ProgramRun run;
    if (!process.waitForStarted(10000)) {
        // A program that did not start looks like one that did not finish, with exit code -1 and
        // Qt's reason in place of its standard error.
        run.standard_error = process.errorString().toStdString();
        return run;
    }
    // This only queues the input; the waits below send it, and the channel closes after the queued
    // bytes are out.
    process.write(standard_input.data(), static_cast<qint64>(standard_input.size()));
    process.closeWriteChannel();
    if (kill_when) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // kill_when is asked before the first wait and after each wait of up to 50 ms, but no more
        // once the program has ended or the limit has passed.
        while (!run.finished && std::chrono::steady_clock::now() < deadline && !kill_when())
            run.finished = process.waitForFinished(50);
    } else {
        // The wait also takes in the program's output, so a long output does not fill the pipe and
        // block it.
        run.finished = process.waitForFinished(static_cast<int>(std::chrono::milliseconds(limit).count()));
    }
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // A crash or a kill gives -1, which no normal Linux exit code equals; finished tells the two
    // apart, being true for a crash.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standard_output = process.readAllStandardOutput().toStdString();
    run.standard_error = process.readAllStandardError().toStdString();
    return run;
}

void EndToEndTest::use_folders(Host host, const fs::path& program, const fs::path& base, const fs::path& sysroot)
{
    host_ = host;
    program_ = program;
    base_ = base;
    sysroot_ = sysroot;
}

bool EndToEndTest::wait_for_model_updates(std::size_t count, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Having more updates than asked for also counts. Without a started simulator, simulator()
        // throws instead of letting the wait run out.
        if (simulator().state()["model_updates"].size() >= count)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

} // namespace e2e
