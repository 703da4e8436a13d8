// One tab of packs: its label, its category key, the pack names in row order and the tree
// that shows them with a check box each.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QTreeWidget;

struct PackTab {
    QString label;
    std::string key;
    std::vector<std::string> names;
    QTreeWidget* tree = nullptr;
};

// The pack names of the tab's checked rows, in row order.
std::vector<std::string> checked_names(const PackTab& tab);
