// Closing consoles and quitting while a grid holds staged edits: the user
// chooses Save (the console closes, or the program quits, once the save
// went through), Discard or Cancel, so no edit is lost without a word.
#include <algorithm>

#include "app/app.h"
#include "platform/dialogs.h"

namespace app {

namespace {

std::string pending_text(std::size_t n) { return std::to_string(n) + " pending change" + (n == 1 ? "" : "s"); }

// "Console 1 has 1 pending change", or one line per console.
std::string held_text(const std::vector<QueryTab>& tabs, const std::vector<std::uint64_t>& held) {
    std::string text;
    for (const auto& t : tabs) {
        if (std::ranges::find(held, t.id) == held.end()) continue;
        if (!text.empty()) text += "\n";
        text += t.title + " has " + pending_text(t.grid.edit_count());
    }
    return text + " that the database doesn't have yet.";
}

}  // namespace

std::vector<std::uint64_t> QuilvaneApp::staged_consoles() const {
    std::vector<std::uint64_t> out;
    for (const auto& t : tabs)
        if (t.grid.edit_count() > 0) out.push_back(t.id);
    return out;
}

void QuilvaneApp::close_ids(const std::vector<std::uint64_t>& ids) {
    std::vector<std::uint64_t> closing(ids);
    close_tabs([&](std::size_t n) { return std::ranges::find(closing, tabs[n].id) != closing.end(); });
}

void QuilvaneApp::close_consoles(const std::function<bool(std::size_t)>& closes) {
    std::vector<std::uint64_t> ids, held;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (!closes(i)) continue;
        ids.push_back(tabs[i].id);
        if (tabs[i].grid.edit_count() > 0) held.push_back(tabs[i].id);
    }
    if (held.empty()) {
        close_tabs(closes);
        return;
    }
    ask_about_staged("Close", "closing", held, [this, ids, held](bool save) {
        if (!save) return close_ids(ids);
        // The consoles without edits go now, the others once saved.
        std::vector<std::uint64_t> now;
        for (auto id : ids)
            if (std::ranges::find(held, id) == held.end()) now.push_back(id);
        close_ids(now);
        for (auto id : held) save_before(id, close_after_save);
    });
}

void QuilvaneApp::ask_about_staged(std::string_view verb, std::string_view doing, const std::vector<std::uint64_t>& held,
                                   std::function<void(bool save)> then) {
    // One question at a time: a second Ctrl+W while it is up asks nothing more.
    if (asking_to_close) return;
    asking_to_close = true;
    dialogs.show({platform::Level::Warning, std::string(verb) + " with unsaved changes?",
                  held_text(tabs, held) + "\n\nSave the changes before " + std::string(doing) + "?",
                  {"Cancel", "Discard", "Save"},
                  [this, then = std::move(then)](int answer) {
                      asking_to_close = false;
                      if (answer > 0) then(answer == 2);
                  }});
}

void QuilvaneApp::ask_quit() {
    const auto held = staged_consoles();
    if (held.empty()) {
        if (ctx_) ctx_->request_close();
        return;
    }
    ask_about_staged("Quit", "quitting", held, [this, held](bool save) {
        if (!save) {
            if (ctx_) ctx_->request_close();
            return;
        }
        quit_after_save.clear();
        for (auto id : held) save_before(id, quit_after_save);
        // A save that couldn't start keeps the program open with its edits.
        if (quit_after_save.size() != held.size()) quit_after_save.clear();
    });
}

bool QuilvaneApp::may_close() {
    if (staged_consoles().empty()) return true;
    ask_quit();
    return false;
}

void QuilvaneApp::save_before(std::uint64_t id, std::set<std::uint64_t>& waiting) {
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        if (tabs[i].id != id) continue;
        submit_edits(i);
        // Refused at once (the grid says why) or waiting for a password: nothing waits on it.
        if (tabs[i].grid.saving) waiting.insert(id);
        return;
    }
}

void QuilvaneApp::saved_for_close(std::uint64_t id, bool ok) {
    const bool closing = close_after_save.erase(id) > 0;
    const bool quitting = quit_after_save.erase(id) > 0;
    if (!ok) {
        // The console stays with its edits and the reason; so does the program.
        if (quitting) quit_after_save.clear();
        return;
    }
    if (closing) close_ids({id});
    if (quitting && quit_after_save.empty() && ctx_) ctx_->request_close();
}

}  // namespace app
