/*
 * Filters the project notices by what was seen and dismissed. A change in any of the three sources
 * runs update(), which reads the current value of all of them and computes the list afresh.
 */
#include "app/presentation/providers/news/unread_notices_provider.h"

namespace orvane {

QList<ProjectNotice> unreadNotices(const QList<ProjectNotice>& notices, const SeenNotices& seen,
                                   const DismissedNewsState& dismissed) {
    QList<ProjectNotice> unread;
    // Without a baseline the seen set says nothing yet, and every old notice would pass as unread.
    if (!seen.baselineTaken) {
        return unread;
    }
    for (const ProjectNotice& notice : notices) {
        // Notice 12 with parent 10 is left out when 12 was seen or 10 dismissed; seeing 10 alone
        // does not hide it.
        const std::int64_t thread = notice.parentId().value_or(notice.id());
        if (!seen.ids.contains(notice.id()) && !dismissed.noticeIds().contains(thread)) {
            unread.append(notice);
        }
    }
    return unread;
}

UnreadNoticesProvider::UnreadNoticesProvider(ProjectNewsProvider& notices,
                                             SeenNoticesNotifier& seen,
                                             DismissedNewsNotifier& dismissed)
    : StateHolder(QList<ProjectNotice>()), notices_(notices), seen_(seen), dismissed_(dismissed) {
    followingNotices_ = notices.listen([this](const auto*, const auto&) { update(); });
    followingSeen_ = seen.listen([this](const auto*, const auto&) { update(); });
    followingDismissed_ = dismissed.listen([this](const auto*, const auto&) { update(); });
    // These listeners do not ask for an immediate call, so the first list is computed here.
    update();
}

void UnreadNoticesProvider::update() {
    const AsyncState<QList<ProjectNotice>>& news = notices_.value();
    static const QList<ProjectNotice> none;
    // An error wins over data still held. Both branches are lasting objects, so the reference
    // binds without copying the list.
    const QList<ProjectNotice>& current = news.hasError() || !news.data() ? none : *news.data();
    setValue(unreadNotices(current, seen_.value(), dismissed_.value()));
}

}  // namespace orvane
