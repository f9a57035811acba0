#include "src/automation/purchase.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "src/automation/interpreter.h"
#include "src/screen/ocr.h"

namespace qz::app::automation {

namespace {

constexpr std::uint32_t MAX_PRICE = 100000;

bool inside_button(const OcrWord& w, const LabelMatch& b) {
  return w.x >= b.x - 1 && w.x + w.w <= b.x + b.w + 1 && w.y < b.y + b.h && w.y + w.h > b.y;
}

// Exactly one distinct value among the numbers, within the price range.
std::optional<std::uint32_t> single_price(std::vector<std::uint32_t> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  if (values.size() != 1 || values.front() < 1 || values.front() > MAX_PRICE) return std::nullopt;
  return values.front();
}

void add_numbers(const Words& words, std::vector<std::uint32_t>& into) {
  for (const auto& p : read_gem_price(words)) into.push_back(p.value);
}

}  // namespace

bool gems_mode_on(const core::Json& options) {
  const core::Json* v = core::find_member(options, "gems_mode");
  return v && v->is_boolean() && v->get<bool>();
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  const std::uint64_t sum = static_cast<std::uint64_t>(a) + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

Status check_gem_budget(std::uint32_t gem_budget, std::uint32_t budget_spent, std::uint32_t price) {
  // Summed wide: a sum that stopped at the largest value would let a purchase
  // through a budget of that value.
  if (std::uint64_t{budget_spent} + price > gem_budget)
    return std::unexpected("бюджет самоцветов: потрачено " + std::to_string(budget_spent) + " из " +
                           std::to_string(gem_budget) + ", следующая покупка стоит " + std::to_string(price) +
                           " — остановлено");
  return {};
}

std::optional<std::uint32_t> read_price_beside(const Words& words, const LabelMatch& button) {
  const auto lines = screen::group_ocr_lines(words);
  std::optional<std::size_t> own;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    if (line.empty() || line.front()->line != button.line) continue;
    if (std::none_of(line.begin(), line.end(), [&](const OcrWord* w) { return inside_button(*w, button); })) continue;
    own = i;
    break;
  }
  if (own) {
    Words outside;
    for (const OcrWord* w : lines[*own])
      if (!inside_button(*w, button)) outside.push_back(*w);
    std::vector<std::uint32_t> values;
    add_numbers(outside, values);
    if (!values.empty()) return single_price(std::move(values));
  }
  // Printed above or below the button: a band around its vertical centre.
  const float left = button.x - 0.5f * button.w;
  const float right = button.x + 1.5f * button.w;
  const float cy = button.y + 0.5f * button.h;
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (own && i == *own) continue;
    Words near;
    for (const OcrWord* w : lines[i])
      if (w->x + w->w > left && w->x < right && std::abs(w->y + 0.5f * w->h - cy) <= 2.5f * button.h)
        near.push_back(*w);
    add_numbers(near, values);
  }
  return single_price(std::move(values));
}

std::expected<PurchaseOutcome, std::string> buy_with_gems(RunContext& ctx, const SpendStep& spend) {
  if (!gems_mode_on(ctx.options)) return PurchaseOutcome{};
  auto& dev = ctx.device;

  // The purchase window; the dry run takes one look only.
  const std::uint64_t wait = dev.is_dry() ? 0 : spend.timeout;
  const std::uint64_t start = dev.now_ms();
  if (auto g = dev.guard(); !g) return std::unexpected(g.error());
  Words words;
  for (;;) {
    auto seen = dev.read_screen();
    if (!seen) return std::unexpected(seen.error());
    if (find_label_lines(*seen, spend.context)) {
      words = std::move(*seen);
      break;
    }
    if (dev.now_ms() >= start + wait)
      return std::unexpected("не вижу окна покупки («" + first_of(spend.context) + "») — остановлено");
    dev.sleep_ms(350);
    if (auto g = dev.guard(); !g) return std::unexpected(g.error());
  }

  if (screen_has_money_price(words))
    return std::unexpected(std::string("на экране цена в реальных деньгах — ничего не покупаю, остановлено"));
  const auto buttons = find_caption_matches(words, spend.any);
  if (buttons.empty()) return std::unexpected(std::string("не нашёл кнопку покупки за самоцветы — остановлено"));
  if (buttons.size() > 1)
    return std::unexpected(std::to_string(buttons.size()) + " кнопки покупки — не угадываю, остановлено");
  const LabelMatch& button = buttons.front();
  const auto price = read_price_beside(words, button);
  if (!price) return std::unexpected(std::string("не удалось прочитать цену в самоцветах — остановлено"));
  if (auto b = check_gem_budget(ctx.gem_budget, ctx.budget_spent, *price); !b) return std::unexpected(b.error());
  const std::uint32_t remaining = ctx.gem_budget - (ctx.budget_spent + *price);

  if (dev.is_dry()) {
    report_step(ctx, "dry",
                "купил бы (" + spend.what + ") за " + std::to_string(*price) + " самоцветов: «" + button.line +
                    "», после покупки в бюджете осталось бы " + std::to_string(remaining));
    return PurchaseOutcome{PurchaseOutcome::Kind::DryRun, *price};
  }

  report_step(ctx, "spend",
              "покупаю (" + spend.what + ") за " + std::to_string(*price) + " самоцветов, в бюджете останется " +
                  std::to_string(remaining));
  if (auto t = tap_match(ctx, button); !t) return std::unexpected(t.error());
  // Booked at once: the gems may be gone even if the confirmation fails.
  ctx.budget_spent = saturating_add(ctx.budget_spent, *price);
  ctx.counters.gems_spent = saturating_add(ctx.counters.gems_spent, *price);
  if (spend.what == "tokens") ctx.counters.tokens_bought = saturating_add(ctx.counters.tokens_bought, 1);
  dev.pause(500, 900);

  if (!spend.confirm.empty()) {
    auto seen =
        poll_screen_until(dev, 2500, [&](const Words& w) { return !find_caption_matches(w, spend.confirm).empty(); });
    if (!seen) return std::unexpected(seen.error());
    if (*seen) {
      if (screen_has_money_price(**seen))
        return std::unexpected(std::string("в подтверждении цена в реальных деньгах — остановлено"));
      const auto confirms = find_caption_matches(**seen, spend.confirm);
      if (!confirms.empty()) {
        report_step(ctx, "tap", "подтверждаю «" + confirms.front().line + "»");
        if (auto t = tap_match(ctx, confirms.front()); !t) return std::unexpected(t.error());
      }
    }
  }

  auto closed = poll_screen_until(dev, 6000, [&](const Words& w) { return !find_label_lines(w, spend.context); });
  if (!closed) return std::unexpected(closed.error());
  if (!*closed) return std::unexpected(std::string("окно покупки не закрылось — остановлено"));
  return PurchaseOutcome{PurchaseOutcome::Kind::Bought, *price};
}

}  // namespace qz::app::automation
