#include "app/tk_tab_item.h"

#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Ten rows high whatever the number of packs; more rows are reached by scrolling in the tree.
int tree_height(const QTreeWidget* tree)
{
    const int measured = tree->sizeHintForRow(0);
    // sizeHintForRow() gives -1 for a tree without rows, so the font height stands in. A 17-pixel
    // row and a 1-pixel frame make 172 pixels.
    const int row = measured > 0 ? measured : tree->fontMetrics().height();
    return row * TkTabItem::visible_rows + 2 * tree->frameWidth();
}

} // namespace

TkTabItem::TkTabItem(QTabWidget* tab_control, const QString& label, std::vector<std::string> pack_names)
    : tab_control_(tab_control), label_(label), pack_names_(std::move(pack_names))
{
}

QTreeWidget* TkTabItem::add_tab()
{
    auto* page = new QWidget(tab_control_);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* tree = new QTreeWidget(page);
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    // Accessibility tools read the tree by its tab's name. The hidden header is still one of its
    // cells to them (marked invisible); it says the same rather than the column's number.
    tree->setAccessibleName(label_);
    tree->setHeaderLabel(label_);
    // Two long names that differ only at their end stay apart: both ends are shown.
    tree->setTextElideMode(Qt::ElideMiddle);
    tree->setRootIsDecorated(false);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    set_list(tree);
    tree->setFixedSize(tree_width, tree_height(tree));

    layout->addWidget(tree, 0, Qt::AlignTop | Qt::AlignLeft);
    tab_control_->addTab(page, label_);
    return tree;
}

void TkTabItem::set_list(QTreeWidget* tree) const
{
    for (const std::string& name : pack_names_) {
        auto* row = new QTreeWidgetItem(tree, QStringList{QString::fromStdString(name)});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        row->setToolTip(0, row->text(0));
    }
}
