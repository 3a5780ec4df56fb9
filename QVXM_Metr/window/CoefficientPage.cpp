// The correction-coefficient page: the three coefficient images, the tables that show and edit
// them, and the buttons that move images between them. Nothing here writes to the module.
#include "CoefficientPage.h"

#include "CoefficientGridDelegate.h"
#include "EventHook.h"
#include "ui_QVXMMainForm.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>

namespace {

const QString WarningCaption = QStringLiteral("Внимание!!!");

// Column widths of the tables in their order: ADC, DAC, supply current.
const std::array<std::vector<int>, CoefficientTableCount> ColumnWidths{{{45, 109, 45}, {45, 109, 45}, {45, 109}}};
// The fixed table height is rows times this plus the frame: 4 × 27 = 108 for ADC and DAC, and 2 ×
// 27 = 54 for the supply-current table.
constexpr int RowHeight = 27;

// Columns 1 and 2 hold the ADC and DAC coefficients; the supply-current table keeps its
// coefficients in columns 0 and 1, so callers add their own exception for it.
bool IsValueColumn(int column)
{
    return column == 1 || column == 2;
}

// Both the main Return key and the keypad Enter count.
bool IsEnter(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

} // namespace

CoefficientPage::CoefficientPage(QWidget &window, Ui::MainForm &controls)
    : QObject(&window), Window(window), ui(controls)
{
    setObjectName(QStringLiteral("CoefficientPage"));
    CoefsGrids = {ui.AdcCoefsStringGrid, ui.DacCoefsStringGrid, ui.CurrentCoefsStringGrid};
    // One hook serves all three tables. It sends their key presses and releases to the same
    // handler that the editors reach through EditorKey, and lets every other event through.
    auto *keyHook = new EventHook(this, [this](QObject *watched, QEvent *event) {
        auto *grid = qobject_cast<QTableWidget *>(watched);
        if (!grid || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        return CorrectionCoefsStringGridKey(grid, static_cast<QKeyEvent *>(event));
    });

    for (int t = 0; t < CoefficientTableCount; ++t) {
        QTableWidget *grid = CoefsGrids[t];
        // Parented to its table, so each delegate is deleted with its table.
        auto *delegate = new CoefficientGridDelegate(t == CurrentCoefsTable ? CoefficientGridDelegate::Kind::Current
                                                                            : CoefficientGridDelegate::Kind::AdcOrDac,
                                                     grid);
        // Each callback captures its table, so the page's handlers know which of the three tables
        // is reporting.
        delegate->EditorKey = [this, grid](QKeyEvent *event) { return CorrectionCoefsStringGridKey(grid, event); };
        delegate->EditorOpened = [this, grid](const QModelIndex &index) {
            CorrectionCoefsStringGridGetEditText(grid, index.row(), index.column());
        };
        delegate->TextWritten = [this, grid](const QModelIndex &index, const QString &text) {
            CorrectionCoefsStringGridSetEditText(grid, index.row(), index.column(), text);
        };
        grid->setItemDelegate(delegate);
        CoefsGridDelegates[t] = delegate;

        const std::vector<int> &widths = ColumnWidths[t];
        grid->setColumnCount(int(widths.size()));
        grid->setRowCount(t == CurrentCoefsTable ? 2 : 4);
        QHeaderView *columns = grid->horizontalHeader();
        // A minimum of 1 lets the sections take the exact pixel widths below, whatever the style's
        // default minimum is.
        columns->setMinimumSectionSize(1);
        columns->setSectionResizeMode(QHeaderView::Fixed);
        // Example: the ADC widths 45 + 109 + 45 add up to 199 pixels, and the fixed width below
        // adds the frame on both sides.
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
        grid->setFixedSize(width + 2 * grid->frameWidth(), grid->rowCount() * RowHeight + 2 * grid->frameWidth());

        QPalette palette = grid->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        grid->setPalette(palette);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setTabKeyNavigation(false);
        // The editor opens only through OpenCoefsEditor, or by a typed key once the editing switch
        // is on.
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The first value row starts as current. It is set before currentChanged is connected
        // below, so it does not run the select handler.
        grid->setCurrentCell(1, 0);

        // Any move of the current cell turns that table's editing switch off.
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, grid] { CorrectionCoefsStringGridSelectCell(grid); });
        connect(grid, &QAbstractItemView::doubleClicked, this,
                [this, grid] { CorrectionCoefsStringGridDblClick(grid); });
        grid->installEventFilter(keyHook);
    }

