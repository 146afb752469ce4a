/*
 * Tests that build_push_state turns a SaleSnapshot and a sequence number into JSON whose compact
 * text must match byte for byte. In that text keys are sorted, quantities are written as floats, a
 * missing price or ticket_ref becomes null, and quotes and backslashes are escaped. The item and
 * snapshot helpers fill the structs field by field so each case fits on a few lines. Other tests
 * check that non-finite quantities become null, that at most 200 items are kept, and that names
 * are cut to 120 characters.
 */
#include "live/push_state.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace mercavo {
namespace {

// price is optional so a case can show a missing unit price becoming null rather than 0.
CartItem item(std::string name, double qty, std::optional<std::int64_t> price,
              std::int64_t amount) {
  CartItem out;
  out.name = std::move(name);
  out.qty = qty;
  out.price_cents = price;
  out.amount_cents = amount;
  return out;
}

SaleSnapshot snapshot(SaleStatus status, std::vector<CartItem> items, std::int64_t total,
                      std::optional<std::string> ref, bool complete) {
  SaleSnapshot sale;
  sale.status = status;
  sale.items = std::move(items);
  sale.total_cents = total;
  sale.ticket_ref = std::move(ref);
  sale.items_complete = complete;
  return sale;
}

TEST(PushState, IdleStateByteForByte) {
  // Keys come out in alphabetical order, not field order; the idle snapshot has no items, total 0
  // and a null ticket_ref.
  EXPECT_EQ(build_push_state(idle_sale_snapshot(), 7).to_compact(),
            R"({"items":[],"items_complete":true,"seq":7,"status":"idle","ticket_ref":null,)"
            R"("total_cents":0})");
}

TEST(PushState, SellingAndPaidByteForByte) {
  // The second case uses the largest uint64 seq to show it is printed in full, and a negative
  // total to show the sign passes through.
  const struct {
    SaleSnapshot sale;
    std::uint64_t seq;
    const char* expected;
  } cases[] = {
      {snapshot(
           SaleStatus::Selling,
           {item("Coca-Cola 600 ml", 2, 2200, 4400), item("Jamón de pavo (kg)", 0.25, 16000, 4000)},
           8400, std::nullopt, false),
       1767225600001,
       R"({"items":[{"amount_cents":4400,"name":"Coca-Cola 600 ml","price_cents":2200,"qty":2.0},)"
       R"j({"amount_cents":4000,"name":"Jamón de pavo (kg)","price_cents":16000,"qty":0.25}],)j"
       R"("items_complete":false,"seq":1767225600001,"status":"selling","ticket_ref":null,)"
       R"("total_cents":8400})"},
      {snapshot(SaleStatus::Paid,
                {item("Bolsa \"chica\"", 1, std::nullopt, 0), item("Regalo", 1, 0, 0)}, -50,
                "A-1\\2", true),
       18446744073709551615u,
       R"({"items":[{"amount_cents":0,"name":"Bolsa \"chica\"","price_cents":null,"qty":1.0},)"
       R"({"amount_cents":0,"name":"Regalo","price_cents":0,"qty":1.0}],"items_complete":true,)"
       R"("seq":18446744073709551615,"status":"paid","ticket_ref":"A-1\\2","total_cents":-50})"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_push_state(c.sale, c.seq).to_compact(), c.expected);
}

TEST(PushState, QuantitiesThatAreNotFiniteAreNull) {
  SaleSnapshot sale = snapshot(SaleStatus::Selling, {}, 1, std::nullopt, true);
  // NaN and both infinities have no JSON number form, so each must come out as null.
  for (double q : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    sale.items = {item("x", q, 1, 1)};
    EXPECT_EQ(build_push_state(sale, 1).find("items")->items()[0].find("qty")->to_compact(),
              "null");
  }
}

TEST(PushState, AtMost200ItemsAndNamesOf120Characters) {
  SaleSnapshot sale = snapshot(SaleStatus::Selling, {}, 0, std::nullopt, true);
  for (int i = 0; i < 250; ++i) sale.items.push_back(item(fmt::format("p{}", i), 1, 1, 1));
  // A 130-character ASCII name must be cut to its first 120 characters.
  sale.items[0].name = std::string(130, 'a');
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += "ñ";
  sale.items[1].name = accented;
  const JsonValue state = build_push_state(sale, 3);
  const auto& items = state.find("items")->items();
  ASSERT_EQ(items.size(), 200u);
  EXPECT_EQ(items[0].find("name")->as_text(), std::string(120, 'a'));
  EXPECT_EQ(items[1].find("name")->as_text(), accented);  // 240 bytes, 120 characters
  // Items past index 199 are dropped, so the first 200 keep their order.
  EXPECT_EQ(items[199].find("name")->as_text(), "p199");
  EXPECT_EQ(sale.items.size(), 250u);  // the snapshot is untouched
}

}  // namespace
}  // namespace mercavo
