/*
 * Sets up a QFileDialog to pick a folder with Russian texts, and puts a proxy model in front of
 * its file-system model that rewrites two of its display columns.
 */
#include "RussianFolderDialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// The columns of the dialog's file-system model: name, size, type, date modified.
constexpr int TypeColumn = 2;
// Column indexes as the file-system model numbers them; the proxy keeps the source's columns, so
// the same numbers hold on its side.
constexpr int DateColumn = 3;

// Passes every role through unchanged, except the display text of the type column for folders and
// of the date column for every entry.
class RussianFolderColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // Other roles, invalid indexes and any source model other than a file-system model fall
        // through to the plain identity mapping.
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        // The file-system model answers only for its own indexes, so the proxy's index is mapped
        // before isDir and lastModified are asked.
        const QModelIndex source = mapToSource(index);
        if (index.column() == TypeColumn && files->isDir(source))
            return QStringLiteral("Папка");
        if (index.column() == DateColumn)
            return QLocale(QLocale::Russian, QLocale::Russia)
                .toString(files->lastModified(source), QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void MakeRussianFolderDialog(QFileDialog &dialog)
{
    dialog.setFileMode(QFileDialog::Directory);
    // The proxy model and the label texts take effect only in Qt's widget dialog, hence the
    // non-native option.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    dialog.setProxyModel(new RussianFolderColumns(&dialog));
    // Wide enough for a whole date beside a folder's name, which the last column then takes.
    dialog.resize(760, 460);
    // If no tree view is found, the header keeps its default sizing.
    if (auto *view = dialog.findChild<QTreeView *>())
        view->header()->setStretchLastSection(true);
}