    connect(ui.SaveCalibrCoefsGridToFactoryFlashLMDButton, &QPushButton::clicked, this,
            &CoefficientPage::SaveCalibrCoefsGridToFactoryFlashLMDButtonClick);
    connect(ui.RefreshCalibrCoefsGridFromFactoryFlashLMDButton, &QPushButton::clicked, this,
            &CoefficientPage::RefreshCalibrCoefsGridFromFactoryFlashLMDButtonClick);
    connect(ui.SaveCalibrCoefsGridToUserFlashLMDButton, &QPushButton::clicked, this,
            &CoefficientPage::SaveCalibrCoefsGridToUserFlashLMDButtonClick);
    connect(ui.RefreshCalibrCoefsGridFromUserFlashLMDButton, &QPushButton::clicked, this,
            &CoefficientPage::RefreshCalibrCoefsGridFromUserFlashLMDButtonClick);
    connect(ui.ResetCalibrCoefsGridInUserFlashLMDButton, &QPushButton::clicked, this,
            &CoefficientPage::ResetCalibrCoefsGridInUserFlashLMDButtonClick);
}

void CoefficientPage::LoadCorrectionCoefficients(std::span<const std::uint8_t, ModuleCoefficientAreaSize> moduleArea)
{
    // The table image is cleared first, so its last two bytes stay zero after the 752 module bytes
    // are copied in.
    FFactoryCoefficients = CoefficientsFromModuleArea(moduleArea);
    FUserCoefficients = {};
    FTableCoefficients = {};
    std::copy_n(FFactoryCoefficients.begin(), ModuleCoefficientAreaSize, FTableCoefficients.begin());
}

QLineEdit *CoefficientPage::Editor(int table) const
{
    // table must be 0..2, since the array is indexed without a check.
    return CoefsGridDelegates[std::size_t(table)]->Editor();
}

void CoefficientPage::FillCorrectionCoefsGrids()
{
    // Only the value cells that CoefficientCells lists are written; every other cell keeps its
    // text.
    for (const CoefficientCell &cell : CoefficientCells(FTableCoefficients))
        SetCoefsCellText(CoefsGrids[size_t(cell.Table)], cell.Row, cell.Column, cell.Text);
}

void CoefficientPage::UpdateCoefsSaveButtons()
{
    // No write of the module's flash memory is attached to the page, so both writes stay locked.
    const bool factoryWriteLocked = true;
    const bool userWriteLocked = true;
    ui.SaveCalibrCoefsGridToFactoryFlashLMDButton->setEnabled(!factoryWriteLocked);
    ui.SaveCalibrCoefsGridToUserFlashLMDButton->setEnabled(!userWriteLocked);
}

int CoefficientPage::CoefsGridIndex(const QTableWidget *grid) const
{
    for (int t = 0; t < CoefficientTableCount; ++t)
        if (CoefsGrids[t] == grid)
            return t;
    // -1 for a table that is not one of the three; callers check it before indexing the arrays.
    return -1;
}

void CoefficientPage::SetCoefsGridEditing(QTableWidget *grid, bool on)
{
    const int t = CoefsGridIndex(grid);
    if (t < 0)
        return;
    FCoefsGridEditing[t] = on;
    // While the switch is on, a typed character opens the editor on the current cell.
    grid->setEditTriggers(on ? QAbstractItemView::AnyKeyPressed : QAbstractItemView::NoEditTriggers);
}

