/*
 * Starts the built program headless with arguments it should not act on, and reads the first eight
 * lines of its standard output. The first six must name the wizard pages in order, each with a
 * distinct number in parentheses. The last two give the banner's server host and path. The program
 * is killed once the lines are read.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The standard output is a text stream: on Windows its lines end in CR LF.
#ifdef _WIN32
const QByteArray LINE_END = "\r\n";
#else
const QByteArray LINE_END = "\n";
#endif

// Reads the program's standard output until it has printed `count` lines.
QStringList firstLines(QProcess& program, int count) {
    // Each wait lasts up to 30 seconds for more output. If the program falls silent sooner, fewer
    // than `count` lines come back, and the caller checks for that.
    QStringList lines;
    while (lines.size() < count && program.waitForReadyRead(30000)) {
        while (lines.size() < count && program.canReadLine()) {
            const QByteArray line = program.readLine();
            // Each line is checked for the platform line ending before that ending is chopped off.
            EXPECT_TRUE(line.endsWith(LINE_END)) << line.toStdString();
            lines << QString::fromUtf8(line.chopped(LINE_END.size()));
        }
    }
    return lines;
}

TEST(Program, StartsWithTheSixPagesInWizardOrderAndTheBannerPlace) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program start without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(PROGRAM_PATH), {QStringLiteral("--ignored"), QStringLiteral("x")});
    ASSERT_TRUE(program.waitForStarted());

    const QStringList lines = firstLines(program, 8);
    // The program is killed rather than waited on, since only its first lines matter.
    program.kill();
    program.waitForFinished();

    ASSERT_EQ(lines.size(), 8) << lines.join(QLatin1Char('|')).toStdString();
    const QStringList kinds = {"IntroPage",  "DirPage",     "OptionPage",
                               "SelectPage", "InstallPage", "ExitPage"};
    QStringList numbers;
    for (int i = 0; i < kinds.size(); ++i) {
        const auto match =
            QRegularExpression(QStringLiteral("^%1\\((\\d+)\\)$").arg(kinds[i])).match(lines[i]);
        EXPECT_TRUE(match.hasMatch()) << lines[i].toStdString();
        numbers << match.captured(1);
    }
    // Dropping duplicates and comparing counts checks that no two pages share a number.
    numbers.removeDuplicates();
    EXPECT_EQ(numbers.size(), kinds.size()) << "every page has a number of its own";
    EXPECT_EQ(lines[6].toStdString(), PROGRAM_SERVER_HOST);
    EXPECT_EQ(lines[7].toStdString(), "/qzr/downloads_public/updater/");
}

}  // namespace
