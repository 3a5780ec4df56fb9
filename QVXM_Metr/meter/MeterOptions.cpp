/*
 * Parses qvxm_meter's command line and builds its help text from the same option list.
 * ParseMeterOptions lets QCommandLineParser split the arguments, then refuses what the parser lets
 * through: extra "--" markers, positional words, out-of-range values, --frames together with
 * --seconds, and run options beside --list. The MQTT options are read last, by
 * MqttSettingsFromCommandLine. ParseError rewords the parser's failures so they name the argument
 * as it was typed. On any failure the function returns false with a message in error.
 */
#include "MeterOptions.h"

#include "MqttCommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QProcessEnvironment>

#include <cmath>

namespace {

// These long names both declare the options and query the parser. The help text prints each
// option's last name, so "help" comes after "h" below.
const QString HelpName = QStringLiteral("help");
const QString ListName = QStringLiteral("list");
const QString CrateName = QStringLiteral("crate");
const QString SlotName = QStringLiteral("slot");
const QString SettingsName = QStringLiteral("settings");
const QString FramesName = QStringLiteral("frames");
const QString SecondsName = QStringLiteral("seconds");
const QString FormatName = QStringLiteral("format");
const QString PortName = QStringLiteral("port");

// Every option once, in the order of --help; a description's later lines go under its first.
QList<QCommandLineOption> OptionList()
{
    // Options given a third string take a value; the others are switches, which ParseError relies
    // on to refuse "--list=1".
    QList<QCommandLineOption> options{
        {ListName, QStringLiteral("крейты, слоты и модули QVXM сервера крейтов")},
        {CrateName, QStringLiteral("крейт с этим серийным номером (иначе первый крейт с модулем QVXM)"),
         QStringLiteral("НОМЕР")},
        {SlotName, QStringLiteral("модуль QVXM в слоте N, 1..16 (иначе первый модуль QVXM крейта)"),
         QStringLiteral("N")},
        {SettingsName,
         QStringLiteral("файл настроек в формате Qvxm_Metr.ini (иначе файл настроек\n"
                        "QVXM_Metr; когда его нет или в нём нет настроек модуля, штатные\n"
                        "настройки)"),
         QStringLiteral("ФАЙЛ")},
        {FramesName, QStringLiteral("K кадров, затем конец"), QStringLiteral("K")},
        {SecondsName,
         QStringLiteral("T секунд от запуска, затем конец, T не больше 1000000000; кадр,\n"
                        "который в этот момент собирается, не выводится"),
         QStringLiteral("T")},
        {FormatName,
         QStringLiteral("csv (по умолчанию): первая строка — заголовки столбцов, поля через\n"
                        "\";\"; jsonl: объект JSON на кадр"),
         QStringLiteral("csv|jsonl")},
        {PortName, QStringLiteral("порт сервера крейтов на 127.0.0.1 (иначе 11111)"), QStringLiteral("ПОРТ")},
    };
    // The MQTT options are listed after the built-in ones, and the help option last.
    options << MqttCommandLineOptions();
    options << QCommandLineOption({QStringLiteral("h"), HelpName}, QStringLiteral("эта справка"));
    return options;
}

QString UnknownArgument(const QString &argument)
{
    return QStringLiteral("неизвестный параметр '%1'").arg(argument);
}

// The parser's own texts are English and name an option without its dashes; ours name the
// argument as it was typed.
QString ParseError(const QCommandLineParser &parser, const QStringList &arguments,
                   const QList<QCommandLineOption> &options)
{
    // The parser's unknown names carry no dashes and no "=value".
    const QStringList unknown = parser.unknownOptionNames();
    const auto optionNamed = [&options](const QString &name) -> const QCommandLineOption * {
        for (const QCommandLineOption &option : options)
            if (option.names().contains(name))
                return &option;
        return nullptr;
    };
    // The arguments are walked in order so the first offending one is quoted as typed. For
    // example, "--lst=1" gives the name "lst", which is among the unknown names, so the message
    // quotes "--lst=1".
    for (const QString &argument : arguments) {
        // Nothing after "--" is read as an option.
        if (argument == QLatin1String("--"))
            break;
        // A lone "-" and plain words are skipped here; positional words are refused elsewhere.
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            continue;
        const bool longForm = argument.startsWith(QLatin1String("--"));
        const QString name = argument.mid(longForm ? 2 : 1).section(QLatin1Char('='), 0, 0);
        if (unknown.contains(name))
            return UnknownArgument(argument);
        // "-abc" is read as "-a -b -c".
        if (!longForm)
            for (const QChar letter : name)
                if (unknown.contains(QString(letter)))
                    return UnknownArgument(argument);
        // A switch given a value.
        const QCommandLineOption *option = optionNamed(name);
        if (option && option->valueName().isEmpty() && argument.contains(QLatin1Char('=')))
            return UnknownArgument(argument);
    }
    // A value option given as the very last argument has no value. For example, a trailing
    // "--slot" gives "после --slot нужно значение".
    if (!arguments.isEmpty()) {
        const QString &last = arguments.last();
        const QCommandLineOption *option = optionNamed(last.mid(last.startsWith(QLatin1String("--")) ? 2 : 1));
        if (last.startsWith(QLatin1Char('-')) && option && !option->valueName().isEmpty())
            return QStringLiteral("после %1 нужно значение").arg(last);
    }
    // Anything not matched above falls back to the parser's own text.
    return parser.errorText();
}

} // namespace

