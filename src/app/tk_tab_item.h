// One tab of the pack chooser: a check-box row for each pack of a category.
#pragma once

#include <QString>

#include <string>
#include <vector>

class QTabWidget;
class QTreeWidget;

class TkTabItem {
public:
    TkTabItem(QTabWidget* tab_control, const QString& label, std::vector<std::string> pack_names);

    // Adds the tab with its tree of unchecked rows and returns the tree.
    QTreeWidget* add_tab();
    void set_list(QTreeWidget* tree) const;

    static constexpr int tree_width = 300;
    static constexpr int visible_rows = 10;

private:
    QTabWidget* tab_control_;
    QString label_;
    std::vector<std::string> pack_names_;
};
