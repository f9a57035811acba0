#include "reader/offers/payments.h"

#include <array>
#include <string_view>
#include <vector>

#include "core/try.h"
#include "reader/offers/json.h"

namespace qz::reader {

using core::Json;
using offers_json::append_member;
using offers_json::time_or_null;

namespace {

struct Platform {
  std::int32_t id;
  std::string_view name;
  std::string_view device;
};

constexpr std::array<Platform, 20> PLATFORMS = {{
    {0, "unknown", "other"},
    {1, "web", "web"},
    {2, "ios", "mobile"},
    {3, "android", "mobile"},
    {4, "amazon", "mobile"},
    {5, "desktop", "pc"},
    {6, "webgl", "web"},
    {7, "fb_gameroom", "web"},
    {8, "ok_app", "web"},
    {9, "windows", "pc"},
    {10, "mac", "pc"},
    {11, "linux", "pc"},
    {22, "ms_store", "pc"},
    {23, "fb_cloud", "web"},
    {24, "epic_store", "pc"},
    {25, "steam", "pc"},
    {26, "independent_apk", "mobile"},
    {27, "samsung_store", "mobile"},
    {28, "aptoide", "mobile"},
    {67, "web_store", "web"},
}};

// Reference fields of a payment, in the order they are tried, and the kind each names.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> KINDS = {{
    {"OfferInfo", "offer"},
    {"StaticOfferInfo", "static_offer"},
    {"BattlePassInfo", "battle_pass"},
    {"RevivalPathInfo", "revival_path"},
    {"SubscriptionInfo", "subscription"},
    {"ConquestEventInfo", "conquest_event"},
    {"GooglePointsInfo", "google_points"},
}};

// The store price tier: each member only when its read succeeds; none when nothing could be read.
std::optional<Json> read_tier(OfferReader& r, std::uint64_t payment) {
  auto price = read_object_field_by_name(r, payment, "Price", {"BillingPrice"});
  if (!price || *price == 0) return std::nullopt;
  Json tier = Json::object();
  static constexpr std::pair<std::string_view, std::string_view> INTS[] = {
      {"Id", "id"}, {"AppId", "app"}, {"ClusterId", "cluster"}, {"SocialNetworkId", "social"}};
  for (const auto& [field, key] : INTS) {
    if (auto v = read_i32_field_by_name(r.tables, r.v, *price, field)) append_member(tier, std::string(key), *v);
  }
  if (auto bundle = read_string_field_by_name(r, *price, "BundleId"); bundle && *bundle) {
    append_member(tier, "bundle", **bundle);
  }
  if (tier.empty()) return std::nullopt;
  return tier;
}

