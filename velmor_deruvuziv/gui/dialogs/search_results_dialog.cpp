/*
 * Builds the search results table. For each path, in the order given, it asks the pane for the
 * entry once, falls back to a name-only row when that fails, and fills five read-only columns;
 * every cell carries the full path in Qt::UserRole. A double-click reads that path from the row's
 * first cell and passes it, with the search root taken from the pane when the dialog opened, to
 * the open callback. Sorting stays off, so rows keep the order of the paths.
 */
#include "gui/dialogs/search_results_dialog.h"

#include "core/app/format.h"
#include "core/backends/backend.h"
#include "gui/panes/pane_widget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velmor {
namespace {

// Folders get the style's folder icon, a local file gets the icon provider's icon for the real
// file, and any other file gets the generic file icon.
QIcon entry_icon(const Entry& entry, bool local)
{
    if (entry.is_dir)
        return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    if (local) {
        // Made on first use and shared by every later call.
        static QFileIconProvider provider;
        return provider.icon(QFileInfo(entry.path));
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

}  // namespace

SearchResultsDialog::SearchResultsDialog(PaneWidget* pane, const QString& query_text, const QStringList& paths,
                                         std::function<void(const QString&, const QString&)> open, QWidget* parent)
    : QDialog(parent), open_(std::move(open))
{
    // The dialog deletes itself on close, so a caller must not use it past that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("검색 결과 - %1").arg(query_text));
    resize(980, 560);
    const Backend& backend = pane->backend();
    // Captured when the dialog opens, so a later move of the pane does not change the root passed
    // to the callback.
    search_root_ = backend.normalize(pane->current_path());

    auto* layout = new QVBoxLayout(this);
    summary_ = new QLabel(QStringLiteral("검색어: %1    결과: %2개    ·    더블클릭하면 Deruvuziv에서 해당 위치를 펼칩니다.")
                              .arg(query_text, group_thousands(paths.size())),
                          this);
    layout->addWidget(summary_);

    table_ = new QTableWidget(static_cast<int>(paths.size()), 5, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("파일명"), QStringLiteral("확장자"), QStringLiteral("크기"),
                                       QStringLiteral("수정일"), QStringLiteral("경로")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->setVisible(false);
    table_->setShowGrid(false);
    table_->setSortingEnabled(false);
    // Only the first four columns get widths; the fifth, the path, takes what remains.
    const int widths[] = {300, 52, 95, 118};
    for (int column = 0; column < 4; ++column)
        table_->setColumnWidth(column, widths[column]);
    table_->horizontalHeader()->setStretchLastSection(true);

    const bool local = is_local(backend);
    for (int row = 0; row < paths.size(); ++row) {
        const QString& path = paths.at(row);
        Entry entry;
        try {
            entry = pane->search_result_entry(path);
        } catch (const UserError&) {
            entry.path = path;
            entry.name = backend.basename(path);
        }
        const qsizetype dot = entry.name.lastIndexOf(QLatin1Char('.'));
        // The extension is what follows the last dot: "a.tar.gz" gives "gz", ".bashrc" gives
        // "bashrc", and a folder or a name with no dot gives none.
        const QString extension = entry.is_dir || dot < 0 ? QString() : entry.name.mid(dot + 1);
        // A negative size is left blank, as is every folder's.
        const QString size = entry.is_dir || entry.size < 0 ? QString() : group_thousands(entry.size);
        const QString texts[] = {entry.name, extension, size, format_mtime(entry.mtime), backend.dirname(entry.path)};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            // Every cell holds the full path, since the directory column shows only the parent.
            item->setData(Qt::UserRole, entry.path);
            if (column == 0)
                item->setIcon(entry_icon(entry, local));
            if (column == 2)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table_->setItem(row, column, item);
        }
    }
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The path is read from the row's first cell, whichever cell was clicked.
        if (QTableWidgetItem* item = table_->item(row, 0))
            open_(item->data(Qt::UserRole).toString(), search_root_);
    });
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
}

}  // namespace velmor