bool ParseMeterOptions(const QStringList &arguments, MeterOptions &options, QString &error)
{
    // Every call starts from the defaults.
    options = MeterOptions();
    const QList<QCommandLineOption> all = OptionList();
    QCommandLineParser parser;
    parser.addOptions(all);
    // The parser skips the first word as the program's name.
    if (!parser.parse(QStringList{QStringLiteral("qvxm_meter")} + arguments)) {
        error = ParseError(parser, arguments, all);
        return false;
    }
    // The parser takes a lone "--" as the end of the options; this program has no words after them.
    const QString endOfOptions = QStringLiteral("--");
    // Counts the "--" taken as option values. If the arguments hold more "--" than that, the extra
    // one ended the options and is refused. For example, two in the arguments against one among
    // the values is refused.
    qsizetype endsAsValues = 0;
    for (const QCommandLineOption &option : all)
        endsAsValues += parser.values(option).count(endOfOptions);
    if (arguments.count(endOfOptions) > endsAsValues) {
        error = UnknownArgument(endOfOptions);
        return false;
    }
    // A positional word is refused, and the first one is named.
    if (!parser.positionalArguments().isEmpty()) {
        error = UnknownArgument(parser.positionalArguments().constFirst());
        return false;
    }

    bool ok = false;
    options.Help = parser.isSet(HelpName);
    options.List = parser.isSet(ListName);
    if (parser.isSet(CrateName)) {
        options.Crate = parser.value(CrateName);
        // An empty value such as "--crate=" is refused rather than read as "any crate". The limit
        // is 1 to 15 characters.
        if (options.Crate.isEmpty() || options.Crate.size() > 15) {
            error = QStringLiteral("серийный номер крейта — от 1 до 15 символов: '%1'").arg(options.Crate);
            return false;
        }
    }
    if (parser.isSet(SlotName)) {
        const QString value = parser.value(SlotName);
        // toInt clears ok for non-numbers. Zero is refused because 0 already means the first QVXM
        // of the crate.
        options.Slot = value.toInt(&ok);
        if (!ok || options.Slot < 1 || options.Slot > 16) {
            error = QStringLiteral("слот — число от 1 до 16: '%1'").arg(value);
            return false;
        }
    }
    if (parser.isSet(SettingsName)) {
        options.Settings = parser.value(SettingsName);
        // An empty name would be the same as the default settings file, so it is refused.
        if (options.Settings.isEmpty()) {
            error = QStringLiteral("пустое имя файла настроек");
            return false;
        }
    }
    if (parser.isSet(FramesName)) {
        const QString value = parser.value(FramesName);
        options.Frames = value.toULongLong(&ok);
        // Zero would mean no frame limit, so it is refused.
        if (!ok || options.Frames == 0) {
            error = QStringLiteral("число кадров — целое больше нуля: '%1'").arg(value);
            return false;
        }
    }
    if (parser.isSet(SecondsName)) {
        const QString value = parser.value(SecondsName);
        options.Seconds = value.toDouble(&ok);
        if (!ok || !std::isfinite(options.Seconds) || options.Seconds <= 0.0) {
            error = QStringLiteral("время — число секунд больше нуля: '%1'").arg(value);
            return false;
        }
        // Kept as a separate check so its message can point to running without --seconds.
        if (options.Seconds > MaximumSeconds) {
            error = QStringLiteral("время — не больше 1000000000 секунд (32 года); чтобы мерить до Ctrl+C, "
                                   "не задавайте --seconds: '%1'")
                        .arg(value);
            return false;
        }
    }
    if (parser.isSet(FormatName)) {
        const QString value = parser.value(FormatName);
        if (value == QLatin1String("csv")) {
            options.Format = RecordingFormat::Csv;
        } else if (value == QLatin1String("jsonl")) {
            options.Format = RecordingFormat::Jsonl;
        } else {
            error = QStringLiteral("формат — csv или jsonl: '%1'").arg(value);
            return false;
        }
    }
    if (parser.isSet(PortName)) {
        const QString value = parser.value(PortName);
        // Parsed into an int first, so that 0 or 70000 is caught before the narrowing cast.
        const int port = value.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            error = QStringLiteral("порт — число от 1 до 65535: '%1'").arg(value);
            return false;
        }
        options.Port = static_cast<std::uint16_t>(port);
    }
    // Both values default to zero, so any value above zero means the option was given.
    if (options.Frames > 0 && options.Seconds > 0.0) {
        error = QStringLiteral("--frames и --seconds не задаются вместе");
        return false;
    }
    // --port is left out because it is the one option that --list accepts; every MQTT option
    // counts as a run option.
    bool runOptions = parser.isSet(CrateName) || parser.isSet(SlotName) || parser.isSet(SettingsName)
        || parser.isSet(FramesName) || parser.isSet(SecondsName) || parser.isSet(FormatName);
    for (const QCommandLineOption &option : MqttCommandLineOptions())
        runOptions = runOptions || parser.isSet(option);
    if (options.List && runOptions) {
        error = QStringLiteral("с --list задаётся только --port");
        return false;
    }
    // A broker that cannot be used (address, prefix, credentials) is refused before the module
    // is opened, like any other bad option.
    return MqttSettingsFromCommandLine(parser, QProcessEnvironment::systemEnvironment(), options.Mqtt, error);
}

