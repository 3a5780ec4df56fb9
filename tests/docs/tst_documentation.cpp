// The manual pages, the README's tables and the programs tell the same facts: the options each
// program's --help lists, qvxm_meter's exit codes, and the keys the simulator's scenario reader
// accepts at each level, its faults among them. Read at test time, so that an option or a code
// added to a program, or a line changed in one document, shows here until the others follow.
#include "Scenario.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <map>
#include <span>

namespace {

QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ManSource(const QString &program)
{
    // QVXM_MAN_DIR has to be a string literal, because it is joined to "/" by literal
    // concatenation; the page "qvxm_meter" becomes <dir>/qvxm_meter.1.scd.
    return ReadText(QStringLiteral(QVXM_MAN_DIR "/") + program + QStringLiteral(".1.scd"));
}

// The text as a reader sees it: scdoc's *bold*, _underline_ and \ escapes and Markdown's `code`
// taken away (an underscore inside a word is the word's own), blanks folded.
QString PlainText(QString text)
{
    // A backslash and the character after it become that character alone, so "\\[x]" reads as
    // "[x]".
    static const QRegularExpression escape(QStringLiteral(R"(\\(.))"));
    // Matches an underscore only at the edge of a word, with no word character before it or none
    // after it. In "_~/.config/QVXM_Metr/Qvxm_Metr.ini_" the first and last underscores go and the
    // inner ones stay.
    static const QRegularExpression underline(QStringLiteral(R"((?<!\w)_|_(?!\w))"));
    // Escapes are resolved first, and then the markup characters are dropped.
    text.replace(escape, QStringLiteral("\\1"));
    text.remove(QLatin1Char('*')).remove(QLatin1Char('`')).remove(underline);
    // simplified() trims the text and folds runs of blanks and newlines into single spaces, so a
    // term or body that wraps in the source compares as one line.
    return text.simplified();
}

// One item of a manual page's indented lists: its term line and its indented text.
struct ManEntry {
    QString section; // "OPTIONS"
    QString subsection; // "Module" under "## Module", else empty
    QString term; // plain text
    QString body; // plain text
};

// Splits a page into headings and entries: a heading line sets the current section or subsection,
// and each entry is tagged with the ones in force. An entry is a non-blank line that does not
// begin with a tab, directly followed by one or more tab-indented lines.
QList<ManEntry> ManEntries(const QString &source)
{
    QList<ManEntry> entries;
    const QStringList lines = source.split(QLatin1Char('\n'));
    QString section, subsection;
    bool literal = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // Each ``` line toggles literal mode, so everything between two fences is skipped; the
        // fenced "--fake" in textReadersReadTheirForms must not become an entry. An unclosed fence
        // hides the rest of the page.
        if (line.startsWith(QLatin1String("```"))) {
            literal = !literal;
            continue;
        }
        if (literal)
            continue;
        // A new "# " section clears the subsection, so a "## Module" under one section is not
        // carried into the next.
        if (line.startsWith(QLatin1String("# "))) {
            section = line.mid(2).trimmed();
            subsection.clear();
        } else if (line.startsWith(QLatin1String("## "))) {
            subsection = line.mid(3).trimmed();
        } else if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('\t')) && i + 1 < lines.size()
                   && lines[i + 1].startsWith(QLatin1Char('\t'))) {
            // The i + 1 bound keeps the last line from being read as a term, since it could have
            // no body. The term goes through PlainText, so "*--port* _N_" is stored as "--port N".
            ManEntry entry{section, subsection, PlainText(line), {}};
            QStringList body;
            // Consumes the indented lines by advancing i, so the outer loop resumes after the
            // body. The first line that is not indented, a blank one included, ends the body.
            while (i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1Char('\t')))
                body << lines[++i];
            entry.body = PlainText(body.join(QLatin1Char(' ')));
            entries << entry;
        }
    }
    return entries;
}

// The option names that begin a line of an option list: "-h, --help", "--crate НОМЕР",
// "--format csv|jsonl", "--port=N"; a value after a name is passed over, the text after it ends
// the names.
QStringList LeadingOptions(const QString &line)
{
    // A name is one or two dashes, a letter or '?', then word characters or dashes. "-1" fails
    // because a digit follows the dash, which is why "-1 = never" yields no names.
    static const QRegularExpression name(QStringLiteral(R"(^--?[A-Za-z?][\w-]*$)"));
    QStringList options;
    bool valueMayFollow = false;
    for (const QString &word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        QString option = word;
        // A trailing comma marks an alias list such as "-h, --help"; it is cut before the word is
        // tested.
        if (option.endsWith(QLatin1Char(',')))
            option.chop(1);
        // Keeps only the part before '=', so "--port=PORT" gives "--port".
        option = option.section(QLatin1Char('='), 0, 0);
        if (name.match(option).hasMatch()) {
            options << option;
            // After a name without a comma, one following word that is not a name is passed over
            // as its value. After "-?," only another name may come. Trace "--list крейты, слоты":
            // "--list" is taken, "крейты" is skipped as a value, and "слоты" stops the loop.
            valueMayFollow = !word.endsWith(QLatin1Char(','));
        } else if (valueMayFollow) {
            valueMayFollow = false;
        } else {
            // A second word that is not a name, or a first word that is not one, ends the names.
            break;
        }
    }
    return options;
}

