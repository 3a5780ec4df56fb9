// The hidden pages through the real window: the coefficient images loaded from a simulated
// module, the tables' editing and drawing, and the reference-instrument panel's entry fields.
#include "DiscoveryTestSupport.h"
#include "HiddenPagesTestSupport.h"

#include "EntryColors.h"
#include "qvxmodel.h"

#include <QButtonGroup>
#include <QImage>
#include <QRadioButton>

#include <optional>
#include <span>

using namespace hiddentest;

namespace {

// Tests that drive a real TMainForm through its hidden coefficient page and reference-instrument
// panel, checking what the user would see and which message boxes appear. A simulated module
// server is seeded with seven known coefficient pairs, and helpers map each entry to its table
// cell and to the text the tables must show for it. FillTables seeds the tables by loading a
// coefficient block into the page, then saving and refreshing through the user image, because
// loading alone leaves the cells empty. BoxRecorder captures message boxes, and wintest accessors
// reach the page, panel and handler state. The tests cover the coefficient buttons, table editing
// and drawing, and the generator and voltmeter entry fields.
const QString Warning = QStringLiteral("Внимание!!!");
// The two rejection texts differ in their letters, so comparing against the right one tells the
// Enter-time check from the typing-time check.
const QString EnterRejected = QStringLiteral("Введеное значение не совсем корекктно!");
const QString TextRejected = QStringLiteral("Введеное значение не совсем корректно!");

// Coefficient pairs of the simulated modules and the texts the tables show for them.
struct Pair {
    // The values written into every simulated module's coefficient area for this entry.
    double first, second;
    // Expected cell texts: the first coefficient with four decimals and the second with six. For
    // example, 1.00012345 shows as "1.0001" and -0.01234567 as "-0.012346". Rounding can hide the
    // sign entirely: -0.0000004 shows as "0.000000".
    const char *firstText, *secondText;
};
// Indexed by entry 0 to 6, in the same order as PlaceOfEntry.
constexpr Pair ModulePairs[7] = {
    {1.00012345, -0.01234567, "1.0001", "-0.012346"}, {0.99987654, 0.02345678, "0.9999", "0.023457"},
    {1.0004999, 0.0, "1.0005", "0.000000"},           {-1.5, 123.4567891, "-1.5000", "123.456789"},
    {2.0, -0.0000004, "2.0000", "0.000000"},          {0.87654321, 0.00000051, "0.8765", "0.000001"},
    {0.0125, 0.0078126, "0.0125", "0.007813"},
};

// Where entry e is shown: table, row and the column of its first coefficient.
struct Place {
    // The table is 0, 1 or 2, in the order gridOf takes them. The second coefficient sits at
    // column + 1.
    int table, row, column;
};
// Entries 0 to 2 fill rows 1 to 3 of table 0, and entries 3 to 5 fill rows 1 to 3 of table 1, each
// starting after the label column. Entry 6 is the only one in table 2, and it starts at column 0
// because that table has no label column.
constexpr Place PlaceOfEntry[7] = {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {1, 1, 1}, {1, 2, 1}, {1, 3, 1}, {2, 1, 0}};

// Starts from the built-in scenario and overwrites entries 0 to 6 of every module in every crate
// with the same ModulePairs. Whichever module the form opens then shows ModuleTexts.
qvxsim::Scenario ScenarioWithKnownCoefficients()
{
    qvxsim::Scenario scenario = qvxsim::Scenario::builtIn();
    for (qvxsim::CrateScenario &crate : scenario.crates)
        for (qvxsim::ModuleScenario &module : crate.modules)
            for (int e = 0; e < 7; ++e)
                qvx::model::setCoefPair(module.coefficients, e, {ModulePairs[e].first, ModulePairs[e].second});
    return scenario;
}

// The texts of every value cell, entry by entry, first and second coefficient.
QStringList ValueCells(const TMainForm &form)
{
    // Fourteen strings in entry order, first coefficient then second. This matches the order of
    // ModuleTexts and ZeroTexts, so whole lists can be compared.
    QStringList texts;
    for (const Place &p : PlaceOfEntry) {
        texts << cellText(gridOf(form, p.table), p.row, p.column)
              << cellText(gridOf(form, p.table), p.row, p.column + 1);
    }
    return texts;
}

// The expected texts for ScenarioWithKnownCoefficients, in the same order as ValueCells.
QStringList ModuleTexts()
{
    QStringList texts;
    for (const Pair &p : ModulePairs)
        texts << QString::fromLatin1(p.firstText) << QString::fromLatin1(p.secondText);
    return texts;
}

// What the tables show for an all-zero image: "0.0000" and "0.000000" for each of the seven
// entries.
QStringList ZeroTexts()
{
    QStringList texts;
    for (int e = 0; e < 7; ++e)
        texts << QStringLiteral("0.0000") << QStringLiteral("0.000000");
    return texts;
}

// Cells no operation writes: the header rows and the label column of the ADC and DAC tables.
bool LabelCellsEmpty(const TMainForm &form)
{
    // Row 0 is checked in every column of all three tables. Column 0 is checked only for tables 0
    // and 1, because table 2 keeps values there.
    for (int t = 0; t < 3; ++t) {
        const QTableWidget *grid = gridOf(form, t);
        for (int c = 0; c < grid->columnCount(); ++c)
            if (!grid->item(0, c)->text().isEmpty())
                return false;
        for (int r = 1; t < 2 && r < grid->rowCount(); ++r)
            if (!grid->item(r, 0)->text().isEmpty())
                return false;
    }
    return true;
}

// The tables filled with entry e = (e + 0.25, -(e + 0.5) / 1000): loaded as a module's area, then
// through the user image.
void FillTables(TMainForm &form)
{
    // Zero-initialised so that entries past those written stay zero. Entry 1, for example, becomes
    // (1.25, -0.0015) and shows as "1.2500" and "-0.001500"; the editing tests rely on those
    // texts.
    CorrectionCoefficients block{};
    for (int e = 0; e < CoefficientEntryCount; ++e)
        WriteCoefficientEntry(block, e, {e + 0.25, -(e + 0.5) / 1000.0});
    CoefficientPage &page = wintest::Part<CoefficientPage>(form);
    // Only the leading ModuleCoefficientAreaSize bytes of the block are loaded, the size of a
    // module's area.
    page.LoadCorrectionCoefficients(std::span(block).first<ModuleCoefficientAreaSize>());
    // Save must come before refresh: the refresh draws the user image into the tables, and the
    // save is what fills that image from the loaded values.
    page.SaveCalibrCoefsGridToUserFlashLMDButtonClick();
    page.RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();
}

void TypeInto(QWidget *widget, const QString &keys)
{
    // Each character is sent on its own so that every key passes through the field's key filter. A
    // backspace is turned into the Backspace key, since sending '\b' as text would not delete
    // anything.
    for (QChar c : keys) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(widget, Qt::Key_Backspace);
        else
            QTest::keyClicks(widget, QString(c));
    }
}