// Each option line is two spaces, then "--name" and its value name padded to 20 characters, then
// the description starting at column 22. Later lines of a description are indented to column 22 as
// well.
QString MeterHelpText()
{
    QString options;
    for (const QCommandLineOption &option : OptionList()) {
        QString head = QStringLiteral("--") + option.names().constLast();
        if (!option.valueName().isEmpty())
            head += QLatin1Char(' ') + option.valueName();
        // A name too long for its column gets its description on the next line.
        if (head.size() >= 20)
            head += QLatin1Char('\n') + QString(22, QLatin1Char(' '));
        options += QStringLiteral("  ") + head.leftJustified(20)
            + option.description().replace(QLatin1Char('\n'), QStringLiteral("\n") + QString(22, QLatin1Char(' ')))
            + QLatin1Char('\n');
    }
    return QStringLiteral("Использование:\n"
                          "  qvxm_meter [--crate НОМЕР] [--slot N] [--settings ФАЙЛ] [--frames K | --seconds T]\n"
                          "             [--format csv|jsonl] [--port ПОРТ]\n"
                          "             [--mqtt URL [--mqtt-topic ПРЕФИКС] [--mqtt-credentials ФАЙЛ] [--mqtt-ca ФАЙЛ]]\n"
                          "  qvxm_meter --list [--port ПОРТ]\n"
                          "\n"
                          "Мультиметр модуля QVXM без окна: открывает модуль, настраивает его по файлу настроек\n"
                          "программы QVXM_Metr и выводит показания в стандартный вывод, строку на кадр, с теми же\n"
                          "столбцами, что и запись показаний в окне; сообщения идут в стандартный поток ошибок.\n"
                          "\n")
        + options
        + QStringLiteral("\n"
                         "Без --frames и --seconds измерение идёт до Ctrl+C (SIGINT) или SIGTERM. Сигнал\n"
                         "заканчивает измерение после текущего блока данных: модуль останавливается и закрывается.\n"
                         "Сервер крейтов, не ответивший за 0,2 с после сигнала, больше не ждут.\n"
                         "\n"
                         "Коды завершения:\n"
                         "  0         успех\n"
                         "  1         непредвиденная ошибка\n"
                         "  2         ошибка в командной строке, файл настроек не читается или в названном\n"
                         "            файле нет ни одного ключа настроек модуля\n"
                         "  3         нет сервера крейтов\n"
                         "  4         модуль не найден, не открывается или занят другой программой\n"
                         "  5         модуль не принял настройки (причина — в потоке ошибок)\n"
                         "  6         сбой сбора данных или вывода показаний\n"
                         "  130, 143  SIGINT, SIGTERM пришёл раньше первого кадра или раньше, чем набраны\n"
                         "            кадры (--frames) или вышло время (--seconds)\n");
}