// What the kind object adds: promo offer id, type, prize and inbox items.
ReadResult<void> add_kind_details(OfferReader& r, std::uint64_t kind, Json& out) {
  if (has_field(r, kind, "PromoOfferId")) {
    QZ_TRY(promo, read_i32_field_by_name(r.tables, r.v, kind, "PromoOfferId"));
    append_member(out, "promo_offer_id", promo);
  }
  if (has_field(r, kind, "TypeId")) {
    QZ_TRY(type, read_i32_field_by_name(r.tables, r.v, kind, "TypeId"));
    append_member(out, "type", type);
  }
  for (std::string_view name : {std::string_view("InstantPrize"), std::string_view("Prize")}) {
    if (!has_field(r, kind, name)) continue;
    QZ_TRY(prize, read_object_field_by_name(r, kind, name, {"UserPrize"}));
    QZ_TRY(part, read_prize_part(r, prize));
    append_member(out, "prize", std::move(part));
    break;
  }
  if (has_field(r, kind, "InboxItems")) {
    QZ_TRY(count, read_list_field_by_name(r.tables, r.v, kind, "InboxItems"));
    append_member(out, "inbox_items", count.count);
    auto items = read_object_list_field_by_name(r, kind, "InboxItems");
    Json inbox = Json::array();
    if (items) {
      for (std::size_t i = 0; i < items->size() && i < MAX_INBOX_ITEMS; ++i) {
        const std::uint64_t item = (*items)[i];
        Json entry = Json::object();
        append_member(entry, "type", read_i32_field_by_name(r.tables, r.v, item, "TypeId").value_or(-1));
        Json prize = nullptr;
        if (auto u = read_object_field_by_name(r, item, "Prize", {"UserPrize"})) {
          if (auto part = read_prize_part(r, *u)) prize = std::move(*part);
        }
        append_member(entry, "prize", std::move(prize));
        inbox.push_back(std::move(entry));
      }
    }
    if (!inbox.empty()) append_member(out, "inbox", std::move(inbox));
  }
  return {};
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> known_payment_platform(std::int64_t id) {
  for (const Platform& p : PLATFORMS) {
    if (p.id == id) return std::pair{p.name, p.device};
  }
  return std::nullopt;
}

std::pair<std::string, std::string> payment_platform_name(std::int32_t id) {
  if (auto known = known_payment_platform(id)) return {std::string(known->first), std::string(known->second)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 takes the insert at the front of this string concatenation for a copy
  // that may overlap itself (a false -Wrestrict: the two strings are distinct).
  return {"p" + std::to_string(id), "other"};
#pragma GCC diagnostic pop
}

ReadResult<Json> read_payment(OfferReader& r, std::uint64_t p) {
  std::string_view kind_text = "other";
  std::uint64_t kind = 0;
  for (const auto& [field, text] : KINDS) {
    auto ref = read_object_field_by_name(r, p, field);
    if (ref && *ref != 0) {
      kind_text = text;
      kind = *ref;
      break;
    }
  }
  QZ_TRY(t, read_time_field_by_name(r, p, "Time"));
  QZ_TRY(usd, read_f64_field_by_name(r, p, "UsdPriceAmount"));
  QZ_TRY(currency, read_string_field_by_name(r, p, "OriginalCurrency"));
  QZ_TRY(amount, read_nullable_f64_field_by_name(r, p, "OriginalAmount"));
  QZ_TRY(refund, read_nullable_time_field_by_name(r, p, "RefundDate"));
  QZ_TRY(price_id, read_i32_field_by_name(r.tables, r.v, p, "PriceId"));

  Json out = Json::object();
  append_member(out, "t", time_or_null(t));
  append_member(out, "kind", kind_text);
  append_member(out, "usd", finite_or_null(usd));
  append_member(out, "currency", currency ? Json(*currency) : Json(nullptr));
  append_member(out, "amount", amount ? finite_or_null(*amount) : Json(nullptr));
  append_member(out, "refunded", refund.has_value());
  append_member(out, "price_id", price_id);

  if (auto platform = read_nullable_i32_field_by_name(r, p, "PlatformId"); platform && *platform) {
    auto [name, device] = payment_platform_name(**platform);
    append_member(out, "platform", **platform);
    append_member(out, "platform_name", std::move(name));
    append_member(out, "device", std::move(device));
  }
  if (auto alt = read_alt_payment(r, p); alt && *alt) append_member(out, "alt_payment", **alt);
  if (auto country = read_string_field_by_name(r, p, "StoreCountry"); country && *country) {
    append_member(out, "store_country", **country);
  }
  if (auto voucher = read_nullable_f64_field_by_name(r, p, "VoucherAmountUsd"); voucher && *voucher) {
    append_member(out, "voucher_usd", finite_or_null(**voucher));
  }
  if (auto tier = read_tier(r, p)) append_member(out, "tier", std::move(*tier));
  if (kind != 0) QZ_CHECK(add_kind_details(r, kind, out));
  return out;
}

ReadResult<Json> read_payments(OfferReader& r, std::uint64_t root, std::uint64_t user_game_data) {
  QZ_TRY(data,
         read_object_field_by_name(r, user_game_data, "PaymentData", {"UpdatableUserPaymentData", "UserPaymentData"}));
  if (data == 0) return Json(nullptr);
  QZ_TRY(has_payments, read_bool_field_by_name(r, data, "HasPayments"));
  QZ_TRY(total_usd, read_f64_field_by_name(r, data, "TotalUsd"));
  QZ_TRY(total_actual_usd, read_f64_field_by_name(r, data, "TotalActualUsd"));
  QZ_TRY(last_payment, read_nullable_time_field_by_name(r, data, "LastPaymentDateTime"));
  QZ_TRY(local, read_object_list_field_by_name(r, data, "Payments"));

  std::optional<std::vector<std::uint64_t>> all;
  std::optional<std::uint64_t> storage;
  if (auto wrapper = read_object_field_by_name(r, root, "Payment", {"PaymentWrapper"}); wrapper && *wrapper != 0) {
    if (auto list = read_object_list_field_by_name(r, *wrapper, "<AllPayments>k__BackingField")) {
      all = std::move(*list);
    }
    if (auto s = read_list_field_by_name(r.tables, r.v, *wrapper, "StoragePayments")) storage = s->count;
  }
  const bool from_all = all && all->size() >= local.size();
  const std::vector<std::uint64_t>& walked = from_all ? *all : local;
  Json list = Json::array();
  for (std::uint64_t p : walked) {
    auto payment = read_payment(r, p);
    if (payment) {
      list.push_back(std::move(*payment));
    } else {
      list.push_back(Json{{"error", payment.error()}});
    }
  }

  QZ_TRY(subscription_objects, read_object_list_field_by_name(r, data, "Subscriptions"));
  Json subscriptions = Json::array();
  for (std::uint64_t s : subscription_objects) {
    QZ_TRY(group, read_i32_field_by_name(r.tables, r.v, s, "GroupId"));
    QZ_TRY(active, read_bool_field_by_name(r, s, "IsActive"));
    QZ_TRY(buy, read_time_field_by_name(r, s, "BuyDate"));
    QZ_TRY(end, read_time_field_by_name(r, s, "ExpirationDate"));
    Json sub = Json::object();
    append_member(sub, "group", group);
    append_member(sub, "active", active);
    append_member(sub, "buy_t", time_or_null(buy));
    append_member(sub, "end_t", time_or_null(end));
    subscriptions.push_back(std::move(sub));
  }

  Json bonuses = nullptr;
  if (auto b = read_object_field_by_name(r, data, "PurchaseBonuses"); b && *b != 0) {
    auto count_of = [&](std::string_view field) {
      auto s = read_list_field_by_name(r.tables, r.v, *b, field);
      return s ? Json(s->count) : Json(nullptr);
    };
    bonuses = Json::object();
    append_member(bonuses, "bonuses", count_of("Bonuses"));
    append_member(bonuses, "log", count_of("LogBonuses"));
  }

  Json counts = Json::object();
  append_member(counts, "local", local.size());
  append_member(counts, "all", all ? Json(all->size()) : Json(nullptr));
  append_member(counts, "storage", storage ? Json(*storage) : Json(nullptr));

  Json out = Json::object();
  append_member(out, "has_payments", has_payments);
  append_member(out, "total_usd", finite_or_null(total_usd));
  append_member(out, "total_actual_usd", finite_or_null(total_actual_usd));
  append_member(out, "last_payment_t", time_or_null(last_payment));
  append_member(out, "source", from_all ? "all_payments" : "payment_data");
  append_member(out, "list", std::move(list));
  append_member(out, "counts", std::move(counts));
  append_member(out, "subscriptions", std::move(subscriptions));
  append_member(out, "purchase_bonuses", std::move(bonuses));
  return out;
}

}  // namespace qz::reader
