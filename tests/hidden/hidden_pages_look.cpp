// Shows a hidden page for a look at it on a real display; not a test. Arguments: "coefficients"
// or "reference", then how long to stay open in milliseconds.
#include "QVXMMainForm.h"
#include "qvxmodel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString page = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("coefficients");
    const int stayMs = argc > 2 ? std::atoi(argv[2]) : 8000;

    TMainForm form;
    form.StartupStage = 3; // no discovery: the look needs no module
    auto &ui = form.ui;

    if (page == QLatin1String("coefficients")) {
        const qvx::model::CoefficientArea area = qvx::model::defaultCoefficientArea(457);
        std::memcpy(form.ModuleContext.Qvxm.CoefficientArea, area.data(), area.size());
        form.LoadCorrectionCoefficients();
        form.SaveCalibrCoefsGridToUserFlashLMDButtonClick();
        form.RefreshCalibrCoefsGridFromUserFlashLMDButtonClick();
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
