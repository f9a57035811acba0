#pragma once
// The game's shop classes for fake game scenarios: offers, catalog,
// payments, prizes, bank overlay contexts and the step objects of offers
// that give their rewards by steps. Field names are the client's own.

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/reader/shop_graph.h"

namespace qz::test {

// `runtime_classes` false leaves out the payment manager and the bank overlay
// context (a game still loading).
inline void add_shop_classes(ShopGraph& g, bool runtime_classes = true) {
  const std::string m = "Client.Model.Gameplay";
  g.klass("ResCls", m, "Resources", {"RawValues"});
  g.klass("UnitedCls", "Client.Model.Prizes", "UnitedPrize", {"PrimaryPrize", "SecondaryPrize"});
  g.klass("UserPrizeCls", "Client.Model.Prizes", "UserPrize",
          {"Resources", "BlackMarketItems", "HeroParts", "Heroes", "SelectableHeroes", "Artifacts", "HeroSkins",
           "HeroSouls", "Relics", "RelicStones", "Effects", "Avatars", "Frames"});
  g.klass("HeroPrizeCls", "Client.Model.Prizes", "HeroPrize", {"HeroTypeId", "Count"});
  const std::vector<std::string> personal = {"Id",        "PromoOfferId",  "TypeId",        "StateId",
                                             "PriceId",   "Price",         "PurchaseLimit", "GivenTime",
                                             "ValidTill", "PurchaseDates", "Prize"};
  g.klass("OfferCls", "Client.Model.Offers", "PersonalOffer", personal);
  g.klass("StaticCls", "Client.Model.Offers", "StaticOfferRecord",
          {"PromoOfferId", "TypeId", "StateId", "PurchaseDates"});
  g.klass("OfferDataCls", "Client.Model.Offers", "UserOfferData", {"OpenOffers", "GiveOffers", "StaticOffers"});
  g.klass("UgdCls", "Client.Model.Gameplay.User.Data", "UserGameData", {"OfferData", "PaymentData"});
  g.klass("PayDataCls", "Client.Model.Payments", "UserPaymentData",
          {"HasPayments", "TotalUsd", "TotalActualUsd", "LastPaymentDateTime", "Payments", "Subscriptions",
           "PurchaseBonuses"});
  g.klass("PaymentCls", "Client.Model.Payments", "Payment",
          {"OfferInfo", "StaticOfferInfo", "BattlePassInfo", "RevivalPathInfo", "SubscriptionInfo", "ConquestEventInfo",
           "GooglePointsInfo", "Time", "UsdPriceAmount", "OriginalCurrency", "OriginalAmount", "RefundDate", "PriceId",
           "PlatformId", "IsAlternativePayment", "StoreCountry", "VoucherAmountUsd", "Price"});
  g.klass("OfferInfoCls", "Client.Model.Payments", "OfferInfo", {"PromoOfferId", "TypeId", "Prize", "InboxItems"});
  g.klass("InstantInfoCls", "Client.Model.Payments", "BattlePassInfo", {"TypeId", "InstantPrize", "Prize"});
  g.klass("BareInfoCls", "Client.Model.Payments", "PaymentInfo", {"Note"});
  g.klass("InboxItemCls", "Client.Model.Payments", "InboxItem", {"TypeId", "Prize"});
  g.klass("BillingCls", "Client.Model.Payments", "BillingPrice",
          {"Id", "AppId", "ClusterId", "SocialNetworkId", "BundleId"});
  g.klass("SubCls", "Client.Model.Payments", "Subscription", {"GroupId", "IsActive", "BuyDate", "ExpirationDate"});
  g.klass("BonusCls", "Client.Model.Payments", "PurchaseBonuses", {"Bonuses", "LogBonuses"});
  // The account root: its User where the layouts expect it, then the payments.
  g.klass("RootCls", "Client.Model.Guard", "UserWrapper", {"User", "Payment"});
  g.cls("UserCls", "Client.Model.Gameplay.User", "User",
        {{"fields",
          Json::array({Json::array({"Id", 16}), Json::array({"SocialData", 24}), Json::array({"GameData", 32})})}});
  g.klass("WrapperCls", "Client.Model.Payments", "PaymentWrapper", {"<AllPayments>k__BackingField", "StoragePayments"});
  if (runtime_classes) {
    g.klass("PmCls", "Client.Model.Payments", "PaymentManager", {"Prices", "Offers"});
    g.klass("BankCls", "Client.ViewModel.Contextes.Bank", "BankOverlayContext", {"_enabled", "_closing"});
  }
  g.klass("ClientPricesCls", "Client.Model.Payments", "ClientPrices", {"_all", "_allInUsd"});
  g.klass("PriceCls", "Client.Model.Payments", "Price", {"Id", "Amount", "Currency", "NativePrice", "IsPromoted"});
  g.klass("UsdPriceCls", "Client.Model.Payments", "UsdPrice", {"Id", "Amount"});
  g.klass("StaticOffersCls", "Client.Model.Payments", "StaticOffers", {"<Current>k__BackingField"});
  g.klass("CatOfferCls", "Client.Model.Payments", "ShopOffer",
          {"OfferId", "TypeId", "PriceId", "Price", "PurchaseLimit", "DateCondition", "DurationInMinutes", "Title",
           "Prize"});
  g.klass("LimitCls", "Client.Model.Payments", "PurchaseLimit", {"Amount", "Type"});
  g.klass("DateCls", "Client.Model.Payments", "DateCondition", {"Start", "End"});
  // Offers whose rewards come by steps.
  g.klass("DailyOfferCls", "Client.Model.Offers", "DailyOffer", [&] {
    auto f = personal;
    f.push_back("DailyRewards");
    f.push_back("ViewData");
    return f;
  }());
  g.klass("DayRewardCls", "Client.Model.Offers", "DayReward",
          {"DayIndex", "Prize", "PriceId", "Price", "<Level>k__BackingField"});
  g.klass("ViewDtoCls", "Client.Model.Offers", "OfferViewDto", {"Caption", "Order"});
}

inline std::uint64_t double_bits(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  return bits;
}

// A Resources object whose RawValues holds {id: amount}, in the given order.
inline void add_resources(ShopGraph& g, const std::string& label,
                          const std::vector<std::pair<std::int64_t, double>>& amounts) {
  std::vector<std::pair<std::int64_t, Json>> entries;
  for (const auto& [id, amount] : amounts) entries.emplace_back(id, Json(double_bits(amount)));
  g.dict(label + ".raw", 8, entries);
  g.object(label, "ResCls", {{"RawValues", ref(label + ".raw")}});
}

// A prize part (UserPrize) with resources only; the dictionaries and the hero list empty.
inline void add_resource_part(ShopGraph& g, const std::string& label,
                              const std::vector<std::pair<std::int64_t, double>>& amounts) {
  add_resources(g, label + ".res", amounts);
  g.dict(label + ".bmi", 4, {});
  g.dict(label + ".hp", 4, {});
  g.list(label + ".heroes", {});
  g.object(label, "UserPrizeCls",
           {{"Resources", ref(label + ".res")},
            {"BlackMarketItems", ref(label + ".bmi")},
            {"HeroParts", ref(label + ".hp")},
            {"Heroes", ref(label + ".heroes")}});
}

// A UnitedPrize of two parts given by label ("" for a null part).
inline void add_united(ShopGraph& g, const std::string& label, const std::string& primary,
                       const std::string& secondary) {
  g.object(label, "UnitedCls",
           {{"PrimaryPrize", primary.empty() ? raw(0) : ref(primary)},
            {"SecondaryPrize", secondary.empty() ? raw(0) : ref(secondary)}});
}

// What a scenario adds to the small shop: the account's User (its id, with
// "Ugd" as its game data), so the account root is found as the game has it;
// more open offers (labels of objects the scenario makes).
struct SmallShopExtras {
  std::int64_t user_id = 0;  // 0: the root has no User
  std::vector<std::string> open_offers = {};
};

// A small shop: three payments (of the offer, static offer and no kind), a
// subscription and purchase bonuses; open, give and static offers, one whose
// rewards come by steps; a catalog of two prices and two offers; two bank
// overlay contexts. Its probe document is written out in
// tests/reader/data/offers_probe_small.json. Objects to hand the probe:
// "Root" (the account's root) and "Ugd" (its UserGameData).
inline void add_small_shop(ShopGraph& g, const SmallShopExtras& extras = {}) {
  // Payments.
  g.object("Ugd", "UgdCls", {{"OfferData", ref("OD")}, {"PaymentData", ref("PD")}});
  g.list("PD.pay", {"Pay1", "Pay2"});
  g.list("PD.subs", {"Sub1"});
  g.list("Bon.b", {"Sub1", "Sub1"});
  g.list("Bon.log", {});
  g.object("Bon", "BonusCls", {{"Bonuses", ref("Bon.b")}, {"LogBonuses", ref("Bon.log")}});
  g.object("PD", "PayDataCls",
           {{"HasPayments", boolean(true)},
            {"TotalUsd", f64(24.98)},
            {"TotalActualUsd", f64(19.99)},
            {"LastPaymentDateTime", nullable_time(1700000500)},
            {"Payments", ref("PD.pay")},
            {"Subscriptions", ref("PD.subs")},
            {"PurchaseBonuses", ref("Bon")}});
  g.object(
      "Sub1", "SubCls",
      {{"GroupId", i32(2)}, {"IsActive", boolean(true)}, {"BuyDate", time_at(1699000000)}, {"ExpirationDate", raw(0)}});
  g.list("Wrap.all", {"Pay1", "Pay2", 0, "Pay3"});
  g.sized_list("Wrap.storage", 4);
  g.object("Wrap", "WrapperCls",
           {{"<AllPayments>k__BackingField", ref("Wrap.all")}, {"StoragePayments", ref("Wrap.storage")}});
  if (extras.user_id != 0) {
    g.obj("User", "UserCls", 48,
          Json::array({{{"at", 16}, {"u64", static_cast<std::uint64_t>(extras.user_id)}}, Graph::u64(32, "Ugd")}));
    g.object("Root", "RootCls", {{"User", ref("User")}, {"Payment", ref("Wrap")}});
  } else {
    g.object("Root", "RootCls", {{"Payment", ref("Wrap")}});
  }

  add_resource_part(g, "OI1.prize", {{4, 100.0}});
  add_resource_part(g, "In1.prize", {{1, 5.0}});
  g.object("In1", "InboxItemCls", {{"TypeId", i32(33)}, {"Prize", ref("In1.prize")}});
  g.list("OI1.inbox", {"In1"});
  g.object(
      "OI1", "OfferInfoCls",
      {{"PromoOfferId", i32(501)}, {"TypeId", i32(7)}, {"Prize", ref("OI1.prize")}, {"InboxItems", ref("OI1.inbox")}});
  g.string("Eur", "EUR");
  g.string("De", "DE");
  g.string("Bundle", "com.plarium.raid");
  g.object("Bill1", "BillingCls",
           {{"Id", i32(11)},
            {"AppId", i32(12)},
            {"ClusterId", i32(13)},
            {"SocialNetworkId", i32(14)},
            {"BundleId", ref("Bundle")}});
  g.object("Pay1", "PaymentCls",
           {{"OfferInfo", ref("OI1")},
            {"Time", time_at(1700000000)},
            {"UsdPriceAmount", f64(4.99)},
            {"OriginalCurrency", ref("Eur")},
            {"OriginalAmount", nullable_f64(4.59)},
            {"RefundDate", no_value()},
            {"PriceId", i32(3001)},
            {"PlatformId", nullable_i32(9)},
            {"IsAlternativePayment", nullable_bool(false)},
            {"StoreCountry", ref("De")},
            {"VoucherAmountUsd", no_value()},
            {"Price", ref("Bill1")}});
  g.object("SI2", "BareInfoCls", {});
  g.object("Pay2", "PaymentCls",
           {{"StaticOfferInfo", ref("SI2")},
            {"Time", time_at(1700000100)},
            {"UsdPriceAmount", f64(19.99)},
            {"OriginalAmount", no_value()},
            {"RefundDate", nullable_time(1700000200)},
            {"PriceId", i32(3002)},
            {"PlatformId", no_value()},
            {"VoucherAmountUsd", nullable_f64(1.5)}});
  g.string("Usd", "USD");
  g.object("Pay3", "PaymentCls",
           {{"Time", time_at(1700000300)},
            {"UsdPriceAmount", f64(0.99)},
            {"OriginalCurrency", ref("Usd")},
            {"OriginalAmount", nullable_f64(0.99)},
            {"PriceId", i32(3003)},
            {"PlatformId", nullable_i32(42)}});

  // Personal offers.
  std::vector<Json> open = {"Off1", "OffStep"};
  for (const auto& label : extras.open_offers) open.emplace_back(label);
  g.list("OD.open", open);
  g.list("OD.give", {0, "Off2"});
  g.list("OD.static", {"St1"});
  g.object("OD", "OfferDataCls",
           {{"OpenOffers", ref("OD.open")}, {"GiveOffers", ref("OD.give")}, {"StaticOffers", ref("OD.static")}});
  add_resources(g, "Off1.price", {{4, 250.0}});
  add_resource_part(g, "Off1.part", {{2, 0.0}, {1, 10.0}});
  add_united(g, "Off1.prize", "Off1.part", "");
  g.list("Off1.dates", {"Sub1"});
  g.object("Off1", "OfferCls",
           {{"Id", i32(1)},
            {"PromoOfferId", i32(101)},
            {"TypeId", i32(2)},
            {"StateId", i32(1)},
            {"PriceId", i32(3001)},
            {"Price", ref("Off1.price")},
            {"PurchaseLimit", i32(3)},
            {"GivenTime", nullable_time(1699990000)},
            {"ValidTill", no_value()},
            {"PurchaseDates", ref("Off1.dates")},
            {"Prize", ref("Off1.prize")}});
  g.list("Empty", {});
  g.object("Off2", "OfferCls",
           {{"Id", i32(2)},
            {"PromoOfferId", i32(102)},
            {"TypeId", i32(3)},
            {"StateId", i32(0)},
            {"PriceId", i32(3002)},
            {"Price", raw(0)},
            {"PurchaseLimit", i32(1)},
            {"GivenTime", nullable_time(1699980000)},
            {"ValidTill", nullable_time(1700090000)},
            {"PurchaseDates", ref("Empty")},
            {"Prize", raw(0)}});
  // The step offer: its own prize is empty, its rewards are three days.
  add_united(g, "Step.prize", "", "");
  add_resource_part(g, "Day0.prize", {{4, 10.0}});
  add_resource_part(g, "Day1.prize", {{4, 20.0}});
  add_resource_part(g, "Day2.prize", {{4, 30.0}});
  add_resources(g, "Day1.price", {{3, 50.0}});
  g.object(
      "Day0", "DayRewardCls",
      {{"DayIndex", i32(1)}, {"Prize", ref("Day0.prize")}, {"PriceId", i32(0)}, {"<Level>k__BackingField", i32(5)}});
  g.object("Day1", "DayRewardCls",
           {{"DayIndex", i32(2)},
            {"Prize", ref("Day1.prize")},
            {"PriceId", {{{0, {{"i32", 1}}}, {4, {{"i32", 77}}}}}},
            {"Price", ref("Day1.price")}});
  g.object("Day2", "DayRewardCls", {{"DayIndex", i32(3)}, {"Prize", ref("Day2.prize")}, {"PriceId", i32(5001)}});
  g.list("Step.days", {"Day0", "Day1", "Day2"});
  g.string("Gift", "Gift");
  g.object("StepView", "ViewDtoCls", {{"Caption", ref("Gift")}, {"Order", i32(2)}});
  g.object("OffStep", "DailyOfferCls",
           {{"Id", i32(3)},
            {"PromoOfferId", i32(103)},
            {"TypeId", i32(5)},
            {"StateId", i32(1)},
            {"PriceId", i32(0)},
            {"Price", raw(0)},
            {"PurchaseLimit", i32(1)},
            {"GivenTime", nullable_time(1699970000)},
            {"ValidTill", no_value()},
            {"PurchaseDates", ref("Empty")},
            {"Prize", ref("Step.prize")},
            {"DailyRewards", ref("Step.days")},
            {"ViewData", ref("StepView")}});
  g.list("St1.dates", {"Sub1", "Sub1"});
  g.object("St1", "StaticCls",
           {{"PromoOfferId", i32(900)}, {"TypeId", i32(4)}, {"StateId", i32(2)}, {"PurchaseDates", ref("St1.dates")}});

  // Catalog.
  g.string("Usd499", "$4.99");
  g.object("Pr1", "PriceCls",
           {{"Id", i32(3001)},
            {"Amount", f64(4.99)},
            {"Currency", ref("Usd")},
            {"NativePrice", ref("Usd499")},
            {"IsPromoted", boolean(false)}});
  g.object("Pr2", "PriceCls",
           {{"Id", i32(3002)},
            {"Amount", f64(19.99)},
            {"Currency", ref("Eur")},
            {"NativePrice", raw(0)},
            {"IsPromoted", boolean(true)}});
  g.object("U1", "UsdPriceCls", {{"Id", i32(3001)}, {"Amount", f64(4.99)}});
  g.list("CP.all", {"Pr1", "Pr2"});
  g.list("CP.usd", {"U1"});
  g.object("CP", "ClientPricesCls", {{"_all", ref("CP.all")}, {"_allInUsd", ref("CP.usd")}});
  g.object("Lim1", "LimitCls", {{"Amount", i32(1)}, {"Type", i32(2)}});
  g.object("Date1", "DateCls", {{"Start", time_at(1700000000)}, {"End", time_at(1700600000)}});
  g.string("Starter", "Starter \"pack\"");
  add_resource_part(g, "Cat1.part", {{4, 500.0}});
  add_united(g, "Cat1.prize", "Cat1.part", "");
  g.object("Cat1", "CatOfferCls",
           {{"OfferId", i32(7001)},
            {"TypeId", i32(1)},
            {"PriceId", nullable_i32(3001)},
            {"Price", raw(0)},
            {"PurchaseLimit", ref("Lim1")},
            {"DateCondition", ref("Date1")},
            {"DurationInMinutes", no_value()},
            {"Title", ref("Starter")},
            {"Prize", ref("Cat1.prize")}});
  add_resources(g, "Cat2.price", {{4, 300.0}});
  add_resource_part(g, "Cat2.part", {{1, 1000.0}});
  add_united(g, "Cat2.prize", "", "Cat2.part");
  g.object("Cat2", "CatOfferCls",
           {{"OfferId", i32(7002)},
            {"TypeId", i32(2)},
            {"PriceId", no_value()},
            {"Price", ref("Cat2.price")},
            {"PurchaseLimit", raw(0)},
            {"DateCondition", raw(0)},
            {"DurationInMinutes", nullable_i32(60)},
            {"Title", raw(0)},
            {"Prize", ref("Cat2.prize")}});
  g.list("SO.current", {"Cat1", 0, "Cat2"});
  g.object("SO", "StaticOffersCls", {{"<Current>k__BackingField", ref("SO.current")}});
  g.object("PM", "PmCls", {{"Prices", ref("CP")}, {"Offers", ref("SO")}});

  // Bank overlay contexts: one open, one closing.
  g.object("Bank1", "BankCls", {{"_enabled", boolean(true)}, {"_closing", boolean(false)}});
  g.object("Bank2", "BankCls", {{"_enabled", boolean(true)}, {"_closing", boolean(true)}});
}

}  // namespace qz::test
