// zenthora-plist-binary IN OUT: writes the property list IN (XML or binary) to OUT in binary
// form. The sample packs use it to ship a profile the way macOS stores converted ones.
#include "common/property_list.h"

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
    const PropertyList root = parse_property_list(text);
    if (!root) {
        std::cerr << argv[1] << " is not a property list\n";
        return 1;
    }
    const std::string binary = property_list_binary(root.get());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(binary.data(), static_cast<std::streamsize>(binary.size()));
    if (!out) {
        std::cerr << "Cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
