/*
 * Prepares the feedback mail and draws the body of the About window. The drawing code only reports
 * which link or button was clicked in the current frame; acting on that, including starting a
 * mail, is left to the caller. A mail goes from the composed subject and body through
 * percent-encoding into one mailto: address, which is then handed to a launcher that a caller can
 * replace. No state is kept between frames.
 */
#include "about.h"

#include "app_icon.h"
#include "build_info.h"
#include "info_draw.h"
#include "platform/child.h"
#include "platform/fonts.h"
#include "platform/os.h"
#include "strutil.h"

namespace about {

std::optional<std::string> spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return "nothing to start";
    // The mail program may run for long: left running, reaped in the background.
    if (auto r = platform::child::start_detached(argv); !r) return r.error().message();
    return std::nullopt;
}

std::string percent_encode(std::string_view text) {
    std::string crlf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The LF branch below writes the CR itself, so the CR of a CR LF pair is dropped here;
        // otherwise it would come out twice. Both "a\nb" and "a\r\nb" end as a%0D%0Ab.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // the LF follows
        if (text[i] == '\n') crlf += '\r';
        crlf += text[i];
    }
    return strutil::percent_encode(crlf);
}

std::string mail_address(bool feature, std::string_view system_line) {
    const std::string product = build_info::product;
    const std::string subject = product + (feature ? " Feature Request" : " Issue Report");
    std::string body = feature ? "The feature you'd like:\n\n\nHow it would help you:\n\n"
                               : "What happened:\n\n\nSteps to reproduce:\n1. \n2. \n\nWhat you expected:\n\n";
    body += "\n---\n";
    body += product + " " + build_info::long_version() + ", built " + build_info::date + "\n";
    body += std::string(system_line) + "\n";
    // Subject and body are encoded one by one, before joining, so that an & or = inside the text
    // can't be taken for the start of another field.
    return "mailto:" + std::string(kSupportAddress) + "?subject=" + percent_encode(subject) +
           "&body=" + percent_encode(body);
}

std::optional<std::string> compose(bool feature, const Launcher& launch) {
    const std::string system = platform::os_version() + " (" + build_info::arch + ")";
    const std::string address = mail_address(feature, system);
    // xdg-email takes a mailto: address as it stands; desktops without it
    // still open one through xdg-open.
    auto err = launch({"xdg-email", address});
    // The second program is tried only when the first could not be started. Its result replaces
    // the first error, so the message gives the reason of the last attempt.
    if (err) err = launch({"xdg-open", address});
    if (err) return "Could not open your mail app: " + *err;
    return std::nullopt;
}

namespace {

void centred(float width) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // With 300 available, a width of 112 moves the cursor right by 94. An item wider than the
    // space stays at the left edge instead of moving to a negative offset.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f));
}

void centred_text(std::string_view s, float size, ImU32 colour) {
    centred(info_draw::text_size(s, size).x);
    info_draw::text(s, size, colour);
}

}  // namespace

std::optional<Action> contents(std::uintptr_t icon) {
    using namespace info_draw;
    std::optional<Action> action;
    // Laid out for a 13-point font; the interface font is larger (96 dpi
    // against 72). Put back at the end so the title bar keeps its size.
    ImGui::SetWindowFontScale(72.0f / 96.0f);
    ImGui::Dummy(ImVec2(0, 12));
    centred(112);
    app_icon::draw(icon, 112);
    ImGui::Dummy(ImVec2(0, 6));
    centred_text(build_info::product, 24, strong());
    ImGui::Dummy(ImVec2(0, 2));
    centred_text(build_info::short_version(), 13, normal());
    const std::string commit = std::string("Commit ") + build_info::commit + " \u00B7 Built " + build_info::date;
    centred_text(commit, 13, weak());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("The git commit this build was made from");

    // The beta note in a warning-tinted frame.
    ImGui::Dummy(ImVec2(0, 12));
    const ImU32 warn = IM_COL32(230, 150, 30, 255);
    const float avail = ImGui::GetContentRegionAvail().x;
    // This is the width of the wrapped text; the frame adds 12 on each side. With 400 available
    // the text gets 360, the frame 384, and its left edge moves in by 8.
    const float inner = std::max(60.0f, avail - 40);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float left = top.x + std::max(0.0f, (avail - inner - 24) * 0.5f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The frame's height is known only after the wrapped text has been laid out. The text
    // therefore goes into channel 1 first, the frame into channel 0 afterwards, and the merge puts
    // the frame beneath the text.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(left + 12, top.y + 8));
    ImGui::BeginGroup();
    text("\u26A0 Beta Version", 13, strong());
    ImGui::Dummy(ImVec2(0, 2));
    // The wrap position is relative to the window, so it is built from GetCursorPosX and not from
    // the screen coordinates used for the frame.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
    ImGui::TextUnformatted("This is a beta version of Quilvane. Features may change and you may run into bugs, so "
                           "keep backups of important data. Please report any problems you find.");
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // After EndGroup the last item is the whole group, so this is the bottom of heading and text
    // together, plus the padding of 8 also used at the top.
    const float bottom = ImGui::GetItemRectMax().y + 8;
    dl->ChannelsSetCurrent(0);
    dl->AddRectFilled(ImVec2(left, top.y), ImVec2(left + inner + 24, bottom), scale(warn, 0.12f), 6);
    dl->AddRect(ImVec2(left, top.y), ImVec2(left + inner + 24, bottom), scale(warn, 0.6f), 6);
    dl->ChannelsMerge();
    ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));

    ImGui::Dummy(ImVec2(0, 14));
    centred_text(kCompany, 13, strong());
    centred_text(kNotice, 13, weak());
    // A link: accent-coloured text that takes clicks.
    const char* link = "Third-Party Licenses";
    centred(ImGui::CalcTextSize(link).x);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
    ImGui::TextUnformatted(link);
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("The open-source software Quilvane includes, and its licenses");
    }
    if (ImGui::IsItemClicked()) action = Action::ShowLicenses;

    ImGui::Dummy(ImVec2(0, 16));
    // The row of two buttons is centred as a block 290 wide; the buttons themselves aren't
    // measured, so longer labels would need another number.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + round32(std::max(0.0f, (ImGui::GetContentRegionAvail().x - 290) * 0.5f)));
    if (ImGui::Button(platform::fold_symbols("\U0001F41E Report Issue\u2026").c_str())) action = Action::ReportIssue;
    // The %s needs a terminated string. That holds because kSupportAddress views a whole string
    // literal; a view of part of one would print too much.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Email an issue report to %s", kSupportAddress.data());
    ImGui::SameLine(0, 8);
    if (ImGui::Button(platform::fold_symbols("\U0001F4A1 Request Feature\u2026").c_str())) action = Action::RequestFeature;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Email a feature request to %s", kSupportAddress.data());
    ImGui::SetWindowFontScale(1.0f);
    return action;
}

}  // namespace about
