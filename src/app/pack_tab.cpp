/*
 * Turns a tab's checked rows into pack names by index, so the tree's row order must match that of
 * tab.names.
 */
#include "app/pack_tab.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

std::vector<std::string> checked_names(const PackTab& tab)
{
    std::vector<std::string> names;
    for (int row = 0; row < tab.tree->topLevelItemCount(); ++row) {
        if (tab.tree->topLevelItem(row)->checkState(0) == Qt::Checked)
            names.push_back(tab.names.at(static_cast<std::size_t>(row)));
    }
    return names;
}
