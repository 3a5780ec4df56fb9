// Shows a hidden page for a look at it on a real display; not a test. Arguments: "coefficients"
// or "reference", then how long to stay open in milliseconds.
#include "CoefficientPage.h"
#include "QVXMMainForm.h"
#include "qvxmodel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString page = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("coefficients");
    const int stayMs = argc > 2 ? std::atoi(argv[2]) : 8000;

    TMainForm::Options options;
    options.StartupDiscovery = false; // the look needs no module
    TMainForm form(nullptr, options);
    const auto &ui = form.Controls();

    if (page == QLatin1String("coefficients")) {
        const qvx::model::CoefficientArea area = qvx::model::defaultCoefficientArea(457);
        auto *coefficients = form.findChild<CoefficientPage *>();
        coefficients->LoadCorrectionCoefficients(area);
        coefficients->SaveCalibrCoefsGridToUserFlashLMDButtonClick();
        coefficients->RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();
        ui.MainLMDPageControl->setCurrentWidget(ui.CorrectionFactorsLMDTabSheet);
        form.show();
        form.activateWindow();
        ui.AdcCoefsStringGrid->setFocus();
        ui.AdcCoefsStringGrid->setCurrentCell(3, 2);
    } else {
        ui.EquipmentLMDSimplePanel->show();
        ui.GeneratorLMDGroupBox->show();
        ui.VoltmeterLMDGroupBox->show();
        form.show();
        form.activateWindow();
        // The amplitude typed and left red; Enter in the frequency field normalises both.
        QLineEdit *amplitude = ui.SignalAmpltudeGeneratorLMDEdit;
        amplitude->selectAll();
        QTest::keyClicks(amplitude, QStringLiteral("-300"));
        QLineEdit *frequency = ui.SignalFrequencyGeneratorLMDEdit;
        frequency->selectAll();
        QTest::keyClicks(frequency, QStringLiteral("1"));
        QTest::keyClick(frequency, Qt::Key_Return);
        ui.AcDcVoltmeterModeAcRadioButton->click();
    }
    QTimer::singleShot(stayMs, &app, &QApplication::quit);
    return app.exec();
}
