// The correction-coefficient page: the three coefficient images, the tables that show and edit
// them, and the buttons that move images between them. Nothing here writes to the module.
#include "QVXMMainForm.h"

#include "CoefficientGridDelegate.h"
#include "EventHook.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>

namespace {

// Caption shared by the factory-write confirmation and both notices about a value that is not
// correct.
const QString WarningCaption = QStringLiteral("Внимание!!!");

// Column widths of the tables in their order: ADC, DAC, supply current.
const std::array<std::vector<int>, CoefficientTableCount> ColumnWidths{{{45, 109, 45}, {45, 109, 45}, {45, 109}}};
// Every row, the header row included, gets this height, and the fixed grid height is built from
// it: four rows give 4 * 27 = 108 px plus the frame.
constexpr int RowHeight = 27;

// Only columns 1 and 2 take the Enter and arrow-key editing rules. The supply-current table has
// just columns 0 and 1, so there column 1 is its only value column.
bool IsValueColumn(int column)
{
    return column == 1 || column == 2;
}

// The main Return key and the keypad Enter are treated alike.
bool IsEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

// Each of the three grids gets its own delegate and shares one key filter. Editor keys, editor
// opening and committed text from the delegate reach the same form handlers as keys typed on the
// grid itself. CoefsGrids, CoefsGridDelegates and the per-table editing switches are all indexed
// by the same table number t.
void TMainForm::SetupCoefficientTables()
{
    CoefsGrids = {ui.AdcCoefsStringGrid, ui.DacCoefsStringGrid, ui.CurrentCoefsStringGrid};
    // Only key presses and releases of a QTableWidget pass through; the handler's result is
    // returned, so true swallows the key before the grid sees it.
    auto *keyHook = new EventHook(this, [this](QObject *watched, QEvent *event) {
        auto *grid = qobject_cast<QTableWidget *>(watched);
        if (!grid || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        return CorrectionCoefsStringGridKey(grid, static_cast<QKeyEvent *>(event));
    });

    for (int t = 0; t < CoefficientTableCount; ++t) {
        QTableWidget *grid = CoefsGrids[t];
        // The supply-current table gets the Current delegate kind, while the ADC and DAC tables
        // share AdcOrDac.
        auto *delegate = new CoefficientGridDelegate(t == CurrentCoefsTable ? CoefficientGridDelegate::Kind::Current
                                                                            : CoefficientGridDelegate::Kind::AdcOrDac,
                                                     grid);
        // Keys typed in the open editor take the same path as keys on the grid, so Enter and
        // Escape behave the same wherever the focus is.
        delegate->EditorKey = [this, grid](QKeyEvent *event) { return CorrectionCoefsStringGridKey(grid, event); };
        // Opening an editor stores the cell's text in CoefsSavedText. The arrow, page and Escape
        // handling later write that text back.
        delegate->EditorOpened = [this, grid](const QModelIndex &index) {
            CorrectionCoefsStringGridGetEditText(grid, index.row(), index.column());
        };
        // Committed editor text is written to the cell first and only then checked.
        delegate->TextWritten = [this, grid](const QModelIndex &index, const QString &text) {
            CorrectionCoefsStringGridSetEditText(grid, index.row(), index.column(), text);
        };
        grid->setItemDelegate(delegate);
        CoefsGridDelegates[t] = delegate;

        const std::vector<int> &widths = ColumnWidths[t];
        grid->setColumnCount(int(widths.size()));
        // ADC and DAC tables have four rows and the current table has two; row 0 is the header row
        // in each.
        grid->setRowCount(t == CurrentCoefsTable ? 2 : 4);
        QHeaderView *columns = grid->horizontalHeader();
        columns->setMinimumSectionSize(1);
        columns->setSectionResizeMode(QHeaderView::Fixed);
        // Sum of the column widths: 45 + 109 + 45 = 199 for ADC and DAC, and 45 + 109 = 154 for
        // the current table.
        int width = 0;
        for (int c = 0; c < int(widths.size()); ++c) {
            columns->resizeSection(c, widths[size_t(c)]);
            width += widths[size_t(c)];
        }
        QHeaderView *rows = grid->verticalHeader();
        rows->setMinimumSectionSize(1);
        rows->setSectionResizeMode(QHeaderView::Fixed);
        rows->setDefaultSectionSize(RowHeight);
        for (int r = 0; r < grid->rowCount(); ++r) {
            rows->resizeSection(r, RowHeight);
            for (int c = 0; c < grid->columnCount(); ++c) {
                auto *item = new QTableWidgetItem;
                // The header row is fixed: it takes neither the cursor nor an editor.
                item->setFlags(r == 0 ? Qt::NoItemFlags
                                      : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
                grid->setItem(r, c, item);
            }
        }
        // The grid is sized to exactly its cells plus the frame on both sides: 199 + 2·frame by
        // 108 + 2·frame for the ADC table.
        grid->setFixedSize(width + 2 * grid->frameWidth(), grid->rowCount() * RowHeight + 2 * grid->frameWidth());

        // White base and black text are set explicitly, so the cells look the same under any style
        // palette.
        QPalette palette = grid->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        grid->setPalette(palette);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        // Tab leaves the grid instead of stepping between cells.
        grid->setTabKeyNavigation(false);
        // No editor opens by itself; SetCoefsGridEditing switches this to AnyKeyPressed and back.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Starts on the first data row, because row 0 cannot be selected.
        grid->setCurrentCell(1, 0);

        // Any move of the current cell switches editing off, so the next cell must be opened again
        // by a double click or Enter.
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, grid] { CorrectionCoefsStringGridSelectCell(grid); });
        connect(grid, &QAbstractItemView::doubleClicked, this,
                [this, grid] { CorrectionCoefsStringGridDblClick(grid); });
        grid->installEventFilter(keyHook);
    }

    connect(ui.SaveCalibrCoefsGridToFactoryFlashLMDButton, &QPushButton::clicked, this,
            &TMainForm::SaveCalibrCoefsGridToFactoryFlashLMDButtonClick);
    connect(ui.RefreshCalibrCoefsGridFromFactoryFlashLMDButton, &QPushButton::clicked, this,
            &TMainForm::RefreshCalibrCoefsGridFromFactoryFlashLMDButtonClick);
    connect(ui.SaveCalibrCoefsGridToUserFlashLMDButton, &QPushButton::clicked, this,
            &TMainForm::SaveCalibrCoefsGridToUserFlashLMDButtonClick);
    connect(ui.RefreshCalibrCoefsGridFromUserFlashLMDButton, &QPushButton::clicked, this,
            &TMainForm::RefreshCalibrCoefsGridFromUserFlashLMDButtonClick);
    connect(ui.ResetCalibrCoefsGridInUserFlashLMDButton, &QPushButton::clicked, this,
            &TMainForm::ResetCalibrCoefsGridInUserFlashLMDButtonClick);
}

// The table image starts as a copy of the factory image decoded from the module record, and the
// user image is cleared. TableCoefficients is zeroed first, so any entries past
// ModuleCoefficientAreaSize stay value-initialized.
void TMainForm::LoadCorrectionCoefficients()
{
    FactoryCoefficients = CoefficientsFromModuleArea(ModuleContext.Qvxm.CoefficientArea);
    UserCoefficients = {};
    TableCoefficients = {};
    std::copy_n(FactoryCoefficients.begin(), ModuleCoefficientAreaSize, TableCoefficients.begin());
}

// CoefficientCells turns the image into cells, each tagged with its table, row, column and text. A
// cell without an item is skipped by SetCoefsCellText.
void TMainForm::FillCorrectionCoefsGrids()
{
    for (const CoefficientCell &cell : CoefficientCells(TableCoefficients))
        SetCoefsCellText(CoefsGrids[size_t(cell.Table)], cell.Row, cell.Column, cell.Text);
}

void TMainForm::UpdateCoefsSaveButtons()
{
    // No write of the module's flash memory is attached to the page, so both writes stay locked.
    const bool factoryWriteLocked = true;
    const bool userWriteLocked = true;
    // With both lock flags constant true, each call leaves both save buttons disabled.
    ui.SaveCalibrCoefsGridToFactoryFlashLMDButton->setEnabled(!factoryWriteLocked);
    ui.SaveCalibrCoefsGridToUserFlashLMDButton->setEnabled(!userWriteLocked);
}

// The table number of a grid, by its position in CoefsGrids, or -1 for any other widget.
int TMainForm::CoefsGridIndex(const QTableWidget *grid) const
{
    for (int t = 0; t < CoefficientTableCount; ++t)
        if (CoefsGrids[t] == grid)
            return t;
    return -1;
}

// Keeps the per-table switch and the grid's edit trigger in step; a widget that is not one of the
// three grids is ignored.
void TMainForm::SetCoefsGridEditing(QTableWidget *grid, bool on)
{
    const int t = CoefsGridIndex(grid);
    if (t < 0)
        return;
    CoefsGridEditing[t] = on;
    // While the switch is on, a typed character opens the editor on the current cell.
    grid->setEditTriggers(on ? QAbstractItemView::AnyKeyPressed : QAbstractItemView::NoEditTriggers);
}

// Opens the editor on the current cell and selects all of its text, so the first typed character
// replaces the old value.
void TMainForm::OpenCoefsEditor(QTableWidget *grid)
{
    grid->edit(grid->currentIndex());
    if (QLineEdit *editor = CoefsGridDelegates[CoefsGridIndex(grid)]->Editor())
        editor->selectAll();
}

void TMainForm::SetCoefsCellText(QTableWidget *grid, int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = grid->item(row, column))
        item->setText(text);
}

