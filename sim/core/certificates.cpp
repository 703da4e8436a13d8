/*
 * Hands back the paths of the authority, certificate and key, and generates the set only when at
 * least one file is absent, so a restart on the same folder keeps the authority its clients
 * already trust.
 */
#include "core/certificates.h"

namespace fs = std::filesystem;

namespace sim {

CertificateFiles ensure_certificates(const fs::path& folder)
{
    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    if (fs::exists(files.authority) && fs::exists(files.certificate) && fs::exists(files.key))
        return files;
    fs::create_directories(folder);
    constexpr auto day = std::chrono::hours(24);
    test_certificates::write_certificates({"Zenthora Simulator Test CA", "Zenthora Simulator", {-day, 3650 * day},
                                           {-day, 825 * day}},
                                          files);
    return files;
}

} // namespace sim
