#pragma once

// A main window for the hidden pages: no start-up discovery, the coefficient page in front so
// that its tables take the focus, and a recorder that answers the window's message boxes.

#include "CoefficientGridDelegate.h"
#include "QVXMMainForm.h"
#include "WindowTestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <memory>

namespace hiddentest {

// A message box as it was shown.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Answers every message box with OK, or with No when it asks; records what it answered.
class BoxRecorder : public QObject {
public:
    BoxRecorder()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { answer(); });
        timer.start();
    }
    QList<ShownBox> boxes;
    QStringList texts() const
    {
        QStringList list;
        for (const ShownBox &box : boxes)
            list << box.text;
        return list;
    }

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
        box->done(box->standardButtons() & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok);
    }
    QTimer timer;
};

// The window shown with the coefficient page in front; its tab stays hidden.
inline std::unique_ptr<TMainForm> shownCoefficientPage()
{
    // No start-up discovery: these tests need no module.
    auto form = std::make_unique<TMainForm>(nullptr, wintest::WithoutDiscovery());
    form->Controls().MainLMDPageControl->setCurrentWidget(form->Controls().CorrectionFactorsLMDTabSheet);
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        return nullptr;
    return form;
}

// The coefficient tables in their fixed order: ADC, DAC, supply current.
inline QTableWidget *gridOf(const TMainForm &form, int table)
{
    const auto &ui = form.Controls();
    QTableWidget *const grids[] = {ui.AdcCoefsStringGrid, ui.DacCoefsStringGrid, ui.CurrentCoefsStringGrid};
    return grids[table];
}

inline QLineEdit *editorOf(const TMainForm &form, int table)
{
    return wintest::Part<CoefficientPage>(form).Editor(table);
}

// Centre of a cell in the coordinates of the table's viewport.
inline QPoint cellCentre(const QTableWidget *grid, int row, int column)
{
    return grid->visualRect(grid->model()->index(row, column)).center();
}

inline void doubleClickCell(QTableWidget *grid, int row, int column)
{
    const QPoint at = cellCentre(grid, row, column);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
}

inline QString cellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QStringLiteral("(no item)");
}

} // namespace hiddentest
