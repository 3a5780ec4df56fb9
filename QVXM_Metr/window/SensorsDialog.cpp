/*
 * Builds a modal editor for the sensor table with one grid row per multimeter channel: name, unit,
 * a way box that switches a stack of field pages, and a live preview of the channel's reading.
 * Every edit, and each new preview passed to ShowPreview, re-runs UpdateRow. UpdateRow parses the
 * row through Describe and shows either the converted value or the row's problem in red. Sensors
 * returns the parsed table. accept refuses to close while any channel with a known way has a
 * problem; a way that the settings file named but the program does not know passes through
 * unchanged.
 */
#include "SensorsDialog.h"

#include "IniValueFormat.h"
#include "ReadingFormat.h"
#include "SensorScale.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Caption of the warning that accept shows.
const QString WarningCaption = QStringLiteral("Внимание!!!");
// Preview text colour for a row with a problem; other rows use the palette's Text colour.
const QColor ProblemColor(192, 0, 0);
// Fixed width, in pixels, of every number field.
constexpr int NumberWidth = 62;

// The pages of a row's fields, in the order of the way box.
enum Page { NonePage, SheetPage, TwoPointsPage, FactorPage, UnknownPage };

// An empty optional gives an empty field, so a number that was never set shows blank rather than
// zero.
QString NumberText(const std::optional<double> &value)
{
    return value ? IniValueFormat::FormatDouble(*value) : QString();
}

// The object name gets the channel number counted from 1: channel index 0's sensitivity field is
// SensorSensitivityEdit1.
QLineEdit *NumberEdit(const QString &objectName, int channelNumber, const std::optional<double> &value,
                      const QString &toolTip)
{
    auto *edit = new QLineEdit(NumberText(value));
    edit->setObjectName(objectName + QString::number(channelNumber));
    edit->setFixedWidth(NumberWidth);
    edit->setToolTip(toolTip);
    return edit;
}

QLabel *Text(const QString &text)
{
    return new QLabel(text);
}

// Lays the parts out left to right with no margins and a stretch after them, so the fields stay at
// the left whatever the column's width.
QWidget *Page(std::initializer_list<QWidget *> parts)
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (QWidget *part : parts)
        layout->addWidget(part);
    layout->addStretch(1);
    return page;
}

// Both the preview and the Взять buttons format through here, so a taken point holds the same
// digits as the preview shows.
QString MillivoltText(double volts, int decimals)
{
    return QString::fromStdString(MillivoltsText(volts, decimals));
}

} // namespace

// The order of these items is the order of the stack's pages and of the Page enum. BuildRow
// selects an item by casting the SensorScaling value to int, so that enum must follow the same
// order.
const std::array<QString, 4> SensorsDialog::ScalingItems{QStringLiteral("нет (мВ)"), QStringLiteral("по паспорту"),
                                                         QStringLiteral("по двум точкам"),
                                                         QStringLiteral("множитель и смещение")};

