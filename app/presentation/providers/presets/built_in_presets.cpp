/*
 * Builds a fixed list of routing presets, one function per preset: builtIn() fills the fields they
 * share, the function adds its rule lists, and the result is moved into a RoutingPreset. The list
 * is made on the first call of builtInPresets() and shared by reference afterwards.
 * isBuiltInPresetId() searches that same list, so a preset added there counts as built in without
 * further changes. Nothing may call in during static initialisation, since the constants below
 * might not be constructed yet.
 */
#include "app/presentation/providers/presets/built_in_presets.h"

#include <algorithm>

namespace orvane {

namespace {

const QString kAuthor = QStringLiteral("orvane");

// The last entry is the Punycode form of the Cyrillic top-level domain .рф, as host names carry it
// in DNS.
const QStringList kRussianSuffixes{"ru", "su", "xn--p1ai"};

// Leaves the rule lists empty for the caller to fill before the fields become a preset.
// globalProxy decides the route of traffic that no rule matches: true sends it through the proxy,
// false lets it go directly.
RoutingPreset::Fields builtIn(QString id, QString name, QString description, bool globalProxy) {
    RoutingPreset::Fields fields;
    fields.id = std::move(id);
    fields.name = std::move(name);
    fields.description = std::move(description);
    fields.author = kAuthor;
    fields.globalProxy = globalProxy;
    fields.bypassLan = true;
    return fields;
}

RoutingPreset orvaneRu() {
    auto f = builtIn(QStringLiteral("orvane_ru"), QStringLiteral("Набор orvane (РФ)"),
                     QStringLiteral("Telegram, Discord, Google и YouTube, Grok, Brawl Stars и 18+ "
                                    "идут через VPN; .ru и российские сайты — напрямую."),
                     false);
    f.directDomainSuffixes = kRussianSuffixes;
    f.proxyDomainSuffixes = {
        // Telegram
        "telegram.org", "telegram.me", "t.me", "telegra.ph", "telesco.pe", "tdesktop.com", "tg.dev",
        // Discord
        "discord.com", "discord.gg", "discordapp.com", "discordapp.net", "discord.media",
        "discordcdn.com", "discord.dev",
        // Google
        "google.com", "googleapis.com", "gstatic.com", "googleusercontent.com", "gmail.com",
        "googlemail.com", "gvt1.com", "gvt2.com", "goo.gl", "g.co", "android.com", "withgoogle.com",
        "googletagmanager.com", "google-analytics.com", "doubleclick.net", "googlesyndication.com",
        // YouTube
        "youtube.com", "youtu.be", "ytimg.com", "googlevideo.com",
        // Grok and xAI
        "grok.com", "x.ai",
        // Supercell and Brawl Stars
        "supercell.com", "supercell.net", "brawlstars.com", "brawlstarsgame.com",
        // the adult top-level domain
        "xxx",
        // adult video sites
        "pornhub.com", "phncdn.com", "xvideos.com", "xvideos-cdn.com", "xnxx.com", "xnxx-cdn.com",
        "xhamster.com", "xhcdn.com", "redtube.com", "youporn.com", "spankbang.com", "eporner.com"};
    // "ggpht" has no counterpart among the suffixes above, so this keyword alone brings in those
    // hosts.
    f.proxyDomainKeywords = {"telegram",  "discord",    "youtube",  "googlevideo", "ggpht",
                             "supercell", "brawlstars", "grok",     "xai",         "pornhub",
                             "xvideos",   "xnxx",       "xhamster", "hentai"};
    f.proxyIps = {"91.108.4.0/22",  "91.108.8.0/22",    "91.108.12.0/22",  "91.108.16.0/22",
                  "91.108.56.0/22", "149.154.160.0/20", "109.239.140.0/24"};
    return RoutingPreset(std::move(f));
}

// The reverse of the service presets: the proxy is the default and the suffixes are the
// exceptions, so example.ru goes directly and example.com through the proxy.
RoutingPreset ruNoVpn() {
    auto f = builtIn(
        QStringLiteral("ru_no_vpn"), QStringLiteral(".RU без VPN"),
        QStringLiteral("RU-домены идут напрямую, остальной трафик остается через прокси."), true);
    f.directDomainSuffixes = kRussianSuffixes;
    return RoutingPreset(std::move(f));
}

RoutingPreset telegram() {
    auto f = builtIn(QStringLiteral("telegram"), QStringLiteral("Telegram"),
                     QStringLiteral("Telegram идет через прокси, остальное - напрямую."), false);
    f.proxyDomains = {"telegram.org", "desktop.telegram.org", "telegra.ph"};
    f.proxyDomainSuffixes = {"t.me", "telesco.pe"};
    // The keyword does not occur in telegra.ph, t.me or telesco.pe, which is why those need
    // entries of their own.
    f.proxyDomainKeywords = {"telegram"};
    return RoutingPreset(std::move(f));
}

RoutingPreset youtube() {
    auto f = builtIn(QStringLiteral("youtube"), QStringLiteral("YouTube"),
                     QStringLiteral("YouTube и связанные сервисы идут через прокси."), false);
    f.proxyDomainSuffixes = {"youtube.com", "youtu.be", "ytimg.com", "googlevideo.com"};
    // youtu.be contains none of these keywords and depends on its suffix entry.
    f.proxyDomainKeywords = {"youtube", "ytimg", "googlevideo"};
    return RoutingPreset(std::move(f));
}

RoutingPreset discord() {
    auto f = builtIn(QStringLiteral("discord"), QStringLiteral("Discord"),
                     QStringLiteral("Discord идет через прокси."), false);
    f.proxyDomainSuffixes = {"discord.com", "discord.gg", "discordapp.net"};
    // Also takes in hosts the suffixes leave out, such as discordapp.com.
    f.proxyDomainKeywords = {"discord"};
    return RoutingPreset(std::move(f));
}

RoutingPreset meta() {
    auto f = builtIn(QStringLiteral("meta"), QStringLiteral("Meta"),
                     QStringLiteral("Instagram, Facebook и WhatsApp идут через прокси."), false);
    f.proxyDomainSuffixes = {"instagram.com", "cdninstagram.com", "facebook.com",
                             "fbcdn.net",     "whatsapp.com",     "whatsapp.net"};
    // fbcdn.net contains none of these words, so its suffix entry must stay.
    f.proxyDomainKeywords = {"instagram", "facebook", "whatsapp"};
    return RoutingPreset(std::move(f));
}

RoutingPreset ai() {
    auto f = builtIn(QStringLiteral("ai"), QStringLiteral("AI сервисы"),
                     QStringLiteral("OpenAI, Claude, Gemini и похожие сервисы идут через прокси."),
                     false);
    // Gemini and Copilot are listed by subdomain, which keeps the rest of google.com and
    // microsoft.com off the proxy. x.ai needs its entry because the keyword "xai" does not match
    // across the dot.
    f.proxyDomainSuffixes = {"openai.com", "chatgpt.com",           "anthropic.com",
                             "claude.ai",  "gemini.google.com",     "grok.com",
                             "x.ai",       "copilot.microsoft.com", "perplexity.ai"};
    f.proxyDomainKeywords = {"openai", "claude", "gemini", "grok", "xai", "copilot", "perplexity"};
    return RoutingPreset(std::move(f));
}

// Needs no rule lists: the flag covers the traffic, and the local network exception comes from
// bypassLan in builtIn().
RoutingPreset globalProxy() {
    return RoutingPreset(
        builtIn(QStringLiteral("global_proxy"), QStringLiteral("Глобальный прокси"),
                QStringLiteral("Весь трафик идет через прокси, кроме локальной сети."), true));
}

}  // namespace

const std::vector<RoutingPreset>& builtInPresets() {
    static const std::vector<RoutingPreset> presets{
        orvaneRu(), ruNoVpn(), telegram(), youtube(), discord(), meta(), ai(), globalProxy()};
    return presets;
}

// Compares exactly, including case, against the ids defined here, so a preset the user has
// overridden still counts.
bool isBuiltInPresetId(const QString& id) {
    const auto& presets = builtInPresets();
    return std::any_of(presets.begin(), presets.end(),
                       [&](const RoutingPreset& preset) { return preset.id() == id; });
}

}  // namespace orvane