QStringList Sorted(QStringList list)
{
    // Duplicates are removed and the list is sorted, so two sources agree whatever their order and
    // however often they repeat a name, as the aliases in a help text may.
    list.removeDuplicates();
    std::sort(list.begin(), list.end());
    return list;
}

// Overload for the reader's key tables as C strings. They are taken as Latin-1 and then sorted and
// deduplicated like any list.
QStringList Sorted(std::span<const char *const> keys)
{
    QStringList list;
    for (const char *key : keys)
        list << QString::fromLatin1(key);
    return Sorted(list);
}

// The options of a --help text: the names that begin its indented lines.
QStringList HelpOptions(const QString &help)
{
    QStringList options;
    // Only lines that begin with a space and whose first non-blank character is '-' are read, so
    // usage lines, headings and wrapped description lines add nothing.
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char(' ')) && line.trimmed().startsWith(QLatin1Char('-')))
            options << LeadingOptions(line.trimmed());
    }
    return Sorted(options);
}

QStringList ManOptions(const QString &source)
{
    QStringList options;
    for (const ManEntry &entry : ManEntries(source)) {
        // Takes entries of every subsection under "# OPTIONS" and no others, so names mentioned in
        // other sections of the page do not count.
        if (entry.section == QLatin1String("OPTIONS"))
            options << LeadingOptions(entry.term);
    }
    return Sorted(options);
}

// "130, 143" as its numbers; empty when the text does not begin with one.
QList<int> LeadingCodes(const QString &text)
{
    // Matches one or more integers separated by commas, with blanks allowed, at the start of the
    // text and followed by a blank or the end. "  130, 143  SIGINT" gives {130, 143}, "6" matches
    // by the end anchor, and "SIGINT 130" gives nothing.
    static const QRegularExpression codes(QStringLiteral(R"(^\s*(\d+(?:\s*,\s*\d+)*)(?:\s|$))"));
    const QRegularExpressionMatch match = codes.match(text);
    QList<int> numbers;
    if (match.hasMatch()) {
        for (const QString &number : match.captured(1).split(QLatin1Char(',')))
            numbers << number.trimmed().toInt();
    }
    return numbers;
}

// The rows of the README's table with this header row, cells trimmed.
QList<QStringList> ReadmeTable(const QString &readme, const QStringList &header)
{
    const auto cells = [](const QString &line) {
        // A row "| a | b |" splits into "", " a ", " b ", ""; the outer two pieces are dropped. A
        // line with fewer than two pipes gives an empty list, which never equals a header.
        QStringList list = line.trimmed().split(QLatin1Char('|'));
        if (list.size() < 3)
            return QStringList();
        list = list.mid(1, list.size() - 2);
        for (QString &cell : list)
            cell = cell.trimmed();
        return list;
    };
    const QStringList lines = readme.split(QLatin1Char('\n'));
    // The first line whose trimmed cells equal the header exactly, in number and text, is taken as
    // the table's start.
    const auto start =
        std::find_if(lines.begin(), lines.end(), [&](const QString &line) { return cells(line) == header; });
    QList<QStringList> rows;
    // When no header is found, start is end and the distance is 0, so the result is empty. A
    // header on the last line, with no room for a separator, also gives no rows.
    if (lines.end() - start < 2)
        return rows;
    // The line after the header is the separator row.
    for (auto it = start + 2; it < lines.end() && it->trimmed().startsWith(QLatin1Char('|')); ++it)
        rows << cells(*it);
    return rows;
}

