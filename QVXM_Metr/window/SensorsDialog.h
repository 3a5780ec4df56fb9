#pragma once

#include "SensorSettings.h"

#include <QDialog>
#include <QString>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

// Each channel's latest reading as its panel shows it, for the dialog's preview and its
// "take the current reading" buttons.
struct SensorPreview {
    std::array<std::optional<double>, SettingsKeys::ChannelCount> volts{}; // DC or AC value, by method
    std::array<int, SettingsKeys::ChannelCount> method{}; // 0 DC, 1 AC
    std::array<int, SettingsKeys::ChannelCount> decimals{}; // of the mV text
    double supplyCurrent = 0.0; // mA, for the lines of the sheets
};

// The dialog "Датчики": one row per channel with its sensor's name, unit, way of scaling and
// that way's fields, and a preview of the channel's current reading in the unit. "Принять"
// refuses, with a message naming the channel and the reason, while any row cannot serve.
//
// Object names, n = 1 .. 16: SensorNameEdit<n>, SensorUnitEdit<n>, SensorScalingBox<n>,
// SensorSensitivityEdit<n>, SensorRatedLoadEdit<n>, SensorResistanceEdit<n>,
// SensorPoint1MillivoltsEdit<n>, SensorPoint1ValueEdit<n>, SensorTakePoint1Button<n>, the same
// for point 2, SensorFactorEdit<n>, SensorOffsetEdit<n>, SensorPreviewLabel<n>; the buttons
// SensorsAcceptButton and SensorsCancelButton.
class SensorsDialog : public QDialog {
    Q_OBJECT

public:
    // Items of the way box, in the order of SensorScaling; a row read with an unknown way gets
    // a fifth item of its own.
    static const std::array<QString, 4> ScalingItems;

    SensorsDialog(const SensorTable &sensors, const SensorPreview &preview, QWidget *parent = nullptr);

    // New readings: the previews follow them.
    void ShowPreview(const SensorPreview &preview);
    // The table as the rows give it; what the dialog accepted once it is accepted.
    SensorTable Sensors() const;

    void accept() override;

private:
    struct Row {
        QLineEdit *name = nullptr;
        QLineEdit *unit = nullptr;
        QComboBox *scaling = nullptr;
        QStackedWidget *fields = nullptr;
        QLineEdit *sensitivity = nullptr;
        QLineEdit *ratedLoad = nullptr;
        QLineEdit *resistance = nullptr;
        QLineEdit *point1Millivolts = nullptr;
        QLineEdit *point1Value = nullptr;
        QPushButton *takePoint1 = nullptr;
        QLineEdit *point2Millivolts = nullptr;
        QLineEdit *point2Value = nullptr;
        QPushButton *takePoint2 = nullptr;
        QLineEdit *factor = nullptr;
        QLineEdit *offset = nullptr;
        QLabel *preview = nullptr;
    };

    // The description of row c; with a reason when it cannot serve, and the field to fix.
    SensorDescription Describe(int c, QString *problem = nullptr, QWidget **field = nullptr) const;
    void BuildRow(int c, const SensorDescription &sensor);
    void UpdateRow(int c);
    void TakeReading(int c, QLineEdit *millivolts);

    std::array<Row, SettingsKeys::ChannelCount> rows{};
    SensorTable original;
    SensorPreview latest;
};
