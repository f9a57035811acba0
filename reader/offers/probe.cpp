#include "reader/offers/probe.h"

#include <array>
#include <string>
#include <vector>

#include "core/saturate.h"
#include "core/try.h"
#include "reader/memory/il2cpp.h"
#include "reader/memory/view.h"
#include "reader/offers/json.h"
#include "reader/offers/payments.h"
#include "reader/offers/steps.h"

namespace qz::reader {

using core::Json;
using offers_json::append_member;
using offers_json::time_or_null;

namespace {

Json error_part(std::string text) { return Json{{"error", std::move(text)}}; }
template <typename T>
Json part_or_error(ReadResult<T> part) {
  return part ? Json(std::move(*part)) : error_part(std::move(part.error()));
}

ReadResult<Json> read_static_offer(OfferReader& r, std::uint64_t offer) {
  QZ_TRY(promo, read_i32_field_by_name(r.tables, r.v, offer, "PromoOfferId"));
  QZ_TRY(type, read_i32_field_by_name(r.tables, r.v, offer, "TypeId"));
  QZ_TRY(state, read_i32_field_by_name(r.tables, r.v, offer, "StateId"));
  QZ_TRY(purchases, read_list_field_by_name(r.tables, r.v, offer, "PurchaseDates"));
  Json out = Json::object();
  append_member(out, "promo_offer_id", promo);
  append_member(out, "type", type);
  append_member(out, "state", state);
  append_member(out, "purchases", purchases.count);
  return out;
}

// The payment manager object: the one found last while its class pointer
// still matches, else the one instance whose Prices is set.
ReadResult<std::uint64_t> find_payment_manager(OfferReader& r, const MemorySource& source, ReaderSession& session) {
  OffersProbeState& state = session.offers;
  const std::string not_found = "PaymentManager not found";
  if (!state.payment_manager_class) return std::unexpected(not_found);
  const std::uint64_t cls = *state.payment_manager_class;
  if (state.payment_manager != 0) {
    if (auto current = r.v.read_u64(state.payment_manager); current && *current == cls) return state.payment_manager;
  }
  const std::array<std::uint64_t, 1> classes{cls};
  auto found = find_instances(source, session.layout->runtime.class_.self, classes);
  if (!found) return std::unexpected(found.error());
  std::vector<std::uint64_t> kept;
  for (std::uint64_t candidate : (*found)[0]) {
    auto prices = read_object_field_by_name(r, candidate, "Prices", {"ClientPrices"});
    if (prices && *prices != 0) kept.push_back(candidate);
  }
  state.payment_manager = kept.size() == 1 ? kept[0] : 0;
  if (state.payment_manager == 0) return std::unexpected(not_found);
  return state.payment_manager;
}

ReadResult<Json> read_prices(OfferReader& r, std::uint64_t prices) {
  QZ_TRY(all, read_object_list_field_by_name(r, prices, "_all"));
  Json out = Json::array();
  for (std::uint64_t p : all) {
    QZ_TRY(id, read_i32_field_by_name(r.tables, r.v, p, "Id"));
    QZ_TRY(amount, read_f64_field_by_name(r, p, "Amount"));
    QZ_TRY(currency, read_string_field_by_name(r, p, "Currency"));
    auto native = read_string_field_by_name(r, p, "NativePrice");
    QZ_TRY(promoted, read_bool_field_by_name(r, p, "IsPromoted"));
    Json price = Json::object();
    append_member(price, "id", id);
    append_member(price, "amount", finite_or_null(amount));
    append_member(price, "currency", currency ? Json(*currency) : Json(nullptr));
    append_member(price, "native", native && *native ? Json(**native) : Json(nullptr));
    append_member(price, "promoted", promoted);
    out.push_back(std::move(price));
  }
  return out;
}

ReadResult<Json> read_prices_usd(OfferReader& r, std::uint64_t prices) {
  Json out = Json::array();
  auto all = read_object_list_field_by_name(r, prices, "_allInUsd");
  if (!all) return out;
  for (std::uint64_t p : *all) {
    QZ_TRY(id, read_i32_field_by_name(r.tables, r.v, p, "Id"));
    QZ_TRY(usd, read_f64_field_by_name(r, p, "Amount"));
    Json price = Json::object();
    append_member(price, "id", id);
    append_member(price, "usd", finite_or_null(usd));
    out.push_back(std::move(price));
  }
  return out;
}

ReadResult<Json> read_catalog(OfferReader& r, const MemorySource& source, ReaderSession& session) {
  QZ_TRY(manager, find_payment_manager(r, source, session));
  QZ_TRY(prices, read_object_field_by_name(r, manager, "Prices", {"ClientPrices"}));
  QZ_TRY(price_list, read_prices(r, prices));
  QZ_TRY(usd_list, read_prices_usd(r, prices));
  QZ_TRY(holder, read_object_field_by_name(r, manager, "Offers", {"StaticOffers"}));
  QZ_TRY(current, read_object_field_by_name(r, holder, "<Current>k__BackingField"));
  std::string kind;
  if (current != 0) kind = short_object_class(r.v, current).value_or("");
  std::vector<std::uint64_t> items;
  if (current != 0 && is_generic_list_name(kind)) {
    QZ_TRY(head, read_list_head(r.v, current, MAX_CATALOG_OFFERS));
    items = std::move(head.items);
  }
  Json offers = Json::array();
  for (std::uint64_t item : items) offers.push_back(part_or_error(read_catalog_offer(r, item)));
  Json out = Json::object();
  append_member(out, "prices", std::move(price_list));
  append_member(out, "prices_usd", std::move(usd_list));
  append_member(out, "current_kind", std::move(kind));
  append_member(out, "offers", std::move(offers));
  return out;
}

ReadResult<Json> read_bank_contexts(OfferReader& r, const MemorySource& source, const ReaderSession& session) {
  if (!session.offers.bank_overlay_class) return Json{{"class", false}};
  const std::array<std::uint64_t, 1> classes{*session.offers.bank_overlay_class};
  auto found = find_instances(source, session.layout->runtime.class_.self, classes);
  if (!found) return std::unexpected(found.error());
  const std::vector<std::uint64_t>& candidates = (*found)[0];
  std::uint64_t flagged = 0;
  for (std::uint64_t c : candidates) {
    const bool enabled = read_bool_field_by_name(r, c, "_enabled").value_or(false);
    auto closing = read_bool_field_by_name(r, c, "_closing");
    if (!closing) continue;
    if (enabled && !*closing) ++flagged;
  }
  Json out = Json::object();
  append_member(out, "class", true);
  append_member(out, "candidates", candidates.size());
  append_member(out, "flagged", flagged);
  return out;
}

// The shop's classes: searched once the payment manager class is known, and
// while it is not, again at most every PAYMENT_CLASS_RETRY.
std::expected<void, ReaderError> look_up_classes(const MemorySource& source, ReaderSession& session,
                                                 std::chrono::steady_clock::time_point clock_now) {
  OffersProbeState& state = session.offers;
  if (state.looked_up && state.payment_manager_class) return {};
  if (state.looked_up && state.lookup_time && clock_now - *state.lookup_time < PAYMENT_CLASS_RETRY) return {};
  const std::array<ClassRequest, 2> requests = {
      ClassRequest{std::string(PAYMENT_MANAGER_NAMESPACE), std::string(PAYMENT_MANAGER_CLASS)},
      ClassRequest{std::string(BANK_OVERLAY_NAMESPACE), std::string(BANK_OVERLAY_CLASS)},
  };
  auto found = find_classes(source, class_offsets(session.layout->runtime), requests);
  if (!found) return std::unexpected(ReaderError{ReaderError::Read{found.error()}});
  state.looked_up = true;
  state.lookup_time = clock_now;
  state.payment_manager_class = (*found)[0];
  state.bank_overlay_class = (*found)[1];
  return {};
}

}  // namespace

ReadResult<Json> read_personal_offer(OfferReader& r, std::uint64_t offer) {
  QZ_TRY(price, read_object_field_by_name(r, offer, "Price", {"Resources"}));
  QZ_TRY(prize, read_object_field_by_name(r, offer, "Prize", {"UnitedPrize"}));
  QZ_TRY(id, read_i32_field_by_name(r.tables, r.v, offer, "Id"));
  QZ_TRY(promo, read_i32_field_by_name(r.tables, r.v, offer, "PromoOfferId"));
  QZ_TRY(type, read_i32_field_by_name(r.tables, r.v, offer, "TypeId"));
  QZ_TRY(state, read_i32_field_by_name(r.tables, r.v, offer, "StateId"));
  QZ_TRY(price_id, read_i32_field_by_name(r.tables, r.v, offer, "PriceId"));
  QZ_TRY(cost, read_resources(r, price));
  QZ_TRY(limit, read_i32_field_by_name(r.tables, r.v, offer, "PurchaseLimit"));
  QZ_TRY(given, read_nullable_time_field_by_name(r, offer, "GivenTime"));
  QZ_TRY(valid_till, read_nullable_time_field_by_name(r, offer, "ValidTill"));
  QZ_TRY(purchases, read_list_field_by_name(r.tables, r.v, offer, "PurchaseDates"));
  QZ_TRY(prize_json, read_prize(r, prize));
  Json out = Json::object();
  append_member(out, "id", id);
  append_member(out, "promo_offer_id", promo);
  append_member(out, "type", type);
  append_member(out, "state", state);
  append_member(out, "price_id", price_id);
  append_member(out, "cost", std::move(cost));
  append_member(out, "limit", limit);
  append_member(out, "given_t", time_or_null(given));
  append_member(out, "valid_till", time_or_null(valid_till));
  append_member(out, "purchases", purchases.count);
  append_member(out, "prize", std::move(prize_json));
  return find_offer_steps(r, offer, std::move(out));
}

ReadResult<Json> read_catalog_offer(OfferReader& r, std::uint64_t offer) {
  QZ_TRY(price, read_object_field_by_name(r, offer, "Price", {"Resources"}));
  QZ_TRY(prize, read_object_field_by_name(r, offer, "Prize", {"UnitedPrize"}));
  QZ_TRY(limit_ref, read_object_field_by_name(r, offer, "PurchaseLimit"));
  Json limit = nullptr;
  if (limit_ref != 0) {
    QZ_TRY(amount, read_i32_field_by_name(r.tables, r.v, limit_ref, "Amount"));
    QZ_TRY(type, read_i32_field_by_name(r.tables, r.v, limit_ref, "Type"));
    limit = Json::object();
    append_member(limit, "amount", amount);
    append_member(limit, "type", type);
  }
  QZ_TRY(date, read_object_field_by_name(r, offer, "DateCondition"));
  std::optional<std::int64_t> start, end;
  if (date != 0) {
    QZ_TRY(s, read_time_field_by_name(r, date, "Start"));
    QZ_TRY(e, read_time_field_by_name(r, date, "End"));
    start = s;
    end = e;
  }
  QZ_TRY(offer_id, read_i32_field_by_name(r.tables, r.v, offer, "OfferId"));
  QZ_TRY(type, read_i32_field_by_name(r.tables, r.v, offer, "TypeId"));
  QZ_TRY(price_id, read_nullable_i32_field_by_name(r, offer, "PriceId"));
  QZ_TRY(cost, read_resources(r, price));
  QZ_TRY(duration, read_nullable_i32_field_by_name(r, offer, "DurationInMinutes"));
  QZ_TRY(title, read_string_field_by_name(r, offer, "Title"));
  QZ_TRY(prize_json, read_prize(r, prize));
  Json out = Json::object();
  append_member(out, "offer_id", offer_id);
  append_member(out, "type", type);
  append_member(out, "price_id", price_id ? Json(*price_id) : Json(nullptr));
  append_member(out, "cost", std::move(cost));
  append_member(out, "limit", std::move(limit));
  append_member(out, "start_t", time_or_null(start));
  append_member(out, "end_t", time_or_null(end));
  append_member(out, "duration_min", duration ? Json(*duration) : Json(nullptr));
  append_member(out, "title", title ? Json(*title) : Json(nullptr));
  append_member(out, "prize", std::move(prize_json));
  return find_offer_steps(r, offer, std::move(out));
}

ReadResult<Json> read_personal_offers(OfferReader& r, std::uint64_t user_game_data) {
  QZ_TRY(offer_data,
         read_object_field_by_name(r, user_game_data, "OfferData", {"UpdatableUserOfferData", "UserOfferData"}));
  if (offer_data == 0) return Json(nullptr);
  Json out = Json::object();
  for (const auto& [field, key] : {std::pair{"OpenOffers", "open"}, std::pair{"GiveOffers", "give"}}) {
    QZ_TRY(objects, read_object_list_field_by_name(r, offer_data, field));
    Json list = Json::array();
    for (std::uint64_t o : objects) list.push_back(part_or_error(read_personal_offer(r, o)));
    append_member(out, key, std::move(list));
  }
  QZ_TRY(statics, read_object_list_field_by_name(r, offer_data, "StaticOffers"));
  Json list = Json::array();
  for (std::uint64_t o : statics) {
    QZ_TRY(element, read_static_offer(r, o));
    list.push_back(std::move(element));
  }
  append_member(out, "static", std::move(list));
  return out;
}

std::expected<Json, ReaderError> probe_offers(const MemorySource& source, ReaderSession& session, std::uint64_t root,
                                              std::uint64_t user_game_data, double now,
                                              std::chrono::steady_clock::time_point clock_now) {
  if (session.layout == nullptr) return std::unexpected(ReaderError{ReaderError::Read{"session has no layout"}});
  if (auto looked = look_up_classes(source, session, clock_now); !looked) return std::unexpected(looked.error());
  View view(source, session.layout->runtime);
  OfferReader r{session.field_tables, view};

  Json document = Json::object();
  append_member(document, "format", OFFERS_PROBE_FORMAT);
  append_member(document, "read_at", core::saturate_cast<std::int64_t>(now));
  append_member(document, "payments", part_or_error(read_payments(r, root, user_game_data)));
  append_member(document, "offers", part_or_error(read_personal_offers(r, user_game_data)));
  append_member(document, "catalog", part_or_error(read_catalog(r, source, session)));
  append_member(document, "bank_contexts", part_or_error(read_bank_contexts(r, source, session)));
  return document;
}

}  // namespace qz::reader