// Called on every current-cell change.
void TMainForm::CorrectionCoefsStringGridSelectCell(QTableWidget *grid)
{
    SetCoefsGridEditing(grid, false);
}

// Ignored while an editor is already open or on the header row. In the ADC and DAC tables only the
// value columns open; in the current table both columns do.
void TMainForm::CorrectionCoefsStringGridDblClick(QTableWidget *grid)
{
    const int t = CoefsGridIndex(grid);
    if (t < 0 || CoefsGridDelegates[t]->Editor() || grid->currentRow() < 1)
        return;
    if (!IsValueColumn(grid->currentColumn()) && t != CurrentCoefsTable)
        return;
    SetCoefsGridEditing(grid, true);
    OpenCoefsEditor(grid);
}

// A cell without an item records an empty saved text.
void TMainForm::CorrectionCoefsStringGridGetEditText(QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    CoefsSavedText = item ? item->text() : QString();
}

// The rejected text stays in the cell; the notice only warns about it.
void TMainForm::CorrectionCoefsStringGridSetEditText(QTableWidget *grid, int row, int column, const QString &text)
{
    SetCoefsCellText(grid, row, column, text);
    if (CellTextIsRejected(text))
        QMessageBox::information(this, WarningCaption, QStringLiteral("Введеное значение не совсем корректно!"));
}

