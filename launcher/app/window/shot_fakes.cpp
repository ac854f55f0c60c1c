/*
 * Gives the self-test canned answers in place of live services. The service classes hold no
 * fields: each reply comes from the arguments and from constants here, so nothing carries over
 * between calls. Run puts both updaters into its options before runWindow hands them to the
 * controller, and runWindow makes the protector itself. The feed is put together from compile-time
 * tables: one set of texts is picked by language, then joined by index with dates and event kinds
 * that the languages share.
 */
#include "launcher/app/window/shot_fakes.h"

#include <array>
#include <chrono>

#include "launcher/app/core/errors.h"
#include "launcher/app/core/i18n.h"

namespace app {

// Holds the calling thread until the cancel. The result of each one-hour wait is ignored because
// the loop condition alone decides: a wait that runs out just starts another, and a context
// already cancelled skips the loop. A context that nobody cancels would never let this return.
base::Result<std::shared_ptr<Plan>> blockingUpdater::Check(const base::Context& ctx, const std::string&, bool,
                                                           const ProgressFunc&) {
  while (!ctx.Done()) base::IgnoreError(ctx.Wait(std::chrono::hours(1)));
  // Reached only once Done() is true, so Err() has its reason to give.
  return std::unexpected(base::Text(ErrCanceled, ctx.Err()));
}

base::Result<bool> shotSelfUpdater::Update(const base::Context&) { return false; }

base::Error shotSelfUpdater::Restart(const std::vector<std::string>&) {
  return base::NewError("self-test: no restart");
}

namespace {
// Both methods below take the length from here, so sealing and unsealing stay in step if the
// prefix changes.
constexpr std::string_view kSealPrefix = "shot:";
}  // namespace

// The result is five bytes longer than the input: "x" becomes the six bytes "shot:x", and empty
// input becomes the bare prefix, which Unprotect still accepts.
base::Result<base::Bytes> shotProtector::Protect(std::span<const uint8_t> data) {
  base::Bytes sealed(kSealPrefix.begin(), kSealPrefix.end());
  sealed.insert(sealed.end(), data.begin(), data.end());
  return sealed;
}

// The size check must come first, since moving begin() five places into a shorter span would pass
// its end. Exactly five bytes are enough and give an empty result.
base::Result<base::Bytes> shotProtector::Unprotect(std::span<const uint8_t> data) {
  if (data.size() < kSealPrefix.size()) return std::unexpected(base::NewError("bad blob"));
  return base::Bytes(data.begin() + kSealPrefix.size(), data.end());
}

namespace {

// The views point at string literals, which live as long as the program, so the tables can be
// constexpr; sampleInfo copies them into strings.
struct sampleNews {
  std::string_view title, summary;
};
struct sampleEvent {
  std::string_view title, when;
};
// The array sizes must match kNewsDates and kEventKinds, which sampleInfo reads with the same
// index. A list with too few entries still compiles and leaves empty texts at its end.
struct sampleTexts {
  std::array<sampleNews, 6> news;
  std::array<sampleEvent, 3> events;
};

constexpr sampleTexts kEnglish{
    {{
        {"A new season on the Brisvane Sea",
         "A new sailing season: daily raids on pirate forts, trade routes between continents and rewards for the "
         "first ships."},
        {"Client update 1.2 r208022",
         "Ship blueprints, quest translations and warehouse bugs fixed. The launcher downloads the update "
         "automatically."},
        {"Castle siege schedule",
         "The first siege starts on Saturday at 20:00. Guild applications are open until Friday."},
        {"Shop: sailor bundles",
         "New starter bundles: storage, a farm and your first boat. Details in your account."},
        {"Maintenance on Tuesday", "The server is down from 06:00 to 07:00 for backups and a database upgrade."},
        // Too long for its card on purpose: the title is cut with an ellipsis, the summary
        // wraps to two lines and is cut.
        {"A very long news title to check that it is cut neatly with an ellipsis inside the card header",
         "A long summary that must wrap onto two lines and then be cut with an ellipsis instead of overflowing into "
         "the next card below it."},
    }},
    {{{"Kraken at the Brisvane Sea", "today 21:00"}, {"Castle siege", "Sat 20:00"}, {"Leviathan", "Sun 19:30"}}},
};

// Entries keep the order of kEnglish, because position alone ties a text to its date or kind: the
// siege at index 1 of the events takes "battle". The overlong sixth news item is repeated here so
// that cutting is exercised in this language too.
constexpr sampleTexts kUkrainian{
    {{
        {"Відкриття сезону на Тихому морі",
         "Новий морський сезон: щоденні рейди на піратські форти, торгові маршрути між континентами та нагороди за "
         "перші кораблі."},
        {"Оновлення клієнта 1.2 r208022",
         "Виправлено креслення кораблів, переклад квестів і помилки складів. Лаунчер завантажить оновлення "
         "автоматично."},
        {"Облога замку: розклад",
         "Перша облога відбудеться в суботу о 20:00. Заявки гільдій приймаються до п’ятниці."},
        {"Магазин: набори мореплавця",
         "Нові набори для початківців: склад, ферма та перший човен. Подробиці в особистому кабінеті."},
        {"Технічні роботи у вівторок",
         "З 06:00 до 07:00 сервер буде недоступний: резервне копіювання та оновлення бази даних."},
        {"Дуже довгий заголовок новини, щоб перевірити, що він акуратно обрізається трьома крапками в картці",
         "Довгий опис, який має переноситися на два рядки та обрізатися трикрапкою, а не вилазити за межі картки на "
         "наступну новину нижче."},
    }},
    {{{"Кракен у Тихому морі", "сьогодні 21:00"}, {"Облога замку", "Сб 20:00"}, {"Лівіафан", "Нд 19:30"}}},
};

constexpr sampleTexts kRussian{
    {{
        {"Открытие сезона на Тихом море",
         "Новый морской сезон: ежедневные рейды на пиратские форты, торговые маршруты между континентами и награды "
         "за первые корабли."},
        {"Обновление клиента 1.2 r208022",
         "Исправлены чертежи кораблей, перевод заданий и ошибки складов. Лаунчер скачает обновление "
         "автоматически."},
        {"Осада замка: расписание",
         "Первая осада пройдёт в субботу в 20:00. Заявки гильдий принимаются до пятницы."},
        {"Магазин: наборы мореплавателя",
         "Новые наборы для новичков: склад, ферма и первая лодка. Подробности в личном кабинете."},
        {"Технические работы во вторник",
         "С 06:00 до 07:00 сервер будет недоступен: резервное копирование и обновление базы данных."},
        {"Очень длинный заголовок новости, чтобы проверить, что он аккуратно обрезается многоточием в карточке",
         "Длинное описание, которое должно переноситься на две строки и обрезаться многоточием, а не вылезать за "
         "пределы карточки на следующую новость ниже."},
    }},
    {{{"Кракен в Тихом море", "сегодня 21:00"}, {"Осада замка", "Сб 20:00"}, {"Левиафан", "Вс 19:30"}}},
};

// Newest first, one for each news item, and fixed, so the feed carries the same dates on whatever
// day it is built.
constexpr std::array<std::string_view, 6> kNewsDates{"2026-10-18", "2026-10-16", "2026-10-14",
                                                     "2026-10-11", "2026-10-09", "2026-10-02"};
constexpr std::array<std::string_view, 3> kEventKinds{"boss", "battle", "boss"};

}  // namespace

// The language is compared exactly, so "EN" or "en-US" would get the Russian texts. Fields not
// assigned below, such as the shop link and the news images, keep their defaults.
LauncherInfo sampleInfo(std::string_view lang, std::string_view site) {
  const sampleTexts& texts = lang == "en" ? kEnglish : lang == "uk" ? kUkrainian : kRussian;
  LauncherInfo info;
  info.Server.Name = Brand();
  info.Server.Online = true;
  info.Server.Players = 37;
  info.Server.Rates = "x5";
  info.Links.Site = std::string(site);
  info.Links.Discord = "https://discord.gg/example";
  info.Links.Telegram = "https://t.me/example";
  for (size_t i = 0; i < texts.news.size(); ++i) {
    NewsItem item;
    item.ID = static_cast<int64_t>(i + 1);
    item.Title = std::string(texts.news[i].title);
    item.Summary = std::string(texts.news[i].summary);
    item.Date = std::string(kNewsDates[i]);
    item.URL = std::string(site) + "news/" + std::to_string(i + 1);
    info.News.push_back(std::move(item));
  }
  for (size_t i = 0; i < texts.events.size(); ++i) {
    // Designated initializers have to follow the order in which APIEvent declares its members;
    // those left out, such as At, keep their defaults.
    info.Events.push_back(APIEvent{.Title = std::string(texts.events[i].title),
                                   .When = std::string(texts.events[i].when),
                                   .Kind = std::string(kEventKinds[i])});
  }
  return info;
}

}  // namespace app
