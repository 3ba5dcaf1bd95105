// Colours MongoDB shell text token by token into the editor's text layout,
// and finds the span to underline when the text doesn't read as commands.
#pragma once
#include <string_view>
#include <vector>

#include "mql/lex.h"
#include "sql_highlight.h"
#include "theme.h"

namespace mql::highlight {

// One section per token of the text; problem ranges underlined, marked
// ranges tinted.
sql_highlight::LayoutJob highlight_marked(std::string_view text, sql_highlight::Font font, const Theme& theme,
                                          const sql_highlight::Marks& marks);

// Empty, or the one range of the script's parse error. Unfinished text
// (an unclosed bracket or string at the end) is not underlined.
std::vector<sql_lex::Range> problems(std::string_view text);

// The colour of each token, by kind and neighbours; public for tests.
editor_theme::Color token_color(std::string_view text, const std::vector<lex::Token>& tokens, std::size_t index, const Theme& theme);
// The same given the next token that isn't space or a comment (none at the
// end), for callers that walk the tokens backwards.
editor_theme::Color token_color(std::string_view text, const lex::Token& token, const lex::Token* next, const Theme& theme);
// The same given that token's text if it is punctuation (empty for none or
// any other token): all a token's colour takes from what follows it.
editor_theme::Color token_color(std::string_view text, const lex::Token& token, std::string_view next_punct,
                                const Theme& theme);

}  // namespace mql::highlight
