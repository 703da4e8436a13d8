// zenthora-plist-binary IN OUT: writes the property list IN (XML or binary) to OUT in binary
// form. The sample packs use it to ship a profile the way macOS stores converted ones.
#include <plist/plist.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "Usage: zenthora-plist-binary IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && !in) {
        std::cerr << "Cannot read " << argv[1] << "\n";
        return 1;
    }
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<uint32_t>(text.size()), &root);
    if (!root) {
        std::cerr << argv[1] << " is not a property list\n";
        return 1;
    }
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &binary, &length);
    plist_free(root);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(binary, length);
    plist_to_bin_free(binary);
    if (!out) {
        std::cerr << "Cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
