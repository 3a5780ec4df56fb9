#pragma once

#include "EntryRules.h"
#include "ModuleFacts.h"

#include <QList>
#include <QObject>
#include <QString>

class QComboBox;
class QWidget;
class WorkerController;
struct TModuleContext;
namespace Ui {
class MainForm;
}

// The rate and supply-current entry: the three editable boxes, their key filter, the
// confirmation of a picked or typed value by the nearest value the module can realise, the rate
// box that fits the enabled channels, and START held back while an entry field is red.
class RateCurrentEntry : public QObject {
    Q_OBJECT

public:
    // The messages of the boxes go to `window`, which hands message 1174 back here.
    RateCurrentEntry(QWidget &window, Ui::MainForm &ui, WorkerController &controller, bool &handlerBusy,
                     const TModuleContext &context);

    // The handlers of the three boxes.
    void LMDComboBoxChange(QObject *sender);
    void LMDComboBoxClick(QObject *sender);
    void LMDComboBoxKeyDown(QObject *sender, int key);
    // True when the character is consumed and never reaches the box.
    bool LMDComboBoxKeyPress(QObject *sender, char16_t key);
    // Message 1174: the text of a rate or current box becomes the nearest realisable value.
    void OnComboBoxChangeText(QObject *sender, qintptr lParam);

    // START is enabled exactly while no entry field shows red, unconfirmed text.
    void UpdateStartButton();
    // The rate box for that many enabled channels is shown, the other one hidden.
    void ShowRateBoxFor(int enabledChannels);

private:
    QComboBox *EntryBoxOf(QObject *sender) const;
    bool FindNearest(QComboBox *box, EntryRules::ConfirmPath path, const QString &caption);

    QWidget &Window;
    Ui::MainForm &ui;
    WorkerController &Controller;
    bool &HandlerBusy;
    const TModuleContext &ModuleContext;
    // The entry fields whose red text holds START back.
    QList<QWidget *> StartEntryFields;
};