// original is kept so that a row with an unknown way can be returned unchanged. latest is the
// preview the rows show until ShowPreview replaces it.
SensorsDialog::SensorsDialog(const SensorTable &sensors, const SensorPreview &preview, QWidget *parent)
    : QDialog(parent), original(sensors), latest(preview)
{
    setObjectName(QStringLiteral("SensorsDialog"));
    setWindowTitle(QStringLiteral("Датчики"));
    auto *layout = new QVBoxLayout(this);

    auto *help = new QLabel(QStringLiteral(
        "Канал с датчиком показывает значение в единицах датчика; милливольты остаются в подсказке поля "
        "и в записи.\n"
        "По паспорту: чувствительность в мВ/В при номинальной нагрузке, номинальная нагрузка в единицах датчика и "
        "сопротивление моста в омах; напряжение питания моста = ток питания × сопротивление.\n"
        "По двум точкам: два показания в мВ и значения, которые им соответствуют; «Взять» подставляет текущее "
        "показание канала.\n"
        "Множитель и смещение: значение = множитель × мВ + смещение. Числа — с точкой."));
    help->setObjectName(QStringLiteral("SensorsHelpLabel"));
    help->setWordWrap(true);
    layout->addWidget(help);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    const QStringList headers{QStringLiteral("Канал"),          QStringLiteral("Название"),
                              QStringLiteral("Единица"),        QStringLiteral("Способ пересчёта"),
                              QStringLiteral("Данные датчика"), QStringLiteral("Текущее показание")};
    // Row 0 of the grid holds the bold headers, so the channels take rows 1 onward.
    for (qsizetype i = 0; i < headers.size(); ++i) {
        QLabel *header = Text(headers[i]);
        QFont font = header->font();
        font.setBold(true);
        header->setFont(font);
        grid->addWidget(header, 0, int(i));
    }
    layout->addLayout(grid);
    for (int c = 0; c < MultimeterChannels; ++c) {
        // BuildRow fills rows[c] before its widgets are placed; once the grid is installed in the
        // dialog's layout, the widgets become children of the dialog.
        BuildRow(c, sensors[std::size_t(c)]);
        const Row &row = rows[std::size_t(c)];
        grid->addWidget(Text(QStringLiteral("Канал ") + QString::number(c + 1)), c + 1, 0);
        grid->addWidget(row.name, c + 1, 1);
        grid->addWidget(row.unit, c + 1, 2);
        grid->addWidget(row.scaling, c + 1, 3);
        grid->addWidget(row.fields, c + 1, 4);
        grid->addWidget(row.preview, c + 1, 5);
    }
    // Only the preview column stretches, so a long problem text widens that column and not the
    // field columns.
    grid->setColumnStretch(5, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *acceptButton = new QPushButton(QStringLiteral("Принять"));
    acceptButton->setObjectName(QStringLiteral("SensorsAcceptButton"));
    // Neither button is a default, so Enter in a field neither accepts nor cancels the dialog.
    acceptButton->setAutoDefault(false);
    auto *cancelButton = new QPushButton(QStringLiteral("Отмена"));
    cancelButton->setObjectName(QStringLiteral("SensorsCancelButton"));
    cancelButton->setAutoDefault(false);
    buttons->addWidget(acceptButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    connect(acceptButton, &QPushButton::clicked, this, &SensorsDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &SensorsDialog::reject);

    // Previews are filled only once all rows exist. Each field's text and each way box's index
    // were set before their signals were connected, so nothing fired while the rows were built.
    for (int c = 0; c < MultimeterChannels; ++c)
        UpdateRow(c);
}

// Creates the widgets for channel c; each object name ends with c + 1.
void SensorsDialog::BuildRow(int c, const SensorDescription &sensor)
{
    Row &row = rows[std::size_t(c)];
    const int n = c + 1;
    const QString number = QString::number(n);

    row.name = new QLineEdit(sensor.Name);
    row.name->setObjectName(QStringLiteral("SensorNameEdit") + number);
    row.name->setFixedWidth(130);
    row.name->setToolTip(QStringLiteral("Название датчика (можно не указывать)"));
    row.unit = new QLineEdit(sensor.Unit);
    row.unit->setObjectName(QStringLiteral("SensorUnitEdit") + number);
    row.unit->setFixedWidth(64);
    row.unit->setToolTip(QStringLiteral("Единица измерения датчика: кН, бар, мкм/м …"));

    row.scaling = new QComboBox;
    row.scaling->setObjectName(QStringLiteral("SensorScalingBox") + number);
    for (const QString &item : ScalingItems)
        row.scaling->addItem(item);
    // The fifth item, which selects UnknownPage, exists only for a sensor whose way the file named
    // but the program does not know, so other rows cannot choose it.
    if (sensor.Scaling == SensorScaling::Unknown)
        row.scaling->addItem(QStringLiteral("неизвестный"));
    row.scaling->setCurrentIndex(int(sensor.Scaling));

    row.sensitivity = NumberEdit(QStringLiteral("SensorSensitivityEdit"), n, sensor.Sensitivity,
                                 QStringLiteral("Чувствительность: выход моста в мВ на вольт питания при номинальной "
                                                "нагрузке"));
    row.ratedLoad = NumberEdit(QStringLiteral("SensorRatedLoadEdit"), n, sensor.RatedLoad,
                               QStringLiteral("Номинальная нагрузка в единицах датчика"));
    row.resistance = NumberEdit(QStringLiteral("SensorResistanceEdit"), n, sensor.BridgeResistance,
                                QStringLiteral("Сопротивление моста, Ом"));
    row.point1Millivolts = NumberEdit(QStringLiteral("SensorPoint1MillivoltsEdit"), n, sensor.Point1Millivolts,
                                      QStringLiteral("Точка 1: показание канала, мВ"));
    row.point1Value = NumberEdit(QStringLiteral("SensorPoint1ValueEdit"), n, sensor.Point1Value,
                                 QStringLiteral("Точка 1: значение в единицах датчика"));
    row.point2Millivolts = NumberEdit(QStringLiteral("SensorPoint2MillivoltsEdit"), n, sensor.Point2Millivolts,
                                      QStringLiteral("Точка 2: показание канала, мВ"));
    row.point2Value = NumberEdit(QStringLiteral("SensorPoint2ValueEdit"), n, sensor.Point2Value,
                                 QStringLiteral("Точка 2: значение в единицах датчика"));
    row.factor = NumberEdit(QStringLiteral("SensorFactorEdit"), n, sensor.Factor,
                            QStringLiteral("Множитель: единиц датчика на мВ"));
    row.offset = NumberEdit(QStringLiteral("SensorOffsetEdit"), n, sensor.Offset,
                            QStringLiteral("Смещение: значение при 0 мВ (пусто — 0)"));
    // The two Взять buttons differ only in the point number in their object name, e.g.
    // SensorTakePoint2Button3 for point 2 of channel index 2.
    const auto takeButton = [&](int point) {
        auto *button = new QPushButton(QStringLiteral("Взять"));
        button->setObjectName(QStringLiteral("SensorTakePoint%1Button").arg(point) + number);
        button->setAutoDefault(false);
        button->setFixedWidth(56);
        button->setToolTip(QStringLiteral("Подставить текущее показание канала, мВ"));
        return button;
    };
    row.takePoint1 = takeButton(1);
    row.takePoint2 = takeButton(2);

    // Pages are added in the Page enum's order: none, sheet, two points, factor, unknown.
    row.fields = new QStackedWidget;
    row.fields->setObjectName(QStringLiteral("SensorFieldsStack") + number);
    row.fields->addWidget(Page({Text(QStringLiteral("показания в мВ"))}));
    row.fields->addWidget(Page({row.sensitivity, Text(QStringLiteral("мВ/В при")), row.ratedLoad,
                                Text(QStringLiteral("ед.,  мост")), row.resistance, Text(QStringLiteral("Ом"))}));
    row.fields->addWidget(Page({row.point1Millivolts, Text(QStringLiteral("мВ →")), row.point1Value, row.takePoint1,
                                Text(QStringLiteral("  ")), row.point2Millivolts, Text(QStringLiteral("мВ →")),
                                row.point2Value, row.takePoint2}));
    row.fields->addWidget(Page({Text(QStringLiteral("мВ ×")), row.factor, Text(QStringLiteral("+")), row.offset}));
    row.fields->addWidget(Page({Text(QStringLiteral("способ в файле настроек неизвестен"))}));
    // The shown page follows the way box from the start; the connection below keeps them together
    // afterwards.
    row.fields->setCurrentIndex(row.scaling->currentIndex());

    row.preview = new QLabel;
    row.preview->setObjectName(QStringLiteral("SensorPreviewLabel") + number);
    row.preview->setWordWrap(true);
    row.preview->setMinimumWidth(210);

    // A change in any field re-describes only its own row.
    const auto update = [this, c] { UpdateRow(c); };
    for (QLineEdit *edit : {row.name, row.unit, row.sensitivity, row.ratedLoad, row.resistance, row.point1Millivolts,
                            row.point1Value, row.point2Millivolts, row.point2Value, row.factor, row.offset})
        connect(edit, &QLineEdit::textChanged, this, update);
    connect(row.scaling, &QComboBox::currentIndexChanged, this, [this, c](int index) {
        rows[std::size_t(c)].fields->setCurrentIndex(index);
        UpdateRow(c);
    });
    // Each button writes the channel's current reading into its point's millivolt field.
    connect(row.takePoint1, &QPushButton::clicked, this,
            [this, c] { TakeReading(c, rows[std::size_t(c)].point1Millivolts); });
    connect(row.takePoint2, &QPushButton::clicked, this,
            [this, c] { TakeReading(c, rows[std::size_t(c)].point2Millivolts); });
}

// Parses row c into a SensorDescription. The first problem found goes to *problem and the widget
// to fix goes to *field; either pointer may be null. An empty problem means the row is usable.
SensorDescription SensorsDialog::Describe(int c, QString *problem, QWidget **field) const
{
    const Row &row = rows[std::size_t(c)];
    const int index = row.scaling->currentIndex();
    // An unknown way is not parsed: the loaded description is returned as it was, with
    // SensorProblem's verdict on it and the way box as the field to fix.
    if (index == UnknownPage) {
        if (problem)
            *problem = SensorProblem(original[std::size_t(c)]);
        if (field)
            *field = row.scaling;
        return original[std::size_t(c)];
    }
    SensorDescription sensor;
    // The index and SensorScaling share their order, so index 2 gives TwoPoints.
    sensor.Scaling = SensorScaling(index);
    sensor.Name = row.name->text().trimmed();
    sensor.Unit = row.unit->text().trimmed();

    // Fields of the way in use must hold numbers; the others are kept when they do.
    QString why;
    QWidget *where = nullptr;
    // Empty text gives no value and no problem. Text that is not a number gives no value either,
    // but it is reported only for a field the chosen way uses, and only if nothing was reported
    // before, so the message names the first bad field. Example: with the factor way, "abc" in the
    // sensitivity field is simply dropped, while "abc" in the factor field becomes the problem.
    const auto read = [&](QLineEdit *edit, const QString &caption, bool inUse) -> std::optional<double> {
        const QString text = edit->text().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        const std::optional<double> value = IniValueFormat::ParseDouble(text);
        if (!value && inUse && why.isEmpty()) {
            why = QStringLiteral("В поле «") + caption + QStringLiteral("» не число: «") + text
                + QStringLiteral("». Дробная часть отделяется точкой.");
            where = edit;
        }
        return value;
    };
    namespace K = SettingsKeys;
    const bool sheet = sensor.Scaling == SensorScaling::Sheet;
    const bool points = sensor.Scaling == SensorScaling::TwoPoints;
    const bool factor = sensor.Scaling == SensorScaling::Factor;
    // Every field is read whatever the way, so the numbers of the other ways are kept in the table
    // when they parse.
    sensor.Sensitivity = read(row.sensitivity, K::SensorSensitivity, sheet);
    sensor.RatedLoad = read(row.ratedLoad, K::SensorRatedLoad, sheet);
    sensor.BridgeResistance = read(row.resistance, K::SensorBridgeResistance, sheet);
    sensor.Point1Millivolts = read(row.point1Millivolts, K::SensorPoint1Millivolts, points);
    sensor.Point1Value = read(row.point1Value, K::SensorPoint1Value, points);
    sensor.Point2Millivolts = read(row.point2Millivolts, K::SensorPoint2Millivolts, points);
    sensor.Point2Value = read(row.point2Value, K::SensorPoint2Value, points);
    sensor.Factor = read(row.factor, K::SensorFactor, factor);
    sensor.Offset = read(row.offset, K::SensorOffset, factor);

    // The whole-description check runs only once every field in use has parsed. That is why the
    // dereferences below reach values that exist whenever their fields are not empty.
    if (why.isEmpty() && sensor.Scaling != SensorScaling::None) {
        why = SensorProblem(sensor);
        if (!why.isEmpty()) {
            // The field to fix: the unit, else the first of the way that is empty or at fault.
            const auto empty = [](QLineEdit *edit) { return edit->text().trimmed().isEmpty(); };
            // If SensorProblem reports a problem: on the sheet way with sensitivity 2 and the
            // rated load empty, the focus goes to the rated load. On two points with both
            // millivolt fields at 1.5, it goes to point 2's millivolts. On the factor way it
            // always lands on the factor field.
            if (sensor.Unit.isEmpty())
                where = row.unit;
            else if (sheet)
                where = empty(row.sensitivity) || *sensor.Sensitivity == 0.0 ? row.sensitivity
                    : empty(row.ratedLoad) || *sensor.RatedLoad == 0.0       ? row.ratedLoad
                                                                             : row.resistance;
            else if (points)
                where = empty(row.point1Millivolts)                        ? row.point1Millivolts
                    : empty(row.point1Value)                               ? row.point1Value
                    : empty(row.point2Millivolts)                          ? row.point2Millivolts
                    : *sensor.Point1Millivolts == *sensor.Point2Millivolts ? row.point2Millivolts
                                                                           : row.point2Value;
            else
                where = row.factor;
        }
    }
    if (problem)
        *problem = why;
    if (field)
        *field = where;
    return sensor;
}

// Enables the Взять buttons only when the channel has a reading. It then shows one of three texts:
// the problem in red, the reading in mV for a row without a way, or the reading with its converted
// value in the sensor's unit.
void SensorsDialog::UpdateRow(int c)
{
    Row &row = rows[std::size_t(c)];
    const std::optional<double> &volts = latest.volts[std::size_t(c)];
    const int decimals = latest.decimals[std::size_t(c)];
    const int method = latest.method[std::size_t(c)];
    row.takePoint1->setEnabled(volts.has_value());
    row.takePoint2->setEnabled(volts.has_value());

    QString problem;
    const SensorDescription sensor = Describe(c, &problem);
    // NoValueText stands in while the channel has no reading.
    const QString millivolts =
        volts ? MillivoltText(*volts, decimals) + QStringLiteral(" мВ") : QString::fromLatin1(NoValueText);
    QString text;
    if (problem.isEmpty() && sensor.Scaling != SensorScaling::None) {
        QString current;
        // The scale can still fail at the preview's supply current; its message then takes the
        // value's place.
        const std::optional<TSensorScale> line = SensorScaleAt(sensor, latest.supplyCurrent, &current);
        if (!line) {
            problem = current;
        } else {
            const TChannelSensor channel = ChannelSensorAt(sensor, latest.supplyCurrent);
            const QString value =
                volts ? SensorValueText(channel, *volts, method, decimals) : QString::fromLatin1(NoValueText);
            // With a reading this is the millivolt text, " = ", the converted value and the unit;
            // without one, the no-value text and the unit.
            text = (volts ? millivolts + QStringLiteral(" = ") : QString()) + value + QLatin1Char(' ') + channel.Unit;
        }
    } else if (problem.isEmpty()) {
        text = millivolts;
    }
    // Only WindowText changes: it becomes ProblemColor on a problem and otherwise returns to the
    // palette's Text colour, so a fixed row loses its red.
    QPalette palette = row.preview->palette();
    palette.setColor(QPalette::WindowText, problem.isEmpty() ? palette.color(QPalette::Text) : ProblemColor);
    row.preview->setPalette(palette);
    row.preview->setText(problem.isEmpty() ? text : problem);
}

// Does nothing without a reading. Otherwise the text set here fires textChanged, which updates the
// row's preview.
void SensorsDialog::TakeReading(int c, QLineEdit *millivolts)
{
    const std::optional<double> &volts = latest.volts[std::size_t(c)];
    if (volts)
        millivolts->setText(MillivoltText(*volts, latest.decimals[std::size_t(c)]));
}

// Every row is redrawn because a new preview can change the supply current and each channel's
// reading.
void SensorsDialog::ShowPreview(const SensorPreview &preview)
{
    latest = preview;
    for (int c = 0; c < MultimeterChannels; ++c)
        UpdateRow(c);
}

// Describe is called without outputs, so a row with a problem still yields its parsed description;
// accept is what keeps such rows out of an accepted dialog.
SensorTable SensorsDialog::Sensors() const
{
    SensorTable sensors;
    for (int c = 0; c < MultimeterChannels; ++c)
        sensors[std::size_t(c)] = Describe(c);
    return sensors;
}

// Checks the channels in order and stops at the first with a problem: the warning names the
// channel counting from 1, focus moves to the field to fix, and the dialog stays open.
void SensorsDialog::accept()
{
    for (int c = 0; c < MultimeterChannels; ++c) {
        // A way the file named and this program does not know stays as it is, unused.
        if (rows[std::size_t(c)].scaling->currentIndex() == UnknownPage)
            continue;
        QString problem;
        QWidget *field = nullptr;
        Describe(c, &problem, &field);
        if (problem.isEmpty())
            continue;
        QMessageBox::warning(this, WarningCaption,
                             QStringLiteral("Канал ") + QString::number(c + 1) + QStringLiteral(": ") + problem);
        if (field)
            field->setFocus();
        return;
    }
    // Reached only when every channel with a known way describes without a problem.
    QDialog::accept();
}
