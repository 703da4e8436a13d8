// CTest labels: plist (it reads or writes property lists, so it also runs against libplist 2.7)
// The sample packs as the build zipped them: one collection folder first, every kind of entry
// covered across the packs, queries and dashboards that refer to each other, a binary profile,
// a "__MACOSX/" folder, and a seed whose names clash with the packs. Also the fixture's layout.
#include "common/property_list.h"
#include "support/e2e_fixture.h"

#include <zip.h>

#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// One zip entry: its full path inside the archive and its unpacked content. Folder entries keep
// their trailing slash.
struct Member {
    std::string name;
    std::string bytes;
};

// Reads a whole zip into memory and keeps the archive's order, which the tests rely on: one takes
// the first member as the collection folder, the other picks a member by index. Throws when the
// zip can't be opened, so a missing pack fails the test instead of looking like an empty one.
std::vector<Member> members_of(const fs::path& zip_path)
{
    int error = 0;
    zip_t* archive = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        throw std::runtime_error("Cannot open " + zip_path.string());
    std::vector<Member> members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // Sized up front from the entry's unpacked size, since zip_fread fills an existing buffer;
        // a folder entry gives an empty string.
        std::string bytes(stat.size, '\0');
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
            zip_fread(file, bytes.data(), stat.size);
            zip_fclose(file);
        }
        // With ZIP_FL_ENC_STRICT libzip follows the zip specification: a name not marked as UTF-8
        // is taken as CP-437 and converted to UTF-8.
        members.push_back({zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT), bytes});
    }
    zip_close(archive);
    return members;
}

// The part of a member's path just below the collection folder: "Made/IQ_A.json" gives
// "IQ_A.json", "Made/X.fileset/a/b" gives "X.fileset", and "Made/" gives an empty string, which
// matches no kind of entry in the test below.
std::string entry_name(const std::string& member)
{
    const std::size_t slash = member.find('/');
    const std::string rest = member.substr(slash + 1);
    return rest.substr(0, rest.find('/'));
}

// False both for bytes that don't parse and for a list whose root is another type, such as an
// array.
bool is_dictionary_plist(const std::string& bytes)
{
    const PropertyList root = parse_property_list(bytes);
    return root && plist_get_node_type(root.get()) == PLIST_DICT;
}

// Gathers the query that each panel's first target names, from top-level panels and from panels
// nested one level down; panels without targets are passed over. Text is taken as it is and other
// values are dumped, so 7 and "7" both become "7", the form in which the test stores query ids.
void collect_targets(const Json& panels, std::set<std::string>& targets)
{
    for (const Json& panel : panels) {
        if (panel.contains("targets") && !panel["targets"].empty()) {
            const Json& target = panel["targets"][0]["target"];
            targets.insert(target.is_string() ? target.get<std::string>() : target.dump());
        }
        if (panel.contains("panels"))
            for (const Json& sub : panel["panels"])
                if (sub.contains("targets") && !sub["targets"].empty()) {
                    const Json& target = sub["targets"][0]["target"];
                    targets.insert(target.is_string() ? target.get<std::string>() : target.dump());
                }
    }
}

