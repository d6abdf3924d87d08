// The step numbers of the three conversions: every step a conversion runs
// belongs to its profile, the menu's steps to none, and the record layouts
// run under the steps that name them.

#include <gtest/gtest.h>

#include "app/profiles.h"

namespace kestrand {
namespace {

TEST(Profiles, EveryStepBelongsToItsConversion) {
  const std::pair<int, const Profile*> cases[] = {
      {5, nullptr},      {100, nullptr},    {150, nullptr},    {1000, nullptr},   {200, &kCustomer},
      {215, &kCustomer}, {262, &kCustomer}, {320, &kCustomer}, {490, &kCustomer}, {500, &kProducts},
      {515, &kProducts}, {590, &kProducts}, {600, &kProducts}, {620, &kProducts}, {700, &kInvoices},
      {715, &kInvoices}, {756, &kInvoices}, {790, &kInvoices}, {800, &kInvoices}, {820, &kInvoices},
  };
  for (const auto& [step, profile] : cases) EXPECT_EQ(profile_of_step(step), profile) << step;
}

TEST(Profiles, LayoutStepsAndHandlers) {
  EXPECT_EQ(kCustomer.layout_step(0), 250);
  EXPECT_EQ(kProducts.layout_step(0), 550);
  EXPECT_EQ(kInvoices.layout_step(0), 750);
  EXPECT_EQ(kInvoices.layout_step(kInvoices.layout.size() - 1), 756);
  EXPECT_EQ(kCustomer.handler_step, 490);
  EXPECT_EQ(kProducts.handler_step, 590);
  EXPECT_EQ(kInvoices.handler_step, 790);
  EXPECT_EQ(kProducts.step(phase::kOpenTable), 515);
}

// The lengths follow from the tables' fields, and are the tables' own.
TEST(Profiles, LengthsAreTheTables) {
  EXPECT_EQ(kCustomer.header_length, 257);
  EXPECT_EQ(kCustomer.record_length, 135);
  EXPECT_EQ(kProducts.header_length, 193);
  EXPECT_EQ(kProducts.record_length, 83);
  EXPECT_EQ(kInvoices.header_length, 2369);
  EXPECT_EQ(kInvoices.record_length, 1258);
}

}  // namespace
}  // namespace kestrand
