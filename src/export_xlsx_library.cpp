// libxlsxwriter is opened on first use, not at start-up: only an export to
// an Excel workbook calls it. Each function the program calls forwards to the
// library's own, looked up once when it is opened.
#include "export_xlsx_library.h"

#include <xlsxwriter.h>

#include <string>
#include <type_traits>

#include "lazy_library.h"

namespace {

// clang-format off
#define XLSX_FUNCTIONS(X) \
    X(format_set_bold) \
    X(format_set_num_format) \
    X(lxw_strerror) \
    X(lxw_workbook_free) \
    X(workbook_add_format) \
    X(workbook_add_worksheet) \
    X(workbook_close) \
    X(workbook_new_opt) \
    X(workbook_validate_sheet_name) \
    X(worksheet_autofilter) \
    X(worksheet_freeze_panes) \
    X(worksheet_set_column) \
    X(worksheet_write_boolean) \
    X(worksheet_write_datetime) \
    X(worksheet_write_number) \
    X(worksheet_write_string)
// clang-format on

LAZY_LIBRARY(XLSX_FUNCTIONS, "libxlsxwriter.so.4", "libxlsxwriter")

}  // namespace

namespace xlsx {

std::optional<std::string> library_error() { return lazy_library::reason(load().error); }

}  // namespace xlsx

// Hidden: where a test links the library itself too, the library's calls
// among its own functions must not come through here.
#pragma GCC visibility push(hidden)

// The functions the program calls, as the library's headers declare them.
void format_set_bold(lxw_format *a0) { api().format_set_bold(a0); }
void format_set_num_format(lxw_format *a0, const char *a1) { api().format_set_num_format(a0, a1); }
char *lxw_strerror(lxw_error a0) { return api().lxw_strerror(a0); }
void lxw_workbook_free(lxw_workbook *a0) { api().lxw_workbook_free(a0); }
lxw_format *workbook_add_format(lxw_workbook *a0) { return api().workbook_add_format(a0); }
lxw_worksheet *workbook_add_worksheet(lxw_workbook *a0, const char *a1) { return api().workbook_add_worksheet(a0, a1); }
lxw_error workbook_close(lxw_workbook *a0) { return api().workbook_close(a0); }
lxw_workbook *workbook_new_opt(const char *a0, lxw_workbook_options *a1) { return api().workbook_new_opt(a0, a1); }
lxw_error workbook_validate_sheet_name(lxw_workbook *a0, const char *a1) { return api().workbook_validate_sheet_name(a0, a1); }
lxw_error worksheet_autofilter(lxw_worksheet *a0, lxw_row_t a1, lxw_col_t a2, lxw_row_t a3, lxw_col_t a4) { return api().worksheet_autofilter(a0, a1, a2, a3, a4); }
void worksheet_freeze_panes(lxw_worksheet *a0, lxw_row_t a1, lxw_col_t a2) { api().worksheet_freeze_panes(a0, a1, a2); }
lxw_error worksheet_set_column(lxw_worksheet *a0, lxw_col_t a1, lxw_col_t a2, double a3, lxw_format *a4) { return api().worksheet_set_column(a0, a1, a2, a3, a4); }
lxw_error worksheet_write_boolean(lxw_worksheet *a0, lxw_row_t a1, lxw_col_t a2, int a3, lxw_format *a4) { return api().worksheet_write_boolean(a0, a1, a2, a3, a4); }
lxw_error worksheet_write_datetime(lxw_worksheet *a0, lxw_row_t a1, lxw_col_t a2, lxw_datetime *a3, lxw_format *a4) { return api().worksheet_write_datetime(a0, a1, a2, a3, a4); }
lxw_error worksheet_write_number(lxw_worksheet *a0, lxw_row_t a1, lxw_col_t a2, double a3, lxw_format *a4) { return api().worksheet_write_number(a0, a1, a2, a3, a4); }
lxw_error worksheet_write_string(lxw_worksheet *a0, lxw_row_t a1, lxw_col_t a2, const char *a3, lxw_format *a4) { return api().worksheet_write_string(a0, a1, a2, a3, a4); }

#pragma GCC visibility pop
