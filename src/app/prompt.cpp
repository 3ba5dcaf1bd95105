/*
 * Draws one frame at a time of a modal that asks for a password, and erases the copies of the
 * typed text it can reach. The text goes straight into the prompt's own string, which a resize
 * callback grows while wiping the buffer it leaves, and the prompt's destructor wipes the last
 * one. Drawing also records the field's widget id, which the later wipe of the toolkit's edit
 * state uses to find its target, so that wipe does nothing until a prompt has been drawn.
 */
#include "app/prompt.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "platform/fonts.h"
#include "platform/modal.h"

namespace app {

namespace {
constexpr const char* kField = "##pw";

int resize_string(ImGuiInputTextCallbackData* d) {
    if (d->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(d->UserData);
        // Growing moves the text: the old buffer is wiped first.
        if (static_cast<std::size_t>(d->BufTextLen) > s->capacity()) {
            std::string bigger;
            // Reserving first lets the assign fill the new buffer without another move, and
            // doubling keeps moves rare: 20 characters reserve room for at least 40.
            bigger.reserve(static_cast<std::size_t>(d->BufTextLen) * 2);
            bigger.assign(*s);
            wipe(*s);
            *s = std::move(bigger);
        }
        // The toolkit copies the text in after this returns, so Buf has to name the string's
        // present storage, which may just have moved.
        s->resize(static_cast<std::size_t>(d->BufTextLen));
        d->Buf = s->data();
    }
    return 0;
}

ImGuiID g_field_id = 0;
}  // namespace

// Volatile keeps the writes from being dropped as dead stores. They run to the capacity, not the
// size, because a longer earlier text can remain past the end.
void wipe(std::string& secret) {
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.capacity(); ++i) p[i] = 0;
    secret.clear();
}

PasswordPrompt::~PasswordPrompt() { wipe(password); }

void wipe_password_field() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    // All text fields share one edit state; the id test spares another field that has since taken
    // it over.
    if (!g || g_field_id == 0 || g->InputTextState.ID != g_field_id) return;
    ImGuiInputTextState& s = g->InputTextState;
    auto zero = [](auto& v) {
        if (v.Data) std::memset(v.Data, 0, static_cast<std::size_t>(v.Capacity) * sizeof(v.Data[0]));
        v.clear();
    };
    zero(s.TextW);
    zero(s.TextA);
    zero(s.InitialTextA);
    std::memset(&s.Stb, 0, sizeof(s.Stb));
    s.CurLenA = s.CurLenW = 0;
    s.ID = 0;
    if (g->ActiveId == g_field_id) ImGui::ClearActiveID();
}

PromptAnswer password_prompt(PasswordPrompt& p, const std::string& line) {
    PromptAnswer a;
    const char* id = "Password required###pw_prompt";
    // A caller that goes on calling after an answer gets the modal opened again.
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.45f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    // A clear edge in either theme: the light one's faint border is lost
    // against the dimmed window behind.
    ImVec4 edge = ImGui::GetStyleColorVec4(ImGuiCol_Border);
    edge.w = std::max(edge.w, 0.6f);
    ImGui::PushStyleColor(ImGuiCol_Border, edge);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    const bool shown =
        platform::begin_modal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    if (!shown) return a;
    ImGui::Dummy(ImVec2(360, 0));
    ImGui::TextUnformatted("Password required");
    ImGui::TextUnformatted(("Connect to " + platform::fold_symbols(line)).c_str());
    if (p.error) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
        ImGui::TextColored(ImVec4(220 / 255.f, 80 / 255.f, 70 / 255.f, 1), "%s", platform::fold_symbols(*p.error).c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::SetNextItemWidth(360);
    // Typing goes to the field at once: it takes the focus back in every
    // frame in which no other widget is being used.
    if (!ImGui::IsAnyItemActive() && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) ImGui::SetKeyboardFocusHere();
    ImGui::InputText(kField, p.password.data(), p.password.capacity() + 1,
                     ImGuiInputTextFlags_Password | ImGuiInputTextFlags_CallbackResize, resize_string, &p.password);
    g_field_id = ImGui::GetItemID();
    // Enter ends editing in a single-line field, so both tests hold in that frame; leaving the
    // field with the mouse doesn't connect.
    if (ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))) a.connect = true;
    ImGui::Checkbox("Save password in system keychain", &p.save);
    if (ImGui::Button("Connect")) a.connect = true;
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) a.cancel = true;
    // Escape answers as Cancel does (the toolkit's modals ignore it).
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) a.cancel = true;
    if (a.connect || a.cancel) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return a;
}

}  // namespace app
