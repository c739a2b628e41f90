// `news fetch [--projects ID,...] [--api URL] [--ca FILE]`: the project news the application
// would fetch for those project ids, as one JSON map.
// `news app [--api URL] [--ca FILE]`: the application news, as one JSON map.
// `news unread --store DIR --notices FILE`: the ids of the notices in FILE (a project-news reply,
// or a list of notices) that count as unread against the seen and dismissed ids of the
// "settings" store in DIR, one per line. The store is only read.

#include <QDateTime>
#include <QFile>

#include <exception>
#include <memory>

#include "app/core/async/scheduler.h"
#include "app/core/storage/kv_store.h"
#include "app/core/storage/storage_encryption.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/app_news_datasource.h"
#include "app/data/datasources/project_news_datasource.h"
#include "app/presentation/providers/news/dismissed_news_notifier.h"
#include "app/presentation/providers/news/seen_notices_notifier.h"
#include "app/presentation/providers/news/unread_notices_provider.h"
#include "tools/orvanetool/command.h"
#include "tools/orvanetool/maker_options.h"

namespace orvane::tool {
namespace {

// Turns news records into JSON for the terminal and works out from a store on disk which notices
// are unread. newsCommand takes the first argument as the subcommand and passes the rest on: the
// two fetching commands await a data source and print one compact JSON object, while the unread
// check runs synchronously on a local file and store. Text enters the JSON as UTF-8, and an absent
// optional becomes null instead of a missing key, so a record keeps the same keys whatever it
// holds. Each subcommand takes its options out of the argument list first, so an argument left
// over is a usage error.
Json text(const QString& value) {
    return encodeUtf8String(value);
}

Json optionalText(const std::optional<QString>& value) {
    return value ? text(*value) : Json();
}

// Milliseconds are kept. A UTC value ends in Z, a local one carries no offset, and an invalid
// QDateTime gives an empty text.
Json time(const QDateTime& value) {
    return text(value.toString(Qt::ISODateWithMs));
}

Json noticeJson(const ProjectNotice& notice) {
    Json json = Json::object();
    json["id"] = notice.id();
    // Both branches of the conditional must have the type Json, hence the explicit Json(...)
    // around the id and the default-constructed Json, which is null.
    json["parentId"] = notice.parentId() ? Json(*notice.parentId()) : Json();
    json["projectId"] = text(notice.projectId());
    json["projectName"] = text(notice.projectName());
    json["type"] = text(notice.type());
    json["status"] = text(notice.status());
    json["title"] = text(notice.title());
    json["body"] = text(notice.body());
    json["impact"] = optionalText(notice.impact());
    json["image"] = optionalText(notice.image());
    json["promoCode"] = optionalText(notice.promoCode());
    json["promoUntil"] = notice.promoUntil() ? time(*notice.promoUntil()) : Json();
    json["createdAt"] = time(notice.createdAt());
    json["startedAt"] = notice.startedAt() ? time(*notice.startedAt()) : Json();
    json["resolvedAt"] = notice.resolvedAt() ? time(*notice.resolvedAt()) : Json();
    return json;
}

Json projectJson(const ProjectInfo& project) {
    Json json = Json::object();
    json["projectId"] = text(project.projectId());
    json["name"] = text(project.name());
    json["banner"] = optionalText(project.banner());
    json["description"] = optionalText(project.description());
    return json;
}

Json postJson(const AppNewsPost& post) {
    Json json = Json::object();
    json["id"] = post.id();
    json["title"] = text(post.title());
    json["body"] = text(post.body());
    json["createdAt"] = time(post.createdAt());
    json["version"] = optionalText(post.version());
    return json;
}

QCoro::Task<int> fetchProjectNews(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString projects = takeOption(args, QStringLiteral("--projects"), bad);
    const MakerHosts hosts = takeMakerHostOptions(args, bad);
    // One flag collects the outcome of both option calls, so a single test after them is enough.
    if (bad || !args.isEmpty()) {
        co_return kExitUsage;
    }
    // The scheduler and the source are locals of the coroutine, so both stay alive while the fetch
    // is suspended. The scheduler is declared first because the source is built on it and must be
    // destroyed before it.
    QtScheduler scheduler;
    const ProjectNewsDataSource source(scheduler, hosts);
    // split keeps empty parts: "a,,b" gives three ids, the middle one empty, and an empty text
    // gives one empty id, not an empty list. Nothing is filtered at this point.
    auto call = source.fetchByProjectIds(projects.split(u','));
    const ProjectNewsResult result = co_await std::move(call);
    Json out = Json::object();
    // The array is created before the loop so that an empty result prints as [] instead of lacking
    // the key.
    out["projects"] = Json::array();
    for (const ProjectInfo& project : result.projects) {
        out["projects"].push_back(projectJson(project));
    }
    out["notices"] = Json::array();
    for (const ProjectNotice& notice : result.notices) {
        out["notices"].push_back(noticeJson(notice));
    }
    io.out << QString::fromStdString(toCompactJson(out)) << '\n';
    co_return 0;
}

// Works like fetchProjectNews but takes no ids, so --projects stays in the arguments here and ends
// in kExitUsage.
QCoro::Task<int> fetchAppNews(QStringList args, ToolIo& io) {
    bool bad = false;
    const MakerHosts hosts = takeMakerHostOptions(args, bad);
    if (bad || !args.isEmpty()) {
        co_return kExitUsage;
    }
    QtScheduler scheduler;
    const AppNewsDataSource source(scheduler, hosts);
    auto call = source.fetch();
    const QList<AppNewsPost> posts = co_await std::move(call);
    Json out = Json::object();
    out["posts"] = Json::array();
    for (const AppNewsPost& post : posts) {
        out["posts"].push_back(postJson(post));
    }
    io.out << QString::fromStdString(toCompactJson(out)) << '\n';
    co_return 0;
}

// Returns the notices alone; anything else in a full reply is dropped. A file that cannot be
// opened throws FormatError, which the caller lets through.
QList<ProjectNotice> readNoticeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FormatError(QStringLiteral("--notices names no readable file"));
    }
    QByteArray body = file.readAll();
    // A bare list of notices is read as the reply that carries it.
    const std::optional<Json> parsed =
        tryParseUntrustedJson(std::string_view(body.constData(), body.size()));
    // A file holding [{"id":7}] is rewritten to {"notices":[{"id":7}]}. Any other content,
    // including text that is not JSON, goes on unchanged, and readProjectNewsReply decides what to
    // make of it.
    if (parsed && parsed->is_array()) {
        Json reply = Json::object();
        reply["notices"] = *parsed;
        body = QByteArray::fromStdString(toCompactJson(reply));
    }
    return readProjectNewsReply(body).notices;
}

