#pragma once

#include "CorrectionCoefficients.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <span>

class CoefficientGridDelegate;
class QKeyEvent;
class QLineEdit;
class QTableWidget;
class QWidget;
namespace Ui {
class MainForm;
}

// The correction-coefficient page (its tab stays hidden): the three coefficient images, the
// tables that show and edit them, and the buttons that move images between them. Nothing here
// writes to the module.
class CoefficientPage : public QObject {
    Q_OBJECT

public:
    CoefficientPage(QWidget &window, Ui::MainForm &ui);

    // The module's coefficient area becomes the factory image and what the tables show; the
    // user image is cleared. The window calls it when it applies the settings with a module open.
    void LoadCorrectionCoefficients(std::span<const std::uint8_t, ModuleCoefficientAreaSize> moduleArea);

    // The buttons' handlers.
    void SaveCalibrCoefsGridToFactoryFlashLMDButtonClick();
    void RefreshCalibrCoefsGridFromFactoryFlashLMDButtonClick();
    void SaveCalibrCoefsGridToUserFlashLMDButtonClick();
    void RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();
    void ResetCalibrCoefsGridInUserFlashLMDButtonClick();

    // The tables' handlers; the key handlers return true when they consume the key.
    void CorrectionCoefsStringGridSelectCell(QTableWidget *grid);
    void CorrectionCoefsStringGridDblClick(QTableWidget *grid);
    void CorrectionCoefsStringGridGetEditText(QTableWidget *grid, int row, int column);
    void CorrectionCoefsStringGridSetEditText(QTableWidget *grid, int row, int column, const QString &text);
    bool CorrectionCoefsStringGridKeyDown(QTableWidget *grid, QKeyEvent *event);
    bool CorrectionCoefsStringGridKeyPress(QTableWidget *grid, QKeyEvent *event);
    bool CorrectionCoefsStringGridKeyUp(QTableWidget *grid, QKeyEvent *event);

    // Read-only views: the images loaded from the module, the user's copy and the one the
    // tables show; each table's editing switch, its open in-place editor, and the text a cell
    // had when its editor opened.
    const CorrectionCoefficients &FactoryCoefficients() const { return FFactoryCoefficients; }
    const CorrectionCoefficients &UserCoefficients() const { return FUserCoefficients; }
    const CorrectionCoefficients &TableCoefficients() const { return FTableCoefficients; }
    bool CoefsGridEditing(int table) const { return FCoefsGridEditing[std::size_t(table)]; }
    QLineEdit *Editor(int table) const;
    const QString &CoefsSavedText() const { return FCoefsSavedText; }

private:
    void FillCorrectionCoefsGrids();
    void UpdateCoefsSaveButtons();
    int CoefsGridIndex(const QTableWidget *grid) const;
    void SetCoefsGridEditing(QTableWidget *grid, bool on);
    void OpenCoefsEditor(QTableWidget *grid);
    void SetCoefsCellText(QTableWidget *grid, int row, int column, const QString &text);
    // A key that reached a table or its in-place editor; true when it is consumed.
    bool CorrectionCoefsStringGridKey(QTableWidget *grid, QKeyEvent *event);

    QWidget &Window;
    Ui::MainForm &ui;
    CorrectionCoefficients FFactoryCoefficients{};
    CorrectionCoefficients FUserCoefficients{};
    CorrectionCoefficients FTableCoefficients{};
    // The tables in their fixed order (ADC, DAC, supply current) and their drawing delegates.
    std::array<QTableWidget *, CoefficientTableCount> CoefsGrids{};
    std::array<CoefficientGridDelegate *, CoefficientTableCount> CoefsGridDelegates{};
    // Each table's in-place editor opens only while its switch is on.
    std::array<bool, CoefficientTableCount> FCoefsGridEditing{};
    QString FCoefsSavedText;
};