QString RunHelp(const QString &program)
{
    QProcess process;
    process.start(program, {QStringLiteral("--help")});
    // A run that does not finish within 30 s, that crashes or that exits nonzero gives an empty
    // string, which callers treat as a failed --help. Only standard output is read.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "left has x; right has y" for two lists that should agree.
QString Difference(const QStringList &left, const QString &leftName, const QStringList &right, const QString &rightName)
{
    // Lists the items present in one list only. Both lists are sorted and deduplicated by their
    // callers, so equal lists give two empty brackets.
    QStringList onlyLeft, onlyRight;
    for (const QString &item : left) {
        if (!right.contains(item))
            onlyLeft << item;
    }
    for (const QString &item : right) {
        if (!left.contains(item))
            onlyRight << item;
    }
    return QStringLiteral("only in %1: [%2]; only in %3: [%4]")
        .arg(leftName, onlyLeft.join(QStringLiteral(", ")), rightName, onlyRight.join(QStringLiteral(", ")));
}

// Each argument appears twice in the expansion, once in the comparison and once in the message, so
// only expressions without side effects belong here.
#define QVXM_COMPARE_LISTS(left, leftName, right, rightName)                                                           \
    QVERIFY2((left) == (right), qPrintable(Difference(left, leftName, right, rightName)))

} // namespace

class TestDocumentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void optionReaderReadsItsForms_data();
    void optionReaderReadsItsForms();
    void textReadersReadTheirForms();
    void optionsAgreeWithHelp_data();
    void optionsAgreeWithHelp();
    void meterExitCodesAgree();
    void scenarioKeysAgreeWithReader_data();
    void scenarioKeysAgreeWithReader();
    void faultKeysAgreeWithReadme();
};

// The readers of this test on the forms they meet, so that a form they miss cannot pass as
// agreement of two empty lists.
void TestDocumentation::optionReaderReadsItsForms_data()
{
    // Each row gives a line and the names it must yield in their order. The rows whose result is
    // non-empty keep a reader that misses a form from passing as two empty lists agreeing.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("hand-written help") << "--crate НОМЕР       крейт с этим серийным номером" << QStringList{"--crate"};
    QTest::newRow("value with choices") << "--format csv|jsonl  csv (по умолчанию): первая строка"
                                        << QStringList{"--format"};
    QTest::newRow("flag, text after one blank") << "--list крейты, слоты" << QStringList{"--list"};
    QTest::newRow("aliases, as QCommandLineParser lists them")
        << "-?, -h, --help         Displays help on commandline options." << QStringList{"-?", "-h", "--help"};
    QTest::newRow("value in angle brackets") << "--slot <N> модуль QVXM в слоте N" << QStringList{"--slot"};
    QTest::newRow("value after =") << "--port=PORT порт" << QStringList{"--port"};
    // Manual page terms go through PlainText first, as ManOptions feeds them, so "*--format*
    // *csv*|*jsonl*" is read as "--format csv|jsonl".
    QTest::newRow("manual page term") << PlainText(QStringLiteral("*--format* *csv*|*jsonl*"))
                                      << QStringList{"--format"};
    QTest::newRow("manual page aliases") << PlainText(QStringLiteral("*-h*, *--help*")) << QStringList{"-h", "--help"};
    QTest::newRow("not an option") << "-1 = never" << QStringList();
}

void TestDocumentation::optionReaderReadsItsForms()
{
    QFETCH(QString, line);
    QFETCH(QStringList, options);
    // The order is the line's own, since LeadingOptions does not sort.
    QCOMPARE(LeadingOptions(line), options);
}

void TestDocumentation::textReadersReadTheirForms()
{
    // One string covers the escape, underscores inside and around words, backticks and a newline
    // folded into a space.
    QCOMPARE(PlainText(QStringLiteral("*QVXM_Metr*(1), _~/.config/QVXM_Metr/Qvxm_Metr.ini_, `--frames`,\n  \\[x]")),
             QStringLiteral("QVXM_Metr(1), ~/.config/QVXM_Metr/Qvxm_Metr.ini, --frames, [x]"));
    QCOMPARE(LeadingCodes(QStringLiteral("  130, 143  SIGINT")), (QList<int>{130, 143}));
    QCOMPARE(LeadingCodes(QStringLiteral("6")), QList<int>{6});
    QCOMPARE(LeadingCodes(QStringLiteral("SIGINT 130")), QList<int>());
    // Three candidate entries, but the fenced "--fake" must be skipped. The "## Sub" heading must
    // keep the section OPTIONS, and "_N_" must lose its underscores in the term.
    const QList<ManEntry> entries =
        ManEntries(QStringLiteral("# OPTIONS\n\n*--list*\n\tPrints\n\tthe crates.\n\n"
                                  "```\n--fake\n\tcode\n```\n## Sub\n\n*--port* _N_\n\tThe port.\n"));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].term, QStringLiteral("--list"));
    QCOMPARE(entries[0].body, QStringLiteral("Prints the crates."));
    QCOMPARE(entries[1].section, QStringLiteral("OPTIONS"));
    QCOMPARE(entries[1].subsection, QStringLiteral("Sub"));
    QCOMPARE(entries[1].term, QStringLiteral("--port N"));
}

