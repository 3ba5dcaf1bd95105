// The modal that asks for a connection's password the program doesn't have.
#pragma once
#include <optional>
#include <string>

namespace app {

struct PasswordPrompt {
    std::string conn_id;
    std::string password;  // typed; wiped when the prompt goes
    std::optional<std::string> error;
    bool save = false;

    PasswordPrompt() = default;
    PasswordPrompt(std::string conn, std::optional<std::string> err, bool save_choice)
        : conn_id(std::move(conn)), error(std::move(err)), save(save_choice) {}
    PasswordPrompt(const PasswordPrompt&) = delete;
    PasswordPrompt& operator=(const PasswordPrompt&) = delete;
    ~PasswordPrompt();
};

struct PromptAnswer {
    bool connect = false;
    bool cancel = false;
};

// One frame of the modal with id "pw_prompt"; `line` names the connection
// ("Name as user", or empty when it is no longer saved).
PromptAnswer password_prompt(PasswordPrompt& p, const std::string& line);

// Overwrites the text's bytes before it is released.
void wipe(std::string& secret);
// Wipes what the toolkit kept of the password field (its edit buffers and
// undo history) once the prompt is gone.
void wipe_password_field();

}  // namespace app
