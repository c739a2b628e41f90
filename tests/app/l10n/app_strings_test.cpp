#include "app/l10n/app_strings.h"

#include <gtest/gtest.h>

#include "tests/support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimeZone>
#include <limits>
#include <set>
#include <string>

#include "app/core/utils/errors.h"

namespace orvane {
namespace {

using namespace Qt::StringLiterals;

const AppStrings ru{AppLocale(u"ru")};
const AppStrings en{AppLocale(u"en")};

// The expected member list is kept apart from the data file the table is generated from, so a
// member lost or renamed there shows up here.
std::set<std::string> expectedMembers() {
    QFile file(test::fixturePath(QStringLiteral("l10n/app_strings_members.txt")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "missing fixture app_strings_members.txt";
        return {};
    }
    std::set<std::string> names;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty()) {
            EXPECT_TRUE(names.insert(line.toStdString()).second) << "listed twice: " << line.data();
        }
    }
    return names;
}

TEST(AppStringsTest, MembersAreExactlyTheExpectedList) {
    const std::set<std::string> expected = expectedMembers();
    ASSERT_EQ(expected.size(), 512u);

    std::set<std::string> generated;
    for (std::string_view name : AppStrings::memberNames()) {
        EXPECT_TRUE(generated.emplace(name).second) << "generated twice: " << name;
    }
    for (const auto& name : expected) {
        EXPECT_TRUE(generated.contains(name)) << "missing: " << name;
    }
    for (const auto& name : generated) {
        EXPECT_TRUE(expected.contains(name)) << "not expected: " << name;
    }
}

TEST(AppStringsTest, RussianExactlyForLanguageRu) {
    const struct {
        const char16_t* language;
        const char16_t* country;
        bool russian;
    } cases[] = {
        {u"ru", u"", true},    {u"ru", u"UA", true},   {u"uk", u"", false},
        {u"en", u"US", false}, {u"de", u"", false},    {u"", u"", false},
        {u"RU", u"", false},   {u"ru-RU", u"", false}, {u"be", u"RU", false},
    };
    for (const auto& c : cases) {
        const AppStrings strings(AppLocale(c.language, c.country));
        SCOPED_TRACE(QString::fromUtf16(c.language).toStdString());
        EXPECT_EQ(strings.isRu(), c.russian);
        EXPECT_EQ(strings.connected(), c.russian ? u"Подключено" : u"Connected");
    }
    EXPECT_TRUE(AppStrings().isRu());
}

TEST(AppStringsTest, LocaleTagsAndWithdrawnLanguageCodes) {
    EXPECT_EQ(AppLocale::fromTag(u"ru_RU"), AppLocale(u"ru", u"RU"));
    EXPECT_EQ(AppLocale::fromTag(u"en-US"), AppLocale(u"en", u"US"));
    EXPECT_EQ(AppLocale::fromTag(u"sr-Latn-RS"), AppLocale(u"sr", u"RS"));
    EXPECT_EQ(AppLocale::fromTag(u"es-419"), AppLocale(u"es", u"419"));
    EXPECT_EQ(AppLocale::fromTag(u"ru"), AppLocale(u"ru"));
    EXPECT_EQ(AppLocale::fromTag(u""), AppLocale(u""));
    EXPECT_TRUE(AppStrings(AppLocale::fromTag(u"ru_UA")).isRu());

    EXPECT_EQ(AppLocale(u"iw").languageCode(), u"he");
    EXPECT_EQ(AppLocale(u"in", u"ID").languageCode(), u"id");
    EXPECT_EQ(AppLocale(u"mo").languageCode(), u"ro");
    EXPECT_EQ(AppLocale(u"ru").languageCode(), u"ru");
    EXPECT_EQ(AppLocale(u"iw"), AppLocale(u"he"));
}

TEST(AppStringsTest, ServerCountLabelDeclinesItsNoun) {
    const auto few = {2LL, 3LL, 4LL, 22LL, 23LL, 24LL, 122LL, 1002LL, -8LL, -18LL};
    const auto many = {0LL,   5LL,   11LL,  12LL,   13LL, 14LL, 21LL,  25LL,
                       101LL, 111LL, 112LL, 1000LL, -1LL, -2LL, -12LL, -21LL};
    EXPECT_EQ(ru.serverCountLabel(1), u"1 сервер");
    for (long long n : few) {
        EXPECT_EQ(ru.serverCountLabel(n), QString::number(n) + u" сервера"_s) << n;
    }
    for (long long n : many) {
        EXPECT_EQ(ru.serverCountLabel(n), QString::number(n) + u" серверов"_s) << n;
    }

    const qint64 max = std::numeric_limits<qint64>::max();  // ...807
    const qint64 min = std::numeric_limits<qint64>::min();  // ...808, counts like ...92
    EXPECT_EQ(ru.serverCountLabel(max), u"9223372036854775807 серверов");
    EXPECT_EQ(ru.serverCountLabel(max - 5), u"9223372036854775802 сервера");
    EXPECT_EQ(ru.serverCountLabel(min), u"-9223372036854775808 сервера");

    EXPECT_EQ(en.serverCountLabel(1), u"1 server");
    EXPECT_EQ(en.serverCountLabel(0), u"0 servers");
    EXPECT_EQ(en.serverCountLabel(21), u"21 servers");
    EXPECT_EQ(en.serverCountLabel(-1), u"-1 servers");
}

TEST(AppStringsTest, OtherCountsKeepOneWordForm) {
    EXPECT_EQ(ru.clearLogBody(1), u"Будет удалено 1 записей.");
    EXPECT_EQ(en.clearLogBody(1), u"1 entries will be removed.");
    EXPECT_EQ(ru.presetRulesCount(2), u"2 правил");
    EXPECT_EQ(ru.serversCount(1), u"1 серверов");
    // Plain digits: no grouping, whatever the locale.
    EXPECT_EQ(ru.importedServers(1234567), u"Импортировано серверов: 1234567");
    EXPECT_EQ(en.importedServers(-3), u"Imported -3 servers");
    EXPECT_EQ(ru.pingProgressRunning(3, 10, 2), u"3/10 · 2 ответили");
    EXPECT_EQ(en.pingProgressRunning(3, 10, 2), u"3/10 · 2 ok");
    EXPECT_EQ(en.pingProgressDone(2, 10), u"2 of 10 responded");
    EXPECT_EQ(ru.downloadProgress(42), u"Загрузка 42%");
    EXPECT_EQ(en.tooManyAttempts(30), u"Too many attempts. Try again in 30s.");
}

TEST(AppStringsTest, SubscriptionServersUpdatedJoinsCountAndText) {
    EXPECT_EQ(ru.subscriptionServersUpdated(3, u"5 мин. назад"_s), u"3 сервера  •  5 мин. назад");
    EXPECT_EQ(en.subscriptionServersUpdated(3, u"5m ago"_s), u"3 servers  •  5m ago");
    EXPECT_EQ(ru.subscriptionServersUpdated(1, QString()), u"1 сервер  •  ");
}

TEST(AppStringsTest, ValuesAreInsertedUnchanged) {
    // Neither format markers nor quotes in a value may be read as part of the template.
    const QString name = u"%1 \"a\" <b>«x»</b> %2"_s;
    EXPECT_EQ(ru.presetSaved(name), u"Пресет «%1 \"a\" <b>«x»</b> %2» сохранён");
    EXPECT_EQ(en.presetSaved(name), u"Preset \"%1 \"a\" <b>«x»</b> %2\" saved");
    EXPECT_EQ(en.switchingToServer(u"DE 1"_s), u"Server unavailable. Switching to \"DE 1\"...");
    EXPECT_EQ(ru.switchingToServer(u"DE 1"_s), u"Сервер недоступен. Переключаемся на «DE 1»…");
    EXPECT_EQ(ru.logNothingFound(u"vpn"_s), u"Ничего не найдено\nпо запросу «vpn»");
    EXPECT_EQ(en.logNothingFound(u"vpn"_s), u"Nothing found\nfor \"vpn\"");
    EXPECT_EQ(en.activePresets(u"A, B"_s), u"Active: A, B");
    EXPECT_EQ(en.subscriptionUpdated(QString()), u" updated");
}

TEST(AppStringsTest, ErrorsShowTheirMessage) {
    const FormatError error("Некорректный формат");
    EXPECT_EQ(ru.importError(error), u"Ошибка импорта: Некорректный формат");
    EXPECT_EQ(en.importFailed(error), u"Import failed: Некорректный формат");
    EXPECT_EQ(en.refreshFailed(HttpError(404, "HTTP 404")), u"Refresh failed: HTTP 404");
    EXPECT_EQ(en.connectionError(u"timeout"_s), u"Connection error: timeout");
    // importError and importFailed share their Russian text but not their English one.
    EXPECT_EQ(ru.importError(u"x"_s), ru.importFailed(u"x"_s));
    EXPECT_NE(en.importError(u"x"_s), en.importFailed(u"x"_s));
}

TEST(AppStringsTest, FormatShortDate) {
    const QDateTime first(QDate(2025, 2, 1), QTime(10, 0));
    EXPECT_EQ(ru.formatShortDate(first), u"1 фев 2025");
    EXPECT_EQ(en.formatShortDate(first), u"1 Feb 2025");

    // The parts are read in the value's own zone: late on 31 December at UTC-5 is already the
    // next year in UTC.
    const QDateTime lateEvening(QDate(2024, 12, 31), QTime(23, 30), QTimeZone(-5 * 3600));
    EXPECT_EQ(ru.formatShortDate(lateEvening), u"31 дек 2024");
    const QDateTime utc(QDate(2030, 5, 9), QTime(0, 0), QTimeZone::utc());
    EXPECT_EQ(ru.formatShortDate(utc), u"9 май 2030");

    const char16_t* ruMonths[] = {u"янв", u"фев", u"мар", u"апр", u"май", u"июн",
                                  u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};
    const char16_t* enMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                  u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    for (int month = 1; month <= 12; ++month) {
        const QDateTime date(QDate(2001, month, 10), QTime(12, 0));
        EXPECT_EQ(ru.formatShortDate(date),
                  u"10 "_s + QString::fromUtf16(ruMonths[month - 1]) + u" 2001"_s);
        EXPECT_EQ(en.formatShortDate(date),
                  u"10 "_s + QString::fromUtf16(enMonths[month - 1]) + u" 2001"_s);
    }

    // A value with no date (a missing time from QML) shows nothing rather than a made-up date.
    EXPECT_EQ(en.formatShortDate(QDateTime()), QString());
}

TEST(AppStringsTest, IncidentLabelsCompareExactly) {
    const struct {
        const char16_t* status;
        const char16_t* ruText;
        const char16_t* enText;
    } statuses[] = {
        {u"detected", u"Обнаружение", u"Detection"},
        {u"resolved", u"Решено", u"Resolved"},
        {u"investigating", u"Расследуем", u"Investigating"},
        {u"fixing", u"Идёт исправление", u"Fixing"},
        {u"monitoring", u"Наблюдаем", u"Monitoring"},
        {u"update", u"Обновление", u"Update"},
        {u"Resolved", u"Информация", u"Info"},
        {u"info", u"Информация", u"Info"},
        {u"", u"Информация", u"Info"},
    };
    for (const auto& c : statuses) {
        const QString status = QString::fromUtf16(c.status);
        EXPECT_EQ(ru.incidentStatusLabel(status), c.ruText) << status.toStdString();
        EXPECT_EQ(en.incidentStatusLabel(status), c.enText) << status.toStdString();
    }
    EXPECT_EQ(en.incidentStatusLabel(u"detected"_s), en.incidentDetected());

    EXPECT_EQ(ru.incidentImpactLabel(u"minor"_s), u"Незначительный");
    EXPECT_EQ(en.incidentImpactLabel(u"major"_s), u"Major");
    EXPECT_EQ(ru.incidentImpactLabel(u"critical"_s), u"Критический");
    EXPECT_EQ(en.incidentImpactLabel(u"Critical"_s), u"Informational");
    EXPECT_EQ(ru.incidentImpactLabel(QString()), u"Информационное");
}

TEST(AppStringsTest, SharedAndSpecialTexts) {
    for (const AppStrings* strings : {&ru, &en}) {
        EXPECT_EQ(strings->settings(), strings->navSettings());
        EXPECT_EQ(strings->newsRefresh(), strings->refresh());
        const QStringList items = strings->backupIncludesItems();
        ASSERT_EQ(items.size(), 7);
        for (const QString& item : items) {
            EXPECT_TRUE(item.startsWith(u"• ")) << item.toStdString();
        }
    }
    EXPECT_EQ(en.backupIncludesItems().last(),
              u"• Legacy unencrypted backups (v1) are also supported");
    EXPECT_EQ(ru.backupHeroDescription(),
              u"Экспортируйте серверы, подписки, пресеты и настройки\nв зашифрованный JSON‑файл "
              u"(AES‑256) для переноса");
    EXPECT_EQ(
        en.helpLanBody(),
        u"When LAN access is enabled, local SOCKS and HTTP inbounds listen on 0.0.0.0. Other "
        u"devices on the network can use your SOCKS/HTTP ports.\n\nDisable on public networks.");

    const QRegularExpression subtitle(
        QStringLiteral("^Check ([^ /]+)/ver · Windows \\(\\.exe\\) · on launch and manually$"));
    const QRegularExpressionMatch match = subtitle.match(en.updateCheckSubtitle());
    ASSERT_TRUE(match.hasMatch()) << en.updateCheckSubtitle().toStdString();
    EXPECT_EQ(ru.updateCheckSubtitle(), u"Проверка "_s + match.captured(1) +
                                            u"/ver · Windows (.exe) · при запуске и вручную"_s);
}

TEST(AppStringsTest, CurrentLocaleSwitchesL10nOfAndAnnouncesOnlyChanges) {
    CurrentAppLocale::setLocale(AppLocale());
    EXPECT_TRUE(l10nOf().isRu());

    QSignalSpy spy(&CurrentAppLocale::instance(), &CurrentAppLocale::localeChanged);
    CurrentAppLocale::setLocale(AppLocale(u"en"));
    EXPECT_FALSE(l10nOf().isRu());
    CurrentAppLocale::setLocale(AppLocale(u"en"));
    EXPECT_EQ(spy.count(), 1);
    CurrentAppLocale::setLocale(AppLocale(u"ru", u"UA"));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(l10nOf().locale().countryCode(), u"UA");
    EXPECT_EQ(l10nOf().connected(), u"Подключено");
}

}  // namespace
}  // namespace orvane