TEST(SamplePacks, Built_CoverEveryKindOfEntryAcrossTheCategories)
{
    const fs::path cache = e2e::samples_folder() / "cache";
    std::set<std::string> categories, kinds;
    bool binary_profile = false, xml_profile = false, macosx_folder = false, file_fileset = false, folder_fileset = false;
    // Gathered over all packs for the clash check against the seed, unlike pack_fields below,
    // which starts afresh for each pack.
    std::set<std::string> field_names;
    for (const auto& category : fs::directory_iterator(cache)) {
        for (const auto& pack : fs::directory_iterator(category.path())) {
            categories.insert(category.path().filename().string());
            const std::vector<Member> members = members_of(pack.path());
            ASSERT_FALSE(members.empty()) << pack.path();
            const std::string collection = pack.path().stem().string();
            // For "Made.zip" the first member has to be the folder entry "Made/", so a zip without
            // an explicit folder entry, or with "__MACOSX/" in front, fails here.
            EXPECT_EQ(members.front().name, collection + "/") << pack.path();
            std::set<std::string> query_ids, targets, pack_fields, referenced_fields;
            for (const Member& member : members) {
                if (member.name.starts_with("__MACOSX/")) {
                    macosx_folder = true;
                    continue;
                }
                ASSERT_TRUE(member.name.starts_with(collection + "/")) << member.name;
                const std::string entry = entry_name(member.name);
                // True only for a file lying right in the collection folder. "Made/X.fileset" is
                // direct; "Made/X.fileset/" and "Made/X.fileset/a" are not, although the entry is
                // "X.fileset" for all three.
                const bool direct = member.name == collection + "/" + entry;
                if (entry.ends_with(".customfields") && direct) {
                    kinds.insert("custom fields");
                    const Json fields = Json::parse(member.bytes);
                    ASSERT_TRUE(fields.is_array() && !fields.empty()) << member.name;
                    for (const Json& field : fields)
                        pack_fields.insert(field["field_name"].get<std::string>());
                    // Only the first field of each file counts towards the seed clash; the check
                    // for a non-empty array above makes this index valid.
                    field_names.insert(fields[0]["field_name"].get<std::string>());
                } else if (entry.starts_with("SG") && entry.ends_with(".json") && direct) {
                    kinds.insert("smart group");
                    const Json group = Json::parse(member.bytes);
                    for (const Json& criterion : group["criteria"])
                        referenced_fields.insert(criterion["custom_field"].get<std::string>());
                } else if (entry.ends_with(".fileset")) {
                    // The one kind accepted in two shapes, so it doesn't ask for direct: a plain
                    // file sets file_fileset, while a folder entry or anything inside it sets
                    // folder_fileset.
                    kinds.insert("fileset");
                    (direct && !member.name.ends_with("/") ? file_fileset : folder_fileset) = true;
                } else if (entry.ends_with(".mobileconfig") && direct) {
                    kinds.insert("profile");
                    EXPECT_TRUE(is_dictionary_plist(member.bytes)) << member.name;
                    (member.bytes.starts_with("bplist00") ? binary_profile : xml_profile) = true;
                } else if (entry.starts_with("IQ_") && direct) {
                    kinds.insert("query");
                    const Json query = Json::parse(member.bytes);
                    ASSERT_TRUE(query["id"].is_number_integer()) << member.name;
                    query_ids.insert(query["id"].dump());
                } else if (entry.starts_with("DR_") && direct) {
                    kinds.insert("dashboard");
                    collect_targets(Json::parse(member.bytes)["panels"], targets);
                }
            }
            // Compared only after the whole pack is read, because a smart group may come before
            // its custom fields in the zip, and a dashboard before its queries. References must
            // resolve within the same pack.
            for (const std::string& field : referenced_fields)
                EXPECT_TRUE(pack_fields.contains(field)) << pack.path() << " smart group refers to " << field;
            for (const std::string& target : targets)
                EXPECT_TRUE(query_ids.contains(target)) << pack.path() << " target " << target;
        }
    }
    // Compared as whole sets, so an additional category fails as well as a missing one. A category
    // folder without packs adds no name and counts as missing.
    EXPECT_EQ(categories, (std::set<std::string>{"android", "ios", "macos", "reports", "tvos", "windows"}));
    EXPECT_EQ(kinds, (std::set<std::string>{"custom fields", "smart group", "fileset", "profile", "query", "dashboard"}));
    EXPECT_TRUE(binary_profile);
    EXPECT_TRUE(xml_profile);
    EXPECT_TRUE(macosx_folder);
    EXPECT_TRUE(file_fileset);
    EXPECT_TRUE(folder_fileset);

    const Json seed = e2e::read_json(e2e::samples_folder() / "seed" / "clashes.json");
    // One shared name is enough, here and for the payloads.
    bool field_clash = false;
    for (const Json& field : seed["custom_fields"])
        field_clash = field_clash || field_names.contains(field["field_name"].get<std::string>());
    EXPECT_TRUE(field_clash);
    bool payload_clash = false;
    // A payload clashes when its name equals a pack's file name without ".zip" in the macos or
    // windows category.
    for (const Json& payload : seed["payloads"])
        payload_clash = payload_clash || fs::exists(cache / "macos" / (payload["name"].get<std::string>() + ".zip")) ||
                        fs::exists(cache / "windows" / (payload["name"].get<std::string>() + ".zip"));
    EXPECT_TRUE(payload_clash);
}

// Runs the same checks once per host, with the host as the test's parameter.
class Layout : public e2e::EndToEndTest, public ::testing::WithParamInterface<e2e::Host> {};

TEST_P(Layout, InstallProgram_PutsProgramCacheAndAdminWhereTheHostLooks)
{
    start_simulator();
    install_program(GetParam());
    place_sample_pack("reports", "Device Health Reports");
    // The folder entry comes first, so the query file is member 1 when the zip is read back below.
    make_pack("ios", "Made.zip", {{"Made/", ""}, {"Made/IQ_A.json", R"({"id": 1, "name": "A"})"}});

    EXPECT_TRUE(fs::exists(program_folder() / "main_app"));
    EXPECT_TRUE(fs::exists(program_folder() / "Zenthora Uploader"));
    EXPECT_TRUE(fs::exists(program_folder() / "_internal" / "templates" / "deployment.json"));
    // On macOS the base folder is the one that holds the program folder; on Windows the two are
    // the same.
    EXPECT_EQ(base_folder(), GetParam() == e2e::Host::macos ? program_folder().parent_path() : program_folder());
    EXPECT_TRUE(fs::exists(base_folder() / "cache" / "reports" / "Device Health Reports.zip"));
    EXPECT_EQ(members_of(base_folder() / "cache" / "ios" / "Made.zip")[1].name, "Made/IQ_A.json");
    const std::string admin = GetParam() == e2e::Host::macos
        ? "/Applications/Zenthora/Zenthora Admin.app/Contents/MacOS/Zenthora Admin"
        : "/C:/Program Files/Zenthora/admin/ZenthoraAdmin.exe";
    // Joined as text because the Admin path starts with a slash: the path operator "/" would drop
    // the sysroot and yield the bare absolute path.
    EXPECT_EQ(admin_path(), fs::path(sysroot().string() + admin));
    const e2e::ProgramRun check = run_program(admin_path(), {"-H", "127.0.0.1", "-u", credentials().admin_user,
                                                             "-p", credentials().admin_password}, {}, {{"ZENTHORA_SIM_DATA", ""}});
    EXPECT_EQ(check.exit_code, 0) << check.standard_error; // found through the locator beside it
}

// The host's name becomes the test's suffix in place of an index, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, Layout, ::testing::Values(e2e::Host::macos, e2e::Host::windows),
                         [](const auto& info) { return e2e::host_name(info.param); });

} // namespace
