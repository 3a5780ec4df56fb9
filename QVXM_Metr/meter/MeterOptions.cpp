#include "MeterOptions.h"

#include <cmath>

namespace {

// "--name value" or "--name=value"; advances `i` past what it took.
bool TakeValue(const QStringList &arguments, qsizetype &i, const QString &name, QString &value, QString &error)
{
    const QString &argument = arguments[i];
    if (argument.startsWith(name + QLatin1Char('='))) {
        value = argument.mid(name.size() + 1);
        return true;
    }
    if (i + 1 >= arguments.size()) {
        error = QStringLiteral("после %1 нужно значение").arg(name);
        return false;
    }
    value = arguments[++i];
    return true;
}

bool IsOption(const QString &argument, const QString &name)
{
    return argument == name || argument.startsWith(name + QLatin1Char('='));
}

} // namespace

bool ParseMeterOptions(const QStringList &arguments, MeterOptions &options, QString &error)
{
    options = MeterOptions();
    bool runOptions = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        QString value;
        bool ok = false;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
        } else if (argument == QLatin1String("--list")) {
            options.list = true;
        } else if (IsOption(argument, QStringLiteral("--crate"))) {
            if (!TakeValue(arguments, i, QStringLiteral("--crate"), value, error))
                return false;
            if (value.isEmpty() || value.size() > 15) {
                error = QStringLiteral("серийный номер крейта — от 1 до 15 символов: '%1'").arg(value);
                return false;
            }
            options.crate = value;
            runOptions = true;
        } else if (IsOption(argument, QStringLiteral("--slot"))) {
            if (!TakeValue(arguments, i, QStringLiteral("--slot"), value, error))
                return false;
            options.slot = value.toInt(&ok);
            if (!ok || options.slot < 1 || options.slot > 16) {
                error = QStringLiteral("слот — число от 1 до 16: '%1'").arg(value);
                return false;
            }
            runOptions = true;
        } else if (IsOption(argument, QStringLiteral("--settings"))) {
            if (!TakeValue(arguments, i, QStringLiteral("--settings"), value, error))
                return false;
            if (value.isEmpty()) {
                error = QStringLiteral("пустое имя файла настроек");
                return false;
            }
            options.settings = value;
            runOptions = true;
        } else if (IsOption(argument, QStringLiteral("--frames"))) {
            if (!TakeValue(arguments, i, QStringLiteral("--frames"), value, error))
                return false;
            options.frames = value.toULongLong(&ok);
            if (!ok || options.frames == 0) {
                error = QStringLiteral("число кадров — целое больше нуля: '%1'").arg(value);
                return false;
            }
            runOptions = true;
        } else if (IsOption(argument, QStringLiteral("--seconds"))) {
            if (!TakeValue(arguments, i, QStringLiteral("--seconds"), value, error))
                return false;
            options.seconds = value.toDouble(&ok);
            if (!ok || !std::isfinite(options.seconds) || options.seconds <= 0.0) {
                error = QStringLiteral("время — число секунд больше нуля: '%1'").arg(value);
                return false;
            }
            runOptions = true;
        } else if (IsOption(argument, QStringLiteral("--format"))) {
            if (!TakeValue(arguments, i, QStringLiteral("--format"), value, error))
                return false;
            if (value == QLatin1String("csv")) {
                options.format = RecordingFormat::Csv;
            } else if (value == QLatin1String("jsonl")) {
                options.format = RecordingFormat::Jsonl;
            } else {
                error = QStringLiteral("формат — csv или jsonl: '%1'").arg(value);
                return false;
            }
            runOptions = true;
        } else if (IsOption(argument, QStringLiteral("--port"))) {
            if (!TakeValue(arguments, i, QStringLiteral("--port"), value, error))
                return false;
            const int port = value.toInt(&ok);
            if (!ok || port < 1 || port > 65535) {
                error = QStringLiteral("порт — число от 1 до 65535: '%1'").arg(value);
                return false;
            }
            options.port = static_cast<std::uint16_t>(port);
        } else {
            error = QStringLiteral("неизвестный параметр '%1'").arg(argument);
            return false;
        }
    }
    if (options.frames > 0 && options.seconds > 0.0) {
        error = QStringLiteral("--frames и --seconds не задаются вместе");
        return false;
    }
    if (options.list && runOptions) {
        error = QStringLiteral("с --list задаётся только --port");
        return false;
    }
    return true;
}

QString MeterHelpText()
{
    return QStringLiteral("Использование:\n"
                          "  qvxm_meter [--crate НОМЕР] [--slot N] [--settings ФАЙЛ] [--frames K | --seconds T]\n"
                          "             [--format csv|jsonl] [--port ПОРТ]\n"
                          "  qvxm_meter --list [--port ПОРТ]\n"
                          "\n"
                          "Мультиметр модуля QVXM без окна: открывает модуль, настраивает его по файлу настроек\n"
                          "программы QVXM_Metr и выводит показания в стандартный вывод, строку на кадр, с теми же\n"
                          "столбцами, что и запись показаний в окне; сообщения идут в стандартный поток ошибок.\n"
                          "\n"
                          "  --list              крейты, слоты и модули QVXM сервера крейтов\n"
                          "  --crate НОМЕР       крейт с этим серийным номером (иначе первый крейт с модулем QVXM)\n"
                          "  --slot N            модуль QVXM в слоте N, 1..16 (иначе первый модуль QVXM крейта)\n"
                          "  --settings ФАЙЛ     файл настроек в формате Qvxm_Metr.ini (иначе файл настроек\n"
                          "                      QVXM_Metr; когда его нет, штатные настройки)\n"
                          "  --frames K          K кадров, затем конец\n"
                          "  --seconds T         T секунд от запуска, затем конец; кадр, который в этот момент\n"
                          "                      собирается, не выводится\n"
                          "  --format csv|jsonl  csv (по умолчанию): первая строка — заголовки столбцов, поля через\n"
                          "                      \";\"; jsonl: объект JSON на кадр\n"
                          "  --port ПОРТ         порт сервера крейтов на 127.0.0.1 (иначе 11111)\n"
                          "  --help              эта справка\n"
                          "\n"
                          "Без --frames и --seconds измерение идёт до Ctrl+C (SIGINT) или SIGTERM. Сигнал\n"
                          "заканчивает измерение после текущего блока данных: модуль останавливается и закрывается.\n"
                          "\n"
                          "Коды завершения:\n"
                          "  0         успех\n"
                          "  1         непредвиденная ошибка\n"
                          "  2         ошибка в командной строке или файл настроек не читается\n"
                          "  3         нет сервера крейтов\n"
                          "  4         модуль не найден или не открывается\n"
                          "  5         модуль не принял настройки (причина — в потоке ошибок)\n"
                          "  6         сбой сбора данных или вывода показаний\n"
                          "  130, 143  SIGINT, SIGTERM пришёл раньше, чем набраны кадры (--frames) или вышло\n"
                          "            время (--seconds)\n");
}