void CoefficientPage::OpenCoefsEditor(QTableWidget *grid)
{
    // edit() opens the editor through the delegate's createEditor whatever the edit triggers are;
    // on the fixed header row nothing opens and Editor() stays null. grid must be one of the three
    // tables, because its index is used unchecked.
    grid->edit(grid->currentIndex());
    // Selecting everything makes the first typed character replace the old value.
    if (QLineEdit *editor = CoefsGridDelegates[CoefsGridIndex(grid)]->Editor())
        editor->selectAll();
}

void CoefficientPage::SetCoefsCellText(QTableWidget *grid, int row, int column, const QString &text)
{
    if (QTableWidgetItem *item = grid->item(row, column))
        item->setText(text);
}

void CoefficientPage::CorrectionCoefsStringGridSelectCell(QTableWidget *grid)
{
    SetCoefsGridEditing(grid, false);
}

void CoefficientPage::CorrectionCoefsStringGridDblClick(QTableWidget *grid)
{
    const int t = CoefsGridIndex(grid);
    // Nothing happens while an editor is open or on the header row. Example: a double click on
    // column 0 of the ADC table does nothing, while one on column 0 of the supply-current table
    // opens its editor.
    if (t < 0 || CoefsGridDelegates[t]->Editor() || grid->currentRow() < 1)
        return;
    if (!IsValueColumn(grid->currentColumn()) && t != CurrentCoefsTable)
        return;
    SetCoefsGridEditing(grid, true);
    OpenCoefsEditor(grid);
}

void CoefficientPage::CorrectionCoefsStringGridGetEditText(QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    // Kept so that Escape and the arrow keys can put this text back into the cell.
    FCoefsSavedText = item ? item->text() : QString();
}

void CoefficientPage::CorrectionCoefsStringGridSetEditText(QTableWidget *grid, int row, int column, const QString &text)
{
    // Written at every change, so the cell follows the typing. A rejected text brings a message
    // box, which takes the focus without closing the editor because the delegate lets FocusOut
    // pass.
    SetCoefsCellText(grid, row, column, text);
    if (CellTextIsRejected(text))
        QMessageBox::information(&Window, WarningCaption, QStringLiteral("Введеное значение не совсем корректно!"));
}

bool CoefficientPage::CorrectionCoefsStringGridKey(QTableWidget *grid, QKeyEvent *event)
{
    // Reached from the tables' key hook and from the editor's filter through EditorKey. A press
    // goes to the key-down handler first, which never consumes it, and then to the key-press
    // handler.
    if (event->type() == QEvent::KeyRelease)
        return CorrectionCoefsStringGridKeyUp(grid, event);
    if (CorrectionCoefsStringGridKeyDown(grid, event))
        return true;
    return CorrectionCoefsStringGridKeyPress(grid, event);
}

bool CoefficientPage::CorrectionCoefsStringGridKeyDown(QTableWidget *grid, QKeyEvent *event)
{
    const int t = CoefsGridIndex(grid);
    // Acts only while an editor is open in column 1 or 2.
    if (t < 0 || !CoefsGridDelegates[t]->Editor() || !IsValueColumn(grid->currentColumn()))
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The editor follows its cell, so the edit is dropped before the table moves on.
        SetCoefsCellText(grid, grid->currentRow(), grid->currentColumn(), FCoefsSavedText);
        break;
    default:
        break;
    }
    return false;
}

