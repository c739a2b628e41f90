#pragma once

#include <QList>

#include <memory>

#include "app/data/datasources/app_news_datasource.h"
#include "app/presentation/providers/news/news_datasource_providers.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"

namespace orvane {

// The maker's news posts, fetched on first read and again only when a view invalidates them.
class AppNewsProvider final : public AsyncValue<QList<AppNewsPost>> {
    Q_OBJECT
  public:
    explicit AppNewsProvider(const AppNewsDataSource& dataSource)
        : AsyncValue([&dataSource] { return dataSource.fetch(); }) {}
};

template <>
struct HolderFactory<AppNewsProvider> {
    static std::unique_ptr<AppNewsProvider> create(AppContainer& container) {
        return std::make_unique<AppNewsProvider>(container.get<AppNewsDataSource>());
    }
};

}  // namespace orvane
