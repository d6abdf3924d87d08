#include "app/profiles.h"

#include <array>

namespace kestrand {

namespace {

// The CUSTOMER width list.
constexpr std::array<int, 7> kCustomerWidths{7, 40, 30, 30, 15, 2, 10};

// The PRODUCTS width list.
constexpr std::array<int, 5> kProductsWidths{15, 40, 10, 10, 7};

// The INVOICES width list: the customer block, a one-byte flag, the invoice head,
// ten line items of 15, 35, 10, 10, 10, five totals and four wide notes.
// clang-format off
constexpr std::array<int, 73> kInvoicesWidths{
    7,  40, 30, 30, 15, 2,  10, 1,  10, 10,  //  1-10
    12, 15, 15, 10, 15, 35, 10, 10, 10, 15,  // 11-20
    35, 10, 10, 10, 15, 35, 10, 10, 10, 15,  // 21-30
    35, 10, 10, 10, 15, 35, 10, 10, 10, 15,  // 31-40
    35, 10, 10, 10, 15, 35, 10, 10, 10, 15,  // 41-50
    35, 10, 10, 10, 15, 35, 10, 10, 10, 15,  // 51-60
    35, 10, 10, 10, 10, 10, 10, 10, 10, 50,  // 61-70
    50, 50, 50};                             // 71-73
// clang-format on

// The fields of the tables, in record order.
constexpr std::array<TableField, 7> kCustomerFields{{
    {"CUSTNO", 7}, {"NAME", 40}, {"ADDRESS1", 30}, {"ADDRESS2", 30}, {"CITY", 15}, {"STATE", 2}, {"ZIP", 10}}};

constexpr std::array<TableField, 5> kProductsFields{{
    {"PRODCODE", 15}, {"DESCRIPT", 40}, {"PRICE", 10}, {"COST", 10}, {"UNIT", 7}}};

// The customer block, the blank flag, the invoice head, ten line items (item
// 9 has no quantity: its text is dropped from the record), five totals, the
// notes (only the first 10 characters of the first are kept) and the 50
// blanks every record ends in.
// clang-format off
constexpr std::array<TableField, 73> kInvoicesFields{{
    {"CUSTNO", 7}, {"NAME", 40}, {"ADDRESS1", 30}, {"ADDRESS2", 30}, {"CITY", 15}, {"STATE", 2}, {"ZIP", 10},
    {"FLAG", 1}, {"INVNO", 10}, {"INVDATE", 10}, {"ORDERNO", 12}, {"TERMS", 15}, {"SHIPVIA", 15}, {"SHIPDATE", 10},
    {"CODE1", 15}, {"DESC1", 35}, {"QTY1", 10}, {"PRICE1", 10}, {"AMOUNT1", 10},
    {"CODE2", 15}, {"DESC2", 35}, {"QTY2", 10}, {"PRICE2", 10}, {"AMOUNT2", 10},
    {"CODE3", 15}, {"DESC3", 35}, {"QTY3", 10}, {"PRICE3", 10}, {"AMOUNT3", 10},
    {"CODE4", 15}, {"DESC4", 35}, {"QTY4", 10}, {"PRICE4", 10}, {"AMOUNT4", 10},
    {"CODE5", 15}, {"DESC5", 35}, {"QTY5", 10}, {"PRICE5", 10}, {"AMOUNT5", 10},
    {"CODE6", 15}, {"DESC6", 35}, {"QTY6", 10}, {"PRICE6", 10}, {"AMOUNT6", 10},
    {"CODE7", 15}, {"DESC7", 35}, {"QTY7", 10}, {"PRICE7", 10}, {"AMOUNT7", 10},
    {"CODE8", 15}, {"DESC8", 35}, {"QTY8", 10}, {"PRICE8", 10}, {"AMOUNT8", 10},
    {"CODE9", 15}, {"DESC9", 35},               {"PRICE9", 10}, {"AMOUNT9", 10},
    {"CODE10", 15}, {"DESC10", 35}, {"QTY10", 10}, {"PRICE10", 10}, {"AMOUNT10", 10},
    {"SUBTOTAL", 10}, {"DISCOUNT", 10}, {"TAX", 10}, {"FREIGHT", 10}, {"TOTAL", 10},
    {"NOTE1", 10}, {"NOTE2", 50}, {"NOTE3", 50}, {"NOTE4", 50},
    {"RESERVED", 50}}};
// clang-format on

// Steps 250 and 550.
constexpr std::array<LayoutAction, 1> kCustomerLayout{{{LayoutAction::ReadSlots, 1, 7}}};
constexpr std::array<LayoutAction, 1> kProductsLayout{{{LayoutAction::ReadSlots, 1, 5}}};

// An invoice record is 74 text fields. Slot 8 is a blank and takes no field;
// the text of slot 57 is appended and dropped again; of slot 70 only the
// first 10 characters stay; slots 74 and 75 have width 0, so their fields
// are read and add nothing. The image comes to 1208 characters with the
// deletion flag, and the 50 bytes after it in the 1258-byte record are blanks.
constexpr std::array<LayoutAction, 7> kInvoicesLayout{{
    {LayoutAction::ReadSlots, 1, 7},    // 750
    {LayoutAction::BlankSlot, 8},       // 751
    {LayoutAction::ReadSlots, 9, 57},   // 752
    {LayoutAction::CutImage, 10},       // 753
    {LayoutAction::ReadSlots, 58, 70},  // 754
    {LayoutAction::CutImage, 40},       // 755
    {LayoutAction::ReadSlots, 71, 75},  // 756
}};

}  // namespace

const Profile kCustomer{
    .key = "1",
    .first_step = 200,
    .text_export = "CUSTOMER.TXT",
    .table_file = "CUSTOMER.DBF",
    .widths = kCustomerWidths,
    .fields = kCustomerFields,
    .header_length = header_length_of(kCustomerFields),
    .record_length = record_length_of(kCustomerFields),
    .layout = kCustomerLayout,
    .handler_step = 490,
    .resume_point = menu_step::kDrawMenu,
    .close_at_end_test = true,
    .start_message = {},
    .progress_mark = {},
    .completion_message = "CUSTOMER FILE CONVERTED",
    .message_row = 18,
};

const Profile kProducts{
    .key = "2",
    .first_step = 500,
    .text_export = "PRODUCTS.TXT",
    .table_file = "PRODUCTS.DBF",
    .widths = kProductsWidths,
    .fields = kProductsFields,
    .header_length = header_length_of(kProductsFields),
    .record_length = record_length_of(kProductsFields),
    .layout = kProductsLayout,
    .handler_step = 590,
    .resume_point = 600,
    .close_at_end_test = false,
    .start_message = {},
    .progress_mark = {},
    .completion_message = "PRODUCTS FILE CONVERTED",
    .message_row = 20,
};

const Profile kInvoices{
    .key = "3",
    .first_step = 700,
    .text_export = "INVOICES.TXT",
    .table_file = "INVOICES.DBF",
    .widths = kInvoicesWidths,
    .fields = kInvoicesFields,
    .header_length = header_length_of(kInvoicesFields),
    .record_length = record_length_of(kInvoicesFields),
    .layout = kInvoicesLayout,
    .handler_step = 790,
    .resume_point = 800,
    .close_at_end_test = false,
    .start_message = "CONVERTING INVOICES",
    .progress_mark = ".",
    .completion_message = "INVOICES FILE CONVERTED",
    .message_row = 22,
};

const Profile* profile_of_step(int step) noexcept {
  for (const Profile* profile : kProfiles) {
    if (profile->owns_step(step)) return profile;
  }
  return nullptr;
}

}  // namespace kestrand