void TestDocumentation::optionsAgreeWithHelp_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("page");
    // QVXM_METER, QVXM_CRATE_SERVER and QVXM_LIST expand to string literals giving the programs to
    // run; the second column names the manual page source.
    QTest::newRow("qvxm_meter") << QStringLiteral(QVXM_METER) << QStringLiteral("qvxm_meter");
    QTest::newRow("qvx_crate_server") << QStringLiteral(QVXM_CRATE_SERVER) << QStringLiteral("qvx_crate_server");
    QTest::newRow("qvx_list") << QStringLiteral(QVXM_LIST) << QStringLiteral("qvx_list");
}

void TestDocumentation::optionsAgreeWithHelp()
{
    QFETCH(QString, executable);
    QFETCH(QString, page);
    const QString help = RunHelp(executable);
    QVERIFY2(!help.isEmpty(), "--help printed nothing or failed");
    const QStringList helpOptions = HelpOptions(help);
    // Requiring "--help" among the names shows that the help reader found the option lines at all.
    // On failure the whole help text is printed.
    QVERIFY2(helpOptions.contains(QStringLiteral("--help")), qPrintable(help));
    const QString source = ManSource(page);
    QVERIFY(!source.isEmpty());
    // Both sides are sorted and deduplicated, so only a name missing from one side fails, and the
    // message lists it.
    QVXM_COMPARE_LISTS(helpOptions, QStringLiteral("--help"), ManOptions(source), page + QStringLiteral("(1) OPTIONS"));
}

// The codes in three places: --help (in Russian: the codes only), the README's
// table and the manual page, whose texts are the README's word for word.
void TestDocumentation::meterExitCodesAgree()
{
    // Empty help is not rejected here; the check that at least two codes were read catches it
    // further on.
    const QString help = RunHelp(QStringLiteral(QVXM_METER));
    QStringList helpCodes;
    bool inCodes = false;
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        // Codes are read only from the lines after the heading "Коды завершения:" up to the first
        // blank line. A line there that does not begin with a number adds nothing.
        if (line.trimmed() == QStringLiteral("Коды завершения:")) {
            inCodes = true;
        } else if (inCodes && line.trimmed().isEmpty()) {
            break;
        } else if (inCodes) {
            for (int code : LeadingCodes(line))
                helpCodes << QString::number(code);
        }
    }

    // std::map keeps the codes in ascending numeric order, so readmeCodes and manCodes come out
    // sorted. A code named in two rows keeps the later row's meaning.
    std::map<int, QString> readme;
    for (const QStringList &row :
         ReadmeTable(ReadText(QStringLiteral(QVXM_README)), {QStringLiteral("exit code"), QStringLiteral("meaning")})) {
        QCOMPARE(row.size(), 2);
        const QList<int> codes = LeadingCodes(row[0]);
        QVERIFY2(!codes.isEmpty(), qPrintable(row[0]));
        // The meaning goes through PlainText, so Markdown `code` in the README compares equal to
        // the manual page's scdoc markup, whose bodies ManEntries has already cleaned.
        for (int code : codes)
            readme[code] = PlainText(row[1]);
    }

    std::map<int, QString> man;
    for (const ManEntry &entry : ManEntries(ManSource(QStringLiteral("qvxm_meter")))) {
        if (entry.section != QLatin1String("EXIT STATUS"))
            continue;
        const QList<int> codes = LeadingCodes(entry.term);
        QVERIFY2(!codes.isEmpty(), qPrintable(entry.term));
        for (int code : codes)
            man[code] = entry.body;
    }

    QStringList readmeCodes, manCodes;
    for (const auto &[code, meaning] : readme)
        readmeCodes << QString::number(code);
    for (const auto &[code, meaning] : man)
        manCodes << QString::number(code);
    // Sorts by number rather than text, matching the maps' order: as strings "130" would come
    // before "6".
    std::sort(helpCodes.begin(), helpCodes.end(),
              [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    // Fewer than two codes means the help printed nothing or its layout was not recognised. The
    // check stops an empty list from matching a README that is also empty.
    QVERIFY2(helpCodes.size() >= 2, qPrintable(help));
    QVXM_COMPARE_LISTS(helpCodes, QStringLiteral("--help"), readmeCodes, QStringLiteral("the README"));
    QVXM_COMPARE_LISTS(readmeCodes, QStringLiteral("the README"), manCodes, QStringLiteral("qvxm_meter(1)"));
    // Reached only when the code lists agree, since a failed QVERIFY2 returns, so man[code] finds
    // an entry rather than inserting an empty one.
    for (const auto &[code, meaning] : readme)
        QVERIFY2(man[code] == meaning,
                 qPrintable(QStringLiteral("exit code %1: the README says \"%2\", qvxm_meter(1) \"%3\"")
                                .arg(code)
                                .arg(meaning, man[code])));
}

void TestDocumentation::scenarioKeysAgreeWithReader_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("subsection");
    QTest::addColumn<QStringList>("keys");
    const QString format = QStringLiteral("SCENARIO FILE");
    const QString faults = QStringLiteral("FAULTS");
    // The reader's key arrays convert to std::span of const char *const. "Module" names a
    // subsection under both sections, and the section column tells them apart.
    QTest::newRow("scenario") << format << "Top level" << Sorted(qvxsim::kScenarioKeys);
    QTest::newRow("crate") << format << "Crate" << Sorted(qvxsim::kCrateKeys);
    QTest::newRow("module") << format << "Module" << Sorted(qvxsim::kModuleKeys);
    QTest::newRow("channel") << format << "Channel" << Sorted(qvxsim::kChannelKeys);
    QTest::newRow("server faults") << faults << "Server" << Sorted(qvxsim::kServerFaultKeys);
    QTest::newRow("module faults") << faults << "Module" << Sorted(qvxsim::kModuleFaultKeys);
}