// KeyDown returns false on every path, so a press always goes on to KeyPress; a true result means
// the key is consumed.
bool TMainForm::CorrectionCoefsStringGridKey(QTableWidget *grid, QKeyEvent *event)
{
    if (event->type() == QEvent::KeyRelease)
        return CorrectionCoefsStringGridKeyUp(grid, event);
    if (CorrectionCoefsStringGridKeyDown(grid, event))
        return true;
    return CorrectionCoefsStringGridKeyPress(grid, event);
}

// Acts only while an editor is open in a value column. Because the key is not consumed, the table
// still moves after the saved text has been put back.
bool TMainForm::CorrectionCoefsStringGridKeyDown(QTableWidget *grid, QKeyEvent *event)
{
    const int t = CoefsGridIndex(grid);
    if (t < 0 || !CoefsGridDelegates[t]->Editor() || !IsValueColumn(grid->currentColumn()))
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The editor follows its cell, so the edit is dropped before the table moves on.
        SetCoefsCellText(grid, grid->currentRow(), grid->currentColumn(), CoefsSavedText);
        break;
    default:
        break;
    }
    return false;
}

// Enter with an open editor in a value column checks whether the current item's text converts,
// switches editing off and then closes the editor. Enter without an editor in a value column
// switches editing on and then opens the editor. In column 0, Enter opens an editor only if
// editing was already on.
bool TMainForm::CorrectionCoefsStringGridKeyPress(QTableWidget *grid, QKeyEvent *event)
{
    const int t = CoefsGridIndex(grid);
    if (t < 0)
        return false;
    CoefficientGridDelegate *delegate = CoefsGridDelegates[t];
    const bool editorOpen = delegate->Editor() != nullptr;

    if (IsEnter(event)) {
        const bool valueColumn = IsValueColumn(grid->currentColumn());
        if (editorOpen && valueColumn) {
            const QTableWidgetItem *item = grid->currentItem();
            const bool converts = item && NumberOfText(item->text()).has_value();
            SetCoefsGridEditing(grid, false);
            if (converts)
                UpdateCoefsSaveButtons();
            else
                QMessageBox::information(this, WarningCaption,
                                         QStringLiteral("Введеное значение не совсем корекктно!"));
        } else if (!editorOpen && valueColumn) {
            SetCoefsGridEditing(grid, true);
        }
        // The table's own Enter: it closes an open editor and opens one while editing is on.
        if (delegate->Editor())
            delegate->CloseEditor();
        else if (CoefsGridEditing[t])
            OpenCoefsEditor(grid);
        return true;
    }

    // Returns true for Tab only while an editor is open, because Tab's text is not empty. Arrows
    // type nothing and pass on to the table.
    const QString text = event->text();
    // Keys that type nothing move the caret or the current cell.
    if (text.isEmpty() || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return editorOpen && !text.isEmpty();
    // A character that cannot be part of a number is always swallowed. A number character passes
    // on only when an editor is open or editing is on, where AnyKeyPressed then opens one.
    if (!IsNumberEntryChar(text.front()))
        return true;
    // With editing off the table takes no typing at all, not even as a search.
    return !editorOpen && !CoefsGridEditing[t];
}

// Acts on the release of a non-repeated Escape, and only while editing is on. With an editor open,
// the saved text goes back into the cell and editing ends. The key is consumed in either case.
bool TMainForm::CorrectionCoefsStringGridKeyUp(QTableWidget *grid, QKeyEvent *event)
{
    const int t = CoefsGridIndex(grid);
    if (t < 0 || event->key() != Qt::Key_Escape || event->isAutoRepeat() || !CoefsGridEditing[t])
        return false;
    CoefficientGridDelegate *delegate = CoefsGridDelegates[t];
    if (delegate->Editor()) {
        SetCoefsCellText(grid, grid->currentRow(), grid->currentColumn(), CoefsSavedText);
        delegate->CloseEditor();
        SetCoefsGridEditing(grid, false);
    }
    delegate->CloseEditor();
    return true;
}

void TMainForm::SaveCalibrCoefsGridToFactoryFlashLMDButtonClick()
{
    // The answer changes nothing: the factory flash is never written from here.
    QMessageBox box(
        QMessageBox::Information, WarningCaption,
        QStringLiteral("Вы уверены в том, что хотите перезаписать корректировочные коэффициенты в заводском ППЗУ?"),
        QMessageBox::Yes | QMessageBox::No, this);
    box.exec();
}

void TMainForm::RefreshCalibrCoefsGridFromFactoryFlashLMDButtonClick()
{
    UpdateCoefsSaveButtons();
}

// Stores the whole table image as the user image; nothing leaves the window.
void TMainForm::SaveCalibrCoefsGridToUserFlashLMDButtonClick()
{
    UserCoefficients = TableCoefficients;
    UpdateCoefsSaveButtons();
}

// Before any save, the user image is the cleared one from LoadCorrectionCoefficients, so this
// shows that cleared image in the grids.
void TMainForm::RefreshCalibrCoefsGridFromUserFlashLMDButtonClick()
{
    TableCoefficients = UserCoefficients;
    FillCorrectionCoefsGrids();
    UpdateCoefsSaveButtons();
}

void TMainForm::ResetCalibrCoefsGridInUserFlashLMDButtonClick()
{
    // The user image lives in the window only; there is nothing on the module to reset.
}