int printUnread(QStringList args, ToolIo& io) {
    bool bad = false;
    const QString storeDir = takeOption(args, QStringLiteral("--store"), bad);
    const QString noticesPath = takeOption(args, QStringLiteral("--notices"), bad);
    if (bad || storeDir.isEmpty() || noticesPath.isEmpty() || !args.isEmpty()) {
        return kExitUsage;
    }
    // The notice file is read before the store, so an unreadable file ends the command before the
    // store is looked at.
    const QList<ProjectNotice> notices = readNoticeFile(noticesPath);
    // Read only: the holders are built over the entries, never over the store itself.
    const auto entries =
        KvStore::readOnly(KvStore::storeFilePath(storeDir, store_names::settings), nullptr);
    // Looks a key up by walking the entries. The result is empty when the key is absent, which the
    // code below keeps apart from a stored empty list.
    const auto entry = [&entries](const QString& key) -> std::optional<Json> {
        for (const auto& [storeKey, value] : entries) {
            if (storeKey == StoreKey(key)) {
                return value;
            }
        }
        return std::nullopt;
    };
    // Kept as an optional because its presence matters as well as its content: a stored empty list
    // still sets baselineTaken, a missing key does not.
    const std::optional<Json> seenList = entry(SeenNoticesNotifier::kKey);
    const SeenNotices seen{NoticeIdSet::fromStored(seenList), seenList.has_value()};
    const DismissedNewsState dismissed(
        NoticeIdSet::fromStored(entry(DismissedNewsNotifier::kNoticeIdsKey)),
        NoticeIdSet::fromStored(entry(DismissedNewsNotifier::kAppNewsIdsKey)));
    // The hint goes to the error stream so that standard output carries ids only. The command goes
    // on and still exits with 0.
    if (!seen.baselineTaken) {
        io.err << "no seen notices stored yet: nothing counts as unread before the first list\n";
    }
    for (const ProjectNotice& notice : unreadNotices(notices, seen, dismissed)) {
        io.out << notice.id() << '\n';
    }
    return 0;
}

// takeFirst needs a non-empty list, hence the check before it. The fetching commands are awaited,
// while printUnread returns a plain int.
QCoro::Task<int> newsCommand(QStringList args, ToolIo& io) {
    if (args.isEmpty()) {
        co_return kExitUsage;
    }
    const QString what = args.takeFirst();
    if (what == u"fetch") {
        co_return co_await fetchProjectNews(std::move(args), io);
    }
    if (what == u"app") {
        co_return co_await fetchAppNews(std::move(args), io);
    }
    if (what == u"unread") {
        co_return printUnread(std::move(args), io);
    }
    co_return kExitUsage;
}

// --api and --ca belong to fetch and app. The unread form does not take them, so there they count
// as left-over arguments.
const CommandRegistration news{
    {"news",
     "fetch [--projects ID,...] | app | unread --store DIR --notices FILE  [--api URL] "
     "[--ca FILE]",
     "print the project news for the ids, or the application news, as one JSON map; or the ids "
     "of the notices in FILE that count as unread against the \"settings\" store in DIR",
     &newsCommand}};

}  // namespace
}  // namespace orvane::tool