void TestDocumentation::scenarioKeysAgreeWithReader()
{
    QFETCH(QString, section);
    QFETCH(QString, subsection);
    QFETCH(QStringList, keys);
    QStringList documented;
    for (const ManEntry &entry : ManEntries(ManSource(QStringLiteral("qvx_crate_server")))) {
        // Only the first word of the term is the key, so a term written as a key and its value
        // still counts once.
        if (entry.section == section && entry.subsection == subsection)
            documented << entry.term.section(QLatin1Char(' '), 0, 0);
    }
    QVXM_COMPARE_LISTS(keys, QStringLiteral("the scenario reader"), Sorted(documented),
                       QStringLiteral("qvx_crate_server(1) %1, %2").arg(section, subsection));
}

// The README's table of faults and the manual page's section FAULTS name the same keys at the
// same levels; the keys of the crate level are the reader's too.
void TestDocumentation::faultKeysAgreeWithReadme()
{
    std::map<QString, QStringList> readme, man;
    for (const QStringList &row : ReadmeTable(ReadText(QStringLiteral(QVXM_README)),
                                              {QStringLiteral("level"), QStringLiteral("key"), QStringLiteral("value"),
                                               QStringLiteral("what the server does")})) {
        QCOMPARE(row.size(), 4);
        // The level is the first word of the README's level cell, lower-cased so that it meets the
        // manual page's "## " subsection lower-cased the same way. The key cell goes through
        // PlainText to drop its Markdown.
        readme[row[0].section(QLatin1Char(' '), 0, 0).toLower()] << PlainText(row[1]);
    }
    for (const ManEntry &entry : ManEntries(ManSource(QStringLiteral("qvx_crate_server")))) {
        // Only entries under "# FAULTS" count, and each is filed under its lower-cased subsection.
        if (entry.section == QLatin1String("FAULTS"))
            man[entry.subsection.toLower()] << entry.term.section(QLatin1Char(' '), 0, 0);
    }
    // The README's table must name exactly three levels; the manual page's levels are compared
    // with these next.
    QCOMPARE(readme.size(), std::size_t(3));
    QStringList readmeLevels, manLevels;
    for (const auto &[level, keys] : readme)
        readmeLevels << level;
    for (const auto &[level, keys] : man)
        manLevels << level;
    QVXM_COMPARE_LISTS(readmeLevels, QStringLiteral("the README"), manLevels, QStringLiteral("qvx_crate_server(1)"));
    for (const auto &[level, keys] : readme) {
        // Runs only when the level lists agree, so man[level] is found rather than inserted empty.
        QVXM_COMPARE_LISTS(Sorted(keys), QStringLiteral("the README's ") + level, Sorted(man[level]),
                           QStringLiteral("qvx_crate_server(1) FAULTS, ") + level);
    }
    // Fault keys at the crate level are checked against the reader's crate keys, kCrateKeys, not
    // against a list of fault keys.
    for (const QString &key : man[QStringLiteral("crate")])
        QVERIFY2(Sorted(qvxsim::kCrateKeys).contains(key), qPrintable(key));
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, enough for QProcess and file reading with no
// widgets.
QTEST_GUILESS_MAIN(TestDocumentation)
#include "tst_documentation.moc"
