#pragma once

#include <QObject>
#include <QString>

class QButtonGroup;
class QKeyEvent;
class QLineEdit;
class QWidget;
class RateCurrentEntry;
class WorkerController;
namespace Ui {
class MainForm;
}

// The reference-instrument panel (hidden): the signal generator's entry fields, normalised on
// Enter, and the multimeter's mode and filter. No instrument is connected; only the controls
// change.
class ReferencePanel : public QObject {
    Q_OBJECT

public:
    ReferencePanel(QWidget &window, Ui::MainForm &ui, WorkerController &controller, bool &handlerBusy,
                   RateCurrentEntry &entry);

    void GeneratorLMDEditChange(QLineEdit *edit);
    // True when the key is dropped.
    bool GeneratorLMDEditKeyPress(QLineEdit *edit, QKeyEvent *event);
    void GeneratorLMDEditExit(QLineEdit *edit);
    void GeneratorChannelStateLMDRadioGroupChange();
    void AcDcVoltmeterModeLMDRadioGroupChange();
    void AcFilterVoltmeterLMDComboBoxChange();

    // Both generator fields show confirmed (black) text; one half of the START button's rule.
    bool GeneratorFieldsConfirmed() const;

private:
    // Enter in a generator field; the failure's message, empty on success.
    QString GeneratorEnter(QLineEdit *edit);

    QWidget &Window;
    Ui::MainForm &ui;
    WorkerController &Controller;
    bool &HandlerBusy;
    RateCurrentEntry &Entry;
    QButtonGroup *GeneratorChannelStateGroup = nullptr;
    QButtonGroup *AcDcVoltmeterModeGroup = nullptr;
};