QColor PixelAt(const QImage &image, const QPoint &p)
{
    return image.pixelColor(p);
}

} // namespace

class TestHiddenPages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // German uses a comma as the decimal separator. The tests still expect points in every shown
    // value, and expect a typed comma to be dropped, so the form's formatting does not follow the
    // default locale.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    // ---- Coefficient images ----

    void coefficientsFromTheModule()
    {
        // Holds the settings file so each run starts without an ini from an earlier run; the file
        // is removed when the test ends.
        QTemporaryDir dir;
        auto server = disctest::startServer(ScenarioWithKnownCoefficients());
        QVERIFY(server);
        const QString settings = dir.filePath(QStringLiteral("Qvxm_Metr.ini"));
        // The form reads and writes its settings in the temporary file, which the later
        // LoadIniFile calls read again.
        TMainForm form(nullptr, settings);
        disctest::DialogWatcher watcher(&form);
        form.show();
        // Waits up to 20 s for the start-up to reach stage 3 and the discovery run to finish,
        // before anything on the form is inspected.
        QVERIFY(QTest::qWaitFor(
            [&] { return wintest::Controller(form).StartupStage() == 3 && disctest::runOver(form); }, 20000));
        QCOMPARE(wintest::Context(form).ModuleState.load(), std::uint8_t(2));
        QVERIFY(watcher.dialogs.isEmpty());
        const auto &ui = form.Controls();
        CoefficientPage &page = wintest::Part<CoefficientPage>(form);

        // The loading at the end of the start-up fills no table.
        for (const QString &text : ValueCells(form))
            QVERIFY(text.isEmpty());
        // The run enables the multimeter page alone, so the hidden page's buttons are disabled
        // now; their handlers are what this test is about.
        QVERIFY(!ui.SaveCalibrCoefsGridToUserFlashLMDButton->isEnabled());
        // The handlers are called directly because the buttons are disabled. Save followed by
        // refresh is what puts the module's image into the tables.
        page.SaveCalibrCoefsGridToUserFlashLMDButtonClick();
        page.RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();
        QCOMPARE(ValueCells(form), ModuleTexts());
        QVERIFY(LabelCellsEmpty(form));
        // The two bytes of the window's own are zero after a loading, the rest is the module's.
        QCOMPARE(page.FactoryCoefficients()[752], std::uint8_t(0));
        // The first 752 bytes of the factory image equal the module's coefficient area, and bytes
        // 752 and 753 are zero.
        QCOMPARE(page.FactoryCoefficients()[753], std::uint8_t(0));
        QVERIFY(std::equal(page.FactoryCoefficients().begin(), page.FactoryCoefficients().begin() + 752,
                           std::begin(wintest::Context(form).Qvxm.CoefficientArea)));

        // Every loading with a module open clears the user image again.
        IniFile ini(settings);
        // A loading with the module still open clears the user image, so the refresh afterwards
        // shows ZeroTexts rather than the module's values.
        QVERIFY(wintest::DiscoveryHost(form).LoadIniFile(&ini));
        page.RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();
        QCOMPARE(ValueCells(form), ZeroTexts());

        // Without an open module a loading leaves the images alone: the server goes away and a
        // search finds no module.
        QVERIFY(wintest::DiscoveryHost(form).LoadIniFile(&ini));
        // Copies the image into the user image again, so the last check can tell whether the next
        // loading cleared it.
        page.SaveCalibrCoefsGridToUserFlashLMDButtonClick();
        QVERIFY(watcher.dialogs.isEmpty());
        // Stopping the server makes the following search end without an open module. Dialogs the
        // search raises are counted so they are not blamed on the loading after it.
        server.reset();
        ui.FindDeviceLMDButton->click();
        QVERIFY(QTest::qWaitFor([&] { return disctest::runOver(form); }, 20000));
        QVERIFY(wintest::Context(form).ModuleState != msOpen);
        const qsizetype dialogsOfTheSearch = watcher.dialogs.size();
        QVERIFY(wintest::DiscoveryHost(form).LoadIniFile(&ini));
        // Still ModuleTexts: with no module open, the loading left the user image as saved, and it
        // raised no dialog of its own.
        page.RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();
        QCOMPARE(ValueCells(form), ModuleTexts());
        QCOMPARE(watcher.dialogs.size(), dialogsOfTheSearch);
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("saveButtonsEnabled");
        QTest::addColumn<bool>("asks");
        // Only the factory save asks first. That row and the reset row leave both save buttons
        // enabled; the other three rows disable them.
        QTest::newRow("save to factory flash") << "SaveCalibrCoefsGridToFactoryFlashLMDButton" << true << true;
        QTest::newRow("refresh from factory flash")
            << "RefreshCalibrCoefsGridFromFactoryFlashLMDButton" << false << false;
        QTest::newRow("save to user flash") << "SaveCalibrCoefsGridToUserFlashLMDButton" << false << false;
        QTest::newRow("refresh from user flash") << "RefreshCalibrCoefsGridFromUserFlashLMDButton" << false << false;
        QTest::newRow("reset user flash") << "ResetCalibrCoefsGridInUserFlashLMDButton" << true << false;
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(bool, saveButtonsEnabled);
        QFETCH(bool, asks);
        TMainForm form;
        BoxRecorder recorder;
        FillTables(form);
        // The save buttons are enabled by hand first, so a false saveButtonsEnabled shows that the
        // click itself turned them off.
        form.Controls().SaveCalibrCoefsGridToFactoryFlashLMDButton->setEnabled(true);
        form.Controls().SaveCalibrCoefsGridToUserFlashLMDButton->setEnabled(true);
        // The table image and the shown texts are taken before the click, so the checks after it
        // can compare against them.
        const CorrectionCoefficients table = wintest::Part<CoefficientPage>(form).TableCoefficients();
        const QStringList shown = ValueCells(form);

        form.findChild<QPushButton *>(button)->click();
        QCOMPARE(form.Controls().SaveCalibrCoefsGridToFactoryFlashLMDButton->isEnabled(), saveButtonsEnabled);
        QCOMPARE(form.Controls().SaveCalibrCoefsGridToUserFlashLMDButton->isEnabled(), saveButtonsEnabled);
        QCOMPARE(recorder.boxes.size(), asks ? 1 : 0);
        if (asks) {
            const ShownBox &box = recorder.boxes.front();
            QCOMPARE(box.caption, Warning);
            QCOMPARE(box.text,
                     QStringLiteral("Вы уверены в том, что хотите перезаписать корректировочные "
                                    "коэффициенты в заводском ППЗУ?"));
            // The confirmation offers exactly Yes and No.
            QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        }
        // None of them touches the table image or what the tables show.
        QVERIFY(wintest::Part<CoefficientPage>(form).TableCoefficients() == table);
        QCOMPARE(ValueCells(form), shown);
    }

    // ---- Editing a table ----

    void editorFilterAndEnter()
    {
        auto form = shownCoefficientPage();
        QVERIFY(form);
        BoxRecorder recorder;
        FillTables(*form);
        QTableWidget *adc = form->Controls().AdcCoefsStringGrid;
        // Row 2, column 2 of the ADC table is entry 1's second coefficient, -0.0015 from
        // FillTables. The editor opens with that text fully selected, and the page keeps it as the
        // saved text.
        doubleClickCell(adc, 2, 2);
        QLineEdit *editor = editorOf(*form, AdcCoefsTable);
        QVERIFY(editor);
        QCOMPARE(editor->selectedText(), QStringLiteral("-0.001500"));
        QCOMPARE(wintest::Part<CoefficientPage>(*form).CoefsSavedText(), QStringLiteral("-0.001500"));

        // The typed text replaces the selection. The comma is filtered out, leaving "15", and the
        // cell follows the editor while typing.
        TypeInto(editor, QStringLiteral("1,5"));
        QCOMPARE(editor->text(), QStringLiteral("15"));
        QCOMPARE(cellText(adc, 2, 2), QStringLiteral("15"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!editorOf(*form, AdcCoefsTable));
        QVERIFY(!wintest::Part<CoefficientPage>(*form).CoefsGridEditing(AdcCoefsTable));
        QCOMPARE(cellText(adc, 2, 2), QStringLiteral("15"));
        // Confirming an edit does not enable the user-flash save button.
        QVERIFY(!form->Controls().SaveCalibrCoefsGridToUserFlashLMDButton->isEnabled());
        QVERIFY(recorder.boxes.isEmpty());
        // Editing changes the text only: the images stay as they were.
        QCOMPARE(ReadCoefficientEntry(wintest::Part<CoefficientPage>(*form).TableCoefficients(), 1).Second, -0.0015);
    }

    void editorMessages_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("whileTyping");
        QTest::addColumn<QStringList>("atEnter");
        QTest::addColumn<QString>("cell");
        const QStringList none;
        QTest::newRow("number") << "1.5" << none << none << "1.5";
        // The emptied field, the lone minus and the lone point are all rejected at Enter, yet the
        // cell keeps what was typed. The point and the minus after a digit are also rejected while
        // typing; the key still goes into the text, and Enter then raises both messages, Enter's
        // first.
        QTest::newRow("emptied") << "\b" << none << QStringList{EnterRejected} << "";
        QTest::newRow("lone minus") << "-" << none << QStringList{EnterRejected} << "-";
        QTest::newRow("lone point") << "." << QStringList{TextRejected} << QStringList{EnterRejected, TextRejected}
                                    << ".";
        QTest::newRow("minus after a digit")
            << "1-" << QStringList{TextRejected} << QStringList{EnterRejected, TextRejected} << "1-";
    }
    void editorMessages()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, whileTyping);
        QFETCH(QStringList, atEnter);
        QFETCH(QString, cell);
        auto form = shownCoefficientPage();
        QVERIFY(form);
        BoxRecorder recorder;
        FillTables(*form);
        QTableWidget *dac = form->Controls().DacCoefsStringGrid;
        // Row 1, column 1 of the DAC table is entry 3's first coefficient.
        doubleClickCell(dac, 1, 1);
        QLineEdit *editor = editorOf(*form, DacCoefsTable);
        QVERIFY(editor);
        TypeInto(editor, typed);
        // recorder.texts() lists messages in the order they were shown, so the Enter messages must
        // follow the typing ones.
        QCOMPARE(recorder.texts(), whileTyping);
        // The edit goes on after a message.
        QCOMPARE(editorOf(*form, DacCoefsTable), editor);
        QTest::keyClick(editor, Qt::Key_Return);
        QCOMPARE(recorder.texts(), whileTyping + atEnter);
        for (const ShownBox &box : recorder.boxes) {
            QCOMPARE(box.caption, Warning);
            QCOMPARE(box.icon, QMessageBox::Information);
        }
        QVERIFY(!editorOf(*form, DacCoefsTable));
        QCOMPARE(cellText(dac, 1, 1), cell);
    }

    void editDiscarded_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("rowAfter");
        // Every key closes the editor and restores the cell's former text. Up and Down also move
        // the current cell from row 2 to row 1 or row 3.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 2;
        QTest::newRow("Up") << int(Qt::Key_Up) << 1;
        QTest::newRow("Down") << int(Qt::Key_Down) << 3;
    }
    void editDiscarded()
    {
        QFETCH(int, key);
        QFETCH(int, rowAfter);
        auto form = shownCoefficientPage();
        QVERIFY(form);
        BoxRecorder recorder;
        FillTables(*form);
        QTableWidget *adc = form->Controls().AdcCoefsStringGrid;
        doubleClickCell(adc, 2, 1);
        QLineEdit *editor = editorOf(*form, AdcCoefsTable);
        QVERIFY(editor);
        TypeInto(editor, QStringLiteral("77"));
        QCOMPARE(cellText(adc, 2, 1), QStringLiteral("77"));
        QTest::keyClick(editor, Qt::Key(key));
        QVERIFY(!editorOf(*form, AdcCoefsTable));
        QVERIFY(!wintest::Part<CoefficientPage>(*form).CoefsGridEditing(AdcCoefsTable));
        // Entry 1's first coefficient, 1.25, as FillTables left it; the "77" is discarded.
        QCOMPARE(cellText(adc, 2, 1), QStringLiteral("1.2500"));
        QCOMPARE(adc->currentRow(), rowAfter);
        QCOMPARE(adc->currentColumn(), 1);
        QVERIFY(recorder.boxes.isEmpty());
    }

    void doubleClick_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("opens");
        // The ADC label column never opens an editor. Table 2 has no label column, so its column 0
        // holds a value and does open one.
        QTest::newRow("ADC label column") << int(AdcCoefsTable) << 0 << false;
        QTest::newRow("ADC first coefficient") << int(AdcCoefsTable) << 1 << true;
        QTest::newRow("DAC second coefficient") << int(DacCoefsTable) << 2 << true;
        QTest::newRow("supply current, column 0") << int(CurrentCoefsTable) << 0 << true;
    }
    void doubleClick()
    {
        QFETCH(int, table);
        QFETCH(int, column);
        QFETCH(bool, opens);
        auto form = shownCoefficientPage();
        QVERIFY(form);
        FillTables(*form);
        QTableWidget *grid = gridOf(*form, table);
        doubleClickCell(grid, 1, column);
        // The double click still makes the cell current even where no editor opens.
        QCOMPARE(grid->currentColumn(), column);
        QCOMPARE(editorOf(*form, table) != nullptr, opens);
        QCOMPARE(wintest::Part<CoefficientPage>(*form).CoefsGridEditing(table), opens);
    }

    void keysWithoutEditor()
    {
        auto form = shownCoefficientPage();
        QVERIFY(form);
        BoxRecorder recorder;
        FillTables(*form);
        QTableWidget *adc = form->Controls().AdcCoefsStringGrid;
        adc->setFocus();
        adc->setCurrentCell(1, 0);
        // A digit with editing off neither edits nor searches the table.
        QTest::keyClicks(adc, QStringLiteral("0"));
        QVERIFY(!editorOf(*form, AdcCoefsTable));
        QCOMPARE(adc->currentRow(), 1);
        QCOMPARE(adc->currentColumn(), 0);
        // Enter on the label column does nothing; on a value column it opens the editor.
        QTest::keyClick(adc, Qt::Key_Return);
        QVERIFY(!editorOf(*form, AdcCoefsTable));
        QTest::keyClick(adc, Qt::Key_Right);
        // Right moves to column 1 of row 1, which is entry 0's first coefficient, 0.25, shown as
        // "0.2500".
        QTest::keyClick(adc, Qt::Key_Return);
        QLineEdit *editor = editorOf(*form, AdcCoefsTable);
        QVERIFY(editor);
        QCOMPARE(editor->selectedText(), QStringLiteral("0.2500"));
        QVERIFY(recorder.boxes.isEmpty());
    }

    // ---- Drawing ----

    void drawing()
    {
        auto form = shownCoefficientPage();
        QVERIFY(form);
        FillTables(*form);
        QTableWidget *adc = form->Controls().AdcCoefsStringGrid;
        adc->setFocus();
        // The current cell is (3, 2) and the table has focus, so row 3 and cell (3, 2) take their
        // highlight colours.
        adc->setCurrentCell(3, 2);
        // Waits for focus, because the focus decides the colour of the current cell's frame in the
        // grab.
        QTRY_VERIFY(adc->hasFocus());
        const QImage image = adc->viewport()->grab().toImage();
        const auto rect = [&](int row, int column) { return adc->visualRect(adc->model()->index(row, column)); };
        // Just inside the frame, clear of the centred text.
        const auto inside = [&](int row, int column) { return rect(row, column).topLeft() + QPoint(3, 3); };
        // The frame is one pixel in from the cell's top-left corner. Checking at three pixels in
        // stays off both the frame and the centred text.
        const auto frame = [&](int row, int column) { return rect(row, column).topLeft() + QPoint(1, 1); };

        // Header row 0 is painted in the palette's button colour.
        QCOMPARE(PixelAt(image, inside(0, 1)), adc->palette().color(QPalette::Button));
        QCOMPARE(PixelAt(image, inside(1, 0)), QColor(255, 255, 208));
        // Row 3 is the current row, so its label cell and its value cells take colours different
        // from the label colour and the white of row 2.
        QCOMPARE(PixelAt(image, inside(3, 0)), QColor(255, 128, 192));
        QCOMPARE(PixelAt(image, inside(3, 1)), QColor(128, 128, 255));
        QCOMPARE(PixelAt(image, inside(2, 1)), QColor(Qt::white));
        // Only the focused current cell gets the blue frame, checked at its top-left and
        // bottom-right corners.
        QCOMPARE(PixelAt(image, frame(3, 2)), QColor(0, 0, 255));
        QCOMPARE(PixelAt(image, rect(3, 2).bottomRight() - QPoint(1, 1)), QColor(0, 0, 255));
        // Without the focus the frame takes the table's background, or the label colour in column 0.
        QCOMPARE(PixelAt(image, frame(3, 1)), QColor(Qt::white));
        QCOMPARE(PixelAt(image, frame(3, 0)), QColor(255, 255, 208));
        QCOMPARE(PixelAt(image, frame(2, 0)), QColor(255, 255, 208));
        QCOMPARE(PixelAt(image, frame(2, 1)), QColor(Qt::white));
    }

    // ---- Reference-instrument panel ----

    void generatorEnter_data()
    {
        QTest::addColumn<bool>("enterInFrequency");
        QTest::addColumn<QString>("amplitude");
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<QString>("shownAmplitude");
        QTest::addColumn<QString>("shownFrequency");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("compensation");
        const QString dc = QStringLiteral("Напряжение, мВ");
        const QString ac = QStringLiteral("Напряжение (скз), мВ");
        // Frequency 0 means DC, and 500 mV is cut to 217.000. With frequency 1 the field is RMS,
        // and the magnitude 300 is cut to 153.442, which is 217.000 divided by the square root of
        // two. Compensation stays enabled in DC and is turned off in AC, except when Enter is
        // pressed in the amplitude field. In that row the frequency field keeps its raw "1".
        QTest::newRow("DC, amplitude cut") << true << "500"
                                           << "0"
                                           << "217.000"
                                           << "0.0000" << dc << true;
        QTest::newRow("AC, amplitude to the RMS limit") << true << "-300"
                                                        << "1"
                                                        << "153.442"
                                                        << "1.0000" << ac << false;
        QTest::newRow("in the amplitude field: caption and button kept") << false << "-300"
                                                                         << "1"
                                                                         << "153.442"
                                                                         << "1" << ac << true;
    }
    void generatorEnter()
    {
        QFETCH(bool, enterInFrequency);
        QFETCH(QString, amplitude);
        QFETCH(QString, frequency);
        QFETCH(QString, shownAmplitude);
        QFETCH(QString, shownFrequency);
        QFETCH(QString, caption);
        QFETCH(bool, compensation);
        TMainForm form;
        BoxRecorder recorder;
        const auto &ui = form.Controls();
        QLineEdit *amplitudeField = ui.SignalAmpltudeGeneratorLMDEdit;
        QLineEdit *frequencyField = ui.SignalFrequencyGeneratorLMDEdit;
        // Enabled by hand so the row's compensation value shows whether Enter changed it.
        ui.CompensationLMDSpeedButton->setEnabled(true);
        // Typing alone leaves each field in the unconfirmed colour and the start button off.
        for (auto [field, text] : {std::pair{amplitudeField, amplitude}, std::pair{frequencyField, frequency}}) {
            field->selectAll();
            TypeInto(field, text);
            QCOMPARE(field->text(), text);
            QCOMPARE(EntryColors::TextColor(field), EntryColors::Unconfirmed);
            QVERIFY(!ui.StartMultimeterLMDSpeedButton->isEnabled());
        }
        QLineEdit *entered = enterInFrequency ? frequencyField : amplitudeField;
        QLineEdit *other = enterInFrequency ? amplitudeField : frequencyField;
        QTest::keyClick(entered, Qt::Key_Return);
        QVERIFY(recorder.boxes.isEmpty());
        QCOMPARE(amplitudeField->text(), shownAmplitude);
        QCOMPARE(frequencyField->text(), shownFrequency);
        QCOMPARE(ui.SignalAmpltudeGeneratorLabLMDLabel->text(), caption);
        QCOMPARE(ui.CompensationLMDSpeedButton->isEnabled(), compensation);
        QCOMPARE(EntryColors::TextColor(entered), EntryColors::Confirmed);
        // A text set by the normalisation does not count as typed; the other field waits for its Enter.
        QCOMPARE(EntryColors::TextColor(other), EntryColors::Unconfirmed);
        QVERIFY(!ui.StartMultimeterLMDSpeedButton->isEnabled());
        QTest::keyClick(other, Qt::Key_Return);
        QVERIFY(ui.StartMultimeterLMDSpeedButton->isEnabled());
        QVERIFY(!wintest::HandlerBusy(form));
    }

    void generatorTyping_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QString>("shown");
        // The comma and the letter are filtered out, but a minus after digits stays in this field.
        // While handlers are held, every key reaches the field unfiltered.
        QTest::newRow("comma dropped") << false << "1.5-2";
        QTest::newRow("every key passes while a handler runs") << true << "1.5,-2a";
    }
    void generatorTyping()
    {
        QFETCH(bool, busy);
        QFETCH(QString, shown);
        TMainForm form;
        QLineEdit *field = form.Controls().SignalFrequencyGeneratorLMDEdit;
        field->clear();
        // HandlersHeld is kept in an optional so it exists only in the busy row, and is destroyed
        // when the test ends.
        std::optional<wintest::HandlersHeld> held;
        if (busy)
            held.emplace(form);
        TypeInto(field, QStringLiteral("1.5,-2a"));
        QCOMPARE(field->text(), shown);
        // Shows that holding the handlers is what makes the form report busy.
        QCOMPARE(wintest::HandlerBusy(form), busy);
    }

    void generatorConversionFailure()
    {
        TMainForm form;
        BoxRecorder recorder;
        const auto &ui = form.Controls();
        QLineEdit *frequencyField = ui.SignalFrequencyGeneratorLMDEdit;
        frequencyField->selectAll();
        // Only the frequency field is typed into, so the amplitude field keeps its initial text.
        TypeInto(frequencyField, QStringLiteral("5"));
        // The amplitude still shows its initial text, which is no number.
        QTest::keyClick(frequencyField, Qt::Key_Return);
        // A single error box is shown, and nothing is confirmed: the frequency stays "5" and
        // unconfirmed, Start stays off, and the handler is no longer busy.
        QCOMPARE(recorder.boxes.size(), 1);
        QCOMPARE(recorder.boxes.front().caption, QStringLiteral("Ошибка GeneratorLMDEditKeyPress()!!!"));
        QCOMPARE(recorder.boxes.front().text, QStringLiteral("Обнаружена ошибка преобразования строки в число."));
        QCOMPARE(recorder.boxes.front().icon, QMessageBox::Information);
        QCOMPARE(frequencyField->text(), QStringLiteral("5"));
        QCOMPARE(ui.SignalAmpltudeGeneratorLMDEdit->text(), QStringLiteral("CCCCCCC"));
        QCOMPARE(EntryColors::TextColor(frequencyField), EntryColors::Unconfirmed);
        QVERIFY(!ui.StartMultimeterLMDSpeedButton->isEnabled());
        QVERIFY(!wintest::HandlerBusy(form));
    }

    void unconfirmedRateHoldsStart()
    {
        TMainForm form;
        const auto &ui = form.Controls();
        // Marks the rate box unconfirmed directly, with no typing, so that only the generator
        // fields get confirmed below.
        EntryColors::SetTextColor(ui.SingleChannelAdcRateComboBox, EntryColors::Unconfirmed);
        for (QLineEdit *field : {ui.SignalAmpltudeGeneratorLMDEdit, ui.SignalFrequencyGeneratorLMDEdit}) {
            field->selectAll();
            TypeInto(field, QStringLiteral("1"));
        }
        QTest::keyClick(ui.SignalAmpltudeGeneratorLMDEdit, Qt::Key_Return);
        QTest::keyClick(ui.SignalFrequencyGeneratorLMDEdit, Qt::Key_Return);
        QVERIFY(wintest::Part<ReferencePanel>(form).GeneratorFieldsConfirmed());
        // Both generator fields are confirmed, yet Start stays off while the rate is unconfirmed.
        QVERIFY(!ui.StartMultimeterLMDSpeedButton->isEnabled());
        EntryColors::SetTextColor(ui.SingleChannelAdcRateComboBox, EntryColors::Confirmed);
        // Called explicitly after the colour change, then Start becomes enabled.
        wintest::Part<RateCurrentEntry>(form).UpdateStartButton();
        QVERIFY(ui.StartMultimeterLMDSpeedButton->isEnabled());
    }

    void leavingAFieldDropsTheSelection()
    {
        TMainForm form;
        QLineEdit *field = form.Controls().SignalAmpltudeGeneratorLMDEdit;
        field->selectAll();
        // The focus-out event is sent straight to the field, so the check does not depend on which
        // widget actually holds focus.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &out);
        QVERIFY(!field->hasSelectedText());
        // Only the selection goes; the text is unchanged.
        QCOMPARE(field->text(), QStringLiteral("CCCCCCC"));
    }

    void voltmeterMode_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("readings");
        QTest::addColumn<bool>("filter");
        // DC and AC enable the four reading controls, and only AC enables the filter box. OFF
        // disables all five.
        QTest::newRow("DC") << "AcDcVoltmeterModeDcRadioButton" << true << false;
        QTest::newRow("AC") << "AcDcVoltmeterModeAcRadioButton" << true << true;
        QTest::newRow("OFF") << "AcDcVoltmeterModeOffRadioButton" << false << false;
    }
    void voltmeterMode()
    {
        QFETCH(QString, item);
        QFETCH(bool, readings);
        QFETCH(bool, filter);
        TMainForm form;
        const auto &ui = form.Controls();
        QButtonGroup *const modeGroup = ui.AcDcVoltmeterModeDcRadioButton->group();
        QVERIFY(modeGroup);
        // No mode is checked at first, and the filter box starts enabled.
        QCOMPARE(modeGroup->checkedId(), -1);
        QVERIFY(ui.AcFilterVoltmeterLMDComboBox->isEnabled());
        const QList<QWidget *> readingControls{ui.VoltmeterValueLMDLabel, ui.VoltmeterValueLabLMDLabel,
                                               ui.VoltmeterRefValueLMDLabel, ui.VoltmeterRefValueLabLMDLabel};
        // Start from the opposite of what is expected, so that every control has to change.
        ui.AcFilterVoltmeterLMDComboBox->setEnabled(!filter);
        for (QWidget *w : readingControls)
            w->setEnabled(!readings);

        {
            // While a step holds the handlers off, the choice moves nothing.
            wintest::HandlersHeld held(form);
            // The click checks the radio button, but the held handler leaves the filter box where
            // it was set.
            form.findChild<QRadioButton *>(item)->click();
            QCOMPARE(ui.AcFilterVoltmeterLMDComboBox->isEnabled(), !filter);
        }
        // In an exclusive group the checked button cannot be unchecked. Exclusivity is dropped for
        // a moment so the button can be reset, and the next click then changes its state and runs
        // the handler.
        modeGroup->setExclusive(false);
        form.findChild<QRadioButton *>(item)->setChecked(false);
        modeGroup->setExclusive(true);

        form.findChild<QRadioButton *>(item)->click();
        QCOMPARE(ui.AcFilterVoltmeterLMDComboBox->isEnabled(), filter);
        for (QWidget *w : readingControls)
            QVERIFY2(w->isEnabled() == readings, qPrintable(w->objectName()));
        QVERIFY(!wintest::HandlerBusy(form));
    }

    void panelStaysHidden()
    {
        // Discovery is turned off, so only showing the form and the filling below could make the
        // page visible.
        TMainForm form(nullptr, wintest::WithoutDiscovery());
        form.show();
        const auto &ui = form.Controls();
        // The coefficient tab stays hidden in the tab control, and the panel widgets and fields
        // checked below stay invisible.
        QVERIFY(!ui.MainLMDPageControl->isTabVisible(ui.MainLMDPageControl->indexOf(ui.CorrectionFactorsLMDTabSheet)));
        for (QWidget *w : std::initializer_list<QWidget *>{ui.CorrectionFactorsLMDTabSheet, ui.EquipmentLMDSimplePanel,
                                                           ui.GeneratorLMDGroupBox, ui.VoltmeterLMDGroupBox,
                                                           ui.AdcCoefsStringGrid, ui.SignalAmpltudeGeneratorLMDEdit})
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
        // Filling the tables and a discovery's loading do not show the page either.
        FillTables(form);
        QVERIFY(!ui.AdcCoefsStringGrid->isVisible());
    }
};

// Creates the application object and runs each private slot in order; a slot with _data gets one
// run per row.
QTEST_MAIN(TestHiddenPages)
#include "tst_hiddenpages.moc"