bool CoefficientPage::CorrectionCoefsStringGridKeyPress(QTableWidget *grid, QKeyEvent *event)
{
    const int t = CoefsGridIndex(grid);
    if (t < 0)
        return false;
    CoefficientGridDelegate *delegate = CoefsGridDelegates[t];
    const bool editorOpen = delegate->Editor() != nullptr;

    // Enter toggles editing on a value cell. Example: Enter on row 2, column 1 of the ADC table
    // with no editor turns the switch on and opens the editor below. A second Enter checks the
    // cell text, turns the switch off and closes the editor, which commits the text once more.
    if (IsEnter(event)) {
        const bool valueColumn = IsValueColumn(grid->currentColumn());
        if (editorOpen && valueColumn) {
            const QTableWidgetItem *item = grid->currentItem();
            // The item already holds the typed text, because TextWritten writes it at each change.
            const bool converts = item && NumberOfText(item->text()).has_value();
            SetCoefsGridEditing(grid, false);
            if (converts)
                UpdateCoefsSaveButtons();
            else
                QMessageBox::information(&Window, WarningCaption,
                                         QStringLiteral("Введеное значение не совсем корекктно!"));
        } else if (!editorOpen && valueColumn) {
            SetCoefsGridEditing(grid, true);
        }
        // The table's own Enter: it closes an open editor and opens one while editing is on.
        if (delegate->Editor())
            delegate->CloseEditor();
        else if (FCoefsGridEditing[t])
            OpenCoefsEditor(grid);
        // Enter is always consumed, so the base delegate never commits or closes on it.
        return true;
    }

    const QString text = event->text();
    // Keys that type nothing move the caret or the current cell.
    if (text.isEmpty() || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        return editorOpen && !text.isEmpty();
    // Any other character, letters and Escape included, is swallowed here; Escape is then handled
    // on its release. Backspace counts as an entry character and passes.
    if (!IsNumberEntryChar(text.front()))
        return true;
    // With editing off the table takes no typing at all, not even as a search.
    return !editorOpen && !FCoefsGridEditing[t];
}

bool CoefficientPage::CorrectionCoefsStringGridKeyUp(QTableWidget *grid, QKeyEvent *event)
{
    const int t = CoefsGridIndex(grid);
    // Escape acts on its release, never on an auto-repeat, and only while the switch is on.
    if (t < 0 || event->key() != Qt::Key_Escape || event->isAutoRepeat() || !FCoefsGridEditing[t])
        return false;
    CoefficientGridDelegate *delegate = CoefsGridDelegates[t];
    if (delegate->Editor()) {
        // The saved text goes back into the cell first; the editor, refreshed by setEditorData,
        // then commits the old value when it closes.
        SetCoefsCellText(grid, grid->currentRow(), grid->currentColumn(), FCoefsSavedText);
        delegate->CloseEditor();
        SetCoefsGridEditing(grid, false);
    }
    delegate->CloseEditor();
    // The release is consumed whether or not an editor was open.
    return true;
}

void CoefficientPage::SaveCalibrCoefsGridToFactoryFlashLMDButtonClick()
{
    // The answer changes nothing: the factory flash is never written from here.
    QMessageBox box(
        QMessageBox::Information, WarningCaption,
        QStringLiteral("Вы уверены в том, что хотите перезаписать корректировочные коэффициенты в заводском ППЗУ?"),
        QMessageBox::Yes | QMessageBox::No, &Window);
    box.exec();
}

void CoefficientPage::RefreshCalibrCoefsGridFromFactoryFlashLMDButtonClick()
{
    UpdateCoefsSaveButtons();
}

void CoefficientPage::SaveCalibrCoefsGridToUserFlashLMDButtonClick()
{
    // The table image is copied as it stands; the user image lives only in this object.
    FUserCoefficients = FTableCoefficients;
    UpdateCoefsSaveButtons();
}

void CoefficientPage::RefreshCalibrCoefsGridFromUserFlashLMDButtonClick()
{
    // Replaces whatever the tables show with the user image, which is all zeros after
    // LoadCorrectionCoefficients until it is saved.
    FTableCoefficients = FUserCoefficients;
    FillCorrectionCoefsGrids();
    UpdateCoefsSaveButtons();
}

void CoefficientPage::ResetCalibrCoefsGridInUserFlashLMDButtonClick()
{
    // The user image lives in the window only; there is nothing on the module to reset.
}
